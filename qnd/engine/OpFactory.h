#pragma once

// The one place where graph conversion turns a parameter record into an
// executable operation of the back end. The back end registers creators by
// op-type name (the record type's kType) in one of two registries, GPU or
// CPU, and custom creators by op-type code; conversion asks which optional
// forms exist and then creates one operation per record. Nothing falls back
// from one registry to the other, nor from a named registry to the custom
// creators: a missing creator is always an exception, never a null result.
//
// A factory is filled on one thread before anything reads it; queries and
// creation are const and take no lock.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include <Ondrel_Brannox.h>

#include "graph/FusedParams.h"
#include "graph/Operation.h"
#include "graph/Params.h"

namespace QND {

// The record types that have a key in the factory: every record of the
// table of records, Relu6 and the two fused records. CustomParams has none:
// custom operations go through CreateCustomOp.
template <class X>
inline constexpr bool kHasFactoryKey =
#define QND_PARAMS_ROW(Record, Id, Kind) std::is_same_v<X, Record> ||
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
    std::is_same_v<X, Relu6Params> || std::is_same_v<X, FusedConvParams> || std::is_same_v<X, FusedGemmParams>;

class OpFactory
{
public:
    using Creator = std::function<std::unique_ptr<Operation>(const BasicParams&)>;
    using CustomCreator = std::function<std::unique_ptr<Operation>(const BasicParams&, _qnd_op_type)>;

    // All four containers empty. Copies copy the creators too.
    OpFactory() = default;

    // A second creator of a name in the same registry throws (-170,
    // "GPU op is already registered: Add") and keeps the first.
    void RegisterOp(const std::string& name, Creator creator, bool cpu);
    // A second creator of a code throws (-140) and keeps the first.
    void RegisterCustomOp(_qnd_op_type type, CustomCreator creator);
    // Marks an activation type as one that the fused convolution and fused
    // matrix multiply can fold in; marking it twice changes nothing.
    void RegisterFuseOp(_qnd_op_type type);

    bool IsRegisteredOp(const std::string& name, bool cpu) const;
    template <class X>
    bool IsRegisteredOp(bool cpu) const
    {
        return IsRegisteredOp(X::kType, cpu);
    }
    bool IsRegisteredCustomOp(_qnd_op_type type) const;
    // Whether the back end can fold an activation of this type into the
    // convolution or matrix multiply before it.
    bool IsRegisteredFuseOp(_qnd_op_type type) const;

    // The creator's operation. A name missing from the registry `cpu` picks
    // throws -190 "Unsupported CPU operation: X" (or GPU); whatever the
    // creator throws passes through; a creator that returns no operation is
    // an internal error (-170).
    std::unique_ptr<Operation> CreateOp(const std::string& name, const BasicParams& params, bool cpu) const;
    // The same under the record type's key; the record is passed on as it
    // is, and the creator tells its concrete type again.
    template <class X>
        requires kHasFactoryKey<X>
    std::unique_ptr<Operation> CreateOp(const X& params, bool cpu) const
    {
        return CreateOp(std::string(X::kType), params, cpu);
    }
    // The custom creator's operation; an unknown code throws -190
    // "Unsupported operation: <type>".
    std::unique_ptr<Operation> CreateCustomOp(const BasicParams& params, _qnd_op_type type) const;

private:
    // Destroyed in reverse order: the fusable set, the custom creators, the
    // CPU registry, the GPU registry.
    std::unordered_map<std::string, Creator> m_creators[2]; // [0] GPU, [1] CPU
    std::unordered_map<_qnd_op_type, CustomCreator> m_custom_creators;
    std::unordered_set<_qnd_op_type> m_fuse_ops;
};

} // namespace QND
