/*
 * Looks names up in the embedded table; a text of zero length also comes back as null.
 */
#include "Core/ClKernels/EmbeddedSources.h"

namespace TarnelNext::ClKernels
{
const char* source(std::string_view name)
{
    const std::string_view text = Tarnel::findEmbeddedSource(kEmbeddedSources, kEmbeddedSourceCount, name);
    return text.empty() ? nullptr : text.data();
}
} // namespace TarnelNext::ClKernels
