// Abstract operations: their codes, type names, output tensors, typed access
// to their records and their printed form.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "common/ErrorCache.h"
#include "common/RunSafe.h"
#include "graph/AbstractOp.h"
#include "graph/Graph.h"
#include "graph/GraphUtils.h"

namespace {

// A default operation of the code's record, from the one table of records;
// null for a code without one.
std::unique_ptr<QND::AbstractOp> MakeDefaultOp(_qnd_op_type code)
{
    switch (code) {
#define QND_PARAMS_ROW(Record, Id, Kind)                                                                          \
    case QND_OP_##Id: return QND::MakeAbstractOp(QND::Record());
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
    default: return nullptr;
    }
}

class QndAbstractOp : public ::testing::Test
{
protected:
    void SetUp() override { qndSetLoggingEnabled(QND_FALSE); }
    void TearDown() override { qndSetLoggingEnabled(QND_TRUE); }
};

TEST_F(QndAbstractOp, EveryBuiltInKnowsItsCodeNameAndOutput)
{
    size_t made = 0;
    for (const auto& [code, name] : QND::GetOpTypeToStringMap()) {
        std::unique_ptr<QND::AbstractOp> op = MakeDefaultOp(code);
        if (!op) {
            EXPECT_EQ(code, QND_OP_RELU6);
            continue;
        }
        ++made;
        EXPECT_EQ(op->Type(), code) << name;
        EXPECT_EQ(op->TypeString(), name);
        EXPECT_EQ(QND::StringToAPIOpType(op->TypeString()), op->Type());
        const QND::AbstractTensor* output = QND::AsAbstractTensor(op->GetOutput());
        ASSERT_NE(output, nullptr) << name;
        EXPECT_EQ(output->GetOperation(), op.get());
        EXPECT_EQ(op->GetOutput(), op->GetOutput());
    }
    EXPECT_EQ(made, 86u);
}

TEST_F(QndAbstractOp, AccessorsReadTheRecord)
{
    QND::ReluParams params;
    params.name = "relu1";
    params.dtype = QND_DTYPE_FLOAT16;
    params.layout = QND_LAYOUT_NHWC;
    const std::unique_ptr<QND::AbstractOp> op = QND::MakeAbstractOp(params);
    EXPECT_EQ(op->Name(), "relu1");
    EXPECT_EQ(op->DataType(), QND_DTYPE_FLOAT16);
    EXPECT_EQ(op->Layout(), QND_LAYOUT_NHWC);
    EXPECT_EQ(&op->GetParams<QND::ReluParams>(), &op->GetBasicParams());
}

TEST_F(QndAbstractOp, ParamsOfTheWrongTypeAreRefused)
{
    const auto conv = QND::MakeAbstractOp(QND::ConvParams());
    const auto depthwise = QND::MakeAbstractOp(QND::Conv2DDepthwiseParams());
    const auto transposed = QND::MakeAbstractOp(QND::Conv2DTransposeParams());
    for (const auto* op : {conv.get(), depthwise.get(), transposed.get()})
        EXPECT_EQ(&op->GetParams<QND::ConvParams>(), &op->GetBasicParams()) << op->TypeString();

    const auto add = QND::MakeAbstractOp(QND::AddParams());
    const struct
    {
        const QND::AbstractOp* op;
        _qnd_status (*request)(const QND::AbstractOp*);
        const char* message;
    } cases[] = {
        {conv.get(),
         [](const QND::AbstractOp* op) { return QND::RunSafe([&] { op->GetParams<QND::Conv2DDepthwiseParams>(); }); },
         "Requested params for Conv2dDepthwise, having params for Conv"},
        {add.get(), [](const QND::AbstractOp* op) { return QND::RunSafe([&] { op->GetParams<QND::ConstParams>(); }); },
         "Requested params for Const, having params for Add"},
        {add.get(), [](const QND::AbstractOp* op) { return QND::RunSafe([&] { op->GetParams<QND::ConvParams>(); }); },
         "Requested params for Conv, having params for Add"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.request(c.op), QND_ERROR_INTERNAL);
        EXPECT_EQ(QND::GetErrorMessage(), c.message);
    }
}

TEST_F(QndAbstractOp, CustomOperationsTakeTheirCodeFromTheCaller)
{
    QND::CustomParams params;
    params.name = "mine";
    params.attributes = {1, 2, 3};
    EXPECT_EQ(QND::RunSafe([&] { QND::MakeAbstractOp(params, static_cast<_qnd_op_type>(0)); }),
              QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(QND::GetErrorMessage(), "Custom operation type is invalid");

    const auto op = QND::MakeAbstractOp(params, static_cast<_qnd_op_type>(9001));
    EXPECT_EQ(op->Type(), 9001);
    EXPECT_EQ(op->TypeString(), "Custom");
    EXPECT_EQ(op->GetParams<QND::CustomParams>().attributes, params.attributes);
    EXPECT_EQ(QND::RunSafe([&] { op->GetParams<QND::AddParams>(); }), QND_ERROR_INTERNAL);
    EXPECT_EQ(QND::GetErrorMessage(), "Requested params for Add, having params for Custom");
}

TEST_F(QndAbstractOp, NodesPrintAsNameColonType)
{
    QND::GraphNode<QND::AbstractOp> node;
    QND::ReluParams params;
    params.name = "a/b";
    node.op = QND::MakeAbstractOp(params);
    std::ostringstream stream;
    stream << node;
    EXPECT_EQ(stream.str(), "a/b:Relu");
}

TEST_F(QndAbstractOp, AsAbstractTensorTellsTensorKindsApart)
{
    const QND::Tensor other;
    EXPECT_EQ(QND::AsAbstractTensor(nullptr), nullptr);
    EXPECT_EQ(QND::AsAbstractTensor(&other), nullptr);
}

} // namespace
