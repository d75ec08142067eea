#pragma once

// An executable operation as the back end would give it: a name, a type
// ("Fake" unless given) and an output tensor of its own.

#include <string>
#include <utility>

#include "graph/Operation.h"
#include "graph/Tensor.h"

namespace QndTest {

class FakeOperation : public QND::Operation
{
public:
    explicit FakeOperation(std::string name, const char* type = "Fake")
        : m_name(std::move(name))
        , m_type(type)
    {
    }
    const std::string& Name() const override { return m_name; }
    const char* Type() const override { return m_type; }
    _qnd_tensor_info GetInitOutputInfo() const override { return {}; }
    using QND::Operation::GetOutput;
    QND::Tensor* GetOutput() override { return &m_output; }
    void Init() override {}
    void Prepare() override {}
    void Run() override {}
    void ResetState() override {}

private:
    std::string m_name;
    const char* m_type;
    QND::Tensor m_output;
};

} // namespace QndTest
