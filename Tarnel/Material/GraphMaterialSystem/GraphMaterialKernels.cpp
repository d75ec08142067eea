// The device half of the graph material system: compile options that make
// the material kernels match the compiled programs, and the kernels.
#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "ClKernels/KernelSources.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/closures/ShaderInputs.h"
#include "EngineBase/KernelSettings.h"
#include "kvn/Checksum.h"
#include "kvn/Device.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace Tarnel
{
namespace
{
// The program of each kernel type.
constexpr ClKernels::KernelProgram kProgramOfKernel[MaterialSystemBase::KERNEL_TYPE_COUNT] = {
    ClKernels::KernelProgram::GraphMaterialSystemKernels, ClKernels::KernelProgram::GraphMaterialSystemKernels1,
    ClKernels::KernelProgram::GraphMaterialSystemKernels2, ClKernels::KernelProgram::GraphMaterialSystemKernels3,
    ClKernels::KernelProgram::GraphMaterialSystemKernels3};
} // namespace

void GraphMaterialSystem::getShaderFlags(const Array<uint4>& program, std::string& options)
{
    // Only the uv projection code is compiled under a switch of its own.
    for (const uint4& word : program)
        if (word.x == NODE_UV_PROCEDURAL)
        {
            options += " -D HAS_";
            options += s_nodeTable[NODE_UV_PROCEDURAL];
            return;
        }
}

void GraphMaterialSystem::getSurfaceFrameFlag(const Array<uint4>& program,
                                              const Array<gm::GraphMaterialDescCmp>& records, std::string& options)
{
    constexpr uint32_t kFrame =
        SHADER_INPUT_TANGENTS | SHADER_INPUT_ORIGIN | SHADER_INPUT_LOCAL_POSITION | SHADER_INPUT_RAY_DIFFERENTIALS;
    // Any word that may be a user texture node keeps the frame.
    for (const uint4& word : program)
    {
        const uint32_t t = word.x & 0xFFFFu;
        if (t >= NODE_USER_TEXTURE_0 && t <= NODE_USER_TEXTURE_3) return;
    }
    for (const gm::GraphMaterialDescCmp& r : records)
        if ((getMaterialInputs(program, r) & kFrame) != 0u) return;
    options += kNoSurfaceFrameDefine;
}

void GraphMaterialSystem::getCompileOption(std::string& options) const
{
    if (options.find("STACK_SIZE") != std::string::npos) return;
    options += " -D STACK_SIZE=" + std::to_string(std::max(m_maxStackSize, m_stackSize));
}

std::string GraphMaterialSystem::userTextureSource() const
{
    // Only the bodies of user textures that some node of the system uses are
    // compiled: a bad body then fails only the scenes that use it.
    bool used[kUserTextureCount] = {};
    for (const gm::ShaderNodeBase* node : m_nodes)
        if (node && node->m_type >= NODE_USER_TEXTURE_0 && node->m_type < NODE_USER_TEXTURE_0 + kUserTextureCount)
            used[node->m_type - NODE_USER_TEXTURE_0] = true;
    std::string text;
    for (int i = 0; i < kUserTextureCount; ++i)
        if (used[i]) text += "#define USER_TEXTURE_" + std::to_string(i) + "_FUNC " + m_userTextureCode[i] + "\n";
    return text;
}

void GraphMaterialSystem::appendCompileOptionForShaderExec(std::string& options) const
{
    // The bodies themselves travel as a source text in front of the program
    // (userTextureSource); the option only names them, so that the kernel
    // manager, which keys kernels by their options, tells programs with
    // different bodies apart.
    const std::string text = userTextureSource();
    char key[64];
    std::snprintf(key, sizeof key, " -D USER_TEXTURES=0x%llx%zx",
                  static_cast<unsigned long long>(kvn::checksum(text.data(), static_cast<int64_t>(text.size()))),
                  text.size());
    options += key;
}

const kvn::Kernel* GraphMaterialSystem::getKernel(const kvn::Device* device, KernelType type,
                                                   const char* options) const
{
    if (type >= KERNEL_TYPE_COUNT) ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
    return buildKernel(device, kProgramOfKernel[type], kKernelNames[type], options, type == SHADER_EXECUTE);
}

const kvn::Kernel* GraphMaterialSystem::getShadingKernel(const kvn::Device* device, ClKernels::KernelProgram program,
                                                         const char* kernel, const char* options) const
{
    return buildKernel(device, program, kernel, options, true);
}

const kvn::Kernel* GraphMaterialSystem::buildKernel(const kvn::Device* device, ClKernels::KernelProgram program,
                                                    const char* kernel, const char* options, bool shading) const
{
    TN_ASSERT(device != nullptr, "device is 0", 5);
    std::string text = options ? options : "";
    const ClKernels::ProgramSources& list = ClKernels::programSources(program);
    if (shading)
    {
        std::string stack;
        getCompileOption(stack);
        text += stack;
        // The user textures' text is named in the options by its checksum.
        appendCompileOptionForShaderExec(text);
    }
    TN_ASSERT(text.size() <= kMaxKernelOptionLength, "kernel compile options too long", 5);
    if (!list.complete())
    {
        LogWriter::getInstance().print(LOG_GPU, "kernel %s of %s not built: sources missing: %s\n", kernel, list.path,
                                       list.missing);
        return nullptr;
    }
    const std::string path = std::string(KernelSettings::s_clroot) + list.path;
    return ClKernels::resolveKernel(device, path.c_str(), kernel, text.c_str(), [&]() -> const kvn::Kernel* {
        std::vector<const char*> sources(list.sources, list.sources + list.count);
        std::string userTextures;
        if (shading)
        {
            userTextures = userTextureSource();
            sources.insert(sources.begin(), userTextures.c_str());
        }
        return device->getKernel(path.c_str(), kernel, text.c_str(), sources.data(),
                                 static_cast<int32_t>(sources.size()), nullptr, 0, true);
    });
}
} // namespace Tarnel
