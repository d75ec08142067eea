/*
 * Keeps an ordered map from stored addresses to live objects, filled by pushBack and then queried
 * by the const lookups.
 */
#include "Notify/PointerTranslator.h"

namespace Tarnel
{

void PointerTranslator::pushBack(unsigned long long oldAddress, void* object, Kind kind)
{
    m_translations[oldAddress] = {object, kind};
}

bool PointerTranslator::isRecorded(unsigned long long oldAddress, Kind& kind) const
{
    const auto it = m_translations.find(oldAddress);
    // Address 0 stands for null and is refused even if recorded, as in translate; kind is left
    // untouched on failure.
    if (oldAddress == 0 || it == m_translations.end())
        return false;
    kind = it->second.kind;
    return true;
}

void PointerTranslator::clear()
{
    m_translations.clear();
}

void* PointerTranslator::translate(unsigned long long oldAddress) const
{
    if (oldAddress == 0)
        return nullptr;
    const auto it = m_translations.find(oldAddress);
    return it == m_translations.end() ? nullptr : it->second.object;
}

} // namespace Tarnel
