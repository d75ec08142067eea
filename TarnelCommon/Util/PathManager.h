#pragma once

// The search paths against which relative texture and mesh file names are
// resolved. Each path is a directory text ending in its own separator: a full
// name is the plain concatenation path + name. One manager per process.
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Base/ReferencedObject.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
class PathManager : public ReferencedObject
{
public:
    TN_DECLARE_ALLOCATOR(PathManager)

    // Bytes of one path field, and of the buffers getFullPath and
    // stripDirectoryName fill unless told otherwise; terminator included.
    static constexpr size_t kPathSize = 512;

    struct Path
    {
        char m_path[kPathSize];
    };

    // Creates the manager, or adds a reference to the existing one. Returns 0.
    static int init();
    // Drops a reference; the last one deletes the manager.
    static void quit();
    // The manager, created first if there is none (no reference added).
    static PathManager* getInstance();

    // Appends dir unless the same text (case-sensitive) is listed already.
    // A null dir, or one that does not fit a path field with its terminator,
    // is refused: false, and the list is unchanged. False also when the list
    // cannot grow. True when dir is (now or already) in the list.
    bool pushBack(const char* dir);

    // Tries path + name for each path in list order and returns true with
    // `out` holding the first candidate that is a readable regular file (a
    // FIFO or a device named by a scene is never opened for reading). Candidates are
    // written into at most outSize bytes; one that does not fit is skipped.
    // When nothing opens, returns false and `out` holds the last candidate
    // (empty when it did not fit).
    bool getFullPath(const char* name, char* out, size_t outSize = kPathSize) const;

    // Writes the leading part of path up to and including the last occurrence
    // of separator into `out`; empty when separator does not occur (or is
    // empty). A result that does not fit outSize bytes is refused: `out`
    // becomes empty and the result is false.
    static bool stripDirectoryName(const char* path, const char* separator, char* out,
                                   size_t outSize = kPathSize);

    uint64_t getPathCount() const { return m_paths.getSize(); }
    const char* getPath(uint64_t i) const { return m_paths[i].m_path; }

    static PathManager* s_manager;

private:
    PathManager();
    ~PathManager() override = default;

    Array<Path> m_paths;
};
} // namespace Tarnel
