// The material extension: an uber material node used as a material with
// parameters, found by input key; the forwarders answer as the entries they
// call.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <Kaltor.h>

#include "../Materials/MaterialTestSupport.h"

namespace {

// These four keys cover the value shapes the extension treats differently: a float4, an unsigned
// integer, a connected node and an image.
constexpr kzr_material_node_input kDiffuse = KZR_MATERIAL_INPUT_UBER_DIFFUSE_COLOR;
constexpr kzr_material_node_input kWeight = KZR_MATERIAL_INPUT_UBER_DIFFUSE_WEIGHT;
constexpr kzr_material_node_input kNormal = KZR_MATERIAL_INPUT_UBER_DIFFUSE_NORMAL;
constexpr kzr_material_node_input kTexture = KZR_MATERIAL_INPUT_UBER_REFLECTION_COLOR;

class MaterialExtension : public MaterialTest
{
protected:
    // The base SetUp has to run first, because system and engineA come from it. The ASSERT lines
    // stop SetUp at the first failure, and GoogleTest then skips the test body, so no test runs
    // with a null material.
    void SetUp() override
    {
        MaterialTest::SetUp();
        // The defaults differ from what the tests write later: the color starts at 0.25, 0.5,
        // 0.75, 1 and is set to 1, 2, 3, 4, while the weight starts at 7 and is set to 9. A setter
        // that did nothing would therefore show up when the value is read back.
        const TestEngineMaterialInput uber[] = {
            {kDiffuse, TESTENGINE_INPUT_FLOAT4, {0.25f, 0.5f, 0.75f, 1.0f}, 0, 0},
            {kWeight, TESTENGINE_INPUT_UINT, {0, 0, 0, 0}, 7, 0},
            {kNormal, TESTENGINE_INPUT_NODE, {0, 0, 0, 0}, 0, 0},
            {kTexture, TESTENGINE_INPUT_FLOAT4, {0, 0, 0, 0}, 0, 1},
        };
        engineA.SetMaterialInputs(KZR_MATERIAL_NODE_UBERV2, uber, std::size(uber));
        ASSERT_EQ(kzrxCreateContext(system, 0, &extension), KZR_SUCCESS);
        ASSERT_EQ(kzrxCreateMaterial(extension, 1, &material), KZR_SUCCESS);
        ASSERT_NE(material, nullptr);
    }

    // After SetUp this holds the same handle as system, so it is a second name for the material
    // system and not an object of its own to release.
    kzr_material_system_t extension = nullptr;
    kzr_material_node_t material = nullptr;
};

} // namespace

TEST_F(MaterialExtension, ContextIsTheMaterialSystem)
{
    EXPECT_EQ(extension, system);
    // The value 0x1 is only a marker and is never dereferenced. It must survive the failing call,
    // unlike the output of kzrxCreateMaterial, which is set to null on failure.
    kzr_material_system_t out = reinterpret_cast<kzr_material_system_t>(0x1);
    EXPECT_EQ(kzrxCreateContext(nullptr, 0, &out), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out, reinterpret_cast<kzr_material_system_t>(0x1));
    EXPECT_EQ(kzrxCreateContext(system, 0, nullptr), KZR_ERROR_INVALID_PARAMETER);
    // Deleting the extension context leaves the material system usable: the commit on the next
    // line passes the same handle and still succeeds.
    EXPECT_EQ(kzrxDeleteContext(extension), KZR_SUCCESS);
    EXPECT_EQ(kzrxMaterialCommit(extension, material), KZR_SUCCESS);
}

TEST_F(MaterialExtension, MaterialsAreUberNodesOfKindOne)
{
    kzr_material_node_type type{};
    ASSERT_EQ(kzrMaterialNodeGetInfo(material, KZR_MATERIAL_NODE_TYPE, sizeof type, &type, nullptr), KZR_SUCCESS);
    EXPECT_EQ(type, KZR_MATERIAL_NODE_UBERV2);

    // The output starts as a live handle, so finding null afterwards proves that the failing call
    // wrote to it.
    kzr_material_node_t out = material;
    EXPECT_EQ(kzrxCreateMaterial(extension, 2, &out), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kzrxCreateMaterial(extension, 1, nullptr), KZR_ERROR_INVALID_PARAMETER);
    // A failing creation hands back its status and a null material.
    out = material;
    EXPECT_EQ(kzrxCreateMaterial(nullptr, 1, &out), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out, nullptr);

    kzr_material_node_t second = nullptr;
    ASSERT_EQ(kzrxCreateMaterial(extension, 1, &second), KZR_SUCCESS);
    EXPECT_EQ(kzrxMaterialDelete(extension, second), KZR_SUCCESS);
}

TEST_F(MaterialExtension, ParametersAreSetAndReadBackByKey)
{
    kzr_material_node_t normalMap = NewNode(KZR_MATERIAL_NODE_UBERV2);
    // Null stands in for the material system here and in the later parameter calls. They succeed
    // all the same, so the material handle alone is enough for them.
    ASSERT_EQ(kzrxMaterialSetParameterF(nullptr, material, kDiffuse, 1, 2, 3, 4), KZR_SUCCESS);
    ASSERT_EQ(kzrxMaterialSetParameterU(nullptr, material, kWeight, 9), KZR_SUCCESS);
    ASSERT_EQ(kzrxMaterialSetParameterN(nullptr, material, kNormal, normalMap), KZR_SUCCESS);

    // The size is the number of bytes the getter should write, which also makes it the index of
    // the first byte that must stay untouched. For the float4, value[15] must change and value[16]
    // must still be 0xEE.
    struct Case {
        kzr_material_node_input key;
        kzr_uint type;
        size_t size;
    };
    for (const Case& c : {Case{kDiffuse, KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4, 16},
                          Case{kWeight, KZR_MATERIAL_NODE_INPUT_TYPE_UINT, 4},
                          Case{kNormal, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, sizeof(void*)}}) {
        SCOPED_TRACE(c.key);
        kzr_uint type = 0;
        EXPECT_EQ(kzrxMaterialGetParameterType(nullptr, material, c.key, &type), KZR_SUCCESS);
        EXPECT_EQ(type, c.type);
        // The whole value is copied, and nothing beyond it.
        unsigned char value[32];
        std::memset(value, 0xEE, sizeof value);
        EXPECT_EQ(kzrxMaterialGetParameterValue(nullptr, material, c.key, value), KZR_SUCCESS);
        EXPECT_EQ(value[c.size], 0xEE);
        // This works only because the last byte of each stored value is not 0xEE. On a
        // little-endian machine 4.0f ends in 0x40 and the integer 9 ends in 0. Keep that in mind
        // when changing the values set above.
        EXPECT_NE(value[c.size - 1], 0xEE);
    }
    float diffuse[4] = {};
    EXPECT_EQ(kzrxMaterialGetParameterValue(nullptr, material, kDiffuse, diffuse), KZR_SUCCESS);
    EXPECT_EQ(diffuse[0], 1.0f);
    EXPECT_EQ(diffuse[3], 4.0f);
    kzr_material_node_t connected = nullptr;
    EXPECT_EQ(kzrxMaterialGetParameterValue(nullptr, material, kNormal, &connected), KZR_SUCCESS);
    EXPECT_EQ(connected, normalMap);

    // The uber form is the node form.
    EXPECT_EQ(kzrxMaterialSetParameterUber(nullptr, material, kNormal, nullptr), KZR_SUCCESS);
    // The variable still holds normalMap from the earlier read, so a null here must have been
    // written by the getter. Disconnecting also comes before normalMap is deleted below.
    EXPECT_EQ(kzrxMaterialGetParameterValue(nullptr, material, kNormal, &connected), KZR_SUCCESS);
    EXPECT_EQ(connected, nullptr);
    EXPECT_EQ(kzrObjectDelete(normalMap), KZR_SUCCESS);
}

// An image input reports its type and answers its value with success, writing
// nothing.
TEST_F(MaterialExtension, ImageInputsWriteNoValue)
{
    SGNode* image = MakeObject(NodeTypes::Image);
    // SetUp declares this input as a float4. Once image data is set through the core entry, the
    // type query answers image instead, so the reported type follows what the input holds.
    ASSERT_EQ(kzrMaterialNodeSetInputImageDataByKey(material, kTexture, reinterpret_cast<kzr_image_t>(image)), KZR_SUCCESS);
    kzr_uint type = 0;
    EXPECT_EQ(kzrxMaterialGetParameterType(nullptr, material, kTexture, &type), KZR_SUCCESS);
    EXPECT_EQ(type, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE);
    unsigned char value[16];
    // Sixteen bytes are the size of a float4, the type this input was declared with. If the getter
    // fell back to the declared type, the loop below would find changed bytes.
    std::memset(value, 0xEE, sizeof value);
    EXPECT_EQ(kzrxMaterialGetParameterValue(nullptr, material, kTexture, value), KZR_SUCCESS);
    for (unsigned char byte : value)
        EXPECT_EQ(byte, 0xEE);
}

// A key the material does not have answers -12 without a last-error text; a
// failing query is handed back as it is.
TEST_F(MaterialExtension, SearchFailures)
{
    // The text is captured before the failing searches and compared right after them. The
    // null-argument calls further down come after the comparison, so they cannot disturb it.
    const std::string lastError = FullLastError();
    kzr_uint type = 77;
    float value[4] = {};
    EXPECT_EQ(kzrxMaterialGetParameterType(nullptr, material, KZR_MATERIAL_INPUT_COLOR, &type),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrxMaterialGetParameterValue(nullptr, material, KZR_MATERIAL_INPUT_COLOR, value),
              KZR_ERROR_INVALID_PARAMETER);
    // The failed type query must leave its output alone, so the marker 77 is still there.
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(FullLastError(), lastError);

    EXPECT_EQ(kzrxMaterialGetParameterType(nullptr, nullptr, kDiffuse, &type), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrxMaterialGetParameterType(nullptr, material, kDiffuse, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrxMaterialGetParameterValue(nullptr, material, kDiffuse, nullptr), KZR_ERROR_INVALID_PARAMETER);

    // A node without inputs has nothing to find.
    kzr_material_node_t bare = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    // SetUp registers inputs for the UBERV2 type only. The same key is found on the uber material,
    // so the failure here comes from the node and not from the key.
    EXPECT_EQ(kzrxMaterialGetParameterType(nullptr, bare, kDiffuse, &type), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrObjectDelete(bare), KZR_SUCCESS);
}

TEST_F(MaterialExtension, NamesAndAttachmentsForward)
{
    EXPECT_EQ(kzrxMaterialSetName(nullptr, material, "gold"), KZR_SUCCESS);
    char name[16] = {};
    size_t size = 0;
    EXPECT_EQ(kzrxMaterialGetName(nullptr, material, sizeof name, name, &size), KZR_SUCCESS);
    EXPECT_STREQ(name, "gold");
    // The reported size counts the terminating NUL: four letters and one more byte make 5.
    EXPECT_EQ(size, 5u);

    // By input name, through the named setter.
    kzr_material_node_t normalMap = NewNode(KZR_MATERIAL_NODE_UBERV2);
    kzr_material_node_t connected = nullptr;
    EXPECT_EQ(kzrxMaterialAttachMaterial(nullptr, material, "UBERV2.diffuse_normal", normalMap), KZR_SUCCESS);
    EXPECT_EQ(kzrxMaterialGetParameterValue(nullptr, material, kNormal, &connected), KZR_SUCCESS);
    EXPECT_EQ(connected, normalMap);
    // The input was attached as "UBERV2" and is detached as "uberv2". Both spellings reach
    // kNormal, so the letter case of that prefix does not matter.
    EXPECT_EQ(kzrxMaterialDetachMaterial(nullptr, material, "uberv2.diffuse_normal"), KZR_SUCCESS);
    EXPECT_EQ(kzrxMaterialGetParameterValue(nullptr, material, kNormal, &connected), KZR_SUCCESS);
    EXPECT_EQ(connected, nullptr);
    EXPECT_EQ(kzrxMaterialAttachMaterial(nullptr, material, "no such input", normalMap), KZR_ERROR_INVALID_PARAMETER);

    // Shapes and curves.
    kzr_shape_t shape = nullptr;
    ASSERT_EQ(kzrContextCreateInstance(ContextHandle(context), nullptr, &shape), KZR_SUCCESS);
    EXPECT_EQ(kzrxShapeAttachMaterial(nullptr, shape, material), KZR_SUCCESS);
    kzr_material_node_t onShape = nullptr;
    EXPECT_EQ(kzrShapeGetInfo(shape, KZR_SHAPE_MATERIAL, sizeof onShape, &onShape, nullptr), KZR_SUCCESS);
    EXPECT_EQ(onShape, material);
    EXPECT_EQ(kzrxShapeDetachMaterial(nullptr, shape), KZR_SUCCESS);
    EXPECT_EQ(kzrShapeGetInfo(shape, KZR_SHAPE_MATERIAL, sizeof onShape, &onShape, nullptr), KZR_SUCCESS);
    // onShape held the material after the previous query, so null shows that the detach took
    // effect and that the query wrote its answer.
    EXPECT_EQ(onShape, nullptr);
    EXPECT_EQ(kzrxCurveAttachMaterial(nullptr, nullptr, material), KZR_ERROR_INVALID_PARAMETER);
    // This handle is live and not null, but it names an instance. The curve entry must refuse an
    // object of the wrong kind as well as a null one.
    EXPECT_EQ(kzrxCurveDetachMaterial(nullptr, reinterpret_cast<kzr_curve_t>(shape)), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrObjectDelete(normalMap), KZR_SUCCESS);
}
