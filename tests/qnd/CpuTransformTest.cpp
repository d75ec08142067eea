// Host-side transform of constant data: twin layouts, stride sets, item
// offsets (host-side concatenation) and buffer checks. Expected results
// come from the axis letters of each layout, independently of the layout
// tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "common/CpuOps.h"
#include "Thrown.h"

namespace {

using QND::TensorInfo;
using QND::CPU::Transform;
using QndTest::Thrown;
using Bytes = std::vector<unsigned char>;
using U = std::vector<unsigned int>;

// Items 0, 1, 2, ... of `size` bytes each (the index in the low bytes).
Bytes Numbered(uint64_t count, uint64_t size)
{
    Bytes bytes(count * size, 0);
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t value = uint32_t(i);
        std::memcpy(&bytes[i * size], &value, size);
    }
    return bytes;
}

uint32_t ItemAt(const Bytes& bytes, uint64_t index, uint64_t size)
{
    uint32_t value = 0;
    std::memcpy(&value, &bytes[index * size], size);
    return value;
}

// Dense transform from letters `from` to letters `to` with the sizes given
// per letter: destination item of each source item, by the letters alone.
Bytes Expected(const std::string& from, const std::string& to, const std::map<char, uint64_t>& size,
               uint64_t item)
{
    uint64_t count = 1;
    for (char letter : from)
        count *= size.at(letter);
    Bytes out(count * item, 0xEE);
    for (uint64_t s = 0; s < count; ++s) {
        std::map<char, uint64_t> index;
        uint64_t rest = s;
        for (size_t k = from.size(); k-- > 0;) {
            index[from[k]] = rest % size.at(from[k]);
            rest /= size.at(from[k]);
        }
        uint64_t d = 0;
        for (char letter : to)
            d = d * size.at(letter) + index[letter];
        std::memcpy(&out[d * item], &s, item);
    }
    return out;
}

U DimsOf(const std::string& letters, const std::map<char, uint64_t>& size)
{
    U dims;
    for (char letter : letters)
        dims.push_back(unsigned(size.at(letter)));
    return dims;
}

TEST(QndCpuTransform, TwinLayoutsMoveEveryItem)
{
    const struct
    {
        _qnd_data_layout from_layout;
        const char* from;
        _qnd_data_layout to_layout;
        const char* to;
        std::map<char, uint64_t> size;
        _qnd_dtype dtype;
    } cases[] = {
        {QND_LAYOUT_NHWC, "NHWC", QND_LAYOUT_NCHW, "NCHW", {{'N', 1}, {'H', 2}, {'W', 2}, {'C', 3}}, QND_DTYPE_FLOAT32},
        {QND_LAYOUT_NHWC, "NHWC", QND_LAYOUT_NCHW, "NCHW", {{'N', 2}, {'H', 3}, {'W', 5}, {'C', 4}}, QND_DTYPE_FLOAT16},
        {QND_LAYOUT_NCHW, "NCHW", QND_LAYOUT_NHWC, "NHWC", {{'N', 2}, {'H', 3}, {'W', 1}, {'C', 7}}, QND_DTYPE_INT32},
        {QND_LAYOUT_HWC, "HWC", QND_LAYOUT_CHW, "CHW", {{'H', 2}, {'W', 3}, {'C', 4}}, QND_DTYPE_FLOAT32},
        {QND_LAYOUT_HWIO, "HWIO", QND_LAYOUT_OIHW, "OIHW", {{'H', 3}, {'W', 2}, {'I', 4}, {'O', 5}}, QND_DTYPE_FLOAT32},
        // All five axes, none of extent 1.
        {QND_LAYOUT_NDHWC, "NDHWC", QND_LAYOUT_NCDHW, "NCDHW",
         {{'N', 2}, {'D', 3}, {'H', 2}, {'W', 4}, {'C', 3}}, QND_DTYPE_FLOAT16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        const TensorInfo src(c.dtype, c.from_layout, DimsOf(c.from, c.size));
        const TensorInfo dst = src.AsLayout(c.to_layout);
        const Bytes expected = Expected(c.from, c.to, c.size, src.ItemSize());
        Bytes out(expected.size(), 0xEE);
        Transform(src, dst, Numbered(src.NumItems(), src.ItemSize()), out, 0);
        EXPECT_EQ(out, expected);
    }

    // NHWC 1, 2, 2, 3: the item at N 0, H 0, W 1, C 2 (item 5) lands at
    // C 2, H 0, W 1 of NCHW: 2 * 4 + 0 * 2 + 1 = 9.
    const TensorInfo nhwc(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, U{1, 2, 2, 3});
    Bytes out(48, 0);
    Transform(nhwc, nhwc.AsLayout(QND_LAYOUT_NCHW), Numbered(12, 4), out, 0);
    EXPECT_EQ(ItemAt(out, 9, 4), 5u);
}

TEST(QndCpuTransform, EqualDescriptionsCopyExactlyWithoutTheOffset)
{
    const TensorInfo info(QND_DTYPE_FLOAT16, QND_LAYOUT_CHW, U{2, 2, 3});
    const Bytes src = Numbered(12, 2);
    for (size_t before : {0u, 7u, 24u, 100u}) {
        Bytes dst(before, 0x55);
        Transform(info, info, src, dst, 17);
        EXPECT_EQ(dst, src) << before;
    }
}

TEST(QndCpuTransform, StridesAndOffsetsPlaceItemsInsideALargerBuffer)
{
    // Concatenation of two NHWC inputs along C into NCHW: the second starts
    // at the first's item count of channels times H * W.
    const TensorInfo a(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, U{1, 2, 3, 2});
    const TensorInfo b(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, U{1, 2, 3, 1});
    const TensorInfo out_info(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, U{1, 3, 2, 3});
    Bytes out(out_info.NumBytes(), 0xEE);
    Bytes bBytes = Numbered(6, 4);
    for (size_t i = 0; i < 6; ++i)
        bBytes[i * 4 + 2] = 0x10; // tell b's items from a's
    Transform(a, out_info, Numbered(12, 4), out, 0);
    Transform(b, out_info, bBytes, out, 12);
    for (uint64_t c = 0; c < 3; ++c)
        for (uint64_t p = 0; p < 6; ++p) {
            const uint32_t expected = c < 2 ? uint32_t(p * 2 + c) : uint32_t(0x100000 + p);
            EXPECT_EQ(ItemAt(out, c * 6 + p, 4), expected) << c << " " << p;
        }

    // A destination with a row pitch of 4 items (one item of padding per
    // row) in the same layout: padding is left alone.
    const TensorInfo dense(QND_DTYPE_INT32, QND_LAYOUT_HW, U{2, 3});
    const TensorInfo pitched(QND_DTYPE_INT32, QND_LAYOUT_HW, U{2, 3}, U{4, 1});
    Bytes rows(32, 0xEE);
    Transform(dense, pitched, Numbered(6, 4), rows, 0);
    const std::vector<uint32_t> items = {0, 1, 2, 0xEEEEEEEE, 3, 4, 5, 0xEEEEEEEE};
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(ItemAt(rows, i, 4), items[i]) << i;

    // An unspecified (0) size: no items, nothing written.
    const TensorInfo unknown(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, U{1, 0, 2, 3});
    Bytes untouched(8, 0x55);
    Transform(unknown, unknown.AsLayout(QND_LAYOUT_NCHW), Bytes(), untouched, 0);
    EXPECT_EQ(untouched, Bytes(8, 0x55));
}

TEST(QndCpuTransform, RefusalsCopyNothing)
{
    const TensorInfo nhwc(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, U{1, 2, 2, 3});
    const TensorInfo nchw = nhwc.AsLayout(QND_LAYOUT_NCHW);
    const Bytes src = Numbered(12, 4);
    const struct
    {
        const char* what;
        TensorInfo dst_info;
        Bytes src;
        size_t dst_size;
        uint64_t offset;
        std::string text;
    } cases[] = {
        {"not twins", TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_CHW, U{3, 2, 2}), src, 48, 0,
         "Cannot convert CHW layout to NHWC"},
        {"other data type", TensorInfo(QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW, U{1, 3, 2, 2}), src, 48, 0,
         "Cannot transform float32 data into float16"},
        {"short source", nchw, Bytes(src.begin(), src.end() - 1), 48, 0, "Source of 47 bytes"},
        {"short destination", nchw, src, 47, 0, "Destination of 47 bytes"},
        {"offset past the end", nchw, src, 48, 1, "Destination of 48 bytes"},
        {"offset wraps", nchw, src, 48, ~uint64_t(0) - 3, "Destination of 48 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes dst(c.dst_size, 0x55);
        const auto [status, text] = Thrown([&] { Transform(nhwc, c.dst_info, c.src, dst, c.offset); });
        EXPECT_EQ(status, QND_ERROR_INTERNAL);
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        EXPECT_EQ(dst, Bytes(c.dst_size, 0x55));
    }
}

} // namespace
