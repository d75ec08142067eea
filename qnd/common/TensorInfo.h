#pragma once

// The description of a tensor that every layer passes around: the C record
// (data type, layout, five sizes) and what follows from it: the rank the
// layout counts, one stride per axis (in items), the number of items the
// strided view spans and its byte size.

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <type_traits>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/DataTypes.h"
#include "common/Exception.h"
#include "common/utils/Narrow.h"
#include "common/utils/layout_utils.h"

// Same data type, same layout and the same sizes in the slots the layout
// counts; slots past the rank are ignored.
bool operator==(const _qnd_tensor_info& first, const _qnd_tensor_info& second);
inline bool operator!=(const _qnd_tensor_info& first, const _qnd_tensor_info& second)
{
    return !(first == second);
}

namespace QND {

class TensorInfo
{
public:
    // Everything zero; no sizes are computed.
    TensorInfo();
    // All five slots copied; dense strides.
    explicit TensorInfo(const _qnd_tensor_info& info);
    // At most five sizes, the missing ones 0 (unspecified); dense strides.
    TensorInfo(_qnd_dtype dtype, _qnd_data_layout layout, std::vector<unsigned int> dims);
    // A view with its own strides, exactly one per axis (a broadcast scalar
    // has all strides 0).
    TensorInfo(_qnd_dtype dtype, _qnd_data_layout layout, std::vector<unsigned int> dims,
               std::vector<unsigned int> strides);

    // Sizes of other integer types: each must fit unsigned 32 bits.
    template <class T>
        requires std::is_integral_v<T>
    TensorInfo(_qnd_dtype dtype, _qnd_data_layout layout, std::initializer_list<T> dims)
        : TensorInfo(dtype, layout, AsVector<unsigned int>(dims))
    {
    }
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, unsigned int>)
    TensorInfo(_qnd_dtype dtype, _qnd_data_layout layout, const std::vector<T>& dims)
        : TensorInfo(dtype, layout, AsVector<unsigned int>(dims))
    {
    }

    TensorInfo(const TensorInfo&) = default;
    TensorInfo(TensorInfo&&) noexcept = default;
    TensorInfo& operator=(const TensorInfo&) = default;
    TensorInfo& operator=(TensorInfo&&) noexcept = default;

    operator const _qnd_tensor_info&() const { return m_info; }

    _qnd_dtype DataType() const { return m_info.dtype; }
    _qnd_data_layout DataLayout() const { return m_info.layout; }
    _qnd_data_layout Layout() const { return m_info.layout; }
    uint64_t Rank() const { return m_rank; }
    uint64_t NumItems() const { return m_numItems; }
    uint64_t NumBytes() const { return m_numBytes; }
    uint64_t ItemSize() const { return DataTypeSize(m_info.dtype); }

    // Below the rank, or "Tensor of layout L has no dimension #i: (...)".
    unsigned int Dim(uint64_t index) const;
    unsigned int Stride(uint64_t index) const;
    // Below the rank, or "Tensor of layout L has no <name> dimension (...)".
    unsigned int Dim(uint64_t index, const char* name) const;

    unsigned int Batch() const;
    unsigned int Channels() const;
    unsigned int Height() const;
    unsigned int Width() const;

    // The first `rank` sizes in the description's own order.
    template <class T = unsigned int>
    std::vector<T> GetDims() const
    {
        std::vector<T> dims;
        dims.reserve(m_rank);
        for (uint64_t i = 0; i < m_rank; ++i)
            dims.push_back(static_cast<T>(m_info.shape[i]));
        return dims;
    }
    // The sizes in the axis order of `layout` (this layout or its twin).
    template <class T = unsigned int>
    std::vector<T> GetDims(_qnd_data_layout layout) const
    {
        std::vector<T> dims = GetDims<T>();
        ChangeOrder(dims, m_info.layout, layout);
        return dims;
    }
    const std::vector<unsigned int>& GetStrides() const { return m_strides; }
    template <class T = unsigned int>
    std::vector<T> GetStrides(_qnd_data_layout layout) const
    {
        std::vector<T> strides(m_strides.begin(), m_strides.end());
        ChangeOrder(strides, m_info.layout, layout);
        return strides;
    }

    // A dense description of the same tensor in `layout` (this layout or its
    // twin); a view's strides are not carried over.
    TensorInfo AsLayout(_qnd_data_layout layout) const;

    void AssertRank(uint64_t rank) const;
    void AssertLayout(_qnd_data_layout layout) const;
    void AssertLayout(std::initializer_list<_qnd_data_layout> layouts) const;
    void AssertDataType(_qnd_dtype dtype) const;
    // Every size the layout counts is specified, else QND_ERROR_BAD_SHAPE.
    void AssertAllDimsSpecified() const;

    // Equal C descriptions and equal stride lists; sizes are not compared.
    bool operator==(const TensorInfo& other) const;
    bool operator!=(const TensorInfo& other) const { return !(*this == other); }

private:
    void SetDims(const std::vector<unsigned int>& dims);
    void ResetStrides();
    void UpdateNumItems();
    bool AllDimsSpecified() const;

    _qnd_tensor_info m_info;
    uint64_t m_rank = 0;
    std::vector<unsigned int> m_strides;
    uint64_t m_numItems = 0;
    uint64_t m_numBytes = 0;
};

// The C description's printed form: "(float32, NHWC, [1, ?, ?, 3])".
std::ostream& operator<<(std::ostream& stream, const TensorInfo& info);

} // namespace QND
