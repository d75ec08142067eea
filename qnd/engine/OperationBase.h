#pragma once

// The back-end layers every executable operation shares. OperationBase
// holds the environment and the output tensor and gives the optional steps
// their defaults (nothing happens); OperationWithParams keeps the
// operation's own copy of its parameter record, names the operation and its
// output after the record and declares the output known before
// preparation. Init stays abstract: every operation computes its output.

#include <memory>
#include <utility>

#include <Ondrel_Brannox.h>

#include "common/TensorInfo.h"
#include "graph/Operation.h"

namespace QND {

template <class EnvT, class TensorT>
class OperationBase : public Operation
{
public:
    explicit OperationBase(std::shared_ptr<EnvT> env)
        : m_env(std::move(env))
        , m_output(m_env)
    {
    }

    using Operation::GetOutput;
    Tensor* GetOutput() override { return &m_output; }
    void Prepare() override {}
    void Run() override {}
    void ResetState() override {}
    // Only graph inputs take a description and a caller's tensor.
    virtual void SetInputInfo(TensorInfo /*info*/) {}
    virtual void SetInput(TensorT& /*tensor*/) {}

protected:
    std::shared_ptr<EnvT> m_env;
    TensorT m_output;
};

template <class P, class EnvT, class TensorT>
class OperationWithParams : public OperationBase<EnvT, TensorT>
{
public:
    OperationWithParams(P params, std::shared_ptr<EnvT> env)
        : OperationBase<EnvT, TensorT>(std::move(env))
        , m_params(std::move(params))
    {
        this->m_output.name = m_params.name;
    }

    const std::string& Name() const override { return m_params.name; }
    const char* Type() const override { return P::kType; }
    _qnd_tensor_info GetInitOutputInfo() const override
    {
        _qnd_tensor_info info{};
        info.dtype = m_params.dtype;
        info.layout = m_params.layout;
        return info;
    }
    const P& Params() const { return m_params; }

protected:
    P m_params;
};

} // namespace QND
