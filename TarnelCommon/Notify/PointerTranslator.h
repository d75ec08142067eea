#pragma once

#include <cstdint>
#include <map>

namespace Tarnel
{

// Maps the addresses that objects had when a stream was written to the
// objects that now stand for them. Filled while a stream is read back, then
// used by every object's fixPointer to replace the stored addresses it holds.
class PointerTranslator
{
public:
    // Records object as the translation of oldAddress; a later record of the
    // same address replaces the earlier one.
    void pushBack(unsigned long long oldAddress, void* object);

    // Forgets every translation.
    void clear();

    // The live object for a stored address: null stays null, and an address
    // that was never recorded becomes null as well.
    void* translate(unsigned long long oldAddress) const;

    template <typename T>
    T* translate(const T* oldPointer) const
    {
        return static_cast<T*>(translate(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(oldPointer))));
    }

private:
    std::map<unsigned long long, void*> m_translations;
};

} // namespace Tarnel
