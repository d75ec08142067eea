// libFuzzer target: the IES profile reader on arbitrary text, then the
// conversion of every profile it accepts into a small image.
#include "Base/Allocator.h"
#include "Ies/IESLightData.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tarnel::IESLightData record;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    try
    {
        record.loadFromData(stream, "fuzz.ies");
    }
    catch (const std::exception&)
    {
        return 0;
    }
    try
    {
        Tarnel::float4* pixels = record.toImageMap({16, 8});
        Tarnel::DefaultAllocator::getInstance().deallocate(pixels);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
