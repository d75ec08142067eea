// Core nodes made on a context with the second engine: each node type gets
// its mirror and engine object, and what only creation brings reaches the
// engine (pixels, sizes, cones, material inputs).
#include "ContextNodeFixture.h"

#include "Core/KzrPlugin/KZRNodeEx_Image.h"
#include "Core/KzrPlugin/KZRNodeEx_Scene.h"
#include "Core/KzrPlugin/KZRNodeEx_Light.h"
#include "Core/KzrPlugin/KZRNodeEx_Shape.h"
#include "Core/CurveShape.h"
#include "Core/DirectionalLight.h"
#include "Core/DiskLight.h"
#include "Core/EnvLight.h"
#include "Core/InstancedShape.h"
#include "Core/PointLight.h"
#include "Core/SphereLight.h"
#include "Core/LightBase.h"
#include "Core/SpotLight.h"
#include "Material/MaterialSystem/ShaderNodeBase.h"
#include "Material/Texture/TextureBase.h"

#include <Math/Half.h>
#include <SchemaKeys.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>

namespace nexttest
{
namespace nodecreation
{
using RendererTarnelNext::findMirror;
using RendererTarnelNext::handleOf;

constexpr uint32_t kCpuFlag = 0x10;

// Tests describe a node by an init function, create it, and then look at the engine object behind
// it through handleOf() or the facade. The nodes are listed in made_ and deleted in TearDown, as
// long as they were made through create().
class NodeCreationTest : public ContextNodeFixture
{
protected:
    void SetUp() override { initialize(kCpuFlag, 2); }

    // init runs inside CreateNode, so the properties it sets are there when the renderer builds
    // the mirror and the engine object. Setting them after creation would be too late for what is
    // read just once, such as pixels. If creation throws, nothing is listed.
    template <class Init>
    SGNode* create(NodeTypes type, const Init& init)
    {
        SGNode* made = graph->CreateNode(type, SGraph::InitFunction(init), nullptr);
        made_.push_back(made);
        return made;
    }
    SGNode* create(NodeTypes type)
    {
        return create(type, [](SGNode*) {});
    }
    void TearDown() override
    {
        // The nodes are deleted in order of creation, before the base fixture takes the graph
        // down. A test that deletes one itself must erase it from made_ first.
        for (SGNode* n : made_)
            graph->DeleteNode(n);
        made_.clear();
        ContextNodeFixture::TearDown();
    }

    // The result starts at -1, so a channel the engine does not write stands out from a real 0.
    std::array<float, 4> texel(SGNode* image, int x, int y)
    {
        std::array<float, 4> out = {-1, -1, -1, -1};
        facade().ImageGetTexel(handleOf(image), x, y, out.data());
        return out;
    }

    std::vector<SGNode*> made_;
};

// Sets a property whether or not the node type already brought it. T is taken from the argument
// and becomes the property's type, which is why callers spell out SGUInt(1) or SGUInt64(8) instead
// of passing a plain number.
template <class T>
void set(SGNode* n, SGKey key, T value)
{
    SGPropertySet& p = n->properties;
    if (!p.HasProperty(key))
        p.AddProperty(key, std::move(value), true);
    else
    {
        // A property that exists may be closed to replacement, so it is opened before the new
        // value is stored.
        p.GetIProperty(key).replaceable = true;
        p.SetProperty(key, std::move(value));
    }
}

// An image node's init: format, size, pixel bytes and their size.
auto imageInit(uint32_t components, uint32_t type, uint32_t w, uint32_t h, std::vector<unsigned char> bytes,
               uint32_t dxtCode = 0)
{
    // The lambda copies its arguments, so the result can be kept in a table and run long after
    // imageInit() has returned.
    return [=](SGNode* n) {
        set(n, KZR_IMAGE_FORMAT, kzr_image_format{components, type});
        set(n, KZR_IMAGE_DESC, kzr_image_desc{w, h, 1, 0, 0});
        // Empty bytes leave this pointer null with a size of 0, which is how the tests below say
        // that an image has no data.
        SGByteArray data;
        if (!bytes.empty())
        {
            // A new block is allocated at each run and handed to the node, so the node does not
            // depend on the vector captured here.
            data.reset(new unsigned char[bytes.size()]);
            std::memcpy(data.get(), bytes.data(), bytes.size());
        }
        set(n, KZR_IMAGE_DATA, data);
        set(n, KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(bytes.size()));
        set(n, KZR_NODE_IMAGE_COMPRESSED_FORMAT, SGUInt(dxtCode));
        set(n, KZR_IMAGE_MIP_LEVEL_COUNT, SGUInt(1));
    };
}

// Copies the values as they lie in memory, so T must be a type that memcpy may copy, such as float
// or half.
template <class T>
std::vector<unsigned char> bytesOf(const std::vector<T>& values)
{
    std::vector<unsigned char> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST_F(NodeCreationTest, EachNodeTypeGetsItsMirrorAndEngineObject)
{
    // The engine class a light node becomes (point and spot lights are
    // sphere and disk lights of their own classes).
    using Is = bool (*)(Tarnel::Node*);
    // Makes a plain function pointer per engine class, so that the table can hold them side by
    // side. T cannot be deduced, hence the explicit operator() calls below. The test is a
    // dynamic_cast, so a class derived from T passes as well.
    const auto is = []<class T>() -> Is { return [](Tarnel::Node* n) { return dynamic_cast<T*>(n) != nullptr; }; };
    struct Case
    {
        NodeTypes type;
        int kind; // -1: no mirror
        Is isExpectedClass;
    };
    const Case cases[] = {
        {NodeTypes::Scene, KzrBackend::Scene, nullptr},
        {NodeTypes::Camera, KzrBackend::Camera, nullptr},
        {NodeTypes::PointLight, KzrBackend::Light, is.operator()<TarnelNext::PointLight>()},
        {NodeTypes::DirectionalLight, KzrBackend::Light, is.operator()<TarnelNext::DirectionalLight>()},
        {NodeTypes::SpotLight, KzrBackend::Light, is.operator()<TarnelNext::SpotLight>()},
        {NodeTypes::EnvironmentLight, KzrBackend::Light, is.operator()<TarnelNext::EnvLight>()},
        // The back end makes a directional light for the sky's kind.
        {NodeTypes::SkyLight, KzrBackend::Light, is.operator()<TarnelNext::DirectionalLight>()},
        {NodeTypes::IESLight, KzrBackend::Light, is.operator()<TarnelNext::SpotLight>()},
        {NodeTypes::SphereLight, KzrBackend::Light, is.operator()<TarnelNext::SphereLight>()},
        {NodeTypes::DiskLight, KzrBackend::Light, is.operator()<TarnelNext::DiskLight>()},
        {NodeTypes::PostEffect, -1, nullptr},
        {NodeTypes::Grid, -1, nullptr},
        {NodeTypes::HeteroVolume, -1, nullptr},
    };
    // The nodes stay alive until TearDown, so the scene created here is still counted after the
    // loop.
    for (const Case& c : cases)
    {
        SGNode* n = create(c.type);
        SCOPED_TRACE(static_cast<int>(c.type));
        if (c.kind < 0)
        {
            // For these types creation succeeds on the core side and the node simply has no
            // mirror, so there is no handle to look at.
            EXPECT_EQ(findMirror(n), nullptr);
            continue;
        }
        ASSERT_NE(findMirror(n), nullptr);
        void* handle = handleOf(n);
        EXPECT_EQ(facade().onGetType(handle), c.kind);
        if (c.isExpectedClass)
        {
            // The handle is a void pointer, so it goes back to Tarnel::Node before the
            // dynamic_cast, which needs a class with virtual functions.
            EXPECT_TRUE(c.isExpectedClass(static_cast<Tarnel::Node*>(handle)));
        }
    }
    // The table has one scene, and no other node type may end up in this list.
    EXPECT_EQ(renderer->GetSceneMirrors().size(), 1u);

    // The context node exists before the callback: a second one is refused.
    EXPECT_EQ(obFailure([&] { renderer->OnNodeCreated(node); }), failure(-22, "bad type"));

    // An IES light is a spot light with the fixed cone from its creation.
    SGNode* ies = create(NodeTypes::IESLight);
    auto* spot = static_cast<TarnelNext::SpotLight*>(static_cast<Tarnel::Node*>(handleOf(ies)));
    // No angle was set by the test, so both values come from creation. The first is the float
    // nearest to pi/2, and the comparison is exact.
    EXPECT_EQ(spot->getAngle(), 1.5707964f);
    EXPECT_EQ(spot->getFollower().m_angularRadius, 0.00034906584f);
}

// A curve node sends its arrays at creation: two strands of one Bezier
// segment each, one width per strand, texture coordinates per strand.
TEST_F(NodeCreationTest, CurvesSendTheirSegments)
{
    SGNode* n = create(NodeTypes::Curve, [](SGNode* c) {
        // Eight points, four for each cubic segment: the first strand runs from x = 0 to 3 at y =
        // 0, the second does the same at y = 1.
        const float points[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 3, 1, 0};
        const int32_t indices[] = {0, 1, 2, 3, 4, 5, 6, 7};
        // Points and indices are passed as raw bytes, so the stride of 12 set below is what tells
        // the reader that a point is three floats.
        SGByteArray p(new unsigned char[sizeof points]);
        std::memcpy(p.get(), points, sizeof points);
        SGByteArray i(new unsigned char[sizeof indices]);
        std::memcpy(i.get(), indices, sizeof indices);
        SGFloatArray radii(new float[2]{0.1f, 0.2f});
        // Two values per strand: (0, 0.5) for the first and (1, 0.5) for the second.
        SGFloatArray uv(new float[4]{0.f, 0.5f, 1.f, 0.5f});
        SGIntArray segments(new int[2]{1, 1});
        set(c, KZR_CURVE_CONTROLPOINTS_COUNT, SGUInt64{8});
        set(c, KZR_CURVE_CONTROLPOINTS_DATA, p);
        set(c, KZR_CURVE_CONTROLPOINTS_STRIDE, SGInt{12});
        set(c, KZR_CURVE_INDICES_COUNT, SGUInt64{8});
        set(c, KZR_CURVE_INDICES_DATA, i);
        set(c, KZR_CURVE_RADIUS, radii);
        set(c, KZR_CURVE_UV, uv);
        set(c, KZR_CURVE_COUNT_CURVE, SGUInt{2});
        set(c, KZR_CURVE_SEGMENTS_PER_CURVE, segments);
        set(c, KZR_CURVE_CREATION_FLAG, SGUInt{0});
    });
    auto* curve = dynamic_cast<TarnelNext::CurveShape*>(static_cast<Tarnel::Node*>(handleOf(n)));
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->curves().getSize(), 2u);
    // The last control point of segment 1 is reached through index 7, the point (3, 1, 0); w is
    // filled in as 1.
    EXPECT_EQ(curve->curves()[1].m_cp[3].x, 3.0f);
    EXPECT_EQ(curve->curves()[1].m_cp[3].y, 1.0f);
    EXPECT_EQ(curve->curves()[1].m_cp[3].w, 1.0f);
    // Segment 1 belongs to strand 1, so it takes the second radius, 0.2.
    EXPECT_EQ(curve->curves()[1].m_rs[0], 0.2f);
    EXPECT_EQ(curve->curves()[1].m_strandid, 1u);
    ASSERT_EQ(curve->strandAttributes().getSize(), 4u);
    // Element 2 is the first value of the second strand, which shows that the pairs are stored one
    // strand after the other.
    EXPECT_EQ(curve->strandAttributes()[2], 1.0f);
    // The shape compiles its tree over the two segments.
    TarnelNext::Options options;
    // compile() returns 0 on success; the tree is fetched afterwards because it is the compile
    // step that builds it.
    EXPECT_EQ(curve->compile(&options), 0);
    EXPECT_NE(curve->getCurveBVH(), nullptr);
}

TEST_F(NodeCreationTest, FrameBufferGetsItsSize)
{
    SGNode* fb = create(NodeTypes::FrameBuffer,
                        [](SGNode* n) {
                            set(n, KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
                            set(n, KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{64, 48});
                        });
    // The sizes start at 0, so a query that writes nothing fails the test.
    int w = 0, h = 0;
    facade().onGetInt2(handleOf(fb), "resolution", &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
}

TEST_F(NodeCreationTest, InMemoryImagesReachTheEngineAsTheirTexels)
{
    // Half floats, three channels: converted to floats, the core node keeps
    // its half data.
    const std::vector<Tarnel::half> halves = {Tarnel::half(0.5f), Tarnel::half(0.25f), Tarnel::half(2.0f),
                                              Tarnel::half(1.0f), Tarnel::half(0.0f), Tarnel::half(3.0f)};
    // Two pixels of three channels, 2 wide and 1 high; six halves are 12 bytes.
    SGNode* half = create(NodeTypes::Image, imageInit(3, KZR_COMPONENT_TYPE_FLOAT16, 2, 1, bytesOf(halves)));
    EXPECT_EQ(facade().onGetType(handleOf(half)), KzrBackend::Texture);
    const auto a = texel(half, 0, 0);
    const auto b = texel(half, 1, 0);
    // The image has three channels, so the fourth value of the texel is left out of the
    // comparison.
    EXPECT_EQ((std::array<float, 3>{a[0], a[1], a[2]}), (std::array<float, 3>{0.5f, 0.25f, 2.0f}));
    EXPECT_EQ((std::array<float, 3>{b[0], b[1], b[2]}), (std::array<float, 3>{1.0f, 0.0f, 3.0f}));
    // The conversion is for the engine's copy; the core node must go on describing its data as
    // half floats, or its format and bytes would no longer agree.
    EXPECT_EQ(half->properties.GetProperty<kzr_image_format>(KZR_IMAGE_FORMAT).type, KZR_COMPONENT_TYPE_FLOAT16);

    // Floats, one channel.
    SGNode* floats = create(NodeTypes::Image, imageInit(1, KZR_COMPONENT_TYPE_FLOAT32, 1, 1,
                                                         bytesOf(std::vector<float>{0.75f})));
    EXPECT_EQ(texel(floats, 0, 0)[0], 0.75f);

    // DXT5 (code 50): one block of opaque red becomes 8-bit RGBA, and the
    // core node describes what the engine got.
    std::vector<unsigned char> block(16, 0);
    // With both alpha endpoints at 255 and the index bits at zero, each pixel has alpha 255, which
    // reads back as 1.0.
    block[0] = block[1] = 255;              // alpha endpoints, every index 0
    // The two bytes are little-endian, 0xF800: the upper five bits, red, are set and green and
    // blue are zero.
    block[8] = 0x00, block[9] = 0xF8;       // colour 0: pure red in 5:6:5
    block[10] = 0x00, block[11] = 0xF8;     // colour 1 alike
    SGNode* dxt = create(NodeTypes::Image, imageInit(4, 4, 4, 4, block, 50));
    // The last pixel of the block is read, so the whole 4 x 4 area must have been decoded.
    EXPECT_EQ(texel(dxt, 3, 3), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
    // The 16 bytes of the block became 4 x 4 pixels of four bytes, 64 in all. Unlike with half
    // floats, size and format on the core node are rewritten to match.
    EXPECT_EQ(dxt->properties.GetProperty<SGUInt64>(KZR_IMAGE_DATA_SIZEBYTE), 64u);
    const auto format = dxt->properties.GetProperty<kzr_image_format>(KZR_IMAGE_FORMAT);
    EXPECT_EQ(format.num_components, 4u);
    EXPECT_EQ(format.type, uint32_t(KZR_COMPONENT_TYPE_UINT8));

    // Neither data nor name: an empty tile set.
    SGNode* udim = create(NodeTypes::Image, imageInit(4, 1, 0, 0, {}));
    EXPECT_EQ(static_cast<TarnelNext::TextureBase*>(static_cast<Tarnel::Node*>(handleOf(udim)))->getTextureType(),
              TarnelNext::TEX_UDIM);

    // A name without data: the engine reads the file itself (when it
    // compiles the texture; the file must be there); the node's name is
    // then empty, and the change announced.
    const std::string png = cache.file("some.png");
    // The content is no image, so creation would fail if it tried to decode the file. The stream
    // is a temporary and closes at the end of this statement, so the file is complete before the
    // node is made.
    std::ofstream(png) << "read when the texture compiles";
    int nameNotices = 0;
    SGraph::Callback probe;
    // Counts changes of the name alone. The probe is in place before the node is created, so the
    // single notice expected below covers the whole creation, init included.
    probe.onProperty = [&](SGNode*, const unsigned& key, void*) { nameNotices += key == KZR_OBJECT_NAME; };
    graph->propertyChangedCallbacks.push_back(probe);
    SGNode* file = create(NodeTypes::Image, [&](SGNode* n) {
        // The inner init runs first and sets the empty image; the name is added to the same node.
        imageInit(4, 1, 0, 0, {})(n);
        set(n, KZR_OBJECT_NAME, SGString(png));
    });
    // The probe refers to a local counter, so it is removed as soon as the node exists.
    graph->propertyChangedCallbacks.pop_back();
    EXPECT_EQ(file->properties.GetProperty<SGString>(KZR_OBJECT_NAME), "");
    EXPECT_EQ(nameNotices, 1);
    EXPECT_EQ(static_cast<TarnelNext::TextureBase*>(static_cast<Tarnel::Node*>(handleOf(file)))->getTextureType(),
              TarnelNext::TEX_RGBA16F);

    // The image description of an engine texture is read once.
    auto* mirror = static_cast<RendererTarnelNext::KZRNodeEx_Image*>(findMirror(half));
    EXPECT_TRUE(mirror->TryFillInfoForKZR());
    EXPECT_EQ(mirror->m_width, 2);
    // 2 x 1 pixels of four floats are 32 bytes: the three channels of the input are four in the
    // engine's texture.
    EXPECT_EQ(mirror->m_dataSize, 32u);
    // The engine's resolution is changed behind the mirror's back. The width staying at 2 after
    // the next call proves that the first answer was kept.
    facade().onSetF4(mirror->GetHandle(), "resolution", 8, 8, 0, 0);
    mirror->TryFillInfoForKZR();
    EXPECT_EQ(mirror->m_width, 2);
}

TEST_F(NodeCreationTest, RefusedImagesAndBuffers)
{
    struct Case
    {
        // Goes into the failure message, to tell which row of the table went wrong.
        const char* what;
        // std::function, because the rows mix results of imageInit() with lambdas of other types.
        std::function<void(SGNode*)> init;
        NodeTypes type;
        const char* message;
    };
    // 64 bytes are enough for the rows that fail over format or channels. The row of 5 x 4 pixels
    // with four channels needs at least 80, which is its point; the row of 8 x 8 pixels has four
    // blocks and gets just 16 bytes.
    const std::vector<unsigned char> four(64, 0);
    const Case cases[] = {
        {"component type 5", imageInit(4, 5, 1, 1, four), NodeTypes::Image, "wrong image format"},
        {"five channels", imageInit(5, 1, 1, 1, four), NodeTypes::Image, "wrong image format"},
        {"block data with three channels", imageInit(3, 4, 4, 4, four, 50), NodeTypes::Image, "wrong image format"},
        {"block code 47", imageInit(4, 4, 4, 4, four, 47), NodeTypes::Image, "wrong format.type"},
        {"blocks too short", imageInit(4, 4, 8, 8, std::vector<unsigned char>(16, 0), 46), NodeTypes::Image,
         "DXT load fails"},
        {"pixels short of the size", imageInit(4, 1, 5, 4, four), NodeTypes::Image, "wrong image format"},
        {"buffer element type 3",
         [](SGNode* n) { set(n, KZR_BUFFER_DESC, kzr_buffer_desc{4, 3, 1}); }, NodeTypes::Buffer,
         "wrong image format"},
        {"buffer of five channels",
         [](SGNode* n) {
             set(n, KZR_BUFFER_DESC, kzr_buffer_desc{4, 2, 5});
             set(n, KZR_BUFFER_DATA, SGByteArray(new unsigned char[80]()));
         },
         NodeTypes::Buffer, "wrong image format"},
    };
    // The graph is counted once. After each refusal the number must be the same again, so a node
    // whose creation fails may not stay in the graph.
    const size_t before = graph->NodeCount();
    for (const Case& c : cases)
    {
        // CreateNode is called directly instead of through create(): it throws, so there is no
        // node to list.
        EXPECT_EQ(obFailure([&] { graph->CreateNode(c.type, SGraph::InitFunction(c.init), nullptr); }),
                  failure(KZR_ERROR_INVALID_PARAMETER, c.message))
            << c.what;
        EXPECT_EQ(graph->NodeCount(), before) << c.what;
    }
}

TEST_F(NodeCreationTest, BuffersBecomeIndexedTextures)
{
    // 300 floats make 100 elements of three channels. Each value equals its position, so a texel
    // shows where it was read from.
    std::vector<float> values(300);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i);
    SGNode* buffer = create(NodeTypes::Buffer, [&](SGNode* n) {
        set(n, KZR_BUFFER_DESC, kzr_buffer_desc{100, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 3});
        SGByteArray data(new unsigned char[values.size() * 4]);
        std::memcpy(data.get(), values.data(), values.size() * 4);
        set(n, KZR_BUFFER_DATA, data);
    });
    auto* texture = static_cast<TarnelNext::TextureBase*>(static_cast<Tarnel::Node*>(handleOf(buffer)));
    int w = 0, h = 0;
    facade().onGetInt2(texture, "resolution", &w, &h);
    // A buffer becomes a single row: one texel per element, height 1.
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 1);
    EXPECT_TRUE(texture->getFlags() & TarnelNext::TEX_FLAG_INDEXED);
    // Element 7 starts at float 7 x 3 = 21.
    const auto t = texel(buffer, 7, 0);
    EXPECT_EQ((std::array<float, 3>{t[0], t[1], t[2]}), (std::array<float, 3>{21.0f, 22.0f, 23.0f}));

    // 32-bit integers are converted element by element, not read as bytes.
    const std::vector<int32_t> ints = {10, 20, 300, -4};
    SGNode* intBuffer = create(NodeTypes::Buffer, [&](SGNode* n) {
        set(n, KZR_BUFFER_DESC, kzr_buffer_desc{4, KZR_BUFFER_ELEMENT_TYPE_INT32, 1});
        SGByteArray data(new unsigned char[16]);
        std::memcpy(data.get(), ints.data(), 16);
        set(n, KZR_BUFFER_DATA, data);
    });
    // Integers are divided by 255, so 20 becomes about 0.078. 300 would give 1.18 and is held at
    // 1, and -4 is held at 0.
    EXPECT_NEAR(texel(intBuffer, 1, 0)[0], 20.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(texel(intBuffer, 2, 0)[0], 1.0f, 1e-6f);
    EXPECT_NEAR(texel(intBuffer, 3, 0)[0], 0.0f, 1e-6f);
}

TEST_F(NodeCreationTest, MaterialSystemListsTheSupportedTypes)
{
    SGNode* system = create(NodeTypes::MaterialSystem);
    const auto& types = system->properties.GetProperty<SGMaterialNodeTypeSet>(KZR_MATERIAL_SYSTEM_NODE_TYPES);
    // The types run from 0x1 to 0x2E without 0x15 and 0x1A, which is 44, and from 0x1000 to
    // 0x1014, which is 21.
    EXPECT_EQ(types.size(), 65u);
    // Two gaps inside the first range and the first number after each range. The same four are
    // refused when a material node is created, so the list and the creation check must be changed
    // together.
    for (uint32_t absent : {0x15u, 0x1Au, 0x2Fu, 0x1015u})
        EXPECT_FALSE(types.count(static_cast<kzr_material_node_type>(absent))) << absent;
    // The first and last type of each range.
    for (uint32_t present : {0x1u, 0x2Eu, 0x1000u, 0x1014u})
        EXPECT_TRUE(types.count(static_cast<kzr_material_node_type>(present))) << present;
}

TEST_F(NodeCreationTest, MaterialNodesDeclareTheirInputs)
{
    // extra runs after the type has been set and before the renderer sees the node, so it can give
    // an input a value ahead of the declaration of the inputs.
    const auto material = [&](uint32_t type, std::function<void(SGNode*)> extra = {}) {
        return create(NodeTypes::MaterialNode, [=](SGNode* n) {
            set(n, KZR_MATERIAL_NODE_TYPE, static_cast<kzr_material_node_type>(type));
            if (extra)
                extra(n);
        });
    };
    // The list names the input keys in the order of declaration, so the comparisons below check
    // the order too.
    const auto inputsOf = [](SGNode* n) {
        return n->properties.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys);
    };

    // The uber material: 46 inputs ending with the Schlick switch, a
    // principled material (kind 4) waiting to be compiled.
    SGNode* uber = material(KZR_MATERIAL_NODE_UBERV2);
    const SGUIntVector uberInputs = inputsOf(uber);
    ASSERT_EQ(uberInputs.size(), 46u);
    EXPECT_EQ(uberInputs.front(), uint32_t(KZR_MATERIAL_INPUT_UBER_DIFFUSE_COLOR));
    EXPECT_EQ(uberInputs.back(), uint32_t(KZR_MATERIAL_INPUT_SCHLICK_APPROXIMATION));
    EXPECT_EQ(facade().onGetType(handleOf(uber)), KzrBackend::MaterialRoot);
    // Creation enters the uber material in the renderer's list; it stays there until a render
    // compiles it.
    EXPECT_EQ(renderer->GetUberMaterials().size(), 1u);

    // A diffuse node: fresh null inputs marked changed, the engine's closure.
    SGNode* diffuse = material(KZR_MATERIAL_NODE_DIFFUSE);
    EXPECT_EQ(inputsOf(diffuse),
              (SGUIntVector{KZR_MATERIAL_INPUT_COLOR, KZR_MATERIAL_INPUT_NORMAL, KZR_MATERIAL_INPUT_ROUGHNESS}));
    EXPECT_EQ(diffuse->properties.GetProperty<SGNode*>(KZR_MATERIAL_INPUT_COLOR), nullptr);
    // The inputs start out changed although nothing was set, so an update that looks at the dirty
    // flag will not pass them over.
    EXPECT_TRUE(diffuse->properties.GetIProperty(KZR_MATERIAL_INPUT_COLOR).IsDirty());
    // A material node's handle is cast straight to ShaderNodeBase, without the step through
    // Tarnel::Node that lights and textures take. Mixing up the two conventions gives a wrong
    // pointer that still compiles.
    EXPECT_EQ(static_cast<TarnelNext::ShaderNodeBase*>(handleOf(diffuse))->getShaderNodeType(),
              uint32_t(TarnelNext::NODE_CLOSURE_DIFFUSE));

    // A constant keeps the value it was given; a buffer sampler samples an image.
    SGNode* constant = material(KZR_MATERIAL_NODE_CONSTANT_TEXTURE, [](SGNode* n) {
        set(n, KZR_MATERIAL_INPUT_VALUE, Kaltor::float3(1.0f, 2.0f, 3.0f, 4.0f));
    });
    // Inputs are declared after init has run, so a default must not overwrite a value that is
    // already there.
    EXPECT_EQ(constant->properties.GetProperty<Kaltor::float3>(KZR_MATERIAL_INPUT_VALUE),
              Kaltor::float3(1.0f, 2.0f, 3.0f, 4.0f));
    SGNode* sampler = material(KZR_MATERIAL_NODE_BUFFER_SAMPLER);
    EXPECT_EQ(static_cast<TarnelNext::ShaderNodeBase*>(handleOf(sampler))->getShaderNodeType(),
              uint32_t(TarnelNext::NODE_IMAGE_TEXTURE));

    // MaterialX utilities: a custom texture, a lookup without inputs.
    SGNode* noise = material(KZR_MATERIAL_NODE_MATX_NOISE3D);
    EXPECT_EQ(static_cast<TarnelNext::ShaderNodeBase*>(handleOf(noise))->getShaderNodeType(),
              uint32_t(TarnelNext::NODE_CUSTOM_TEXTURE));
    // The check comes after a MaterialX node has been created, which needs the system to be
    // enabled.
    EXPECT_TRUE(facade().GetMaterialSystem()->isMaterialXEnabled());
    SGNode* normal = material(KZR_MATERIAL_NODE_MATX_NORMAL);
    // The list is there but empty: this type takes its value from a lookup, not from inputs.
    EXPECT_TRUE(inputsOf(normal).empty());
    EXPECT_EQ(static_cast<TarnelNext::ShaderNodeBase*>(handleOf(normal))->getShaderNodeType(),
              uint32_t(TarnelNext::NODE_INPUT_LOOKUP));

    for (uint32_t refused : {0x15u, 0x1Au, 0x2Fu, 0x1015u})
    {
        SGNode* made = nullptr;
        EXPECT_EQ(obFailure([&] {
                      made = graph->CreateNode(NodeTypes::MaterialNode, SGraph::InitFunction([&](SGNode* n) {
                                                   set(n, KZR_MATERIAL_NODE_TYPE, static_cast<kzr_material_node_type>(refused));
                                               }),
                                               nullptr);
                  }),
                  failure(KZR_ERROR_INVALID_PARAMETER, "Invalid material type"))
            << refused;
        // CreateNode throws before the assignment, so the pointer keeps its null.
        EXPECT_EQ(made, nullptr);
    }
}

TEST_F(NodeCreationTest, InstancesTakeTheirPrototype)
{
    // The mesh is the prototype and must exist before the instance, whose init refers to it.
    SGNode* mesh = renderer->CreateMesh(
        std::array<float, 9>{0, 0, 0, 1, 0, 0, 0, 1, 0}.data(), 3, 12, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr,
        nullptr, nullptr, std::array<int32_t, 3>{0, 1, 2}.data(), 4, nullptr, 0, nullptr, nullptr,
        std::array<int32_t, 1>{3}.data(), 1, nullptr);
    made_.push_back(mesh);
    SGNode* instance = create(NodeTypes::Instance, [&](SGNode* n) { set(n, KZR_INSTANCE_BASE_SHAPE, mesh); });
    auto* shape = static_cast<TarnelNext::InstancedShape*>(static_cast<Tarnel::Node*>(handleOf(instance)));
    // The instance's parent is the engine shape of the mesh, not a copy of it.
    EXPECT_EQ(shape->getParent(), static_cast<const TarnelNext::ShapeBase*>(handleOf(mesh)));
    // Deleting the prototype's node first leaves the instance's own reference.
    graph->DeleteNode(mesh);
    // The mesh is already deleted, so it is taken off the list, or TearDown would delete it a
    // second time. The instance stays and is deleted there, after its prototype.
    made_.erase(std::find(made_.begin(), made_.end(), mesh));
    EXPECT_NE(shape->getParent(), nullptr);
}
TEST_F(NodeCreationTest, ImageDataReadsTheEngineTextureBottomUp)
{
    const std::vector<float> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SGNode* image = create(NodeTypes::Image, imageInit(3, KZR_COMPONENT_TYPE_FLOAT32, 2, 2, bytesOf(pixels)));
    // 2 x 2 pixels of four floats: the read-back has four channels although the image was given
    // with three.
    std::vector<float> out(16, -1.0f);
    renderer->GetImageData(image, out.data());
    // The engine flips rows on upload; the read-back flips them again.
    const auto pixel = [&](int i) { return std::array<float, 3>{out[4 * i], out[4 * i + 1], out[4 * i + 2]}; };
    EXPECT_EQ(pixel(0), (std::array<float, 3>{1, 2, 3}));
    // The last pixel comes back in the last place, as in the input. With one flip too many or too
    // few the rows would be exchanged, and 4, 5, 6 would stand here.
    EXPECT_EQ(pixel(3), (std::array<float, 3>{10, 11, 12}));
    SGNode* system = create(NodeTypes::MaterialSystem);
    // A material system node has no image to read, so the call must fail before it writes to out.
    EXPECT_EQ(obFailure([&] { renderer->GetImageData(system, out.data()); }), failure(KZR_ERROR_INVALID_OBJECT, "null"));
}

TEST_F(NodeCreationTest, RenderTileCompilesUberMaterialsAndNeedsACamera)
{
    SGNode* fb = create(NodeTypes::FrameBuffer,
                        [](SGNode* n) {
                            set(n, KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
                            set(n, KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{32, 16});
                        });
    // The renderer takes the engine's handle here, not the graph node.
    renderer->SetColorFrameBuffer(handleOf(fb));
    create(NodeTypes::MaterialNode, [](SGNode* n) {
        set(n, KZR_MATERIAL_NODE_TYPE, static_cast<kzr_material_node_type>(KZR_MATERIAL_NODE_UBERV2));
    });
    ASSERT_EQ(renderer->GetUberMaterials().size(), 1u);
    // No scene: the uber materials are compiled all the same; nothing renders.
    renderer->RenderTile(0, 32, 0, 16);
    EXPECT_TRUE(renderer->GetUberMaterials().empty());
    // All bits are still set because no update has run. The changes have to stay pending until
    // there is a scene to apply them to.
    EXPECT_EQ(renderer->GetChangeWord(), 0xFFFFFFFFu);

    SGNode* scene = create(NodeTypes::Scene);
    store(KZR_CONTEXT_SCENE, scene);
    // The stop flag is set beforehand to show that RenderTile resets it, even in a call that ends
    // in an error. A flag left from an earlier stop would otherwise affect the next render.
    options().m_stop = 1;
    EXPECT_EQ(obFailure([&] { renderer->RenderTile(0, 32, 0, 16); }),
              failure(KZR_ERROR_INVALID_OBJECT, "No camera attached"));
    EXPECT_EQ(options().m_stop.load(), 0);

    // With a camera the update runs with the change word and clears it.
    SGNode* camera = create(NodeTypes::Camera);
    auto sceneMirror = std::dynamic_pointer_cast<RendererTarnelNext::KZRNodeEx_Scene>(
        scene->properties.GetProperty<RendererTarnelNext::MirrorPtr>(RendererTarnelNext::kMirrorKey));
    // The camera is attached on the mirror directly. The cast must name the camera class, since
    // the property holds the common mirror pointer.
    sceneMirror->SetCamera(std::dynamic_pointer_cast<RendererTarnelNext::KZRNodeEx_Camera>(
        camera->properties.GetProperty<RendererTarnelNext::MirrorPtr>(RendererTarnelNext::kMirrorKey)));
    renderer->RenderTile(0, 32, 0, 16);
    // The change word is cleared once the update has used it, so the next tile would not repeat
    // the work.
    EXPECT_EQ(renderer->GetChangeWord(), 0u);
    // The renderer and the context still refer to the frame buffer and the scene, which TearDown
    // is about to delete, so both references are dropped first.
    renderer->SetColorFrameBuffer(nullptr);
    store(KZR_CONTEXT_SCENE, static_cast<SGNode*>(nullptr));
}

TEST_F(NodeCreationTest, ResolveFindsTheSourcesAov)
{
    const auto frameBuffer = [&] {
        return create(NodeTypes::FrameBuffer, [](SGNode* n) {
            set(n, KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
            set(n, KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{4, 2});
        });
    };
    SGNode* source = frameBuffer();
    SGNode* destination = frameBuffer();
    // Bound to no AOV: a plain average, zero colour without samples.
    renderer->FrameBufferClear(source);
    renderer->FrameBufferClear(destination);
    renderer->ResolveFrameBuffer(source, destination, false);
    // 4 x 2 pixels of four floats, filled with -1 so that data that was not written cannot pass
    // for black.
    std::vector<float> pixels(4 * 2 * 4, -1.0f);
    renderer->FrameBufferGetData(destination, pixels.data());
    EXPECT_EQ((std::array<float, 3>{pixels[0], pixels[1], pixels[2]}), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    // A material system node is no frame buffer, so it is refused as a destination.
    SGNode* unmirrored = create(NodeTypes::MaterialSystem);
    EXPECT_EQ(obFailure([&] { renderer->ResolveFrameBuffer(source, unmirrored, false); }).first,
              KZR_ERROR_INVALID_OBJECT);

    // The channel of the AOV the source is bound to.
    EXPECT_EQ(RendererTarnelNext::RendererNext::ObrinRenderToTarnelAOV(KZR_AOV_COLOR), 35u);
    EXPECT_EQ(RendererTarnelNext::RendererNext::ObrinRenderToTarnelAOV(KZR_AOV_SHADOW_CATCHER), 11u);
    EXPECT_EQ(RendererTarnelNext::RendererNext::ObrinRenderToTarnelAOV(static_cast<kzr_aov>(33)), 29u);
    EXPECT_EQ(obFailure([] { RendererTarnelNext::RendererNext::ObrinRenderToTarnelAOV(static_cast<kzr_aov>(29)); }),
              failure(KZR_ERROR_INTERNAL_ERROR, "VIEW_SHADING_NORMAL is not supported by Tarnel"));
    // There are two kinds of refusal: 29 is known and has a message of its own, whereas 41 has no
    // entry and gets the general one with its number in it.
    EXPECT_EQ(obFailure([] { RendererTarnelNext::RendererNext::ObrinRenderToTarnelAOV(static_cast<kzr_aov>(41)); }),
              failure(KZR_ERROR_INTERNAL_ERROR, "no Tarnel key for aov 41."));
}
// Every supported material node type: its input count, and an engine object
// (the transform kind has none in the material system).
TEST_F(NodeCreationTest, EverySupportedMaterialTypeDeclaresItsInputsAndGetsAnEngineNode)
{
    // Material type to number of declared inputs. A type added to the renderer needs an entry
    // here, and its absence shows in the size check against the 65 types of the material system.
    const std::map<uint32_t, size_t> inputCounts = {
        {0x1, 3},    {0x2, 4},    {0x3, 2},    {0x4, 4},    {0x5, 5},    {0x6, 1},    {0x7, 1},    {0x8, 5},
        {0x9, 2},    {0xA, 6},    {0xB, 5},    {0xC, 4},    {0xD, 2},    {0xE, 2},    {0xF, 1},    {0x10, 1},
        {0x11, 3},   {0x12, 1},   {0x13, 1},   {0x14, 1},   {0x16, 3},   {0x17, 1},   {0x18, 3},   {0x19, 3},
        {0x1B, 3},   {0x1C, 2},   {0x1D, 5},   {0x1E, 6},   {0x1F, 6},   {0x20, 2},   {0x21, 6},   {0x22, 4},
        {0x23, 4},   {0x24, 2},   {0x25, 5},   {0x26, 2},   {0x27, 5},   {0x28, 5},   {0x29, 5},   {0x2A, 5},
        {0x2B, 46},  {0x2C, 2},   {0x2D, 1},   {0x2E, 1},   {0x1000, 4}, {0x1001, 8}, {0x1002, 9}, {0x1003, 3},
        {0x1004, 0}, {0x1005, 0}, {0x1006, 0}, {0x1007, 2}, {0x1008, 3}, {0x1009, 1}, {0x100A, 4}, {0x100B, 5},
        {0x100C, 3}, {0x100D, 1}, {0x100E, 5}, {0x100F, 8}, {0x1010, 7}, {0x1011, 3}, {0x1012, 2}, {0x1013, 5},
        {0x1014, 3},
    };
    ASSERT_EQ(inputCounts.size(), 65u);
    for (const auto& [type, count] : inputCounts)
    {
        // type comes from a structured binding, so it is copied into a capture of its own for the
        // init function.
        SGNode* n = create(NodeTypes::MaterialNode, [type = type](SGNode* m) {
            set(m, KZR_MATERIAL_NODE_TYPE, static_cast<kzr_material_node_type>(type));
        });
        // Zero is a valid count, as for 0x1004: the list must exist even if the type has no
        // inputs.
        EXPECT_EQ(n->properties.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys).size(), count) << type;
        // The material system has no class for the transform kind.
        if (type != KZR_MATERIAL_NODE_TRANSFORM)
        {
            EXPECT_NE(handleOf(n), nullptr) << type;
        }
    }
}
} // namespace nodecreation
} // namespace nexttest
