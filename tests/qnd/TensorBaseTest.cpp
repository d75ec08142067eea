// Host tensors: complete descriptions only, the record kept whole, and
// mapping forwarded to the back end (a host-memory fake).

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/TensorBase.h"
#include "Thrown.h"

namespace {

using QndTest::Thrown;

// A tensor over a plain byte vector supplies the two hooks that TensorBase calls, so the tests can
// drive the public Map and Unmap and see what arrives. The base class takes the description first,
// and its size in bytes then sizes the vector. The public counter records the unmaps that reach
// the hook, which is how a refused call is told from a forwarded one.
class HostTensor : public QND::TensorBase
{
public:
    explicit HostTensor(const _qnd_tensor_info* info)
        : TensorBase(info)
        , m_bytes(Info().NumBytes())
    {
    }
    int unmaps = 0;

protected:
    void* DoMap(size_t* size) override
    {
        // The size is optional; MapAndUnmap passes null for it in its second call.
        if (size)
            *size = m_bytes.size();
        return m_bytes.data();
    }
    void DoUnmap(void*) override { ++unmaps; }

private:
    std::vector<unsigned char> m_bytes;
};

TEST(QndTensorBase, DescriptionsMustBeComplete)
{
    // Only sizes within the layout's rank count. The first row has zeros in slots 2 and 4, and
    // slot 2 is named because NHWC ends at slot 3.
    const struct
    {
        _qnd_tensor_info info;
        const char* text;
    } refused[] = {
        {{QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 256, 0, 3, 0}}, "Tensor dimension 2 is not specified"},
        {{QND_DTYPE_FLOAT32, QND_LAYOUT_C, {0, 5, 5, 5, 5}}, "Tensor dimension 0 is not specified"},
        {{static_cast<_qnd_dtype>(7), QND_LAYOUT_C, {2}}, "Unsupported tensor data type: unknown dtype 7"},
    };
    for (const auto& r : refused) {
        const auto [status, text] = Thrown([&] { HostTensor tensor(&r.info); });
        EXPECT_EQ(status, QND_ERROR_INTERNAL);
        EXPECT_EQ(text, r.text);
    }
    EXPECT_EQ(Thrown([] { HostTensor tensor(nullptr); }).second, "Tensor info must not be NULL");

    // Slots past the rank are kept as given.
    const _qnd_tensor_info nhwc = {QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 2, 2, 3, 77}};
    HostTensor tensor(&nhwc);
    _qnd_tensor_info back = {};
    tensor.GetInfo(&back);
    // A bytewise comparison covers the fifth slot with its 77 as well.
    EXPECT_EQ(std::memcmp(&back, &nhwc, sizeof back), 0);
    EXPECT_EQ(Thrown([&] { tensor.GetInfo(nullptr); }).second, "Tensor info must not be NULL");
    // Layout C has one dimension, so the size is 7 * 4 = 28 bytes whatever the later slots hold.
    const _qnd_tensor_info c7 = {QND_DTYPE_INT32, QND_LAYOUT_C, {7, 0, 9, 0, 1}};
    EXPECT_EQ(HostTensor(&c7).Info().NumBytes(), 28u);

    EXPECT_EQ(QND::TensorBase::FromHandle(tensor.Handle()), &tensor);
    EXPECT_EQ(Thrown([] { QND::TensorBase::FromHandle(nullptr); }).second, "Bad tensor handle");
}

TEST(QndTensorBase, MapAndUnmap)
{
    const _qnd_tensor_info info = {QND_DTYPE_FLOAT16, QND_LAYOUT_HW, {3, 5}};
    HostTensor tensor(&info);
    void* data = nullptr;
    size_t size = 0;
    tensor.Map(&data, &size);
    EXPECT_NE(data, nullptr);
    // 3 * 5 items of 2 bytes each.
    EXPECT_EQ(size, 30u);
    void* again = nullptr;
    tensor.Map(&again, nullptr);
    EXPECT_EQ(again, data);
    tensor.Unmap(data);
    EXPECT_EQ(tensor.unmaps, 1);

    const auto [mapStatus, mapText] = Thrown([&] { tensor.Map(nullptr, &size); });
    EXPECT_EQ(mapStatus, QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(mapText, "Bad data parameter");
    const auto [unmapStatus, unmapText] = Thrown([&] { tensor.Unmap(nullptr); });
    EXPECT_EQ(unmapStatus, QND_ERROR_INTERNAL);
    EXPECT_EQ(unmapText, "Bad data parameter");
    // Still 1, so the null pointer was refused before the hook was called.
    EXPECT_EQ(tensor.unmaps, 1);
}

} // namespace
