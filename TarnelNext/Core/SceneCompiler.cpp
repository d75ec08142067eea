#include "Core/SceneCompiler.h"

#include "Common/LogWriter.h"
#include "Core/Options.h"
#include "Core/Scene.h"

namespace TarnelNext
{
uint32_t SceneCompiler::compile(const std::unordered_set<void*>*, Scene* scene, CompileArgs& args)
{
    if (args.m_options)
    {
        args.m_options->m_threadPool = args.m_threadPool;
        args.m_options->m_profData = args.m_profData;
    }
    // The worlds that hold what a compile builds do not exist yet: no scene
    // can be brought up to date, and saying so keeps a render from drawing
    // a scene that was never compiled.
    LogWriter::getInstance().print(LOG_ERROR, "scene %p cannot be compiled: no world can be built for it\n",
                                   static_cast<void*>(scene));
    return 1;
}
} // namespace TarnelNext
