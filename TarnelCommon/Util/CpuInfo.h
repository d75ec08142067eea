#pragma once

// The processor's own name (its brand string), as the processor reports it
// through the extended identification leaves.
namespace Tarnel
{
class CpuInfo
{
public:
    enum Type
    {
        TYPE_NAME = 0,
    };

    // Bytes `out` must hold: 48 characters of brand string and a terminator.
    static constexpr int kBrandStringSize = 49;

    // Writes the brand string, zero-terminated, into `out` (at least
    // kBrandStringSize bytes). The type is ignored. A processor without the
    // extended leaves yields the empty text.
    static void getCpuInfo(char* out, Type type = TYPE_NAME);
};
} // namespace Tarnel
