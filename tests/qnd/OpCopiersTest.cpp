// Copying single operations into another graph, the copier table, and the
// checked record access the copiers rest on.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "GraphMaker.h"
#include "Thrown.h"
#include "graph/GraphRegister.h"
#include "graph/OpCopiers.h"

namespace {

using QndTest::GraphMaker;
using QndTest::Thrown;

class QndOpCopiers : public ::testing::Test
{
protected:
    // The copy of the source node `name` through the table's copier.
    const QND::AbstractOp* Copy(const std::string& name)
    {
        const QND::AbstractNode* node = source->GetNode(name);
        for (const auto& [code, copier] : QND::CopierTable())
            if (code == node->op->Type())
                return copier(target, node, nullptr);
        ADD_FAILURE() << "no copier for " << name;
        return nullptr;
    }

    const QND::AbstractNode* Copied(const QND::AbstractOp* op) { return target.GetNode(op->Name()); }

    // Copies every source node so far, in order.
    void CopyAll()
    {
        for (const QND::AbstractNode* node : source->GetNodes())
            Copy(node->op->Name());
    }

    std::string G() const { return QND::GetGraphName(target); }

    std::unique_ptr<QND::AbstractGraph> source = std::make_unique<QND::AbstractGraph>();
    GraphMaker make{*source};
    QND::AbstractGraph target;
};

TEST_F(QndOpCopiers, TableHoldsEachCodeOnceWithItsCopier)
{
    using namespace QND;
    const std::map<int, Copier> expected{
        {1010, &CopyUnaryOp<AbsParams>}, {1020, &CopyUnaryOp<AcosParams>}, {1050, &CopyUnaryOp<AsinParams>},
        {1070, &CopyUnaryOp<AtanParams>}, {1110, &CopyUnaryOp<CastParams>}, {1120, &CopyUnaryOp<CeilParams>},
        {1140, &CopyUnaryOp<ClipParams>}, {1240, &CopyUnaryOp<CosParams>},
        {1250, &CopyUnaryOp<DepthToSpaceParams>}, {1300, &CopyUnaryOp<EluParams>},
        {1310, &CopyUnaryOp<ExpParams>}, {1330, &CopyUnaryOp<FlattenParams>},
        {1340, &CopyUnaryOp<FloorParams>}, {1380, &CopyUnaryOp<IdentityParams>},
        {1390, &CopyUnaryOp<LeakyReluParams>}, {1410, &CopyUnaryOp<LRNParams>},
        {1420, &CopyUnaryOp<LogSoftmaxParams>}, {1430, &CopyUnaryOp<LogParams>},
        {1470, &CopyUnaryOp<NegParams>}, {1480, &CopyUnaryOp<NotParams>}, {1650, &CopyUnaryOp<RecipParams>},
        {1780, &CopyUnaryOp<ReluParams>}, {1870, &CopyUnaryOp<RsqrtParams>}, {1880, &CopyUnaryOp<SeluParams>},
        {1890, &CopyUnaryOp<ShapeParams>}, {1900, &CopyUnaryOp<SigmoidParams>},
        {1910, &CopyUnaryOp<SinParams>}, {1930, &CopyUnaryOp<SoftmaxParams>},
        {1950, &CopyUnaryOp<SoftplusParams>}, {1960, &CopyUnaryOp<SoftsignParams>},
        {1970, &CopyUnaryOp<SpaceToDepthParams>}, {1990, &CopyUnaryOp<SqrtParams>},
        {2030, &CopyUnaryOp<TanParams>}, {2040, &CopyUnaryOp<TanhParams>},
        {2050, &CopyUnaryOp<ThresholdedReluParams>}, {2070, &CopyUnaryOp<TransposeParams>},
        {1030, &CopyBinaryOp<AddParams>}, {1040, &CopyBinaryOp<AndParams>}, {1080, &CopyBinaryOp<AvgParams>},
        {1270, &CopyBinaryOp<DivParams>}, {1290, &CopyBinaryOp<EqualsParams>},
        {1370, &CopyBinaryOp<GreaterParams>}, {1400, &CopyBinaryOp<LessParams>},
        {1440, &CopyBinaryOp<MaxParams>}, {1450, &CopyBinaryOp<MinParams>}, {1460, &CopyBinaryOp<MulParams>},
        {1500, &CopyBinaryOp<OrParams>}, {1510, &CopyBinaryOp<PReluParams>}, {1630, &CopyBinaryOp<PowParams>},
        {2020, &CopyBinaryOp<SubParams>}, {2100, &CopyBinaryOp<XorParams>},
        {1560, &CopyPoolingOp<AvgPoolParams>}, {1570, &CopyPoolingOp<GlobalAvgPoolParams>},
        {1580, &CopyPoolingOp<MaxPoolParams>},
        {1660, &CopyReduceOp<ReduceAddParams>}, {1670, &CopyReduceOp<ReduceAddSquareParams>},
        {1680, &CopyReduceOp<ReduceArgmaxParams>}, {1690, &CopyReduceOp<ReduceArgminParams>},
        {1700, &CopyReduceOp<ReduceAvgParams>}, {1710, &CopyReduceOp<ReduceL1Params>},
        {1720, &CopyReduceOp<ReduceL2Params>}, {1730, &CopyReduceOp<ReduceLognAddParams>},
        {1740, &CopyReduceOp<ReduceLognAddExpParams>}, {1750, &CopyReduceOp<ReduceMaxParams>},
        {1760, &CopyReduceOp<ReduceMinParams>}, {1770, &CopyReduceOp<ReduceMulParams>},
        {1810, &CopyResizeOp<ResizeNearestParams>}, {1820, &CopyResizeOp<ResizeBicubicParams>},
        {1150, &CopyOp<ConcatParams>}, {1190, &CopyOp<ConvParams>}, {1200, &CopyOp<Conv2DDepthwiseParams>},
        {1210, &CopyOp<Conv2DTransposeParams>}, {1360, &CopyOp<GemmParams>}, {1490, &CopyOp<PadParams>},
        {1090, &CopyBatchNormOp}, {1100, &CopyBiasAddOp}, {1160, &CopyConstOp}, {1520, &CopyPlaceholderOp},
        {1800, &CopyReshapeOp}, {1920, &CopySliceOp}, {2000, &CopySqueezeOp}, {2010, &CopyStackOp},
        {2080, &CopyUnsqueezeOp},
    };
    ASSERT_EQ(expected.size(), 83u);
    std::map<int, Copier> actual;
    for (const auto& [code, copier] : CopierTable())
        EXPECT_TRUE(actual.emplace(code, copier).second) << "twice: " << code;
    EXPECT_EQ(actual.size(), 83u);
    for (const auto& [code, copier] : expected) {
        auto found = actual.find(code);
        ASSERT_NE(found, actual.end()) << code;
        EXPECT_EQ(found->second, copier) << code;
    }
    for (int absent : {1060, 1320, 2090})
        EXPECT_EQ(actual.count(absent), 0u) << absent;
}

TEST_F(QndOpCopiers, CopyNamesAndTensorMapping)
{
    const QND::AbstractNode* input = make.Input("input");
    make.Unary<QND::ReluParams>("conv1", input);
    make.Unary<QND::ReluParams>("block/conv1", source->GetNode("conv1"));
    CopyAll();

    EXPECT_EQ(QND::GetCopyNode(target, nullptr), nullptr);
    EXPECT_EQ(QND::GetCopyNode(target, input->GetOutput())->op->Name(), "input");
    EXPECT_EQ(QND::GetCopyNode(target, source->GetNode("conv1")->GetOutput())->op->Name(), G() + "/conv1");
    const QND::AbstractNode* deep = target.GetNode(G() + "/block/conv1");
    EXPECT_EQ(deep->inputs[0]->op->Name(), G() + "/conv1");
    EXPECT_EQ(deep->op->GetParams<QND::ReluParams>().input, deep->inputs[0]->GetOutput());

    // A consumer copied before its input: the input's copy name is missing.
    QND::AbstractGraph other;
    auto [status, message] = Thrown([&] { QND::CopyUnaryOp<QND::ReluParams>(other, deep, nullptr); });
    EXPECT_EQ(status, QND_ERROR_INTERNAL);
    EXPECT_EQ(message, "Operation not found: " + QND::GetGraphName(other) + "/" + G() +
                           "/conv1. Ensure the graph is valid and topologically sorted");
    EXPECT_TRUE(other.GetNodes().empty());
}

TEST_F(QndOpCopiers, GemmAddendSlotFollowsTheSource)
{
    const QND::AbstractNode* a = make.Input("a");
    const QND::AbstractNode* b = make.Input("b");
    const QND::AbstractNode* c = make.Input("c");
    QND::GemmParams two;
    two.input_a = a->GetOutput();
    two.input_b = b->GetOutput();
    make.Add(two, "two", {a, b});
    QND::GemmParams three = two;
    three.input_c = c->GetOutput();
    make.Add(three, "three", {a, b, c});
    CopyAll();

    const QND::AbstractNode* copy = target.GetNode(G() + "/two");
    ASSERT_EQ(copy->inputs.size(), 2u);
    const auto& record = copy->op->GetParams<QND::GemmParams>();
    EXPECT_EQ(record.input_a, target.GetNode("a")->GetOutput());
    EXPECT_EQ(record.input_b, target.GetNode("b")->GetOutput());
    EXPECT_EQ(record.input_c, nullptr);
    // The source record still points into the source graph.
    EXPECT_EQ(source->GetNode("two")->op->GetParams<QND::GemmParams>().input_a, a->GetOutput());
    EXPECT_EQ(target.GetNode(G() + "/three")->inputs.size(), 3u);
}

TEST_F(QndOpCopiers, SliceAndStackKeepTheirInputOrder)
{
    std::vector<const QND::AbstractNode*> in;
    for (const char* name : {"data", "axes", "begin", "end", "strides"})
        in.push_back(make.Input(name));
    QND::SliceParams withAxes;
    withAxes.input = in[0]->GetOutput();
    withAxes.axes = in[1]->GetOutput();
    withAxes.begin = in[2]->GetOutput();
    withAxes.end = in[3]->GetOutput();
    withAxes.strides = in[4]->GetOutput();
    make.Add(withAxes, "s5", in);
    QND::SliceParams noAxes = withAxes;
    noAxes.axes = nullptr;
    make.Add(noAxes, "s4", {in[0], in[2], in[3], in[4]});
    QND::StackParams stack;
    stack.inputs = {in[4]->GetOutput(), in[0]->GetOutput(), in[2]->GetOutput()};
    stack.axis = 0;
    make.Add(stack, "stack", {in[4], in[0], in[2]});
    CopyAll();

    auto names = [](const QND::AbstractNode* node) {
        std::vector<std::string> out;
        for (const QND::AbstractNode* input : node->inputs)
            out.push_back(input->op->Name());
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(target.GetNode(G() + "/s5")), (Names{"data", "axes", "begin", "end", "strides"}));
    EXPECT_EQ(names(target.GetNode(G() + "/s4")), (Names{"data", "begin", "end", "strides"}));
    EXPECT_EQ(target.GetNode(G() + "/s4")->op->GetParams<QND::SliceParams>().axes, nullptr);
    const QND::AbstractNode* stacked = target.GetNode(G() + "/stack");
    EXPECT_EQ(names(stacked), (Names{"strides", "data", "begin"}));
    const auto& list = stacked->op->GetParams<QND::StackParams>().inputs;
    ASSERT_EQ(list.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(list[i], stacked->inputs[i]->GetOutput());
}

TEST_F(QndOpCopiers, ConstBytesOutliveTheSource)
{
    QND::ConstParams constant;
    constant.dims = {2};
    constant.data = {1, 2, 3, 4, 5, 6, 7, 8};
    make.Add(constant, "k");
    const QND::AbstractOp* copy = Copy("k");
    source.reset();
    const auto& record = copy->GetParams<QND::ConstParams>();
    EXPECT_EQ(copy->Name(), G() + "/k");
    EXPECT_EQ(record.data, constant.data);
    EXPECT_EQ(record.dims, constant.dims);
    EXPECT_TRUE(Copied(copy)->inputs.empty());
}

_qnd_status CopiedCustomCallback(const _qnd_custom_op_info*)
{
    return QND_OK;
}

TEST_F(QndOpCopiers, CustomCopyKeepsItsCode)
{
    _qnd_custom_op_type_spec customType{};
    std::strcpy(customType.name, "copied");
    customType.callback = CopiedCustomCallback;
    const _qnd_op_type code = QND::RegisterGraphOp(customType);
    ASSERT_GE(code, 9001);

    const QND::AbstractNode* x = make.Input("x");
    QND::CustomParams custom;
    custom.name = "mine";
    custom.dtype = QND_DTYPE_FLOAT32;
    custom.layout = QND_LAYOUT_NCHW;
    custom.inputs = {x->GetOutput(), x->GetOutput()};
    custom.attributes = {9, 8, 7};
    source->AddNode({x, x}, QND::MakeAbstractOp(custom, code));
    Copy("x");
    const QND::AbstractOp* copy = QND::CopyOp<QND::CustomParams>(target, source->GetNode("mine"), nullptr);

    EXPECT_EQ(copy->Type(), code);
    EXPECT_EQ(copy->Name(), G() + "/mine");
    EXPECT_EQ(copy->TypeString(), "Custom");
    const auto& record = copy->GetParams<QND::CustomParams>();
    EXPECT_EQ(record.attributes, custom.attributes);
    EXPECT_EQ(record.inputs, (std::vector<const QND::Tensor*>(2, target.GetNode("x")->GetOutput())));
    EXPECT_EQ(Copied(copy)->inputs.size(), 2u);

    auto [status, message] = Thrown([&] { copy->GetParams<QND::ConvParams>(); });
    EXPECT_EQ(status, QND_ERROR_INTERNAL);
    EXPECT_EQ(message, "Requested params for Conv, having params for Custom");
}

TEST_F(QndOpCopiers, MismatchNamesBothRecordTypes)
{
    const QND::AbstractNode* x = make.Input("x");
    const QND::AbstractNode* abs = make.Unary<QND::AbsParams>("abs", x);
    const QND::AbstractNode* relu = make.Unary<QND::ReluParams>("relu", x);
    struct Case
    {
        std::string what;
        const QND::AbstractNode* node;
        std::string message;
    };
    for (const Case& c : {
             Case{"Abs held", abs, "Requested params for Relu, having params for AbsParams"},
             Case{"Abs requested", relu, "Requested params for AbsParams, having params for Relu"},
         }) {
        SCOPED_TRACE(c.what);
        const bool heldAbs = c.node == abs;
        auto [status, message] = Thrown([&] {
            if (heldAbs)
                QND::CopyUnaryOp<QND::ReluParams>(target, c.node, nullptr);
            else
                QND::CopyUnaryOp<QND::AbsParams>(target, c.node, nullptr);
        });
        EXPECT_EQ(status, QND_ERROR_INTERNAL);
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(target.GetNodes().empty());
    }
    EXPECT_STREQ(QND::AbsParams::kType, "AbsParams");

    // A node pointer streams into a message as an address.
    const void* address = abs;
    auto [status, message] = Thrown([&] { throw QND::Exception() << "at " << abs; });
    EXPECT_EQ(message, "at " + QndTest::Printed(address));
    EXPECT_EQ(message.rfind("at 0x", 0), 0u);
}

} // namespace
