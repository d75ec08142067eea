#include "Notify/PointerTranslator.h"

namespace Tarnel
{

void PointerTranslator::pushBack(unsigned long long oldAddress, void* object)
{
    m_translations[oldAddress] = object;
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
    return it == m_translations.end() ? nullptr : it->second;
}

} // namespace Tarnel
