/*
 * Translates tensor descriptions into component types, channel counts and byte sizes. Convert and
 * GetComponentsNumber raise on a value they cannot map, while GetByteCount returns 0 and leaves
 * the decision to its caller.
 */
#include "ai/QndTensorInfo.h"

#include "interface/Exception.h"

#include <Ferrow.h>

namespace fwx::ai
{
// Narrower than GetByteCount: a 32-bit integer type has a size there but raises here.
unsigned Convert(_qnd_dtype type)
{
    switch (type) {
    case QND_DTYPE_FLOAT16: return FWX_COMPONENT_TYPE_FLOAT16;
    case QND_DTYPE_FLOAT32: return FWX_COMPONENT_TYPE_FLOAT32;
    default: FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected data type: %d", int(type));
    }
}

unsigned GetComponentsNumber(_qnd_tensor_info info)
{
    // The position of the channel axis among the layout's dimensions.
    switch (info.layout) {
    // An NCHW shape of 1, 3, 480, 640 gives shape[1] = 3, and the same image as NHWC, 1, 480, 640,
    // 3, gives shape[3] = 3.
    case QND_LAYOUT_C:
    case QND_LAYOUT_CHW: return info.shape[0];
    case QND_LAYOUT_NC:
    case QND_LAYOUT_NCHW:
    case QND_LAYOUT_NCDHW: return info.shape[1];
    case QND_LAYOUT_HWC: return info.shape[2];
    case QND_LAYOUT_NHWC: return info.shape[3];
    case QND_LAYOUT_NDHWC: return info.shape[4];
    default: FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected QND tensor layout: %d", int(info.layout));
    }
}

uint64_t GetByteCount(const _qnd_tensor_info& info)
{
    uint64_t bytes = 0;
    switch (info.dtype) {
    case QND_DTYPE_FLOAT16: bytes = 2; break;
    case QND_DTYPE_FLOAT32:
    case QND_DTYPE_INT32: bytes = 4; break;
    default: return 0;
    }
    unsigned rank = 0;
    switch (info.layout) {
    // With rank 0 the loop below does not run, so a scalar's size is that of one item, such as 4
    // for float32.
    case QND_LAYOUT_SCALAR: rank = 0; break;
    case QND_LAYOUT_C: rank = 1; break;
    case QND_LAYOUT_HW:
    case QND_LAYOUT_NC: rank = 2; break;
    case QND_LAYOUT_CHW:
    case QND_LAYOUT_HWC: rank = 3; break;
    case QND_LAYOUT_NCHW:
    case QND_LAYOUT_NHWC:
    case QND_LAYOUT_OIHW:
    case QND_LAYOUT_HWIO: rank = 4; break;
    case QND_LAYOUT_NCDHW:
    case QND_LAYOUT_NDHWC: rank = 5; break;
    default: return 0;
    }
    // Entries past the rank are ignored. A float16 NCHW shape of 1, 3, 480, 640 grows from 2 to 2,
    // 6, 2880 and 1843200 bytes.
    for (unsigned i = 0; i < rank; ++i)
        if (info.shape[i] == 0 || __builtin_mul_overflow(bytes, uint64_t(info.shape[i]), &bytes))
            return 0;
    return bytes;
}
} // namespace fwx::ai
