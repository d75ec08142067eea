#pragma once

// The back end's operation factory as the tests stand it in: creators under
// its 35 GPU and 7 CPU names. What a creator makes is up to the test: a
// tagged FakeOperation, or a RecordedOperation that keeps a copy of the
// record it was made from, named like that record (as graph conversion
// needs: compute nodes are found by their operation's name).

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/OpFactory.h"
#include "graph/FusedParams.h"
#include "graph/Operation.h"
#include "graph/Params.h"
#include "graph/Tensor.h"

namespace QndTest {

inline const std::vector<std::string> kBackEndGpu = {
    "AbsParams", "Add",      "Avg",         "AvgPool",       "BiasAdd",       "Concat",   "Const",
    "Conv",      "DepthToSpace", "Elu",     "Exp",           "Flatten",       "GlobalAvgPool", "Identity",
    "LeakyRelu", "Log",      "Max",         "MaxPool",       "Min",           "Mul",      "Neg",
    "Stack",     "Placeholder", "Pow",      "Div",           "Relu",          "Reshape",  "ResizeBicubic",
    "ResizeNearest", "Sigmoid", "Slice",    "Softplus",      "Sub",           "Tanh",     "Transpose"};
inline const std::vector<std::string> kBackEndCpu = {"Add", "Concat", "Identity", "Shape", "Slice", "Sub", "Mul"};

// The creator to register under a name in the GPU (cpu false) or CPU
// registry.
using CreatorMaker = std::function<QND::OpFactory::Creator(const std::string& name, bool cpu)>;

inline QND::OpFactory MakeBackEndFactory(const CreatorMaker& make)
{
    QND::OpFactory factory;
    for (const std::string& name : kBackEndGpu)
        factory.RegisterOp(name, make(name, false), false);
    for (const std::string& name : kBackEndCpu)
        factory.RegisterOp(name, make(name, true), true);
    return factory;
}

// A copy of the record as the record type registered under `kind`.
inline std::unique_ptr<QND::BasicParams> CopyRecord(const std::string& kind, const QND::BasicParams& params)
{
#define QND_PARAMS_ROW(Record, Id, Kind)                                                                          \
    if (kind == QND::Record::kType)                                                                                \
        return std::make_unique<QND::Record>(dynamic_cast<const QND::Record&>(params));
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
    if (kind == QND::Relu6Params::kType)
        return std::make_unique<QND::Relu6Params>(dynamic_cast<const QND::Relu6Params&>(params));
    if (kind == QND::FusedConvParams::kType)
        return std::make_unique<QND::FusedConvParams>(dynamic_cast<const QND::FusedConvParams&>(params));
    if (kind == QND::FusedGemmParams::kType)
        return std::make_unique<QND::FusedGemmParams>(dynamic_cast<const QND::FusedGemmParams&>(params));
    if (kind == QND::CustomParams::kType)
        return std::make_unique<QND::CustomParams>(dynamic_cast<const QND::CustomParams&>(params));
    throw std::logic_error("no record type of kind " + kind);
}

// An executable operation that remembers how it was made: its kind, the
// registry and a copy of its record, whose name it bears.
class RecordedOperation : public QND::Operation
{
public:
    RecordedOperation(std::string kind, bool cpu, const QND::BasicParams& params)
        : m_kind(std::move(kind))
        , m_cpu(cpu)
        , m_params(CopyRecord(m_kind, params))
    {
    }
    const std::string& Name() const override { return m_params->name; }
    const char* Type() const override { return m_kind.c_str(); }
    _qnd_tensor_info GetInitOutputInfo() const override { return {}; }
    using QND::Operation::GetOutput;
    QND::Tensor* GetOutput() override { return &m_output; }
    void Init() override {}
    void Prepare() override {}
    void Run() override {}
    void ResetState() override {}

    bool OnCpu() const { return m_cpu; }
    // The record as the type it was made from (or a base of it).
    template <class X>
    const X& Params() const
    {
        return dynamic_cast<const X&>(*m_params);
    }

private:
    std::string m_kind;
    bool m_cpu;
    std::unique_ptr<QND::BasicParams> m_params;
    QND::Tensor m_output;
};

inline QND::OpFactory::Creator Recording(const std::string& kind, bool cpu)
{
    return [kind, cpu](const QND::BasicParams& params) {
        return std::make_unique<RecordedOperation>(kind, cpu, params);
    };
}

// The back end's factory making RecordedOperations.
inline QND::OpFactory RecordingBackEndFactory()
{
    return MakeBackEndFactory(Recording);
}

// The back end's factory with the optional kinds that conversion asks
// about ("FusedConv", "FusedGemm", "Clip", and "Gemm"), and the activations
// given as fusable.
inline QND::OpFactory CapableFactory(const std::vector<_qnd_op_type>& fusable = {QND_OP_RELU, QND_OP_SIGMOID})
{
    QND::OpFactory factory = RecordingBackEndFactory();
    for (const char* kind : {QND::FusedConvParams::kType, QND::FusedGemmParams::kType, QND::ClipParams::kType,
                             QND::GemmParams::kType})
        factory.RegisterOp(kind, Recording(kind, false), false);
    for (const _qnd_op_type type : fusable)
        factory.RegisterFuseOp(type);
    return factory;
}

} // namespace QndTest
