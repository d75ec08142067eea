#pragma once

// The engine's embedded kernel texts named without their ".cl" ending, in
// the order given; a name without a text gives a null entry.
#include "Core/ClKernels/EmbeddedSources.h"

#include <span>
#include <string>
#include <vector>

namespace nexttest
{
inline std::vector<const char*> kernelTexts(std::span<const char* const> names)
{
    std::vector<const char*> texts;
    texts.reserve(names.size());
    for (const char* n : names) texts.push_back(TarnelNext::ClKernels::source(std::string(n) + ".cl"));
    return texts;
}
} // namespace nexttest
