#pragma once

// The names of the interface's enumeration values, as the diagnostics write
// them, and the small formatting helpers the diagnostics and the interface's
// info queries share.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace StringUtils
{
// Each answers the value's FWX_* name, exactly the public header's
// identifier, or the value in unsigned decimal when it has none.
std::string ToContextInfo(uint32_t value);
std::string ToImageMapType(uint32_t value);
std::string ToImageInfo(uint32_t value);
std::string ToComputeType(uint32_t value);
std::string ToFilterInfo(uint32_t value);
std::string ToBackendAPIType(uint32_t value);
std::string ToDeviceInfo(uint32_t value);
std::string ToParameterInfo(uint32_t value);
std::string ToFilterType(uint32_t value);

// The kernel-side name of an image component type: 1 "uint", 2 "half",
// 3 "float"; FWX_ERROR_INTERNAL_ERROR "Unexpected component type: %u" for
// any other value.
std::string ToComponentTypeString(uint32_t componentType);

// The FWX_COMPONENT_TYPE_* name of an image component type, null for a value
// without one.
const char* ComponentTypeName(uint32_t value);

// Writes `value` as "0x" and its lower-case hexadecimal digits, the `fill`
// characters that `width` asks for between the two; 0 is written without
// the prefix, as the stream writes it. The stream is left in decimal, with
// `fill` as its fill character.
void PrintHex(std::ostream& stream, uint64_t value, char fill, std::streamsize width);
} // namespace StringUtils

// The text of a packed interface version: major (bits 56-63), minor (48-55)
// and patch (32-47) in decimal, each followed by '.', then the 32-bit build
// as PrintHex writes it with width 10 and fill '0' ("1.6.1.0x00000001").
std::string GetVersionString(uint64_t version);

// Answers a text-valued info query: stores the text's length plus one in
// `sizeOut` when it is not null, and copies into `buffer` of `size` bytes,
// when it is not null and `size` is at least 1, the first min(length,
// size - 1) characters and a terminating zero. Nothing is written at or
// beyond buffer + size. A null text answers as the empty text.
void CopyInfo(const char* text, size_t* sizeOut, void* buffer, size_t size);
