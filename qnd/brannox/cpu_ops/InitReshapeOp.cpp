#include "brannox/cpu_ops/InitReshapeOp.h"

namespace QND {

_qnd_data_layout GuessAxesLayout(size_t count)
{
    switch (count) {
    case 0:
        throw Exception() << "Axes tensor size is 0";
    case 1:
        return QND_LAYOUT_C;
    case 2:
        return QND_LAYOUT_NC;
    case 3:
        return QND_LAYOUT_CHW;
    case 4:
        return QND_LAYOUT_NCHW;
    default:
        throw Exception() << "Tensor doesn't have shape specified";
    }
}

} // namespace QND
