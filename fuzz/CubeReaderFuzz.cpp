// libFuzzer target: the .cube reader on arbitrary text, then the table it
// accepts through the lookup.
#include "Base/Allocator.h"
#include "Lut/CubeIoFunc.h"
#include "Lut/Lut.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tarnel::CubeIoFunc reader;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    Tarnel::int2 tableSize{0, 0};
    Tarnel::float4* entries = reader.loadFromData(stream, tableSize);
    if (!entries)
        return 0;
    Tarnel::Lut lut;
    if (lut.load(entries, tableSize.x))
    {
        // Lattice points, the ends and colours taken from the input bytes.
        const float probes[] = {0.0f, 0.5f, 1.0f, -0.25f, 1.75f, 1e30f};
        for (float p : probes)
            lut.lookup({p, 1.0f - p, p * 0.5f, 1.0f});
        for (size_t i = 0; i + 12 <= size && i < 192; i += 12)
        {
            Tarnel::float4 c{};
            std::memcpy(&c, data + i, 12);
            lut.lookup(c);
        }
    }
    Tarnel::DefaultAllocator::getInstance().deallocate(entries);
    return 0;
}
