#pragma once

// The pads convolution and pooling apply before and after each axis:
// explicit pads as given, "same" pads as ONNX defines them (the total that
// keeps ceil(size / stride) outputs for the dilated window, the odd unit
// after the axis for same-upper, before it for same-lower), none for valid.
// Strides and windows are checked to be positive before this runs.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"

namespace QND::Brannox {

struct Pads2D
{
    int top = 0, left = 0, bottom = 0, right = 0;
};

// The total "same" pad of one axis.
inline int64_t SameTotal(int64_t size, int64_t stride, int64_t window)
{
    const int64_t outputs = (size + stride - 1) / stride;
    return std::max<int64_t>((outputs - 1) * stride + window - size, 0);
}

// `window_h` and `window_w` are the dilated windows' extents; `what` and
// `name` label a refusal ("Convolution conv1 ...").
inline Pads2D ResolvePads(_qnd_padding_type kind, const std::vector<uint32_t>& begin,
                          const std::vector<uint32_t>& end, int64_t H, int64_t W, int64_t window_h,
                          int64_t window_w, int64_t u, int64_t v, const char* what, const std::string& name)
{
    Pads2D pads;
    switch (kind) {
    case QND_PADDING_EXPLICIT: {
        if (begin.empty() && end.empty())
            return pads;
        const auto fits = [](uint32_t pad) { return pad <= uint32_t(INT32_MAX); };
        if (begin.size() != 2 || end.size() != 2 || !std::all_of(begin.begin(), begin.end(), fits) ||
            !std::all_of(end.begin(), end.end(), fits))
            throw Exception(QND_ERROR_BAD_PARAMETER) << what << " " << name << " needs pads for two axes";
        return {int(begin[0]), int(begin[1]), int(end[0]), int(end[1])};
    }
    case QND_PADDING_SAME_UPPER:
    case QND_PADDING_SAME_LOWER: {
        const int64_t total_h = SameTotal(H, u, window_h), total_w = SameTotal(W, v, window_w);
        if (total_h > INT32_MAX || total_w > INT32_MAX)
            throw Exception(QND_ERROR_BAD_PARAMETER) << what << " " << name << " needs pads out of range";
        const bool lower = kind == QND_PADDING_SAME_LOWER;
        const int small_h = int(total_h / 2), small_w = int(total_w / 2);
        const int large_h = int(total_h) - small_h, large_w = int(total_w) - small_w;
        return lower ? Pads2D{large_h, large_w, small_h, small_w} : Pads2D{small_h, small_w, large_h, large_w};
    }
    default:
        return pads;
    }
}

} // namespace QND::Brannox
