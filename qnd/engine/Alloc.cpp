#include "engine/Alloc.h"

namespace QND {

std::ostream& operator<<(std::ostream& stream, AllocType type)
{
    switch (type) {
    case AllocType::kUnmanaged:
        return stream << "unmanaged";
    case AllocType::kInternal:
        return stream << "internal";
    case AllocType::kOutput:
        return stream << "output";
    }
    return stream << "unknown(" << static_cast<uint32_t>(type) << ")";
}

std::ostream& operator<<(std::ostream& stream, const Alloc& alloc)
{
    stream << alloc.type << " " << alloc.size << "[" << alloc.aligned_size << "]@" << alloc.offset;
    if (alloc.owner)
        stream << " (owned by " << *alloc.owner << ")";
    return stream;
}

} // namespace QND
