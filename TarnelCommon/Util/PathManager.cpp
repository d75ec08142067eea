/*
 * Resolves file names by joining them to each listed directory in turn until one opens as a file.
 * One shared manager holds the list; init or getInstance creates it, and quit deletes it once no
 * extra references remain.
 */
#include "Util/PathManager.h"

#include <cstdio>
#include <cstring>

#include <HostFile.h>

namespace Tarnel
{
PathManager* PathManager::s_manager = nullptr;

PathManager::PathManager()
{
    // Names are first tried as given, relative to the working directory.
    pushBack("");
    pushBack("../../../");
}

int PathManager::init()
{
    if (s_manager)
        s_manager->addReference();
    else
        s_manager = new PathManager();
    return 0;
}

void PathManager::quit()
{
    PathManager* manager = s_manager;
    if (!manager)
        return;
    // The creating init adds no reference, so zero means one owner is left: two init calls need
    // two quit calls.
    if (manager->getRefCount() == 0)
    {
        // Cleared before the delete, so the next init or getInstance builds a new manager.
        s_manager = nullptr;
        delete manager;
    }
    else
        manager->removeReference();
}

PathManager* PathManager::getInstance()
{
    if (!s_manager)
        s_manager = new PathManager();
    return s_manager;
}

bool PathManager::pushBack(const char* dir)
{
    if (!dir)
        return false;
    const size_t length = std::strlen(dir);
    if (length >= kPathSize)
        return false;
    // Only identical text counts as a duplicate: "a" and "a/" are separate entries.
    for (const Path& p : m_paths)
        if (std::strcmp(p.m_path, dir) == 0)
            return true;
    Path path{};
    std::memcpy(path.m_path, dir, length + 1);
    return m_paths.pushBack(path);
}

bool PathManager::getFullPath(const char* name, char* out, size_t outSize) const
{
    if (!out || outSize == 0)
        return false;
    out[0] = '\0';
    if (!name)
        return false;
    const size_t nameLength = std::strlen(name);
    for (const Path& p : m_paths)
    {
        const size_t pathLength = std::strlen(p.m_path);
        // Equality is refused too, leaving room for the terminator: with 512 bytes, "../../../"
        // (9) takes names up to 502 characters.
        if (pathLength + nameLength >= outSize)
        {
            out[0] = '\0';
            continue;
        }
        std::memcpy(out, p.m_path, pathLength);
        std::memcpy(out + pathLength, name, nameLength + 1);
        // The temporary HostFile only probes; the caller gets a name, not an open file.
        if (HostFile(out).IsOpen())
            return true;
    }
    return false;
}

bool PathManager::stripDirectoryName(const char* path, const char* separator, char* out,
                                     size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = '\0';
    if (!path || !separator || !separator[0])
        return true;
    const char* last = nullptr;
    // Advancing by one character also finds overlapping separators.
    for (const char* p = std::strstr(path, separator); p; p = std::strstr(p + 1, separator))
        last = p;
    if (!last)
        return true;
    // For "a/b/c.png" and "/", last is at offset 3, so 4 bytes, "a/b/", are copied.
    const size_t length = size_t(last - path) + std::strlen(separator);
    if (length >= outSize)
        return false;
    std::memcpy(out, path, length);
    out[length] = '\0';
    return true;
}
} // namespace Tarnel
