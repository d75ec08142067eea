// The operation factory: two registries picked by the cpu flag with no
// fallback between them, custom creators by code, the questions graph
// conversion asks, and creation under every record type's key. The back
// end's own factory is stood in for by creators under its 35 GPU and 7 CPU
// names.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/OpFactory.h"
#include "BackEndFactory.h"
#include "FakeOperation.h"
#include "Thrown.h"

namespace {

using QND::OpFactory;
using QndTest::FakeOperation;
using QndTest::Thrown;

// A creator whose operation tells which registry and name made it and which
// record it was given: "<tag>:<record name>".
OpFactory::Creator Tagged(const std::string& tag)
{
    return [tag](const QND::BasicParams& params) {
        return std::make_unique<FakeOperation>(tag + ":" + params.name);
    };
}

OpFactory BackEndFactory()
{
    return QndTest::MakeBackEndFactory(
        [](const std::string& name, bool cpu) { return Tagged((cpu ? "CPU " : "GPU ") + name); });
}

TEST(QndOpFactory, EachRegistryAnswersForItselfOnly)
{
    const OpFactory factory = BackEndFactory();
    QND::DivParams div;
    div.name = "d";
    div.dtype = QND_DTYPE_INT32;
    QND::AddParams add;
    add.name = "a";
    QND::ShapeParams shape;
    shape.name = "s";
    const struct
    {
        std::string name;
        const QND::BasicParams& params;
        bool cpu;
        _qnd_status status;
        std::string text; // the operation's name, or the failure's text
    } cases[] = {
        {"Div", div, false, QND_OK, "GPU Div:d"},
        {"Div", div, true, QND_ERROR_UNSUPPORTED, "Unsupported CPU operation: Div"},
        {"Shape", shape, true, QND_OK, "CPU Shape:s"},
        {"Shape", shape, false, QND_ERROR_UNSUPPORTED, "Unsupported GPU operation: Shape"},
        {"Add", add, true, QND_OK, "CPU Add:a"},
        {"Add", add, false, QND_OK, "GPU Add:a"},
        {"add", add, false, QND_ERROR_UNSUPPORTED, "Unsupported GPU operation: add"},
        {"Relu6", add, false, QND_ERROR_UNSUPPORTED, "Unsupported GPU operation: Relu6"},
        {"FusedConv", add, false, QND_ERROR_UNSUPPORTED, "Unsupported GPU operation: FusedConv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.cpu ? " on the CPU" : " on the GPU"));
        EXPECT_EQ(factory.IsRegisteredOp(c.name, c.cpu), c.status == QND_OK);
        std::unique_ptr<QND::Operation> op;
        const auto [status, text] = Thrown([&] { op = factory.CreateOp(c.name, c.params, c.cpu); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(op ? op->Name() : text, c.text);
    }

    // What conversion asks the back end's factory: nothing optional is there.
    EXPECT_FALSE(factory.IsRegisteredOp<QND::FusedConvParams>(false));
    EXPECT_FALSE(factory.IsRegisteredOp<QND::ClipParams>(false));
    EXPECT_TRUE(factory.IsRegisteredOp<QND::AbsParams>(false));
    EXPECT_FALSE(factory.IsRegisteredOp<QND::AbsParams>(true));
    const auto [status, text] = Thrown([&] { factory.CreateOp(QND::Relu6Params(), false); });
    EXPECT_EQ(status, QND_ERROR_UNSUPPORTED);
    EXPECT_EQ(text, "Unsupported GPU operation: Relu6");
}

TEST(QndOpFactory, ASecondRegistrationFailsAndKeepsTheFirst)
{
    OpFactory factory;
    factory.RegisterOp("Add", Tagged("first"), false);
    factory.RegisterOp("Add", Tagged("cpu"), true); // the other registry: no conflict
    const auto [status, text] = Thrown([&] { factory.RegisterOp("Add", Tagged("second"), false); });
    EXPECT_EQ(status, QND_ERROR_INTERNAL);
    EXPECT_EQ(text, "GPU op is already registered: Add");
    const auto [cpuStatus, cpuText] = Thrown([&] { factory.RegisterOp("Add", Tagged("again"), true); });
    EXPECT_EQ(cpuStatus, QND_ERROR_INTERNAL);
    EXPECT_EQ(cpuText, "CPU op is already registered: Add");

    QND::AddParams add;
    add.name = "x";
    EXPECT_EQ(factory.CreateOp(add, false)->Name(), "first:x");
    EXPECT_EQ(factory.CreateOp(add, true)->Name(), "cpu:x");
}

TEST(QndOpFactory, CustomCreatorsAndTheFusableSet)
{
    OpFactory factory;
    std::vector<_qnd_op_type> codes;
    for (const auto& entry : QND::GetOpTypeToStringMap())
        codes.push_back(entry.first);
    codes.push_back(static_cast<_qnd_op_type>(9001)); // custom, never registered
    for (const _qnd_op_type code : codes) {
        EXPECT_FALSE(factory.IsRegisteredCustomOp(code)) << code;
        EXPECT_FALSE(factory.IsRegisteredFuseOp(code)) << code;
        const auto [status, text] = Thrown([&] { factory.CreateCustomOp(QND::CustomParams(), code); });
        EXPECT_EQ(status, QND_ERROR_UNSUPPORTED);
        EXPECT_EQ(text.rfind("Unsupported operation: ", 0), 0u) << text;
    }
    EXPECT_EQ(Thrown([&] { factory.CreateCustomOp(QND::CustomParams(), QND_OP_RELU); }).second,
              "Unsupported operation: Relu");
    // A code without a name still gives the unsupported status.
    EXPECT_EQ(Thrown([&] { factory.CreateCustomOp(QND::CustomParams(), static_cast<_qnd_op_type>(9001)); }).second,
              "Unsupported operation: 9001");

    // The fusable set is what the owner marks, and nothing else.
    factory.RegisterFuseOp(QND_OP_RELU);
    factory.RegisterFuseOp(QND_OP_RELU);
    EXPECT_TRUE(factory.IsRegisteredFuseOp(QND_OP_RELU));
    EXPECT_FALSE(factory.IsRegisteredFuseOp(QND_OP_SIGMOID));
    EXPECT_FALSE(factory.IsRegisteredCustomOp(QND_OP_RELU));

    const QND::BasicParams* seen = nullptr;
    _qnd_op_type seenType{};
    factory.RegisterCustomOp(QND_OP_RELU, [&](const QND::BasicParams& params, _qnd_op_type type) {
        seen = &params;
        seenType = type;
        return std::make_unique<FakeOperation>("custom");
    });
    const auto [status, text] = Thrown([&] {
        factory.RegisterCustomOp(QND_OP_RELU, [](const QND::BasicParams&, _qnd_op_type) { return nullptr; });
    });
    EXPECT_EQ(status, QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(text, "Custom op is already registered: Relu");
    EXPECT_TRUE(factory.IsRegisteredCustomOp(QND_OP_RELU));
    EXPECT_FALSE(factory.IsRegisteredOp("Relu", false)); // custom creators are not named ones

    QND::CustomParams params;
    EXPECT_EQ(factory.CreateCustomOp(params, QND_OP_RELU)->Name(), "custom");
    EXPECT_EQ(seen, &params);
    EXPECT_EQ(seenType, QND_OP_RELU);
}

TEST(QndOpFactory, CreatorFailuresPassThroughAndAnEmptyResultIsAnError)
{
    OpFactory factory;
    factory.RegisterOp("Conv", [](const QND::BasicParams&) -> std::unique_ptr<QND::Operation> {
        throw QND::Exception(QND_ERROR_BAD_SHAPE) << "weights do not fit";
    }, false);
    factory.RegisterOp("Pad", [](const QND::BasicParams&) -> std::unique_ptr<QND::Operation> {
        throw std::out_of_range("no such kernel");
    }, false);
    factory.RegisterOp("Relu", [](const QND::BasicParams&) { return std::unique_ptr<QND::Operation>(); }, false);

    EXPECT_EQ(Thrown([&] { factory.CreateOp(QND::ConvParams(), false); }),
              std::make_pair(QND_ERROR_BAD_SHAPE, std::string("weights do not fit")));
    EXPECT_THROW(factory.CreateOp(QND::PadParams(), false), std::out_of_range);
    EXPECT_EQ(Thrown([&] { factory.CreateOp(QND::ReluParams(), false); }).first, QND_ERROR_INTERNAL);
}

TEST(QndOpFactory, CopiesCreateAlikeAndStayApart)
{
    const OpFactory original = BackEndFactory();
    OpFactory copy = original;
    QND::SliceParams slice;
    slice.name = "s";
    EXPECT_EQ(copy.CreateOp(slice, true)->Name(), original.CreateOp(slice, true)->Name());
    EXPECT_EQ(copy.CreateOp(slice, false)->Name(), "GPU Slice:s");
    for (const std::string& name : QndTest::kBackEndGpu)
        EXPECT_TRUE(copy.IsRegisteredOp(name, false)) << name;

    copy.RegisterOp("FusedConv", Tagged("fused"), false);
    EXPECT_TRUE(copy.IsRegisteredOp<QND::FusedConvParams>(false));
    EXPECT_FALSE(original.IsRegisteredOp<QND::FusedConvParams>(false));
}

// Every record type with a key reaches the creator registered under the
// key the system looks up; absolute value only under "AbsParams".
TEST(QndOpFactory, EveryRecordTypeCreatesUnderItsKey)
{
    const std::set<std::string> keys = {
        "AbsParams", "Acos", "Add", "And", "Asin", "Assign", "Atan", "Avg", "AvgPool", "BatchNorm", "BiasAdd",
        "Cast", "Ceil", "Clip", "Concat", "Const", "Conv", "Conv2dDepthwise", "Conv2dTranspose", "Cos",
        "DepthToSpace", "Div", "Elu", "Equals", "Exp", "Fill", "Flatten", "Floor", "FusedConv", "FusedGemm",
        "Gemm", "GlobalAvgPool", "Greater", "Identity", "LRN", "LeakyRelu", "Less", "Log", "LogSoftmax", "Max",
        "MaxPool", "Min", "Mul", "Neg", "Not", "Or", "ParametrizedRelu", "Pad", "Placeholder", "Pow", "Recip",
        "ReduceAdd", "ReduceAddSquare", "ReduceArgmax", "ReduceArgmin", "ReduceAvg", "ReduceL1", "ReduceL2",
        "ReduceLognAdd", "ReduceLognAddExp", "ReduceMax", "ReduceMin", "ReduceMul", "Relu", "Relu6", "Reshape",
        "ResizeBicubic", "ResizeNearest", "Rsqrt", "Selu", "Shape", "Sigmoid", "Sin", "Slice", "Softmax",
        "Softplus", "Softsign", "SpaceToDepth", "Sqrt", "Squeeze", "Stack", "Sub", "Tan", "Tanh",
        "ThresholdedRelu", "Transpose", "Unsqueeze", "Variable", "Xor"};
    ASSERT_EQ(keys.size(), 89u);

    OpFactory factory;
    const QND::BasicParams* seen = nullptr;
    for (const std::string& key : keys)
        factory.RegisterOp(key, [key, &seen](const QND::BasicParams& params) {
            seen = &params;
            return std::make_unique<FakeOperation>(key);
        }, false);

    std::set<std::string> reached;
    auto create = [&](const auto& record) {
        seen = nullptr;
        const std::string name = factory.CreateOp(record, false)->Name();
        EXPECT_EQ(seen, &record) << name; // passed on, not copied
        reached.insert(name);
    };
#define QND_PARAMS_ROW(Record, Id, Kind) create(QND::Record());
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
    create(QND::Relu6Params());
    create(QND::FusedConvParams());
    create(QND::FusedGemmParams());
    EXPECT_EQ(reached, keys);

    OpFactory plainAbs;
    plainAbs.RegisterOp("Abs", Tagged("abs"), false);
    EXPECT_EQ(Thrown([&] { plainAbs.CreateOp(QND::AbsParams(), false); }).second,
              "Unsupported GPU operation: AbsParams");
}

} // namespace
