#pragma once
// The process-wide registry of image readers and writers. File-name patterns
// (extensions such as ".png") select reader/writer objects; the registry is
// created with nine built-in entries and can be extended at run time.
//
// The registry has no lock: create it (init) and register readers before
// using it from several threads; lookups only read the table. Reference
// counts of the registry and of the readers change under Lock::s_lock.
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Base/ReferencedObject.h"
#include "Image/ImageIoFuncBase.h"
#include "Math/VectorTypes.h"

#include <istream>
#include <string>

namespace Tarnel
{
class ImageIo : public ReferencedObject
{
public:
    TN_DECLARE_ALLOCATOR(ImageIo)

    struct Entry
    {
        // Holds one reference; one object may serve several entries.
        ImageIoFuncBase* func;
        // Not copied: the text must outlive the entry.
        const char* pattern;
    };

    // The registry, created with the built-in entries on first use. Creation
    // takes no reference. Throws std::bad_alloc when it cannot be created.
    static ImageIo* getInstance();
    // Adds an owner to the registry, or creates it. Returns 0.
    static int init();
    // Releases one owner; the last release destroys the registry, and a later
    // getInstance or init builds a fresh one with the built-in entries only.
    static void quit();

    // Registers `func` (taking a reference to it) under `pattern`. An entry
    // with an equal pattern keeps its place and gets the new object, the old
    // one loses a reference; otherwise a new entry is appended. Null
    // arguments are ignored.
    void registerFunc(const char* pattern, const ImageIoFuncBase* func);

    // The first entry whose pattern occurs anywhere in the lower-cased name
    // reads the (unchanged) name; null when none matches.
    float4* load(const char* fileName, int2& size) const;
    // The first entry whose pattern equals the extension reads the stream.
    float4* loadFromData(std::istream& stream, const std::string& extension, int2& size) const;
    // The first entry whose pattern occurs in the name as passed (no case
    // folding) writes the file.
    void write(const char* fileName, const float4* pixels, const int2& size) const;

    uint64_t getEntryCount() const { return m_entries.getSize(); }
    const Entry& getEntry(uint64_t i) const { return m_entries[i]; }

private:
    ImageIo();
    ~ImageIo() override;

    const Entry* findInName(const char* name) const;
    // Drops the reference of every entry, in order, and empties the table.
    void releaseEntries();

    Array<Entry> m_entries;

    static ImageIo* s_instance;
};
} // namespace Tarnel
