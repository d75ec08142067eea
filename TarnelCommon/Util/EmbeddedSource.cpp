/*
 * Scans the table in order, so the first of two equal names wins.
 */
#include "Util/EmbeddedSource.h"

namespace Tarnel
{
std::string_view findEmbeddedSource(const EmbeddedSource* table, size_t count, std::string_view name)
{
    for (size_t i = 0; i < count; ++i)
        if (name == table[i].m_name) return {table[i].m_text, table[i].m_size};
    return {};
}
} // namespace Tarnel
