// Squeeze, Unsqueeze and Transpose: the layouts they work out from their
// input's, the axes they record, and their refusals with their exact texts.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "BuilderFixture.h"
#include "graph/AxesBuilders.h"

namespace {

using QndTest::Built;

// One case of an axes builder: input layout, axes (the count is their
// number unless given), and either the output layout or the failure.
struct AxesCase
{
    _qnd_data_layout input;
    std::vector<int32_t> axes;
    _qnd_status status;
    _qnd_data_layout layout = QND_LAYOUT_UNDEFINED; // on success
    std::vector<uint32_t> kept = {};                // recorded axes (Squeeze, Unsqueeze)
    const char* message = "";   // on failure
};

class QndAxesBuilders : public QndTest::BuilderTest
{
protected:
    // Fills the shared (input, num_axes, axes) record; entries past the
    // count hold 99 so that a builder reading too far fails.
    Built BuildAxes(QND::OpBuilder builder, _qnd_data_layout layout, const std::vector<int32_t>& axes,
                    uint64_t count)
    {
        const std::string tag = std::to_string(m_count++);
        _qnd_op* input = Input("x" + tag, QND_DTYPE_FLOAT16, layout);
        const std::string name = "op" + tag;
        _qnd_op_desc desc = Desc(QND_OP_SQUEEZE, name.c_str());
        desc.params.squeeze.input = input;
        desc.params.squeeze.num_axes = count;
        for (size_t i = 0; i < 5; ++i)
            desc.params.squeeze.axes[i] = i < axes.size() ? axes[i] : 99;
        m_input = "x" + tag;
        return Build(builder, desc);
    }

    template <class X>
    void Check(QND::OpBuilder builder, const std::vector<AxesCase>& cases)
    {
        int i = 0;
        for (const AxesCase& c : cases) {
            const std::string tag = "case " + std::to_string(i++);
            const Built built = BuildAxes(builder, c.input, c.axes, c.axes.size());
            ASSERT_EQ(built.status, c.status) << tag << ": " << built.message;
            if (c.status != QND_OK) {
                if (*c.message) {
                    EXPECT_EQ(built.message, c.message) << tag;
                }
                continue;
            }
            const X& params = built.Params<X>();
            EXPECT_EQ(params.layout, c.layout) << tag;
            EXPECT_EQ(params.dtype, QND_DTYPE_FLOAT16) << tag;
            EXPECT_EQ(params.input, Output(m_input)) << tag;
            EXPECT_EQ(built.InputNames(), std::vector<std::string>{m_input}) << tag;
            if constexpr (!std::is_same_v<X, QND::TransposeParams>) {
                EXPECT_EQ(params.axes, c.kept) << tag;
            }
        }
    }

private:
    int m_count = 0;
    std::string m_input;
};

constexpr _qnd_status kOk = QND_OK;
constexpr _qnd_status kBad = QND_ERROR_BAD_PARAMETER;
constexpr _qnd_status kInternal = QND_ERROR_INTERNAL;
constexpr _qnd_data_layout kNone = QND_LAYOUT_UNDEFINED;

TEST_F(QndAxesBuilders, Squeeze)
{
    Check<QND::SqueezeParams>(
        &QND::CreateSqueezeOp,
        {
            {QND_LAYOUT_NCHW, {3, 2}, kOk, QND_LAYOUT_NC, {2, 3}},
            {QND_LAYOUT_NCHW, {}, kOk, kNone, {}},
            {kNone, {}, kOk, kNone, {}},
            {QND_LAYOUT_NCHW, {3, 2, -2}, kOk, QND_LAYOUT_NC, {2, 2, 3}},
            {QND_LAYOUT_NCHW, {-1, 0}, kBad, {}, {}, "Layout is unsupported "},
            {QND_LAYOUT_NCHW, {0}, kOk, QND_LAYOUT_CHW, {0}},
            {QND_LAYOUT_NHWC, {-3, 2}, kOk, QND_LAYOUT_NC, {1, 2}},
            {QND_LAYOUT_C, {0}, kOk, QND_LAYOUT_SCALAR, {0}},
            {QND_LAYOUT_NCHW, {1}, kBad, {}, {}, "Layout is unsupported "},
            {QND_LAYOUT_NCHW, {4}, kBad, {}, {}, "Axis value 4 is out of the range: [-4, 4)"},
            {kNone, {0}, kBad, {}, {}, "Axis value 0 is out of the range: [-0, 0)"},
            {QND_LAYOUT_OIHW, {0}, kInternal},
        });
}

TEST_F(QndAxesBuilders, Unsqueeze)
{
    Check<QND::UnsqueezeParams>(
        &QND::CreateUnsqueezeOp,
        {
            {QND_LAYOUT_CHW, {0}, kOk, QND_LAYOUT_NCHW, {0}},
            {QND_LAYOUT_NCHW, {2}, kOk, QND_LAYOUT_NCDHW, {2}},
            // ?HW? names NHWC before any other layout.
            {QND_LAYOUT_HW, {-1, 0}, kOk, QND_LAYOUT_NHWC, {0, 3}},
            {QND_LAYOUT_C, {0}, kOk, QND_LAYOUT_NC, {0}},
            {QND_LAYOUT_SCALAR, {0}, kOk, QND_LAYOUT_C, {0}},
            {QND_LAYOUT_NCHW, {0, 0}, kBad, {}, {}, "Axes should not contain any duplicate entries "},
            {QND_LAYOUT_NCHW, {0, -6}, kBad, {}, {}, "Axes should not contain any duplicate entries "},
            {QND_LAYOUT_NCHW, {}, kBad, {}, {}, "Axes are required parameters "},
            {QND_LAYOUT_NCHW, {5}, kBad, {}, {}, "Axis value 5 is out of the range: [-5, 5)"},
            {QND_LAYOUT_NCDHW, {0}, kBad, {}, {}, "Layout is unsupported "},
            {kNone, {0}, kInternal},
            {QND_LAYOUT_HWIO, {0}, kInternal},
        });
}

TEST_F(QndAxesBuilders, Transpose)
{
    Check<QND::TransposeParams>(
        &QND::CreateTransposeOp,
        {
            {QND_LAYOUT_NCHW, {0, 2, 3, 1}, kOk, QND_LAYOUT_NHWC},
            {QND_LAYOUT_NCHW, {0, -2, -1, 1}, kOk, QND_LAYOUT_NHWC},
            {QND_LAYOUT_NCHW, {0, 1, 2, 3}, kOk, QND_LAYOUT_NCHW},
            {QND_LAYOUT_NHWC, {0, 3, 1, 2}, kOk, QND_LAYOUT_NCHW},
            {QND_LAYOUT_CHW, {1, 2, 0}, kOk, QND_LAYOUT_HWC},
            {QND_LAYOUT_HWC, {2, 0, 1}, kOk, QND_LAYOUT_CHW},
            {QND_LAYOUT_HWIO, {3, 2, 0, 1}, kOk, QND_LAYOUT_OIHW},
            // The list 0, 1, 2, 3 names NHWC before HWIO.
            {QND_LAYOUT_OIHW, {2, 3, 1, 0}, kInternal, {}, {}, "Cannot convert OIHW layout to NHWC"},
            {QND_LAYOUT_NCDHW, {0, 2, 3, 4, 1}, kOk, QND_LAYOUT_NDHWC},
            {QND_LAYOUT_NDHWC, {0, 4, 1, 2, 3}, kOk, QND_LAYOUT_NCDHW},
            {QND_LAYOUT_C, {0}, kOk, QND_LAYOUT_C},
            {QND_LAYOUT_NCHW, {1, 0, 2, 3}, kBad, {}, {}, "Layout with axes permutation 3, 0, 1, 2 is not supported"},
            {QND_LAYOUT_SCALAR, {}, kBad, {}, {}, "Layout with axes permutation  is not supported"},
            {QND_LAYOUT_NCHW, {}, kBad, {}, {}, "Bad num_inputs parameter: 0, expected: 4"},
            {QND_LAYOUT_NCHW, {0, 2, 1}, kBad, {}, {}, "Bad num_inputs parameter: 3, expected: 4"},
            {QND_LAYOUT_NCHW, {0, 2, 3, 4}, kBad, {}, {}, "Axis value 4 is out of the range: [-4, 4)"},
            {kNone, {}, kInternal},
        });
    // HW's axis list names NC first, which is no twin of HW.
    const Built hw = BuildAxes(&QND::CreateTransposeOp, QND_LAYOUT_HW, {0, 1}, 2);
    EXPECT_EQ(hw.status, QND_ERROR_INTERNAL);
    EXPECT_EQ(hw.message, "Cannot convert HW layout to NC");
}

TEST_F(QndAxesBuilders, CountsBeyondTheAxesArray)
{
    for (QND::OpBuilder builder : {&QND::CreateSqueezeOp, &QND::CreateUnsqueezeOp}) {
        for (uint64_t count : {uint64_t(6), uint64_t(1) << 40, ~uint64_t(0)}) {
            const Built built = BuildAxes(builder, QND_LAYOUT_NCHW, {0, 1, 2, 3, 0}, count);
            EXPECT_EQ(built.status, QND_ERROR_BAD_PARAMETER);
            EXPECT_EQ(built.message, "Bad num_axes parameter: " + std::to_string(count) + ", expected at most 5");
        }
    }
    // Transpose compares the count with the input's rank first.
    const Built transpose = BuildAxes(&QND::CreateTransposeOp, QND_LAYOUT_NCHW, {0, 1, 2, 3}, uint64_t(1) << 40);
    EXPECT_EQ(transpose.message, "Bad num_inputs parameter: 1099511627776, expected: 4");
}

} // namespace
