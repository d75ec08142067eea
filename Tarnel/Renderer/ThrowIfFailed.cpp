#include "Renderer/ThrowIfFailed.h"

#include <array>

#include <Kaltor.h>
#include <ObException.h>

namespace Tarnel
{
namespace
{
// Core status by engine error code; index = engine code (0 is success).
constexpr std::array<int, 18> kStatusByEngineCode = {
    KZR_SUCCESS,
    KZR_ERROR_INTERNAL_ERROR,           // 1  no render context, null or wrong-kind object
    KZR_ERROR_OUT_OF_VIDEO_MEMORY,      // 2  device allocation failed
    KZR_ERROR_IO_ERROR,                 // 3  file or cache input/output
    KZR_ERROR_INVALID_PARAMETER,        // 4  invalid or out-of-range argument
    KZR_ERROR_INTERNAL_ERROR,           // 5  not implemented
    KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, // 6  unsupported image format
    KZR_ERROR_INTERNAL_ERROR,           // 7
    KZR_ERROR_INTERNAL_ERROR,           // 8
    KZR_ERROR_INTERNAL_ERROR,           // 9
    KZR_ERROR_MATERIAL_STACK_OVERFLOW,  // 10
    KZR_ERROR_UNSUPPORTED,              // 11 needs a GPU device during CPU rendering
    -25,                                // 12
    -26,                                // 13 wrong device type
    -27,                                // 14 null argument
    -28,                                // 15
    -24,                                // 16
    -29,                                // 17
};
} // namespace

int statusFromEngineCode(int engineCode)
{
    if (engineCode < 0 || engineCode >= static_cast<int>(kStatusByEngineCode.size()))
        return KZR_ERROR_INTERNAL_ERROR;
    return kStatusByEngineCode[static_cast<size_t>(engineCode)];
}

void ThrowIfFailed(const char* file, int line, int engineCode, const char* engineText,
                   const std::string& message, SGNode* node)
{
    if (engineCode == 0)
        return;
    std::string text = message;
    text += " ////";
    if (engineText && engineText[0])
    {
        text += " TARNELERROR: ";
        text += engineText;
    }
    throw ObException(file, line, statusFromEngineCode(engineCode), text, node);
}
} // namespace Tarnel
