/*
 * Maps filter settings to one of twelve built-in networks, and that network to its file name. The
 * two lookup functions return an empty optional instead of raising, so the caller words the error.
 * The resulting type is the key into ModelInputStrings, and the file is tested for opening before
 * it is loaded.
 */
#include "ai/ModelFiles.h"

#include "interface/Exception.h"

#include <Ferrow.h>

#include <fcntl.h>
#include <unistd.h>

namespace fwx::ai
{
const std::map<AIModelType, std::string> ModelInputStrings = {
    {0, "denoise_c9_ldr.pb"},
    {1, "denoise_c9_ldr_f16.onnx"},
    {2, "denoise_c9_hdr_gamma_2.5.pb"},
    {3, "denoise_c9_hdr_gamma_2.5_f16.onnx"},
    {4, "denoise_c3_ldr.pb"},
    {5, "denoise_c3_ldr_float16.onnx"},
    {6, "denoise_c3_hdr_gamma_2.5.pb"},
    {7, "denoise_c3_hdr_gamma_2.5_f16.onnx"},
    {8, "upscale2x_fast.pb"},
    {9, "upscale2x_c3_rt_f16.onnx"},
    {10, "esrgan-03x2x32-273866.pb"},
    {11, "esrgan-05x3x32-278391.pb"},
};

namespace
{
struct DenoiserKey
{
    uint32_t computeType;
    uint32_t dynamicRange;
    uint32_t inputComponents;
    AIModelType modelType;
};

// The rows hold all eight combinations, half precision giving the odd types and float the even
// ones: the row ending in 0, 0, 7 means high range with colour alone and leads to
// "denoise_c3_hdr_gamma_2.5_f16.onnx".
constexpr DenoiserKey kDenoiserKeys[] = {
    {FWX_COMPUTE_TYPE_HALF, 0, 1, 3},  {FWX_COMPUTE_TYPE_HALF, 1, 1, 1},  {FWX_COMPUTE_TYPE_HALF, 0, 0, 7},
    {FWX_COMPUTE_TYPE_HALF, 1, 0, 5},  {FWX_COMPUTE_TYPE_FLOAT, 0, 1, 2}, {FWX_COMPUTE_TYPE_FLOAT, 1, 1, 0},
    {FWX_COMPUTE_TYPE_FLOAT, 0, 0, 6}, {FWX_COMPUTE_TYPE_FLOAT, 1, 0, 4},
};
} // namespace

std::optional<AIModelType> DenoiserModelType(uint32_t computeType, uint32_t dynamicRange, uint32_t inputComponents)
{
    for (const DenoiserKey& key : kDenoiserKeys)
        if (key.computeType == computeType && key.dynamicRange == dynamicRange &&
            key.inputComponents == inputComponents)
            return key.modelType;
    return std::nullopt;
}

std::optional<AIModelType> UpscalerModelType(uint32_t mode, uint32_t computeType)
{
    switch (mode) {
    case 1: return 10;
    case 2: return 11;
    // Any compute type other than half falls to 8.
    case 3: return computeType == FWX_COMPUTE_TYPE_HALF ? 9 : 8;
    default: return std::nullopt;
    }
}

void CheckModelFileReadable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        FWX_RAISE(FWX_ERROR_IO_ERROR, "File not found: %s", path.c_str());
    ::close(fd);
}
} // namespace fwx::ai
