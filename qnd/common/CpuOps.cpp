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

// Items along one axis.
template <size_t Item>
void CopyRow(const unsigned char* src, unsigned char* dst, uint64_t count, uint64_t src_step, uint64_t dst_step)
{
    if (src_step == Item && dst_step == Item) {
        std::memcpy(dst, src, count * Item);
        return;
    }
    for (uint64_t i = 0; i < count; ++i, src += src_step, dst += dst_step)
        std::memcpy(dst, src, Item);
}

// The plane of the two last axes: the last one is the source's fastest.
// When the one before it is the destination's fastest (a transposition, as
// NHWC to NCHW), the plane goes in tiles of kTile items along it, so that
// reads stay within a few cache lines and writes fill whole lines.
// The plane of an interleaved source of N channels (N items per step of
// the destination's fastest axis) into N planes: channel counts known at
// compile time let the compiler turn the loop into shuffles.
template <size_t Item, uint64_t N>
void Deinterleave(const unsigned char* src, unsigned char* dst, uint64_t count, uint64_t plane_step)
{
    for (uint64_t i = 0; i < count; ++i)
        for (uint64_t c = 0; c < N; ++c)
            std::memcpy(dst + c * plane_step + i * Item, src + (i * N + c) * Item, Item);
}

template <size_t Item>
bool CopyInterleaved(const Walk& w, const unsigned char* src, unsigned char* dst)
{
    if (w.dst_step[3] != Item || w.src_step[4] != Item || w.src_step[3] != w.extent[4] * Item)
        return false;
    const uint64_t count = w.extent[3], plane = w.dst_step[4];
    switch (w.extent[4]) {
    case 2: Deinterleave<Item, 2>(src, dst, count, plane); return true;
    case 3: Deinterleave<Item, 3>(src, dst, count, plane); return true;
    case 4: Deinterleave<Item, 4>(src, dst, count, plane); return true;
    default: return false;
    }
}

template <size_t Item>
void CopyPlane(const Walk& w, const unsigned char* src, unsigned char* dst)
{
    if (CopyInterleaved<Item>(w, src, dst))
        return;
    constexpr uint64_t kTile = 16;
    const uint64_t n3 = w.extent[3], n4 = w.extent[4];
    const uint64_t ss3 = w.src_step[3], ss4 = w.src_step[4];
    const uint64_t ds3 = w.dst_step[3], ds4 = w.dst_step[4];
    if (ds3 >= ds4 || n3 < 2) {
        for (uint64_t i3 = 0; i3 < n3; ++i3)
            CopyRow<Item>(src + i3 * ss3, dst + i3 * ds3, n4, ss4, ds4);
        return;
    }
    for (uint64_t t = 0; t < n3; t += kTile) {
        const uint64_t m = std::min(kTile, n3 - t);
        for (uint64_t i4 = 0; i4 < n4; ++i4)
            CopyRow<Item>(src + t * ss3 + i4 * ss4, dst + t * ds3 + i4 * ds4, m, ss3, ds3);
    }
}

template <size_t Item>
void CopyItems(const Walk& w, const unsigned char* src, unsigned char* dst)
{
    for (uint64_t i0 = 0; i0 < w.extent[0]; ++i0)
        for (uint64_t i1 = 0; i1 < w.extent[1]; ++i1)
            for (uint64_t i2 = 0; i2 < w.extent[2]; ++i2)
                CopyPlane<Item>(w, src + i0 * w.src_step[0] + i1 * w.src_step[1] + i2 * w.src_step[2],
                                dst + i0 * w.dst_step[0] + i1 * w.dst_step[1] + i2 * w.dst_step[2]);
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
    // The destination's fastest axis among the others goes next to the
    // source's fastest, so the two form the tiled plane.
    if (used > 2) {
        const auto fastest = std::min_element(order.begin(), order.begin() + used - 1,
                                              [&](size_t a, size_t b) { return dst_strides[a] < dst_strides[b]; });
        std::rotate(fastest, fastest + 1, order.begin() + used - 1);
    }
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
