#pragma once

// The built-in networks of the learned filters: the model file of each model
// type and the tables by which the denoiser and the upscaler choose one.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace fwx::ai
{
// Index into ModelInputStrings; 12 is a file named by the user.
using AIModelType = uint32_t;
inline constexpr AIModelType kCustomModelType = 12;
// The model-type parameter before the first choice.
inline constexpr AIModelType kNoModelType = 0xFFFFFFFFu;

// The default folder of the model files ("modelPath").
inline constexpr char MODEL_PATH_DEFAULT[] = "./models/";

// Model type to file name, for the twelve built-in networks.
extern const std::map<AIModelType, std::string> ModelInputStrings;

// The denoiser's network for (compute type 0 float / 1 half, dynamic range
// 0 high / 1 low, input components 0 colour / 1 colour and guides); none for
// a compute type other than 0 and 1.
std::optional<AIModelType> DenoiserModelType(uint32_t computeType, uint32_t dynamicRange, uint32_t inputComponents);
// The upscaler's network for a "mode" value and compute type; none for a
// mode other than 1, 2 and 3.
std::optional<AIModelType> UpscalerModelType(uint32_t mode, uint32_t computeType);
// Opens the file for reading and closes it again (without blocking, so that
// a FIFO cannot hang the caller); FWX_ERROR_IO_ERROR "File not found: %s"
// with the path when it cannot be opened.
void CheckModelFileReadable(const std::string& path);
} // namespace fwx::ai
