// What the renderer does when the core creates a node: the node's mirror and
// engine object, and the values that only creation brings (pixels, sizes,
// mesh and curve arrays, an instance's prototype, an IES light's cone), and
// the schema the engine defines (supported material node types, the inputs
// of each material node).
#include "Common/Image/ImageIo.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrPlugin/CoreNodeProperties.h"
#include "Core/KzrPlugin/KZRNodeEx_Image.h"
#include "Core/KzrPlugin/KZRNodeEx_Light.h"
#include "Core/KzrPlugin/KZRNodeEx_Material.h"
#include "Core/KzrPlugin/KZRNodeEx_Scene.h"
#include "Core/KzrPlugin/KZRNodeEx_Shape.h"
#include "Core/KzrPlugin/RendererErrors.h"
#include "Core/KzrPlugin/RendererNext.h"
#include "Core/KernelTypes.h"
#include "Material/MaterialSystem.h"
#include "Material/Texture/TextureTypes.h"
#include "Material/MaterialSystem/MaterialXSupport.h"

#include <Image/DxtDecoder.h>
#include <Lut/CubeParser.h>
#include <engineplugin/InputChecks.h>
#include <Math/Half.h>

#include <HostFile.h>
#include <Kaltor.h>
#include <ObrinSG.h>
#include <SchemaKeys.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace RendererTarnelNext
{
namespace
{
// Used for buffers as well as images.
constexpr const char* kWrongImageFormat = "wrong image format";

// The decoder's result is released with free, so unique_ptr must not use its default delete.
struct FreeDeleter
{
    void operator()(unsigned char* p) const { std::free(p); }
};

// Builds the engine's name for a pixel array: prefix "data8x" with 4 channels gives "data8x4".
// Callers have already limited the channels to 1..4, so the longest name, "data16x4", fits the 16
// bytes with its terminator.
std::string dataKey(const char* prefix, uint32_t channels)
{
    char key[16];
    std::snprintf(key, sizeof key, "%s%u", prefix, channels);
    return key;
}

// The bytes a w x h x c image of elements of `size` bytes needs; false when
// the count overflows.
bool imageBytes(uint64_t w, uint64_t h, uint64_t c, uint64_t size, uint64_t& bytes)
{
    // Multiplies step by step and stops at the first overflow, so bytes holds the answer only when
    // the result is true. An image of 1920 x 1080 with 4 channels of 2 bytes needs 16588800.
    return !__builtin_mul_overflow(w, h, &bytes) && !__builtin_mul_overflow(bytes, c, &bytes) &&
           !__builtin_mul_overflow(bytes, size, &bytes);
}
} // namespace

// Puts the mirror on the node under kMirrorKey, as the base pointer type that the property
// handlers read back. The typed pointer is returned so that the caller can go on using the derived
// class.
template <class Mirror>
std::shared_ptr<Mirror> RendererNext::storeMirror(Node* node, std::shared_ptr<Mirror> mirror)
{
    node->properties.AddProperty(kMirrorKey, MirrorPtr(mirror));
    return mirror;
}

// Does nothing when the backend has no material system. The cast is unchecked: backend() must be a
// KzrBackendTarnelNext.
void RendererNext::EnableMaterialX()
{
    if (TarnelNext::MaterialSystem* system =
            static_cast<TarnelNext::KzrBackendTarnelNext&>(backend()).GetMaterialSystem())
        system->enableMaterialX();
}

// Picks the work by node type. A null node is ignored, while a type with no case is refused.
// Errors from the engine in any branch pass through translateEngineErrors.
void RendererNext::OnNodeCreated(Node* node)
{
    if (!node)
        return;
    KzrBackend* facade = &backend();
    translateEngineErrors([&] {
        switch (node->type)
        {
        case NodeTypes::Scene:
            // The scene's mirror is kept in m_sceneMirrors as well as on the node, so both hold a
            // share in it.
            m_sceneMirrors.insert(storeMirror(node, std::make_shared<KZRNodeEx_Scene>(node, facade, m_mirrors)));
            return;
        case NodeTypes::Camera:
            storeMirror(node, std::make_shared<KZRNodeEx_Camera>(node, facade, m_mirrors));
            ResetCameraLensParams(node);
            return;
        case NodeTypes::Image: createImage(node); return;
        case NodeTypes::FrameBuffer:
        {
            // Both engines take the same formats and sizes; the pixels are
            // had now or the frame buffer is refused.
            Tarnel::checkFrameBufferFormat(
                node->properties.GetProperty<kzr_framebuffer_format>(KZR_FRAMEBUFFER_FORMAT), node);
            const kzr_framebuffer_desc desc = node->properties.GetProperty<kzr_framebuffer_desc>(KZR_FRAMEBUFFER_DESC);
            char text[128];
            // The size is read back as int below, so a side above 2147483647 could not be
            // compared.
            if (desc.fb_width > static_cast<uint32_t>(INT32_MAX) || desc.fb_height > static_cast<uint32_t>(INT32_MAX))
            {
                std::snprintf(text, sizeof text, "frame buffer size %u x %u out of range", desc.fb_width,
                              desc.fb_height);
                fail(KZR_ERROR_INVALID_PARAMETER, text, node);
            }
            auto mirror = storeMirror(
                node, std::make_shared<KZRNodeEx_Base>(node, facade, KzrBackend::FrameBuffer, 0, m_mirrors));
            facade->onSetF4(mirror->GetHandle(), "resolution", static_cast<float>(desc.fb_width),
                            static_cast<float>(desc.fb_height), 0.0f, 0.0f);
            // Reading the resolution back is how a failed allocation is noticed. Starting from 0
            // makes values the engine leaves untouched count as a mismatch.
            int width = 0;
            int height = 0;
            facade->onGetInt2(mirror->GetHandle(), "resolution", &width, &height);
            // A frame buffer with a zero side has no pixels to allocate and skips the test. The
            // product is formed in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and look
            // empty.
            if (uint64_t(desc.fb_width) * desc.fb_height > 0 &&
                (uint32_t(width) != desc.fb_width || uint32_t(height) != desc.fb_height))
            {
                std::snprintf(text, sizeof text, "frame buffer of %u x %u pixels could not be allocated",
                              desc.fb_width, desc.fb_height);
                fail(KZR_ERROR_OUT_OF_VIDEO_MEMORY, text, node);
            }
            return;
        }
        case NodeTypes::Mesh: createMesh(node); return;
        case NodeTypes::Instance:
        {
            // An instance has no geometry of its own; its engine object is linked to that of the
            // prototype through "parent". The prototype therefore has to exist in the engine
            // before the instance is created.
            SGNode* prototype = node->properties.GetProperty<SGNode*>(KZR_INSTANCE_BASE_SHAPE);
            auto mirror = storeMirror(node, std::make_shared<KZRNodeEx_Shape>(node, facade, 2, m_mirrors));
            const void* items[1] = {handleOf(prototype)};
            facade->onSetPtrSet(mirror->GetHandle(), "parent", items, nullptr);
            return;
        }
        case NodeTypes::PointLight:
        case NodeTypes::DirectionalLight:
        case NodeTypes::SpotLight:
        case NodeTypes::EnvironmentLight:
        case NodeTypes::SkyLight:
        case NodeTypes::SphereLight:
        case NodeTypes::DiskLight:
        {
            // The table has five entries and is indexed by type - 7, so it serves node types 7 to
            // 11: type 8 gives index 1 and kind 2. Sphere and disk lights are tested first and do
            // not reach the index. A new light type needs either a test of its own or a value that
            // fits the table.
            static constexpr int32_t kKinds[] = {0, 2, 1, 5, 7};
            const uint32_t type = static_cast<uint32_t>(node->type);
            const int32_t kind = node->type == NodeTypes::SphereLight ? 8
                                 : node->type == NodeTypes::DiskLight ? 9
                                                                      : kKinds[type - 7];
            storeMirror(node, std::make_shared<KZRNodeEx_Light>(node, facade, kind, m_mirrors));
            return;
        }
        case NodeTypes::IESLight:
        {
            // Made as kind 1, a number the table above also holds. The two angles are sent here
            // because the other light types get no such values at creation.
            auto mirror = storeMirror(node, std::make_shared<KZRNodeEx_Light>(node, facade, 1, m_mirrors));
            facade->onSetF4(mirror->GetHandle(), "angle", 1.5707964f, 0.0f, 0.0f, 0.0f);
            facade->onSetF4(mirror->GetHandle(), "angleofprojection", 0.00034906584f, 0.0f, 0.0f, 0.0f);
            return;
        }
        // This node gets no mirror. It only carries the set of supported material node types for
        // the core to look up.
        case NodeTypes::MaterialSystem:
        {
            SGMaterialNodeTypeSet supported;
            for (const uint32_t type : supportedMaterialNodeTypes())
                supported.insert(static_cast<kzr_material_node_type>(type));
            storeAndNotify(node, KZR_MATERIAL_SYSTEM_NODE_TYPES, std::move(supported));
            return;
        }
        case NodeTypes::MaterialNode: createMaterialNode(node); return;
        case NodeTypes::LUT: checkLut(node); return;
        // These types are accepted without a mirror or an engine object, so creation succeeds and
        // nothing is sent.
        case NodeTypes::PostEffect:
        case NodeTypes::Composite:
        case NodeTypes::HeteroVolume:
        case NodeTypes::Grid: return;
        case NodeTypes::Buffer: createBuffer(node); return;
        case NodeTypes::Curve: createCurve(node); return;
        default: fail(KZR_ERROR_INVALID_PARAMETER_TYPE, "bad type", node);
        }
    });
}

void RendererNext::checkLut(Node* node)
{
    // The engine applies no lookup table, but it refuses one it could not
    // read, as the first engine does: a file that is not a readable regular
    // file, or a text that is not a table.
    const SGPropertySet& p = node->properties;
    // Text given in the node wins over the file name: the file is read only when this is empty.
    std::string text = p.GetProperty<SGString>(KZR_LUT_DATA);
    Tarnel::CubeTable table;
    bool read = !text.empty() || ReadHostFile(p.GetProperty<SGString>(KZR_LUT_FILENAME).c_str(), text);
    if (read)
    {
        // The parsed table is dropped at the end of the method; just the success of the parse
        // matters. The text is moved since it is not needed again.
        std::istringstream stream(std::move(text));
        read = Tarnel::CubeParser::parse(stream, table);
    }
    if (!read)
        fail(KZR_ERROR_INVALID_PARAMETER, "not able to create LUT", m_contextNode);
}

// Takes one of three ways: no pixels (a tile set or a file name), block-compressed pixels that are
// decoded first, or plain pixels. Each makes the mirror first and then hands its data to that
// mirror's handle.
void RendererNext::createImage(Node* node)
{
    KzrBackend& facade = backend();
    SGPropertySet& p = node->properties;
    const kzr_image_format format = p.GetProperty<kzr_image_format>(KZR_IMAGE_FORMAT);
    const kzr_image_desc desc = p.GetProperty<kzr_image_desc>(KZR_IMAGE_DESC);
    const SGByteArray data = p.GetProperty<SGByteArray>(KZR_IMAGE_DATA);
    // The name is optional, and a missing one counts as empty.
    const SGString name = p.HasProperty(KZR_OBJECT_NAME) ? p.GetProperty<SGString>(KZR_OBJECT_NAME) : SGString();
    const uint32_t c = format.num_components;
    const uint32_t t = format.type;
    const uint32_t w = desc.image_width;
    const uint32_t h = desc.image_height;

    if (!data)
    {
        // A tile set whose tiles arrive later, or a file the engine reads.
        const int32_t subtype = name.empty() ? TarnelNext::TEX_UDIM : TarnelNext::TEX_RGBA16F;
        auto mirror = storeMirror(node, std::make_shared<KZRNodeEx_Image>(node, &facade, subtype, m_mirrors));
        // With neither pixels nor a name there is nothing more to send; the texture stays without
        // a resolution for now.
        if (name.empty())
            return;
        // The file is read when the texture compiles; a name no reader takes
        // and a file that is not there (or is a FIFO, a device or a folder)
        // are refused now, as the core refuses them for the first engine.
        if (!TarnelNext::ImageIo::getInstance().hasReaderFor(name.c_str()))
            fail(KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Unsupported image format", node);
        // The file is opened just for this test, and the temporary is gone at the end of the
        // condition.
        if (!HostFile(name).IsOpen())
            fail(KZR_ERROR_IO_ERROR, "Can't load image", node);
        facade.onSetFromFile(contextHandle(), mirror->GetHandle(), name.c_str());
        // Cleared only after the engine has been given the name, so the node keeps no file name
        // from here on.
        storeAndNotify(node, KZR_OBJECT_NAME, SGString());
        return;
    }
    // Types 1 to 3 are plain elements of 1, 2 and 4 bytes; 4 is block-compressed data and has its
    // own branch below.
    if (t < 1 || t > 4)
        fail(KZR_ERROR_INVALID_PARAMETER, kWrongImageFormat, node);
    // Block-compressed data arrive decoded to 8-bit texels: their texture is
    // an 8-bit one, which is what takes "data8x4".
    const int32_t subtype = t == KZR_COMPONENT_TYPE_UINT8 || t == 4 ? TarnelNext::TEX_RGBA8 : TarnelNext::TEX_RGBA16F;
    auto mirror = storeMirror(node, std::make_shared<KZRNodeEx_Image>(node, &facade, subtype, m_mirrors));
    void* handle = mirror->GetHandle();
    // The pixel calls below pass no counts, so this is where the engine learns the image size. It
    // has to come before them.
    facade.onSetF4(handle, "resolution", static_cast<float>(w), static_cast<float>(h), 0.0f, 0.0f);

    const uint64_t size = p.GetProperty<SGUInt64>(KZR_IMAGE_DATA_SIZEBYTE);
    if (t == 4)
    {
        // The decoder is asked for 4 channels and the result goes to "data8x4", so the format must
        // say 4 too.
        if (c != 4)
            fail(KZR_ERROR_INVALID_PARAMETER, kWrongImageFormat, node);
        const uint32_t code = p.GetProperty<SGUInt>(KZR_NODE_IMAGE_COMPRESSED_FORMAT);
        // Three codes are accepted and become the family number the decoder takes: 48 gives 3, for
        // example. Any other code gives 0, which is refused on the next line.
        const int family = code == 46 ? 1 : code == 48 ? 3 : code == 50 ? 5 : 0;
        if (!family)
            fail(KZR_ERROR_INVALID_PARAMETER, "wrong format.type", m_contextNode);
        const uint32_t levels = p.GetProperty<SGUInt>(KZR_IMAGE_MIP_LEVEL_COUNT);
        // The decoder takes the size as unsigned, so a larger one is capped instead of wrapped: a
        // plain cast would turn 2^32 + 16 into 16.
        std::unique_ptr<unsigned char, FreeDeleter> decoded(dds_load__DATA_ONLY(
            data.get(), static_cast<unsigned>(std::min<uint64_t>(size, UINT32_MAX)), w, h, 4, 4,
            static_cast<int>(levels), family));
        if (!decoded)
            fail(KZR_ERROR_INVALID_PARAMETER, "DXT load fails", node);
        const void* items[1] = {decoded.get()};
        facade.onSetPtrSet(handle, "data8x4", items, nullptr);
        // The decoded texels are freed at once, so onSetPtrSet must be done with them when it
        // returns. The same holds for the temporary vectors further down.
        decoded.reset();
        // Size and format are rewritten to describe the decoded texels: 256 x 128 becomes 131072
        // bytes of four 8-bit channels.
        storeAndNotify(node, KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(uint64_t(w) * h * 4));
        storeAndNotify(node, KZR_IMAGE_FORMAT, kzr_image_format{4, KZR_COMPONENT_TYPE_UINT8});
        return;
    }
    if (c < 1 || c > 4)
        fail(KZR_ERROR_INVALID_PARAMETER, kWrongImageFormat, node);
    // The engine reads w x h x c elements: data that fall short are refused.
    const uint64_t elementSize = t == 1 ? 1 : t == 2 ? 2 : 4;
    uint64_t bytes = 0;
    // The overflow test has to come first, since bytes means nothing after an overflow. A 4 x 4
    // image with 3 channels of 2 bytes needs 96: a size of 95 is refused, and extra bytes at the
    // end are allowed.
    if (!imageBytes(w, h, c, elementSize, bytes) || bytes > size)
        fail(KZR_ERROR_INVALID_PARAMETER, kWrongImageFormat, node);
    if (t == 2)
    {
        // The "data16x" arrays are passed to the engine as 32-bit floats, so half values are
        // widened first. Dividing by 2 turns bytes back into elements, w x h x c of them.
        const uint64_t count = bytes / 2;
        std::vector<float> floats(count);
        const auto* halves = reinterpret_cast<const uint16_t*>(data.get());
        for (uint64_t i = 0; i < count; ++i)
        {
            Tarnel::half value;
            value.setBits(halves[i]);
            floats[i] = static_cast<float>(value);
        }
        const void* items[1] = {floats.data()};
        facade.onSetPtrSet(handle, dataKey("data16x", c).c_str(), items, nullptr);
        return;
    }
    // Types 1 and 3 already have the layout the engine takes and go straight from the node's
    // memory, with no copy. The local data pointer keeps that memory alive during the call.
    const void* items[1] = {data.get()};
    facade.onSetPtrSet(handle, dataKey(t == 1 ? "data8x" : "data16x", c).c_str(), items, nullptr);
}

// Turns a buffer into a texture of one row, with an element for each texel. Float elements are
// passed as they are; integers are narrowed to bytes.
void RendererNext::createBuffer(Node* node)
{
    KzrBackend& facade = backend();
    SGPropertySet& p = node->properties;
    const kzr_buffer_desc desc = p.GetProperty<kzr_buffer_desc>(KZR_BUFFER_DESC);
    const uint32_t e = desc.element_type;
    // Two element types are taken, and this runs before a mirror exists, so another type leaves
    // nothing behind in the engine.
    if (e != KZR_BUFFER_ELEMENT_TYPE_FLOAT32 && e != KZR_BUFFER_ELEMENT_TYPE_INT32)
        fail(KZR_ERROR_INVALID_PARAMETER, kWrongImageFormat, node);
    const int32_t subtype = e == KZR_BUFFER_ELEMENT_TYPE_FLOAT32 ? TarnelNext::TEX_RGBA16F : TarnelNext::TEX_RGBA8;
    auto mirror = storeMirror(
        node, std::make_shared<KZRNodeEx_Base>(node, &facade, KzrBackend::Texture, subtype, m_mirrors));
    void* handle = mirror->GetHandle();
    const SGByteArray data = p.GetProperty<SGByteArray>(KZR_BUFFER_DATA);
    const uint32_t n = desc.nb_element;
    const uint32_t c = desc.element_channel_size;
    // The width is the number of elements, not of values: 100 elements of 3 channels make a 100 x
    // 1 texture.
    facade.onSetF4(handle, "resolution", static_cast<float>(n), 1.0f, 0.0f, 0.0f);
    if (c < 1 || c > 4 || !data)
        fail(KZR_ERROR_INVALID_PARAMETER, kWrongImageFormat, node);
    if (e == KZR_BUFFER_ELEMENT_TYPE_FLOAT32)
    {
        const void* items[1] = {data.get()};
        facade.onSetPtrSet(handle, dataKey("data16x", c).c_str(), items, nullptr);
    }
    else
    {
        // 32-bit integers become one byte each, every element converted
        // (values clamped to 0..255) rather than the bytes reinterpreted.
        const uint64_t count = uint64_t(n) * c;
        std::vector<uint8_t> bytes(count);
        const auto* values = reinterpret_cast<const int32_t*>(data.get());
        for (uint64_t i = 0; i < count; ++i)
            bytes[i] = static_cast<uint8_t>(values[i] < 0 ? 0 : values[i] > 255 ? 255 : values[i]);
        // The vector has to live until onSetPtrSet returns, which is why it is filled and sent in
        // the same block.
        const void* items[1] = {bytes.data()};
        facade.onSetPtrSet(handle, dataKey("data8x", c).c_str(), items, nullptr);
    }
    // Sent for both element types, and for buffers only: createImage does not set it.
    facade.onSetI(handle, "indexed", 1);
}

// Gathers the arrays from the mesh keys and passes them to the engine in one call. For a mesh from
// CreateMesh the pointers lead to its temporary copies, so they must be used now and not kept.
void RendererNext::createMesh(Node* node)
{
    KzrBackend& facade = backend();
    SGPropertySet& p = node->properties;
    const auto u64 = [&](SGKey key) { return p.GetProperty<SGUInt64>(key); };
    const auto floats = [&](SGKey key) { return p.GetProperty<SGFloatPtr>(key); };
    const auto ints = [&](SGKey key) { return p.GetProperty<SGIntPtr>(key); };
    const float* positions = floats(KZR_MESH_VERTEX_ARRAY);
    const float* normals = floats(KZR_MESH_NORMAL_ARRAY);
    const float* uv0 = floats(KZR_MESH_UV_ARRAY);
    const float* uv1 = floats(KZR_MESH_UV2_ARRAY);
    const uint64_t positionCount = u64(KZR_MESH_VERTEX_COUNT);
    const uint64_t normalCount = u64(KZR_MESH_NORMAL_COUNT);
    const uint64_t uv0Count = u64(KZR_MESH_UV_COUNT);
    const uint64_t uv1Count = u64(KZR_MESH_UV2_COUNT);
    const uint64_t faceCount = u64(KZR_MESH_POLYGON_COUNT);
    // Six strides in the order the engine takes them: position, normal and texture coordinate
    // data, then their indices. Narrowing to int32 brings back a negative stride that CreateMesh
    // had widened.
    const int32_t strides[6] = {
        static_cast<int32_t>(u64(KZR_MESH_VERTEX_STRIDE)),       static_cast<int32_t>(u64(KZR_MESH_NORMAL_STRIDE)),
        static_cast<int32_t>(u64(KZR_MESH_UV_STRIDE)),           static_cast<int32_t>(u64(KZR_MESH_VERTEX_INDEX_STRIDE)),
        static_cast<int32_t>(u64(KZR_MESH_NORMAL_INDEX_STRIDE)), static_cast<int32_t>(u64(KZR_MESH_UV_INDEX_STRIDE))};
    const int* positionIndices = ints(KZR_MESH_VERTEX_INDEX_ARRAY);
    const int* normalIndices = ints(KZR_MESH_NORMAL_INDEX_ARRAY);
    const int* uvIndices = ints(KZR_MESH_UV_INDEX_ARRAY);
    const int* faceVertices = ints(KZR_MESH_NUM_FACE_VERTICES_ARRAY);
    const uint32_t dimension = p.GetProperty<SGUInt>(KZR_MESH_UV_DIM);
    p.GetIProperty(KZR_MESH_UV2_INDEX_ARRAY);
    p.GetIProperty(KZR_MESH_UV2_STRIDE);
    p.GetIProperty(KZR_MESH_UV2_INDEX_STRIDE);
    // Checked before the loop below reads the face array. A mesh with no faces may have a null
    // one.
    if (faceCount > static_cast<uint64_t>(INT32_MAX) || (faceCount && !faceVertices))
        fail(KZR_ERROR_INVALID_PARAMETER, "", node);
    // Adds up the corners of all faces, which is the length of each index array. With at most 2^31
    // - 1 faces of int32 size the sum cannot overflow 64 bits. A negative sum turns into a huge
    // unsigned value and is refused by count.
    int64_t s = 0;
    for (uint64_t i = 0; i < faceCount; ++i)
        s += faceVertices[i];
    // Float and index counts as the engine takes them: int32, checked.
    const auto count = [node](uint64_t value, uint64_t width = 1) {
        // The result is the number of scalars, not of elements: 1000 positions of width 3 give
        // 3000. At width 3 the largest value accepted is 715827882, as one more gives 2147483649,
        // above INT32_MAX.
        uint64_t total = 0;
        if (__builtin_mul_overflow(value, width, &total) || total > static_cast<uint64_t>(INT32_MAX))
            fail(KZR_ERROR_INVALID_PARAMETER, "", node);
        return static_cast<int>(total);
    };
    // Each layer has two slots, one for pairs and one for triples. A dimension of 2 uses the
    // first; any other value is treated as 3.
    const bool flat = dimension == 2;
    // The position in this list is its meaning to the engine, and counts must follow the same
    // order. With dimension 2 the layers fill slots 3 and 5, while 4 and 6 are null with a count
    // of 0.
    const void* items[11] = {strides,
                             positions,
                             normals,
                             flat ? uv0 : nullptr,
                             flat ? nullptr : uv0,
                             flat ? uv1 : nullptr,
                             flat ? nullptr : uv1,
                             positionIndices,
                             normalIndices,
                             uvIndices,
                             faceVertices};
    // The first count is in bytes, 6 strides of 4 bytes each; the rest count floats, indices or
    // faces. A failing count throws here, before the mirror is made.
    const int counts[11] = {24,
                            count(positionCount, 3),
                            count(normalCount, 3),
                            flat ? count(uv0Count, 2) : 0,
                            flat ? 0 : count(uv0Count, 3),
                            flat ? count(uv1Count, 2) : 0,
                            flat ? 0 : count(uv1Count, 3),
                            count(static_cast<uint64_t>(s)),
                            count(static_cast<uint64_t>(s)),
                            count(static_cast<uint64_t>(s)),
                            static_cast<int>(faceCount)};
    auto mirror = storeMirror(node, std::make_shared<KZRNodeEx_Shape>(node, &facade, 0, m_mirrors));
    facade.onSetPtrSet(mirror->GetHandle(), "NO_KEY_??????", items, counts);
    mirror->CreateMatDescForShape(true);
}

// Sends the control points, indices and per-curve arrays in one call, with a small header in front
// for the single values.
void RendererNext::createCurve(Node* node)
{
    KzrBackend& facade = backend();
    SGPropertySet& p = node->properties;
    const uint64_t pointCount = p.GetProperty<SGUInt64>(KZR_CURVE_CONTROLPOINTS_COUNT);
    const SGByteArray points = p.GetProperty<SGByteArray>(KZR_CURVE_CONTROLPOINTS_DATA);
    const int32_t stride = p.GetProperty<SGInt>(KZR_CURVE_CONTROLPOINTS_STRIDE);
    const uint64_t indexCount = p.GetProperty<SGUInt64>(KZR_CURVE_INDICES_COUNT);
    const SGByteArray indices = p.GetProperty<SGByteArray>(KZR_CURVE_INDICES_DATA);
    const SGFloatArray radii = p.GetProperty<SGFloatArray>(KZR_CURVE_RADIUS);
    const SGFloatArray uvs = p.GetProperty<SGFloatArray>(KZR_CURVE_UV);
    const uint32_t curveCount = p.GetProperty<SGUInt>(KZR_CURVE_COUNT_CURVE);
    const SGIntArray segments = p.GetProperty<SGIntArray>(KZR_CURVE_SEGMENTS_PER_CURVE);
    const uint32_t flag = p.GetProperty<SGUInt>(KZR_CURVE_CREATION_FLAG);
    // Four is the largest factor used in counts below. The limit is 536870911, and 4 times that is
    // 2147483644, which still fits an int.
    constexpr uint64_t kMaxCount = static_cast<uint64_t>(INT32_MAX) / 4;
    if (pointCount > kMaxCount || indexCount > kMaxCount || curveCount > kMaxCount)
        fail(KZR_ERROR_INVALID_PARAMETER, "", node);
    // Passed to the engine as raw memory through items[0], so the order and the types of these
    // fields are part of the agreement with the engine. Only the lowest bit of the creation flag
    // is used.
    struct Header
    {
        int32_t stride;
        int32_t curveCount;
        uint8_t perSegmentWidths;
    } header{stride, static_cast<int32_t>(curveCount), static_cast<uint8_t>(flag & 1u)};
    const void* items[6] = {&header, points.get(), indices.get(), radii.get(), segments.get(), uvs.get()};
    // Matches items slot by slot. Ten control points give 30 floats, and the texture coordinates
    // are one pair for each curve. The header, radii and segment counts are sent with -1 in place
    // of a length.
    const int counts[6] = {-1, static_cast<int>(3 * pointCount), static_cast<int>(4 * indexCount), -1, -1,
                           static_cast<int>(2 * curveCount)};
    auto mirror = storeMirror(node, std::make_shared<KZRNodeEx_Shape>(node, &facade, 3, m_mirrors));
    facade.onSetPtrSet(mirror->GetHandle(), "NO_KEY_??????", items, counts);
    mirror->CreateMatDescForShape(true);
}

// First declares the type's inputs as properties of the node and records their keys, then makes
// the engine node in one of three ways: by the m_materialTypes table, as an uber material, or by
// translating the type.
void RendererNext::createMaterialNode(Node* node)
{
    KzrBackend& facade = backend();
    auto& engine = static_cast<TarnelNext::KzrBackendTarnelNext&>(facade);
    SGPropertySet& p = node->properties;
    const uint32_t t = static_cast<uint32_t>(p.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE));

    // Comes before the engine is asked for its MaterialX support further down. The range holds 21
    // types, both ends included.
    if (t >= 0x1000 && t <= 0x1014)
        EnableMaterialX();
    // An empty optional means an unknown type and is refused before the node gains a property. A
    // known type without inputs gives an empty list and goes on.
    const std::optional<std::vector<Tarnel::MaterialNodeInput>> inputs = materialNodeInputs(t);
    if (!inputs)
        fail(KZR_ERROR_INVALID_PARAMETER, "Invalid material type", node);
    std::vector<uint32_t> declared;
    declared.reserve(inputs->size());
    for (const Tarnel::MaterialNodeInput& input : *inputs)
    {
        declared.push_back(input.key);
        switch (input.initial)
        {
        case Tarnel::MaterialNodeInput::NodeReference:
            p.AddProperty(input.key, static_cast<SGNode*>(nullptr), true);
            // A null reference is marked dirty by hand; the other kinds of input are only added.
            p.GetIProperty(input.key).SetDirty();
            break;
        case Tarnel::MaterialNodeInput::UintZero: p.AddProperty(input.key, SGUInt(0), true); break;
        case Tarnel::MaterialNodeInput::UintOne: p.AddProperty(input.key, SGUInt(1), true); break;
        case Tarnel::MaterialNodeInput::Float4Zero:
            // A colour that is already on the node is kept and not reset to zero. The other kinds
            // are added without this test.
            if (!p.HasProperty(input.key))
                p.AddProperty(input.key, Kaltor::float3(0.0f, 0.0f, 0.0f, 0.0f), true);
            break;
        }
    }
    // The reference matters: the keys are appended to the list stored on the node, after those it
    // already holds. With a plain auto they would go to a copy.
    auto& list = p.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys);
    list.insert(list.end(), declared.begin(), declared.end());

    void* handle = nullptr;
    const auto entry = m_materialTypes.find(t);
    if (entry != m_materialTypes.end())
    {
        TarnelNext::MaterialSystem* system = engine.GetMaterialSystem();
        TarnelNext::MaterialXSupport* support = system ? system->getMaterialXSupport() : nullptr;
        // Set up on first need and skipped once initialized. It has to precede the lookup by name
        // below.
        if (support && !support->isInitialized())
            support->initialize(system);
        auto mirror = storeMirror(node, std::make_shared<KZRNodeEx_Material>(
                                            node, &facade, KzrBackend::MaterialNode, entry->second.type, m_mirrors));
        handle = mirror->GetHandle();
        if (entry->second.type == TarnelNext::NODE_CUSTOM_TEXTURE)
        {
            // A custom texture is told which entry to use by the number looked up from its name;
            // without MaterialX support that number is 0. Other types in the table send their
            // fixed integer instead.
            const uint32_t m = support ? support->lookup(entry->second.name).m_type : 0;
            facade.onSetI(handle, "NO_KEY_NEEDED", static_cast<int>(m));
        }
        else
            facade.onSetI(handle, "NO_KEY_NEEDED", entry->second.integer);
    }
    else if (t == KZR_MATERIAL_NODE_UBERV2)
    {
        auto mirror = storeMirror(node, std::make_shared<KZRNodeEx_UberMaterial>(node, &facade, m_mirrors));
        // The node and this container share the mirror. OnMaterialNodePropertyChanged_Uber later
        // takes it from the node and inserts it here again.
        m_uberMaterials.insert(mirror);
        handle = mirror->GetHandle();
    }
    else
    {
        // A buffer sampler becomes an image texture node, because createBuffer makes its buffers
        // as textures.
        const uint32_t subtype = t == KZR_MATERIAL_NODE_BUFFER_SAMPLER ? uint32_t(TarnelNext::NODE_IMAGE_TEXTURE)
                                                                       : KzrToZephaneMaterialType(t, node);
        auto mirror = storeMirror(node, std::make_shared<KZRNodeEx_Material>(
                                            node, &facade, KzrBackend::MaterialNode, int32_t(subtype), m_mirrors));
        handle = mirror->GetHandle();
        // The engine wants the slot number, so the first type's value is subtracted:
        // KZR_MATERIAL_NODE_USER_TEXTURE_0 gives 0. This relies on the four types having
        // consecutive values.
        if (t >= KZR_MATERIAL_NODE_USER_TEXTURE_0 && t <= KZR_MATERIAL_NODE_USER_TEXTURE_3)
            facade.onSetI(handle, "NO_KEY_NEEDED", static_cast<int>(t - KZR_MATERIAL_NODE_USER_TEXTURE_0));
    }
    // Placed after the three branches so that it serves whichever one made the node. The id is
    // optional, and without it the engine is told nothing.
    if (handle && p.HasProperty(KZR_MATERIAL_NODE_ID))
        facade.onSetI(handle, "id", static_cast<int>(p.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID)));
}
} // namespace RendererTarnelNext
