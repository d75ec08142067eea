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
    // What a recorded object is, for the links that accept only one kind.
    enum class Kind : uint8_t
    {
        Other = 0,
        Texture,
        DataBuffer,
    };

    // Records object as the translation of oldAddress; a later record of the
    // same address replaces the earlier one.
    void pushBack(unsigned long long oldAddress, void* object, Kind kind = Kind::Other);

    // Whether oldAddress was recorded, and as what.
    bool isRecorded(unsigned long long oldAddress, Kind& kind) const;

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
    struct Record
    {
        void* object;
        Kind kind;
    };
    std::map<unsigned long long, Record> m_translations;
};

} // namespace Tarnel
