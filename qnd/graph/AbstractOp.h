#pragma once

// Abstract operations: what a graph of the builder holds for each operation
// of a network. An operation owns its parameter record and its output
// tensor; the records of consuming operations point at that tensor, from
// which GetOperation leads back to the operation. Operations only describe;
// they compute nothing and never change after construction.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"
#include "graph/Params.h"
#include "graph/Tensor.h"

namespace QND {

class AbstractOp;

// The output tensor of one abstract operation; it holds nothing but the
// address of its (owning) operation.
class AbstractTensor : public Tensor
{
public:
    explicit AbstractTensor(AbstractOp* operation)
        : m_operation(operation)
    {
    }

    AbstractOp* GetOperation() const { return m_operation; }

private:
    AbstractOp* const m_operation;
};

class AbstractOp
{
public:
    AbstractOp() = default;
    AbstractOp(const AbstractOp&) = delete;
    AbstractOp& operator=(const AbstractOp&) = delete;
    virtual ~AbstractOp() = default;

    // The name stored in the parameter record.
    virtual const std::string& Name() const = 0;
    virtual _qnd_op_type Type() const = 0;
    // The output's data type and layout, as the record states them.
    virtual _qnd_dtype DataType() const = 0;
    virtual _qnd_data_layout Layout() const = 0;
    virtual const BasicParams& GetBasicParams() const = 0;
    // The output tensor: the same address for the operation's whole life.
    virtual const Tensor* GetOutput() const = 0;
    // A copy of the record's type name (for messages).
    virtual std::string TypeString() const = 0;

    // The record as an X: succeeds when the record is an X or derives from
    // it; otherwise throws, internal error, "Requested params for " +
    // X's type + ", having params for " + TypeString().
    template <class X>
    const X& GetParams() const
    {
        if (const X* params = dynamic_cast<const X*>(&GetBasicParams()))
            return *params;
        throw Exception() << "Requested params for " << X::kType << ", having params for " << TypeString();
    }
};

// The op-type code of a built-in record, from the table of records.
template <class X>
struct RecordOpType;
#define QND_PARAMS_ROW(Record, Id, Kind)                                                                          \
    template <>                                                                                                    \
    struct RecordOpType<Record>                                                                                    \
    {                                                                                                              \
        static constexpr _qnd_op_type value = QND_OP_##Id;                                                         \
    };
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW

// The one implementation of AbstractOp, per record type: record, output
// tensor and code are members, so an operation is a single allocation.
template <class X>
class AbstractOpWithParams final : public AbstractOp
{
public:
    // A built-in operation; its code is the one its record's type names.
    // The constructors are templates so that an explicit instantiation of
    // the class does not instantiate the ones its record rules out (clang
    // does otherwise).
    template <class P = X>
        requires(!std::is_same_v<P, CustomParams>)
    explicit AbstractOpWithParams(X&& params)
        : m_params(std::move(params))
        , m_output(this)
        , m_type(RecordOpType<X>::value)
    {
    }

    template <class P = X>
        requires(!std::is_same_v<P, CustomParams>)
    explicit AbstractOpWithParams(const X& params)
        : m_params(params)
        , m_output(this)
        , m_type(RecordOpType<X>::value)
    {
    }

    // A custom operation; code 0 throws QND_ERROR_BAD_PARAMETER.
    template <class P = X>
        requires(std::is_same_v<P, CustomParams>)
    AbstractOpWithParams(CustomParams&& params, _qnd_op_type type)
        : m_params(std::move(params))
        , m_output(this)
        , m_type(type)
    {
        if (type == 0)
            throw Exception(QND_ERROR_BAD_PARAMETER) << "Custom operation type is invalid";
    }

    const std::string& Name() const override { return m_params.name; }
    _qnd_op_type Type() const override { return m_type; }
    _qnd_dtype DataType() const override { return m_params.dtype; }
    _qnd_data_layout Layout() const override { return m_params.layout; }
    const BasicParams& GetBasicParams() const override { return m_params; }
    const Tensor* GetOutput() const override { return &m_output; }
    std::string TypeString() const override { return X::kType; }

private:
    const X m_params;
    AbstractTensor m_output;
    const _qnd_op_type m_type;
};

#define QND_PARAMS_ROW(Record, Id, Kind) extern template class AbstractOpWithParams<Record>;
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
extern template class AbstractOpWithParams<CustomParams>;

// A new built-in operation made from the record (moved from when given as
// an rvalue, copied otherwise), owned by the caller until a graph takes it.
template <class Params>
std::unique_ptr<AbstractOp> MakeAbstractOp(Params&& params)
    requires(!std::is_same_v<std::remove_cvref_t<Params>, CustomParams>)
{
    using X = std::remove_cvref_t<Params>;
    return std::make_unique<AbstractOpWithParams<X>>(std::forward<Params>(params));
}

// A new custom operation of a registered type's code (0 is refused).
std::unique_ptr<AbstractOp> MakeAbstractOp(CustomParams params, _qnd_op_type type);

} // namespace QND
