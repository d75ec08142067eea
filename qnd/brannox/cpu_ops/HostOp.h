#pragma once

// What the host operations share: the base type given (the back end's
// operation base), the operation's own copy of its record, its name and
// type, the output known before preparation, and no work at Prepare or Run:
// every host result is computed once, in Init, into the output's host bytes.

#include <memory>
#include <utility>

#include <Ondrel_Brannox.h>

namespace QND::CPU {

template <class P, class Base, class EnvT>
class HostOp : public Base
{
public:
    HostOp(P params, std::shared_ptr<EnvT> env)
        : Base(std::move(env))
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
    void Prepare() override {}
    void Run() override {}

protected:
    P m_params;
};

} // namespace QND::CPU
