/*
 * Turns ONNX tensors, shapes and attributes into the data types, layouts and operations of the
 * graph under construction. Initializers take the longest path: ParseInitializers picks those the
 * current node uses, ParseConstant derives layout, bytes, dimensions and data type, and
 * CreateConstantFromBytes checks the byte count before creating the operation. 64-bit integers are
 * held as 32-bit ones, so the encoding of the bytes and the mapping of the data type have to
 * change together. No state is kept here; nodes and lookups go through the ParserContext.
 */
#include "graph/onnx/OnnxImport.h"

#include <algorithm>
#include <utility>

#include "common/DataTypes.h"
#include "common/utils/Narrow.h"
#include "common/utils/TensorBytes.h"
#include "common/utils/layout_utils.h"
#include "graph/ConstantBytes.h"
#include "graph/ModelFilePrinters.h"

namespace QND::ONNXGraph {

namespace {

// Appends the value as four bytes, lowest first, whatever the host's byte order: 258 becomes 2, 1,
// 0, 0. The shifts work on the unsigned form, so negative values keep their two's complement bits.
void AppendInt32(std::vector<uint8_t>& bytes, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(bits >> shift));
}

// Assembles a little-endian 64-bit value by starting at the highest byte, offset + 7, and shifting
// down to the lowest. The caller has to ensure that eight bytes are there from offset on.
int64_t ReadInt64(const std::string& raw, size_t offset)
{
    uint64_t bits = 0;
    // The cast to uint8_t stops a negative char from being sign-extended over the bits already
    // gathered.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | static_cast<uint8_t>(raw[offset + static_cast<size_t>(i)]);
    return static_cast<int64_t>(bits);
}

// Reached when neither the raw bytes nor the typed field of the tensor's type holds anything, so a
// tensor with no elements ends here as well.
[[noreturn]] void ThrowNoData(const onnx::TensorProto& tensor)
{
    throw Exception() << "Tensor " << tensor.name() << " does not have data";
}

// The bytes of the tensor's values, encoded as the data type they import
// as; empty for a type that does not import.
std::vector<uint8_t> ConstantBytes(const onnx::TensorProto& tensor)
{
    std::vector<uint8_t> bytes;
    const int32_t type = tensor.data_type();
    const std::string& raw = tensor.raw_data();
    // Raw bytes win over the typed fields. For types other than INT64 they are copied as they are,
    // even for a type that ToQndDType refuses afterwards.
    if (!raw.empty()) {
        if (type != onnx::TensorProto_DataType_INT64)
            return std::vector<uint8_t>(raw.begin(), raw.end());
        // A trailing partial value is ignored.
        const size_t count = raw.size() / 8;
        // Each 8-byte value shrinks to 4 bytes: 16 raw bytes give 2 values and 8 bytes of result.
        bytes.reserve(count * 4);
        for (size_t i = 0; i < count; ++i)
            AppendInt32(bytes, Narrow<int32_t>(ReadInt64(raw, i * 8)));
        return bytes;
    }
    switch (type) {
    case onnx::TensorProto_DataType_FLOAT:
        if (tensor.float_data().empty())
            ThrowNoData(tensor);
        AssignData(bytes, tensor.float_data());
        break;
    case onnx::TensorProto_DataType_INT32:
        if (tensor.int32_data().empty())
            ThrowNoData(tensor);
        AssignData(bytes, tensor.int32_data());
        break;
    case onnx::TensorProto_DataType_FLOAT16:
        // One half per entry, in its low 16 bits.
        if (tensor.int32_data().empty())
            ThrowNoData(tensor);
        bytes.reserve(size_t(tensor.int32_data_size()) * 2);
        // Writes the low byte, then the high one: the entry 0x3C00 becomes 0x00, 0x3C. The upper
        // 16 bits of the entry are dropped.
        for (int32_t value : tensor.int32_data()) {
            bytes.push_back(static_cast<uint8_t>(value));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8));
        }
        break;
    case onnx::TensorProto_DataType_INT64:
        if (tensor.int64_data().empty())
            ThrowNoData(tensor);
        bytes.reserve(size_t(tensor.int64_data_size()) * 4);
        // The narrowing is checked, so a value such as 3000000000 is an error rather than a
        // wrapped number.
        for (int64_t value : tensor.int64_data())
            AppendInt32(bytes, Narrow<int32_t>(value));
        break;
    // The empty result is no error yet; ParseConstant calls ToQndDType next, which throws with the
    // number of the type.
    default:
        break;
    }
    return bytes;
}

} // namespace

_qnd_dtype ToQndDType(int32_t type)
{
    switch (type) {
    case onnx::TensorProto_DataType_FLOAT:
        return QND_DTYPE_FLOAT32;
    case onnx::TensorProto_DataType_INT32:
    // INT64 shares the 32-bit type because ConstantBytes has already narrowed its values to four
    // bytes each.
    case onnx::TensorProto_DataType_INT64:
        return QND_DTYPE_INT32;
    case onnx::TensorProto_DataType_FLOAT16:
        return QND_DTYPE_FLOAT16;
    default:
        throw Exception() << "Unsupported ONNX data type: " << type;
    }
}

// Shape [batch, 3, 224, 224] becomes {0, 3, 224, 224}. A dimension with neither a value nor a name
// throws, so 0 stands for a named size or for a literal zero.
std::vector<unsigned int> ToDims(const onnx::TensorShapeProto& shape)
{
    std::vector<unsigned int> dims;
    dims.reserve(static_cast<size_t>(shape.dim_size()));
    for (const onnx::TensorShapeProto_Dimension& dim : shape.dim()) {
        if (dim.has_dim_value())
            dims.push_back(Narrow<unsigned int>(dim.dim_value()));
        else if (dim.has_dim_param())
            dims.push_back(0);
        else
            throw Exception() << "Error parsing input shape";
    }
    return dims;
}

// Decides by rank, and for rank 4 also by the operator of the context's current node, so the same
// dimensions can give different layouts at different nodes. Ranks above 4 throw.
_qnd_data_layout GetLayout(ParserContext& ctx, const std::vector<int64_t>& dims)
{
    switch (dims.size()) {
    case 0:
        return QND_LAYOUT_SCALAR;
    case 1:
        // A single dimension is the one case whose size matters: {1} counts as a scalar, {5} as C,
        // and zero or a negative size throws.
        if (dims[0] <= 0)
            throw Exception() << "Tensor has zero dim";
        return dims[0] == 1 ? QND_LAYOUT_SCALAR : QND_LAYOUT_C;
    case 2:
        return QND_LAYOUT_NC;
    case 3:
        return QND_LAYOUT_CHW;
    case 4: {
        const std::string& type = ctx.OnnxNodeOpType();
        return type == "Conv" || type == "ConvTranspose" ? QND_LAYOUT_OIHW : QND_LAYOUT_NCHW;
    }
    default:
        throw Exception() << "Tensor doesn't have dims specified";
    }
}

_qnd_data_layout GuessTensorLayout(ParserContext& ctx, const onnx::TensorProto& tensor)
{
    return GetLayout(ctx, std::vector<int64_t>(tensor.dims().begin(), tensor.dims().end()));
}

// Has to run before the node's inputs are fetched, since it makes the nodes that stand for
// initializers.
void ParseInitializers(ParserContext& ctx)
{
    // In the order of the graph's initializer list, each name once.
    std::vector<int64_t> positions;
    for (const std::string& name : ctx.GetInitializerNames())
        positions.push_back(ctx.InitializerIndex(name));
    // Sorting by position makes the order of creation independent of the order in which the names
    // were collected.
    std::sort(positions.begin(), positions.end());
    for (int64_t position : positions) {
        const onnx::TensorProto& tensor = ctx.OnnxGraph().initializer(static_cast<int>(position));
        ParseConstant(ctx, tensor.name(), tensor);
    }
}

const Node* ParseConstant(ParserContext& ctx, const std::string& name, const onnx::TensorProto& tensor)
{
    // Tested before the reuse below, so external data is refused even when a node of that name
    // exists.
    if (tensor.data_location() == onnx::TensorProto_DataLocation_EXTERNAL)
        throw Exception() << "Tensor " << tensor.name() << " has unsupported external data";
    // An initializer shared by several nodes is converted once, and its layout is the one guessed
    // at the first node that needed it.
    if (ctx.GetGraph().DoesNodeExist(name))
        return ctx.GetGraph().GetNode(name);
    const _qnd_data_layout layout = GuessTensorLayout(ctx, tensor);
    // Lives only until this function returns; the graph builder takes its copy while the operation
    // is created.
    const std::vector<uint8_t> bytes = ConstantBytes(tensor);
    const std::vector<unsigned int> dims = AsVector<unsigned int>(tensor.dims());
    const _qnd_dtype dtype = ToQndDType(tensor.data_type());
    return CreateConstant(ctx, name, dtype, layout, dims, bytes);
}

namespace Details {

const Node* CreateConstantFromBytes(ParserContext& ctx, const std::string& name, _qnd_dtype dtype,
                                        _qnd_data_layout layout, const std::vector<unsigned int>& dims,
                                        const void* data, uint64_t size)
{
    // The record below carries a bare pointer without a length, so the size has to be checked
    // first. Dimensions {2, 3} of float32, for example, need exactly 24 bytes.
    CheckConstantBytes(name, dtype, layout, dims, size);
    const TensorInfo info(dtype, layout, dims);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_CONST;
    desc.name = name.c_str();
    desc.params.constant.tensor_info = info;
    desc.params.constant.data = data;
    return ctx.CreateOperation(desc);
}

} // namespace Details

// Does not record the rank of the result; ParseShapeOp sets it to 1 on the node it gets back.
const Node* CreateShapeNode(ParserContext& ctx, const std::string& name, const Node* input)
{
    if (input == nullptr)
        throw Exception() << "Input node required for Shape operation";
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_SHAPE;
    desc.name = name.c_str();
    desc.params.unary.input = GetOp(input);
    return ctx.CreateOperation(desc);
}

// Unlike ParseBinaryOp, this does not call CheckBroadcastRanks, so the caller has to pass operands
// whose axes line up.
const Node* CreateMulOp(ParserContext& ctx, const std::string& name, const Node* a, const Node* b)
{
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_MUL;
    desc.name = name.c_str();
    desc.params.binary.input1 = GetOp(a);
    desc.params.binary.input2 = GetOp(b);
    return ctx.CreateOperation(desc);
}

const Node* CreateCastOp(ParserContext& ctx, const std::string& name, const Node* input, _qnd_dtype to)
{
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_CAST;
    desc.name = name.c_str();
    desc.params.cast.input = GetOp(input);
    desc.params.cast.dtype = to;
    return ctx.CreateOperation(desc);
}

void ParsePaddings(ParserContext& ctx, _qnd_data_layout layout, _qnd_padding_type& padding,
                   std::vector<unsigned>& pads_begin, std::vector<unsigned>& pads_end)
{
    // Explicit padding stays in force when "auto_pad" is absent, empty or "NOTSET".
    padding = QND_PADDING_EXPLICIT;
    if (const onnx::AttributeProto* autoPad = ctx.AttrOpt("auto_pad")) {
        const std::string& kind = autoPad->s();
        if (kind == "VALID")
            padding = QND_PADDING_VALID;
        else if (kind == "SAME_UPPER")
            padding = QND_PADDING_SAME_UPPER;
        else if (kind == "SAME_LOWER")
            padding = QND_PADDING_SAME_LOWER;
        else if (kind != "NOTSET" && !kind.empty())
            throw Exception() << "Unknown padding: " << kind;
    }
    // Returns before the layout is looked at, so an undefined layout is an error for explicit
    // padding only.
    if (padding != QND_PADDING_EXPLICIT)
        return;

    // Rules out values without a known layout before GetLayoutInfo is asked for the number of
    // spatial axes.
    if (layout == QND_LAYOUT_UNDEFINED || LayoutName(layout) == nullptr)
        throw Exception() << "Cannot pad an input of layout " << layout;
    const uint64_t spatial = GetLayoutInfo(layout).spatial_dims;
    if (const onnx::AttributeProto* pads = ctx.AttrOpt("pads")) {
        std::vector<unsigned> values = AsVector<unsigned>(pads->ints());
        // ONNX lists all begin pads first and then all end pads. With two spatial axes, {1, 2, 3,
        // 4} gives begin {1, 2} and end {3, 4}; a list of any other length than four is refused.
        if (values.size() != 2 * spatial)
            throw Exception(QND_ERROR_BAD_PARAMETER)
                << "Expected " << 2 * spatial << " pads for layout " << layout << ", got " << uint64_t(values.size());
        pads_begin.assign(values.begin(), values.begin() + static_cast<ptrdiff_t>(spatial));
        pads_end.assign(values.begin() + static_cast<ptrdiff_t>(spatial), values.end());
    } else {
        pads_begin.assign(spatial, 0);
        pads_end.assign(spatial, 0);
    }
}

void CheckSupportedAttributeType(const onnx::AttributeProto& attribute)
{
    switch (attribute.type()) {
    case onnx::AttributeProto_AttributeType_FLOAT:
    case onnx::AttributeProto_AttributeType_INT:
    case onnx::AttributeProto_AttributeType_STRING:
    case onnx::AttributeProto_AttributeType_TENSOR:
    case onnx::AttributeProto_AttributeType_FLOATS:
    case onnx::AttributeProto_AttributeType_INTS:
    case onnx::AttributeProto_AttributeType_STRINGS:
        return;
    // Catches among others attributes that hold a subgraph, and those whose type field is unset.
    default:
        throw Exception(QND_ERROR_UNSUPPORTED) << "Unsupported attribute type: " << attribute.type();
    }
}

// Stops at the first unsupported attribute. DispatchNode calls it for every node whose parser has
// succeeded.
void CheckNodeAttributes(const onnx::NodeProto& node)
{
    for (const onnx::AttributeProto& attribute : node.attribute())
        CheckSupportedAttributeType(attribute);
}

} // namespace QND::ONNXGraph
