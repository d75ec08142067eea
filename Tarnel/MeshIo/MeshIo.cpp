/*
 * Keeps one shared list of mesh readers and forwards each load or save to the first reader whose
 * pattern occurs in the path. Owners are counted through init and quit, while getInstance hands
 * the list out uncounted.
 */
#include "MeshIo/MeshIo.h"

#include <cstring>
#include <new>

namespace Tarnel
{
MeshIo* MeshIo::s_manager = nullptr;

MeshIo::~MeshIo()
{
    // Gives back the reference registerFunc took for each entry, so a reader registered twice is
    // released twice.
    for (const Entry& e : m_entries)
        const_cast<MeshIoFuncBase*>(e.reader)->removeReference();
    m_entries.clear();
    if (s_manager == this)
        s_manager = nullptr;
}

MeshIo* MeshIo::getInstance()
{
    if (!s_manager)
        s_manager = new MeshIo();
    return s_manager;
}

void MeshIo::init()
{
    if (s_manager)
        s_manager->addReference();
    else
        s_manager = new MeshIo();
}

void MeshIo::quit()
{
    if (s_manager)
        s_manager->removeReference(); // the last release clears s_manager
}

int MeshIo::registerFunc(const char* pattern, const MeshIoFuncBase* reader)
{
    if (pattern && reader)
    {
        // Appended before the reference is taken: a failed append throws without leaving a count
        // that no entry would release.
        if (!m_entries.pushBack(Entry{reader, pattern}))
            throw std::bad_alloc();
        const_cast<MeshIoFuncBase*>(reader)->addReference();
    }
    return static_cast<int>(m_entries.getSize());
}

const MeshIoFuncBase* MeshIo::find(const char* path) const
{
    if (!path)
        return nullptr;
    // Registration order decides: with ".ob" entered before ".obj", the first of the two gets
    // "box.obj".
    for (const Entry& e : m_entries)
        if (std::strstr(path, e.pattern))
            return e.reader;
    return nullptr;
}

int MeshIo::load(const char* path, Api* api, Scene* scene, float scale, unsigned flags) const
{
    const MeshIoFuncBase* reader = find(path);
    return reader ? reader->load(path, api, scene, scale, flags) : 1;
}

int MeshIo::save(const char* path, const Scene* scene, int option, const Scene* other) const
{
    const MeshIoFuncBase* reader = find(path);
    return reader ? reader->save(path, scene, option, other) : 1;
}
} // namespace Tarnel
