/*
 * Looks up embedded kernel texts by name and joins them into one program text.
 */
#include "ClKernels/EmbeddedSources.h"

#include <stdexcept>

namespace Tarnel::ClKernels
{
std::string_view source(std::string_view name)
{
    return findEmbeddedSource(kEmbeddedSources, kEmbeddedSourceCount, name);
}

std::string program(std::initializer_list<std::string_view> names)
{
    std::string text;
    for (std::string_view name : names)
    {
        const std::string_view body = source(name);
        // An embedded file whose text is empty is refused too.
        if (body.empty()) throw std::invalid_argument("no embedded kernel source " + std::string(name));
        text.append(body);
        // Keeps an unterminated last line from merging with the next source's first.
        text.push_back('\n');
    }
    return text;
}
} // namespace Tarnel::ClKernels
