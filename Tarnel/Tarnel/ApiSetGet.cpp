// The value interface: every engine node is changed and read through a few
// calls taking a node, a key and a value of one shape. The float, four-float,
// unsigned and node-valued setters and the float getter lower-case the key;
// get1u, setString, getString, setPtr and the node-valued getter match it
// exactly. Most float and unsigned keys are entries of the implementation's
// dispatch tables; the rest are handled here by node kind.
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include <Base/Error.h>
#include <Math/Truncate.h>

#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "Light/GonioPhotometricLight.h"
#include "Light/LightBase.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Material/MaterialSystemBase.h"
#include "PostEffect/PostEffectBase.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ApiNodes.h"
#include "Tarnel/ApiVolumes.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace Tarnel
{
namespace
{
// A substring test, so it also matches in the middle of a key.
bool contains(std::string_view key, std::string_view part)
{
    return key.find(part) != std::string_view::npos;
}

// A null key equals nothing, which lets callers such as getString pass their key on unchecked.
bool equals(const char* key, const char* expected)
{
    return key && std::strcmp(key, expected) == 0;
}

// The texture system's out-of-core cache with the render context's flag and
// path.
void reopenTextureCache(DefaultTextureSystem* textures, const GlobalOption& global)
{
    // Callers store the new flag or path in the options first, since both are read from there at
    // this moment. Without a default texture system there is no cache to reopen and nothing
    // happens.
    if (textures)
        textures->initializeFileCache(global.m_oocCacheOnDisk, global.m_oocCachePath.c_str());
}

// Shape keys after which the whole shape is rebuilt.
bool rebuildsShape(std::string_view key)
{
    // The substring test covers the whole family at once, such as "visible", "visible.shadow" and
    // "visible.reflection.glossy".
    if (contains(key, "visible"))
        return true;
    // These have to match in full, so "subd" rebuilds the shape but "subd.creaseweight" does not.
    for (std::string_view k :
         {"subd", "displacementscalerange", "invisible", "visibleprimaryonly", "ignoreshadowray", "shadowcatcher",
          "reflectioncatcher"})
        if (key == k)
            return true;
    return false;
}

// Gives null for an unknown name. An entry can exist with only one of its two accessors, so a hit
// alone does not mean the key can be both set and read.
template <class Table>
auto* findEntry(Table& table, const char* name)
{
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// Accepts both material kinds, then checks the class, so the result is null for a null node,
// another kind or a class that does not fit.
MaterialNode* asMaterialNode(Node* node)
{
    return isMaterialNode(node) ? dynamic_cast<MaterialNode*>(node) : nullptr;
}

// Sizes a frame buffer; storage that cannot be had leaves it 0 x 0 and is
// reported as a failed allocation (code 2), never as a silent empty buffer.
void resizeFrameBuffer(FrameBufferBase& frameBuffer, int64_t width, int64_t height)
{
    // Both sides must fit an int, as setSize takes ints. This bound also keeps the 64-bit product
    // below from overflowing, since (2^31 - 1) squared is less than 2^63.
    constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
    if (width < 0 || height < 0 || width > kLargest || height > kLargest)
    {
        // Reports code 4 and returns before setSize, so the buffer keeps its present size.
        s_error.m_code = 4;
        std::snprintf(s_error.m_message, sizeof s_error.m_message, "frame buffer size %lld x %lld out of range",
                      static_cast<long long>(width), static_cast<long long>(height));
        return;
    }
    frameBuffer.setSize(static_cast<int>(width), static_cast<int>(height));
    const int2 size = frameBuffer.getSize();
    // Success is judged by reading the size back. A request without pixels, such as 0 x 100, skips
    // the check because it needs no storage.
    if (width * height > 0 && (size.x != width || size.y != height))
    {
        s_error.m_code = 2;
        std::snprintf(s_error.m_message, sizeof s_error.m_message,
                      "frame buffer of %lld x %lld pixels could not be allocated", static_cast<long long>(width),
                      static_cast<long long>(height));
    }
}
} // namespace

// A single float is the x lane with the others at 0, so "scale" with 2 on a shape stores (2, 0, 0,
// 0), not a uniform scale.
void Api::set(Node* node, const char* key, float value)
{
    set(node, key, value, 0.f, 0.f, 0.f);
}

void Api::set(Node* node, const char* key, float x, float y, float z, float w)
{
    apiEntryVoid([&] {
        // A null node is ignored here without an error code, unlike in get1u, setString, setPtr
        // and set1f.
        if (!node || !m_impl)
            return;
        char name[kKeySize];
        // The lower-case copy goes into a local buffer, leaving the caller's string alone. It has
        // to come before the lookups, as the table keys are in lower case.
        lowerKeyOrRefuse(key, name);
        const float4 v{x, y, z, w};
        // The node's kind picks the branch and a cast then confirms the class. If the two
        // disagree, or the kind has no branch, the call does nothing.
        switch (node->getType())
        {
        case NODE_SHAPE:
            if (auto* shape = dynamic_cast<ShapeBase*>(node))
            {
                // ApiImpl::set already notifies with 1 or 2 when it changes something. The
                // notification of all bits below is added for rebuild keys, and goes out even if
                // the table did not know the key.
                m_impl->set(shape, name, v);
                if (rebuildsShape(name))
                    shape->notify(0xFFFFFFFFu);
            }
            break;
        case NODE_LIGHT:
            if (auto* light = dynamic_cast<LightBase*>(node))
                m_impl->set(light, name, v);
            break;
        case NODE_CAMERA:
            if (auto* camera = dynamic_cast<Camera*>(node))
                m_impl->set(camera, name, v);
            break;
        case NODE_MATERIAL:
        case NODE_MATERIAL_DESC:
            // Material values are set through the system that owns them, and it is the system, not
            // the node, that is notified.
            if (MaterialSystemBase* system = m_impl->getMaterialSystem())
                if (MaterialNode* material = asMaterialNode(node))
                {
                    system->set(material, name, v);
                    system->notify(0xFFFFFFFFu);
                }
            break;
        case NODE_TEXTURE:
            // The texture is notified only when the key was found and has a setter.
            if (auto* texture = dynamic_cast<TextureBase*>(node))
                if (auto* e = findEntry(m_impl->m_texF4, name); e && e->set)
                {
                    e->set(texture, v);
                    texture->notify(32);
                }
            break;
        case NODE_RENDER_CONTEXT:
            if (auto* context = dynamic_cast<RenderContextNode*>(node))
                m_impl->set(context, name, v);
            break;
        case NODE_FRAME_BUFFER:
            // Fractions are cut off before the range check, so 1920.9 asks for a width of 1920,
            // and a negative size is refused with code 4.
            if (auto* frameBuffer = dynamic_cast<FrameBufferBase*>(node); frameBuffer && equals(name, "resolution"))
                resizeFrameBuffer(*frameBuffer, truncateToInt(x), truncateToInt(y));
            break;
        case NODE_HETERO_VOLUME:
            if (auto* volume = dynamic_cast<HeteroVolumeNode*>(node))
            {
                // The volume is notified afterwards whether or not the key meant anything to it.
                ApiVolumes::set(*volume, name, v);
                volume->notify(0xFFFFFFFFu);
            }
            break;
        case NODE_POST_EFFECT:
            if (auto* effect = dynamic_cast<PostEffectBase*>(node))
            {
                // The effect takes a pointer, so the four values are gathered in an array in the
                // order x, y, z, w. It lives only for the duration of this call.
                float values[4] = {x, y, z, w};
                effect->set(name, values);
            }
            break;
        default:
            break;
        }
    });
}

// Returns the number of floats written to out, 0 meaning nothing was read and out is untouched. A
// caller that does not know the width of its key needs room for four floats.
int Api::get(Node* node, const char* key, float* out)
{
    return apiEntry([&]() -> int {
        if (!node || !m_impl || !out)
            return 0;
        char name[kKeySize];
        lowerKeyOrRefuse(key, name);
        float4 v{};
        // Copies the first n lanes of v and returns n, so the count reported always matches what
        // was written. With n = 0 nothing is copied.
        auto copyOut = [&](int n) {
            std::memcpy(out, &v, sizeof(float) * static_cast<size_t>(n));
            return n;
        };
        switch (node->getType())
        {
        case NODE_SHAPE:
            // Float4 keys first, then the unsigned keys, read as floats.
            if (auto* shape = dynamic_cast<ShapeBase*>(node))
            {
                if (auto* e = findEntry(m_impl->m_spF4, name))
                {
                    // A float4 key that can only be set, such as "eulerangle", ends the search
                    // here; the unsigned table is not tried.
                    if (!e->get)
                        return 0;
                    v = e->get(shape);
                    return copyOut(4);
                }
                if (auto* e = findEntry(m_impl->m_spU1, name); e && e->get)
                {
                    // These getters repeat the value in all four lanes, so the count is 4 even
                    // though the key holds one number.
                    v = e->get(shape);
                    return copyOut(4);
                }
            }
            return 0;
        case NODE_LIGHT:
            if (auto* light = dynamic_cast<LightBase*>(node))
                if (auto* e = findEntry(m_impl->m_ltF4, name); e && e->get)
                {
                    v = e->get(light);
                    return copyOut(4);
                }
            return 0;
        case NODE_CAMERA:
            // The count depends on the table that held the key: "position" gives 4, "sensorsize"
            // 2, "fov" 1 and an unknown key 0.
            if (auto* camera = dynamic_cast<Camera*>(node))
                return copyOut(m_impl->get(camera, name, v));
            return 0;
        case NODE_MATERIAL:
            // The simple material's keys (MatF4, then MatF) have no accessors
            // until the simple material system is part of the build.
            return 0;
        case NODE_RENDER_CONTEXT:
            if (auto* context = dynamic_cast<RenderContextNode*>(node))
            {
                const int n = m_impl->get(context, name, v);
                return copyOut(n);
            }
            return 0;
        default:
            return 0;
        }
    });
}

void Api::set1u(Node* node, const char* key, uint32_t value)
{
    apiEntryVoid([&] {
        if (!node || !m_impl)
            return;
        char name[kKeySize];
        lowerKeyOrRefuse(key, name);
        switch (node->getType())
        {
        case NODE_LIGHT:
            if (auto* light = dynamic_cast<LightBase*>(node))
            {
                // 0xFFFFFFFF is stored as -1, 0 to 3 are kept, and anything larger becomes 3, so 7
                // ends up as 3.
                if (equals(name, "lightgroup"))
                    light->m_lightGroup = value == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(value < 3u ? value : 3u);
                // Sent for every key, also one that changed nothing.
                light->notify(0xFFFFFFFFu);
            }
            break;
        case NODE_SHAPE:
            if (auto* shape = dynamic_cast<ShapeBase*>(node))
            {
                // A known key without a setter stops here. Only a name missing from the table goes
                // on to the empty-key case, which replaces the whole flag word with the value.
                if (auto* e = findEntry(m_impl->m_spU1, name))
                {
                    if (e->set)
                    {
                        e->set(shape, value);
                        shape->notify(1);
                    }
                }
                else if (name[0] == '\0')
                {
                    shape->m_flags = value;
                    shape->notify(1);
                }
            }
            break;
        case NODE_TEXTURE:
            if (auto* texture = dynamic_cast<TextureBase*>(node))
            {
                if (auto* e = findEntry(m_impl->m_texU1, name); e && e->set)
                {
                    e->set(texture, value);
                    texture->notify(32);
                }
                // Goes out for unknown keys as well; a key with a setter therefore notifies twice,
                // first with 32 and then with all bits.
                texture->notify(0xFFFFFFFFu);
            }
            break;
        case NODE_RENDER_CONTEXT:
            if (auto* context = dynamic_cast<RenderContextNode*>(node))
            {
                // The setter has to run before the cache is reopened below, because
                // reopenTextureCache reads the flag from the options it may just have changed.
                if (auto* e = findEntry(m_impl->m_rcU1, name); e && e->set)
                    e->set(context, value);
                GlobalOption& global = context->getGlobalOptions();
                // Any key containing "ooc" reopens the cache, even if its value is the same as
                // before.
                if (contains(name, "ooc"))
                    reopenTextureCache(m_impl->getTextureSystem(), global);
                // Tested in addition to the table, not instead of it. "mps" is reduced to 0 or 1,
                // and "aoraycount" is kept at 1 or more, so 0 is stored as 1.
                if (equals(name, "mps"))
                    global.m_useMps = value != 0 ? 1 : 0;
                else if (equals(name, "aoraycount"))
                    context->getOptions().m_aoRayCount = value == 0 ? 1 : value;
            }
            break;
        default:
            break;
        }
    });
}

// The key is compared as given, so "Type" is not "type". A result of 0 can be a real value or mean
// that the key is unknown or unreadable.
uint32_t Api::get1u(Node* node, const char* key)
{
    return apiEntry([&]() -> uint32_t {
        if (!node)
        {
            s_error.m_code = 1;
            return 0;
        }
        if (!key || !m_impl)
            return 0;
        // Answered before the switch, so it works for any node, including kinds that have no
        // branch below.
        if (equals(key, "type"))
            return static_cast<uint32_t>(node->getType());
        switch (node->getType())
        {
        case NODE_TEXTURE:
            if (auto* texture = dynamic_cast<TextureBase*>(node))
                if (auto* e = findEntry(m_impl->m_texU1, key); e && e->get)
                    return e->get(texture);
            return 0;
        case NODE_RENDER_CONTEXT:
            if (auto* context = dynamic_cast<RenderContextNode*>(node))
                if (auto* e = findEntry(m_impl->m_rcU1, key); e && e->get)
                    return e->get(context);
            return 0;
        case NODE_MATERIAL:
            // Needs the graph material system to be active and the node to be one of its shader
            // nodes; otherwise the answer is 0.
            if (equals(key, "material.type") && dynamic_cast<GraphMaterialSystem*>(m_impl->getMaterialSystem()))
                if (auto* shaderNode = dynamic_cast<gm::ShaderNodeBase*>(node))
                    return shaderNode->m_type;
            return 0;
        default:
            return 0;
        }
    });
}

// Takes values too wide for set1u. A frame buffer of 1920 x 1080 is 0x0000043800000780: 0x780 =
// 1920 in the low half and 0x438 = 1080 in the high half.
void Api::set1u64(Node* node, const char* key, uint64_t value)
{
    apiEntryVoid([&] {
        if (!node || !m_impl)
            return;
        char name[kKeySize];
        lowerKeyOrRefuse(key, name);
        // The value is handed to each device that exists, since null slots are skipped; the render
        // context itself stores nothing.
        if (isKind(node, NODE_RENDER_CONTEXT) && equals(name, "version"))
            for (kvn::Device* device : m_impl->getDevices())
                if (device)
                    DeviceLayer::setBuildStamp(device, value);
        // "resolution" of a frame buffer as integers: width in the low and
        // height in the high 32 bits.
        if (auto* frameBuffer = dynamic_cast<FrameBufferBase*>(node); frameBuffer && equals(name, "resolution"))
            resizeFrameBuffer(*frameBuffer, static_cast<int64_t>(value & 0xFFFFFFFFu), static_cast<int64_t>(value >> 32));
    });
}

void Api::setString(Node* node, const char* key, const char* value)
{
    apiEntryVoid([&] {
        if (!node)
        {
            s_error.m_code = 1;
            return;
        }
        if (!key || !value || !m_impl)
            return;
        // Handled before the kind check, because every node can be named while the remaining keys
        // belong to render contexts.
        if (equals(key, "name"))
        {
            node->setName(value);
            return;
        }
        auto* context = nodeAs<RenderContextNode>(node, NODE_RENDER_CONTEXT);
        if (!context)
            return;
        GlobalOption& global = context->getGlobalOptions();
        // The last key form is "usertexture" plus one digit from 0 to 3: "usertexture2" addresses
        // slot 2, and "usertexture12" is refused because a thirteenth character follows. Testing
        // from left to right stops at the terminator, so no character past the end is read.
        if (equals(key, "samplertype"))
            global.setSamplerName(value);
        else if (equals(key, "ooccachepath"))
        {
            // The path must be stored first, as the cache is reopened with the path found in the
            // options.
            global.setOocCachePath(value);
            reopenTextureCache(m_impl->getTextureSystem(), global);
        }
        else if (std::strncmp(key, "usertexture", 11) == 0 && key[11] >= '0' && key[11] <= '3' && key[12] == '\0')
        {
            // Only the graph material system compiles user texture code; the
            // base material system ignores it.
            if (m_impl->getMaterialSystem())
                m_impl->getMaterialSystem()->setUserTextureCode(key[11] - '0', value);
        }
    });
}

const char* Api::getString(Node* node, const char* key)
{
    return apiEntry([&]() -> const char* {
        // nodeAs yields null for a null node and for another kind alike, so both cases report code
        // 1.
        auto* context = nodeAs<RenderContextNode>(node, NODE_RENDER_CONTEXT);
        if (!context)
        {
            s_error.m_code = 1;
            return nullptr;
        }
        // An unknown or null key returns null without setting an error code.
        return equals(key, "samplertype") ? context->getGlobalOptions().getSamplerName() : nullptr;
    });
}

void Api::setPtr(Node* node, const char* key, const float* data, uint32_t count)
{
    apiEntryVoid([&] {
        if (!node)
        {
            s_error.m_code = 1;
            return;
        }
        // A null node was reported above, but a node of another kind is simply ignored.
        auto* volume = isKind(node, NODE_HETERO_VOLUME) ? dynamic_cast<HeteroVolumeNode*>(node) : nullptr;
        if (!volume)
            return;
        // The curve takes an int count; larger counts cannot be stored.
        if (count > static_cast<uint32_t>(INT32_MAX))
            ErrorStruct::processError(__FILE__, __LINE__, "count <= INT32_MAX", "lookup table too large", 4);
        // The key selects the channel whose lookup table is replaced. The count was checked just
        // before, so the cast to int cannot turn negative.
        volume->setMap(ApiVolumes::channelOf(key), static_cast<int>(count), data);
        volume->notify(0xFFFFFFFFu);
    });
}

void Api::set1f(Node* node, float value, int set, int vertex)
{
    apiEntryVoid([&] {
        if (!node)
        {
            s_error.m_code = 1;
            return;
        }
        auto* shape = nodeAs<ShapeBase>(node, NODE_SHAPE);
        if (!shape)
            return;
        // There are four value sets, 0 to 3, and the vertex must lie below the shape's vertex
        // count, so a shape without vertices refuses every index. The check raises code 4 before
        // anything is written.
        if (set < 0 || set > 3 || vertex < 0 || vertex >= shape->getNVtx())
            ErrorStruct::processError(__FILE__, __LINE__, "0 <= set && set <= 3 && 0 <= vtx && vtx < nVtx",
                                      "out of range", 4);
        shape->setVertexValue(set, vertex, value);
        shape->notify(0xFFFFFFFFu);
    });
}
} // namespace Tarnel
