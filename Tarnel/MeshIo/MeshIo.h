#pragma once

// The process-wide registry of mesh readers. A reader is chosen by the first
// registered pattern that occurs anywhere in the file's path (a plain
// substring test, so "box.obj.bak" is read as OBJ and "BOX.OBJ" is not).
//
// No lock: create the registry and register readers on one thread. Reference
// counts of the registry and its readers change under Lock::s_lock.
#include <Base/Allocator.h>
#include <Base/Array.h>
#include <Base/ReferencedObject.h>

#include "MeshIo/MeshIoFuncBase.h"

namespace Tarnel
{
class MeshIo : public ReferencedObject
{
public:
    TN_DECLARE_ALLOCATOR(MeshIo)

    struct Entry
    {
        // Holds one reference.
        const MeshIoFuncBase* reader;
        // Not copied: the text must outlive the entry.
        const char* pattern;
    };

    // The registry, created on first use (no reference added).
    static MeshIo* getInstance();
    // Creates the registry, or adds an owner to the existing one.
    static void init();
    // Releases one owner; the last release destroys the registry.
    static void quit();

    // Appends the entry, taking a reference on the reader (no duplicate
    // check). Returns the new entry count; null arguments add nothing.
    int registerFunc(const char* pattern, const MeshIoFuncBase* reader);
    // The reader of the first entry whose pattern occurs in the path; null
    // when none does (or for a null path).
    const MeshIoFuncBase* find(const char* path) const;

    // The chosen reader's result; 1 when no reader takes the path.
    int load(const char* path, Api* api, Scene* scene, float scale, unsigned flags) const;
    int save(const char* path, const Scene* scene, int option, const Scene* other) const;

    uint64_t getEntryCount() const { return m_entries.getSize(); }
    const Entry& getEntry(uint64_t i) const { return m_entries[i]; }

    static MeshIo* s_manager;

private:
    MeshIo() = default;
    ~MeshIo() override;

    Array<Entry, 128> m_entries;
};
} // namespace Tarnel
