/*
 * Checks the interface's material calls against a material system that records what it is given.
 * The fixture's SetUp swaps in a creation function before the base fixture builds the interface,
 * so the interface gets a RecordingMaterials, and the pointer comes back to the test through
 * s_recording. Calls on m_api then end in the recorder's vectors, which the tests compare with the
 * values they passed. TearDown puts the saved creation function back, so later tests in the
 * process get the default system again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ApiTestSupport.h"
#include "TarnelTestSupport.h"
#include "Serialization/MaterialNode.h"
#include "Material/MaterialSystemBase.h"
#include "Shape/ShapeBase.h"
#include "Tarnel/EngineServices.h"

namespace
{
using Tarnel::Api;
using Tarnel::MaterialNode;
using Tarnel::Node;
using tarneltest::expectError;

// A material system that makes plain material nodes and records the layer
// weights and keyed values it receives.
class RecordingMaterials : public Tarnel::MaterialSystemBase
{
public:
    RecordingMaterials() : MaterialSystemBase(0) {}
    ~RecordingMaterials() override
    {
        // The nodes handed out stay owned by this system, so a test may use a material while the
        // system lives but must not delete it.
        for (MaterialNode* node : m_made)
            delete node;
    }

    void pushBack(const Tarnel::Material*, Tarnel::TextureSystemBase*) override {}
    MaterialNode* query(const char*) override { return nullptr; }
    uint32_t indexOf(const void*) const override { return 0xFFFFFFFFu; }
    uint32_t getSizeOfMaterialDesc() const override { return 0; }
    bool hasEmissive(const void*) const override { return false; }
    void evaluateEmissive(const MaterialNode*, int, const Tarnel::float4*, const Tarnel::float4*,
                          const Tarnel::float2*, Tarnel::float4*) override
    {
    }
    bool hasVolume(const void*) const override { return false; }
    MaterialNode* createMaterial(const char* name, Tarnel::BrdfType) override
    {
        return make(Tarnel::NODE_MATERIAL, name);
    }
    MaterialNode* createMaterialDesc(const char* name, const MaterialNode*, const MaterialNode*, float a,
                                     float b) override
    {
        // This form stores both weights in call order, so a description adds two entries to
        // m_weights and a blend adds one.
        m_weights.push_back(a);
        m_weights.push_back(b);
        return make(Tarnel::NODE_MATERIAL_DESC, name);
    }
    MaterialNode* createMaterialDesc(const char* name, const MaterialNode*, const MaterialNode*, float w) override
    {
        m_weights.push_back(w);
        return make(Tarnel::NODE_MATERIAL_DESC, name);
    }
    void set(MaterialNode*, const char* name, const Tarnel::float4& value) override
    {
        m_keys.push_back(name);
        // The keys pile up in call order, but a new value overwrites the last one.
        m_lastValue = value;
    }
    void set(MaterialNode*, const char* name, Node*) override { m_keys.push_back(name); }
    IteratorBase* begin() const override { return nullptr; }
    IteratorBase* end() const override { return nullptr; }

    std::vector<float> m_weights;
    std::vector<std::string> m_keys;
    Tarnel::float4 m_lastValue{};

private:
    MaterialNode* make(int32_t kind, const char* name)
    {
        // The type set here is what tells a material from a description when the tests read
        // getType().
        auto* node = new MaterialNode;
        node->setType(kind);
        node->setName(name);
        m_made.push_back(node);
        return node;
    }
    std::vector<MaterialNode*> m_made;
};

// Carries the new system from the factory to the fixture, because a plain function pointer has no
// argument through which to hand it over.
RecordingMaterials* s_recording = nullptr;

Tarnel::MaterialSystemBase* makeRecordingMaterials(const Tarnel::DeviceList&)
{
    s_recording = new RecordingMaterials;
    return s_recording;
}

// Installs the recording system for interfaces made during the test, then
// restores the default factory. CPU rendering always takes the graph
// material system, so the interface renders on the OpenCL device.
class ApiMaterialCalls : public tarneltest::ApiCpuFixture
{
protected:
    void SetUp() override
    {
        if (!Tarnel::DeviceLayer::init())
            GTEST_SKIP() << "no OpenCL platform on this machine";
        // The init() above is a probe for a platform, and quit() undoes it before the interface is
        // made. After a skip gtest still runs TearDown, which finds m_system and m_saved null and
        // leaves them alone.
        Tarnel::DeviceLayer::quit();
        // The flags and the creation function must be in place before ApiCpuFixture::SetUp(),
        // which makes the interface.
        m_flags = 0x1;
        m_saved = Tarnel::ApiImpl::s_msCreationFunc;
        Tarnel::DevApi::setMaterialSystemCreationFunc(&makeRecordingMaterials);
        ApiCpuFixture::SetUp();
        m_system = s_recording;
        ASSERT_NE(m_system, nullptr);
        // The test's own reference keeps the system past the interface.
        m_system->addReference();
    }
    void TearDown() override
    {
        ApiCpuFixture::TearDown();
        // The interface dropped its reference, or (with services that do not
        // release yet) still holds it; either way the test ends the system.
        if (m_system && m_system->getRefCount() > 0)
            m_system->removeReference();
        // One removeReference() beyond a count of 0 ends the system: the test's reference makes
        // the count 1 and the interface's release brings it to 0. If the interface kept its
        // reference, the branch above makes that step.
        if (m_system)
            m_system->removeReference();
        if (m_saved)
            Tarnel::ApiImpl::s_msCreationFunc = m_saved;
    }

    // As a member it is set before SetUp runs and stays until the fixture goes.
    tarneltest::ScopedEnv m_cpuAsGpu{"KVN_CPU_AS_GPU", "1"};
    Tarnel::MaterialSystemCreationFunc m_saved = nullptr;
    RecordingMaterials* m_system = nullptr;
};

TEST_F(ApiMaterialCalls, DescriptionsCheckTheirLayers)
{
    Node* base = m_api->createMaterial("base", 1);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->getType(), Tarnel::NODE_MATERIAL);
    Node* camera = m_api->createCamera("cam");

    // A camera is passed as the base, as the top layer and as the last node in turn. The first two
    // end in code 15 with the check in the message, the last in code 1.
    EXPECT_EQ(m_api->createMaterialDesc("d", camera), nullptr);
    expectError(15, "baseMat->getNodeType()==NODE_MATERIAL");
    EXPECT_EQ(m_api->createMaterialDesc("d", base, camera, 0.5f), nullptr);
    expectError(15, "topMat->getNodeType()");
    EXPECT_EQ(m_api->createMaterialDesc("d", base, base, camera), nullptr);
    expectError(1);

    ASSERT_NE(m_api->createMaterialDesc("d", base), nullptr);
    // A description of a base alone passes weight 1 for both layers.
    EXPECT_EQ((std::vector<float>{1.f, 1.f}), m_system->m_weights);
    m_system->m_weights.clear();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Weights are clamped to 0..1 on their way to the system: 1.7 arrives as 1, -3 as 0, and 0.25
    // unchanged. NaN compares false with any number, so its result depends on how the clamp is
    // written; 0 is expected. A null top layer is accepted.
    for (float w : {1.7f, -3.f, nan, 0.25f})
        EXPECT_NE(m_api->createMaterialDescBlend("b", base, nullptr, w), nullptr);
    EXPECT_EQ((std::vector<float>{1.f, 0.f, 0.f, 0.25f}), m_system->m_weights);

    // Materials belong to their system: releasing them does nothing.
    Api::removeReference(base);
    EXPECT_STREQ(base->getName(), "base");
    Api::removeReference(camera);
}

TEST_F(ApiMaterialCalls, KeyedValuesAndShapeBinding)
{
    Node* material = m_api->createMaterial("m", 1);
    m_api->set(material, "KD", 0.5f, 0.25f, 0.f, 1.f);
    m_api->set(material, "Texture", static_cast<Node*>(nullptr));
    // Keys arrive in lower case whatever the caller's spelling, and a null node still passes its
    // key on.
    EXPECT_EQ((std::vector<std::string>{"kd", "texture"}), m_system->m_keys);
    EXPECT_EQ(m_system->m_lastValue.y, 0.25f);

    // A material on a shape arrives wrapped in a description of its name.
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Node* shape = triangle("s", corners);
    m_api->set(shape, material);
    const Node* description = m_api->get(shape, "material");
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->getType(), Tarnel::NODE_MATERIAL_DESC);
    EXPECT_STREQ(description->getName(), "m");

    // Binding to a list of faces wraps the material in a description in the same way.
    const int faces[1] = {0};
    m_api->set(shape, material, faces, 1);
    expectError(0);
    EXPECT_EQ(m_api->get(shape, "material")->getType(), Tarnel::NODE_MATERIAL_DESC);
    m_api->set(shape, "displacement", material);
    expectError(0);
    Api::removeReference(shape);
}
} // namespace
