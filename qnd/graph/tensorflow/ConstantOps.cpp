// The translators of the operations that bring tensors into the graph:
// constants, placeholders and variables with their assignment.

#include <bit>
#include <cstdint>

#include "common/TensorInfo.h"
#include "graph/ConstantBytes.h"
#include "graph/tensorflow/OwnParsers.h"
#include "graph/tensorflow/TfImport.h"

namespace QND::TFGraph {

namespace {

// The layout a constant of that rank is taken to have; rank-4 tensors are
// convolution weights unless they initialise a variable.
_qnd_data_layout ConstLayout(const std::string& name, const std::vector<unsigned int>& dims)
{
    switch (dims.size()) {
    case 0:
        return QND_LAYOUT_SCALAR;
    case 1:
        return QND_LAYOUT_C;
    case 2:
        return QND_LAYOUT_HW;
    case 4:
        return name.find("/initial_value") != std::string::npos ? QND_LAYOUT_NHWC : QND_LAYOUT_HWIO;
    default:
        throw Exception() << "Unknown data layout, shape: " << Join(dims);
    }
}

// An entry of a typed list as the bits of one item: float32 bits, int32
// bits, or a half in the low 16 bits.
inline uint32_t ItemBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}
inline uint32_t ItemBits(int32_t value)
{
    return static_cast<uint32_t>(value);
}

// The item's low `item_size` bytes, little-endian.
void AppendItem(Bytes& bytes, uint32_t bits, size_t item_size)
{
    for (size_t i = 0; i < item_size; ++i)
        bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// TensorFlow's compact form: the typed list holds at most one value per
// item, and the last one given repeats over the rest of the tensor (none
// given: zeros). Repeated values cost memory the file does not hold and
// are charged to the import's allowance.
template <class Values>
Bytes ExpandValues(ParserContext& ctx, const std::string& name, const Values& values, size_t item_size,
                   uint64_t expected)
{
    const uint64_t items = expected / item_size;
    const auto given = static_cast<uint64_t>(values.size());
    if (given > items)
        throw Exception() << "Constant " << name << " holds " << given << " values, expected at most " << items;
    if (given < items)
        ctx.ChargeExpandedBytes(name, expected);
    Bytes bytes;
    bytes.reserve(expected);
    for (uint64_t i = 0; i < given; ++i)
        AppendItem(bytes, ItemBits(values.Get(static_cast<int>(i))), item_size);
    const uint32_t last = given == 0 ? 0u : ItemBits(values.Get(static_cast<int>(given - 1)));
    while (bytes.size() < expected)
        AppendItem(bytes, last, item_size);
    return bytes;
}

// The compact form's values laid out over the whole tensor.
Bytes ConstantData(ParserContext& ctx, const std::string& name, const tensorflow::TensorProto& tensor,
                   _qnd_dtype dtype, _qnd_data_layout layout, const std::vector<unsigned int>& dims)
{
    const uint64_t expected = ConstantByteCount(name, dtype, layout, dims);
    // An unspecified size: the graph builder refuses the description.
    if (expected == 0)
        return {};
    const size_t itemSize = DataTypeSize(dtype);
    switch (dtype) {
    case QND_DTYPE_FLOAT32:
        return ExpandValues(ctx, name, tensor.float_val(), itemSize, expected);
    case QND_DTYPE_FLOAT16:
        return ExpandValues(ctx, name, tensor.half_val(), itemSize, expected);
    default:
        return ExpandValues(ctx, name, tensor.int_val(), itemSize, expected);
    }
}

} // namespace

int ParseConstOp(ParserContext& ctx)
{
    const std::string& name = ctx.NodeName();
    const _qnd_dtype dtype = ctx.GetDType("dtype");
    const tensorflow::TensorProto& tensor = ctx.Attr("value").tensor();
    const _qnd_dtype tensorType = ToDType(tensor.dtype());
    if (tensorType != dtype)
        throw Exception() << "Mismatching data type: " << dtype << " and tensor data type: " << tensorType;
    const std::vector<unsigned int> dims = ToDims(tensor.tensor_shape());
    const _qnd_data_layout layout = ConstLayout(name, dims);
    // Packed bytes are handed over as they are, for the builder's one copy.
    const std::string& content = tensor.tensor_content();
    if (!content.empty())
        CreateConstant(ctx, name, dtype, layout, dims, content.data(), content.size());
    else
        CreateConstant(ctx, name, dtype, layout, dims, ConstantData(ctx, name, tensor, dtype, layout, dims));
    return 1;
}

int ParsePlaceholderOp(ParserContext& ctx)
{
    std::vector<unsigned int> dims;
    if (const tensorflow::AttrValue* shape = ctx.AttrOpt("shape")) {
        dims = ToDims(shape->shape());
    } else {
        const auto& shapes = ctx.Attr("_output_shapes").list().shape();
        if (shapes.empty())
            ThrowShortList("_output_shapes", 0, 1);
        dims = ToDims(shapes.Get(0));
    }
    const _qnd_dtype dtype = ctx.GetDType("dtype");
    // More than five sizes are refused before the record is written.
    const TensorInfo info(dtype, QND_LAYOUT_NHWC, dims);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_PLACEHOLDER;
    desc.name = ctx.NodeName().c_str();
    desc.params.placeholder.tensor_info = info;
    ctx.CreateOperation(desc);
    return 1;
}

int ParseVariableOp(ParserContext& ctx)
{
    const std::string& name = ctx.NodeName();
    if (ctx.NumNodesLeft() < 2 || ctx.Node(1).op() != "Assign")
        throw Exception(QND_ERROR_UNSUPPORTED) << "Expected Assign after Variable";
    ParserContext next(ctx, 1);
    const std::vector<std::string> names = next.GetInputNames(2, 0);
    if (names[0] != name)
        throw Exception(QND_ERROR_UNSUPPORTED)
            << "Assign after Variable has input: " << names[0] << ", expected: " << name;
    const GraphNode<AbstractOp>* initial = ctx.GetGraph().GetNode(names[1]);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_VARIABLE;
    desc.name = name.c_str();
    desc.params.variable.input = GetOp(initial);
    ctx.CreateOperation(desc);
    return 2;
}

int ParseAssignOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(2);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_ASSIGN;
    desc.name = ctx.NodeName().c_str();
    desc.params.assign.variable = GetOp(inputs[0]);
    desc.params.assign.value = GetOp(inputs[1]);
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace QND::TFGraph
