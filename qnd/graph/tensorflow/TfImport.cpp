/*
 * Maps TensorFlow's type codes, shapes and format names to the library's own values and builds
 * Const operations from raw bytes. The mappings keep no state and throw on a name or code they do
 * not know, so no default slips into the graph. CreateConstant works through the ParserContext it
 * is given, which registers the new node for later input look-ups.
 */
#include "graph/tensorflow/TfImport.h"

#include "common/TensorInfo.h"
#include "graph/ConstantBytes.h"

namespace QND::TFGraph {

_qnd_dtype ToDType(int type)
{
    switch (type) {
    case tensorflow::DT_FLOAT:
        return QND_DTYPE_FLOAT32;
    case tensorflow::DT_INT32:
        return QND_DTYPE_INT32;
    case tensorflow::DT_HALF:
        return QND_DTYPE_FLOAT16;
    default:
        throw Exception() << "Unsupported TF data type: " << type;
    }
}

std::vector<unsigned int> ToDims(const tensorflow::TensorShapeProto& shape)
{
    std::vector<unsigned int> dims;
    dims.reserve(static_cast<size_t>(shape.dim_size()));
    // A shape of {-1, 224, 224, 3} becomes {0, 224, 224, 3}. A scalar has no dimensions and gives
    // an empty list.
    for (const tensorflow::TensorShapeProto::Dim& dim : shape.dim())
        dims.push_back(dim.size() < 0 ? 0u : Narrow<unsigned int>(dim.size()));
    return dims;
}

_qnd_data_layout ParseDFormat(const std::string& format)
{
    if (format == "NHWC")
        return QND_LAYOUT_NHWC;
    if (format == "NCHW")
        return QND_LAYOUT_NCHW;
    throw Exception() << "Unsupported data format: " << format;
}

_qnd_padding_type ParsePadding(const std::string& padding)
{
    // When the total padding is odd, TensorFlow puts the extra element at the end: a total of 3 is
    // 1 before and 2 after, hence the upper variant.
    if (padding == "SAME")
        return QND_PADDING_SAME_UPPER;
    if (padding == "VALID")
        return QND_PADDING_VALID;
    if (padding == "EXPLICIT")
        return QND_PADDING_EXPLICIT;
    throw Exception() << "Unknown padding: " << padding;
}

void ThrowShortList(const char* name, uint64_t count, uint64_t needed)
{
    throw Exception(QND_ERROR_BAD_PARAMETER)
        << "Bad " << name << " parameter: " << count << " values, expected at least " << needed;
}

const GraphNode<AbstractOp>* CreateConstant(ParserContext& ctx, const std::string& name, _qnd_dtype dtype,
                                            _qnd_data_layout layout, const std::vector<unsigned int>& dims,
                                            const void* data, uint64_t size)
{
    // The descriptor filled below gets the data pointer but no byte count, so the size has to be
    // checked here.
    CheckConstantBytes(name, dtype, layout, dims, size);
    const TensorInfo info(dtype, layout, dims);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_CONST;
    desc.name = name.c_str();
    desc.params.constant.tensor_info = info;
    desc.params.constant.data = data;
    return ctx.CreateOperation(desc);
}

} // namespace QND::TFGraph
