#include "common/TensorInfo.h"

#include <algorithm>
#include <limits>

#include "common/utils/ListUtils.h"

bool operator==(const _qnd_tensor_info& first, const _qnd_tensor_info& second)
{
    if (first.dtype != second.dtype || first.layout != second.layout)
        return false;
    const uint64_t rank = qnd::GetLayoutNumDims(first.layout);
    for (uint64_t i = 0; i < rank; ++i)
        if (first.shape[i] != second.shape[i])
            return false;
    return true;
}

namespace QND {

namespace {

constexpr uint64_t kMaxDims = 5;
constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();

[[noreturn]] void ThrowNoDim(const TensorInfo& info, uint64_t index)
{
    throw Exception() << "Tensor of layout " << info.Layout() << " has no dimension #" << index << ": " << info;
}

} // namespace

TensorInfo::TensorInfo()
    : m_info{}
{
}

TensorInfo::TensorInfo(const _qnd_tensor_info& info)
    : m_info(info)
    , m_rank(qnd::GetLayoutNumDims(info.layout))
{
    ResetStrides();
}

TensorInfo::TensorInfo(_qnd_dtype dtype, _qnd_data_layout layout, std::vector<unsigned int> dims)
    : m_info{}
    , m_rank(qnd::GetLayoutNumDims(layout))
{
    m_info.dtype = dtype;
    m_info.layout = layout;
    SetDims(dims);
    ResetStrides();
}

TensorInfo::TensorInfo(_qnd_dtype dtype, _qnd_data_layout layout, std::vector<unsigned int> dims,
                       std::vector<unsigned int> strides)
    : m_info{}
    , m_rank(qnd::GetLayoutNumDims(layout))
    , m_strides(std::move(strides))
{
    m_info.dtype = dtype;
    m_info.layout = layout;
    SetDims(dims);
    if (m_strides.size() != m_rank)
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Expected " << m_rank << " strides, got " << uint64_t(m_strides.size()) << ": " << *this;
    UpdateNumItems();
}

void TensorInfo::SetDims(const std::vector<unsigned int>& dims)
{
    if (dims.size() > kMaxDims)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Too many tensor dimensions: " << uint64_t(dims.size());
    std::copy(dims.begin(), dims.end(), m_info.shape);
}

bool TensorInfo::AllDimsSpecified() const
{
    for (uint64_t i = 0; i < m_rank; ++i)
        if (m_info.shape[i] == 0)
            return false;
    return true;
}

// Dense strides, the last axis fastest. The products wrap in 32 bits, which
// a description with an unspecified (0) size relies on; a fully specified
// description whose strides do not fit 32 bits is refused.
void TensorInfo::ResetStrides()
{
    m_strides.resize(m_rank);
    uint32_t stride = 1;
    uint64_t exact = 1;
    const bool specified = AllDimsSpecified();
    for (uint64_t i = m_rank; i-- > 0;) {
        m_strides[i] = stride;
        stride *= m_info.shape[i];
        exact *= m_info.shape[i];
        if (specified && exact > kMaxU32)
            throw Exception(QND_ERROR_BAD_PARAMETER) << "Tensor is too large: " << *this;
    }
    UpdateNumItems();
}

// The items from the first to the last element of the strided view. Each
// term (size - 1) * stride wraps in 32 bits, so an unspecified size counts
// 2^32 - 1; a fully specified view spanning more than 2^32 - 1 items is
// refused.
void TensorInfo::UpdateNumItems()
{
    uint64_t count = 1;
    uint64_t exact = 1;
    for (uint64_t i = 0; i < m_rank; ++i) {
        const uint32_t term = (m_info.shape[i] - 1u) * m_strides[i];
        count += term;
        exact += (uint64_t(m_info.shape[i]) - 1u) * m_strides[i];
    }
    if (exact > kMaxU32 && AllDimsSpecified())
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Tensor is too large: " << *this;
    m_numItems = count;
    m_numBytes = count * ItemSize();
}

unsigned int TensorInfo::Dim(uint64_t index) const
{
    if (index >= m_rank)
        ThrowNoDim(*this, index);
    return m_info.shape[index];
}

unsigned int TensorInfo::Stride(uint64_t index) const
{
    if (index >= m_rank)
        ThrowNoDim(*this, index);
    return m_strides[index];
}

unsigned int TensorInfo::Dim(uint64_t index, const char* name) const
{
    if (index >= m_rank)
        throw Exception() << "Tensor of layout " << m_info.layout << " has no " << name << " dimension " << *this;
    return m_info.shape[index];
}

unsigned int TensorInfo::Batch() const
{
    return Dim(GetLayoutInfo(m_info.layout).n_axis, "batch");
}

unsigned int TensorInfo::Channels() const
{
    return Dim(GetLayoutInfo(m_info.layout).c_axis, "channels");
}

unsigned int TensorInfo::Height() const
{
    return Dim(GetLayoutInfo(m_info.layout).h_axis, "height");
}

unsigned int TensorInfo::Width() const
{
    return Dim(GetLayoutInfo(m_info.layout).w_axis, "width");
}

TensorInfo TensorInfo::AsLayout(_qnd_data_layout layout) const
{
    AssertConvertible(m_info.layout, layout);
    _qnd_tensor_info info = m_info;
    info.layout = layout;
    ChangeOrder(info.shape, m_info.layout, layout);
    return TensorInfo(info);
}

void TensorInfo::AssertRank(uint64_t rank) const
{
    if (m_rank != rank)
        throw Exception() << "Tensor rank is not " << rank << ": " << *this;
}

void TensorInfo::AssertLayout(_qnd_data_layout layout) const
{
    if (m_info.layout != layout)
        throw Exception() << "Tensor data layout is not " << layout << ": " << *this;
}

void TensorInfo::AssertLayout(std::initializer_list<_qnd_data_layout> layouts) const
{
    if (!Contains(layouts, m_info.layout))
        throw Exception() << "Tensor data layout is not one of " << Join(layouts) << ": " << *this;
}

void TensorInfo::AssertDataType(_qnd_dtype dtype) const
{
    if (m_info.dtype != dtype)
        throw Exception() << "Tensor data type is not " << dtype << ": " << *this;
}

void TensorInfo::AssertAllDimsSpecified() const
{
    if (!AllDimsSpecified())
        throw Exception(QND_ERROR_BAD_SHAPE) << "Bad shape: " << *this;
}

bool TensorInfo::operator==(const TensorInfo& other) const
{
    return m_info == other.m_info && m_strides == other.m_strides;
}

std::ostream& operator<<(std::ostream& stream, const TensorInfo& info)
{
    return stream << static_cast<const _qnd_tensor_info&>(info);
}

} // namespace QND
