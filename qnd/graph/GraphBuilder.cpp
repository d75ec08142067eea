#include "graph/GraphBuilder.h"

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "graph/AxesBuilders.h"
#include "graph/CustomOpBuilder.h"
#include "graph/ElementwiseBuilders.h"
#include "graph/GraphRegister.h"
#include "graph/OwnBuilders.h"
#include "graph/ReduceBuilder.h"
#include "graph/SpatialBuilders.h"

namespace QND {

namespace {

struct BuilderEntry
{
    _qnd_op_type type;
    OpBuilder builder;
};

// Every built-in type but Relu6, which no descriptor builds, with its
// builder; the rows come from the builders' own record lists.
#define QND_BUILDER_UNARY_ENTRY(Record, Id, Form) {QND_OP_##Id, &CreateUnaryOp<Record>},
#define QND_BUILDER_BINARY_ENTRY(Record, Id) {QND_OP_##Id, &CreateBinaryOp<Record>},
#define QND_BUILDER_REDUCE_ENTRY(Record, Id) {QND_OP_##Id, &CreateReduceOp<Record>},
#define QND_BUILDER_RESIZE_ENTRY(Record, Id) {QND_OP_##Id, &CreateResizeOp<Record>},
#define QND_BUILDER_POOLING_ENTRY(Record, Id) {QND_OP_##Id, &CreatePoolingOp<Record>},
#define QND_BUILDER_GLOBAL_POOLING_ENTRY(Record, Id) {QND_OP_##Id, &CreateGlobalPoolingOp<Record>},
#define QND_BUILDER_CONV_ENTRY(Record, Id) {QND_OP_##Id, &CreateConvOp<Record>},
#define QND_BUILDER_OWN_ENTRY(Id, Builder) {QND_OP_##Id, &Builder},
constexpr BuilderEntry kBuilderEntries[] = {
    QND_UNARY_BUILDER_RECORDS(QND_BUILDER_UNARY_ENTRY)
    QND_BINARY_BUILDER_RECORDS(QND_BUILDER_BINARY_ENTRY)
    QND_REDUCE_BUILDER_RECORDS(QND_BUILDER_REDUCE_ENTRY)
    QND_RESIZE_BUILDER_RECORDS(QND_BUILDER_RESIZE_ENTRY)
    QND_POOLING_BUILDER_RECORDS(QND_BUILDER_POOLING_ENTRY)
    QND_GLOBAL_POOLING_BUILDER_RECORDS(QND_BUILDER_GLOBAL_POOLING_ENTRY)
    QND_CONV_BUILDER_RECORDS(QND_BUILDER_CONV_ENTRY)
    QND_OWN_BUILDERS(QND_BUILDER_OWN_ENTRY)
    {QND_OP_SQUEEZE, &CreateSqueezeOp},
    {QND_OP_TRANSPOSE, &CreateTransposeOp},
    {QND_OP_UNSQUEEZE, &CreateUnsqueezeOp},
};
#undef QND_BUILDER_OWN_ENTRY
#undef QND_BUILDER_CONV_ENTRY
#undef QND_BUILDER_GLOBAL_POOLING_ENTRY
#undef QND_BUILDER_POOLING_ENTRY
#undef QND_BUILDER_RESIZE_ENTRY
#undef QND_BUILDER_REDUCE_ENTRY
#undef QND_BUILDER_BINARY_ENTRY
#undef QND_BUILDER_UNARY_ENTRY

constexpr bool BuilderCodesAreDistinct()
{
    for (size_t i = 0; i < std::size(kBuilderEntries); ++i)
        for (size_t j = i + 1; j < std::size(kBuilderEntries); ++j)
            if (kBuilderEntries[i].type == kBuilderEntries[j].type)
                return false;
    return true;
}
static_assert(std::size(kBuilderEntries) == kNumBuiltInOpTypes - 1, "every built-in type but Relu6 has a builder");
static_assert(BuilderCodesAreDistinct(), "a code is listed twice among the builders");

const std::unordered_map<_qnd_op_type, OpBuilder>& DescriptorBuilders()
{
    static const std::unordered_map<_qnd_op_type, OpBuilder> kBuilders = [] {
        std::unordered_map<_qnd_op_type, OpBuilder> builders;
        for (const BuilderEntry& entry : kBuilderEntries)
            builders.emplace(entry.type, entry.builder);
        return builders;
    }();
    return kBuilders;
}

// The type's name for the refusal; a code without one keeps the message
// readable instead of failing on the look-up.
std::string UnsupportedTypeName(_qnd_op_type type)
{
    try {
        return APIOpTypeToString(type);
    } catch (const std::out_of_range&) {
        return "Unknown(" + std::to_string(static_cast<int32_t>(type)) + ")";
    }
}

} // namespace

AbstractOp* CreateOperation(AbstractGraph& graph, const _qnd_op_desc& desc)
{
    const auto& builders = DescriptorBuilders();
    if (auto found = builders.find(desc.op_type); found != builders.end())
        return found->second(graph, &desc);
    if (IsRegisteredGraphOp(desc.op_type))
        return CreateCustomOp(graph, &desc);
    throw Exception(QND_ERROR_BAD_PARAMETER) << "Unsupported operation type: " << UnsupportedTypeName(desc.op_type);
}

} // namespace QND
