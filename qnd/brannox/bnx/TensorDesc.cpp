/*
 * Translates a tensor description into the dimensions, strides and type code that the primitives
 * layer takes. The shape is first reordered to the device layout and padded to four dimensions
 * where it has fewer, then handed over in a single call. The descriptor object is created once and
 * can be described again by each SetInfo.
 */
#include "brannox/bnx/TensorDesc.h"

#include "brannox/GpuLayout.h"
#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Status.h"
#include "common/utils/Narrow.h"

namespace QND::Brannox::Bnx {

namespace {

constexpr size_t kPaddedRank = 4;

int DTypeCode(_qnd_dtype dtype)
{
    switch (dtype) {
    case QND_DTYPE_FLOAT32:
        return brannoxFloat;
    case QND_DTYPE_INT32:
        return brannoxInt32;
    case QND_DTYPE_FLOAT16:
        return brannoxHalf;
    default:
        throw Exception() << "Unsupported data type: " << dtype;
    }
}

// The layer takes signed int arrays while the engine keeps unsigned values, hence the
// element-by-element conversion.
std::vector<int> Narrowed(const std::vector<unsigned int>& values)
{
    std::vector<int> narrowed;
    narrowed.reserve(values.size());
    for (const unsigned int value : values)
        narrowed.push_back(Narrow<int>(value));
    return narrowed;
}

} // namespace

namespace Details {

DescriptorShape DescribeInDeviceOrder(const TensorInfo& info)
{
    const _qnd_data_layout gpu = GetGPULayout(info.DataLayout());
    DescriptorShape shape{Narrowed(info.GetDims(gpu)), Narrowed(info.GetStrides(gpu))};
    switch (gpu) {
    case QND_LAYOUT_SCALAR:
        // A scalar has no stride to repeat, so it gets its own case: dimensions 1,1,1,1 with
        // strides 0, where the only index reaches the single item.
        shape.dims.assign(kPaddedRank, 1);
        shape.strides.assign(kPaddedRank, 0);
        break;
    case QND_LAYOUT_C:
    case QND_LAYOUT_HW:
    case QND_LAYOUT_NC:
    case QND_LAYOUT_CHW:
    case QND_LAYOUT_HWC: {
        // Unsigned subtraction, so a layout may join these cases only if its rank is at most 4.
        const size_t missing = kPaddedRank - shape.dims.size();
        shape.dims.insert(shape.dims.begin(), missing, 1);
        // The added leading dimensions have size 1 and are only ever indexed with 0, so their
        // stride never moves an address. CHW dimensions 3,4,5 with strides 20,5,1 become 1,3,4,5
        // with strides 20,20,5,1.
        shape.strides.insert(shape.strides.begin(), missing, shape.strides.front());
        break;
    }
    default:
        break;
    }
    return shape;
}

} // namespace Details

TensorDesc::TensorDesc()
{
    CheckStatus("brannoxCreateTensorDescriptor(&m_descriptor)", QND_BNX(brannoxCreateTensorDescriptor, &m_descriptor));
}

TensorDesc::~TensorDesc()
{
    if (m_descriptor)
        QND_BNX(brannoxDestroyTensorDescriptor, m_descriptor);
}

void TensorDesc::SetInfo(const TensorInfo& info)
{
    // The shape and the type code are worked out before the layer is called, so an unsupported
    // type throws with the descriptor untouched.
    const Details::DescriptorShape shape = Details::DescribeInDeviceOrder(info);
    m_dtype = DTypeCode(info.DataType());
    const std::vector<int>& tensor_dims = shape.dims;
    const std::vector<int>& tensor_strides = shape.strides;
    CheckStatus("brannoxSetTensorDescriptor(m_descriptor, BrannoxDType(), static_cast<int>(tensor_dims.size()), "
                "tensor_dims.data(), tensor_strides.data())",
                QND_BNX(brannoxSetTensorDescriptor, m_descriptor, static_cast<brannoxDataType_t>(BrannoxDType()),
                        static_cast<int>(tensor_dims.size()), tensor_dims.data(), tensor_strides.data()));
}

} // namespace QND::Brannox::Bnx
