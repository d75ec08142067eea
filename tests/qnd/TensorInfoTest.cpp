// Tensor descriptions: ranks, strides, item counts, layout-aware accessors,
// conversions between twin layouts, checks, equality and printing.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/TensorInfo.h"
#include "Thrown.h"

namespace {

using QND::TensorInfo;
using QndTest::Printed;
using QndTest::Thrown;
using U = std::vector<unsigned int>;

// The tests build tensor descriptions from small tables and compare strides, counts, converted
// layouts and printed texts with values worked out by hand. Calls that must fail are stored as
// functions and run through Thrown, which hands back the status and text of the error. A size of 0
// means unspecified throughout and is printed as "?". Most sizes are given as U, since a vector of
// unsigned int needs no narrowing, whereas other integer types are converted with a check.
constexpr _qnd_dtype kF32 = QND_DTYPE_FLOAT32;

TEST(QndTensorInfo, RanksStridesAndCounts)
{
    // A dense stride is the product of the sizes after it: {1, 4, 6, 3} gives 1, 3, 6 * 3 = 18 and
    // 4 * 18 = 72. The item count is 1 plus the sum of (size - 1) * stride, here 1 + 0 + 54 + 15 +
    // 2 = 72, or 288 bytes of float32.
    const struct
    {
        _qnd_dtype dtype;
        _qnd_data_layout layout;
        U dims;
        U strides;
        // The counts need 64 bits: for an unspecified size the wrapped 32-bit sum is 2^32 - 1, and
        // the 1 added to it gives 2^32.
        uint64_t items;
        uint64_t bytes;
    } cases[] = {
        {kF32, QND_LAYOUT_NHWC, {1, 4, 6, 3}, {72, 18, 3, 1}, 72, 288},
        {QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW, {1, 3, 4, 6}, {72, 24, 6, 1}, 72, 144},
        {kF32, QND_LAYOUT_SCALAR, {}, {}, 1, 4},
        {QND_DTYPE_INT32, QND_LAYOUT_UNDEFINED, {}, {}, 1, 4},
        // An unspecified size wraps: (0 - 1) * stride counts 2^32 - 1 items.
        {kF32, QND_LAYOUT_C, {0}, {1}, 4294967296u, 4 * 4294967296u},
        {kF32, QND_LAYOUT_NCHW, {1, 0, 4, 4}, {0, 16, 4, 1}, 4294967296u, 4 * 4294967296u},
        // Fewer sizes than the rank: the missing ones are unspecified.
        {kF32, QND_LAYOUT_HW, {5}, {0, 1}, 4294967296u, 4 * 4294967296u},
        {kF32, QND_LAYOUT_NCDHW, {2, 3, 4, 5, 6}, {360, 120, 30, 6, 1}, 720, 2880},
    };
    for (const auto& c : cases) {
        const TensorInfo info(c.dtype, c.layout, c.dims);
        SCOPED_TRACE(Printed(info));
        // The rank follows from the layout and not from the number of sizes given, so the HW row
        // with its single size still has two strides.
        EXPECT_EQ(info.Rank(), c.strides.size());
        EXPECT_EQ(info.GetStrides(), c.strides);
        EXPECT_EQ(info.NumItems(), c.items);
        EXPECT_EQ(info.NumBytes(), c.bytes);
    }
    // A default description counts no items, unlike a scalar, which has no dimensions either but
    // counts one.
    const TensorInfo empty;
    EXPECT_EQ(empty.NumItems(), 0u);
    EXPECT_EQ(empty.NumBytes(), 0u);
    EXPECT_TRUE(TensorInfo(kF32, QND_LAYOUT_SCALAR, U{}).GetDims().empty());

    // A broadcast view with all strides 0 spans one item.
    const TensorInfo view(kF32, QND_LAYOUT_NCHW, {2, 3, 4, 5}, {0, 0, 0, 0});
    EXPECT_EQ(view.NumItems(), 1u);
    EXPECT_EQ(view.NumBytes(), 4u);
}

TEST(QndTensorInfo, ConstructorsKeepSlotsAndNarrowSizes)
{
    // All five slots of a C record are kept, past the rank too.
    const _qnd_tensor_info record = {kF32, QND_LAYOUT_NC, {2, 3, 7, 8, 9}};
    const TensorInfo fromRecord(record);
    // The raw slot is read through the C record because it lies past the rank of 2, where no
    // dimension exists for Dim to return.
    EXPECT_EQ(static_cast<const _qnd_tensor_info&>(fromRecord).shape[4], 9u);
    EXPECT_EQ(fromRecord.Rank(), 2u);

    // Other integer types narrow with a check.
    EXPECT_EQ(TensorInfo(kF32, QND_LAYOUT_NHWC, {1, 4, 6, 3}), TensorInfo(kF32, QND_LAYOUT_NHWC, U{1, 4, 6, 3}));
    EXPECT_EQ(TensorInfo(kF32, QND_LAYOUT_C, std::vector<unsigned long>{7}).Dim(0), 7u);
    // The limit is 2^32 - 1 items. 65536 * 65536 is one more and is refused, while 65535 * 65537
    // below is exactly the limit. The view spans 1 + 2 * 4294967295 items, so large strides are
    // caught as well as large sizes. Only fully specified tensors are refused this way; the
    // wrapped counts of the previous test are accepted.
    const struct
    {
        // Each construction is wrapped in a function so that it throws inside Thrown and not while
        // the table is being built.
        std::function<void()> make;
        _qnd_status status;
        const char* text;
    } refused[] = {
        {[] { TensorInfo(kF32, QND_LAYOUT_C, {-1}); }, QND_ERROR_INTERNAL, "Could not apply narrow cast for -1"},
        {[] { TensorInfo(kF32, QND_LAYOUT_C, std::vector<unsigned long>{4294967296ul}); }, QND_ERROR_INTERNAL,
         "Could not apply narrow cast for 4294967296"},
        {[] { TensorInfo(kF32, QND_LAYOUT_NCHW, U{1, 2, 3, 4, 5, 6}); }, QND_ERROR_BAD_PARAMETER,
         "Too many tensor dimensions: 6"},
        {[] { TensorInfo(kF32, QND_LAYOUT_NCHW, U{1, 2, 3, 4}, U{1, 1}); }, QND_ERROR_BAD_PARAMETER,
         "Expected 4 strides, got 2: (float32, NCHW, [1, 2, 3, 4])"},
        {[] { TensorInfo(static_cast<_qnd_dtype>(150), QND_LAYOUT_C, U{2}); }, QND_ERROR_INTERNAL,
         "Unsupported tensor data type: unknown dtype 150"},
        // A fully specified tensor of more than 2^32 - 1 items, dense or as a view.
        {[] { TensorInfo(kF32, QND_LAYOUT_NCHW, U{65536, 65536, 1, 1}); }, QND_ERROR_BAD_PARAMETER,
         "Tensor is too large: (float32, NCHW, [65536, 65536, 1, 1])"},
        {[] { TensorInfo(kF32, QND_LAYOUT_C, U{3}, U{4294967295u}); }, QND_ERROR_BAD_PARAMETER,
         "Tensor is too large: (float32, C, [3])"},
    };
    for (const auto& r : refused) {
        const auto [status, text] = Thrown(r.make);
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(text, r.text);
    }
    // Exactly 2^32 - 1 items is still accepted.
    EXPECT_EQ(TensorInfo(kF32, QND_LAYOUT_HW, U{65535, 65537}).NumItems(), 4294967295u);
}

TEST(QndTensorInfo, AxesByLayoutAndTwins)
{
    // The four sizes all differ, so an accessor that reads the wrong axis gives a wrong number.
    const TensorInfo nhwc(kF32, QND_LAYOUT_NHWC, U{1, 4, 6, 3});
    EXPECT_EQ(nhwc.Batch(), 1u);
    EXPECT_EQ(nhwc.Height(), 4u);
    EXPECT_EQ(nhwc.Width(), 6u);
    EXPECT_EQ(nhwc.Channels(), 3u);
    EXPECT_EQ(nhwc.GetDims(QND_LAYOUT_NCHW), (U{1, 3, 4, 6}));
    // The strides are reordered but still describe the same NHWC memory: N 72, C 1, H 18, W 3.
    // AsLayout below computes new dense strides for the target layout instead, {72, 24, 6, 1}.
    EXPECT_EQ(nhwc.GetStrides(QND_LAYOUT_NCHW), (U{72, 1, 18, 3}));
    EXPECT_EQ(nhwc.GetDims<int>(), (std::vector<int>{1, 4, 6, 3}));

    const TensorInfo nchw = nhwc.AsLayout(QND_LAYOUT_NCHW);
    EXPECT_EQ(nchw, TensorInfo(kF32, QND_LAYOUT_NCHW, U{1, 3, 4, 6}));
    EXPECT_EQ(nchw.GetStrides(), (U{72, 24, 6, 1}));
    EXPECT_EQ(nhwc.AsLayout(QND_LAYOUT_NHWC), nhwc);
    // A view converted becomes dense.
    const TensorInfo view(kF32, QND_LAYOUT_CHW, U{3, 2, 2}, U{0, 0, 0});
    // The sizes become {2, 2, 3}, and the strides are computed from them as 2 * 3 = 6, 3 and 1, so
    // the zeros of the view are lost.
    EXPECT_EQ(view.AsLayout(QND_LAYOUT_HWC).GetStrides(), (U{6, 3, 1}));

    const TensorInfo nc(kF32, QND_LAYOUT_NC, U{2, 5});
    const TensorInfo nchw4(kF32, QND_LAYOUT_NCHW, U{1, 2, 3, 4});
    // Conversion works between twins such as NHWC and NCHW, or from NHWC to itself, but Undefined
    // is refused even as its own target. Dim and Stride accept indexes below the rank, so 4 is the
    // first one refused for NCHW.
    const struct
    {
        std::function<void()> call;
        const char* text;
    } refused[] = {
        {[&] { nhwc.GetDims(QND_LAYOUT_HW); }, "Cannot convert NHWC layout to HW"},
        {[&] { nhwc.AsLayout(QND_LAYOUT_OIHW); }, "Cannot convert NHWC layout to OIHW"},
        {[] { TensorInfo().AsLayout(QND_LAYOUT_UNDEFINED); }, "Cannot convert Undefined layout to Undefined"},
        {[&] { nchw4.Dim(4); }, "Tensor of layout NCHW has no dimension #4: (float32, NCHW, [1, 2, 3, 4])"},
        {[&] { nchw4.Stride(4); }, "Tensor of layout NCHW has no dimension #4: (float32, NCHW, [1, 2, 3, 4])"},
        {[&] { nc.Height(); }, "Tensor of layout NC has no height dimension (float32, NC, [2, 5])"},
        {[&] { nc.Width(); }, "Tensor of layout NC has no width dimension (float32, NC, [2, 5])"},
    };
    for (const auto& r : refused) {
        const auto [status, text] = Thrown(r.call);
        EXPECT_EQ(status, QND_ERROR_INTERNAL);
        EXPECT_EQ(text, r.text);
    }
}

TEST(QndTensorInfo, ChecksNameWhatFailed)
{
    // Height and width are left unspecified so that the last row has something to report; the
    // other checks print the same sizes but do not object to them.
    const TensorInfo info(kF32, QND_LAYOUT_NHWC, U{1, 0, 0, 3});
    const struct
    {
        std::function<void()> check;
        // Unspecified sizes are reported as a bad shape, the other mismatches as internal errors.
        _qnd_status status;
        const char* text;
    } cases[] = {
        {[&] { info.AssertRank(3); }, QND_ERROR_INTERNAL, "Tensor rank is not 3: (float32, NHWC, [1, ?, ?, 3])"},
        {[&] { info.AssertLayout(QND_LAYOUT_NCHW); }, QND_ERROR_INTERNAL,
         "Tensor data layout is not NCHW: (float32, NHWC, [1, ?, ?, 3])"},
        {[&] { info.AssertLayout({QND_LAYOUT_NCHW, QND_LAYOUT_CHW}); }, QND_ERROR_INTERNAL,
         "Tensor data layout is not one of NCHW, CHW: (float32, NHWC, [1, ?, ?, 3])"},
        {[&] { info.AssertDataType(QND_DTYPE_INT32); }, QND_ERROR_INTERNAL,
         "Tensor data type is not int32: (float32, NHWC, [1, ?, ?, 3])"},
        {[&] { info.AssertAllDimsSpecified(); }, QND_ERROR_BAD_SHAPE, "Bad shape: (float32, NHWC, [1, ?, ?, 3])"},
    };
    for (const auto& c : cases) {
        const auto [status, text] = Thrown(c.check);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(text, c.text);
    }
    // The passing forms.
    info.AssertRank(4);
    // One match in the list is enough. These calls need no expectation macro, since an exception
    // would fail the test.
    info.AssertLayout({QND_LAYOUT_NCHW, QND_LAYOUT_NHWC});
    info.AssertDataType(kF32);
    TensorInfo(kF32, QND_LAYOUT_NHWC, U{1, 2, 2, 3}).AssertAllDimsSpecified();
}

TEST(QndTensorInfo, EqualityComparesStridesAndIgnoresSlotsPastTheRank)
{
    // The records differ only in slots 2 to 4, past the two dimensions of NC.
    const _qnd_tensor_info a = {kF32, QND_LAYOUT_NC, {2, 3, 0, 0, 0}};
    const _qnd_tensor_info b = {kF32, QND_LAYOUT_NC, {2, 3, 9, 8, 7}};
    EXPECT_TRUE(a == b);
    EXPECT_EQ(TensorInfo(a), TensorInfo(b));

    // Strides take part in the comparison by value, however they came about: {3, 1} written out
    // equals the dense strides of {2, 3}, while {0, 0} does not. Type, layout and sizes are then
    // changed one at a time.
    const TensorInfo dense(kF32, QND_LAYOUT_HW, U{2, 3});
    EXPECT_NE(dense, TensorInfo(kF32, QND_LAYOUT_HW, U{2, 3}, U{0, 0}));
    EXPECT_EQ(dense, TensorInfo(kF32, QND_LAYOUT_HW, U{2, 3}, U{3, 1}));
    EXPECT_NE(dense, TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_HW, U{2, 3}));
    EXPECT_NE(dense, TensorInfo(kF32, QND_LAYOUT_NC, U{2, 3}));
    EXPECT_NE(dense, TensorInfo(kF32, QND_LAYOUT_HW, U{2, 4}));

    // Copies and moves keep everything.
    TensorInfo moved = TensorInfo(dense);
    EXPECT_EQ(moved, dense);
    // 2 * 3 items of 4 bytes.
    EXPECT_EQ(moved.NumBytes(), 24u);
    EXPECT_EQ(Printed(TensorInfo(kF32, QND_LAYOUT_NHWC, U{1, 0, 0, 3})), "(float32, NHWC, [1, ?, ?, 3])");
}

} // namespace
