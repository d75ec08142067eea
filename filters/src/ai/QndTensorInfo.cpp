#include "ai/QndTensorInfo.h"

#include "interface/Exception.h"

#include <Ferrow.h>

namespace fwx::ai
{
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
} // namespace fwx::ai
