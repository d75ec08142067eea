// The facade's object operations: making, counting and releasing engine
// objects, the shared services, and the custom texture functions.
#include "Common/FrameBufferHost.h"
#include "Common/KeyHash.h"
#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Common/Utils.h"
#include "Common/EnvVariable.h"
#include "Core/InstancedShape.h"
#include "Core/KzrBackendException.h"
#include "Core/KzrBackendMaterialCalls.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrBackendTarnelNextImpl.h"
#include "Core/RenderContext.h"
#include "Core/Scene.h"
#include "Core/WorldGpu.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/MaterialXLoader.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "Material/Texture/TextureBase.h"
#include "Material/Texture/UdimTexture.h"

#include <Base/Lock.h>
#include <Base/Thread/ThreadPool.h>

#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace TarnelNext
{

// The caller receives a raw pointer and gives it up through onDelete. Contexts and scenes stay in
// a unique_ptr until they are fully set up, so an exception on the way frees them.
void* KzrBackendTarnelNext::onCreate(NodeType type, int subtype)
{
    KzrBackendTarnelNextImpl& state = *m_impl;
    switch (type)
    {
    case Shape:
    case Light:
    case Camera:
    case Texture:
        return state.m_nodeFactory->create(type, subtype);
    case Context:
    {
        RenderContext::Config config;
        config.m_materialSystem = state.m_materialSystem.get();
        auto context = std::make_unique<RenderContext>(config);
        Options& options = context->getOptions();
        options.m_useRtHw = Options::detectRtHW(state.m_devices) ? 1 : 0;
        int32_t value = 0;
        // The variable is read into an int32_t, so only whole numbers reach the fog options. When
        // it is not defined, the option keeps the value the context gave it.
        if (EnvVariable::isDefined("TNN_FOG_DISTANCE", &value))
            options.m_fogDistance = static_cast<float>(value);
        // Cleared so that the fog distance cannot carry over into the height.
        value = 0;
        if (EnvVariable::isDefined("TNN_FOG_HEIGHT", &value))
            options.m_fogHeight = static_cast<float>(value);
        // The pool is made by init, as is the device list used above and for scenes, so init has
        // to run before contexts and scenes are created.
        context->setThreadPool(state.m_threadPool);
        return context.release();
    }
    case FrameBuffer:
        return new FrameBufferHostBase<float4, f4_f4>();
    case Scene:
    {
        auto scene = std::make_unique<TarnelNext::Scene>();
        // Every usable device, the host included, gets a GPU world.
        scene->setWorldMaker(WorldGpu::make);
        scene->setDevices(state.m_devices, state.m_materialSystem.get(), state.m_nodeFactory.get(),
                          state.m_integratorCpu, state.m_integratorGpu, nullptr, nullptr);
        return scene.release();
    }
    default:
    {
        // Material nodes, material roots and principled materials come from
        // the material system; scenes come with the scene; every other value
        // is no kind of object.
        bool handled = false;
        // Success is reported through handled and not through the pointer, so a null result for a
        // material kind is returned as it is and does not throw.
        void* made = BackendMaterialCalls::create(*state.m_materialSystem, this, type, subtype, handled);
        if (handled)
            return made;
        TNN_BACKEND_THROW();
    }
    }
}

// Translations and scales hold three floats per instance and rotations four, all packed. Instance
// 2 therefore reads t[6] to t[8], q[8] to q[11] and s[6] to s[8]. A missing array or a count below
// 1 returns quietly, while a prototype that is not a shape throws before any instance is made.
void KzrBackendTarnelNext::onCreateInstanceBatch(void* prototype, const float* t, const float* q, const float* s,
                                                 int count, void** out)
{
    // Without an out array nobody could ever release the instances: none are made.
    if (!prototype || count <= 0 || !t || !q || !s || !out)
        return;
    auto* parent = static_cast<Tarnel::Node*>(prototype);
    if (parent->getType() != Tarnel::NODE_SHAPE)
        TNN_BACKEND_THROW();
    for (int i = 0; i < count; ++i)
    {
        Node* node = m_impl->m_nodeFactory->create(Tarnel::NODE_SHAPE, Tarnel::SHAPE_INSTANCE);
        auto* instance = static_cast<InstancedShape*>(node);
        instance->setParent(static_cast<const ShapeBase*>(parent));
        const size_t i3 = size_t(i) * 3;
        const size_t i4 = size_t(i) * 4;
        instance->setTranslation({t[i3], t[i3 + 1], t[i3 + 2], 0.0f}, 0);
        instance->setQuaternion({q[i4], q[i4 + 1], q[i4 + 2], q[i4 + 3]}, 0);
        instance->setScale({s[i3], s[i3 + 1], s[i3 + 2], 0.0f}, 0);
        // Written inside the loop, so if a later creation throws, the caller's array already holds
        // the instances made so far.
        out[i] = instance;
    }
}

// Queued jobs, such as texture uploads, may still use the object, so the pool is drained before
// the reference is dropped. The object is given up by reference count and not deleted directly,
// since others may hold it too.
void KzrBackendTarnelNext::onDelete(void* handle)
{
    if (!handle)
        return;
    if (m_impl->m_threadPool)
        m_impl->m_threadPool->waitForCompletion();
    static_cast<Tarnel::Node*>(handle)->removeReference();
}

int KzrBackendTarnelNext::onGetType(void* handle) const
{
    return handle ? static_cast<Tarnel::Node*>(handle)->getType() : -1;
}

// The pool is handed out without adding a reference. A later init releases the back end's own
// reference to it, so a caller should not keep the pointer across that call.
void* KzrBackendTarnelNext::get(const char* name) const
{
    if (name && *name && keyHash(name) == keyHash("threadpool"))
        return m_impl->m_threadPool;
    return nullptr;
}

// A null argument or a handle that is not a texture returns early and leaves out untouched.
void KzrBackendTarnelNext::ImageGetTexel(void* image, int x, int y, float* out)
{
    if (!image || !out || static_cast<Tarnel::Node*>(image)->getType() != Texture)
        return;
    // The texel is read once the texture's uploads have run.
    if (m_impl->m_threadPool)
        m_impl->m_threadPool->waitForCompletion();
    const float4 texel = static_cast<const TextureBase*>(static_cast<Tarnel::Node*>(image))->get(x, y, 0);
    out[0] = texel.x;
    out[1] = texel.y;
    out[2] = texel.z;
    out[3] = texel.w;
}

void KzrBackendTarnelNext::onSetCustomTexture(uint32_t index, CustomTextureFunction function, const char* source)
{
    // The function's name stands between "void " and the first opening
    // parenthesis; a text without either, or with the parenthesis first,
    // names no function and is refused.
    const std::string text = source ? source : "";
    const size_t word = text.find("void");
    const size_t parenthesis = text.find('(');
    if (word == std::string::npos || parenthesis == std::string::npos || parenthesis <= word + 5)
        TNN_BACKEND_THROW();
    // The entry is looked up only after the text has been accepted, so a refused source leaves the
    // old function in place. For "void foo(int x)" the word is at 0 and the parenthesis at 8, so
    // the name is the 3 characters from position 5, "foo". With "void (" the parenthesis is at 5,
    // which leaves no name and throws.
    MaterialSystem::CustomTextureFuncSet& entry = m_impl->m_materialSystem->getCustomTextures()[index];
    entry.m_func = function;
    entry.m_name = text.substr(word + 5, parenthesis - (word + 5));
    entry.m_code = text;
}

// Loads the document into a shader graph and wraps its root in a new material that the caller
// receives. If the loader gives no root, the material is still returned, with a null surface and
// no dependents.
void* KzrBackendTarnelNext::createMtlx(const char* document, const char* folder)
{
    KzrBackendTarnelNextImpl& state = *m_impl;
    if (!state.m_materialSystem || !state.m_nodeFactory)
        TNN_BACKEND_THROW();
    ShaderNodeBase* root = MaterialXLoader::load(this, document, folder, state.m_materialSystem.get(),
                                                 state.m_textureCache.get());
    auto* material = new GraphMaterialDesc(state.m_nodeFactory->assignMaterialRootCount(), this);
    material->m_surface = root;
    // Every node and texture reachable from the root becomes a dependent of
    // the material; each node is expanded once, so shared nodes and cycles
    // end the walk.
    std::vector<const ShaderNodeBase*> stack;
    stack.reserve(128);
    std::unordered_set<const ShaderNodeBase*> visited;
    if (root)
        stack.push_back(root);
    while (!stack.empty())
    {
        const ShaderNodeBase* node = stack.back();
        stack.pop_back();
        // A node is marked when it is taken off the stack, not when it is pushed, so it can be
        // waiting there twice. If two nodes share one input, the second copy is dropped here.
        if (!visited.insert(node).second)
            continue;
        if (node->getShaderNodeType() == NODE_IMAGE_TEXTURE)
        {
            const auto* texture = static_cast<const ImageTexture*>(node)->getTexture();
            if (texture)
            {
                material->addDependent(texture);
                // A tiled texture stands for a 10 by 10 grid of textures, so each tile is
                // registered besides the texture itself.
                if (texture->getTextureType() == TEX_UDIM)
                {
                    const auto* tiles = static_cast<const UdimTexture*>(texture);
                    for (int v = 0; v < 10; ++v)
                        for (int u = 0; u < 10; ++u)
                            material->addDependent(tiles->getUdim(u, v));
                }
            }
        }
        material->addDependent(node);
        // Null inputs are left out, so the nodes on the stack can be used without a test.
        for (int j = 0; j < node->getNConnections(); ++j)
            if (const ShaderNodeBase* input = node->getTraversedInput(j))
                stack.push_back(input);
    }
    return material;
}
} // namespace TarnelNext
