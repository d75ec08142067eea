// What every builder of the element-wise, reduction, spatial and axes types
// shares: a null name, a null or foreign input handle and a name already in
// the graph are refused with the graph unchanged.

#include <gtest/gtest.h>

#include <string>

#include "BuilderFixture.h"
#include "graph/AxesBuilders.h"
#include "graph/ElementwiseBuilders.h"
#include "graph/ReduceBuilder.h"
#include "graph/SpatialBuilders.h"

namespace {

using QndTest::Built;

// Adds nothing to its base beyond a suite name of its own; Input, Desc, Build and the graph under
// test are inherited.
class QndBuildersCommon : public QndTest::BuilderTest
{
};

// One builder with a descriptor it accepts, every input handle being `x`.
struct BuilderCase
{
    const char* label;
    QND::OpBuilder builder;
    // Writes only desc.params, so the name and type that Desc put into the record stay. The
    // lambdas in the table capture nothing, which lets them convert to this plain function
    // pointer.
    void (*fill)(_qnd_op_desc& desc, _qnd_op* x);
};

// The builder's template argument picks the operation. The test passes QND_OP_RELU as the type for
// every row and expects success, so a new row needs no matching type.
const BuilderCase kCases[] = {
    {"unary", &QND::CreateUnaryOp<QND::ExpParams>, [](_qnd_op_desc& d, _qnd_op* x) { d.params.unary.input = x; }},
    {"lrn", &QND::CreateUnaryOp<QND::LRNParams>, [](_qnd_op_desc& d, _qnd_op* x) { d.params.lrn.input = x; }},
    {"binary", &QND::CreateBinaryOp<QND::MulParams>, [](_qnd_op_desc& d, _qnd_op* x) { d.params.binary = {x, x}; }},
    {"reduce", &QND::CreateReduceOp<QND::ReduceAvgParams>,
     [](_qnd_op_desc& d, _qnd_op* x) { d.params.reduce = {x, 1, 1, {1}}; }},
    {"resize", &QND::CreateResizeOp<QND::ResizeNearestParams>,
     [](_qnd_op_desc& d, _qnd_op* x) { d.params.resize_2d = {x, x}; }},
    {"pooling", &QND::CreatePoolingOp<QND::AvgPoolParams>,
     [](_qnd_op_desc& d, _qnd_op* x) { d.params.pool_2d = {x, QND_PADDING_VALID, {2, 2}, {2, 2}, {1, 1}, {0, 0}, {0, 0}, 0}; }},
    {"global pooling", &QND::CreateGlobalPoolingOp<QND::GlobalAvgPoolParams>,
     [](_qnd_op_desc& d, _qnd_op* x) { d.params.unary.input = x; }},
    {"conv", &QND::CreateConvOp<QND::ConvParams>,
     [](_qnd_op_desc& d, _qnd_op* x) { d.params.conv_2d = {x, x, QND_PADDING_VALID, {1, 1}, {1, 1}, {0, 0}, {0, 0}, 1}; }},
    {"squeeze", &QND::CreateSqueezeOp, [](_qnd_op_desc& d, _qnd_op* x) { d.params.squeeze = {x, 1, {0}}; }},
    {"unsqueeze", &QND::CreateUnsqueezeOp, [](_qnd_op_desc& d, _qnd_op* x) { d.params.unsqueeze = {x, 1, {2}}; }},
    {"transpose", &QND::CreateTransposeOp,
     [](_qnd_op_desc& d, _qnd_op* x) { d.params.transpose = {x, 4, {0, 2, 3, 1}}; }},
};

TEST_F(QndBuildersCommon, RefusalsLeaveTheGraphUnchanged)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    QND::AbstractGraph other;
    const QND::AbstractNode* stranger = other.AddNode({}, [] {
        QND::PlaceholderParams params;
        params.name = "stranger";
        params.dtype = QND_DTYPE_FLOAT32;
        params.layout = QND_LAYOUT_NCHW;
        return QND::MakeAbstractOp(std::move(params));
    }());
    // A handle that is not null but whose operation belongs to the other graph. It gets past the
    // null check and fails only when its node is looked up by name, hence the internal status
    // further down.
    _qnd_op* foreign = QND::MakeHandle(stranger->op.get());

    for (const BuilderCase& c : kCases) {
        // The descriptors keep only the pointer from c_str(), so this string has to live until the
        // end of the round.
        const std::string name = std::string(c.label) + " op";
        _qnd_op_desc desc = Desc(QND_OP_RELU, name.c_str());
        c.fill(desc, x);

        // Copied after the inputs are filled in, so the missing name is the one thing wrong with
        // it.
        _qnd_op_desc unnamed = desc;
        unnamed.name = nullptr;
        const Built noName = Build(c.builder, unnamed);
        EXPECT_EQ(noName.status, QND_ERROR_BAD_PARAMETER) << c.label;
        EXPECT_EQ(noName.message, "Bad name parameter") << c.label;

        // Left without a call to fill, so its input handles are still null.
        _qnd_op_desc noInput = Desc(QND_OP_RELU, name.c_str());
        const Built nullHandle = Build(c.builder, noInput);
        EXPECT_EQ(nullHandle.status, QND_ERROR_BAD_PARAMETER) << c.label;
        EXPECT_EQ(nullHandle.message, "Bad abstract operation handle") << c.label;

        _qnd_op_desc strange = Desc(QND_OP_RELU, name.c_str());
        c.fill(strange, foreign);
        const Built notFound = Build(c.builder, strange);
        EXPECT_EQ(notFound.status, QND_ERROR_INTERNAL) << c.label;
        EXPECT_EQ(notFound.message,
                  "Operation not found: stranger. Ensure the graph is valid and topologically sorted")
            << c.label;

        // The two refused calls before this one used the same name, so success here also shows
        // that they left no node behind.
        const Built first = Build(c.builder, desc);
        ASSERT_EQ(first.status, QND_OK) << c.label << ": " << first.message;
        EXPECT_EQ(first.op->Name(), name);
        const Built again = Build(c.builder, desc);
        EXPECT_EQ(again.status, QND_ERROR_INTERNAL) << c.label;
        // rfind with position 0 tests for a prefix; what follows the colon is not compared.
        EXPECT_EQ(again.message.rfind("Operation is already in graph: " + name + ":", 0), 0u) << again.message;
    }
    // One node for x and one for each of the 11 rows, 12 in total. A refused call that still added
    // a node would raise the count.
    EXPECT_EQ(graph.GetNodes().size(), 1 + std::size(kCases));
}

} // namespace
