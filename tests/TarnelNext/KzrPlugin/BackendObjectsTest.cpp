// The facade's objects: what onCreate makes, custom texture sources, texture
// uploads on the thread pool, and graph materials from MaterialX documents.
#include "../Material/TextureTestSupport.h"
#include "../NextTestSupport.h"

#include "Core/DirectionalLight.h"
#include "Core/EnvLight.h"
#include "Core/KzrBackendException.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/Texture/UdimTexture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace nexttest
{
namespace backendobjects
{
using TarnelNext::KzrBackendException;
using TarnelNext::KzrBackendTarnelNext;

// Each test gets its own backend, already through init(0), so nodes and tables never carry over
// between tests. The thread count matters to the upload test, which asks for four. The caller owns
// the backend, and the tests hand their nodes back through onDelete before it goes out of scope.
std::unique_ptr<KzrBackendTarnelNext> makeBackend(int threads)
{
    auto backend = std::make_unique<KzrBackendTarnelNext>(KzrBackend::DeviceBackendType::OpenCL, threads);
    backend->init(0);
    return backend;
}

TEST(BackendObjects, CreateTable)
{
    auto backend = makeBackend(1);
    // onCreate returns a void*, so every cast goes through Tarnel::Node* first. Casting straight
    // to a derived type would skip any pointer adjustment between base and derived.
    void* light = backend->onCreate(KzrBackend::Light, 3);
    EXPECT_NE(dynamic_cast<TarnelNext::DirectionalLight*>(static_cast<Tarnel::Node*>(light)), nullptr);
    // This subtype yields null without throwing, unlike the refused node types below.
    EXPECT_EQ(backend->onCreate(KzrBackend::Texture, 2), nullptr);
    void* principled = backend->onCreate(KzrBackend::Principled, 0);
    // A Principled node reports MaterialRoot, not the type it was created with.
    EXPECT_EQ(backend->onGetType(principled), KzrBackend::MaterialRoot);
    void* scene = backend->onCreate(KzrBackend::Scene, 0);
    EXPECT_EQ(backend->onGetType(scene), KzrBackend::Scene);
    for (int refused : {9, 13, 15, -1})
        EXPECT_THROW(backend->onCreate(static_cast<KzrBackend::NodeType>(refused), 0), KzrBackendException)
            << refused;
    // An environment light takes other environment lights as overrides.
    void* env = backend->onCreate(KzrBackend::Light, 5);
    void* other = backend->onCreate(KzrBackend::Light, 5);
    backend->onSetN(env, "reflection", other);
    // The "reflection" key lands in override slot 2.
    EXPECT_EQ(static_cast<TarnelNext::EnvLight*>(static_cast<Tarnel::Node*>(env))->getOverride(2),
              static_cast<Tarnel::Node*>(other));
    // The directional light is a valid node of the wrong kind, so it is refused. An unknown key
    // throws even when the value is null, while the known key below accepts null.
    EXPECT_THROW(backend->onSetN(env, "background", light), KzrBackendException);
    EXPECT_THROW(backend->onSetN(env, "nosuchkey", nullptr), KzrBackendException);
    backend->onSetN(env, "reflection", nullptr);
    for (void* h : {light, principled, scene, env, other})
        backend->onDelete(h);
}

TEST(BackendObjects, CustomTextureSourcesMustNameAFunction)
{
    auto backend = makeBackend(1);
    auto& table = backend->GetMaterialSystem()->getCustomTextures();
    // The function name is taken from the source text: the identifier just before the parameter
    // list, here Tex_2.
    backend->onSetCustomTexture(2, nullptr, "static void Tex_2(float* a, float* valueOut) {}");
    EXPECT_EQ(table.at(2).m_name, "Tex_2");
    // In turn: empty text, no parameter list, a name with no return type, a return type with no
    // name, and a bare "void(". A refused source must also leave no entry under its id.
    for (const char* refused : {"", "void", "Tex(float* a)", "(void x)", "void("})
    {
        EXPECT_THROW(backend->onSetCustomTexture(3, nullptr, refused), KzrBackendException) << refused;
        EXPECT_EQ(table.count(3), 0u) << refused;
    }
    EXPECT_THROW(backend->onSetCustomTexture(3, nullptr, nullptr), KzrBackendException);
}

// Uploads run on the pool from private copies: the caller's buffer may be
// gone at once, and every read waits for them.
TEST(BackendObjects, TextureUploadsCopyTheirDataAndFinishBeforeReads)
{
    auto backend = makeBackend(4);
    constexpr int kSize = 64;
    std::vector<void*> textures;
    for (int i = 0; i < 32; ++i)
    {
        void* texture = backend->onCreate(KzrBackend::Texture, 1);
        // The data call passes only a pointer, so the resolution has to be set first to give the
        // extent: 64 * 64 * 3 = 12288 bytes here.
        backend->onSetF4(texture, "resolution", kSize, kSize, 0, 0);
        // Every byte of texture i equals i, so a mixed-up or overwritten upload shows in the texel
        // check.
        auto bytes = std::make_unique<std::vector<uint8_t>>(size_t(kSize) * kSize * 3, uint8_t(i));
        const void* items[1] = {bytes->data()};
        backend->onSetPtrSet(texture, "data8x3", items, nullptr);
        // The buffer is freed while its upload may still be queued; an upload that kept the
        // caller's pointer would read freed memory.
        bytes.reset();
        textures.push_back(texture);
    }
    for (int i = 0; i < 32; ++i)
    {
        std::array<float, 4> texel{};
        backend->ImageGetTexel(textures[size_t(i)], kSize - 1, 7, texel.data());
        // Bytes come back divided by 255, so texture 31 reads about 0.1216 in each colour channel.
        // The data has three channels, and alpha is filled with 1. The comparison is exact.
        EXPECT_EQ(texel, (std::array<float, 4>{i / 255.0f, i / 255.0f, i / 255.0f, 1.0f})) << i;
    }
    // A texture deleted with its upload queued is released after the upload.
    void* last = backend->onCreate(KzrBackend::Texture, 0);
    backend->onSetF4(last, "resolution", kSize, kSize, 0, 0);
    std::vector<float> floats(size_t(kSize) * kSize, 0.5f);
    const void* items[1] = {floats.data()};
    backend->onSetPtrSet(last, "data16x1", items, nullptr);
    backend->onDelete(last);
    for (void* texture : textures)
        backend->onDelete(texture);
    // Data keys belong to textures.
    void* camera = backend->onCreate(KzrBackend::Camera, 0);
    // The pointer in items is still valid, so the camera is what gets refused.
    EXPECT_THROW(backend->onSetPtrSet(camera, "data8x4", items, nullptr), KzrBackendException);
    backend->onDelete(camera);
}

// The surface input is wired to a node called "brdf", so the nodes passed in must define one.
std::string materialDoc(const std::string& nodes)
{
    return "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n<nodegraph name=\"g\">\n"
           "<surface name=\"srf\" type=\"surfaceshader\"><input name=\"bsdf\" type=\"BSDF\" nodename=\"brdf\"/>"
           "</surface>\n" +
           nodes + "</nodegraph>\n</materialx>\n";
}

TEST(BackendObjects, MaterialXDocumentsBecomeGraphMaterials)
{
    auto backend = makeBackend(2);
    // Each level feeds both inputs of the one above: 2^40 paths, 41 nodes.
    std::string chain = "<diffuse_brdf name=\"brdf\" type=\"BSDF\"><input name=\"color\" type=\"color3\" "
                        "nodename=\"n0\"/></diffuse_brdf>\n";
    // Node n0 reads n1 twice, and so on until n39 reads n40, the constant added after the loop.
    // Changing the bound means changing that name and the expected count too.
    for (int i = 0; i < 40; ++i)
        chain += "<add name=\"n" + std::to_string(i) + "\" type=\"color3\"><input name=\"in1\" type=\"color3\" " +
                 "nodename=\"n" + std::to_string(i + 1) + "\"/><input name=\"in2\" type=\"color3\" nodename=\"n" +
                 std::to_string(i + 1) + "\"/></add>\n";
    chain += "<constant name=\"n40\" type=\"color3\"><input name=\"value\" type=\"color3\" value=\"0.5\"/>"
             "</constant>\n";
    void* material = backend->createMtlx(materialDoc(chain).c_str(), "");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(backend->onGetType(material), KzrBackend::MaterialRoot);
    const auto* graph = static_cast<TarnelNext::GraphMaterialDesc*>(static_cast<Tarnel::Node*>(material));
    ASSERT_NE(graph->m_surface, nullptr);
    // The 40 adds and the constant make 41, which leaves one node for the surface and the brdf
    // together.
    EXPECT_EQ(graph->getDependents().m_dependentNodes.size(), 42u);
    EXPECT_TRUE(graph->getDependents().m_dependentNodes.count(graph->m_surface));
    backend->onDelete(material);

    // An image on a UDIM tile set: the set and each of its tiles.
    TempDir dir;
    // UDIM numbers are 1001 + u + 10 * v, so 1001 is tile (0, 0) and 1012 is tile (1, 1).
    ASSERT_TRUE(texturetest::writePng(dir.file("t.1001.png"), 2, 2));
    ASSERT_TRUE(texturetest::writePng(dir.file("t.1012.png"), 2, 2));
    const std::string image = "<diffuse_brdf name=\"brdf\" type=\"BSDF\"><input name=\"color\" type=\"color3\" "
                              "nodename=\"img\"/></diffuse_brdf>\n<image name=\"img\" type=\"color3\">"
                              "<input name=\"file\" type=\"filename\" value=\"t.<UDIM>.png\"/></image>\n";
    // The second argument is the directory in which the relative file name is looked up.
    material = backend->createMtlx(materialDoc(image).c_str(), dir.file("").c_str());
    ASSERT_NE(material, nullptr);
    // This reference points into the material, so it must not be used after the onDelete below.
    const auto& textures =
        static_cast<TarnelNext::GraphMaterialDesc*>(static_cast<Tarnel::Node*>(material))->getDependents().m_dependentTextures;
    // One tile set plus two tiles gives three.
    ASSERT_EQ(textures.size(), 3u);
    for (const TarnelNext::TextureBase* t : textures)
        if (t->getTextureType() == TarnelNext::TEX_UDIM)
        {
            const auto* set = static_cast<const TarnelNext::UdimTexture*>(t);
            EXPECT_TRUE(textures.count(set->getUdim(0, 0)));
            EXPECT_TRUE(textures.count(set->getUdim(1, 1)));
        }
    backend->onDelete(material);
}
} // namespace backendobjects
} // namespace nexttest
