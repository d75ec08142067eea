#pragma once

// The primitives-layer descriptor of a tensor description, in device
// (channel-first) order: four dimensions for layouts of rank 0 to 4, five
// for the 5-d ones, strides that address the tensor's real memory.

#include "brannox/primitives/Brannox.h"
#include "common/TensorInfo.h"

namespace QND::Brannox::Bnx {

class TensorDesc
{
public:
    // brannoxCreateTensorDescriptor, thrown through CheckStatus on failure.
    TensorDesc();
    TensorDesc(const TensorDesc&) = delete;
    TensorDesc& operator=(const TensorDesc&) = delete;
    // A failing brannoxDestroyTensorDescriptor is dropped.
    ~TensorDesc();

    // Describes `info`. A data type the layer has no code for throws
    // "Unsupported data type: <type>" before anything changes.
    void SetInfo(const TensorInfo& info);
    // The code of the last SetInfo: 0 float16, 1 float32, 2 int32.
    int BrannoxDType() const { return m_dtype; }

    operator brannoxTensorDescriptor*() const { return m_descriptor; }

private:
    brannoxTensorDescriptor* m_descriptor = nullptr;
    int m_dtype = 0;
};

namespace Details {

// The dimensions and strides SetInfo hands the layer for `info`.
struct DescriptorShape
{
    std::vector<int> dims;
    std::vector<int> strides;
};
DescriptorShape DescribeInDeviceOrder(const TensorInfo& info);

} // namespace Details

} // namespace QND::Brannox::Bnx
