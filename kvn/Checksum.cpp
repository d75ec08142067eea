#include "kvn/Checksum.h"

namespace kvn
{
int64_t checksum(const void* bytes, int64_t n)
{
    if (n <= 0 || !bytes) return 0;
    OneAtATimeHash hash;
    hash.add(bytes, static_cast<uint64_t>(n));
    return static_cast<int64_t>(hash.finish());
}
} // namespace kvn
