#include "common/CpuOps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "common/Exception.h"

namespace QND::CPU {

namespace {

constexpr size_t kAxes = 5;

// The walk over the source: per axis its extent and both strides in bytes,
// the axes ordered so that the last is the one the source varies fastest.
struct Walk
{
    std::array<uint64_t, kAxes> extent{};
    std::array<uint64_t, kAxes> src_step{};
    std::array<uint64_t, kAxes> dst_step{};
};

// a * b + c, or false when it does not fit 64 bits.
bool MulAdd(uint64_t a, uint64_t b, uint64_t c, uint64_t& result)
{
    uint64_t product = 0;
    return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, &result);
}

// The last item index the strides reach, plus `base`, or false on overflow.
bool LastIndex(const std::vector<uint64_t>& dims, const std::vector<uint64_t>& strides, uint64_t base,
               uint64_t& last)
{
    last = base;
    for (size_t k = 0; k < dims.size(); ++k)
        if (!MulAdd(dims[k] - 1, strides[k], last, last))
            return false;
    return true;
}

// Whether items 0 .. last lie inside a buffer of `size` bytes.
bool Holds(uint64_t size, uint64_t last, uint64_t item)
{
    uint64_t end = 0;
    return last != std::numeric_limits<uint64_t>::max() && MulAdd(last + 1, item, 0, end) && end <= size;
}

template <size_t Item>
void CopyRow(const unsigned char* src, unsigned char* dst, uint64_t count, uint64_t src_step, uint64_t dst_step)
{
    for (uint64_t i = 0; i < count; ++i, src += src_step, dst += dst_step)
        std::memcpy(dst, src, Item);
}

template <size_t Item>
void CopyItems(const Walk& w, const unsigned char* src, unsigned char* dst)
{
    for (uint64_t i0 = 0; i0 < w.extent[0]; ++i0) {
        for (uint64_t i1 = 0; i1 < w.extent[1]; ++i1) {
            for (uint64_t i2 = 0; i2 < w.extent[2]; ++i2) {
                const unsigned char* s2 = src + i0 * w.src_step[0] + i1 * w.src_step[1] + i2 * w.src_step[2];
                unsigned char* d2 = dst + i0 * w.dst_step[0] + i1 * w.dst_step[1] + i2 * w.dst_step[2];
                for (uint64_t i3 = 0; i3 < w.extent[3]; ++i3)
                    CopyRow<Item>(s2 + i3 * w.src_step[3], d2 + i3 * w.dst_step[3], w.extent[4], w.src_step[4],
                                  w.dst_step[4]);
            }
        }
    }
}

} // namespace

void Transform(const TensorInfo& src_info, const TensorInfo& dst_info, const std::vector<unsigned char>& src,
               std::vector<unsigned char>& dst, uint64_t offset)
{
    if (src_info == dst_info) {
        dst = src;
        return;
    }
    const _qnd_data_layout layout = src_info.DataLayout();
    // Throws the layout-conversion error when the layouts are not twins.
    const std::vector<uint64_t> dst_strides = dst_info.GetStrides<uint64_t>(layout);
    if (src_info.DataType() != dst_info.DataType())
        throw Exception() << "Cannot transform " << src_info.DataType() << " data into " << dst_info.DataType()
                          << ": " << src_info << " to " << dst_info;
    const std::vector<uint64_t> dims = src_info.GetDims<uint64_t>(layout);
    const std::vector<uint64_t> src_strides = src_info.GetStrides<uint64_t>(layout);
    const uint64_t item = src_info.ItemSize();
    if (std::find(dims.begin(), dims.end(), 0u) != dims.end())
        return; // no items

    uint64_t src_last = 0;
    uint64_t dst_last = 0;
    if (!LastIndex(dims, src_strides, 0, src_last) || !Holds(src.size(), src_last, item))
        throw Exception() << "Source of " << uint64_t(src.size()) << " bytes does not hold " << src_info;
    if (!LastIndex(dims, dst_strides, offset, dst_last) || !Holds(dst.size(), dst_last, item))
        throw Exception() << "Destination of " << uint64_t(dst.size()) << " bytes does not hold " << dst_info
                          << " at item " << offset;

    // The axes of more than one item, slowest-varying source axis first;
    // the unused leading places have extent 1.
    std::array<size_t, kAxes> order{};
    size_t used = 0;
    for (size_t k = 0; k < dims.size(); ++k)
        if (dims[k] > 1)
            order[used++] = k;
    std::stable_sort(order.begin(), order.begin() + used,
                     [&](size_t a, size_t b) { return src_strides[a] > src_strides[b]; });
    Walk walk;
    walk.extent.fill(1);
    for (size_t j = 0; j < used; ++j) {
        const size_t place = kAxes - used + j;
        walk.extent[place] = dims[order[j]];
        walk.src_step[place] = src_strides[order[j]] * item;
        walk.dst_step[place] = dst_strides[order[j]] * item;
    }
    const unsigned char* from = src.data();
    unsigned char* to = dst.data() + offset * item;
    switch (item) {
    case 2: CopyItems<2>(walk, from, to); break;
    case 4: CopyItems<4>(walk, from, to); break;
    default: throw Exception() << "Unsupported item size " << item << ": " << src_info;
    }
}

} // namespace QND::CPU
