#pragma once
// OpenEXR reading for the second engine: the shared loader of the core and
// the engines (one, three or four float channels picked by the last letter
// of their names, the first layer in name order winning).
#include <OpenExrLoader.h>

namespace TarnelNext
{
// Reading of one opened file into the channel slots.
using ExrIoImpl = OpenExrLoader;

class ExrIo
{
public:
    // A float block from malloc of width x height x channels values, or null
    // for a missing, broken or hostile file (every exception of the library
    // ends here).
    static float* load(const char* path, int& width, int& height, int& channels);
};
} // namespace TarnelNext
