// Saving the current scene of a render context as a scene stream, and loading
// one back, from memory or from a file.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <Base/LogWriter.h>
#include <HostFile.h>

#include "Renderer/RenderContextNode.h"
#include "Scene/DataStream.h"
#include "Scene/Scene.h"
#include "Scene/SceneSerialization.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ApiNodes.h"

namespace Tarnel
{
uint8_t* Api::serialize(Node* renderContext, unsigned long long* size)
{
    return apiEntry([&]() -> uint8_t* {
        auto* context = nodeAs<RenderContextNode>(renderContext, NODE_RENDER_CONTEXT);
        if (!context || !size)
        {
            s_error.m_code = 1;
            return nullptr;
        }
        DataStream stream;
        SceneSerialization::serialize(context->getCurrentScene(), &context->getOptions(), stream);
        const uint64_t bytes = stream.getSize();
        auto* out = new (std::nothrow) uint8_t[bytes];
        TN_ASSERT(out, "no memory for the serialized scene", 4);
        std::memcpy(out, stream.data(), bytes);
        *size = bytes;
        return out;
    });
}

void Api::deserialize(Node* renderContext, const void* data, unsigned long long size)
{
    apiEntryVoid([&] {
        auto* context = nodeAs<RenderContextNode>(renderContext, NODE_RENDER_CONTEXT);
        RenderContextNode* current = m_impl ? m_impl->getCurrentRenderContext() : nullptr;
        Scene* scene = current ? current->getCurrentScene() : nullptr;
        if (!context || !scene)
        {
            s_error.m_code = 1;
            return;
        }
        if (!data)
        {
            s_error.m_code = 14;
            return;
        }
        DataStream stream(data, size);
        SceneSerialization::deserialize(*scene, &context->getOptions(), stream);
    });
}

void Api::deserialize(const char* path, Node* renderContext)
{
    s_error.clear();
    // Only a regular file is read (HostFile): a FIFO, a device or a folder
    // is refused like an empty file instead of blocking or reading forever.
    HostFile file(path);
    const uint64_t length = file.Size();
    if (!file.IsOpen() || length == 0)
    {
        LogWriter::getInstance().print(LOG_ERROR, "The file %s was empty\n", path ? path : "(null)");
        s_error.m_code = 3;
        return;
    }
    // The stream's camera replaces the cameras of the render context.
    auto* context = nodeAs<RenderContextNode>(renderContext, NODE_RENDER_CONTEXT);
    RenderContextNode* current = m_impl ? m_impl->getCurrentRenderContext() : nullptr;
    if (Scene* scene = current ? current->getCurrentScene() : nullptr; context && scene)
    {
        if (getNNodes(renderContext, NODE_CAMERA) != 0)
        {
            Node** cameras = getNodes(renderContext, NODE_CAMERA);
            for (Node** c = cameras; c && *c; ++c)
                scene->remove(*c);
            deleteNodePtrArray(cameras);
        }
    }
    std::string bytes;
    if (!file.ReadAll(bytes))
    {
        s_error.m_code = 3;
        return;
    }
    deserialize(renderContext, bytes.data(), static_cast<unsigned long long>(length));
}

void Api::freeSerializationMem(void* data)
{
    s_error.clear();
    delete[] static_cast<uint8_t*>(data);
}
} // namespace Tarnel
