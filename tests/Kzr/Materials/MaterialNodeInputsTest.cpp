// Material node inputs: the by-key setters, the id setter and the setters by
// input name.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

#include "MaterialTestSupport.h"

namespace {

constexpr unsigned kStrictKind = KZR_MATERIAL_NODE_MICROFACET;

class MaterialNodeInputs : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        // A kind whose inputs keep their value types.
        const TestEngineMaterialInput strict[] = {
            {KZR_MATERIAL_INPUT_COLOR, TESTENGINE_INPUT_FLOAT4, {0.5f, 0.5f, 0.5f, 1.0f}, 0, 0},
            {KZR_MATERIAL_INPUT_ROUGHNESS, TESTENGINE_INPUT_UINT, {0, 0, 0, 0}, 3, 0},
            {KZR_MATERIAL_INPUT_NORMAL, TESTENGINE_INPUT_NODE, {0, 0, 0, 0}, 0, 0},
        };
        engineA.SetMaterialInputs(kStrictKind, strict, std::size(strict));
        ASSERT_EQ(kzrContextCreateInstance(ContextHandle(context), nullptr, &shape), KZR_SUCCESS);
        image = MakeObject(NodeTypes::Image);
        buffer = MakeObject(NodeTypes::Buffer);
    }

    // What kzrMaterialNodeGetInputInfo reports for the input under `key`.
    static std::vector<unsigned char> InputBytes(kzr_material_node_t node, kzr_material_node_input key,
                                                 kzr_material_node_input_info info)
    {
        const int index = InputIndex(node, key);
        size_t size = 0;
        if (kzrMaterialNodeGetInputInfo(node, index, info, 0, nullptr, &size) != KZR_SUCCESS)
            return {};
        std::vector<unsigned char> bytes(size);
        if (kzrMaterialNodeGetInputInfo(node, index, info, size, bytes.data(), nullptr) != KZR_SUCCESS)
            return {};
        return bytes;
    }

    static kzr_uint InputKind(kzr_material_node_t node, kzr_material_node_input key)
    {
        const std::vector<unsigned char> bytes = InputBytes(node, key, KZR_MATERIAL_NODE_INPUT_TYPE);
        kzr_uint kind = 0;
        if (bytes.size() == sizeof kind)
            std::memcpy(&kind, bytes.data(), sizeof kind);
        return kind;
    }

    static int InputIndex(kzr_material_node_t node, kzr_material_node_input key)
    {
        const SGUIntVector& keys = NodeOf(node)->properties.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key)
                return static_cast<int>(i);
        }
        return -1;
    }

    static std::string ChangeLine(kzr_uint key)
    {
        char text[64];
        std::snprintf(text, sizeof text, "A1 PropertyChanged type=14 key=0x%X data=0", key);
        return text;
    }

    kzr_shape_t shape = nullptr;
    SGNode* image = nullptr;
    SGNode* buffer = nullptr;
};

using Setter = std::function<kzr_status(kzr_material_node_t node, kzr_material_node_input key)>;

Setter F(float x, float y, float z, float w)
{
    return [=](kzr_material_node_t node, kzr_material_node_input key) {
        return kzrMaterialNodeSetInputFByKey(node, key, x, y, z, w);
    };
}

Setter U(kzr_uint value)
{
    return [=](kzr_material_node_t node, kzr_material_node_input key) {
        return kzrMaterialNodeSetInputUByKey(node, key, value);
    };
}

Setter N(void* input)
{
    return [=](kzr_material_node_t node, kzr_material_node_input key) {
        return kzrMaterialNodeSetInputNByKey(node, key, static_cast<kzr_material_node_t>(input));
    };
}

Setter Image(void* input)
{
    return [=](kzr_material_node_t node, kzr_material_node_input key) {
        return kzrMaterialNodeSetInputImageDataByKey(node, key, static_cast<kzr_image_t>(input));
    };
}

Setter Buffer(void* input)
{
    return [=](kzr_material_node_t node, kzr_material_node_input key) {
        return kzrMaterialNodeSetInputBufferDataByKey(node, key, static_cast<kzr_buffer_t>(input));
    };
}

// Reports no value kind: the connected node is neither a material node, an image nor a buffer.
constexpr kzr_uint kNoKind = 0;

TEST_F(MaterialNodeInputs, SettersFollowTheInputsValueTypes)
{
    kzr_material_node_t other = NewNode(KZR_MATERIAL_NODE_ARITHMETIC);
    struct Case
    {
        const char* what;
        unsigned kind;
        kzr_material_node_input key;
        Setter set;
        kzr_status status;
        const char* message; // on failure
        kzr_uint kindAfter;  // on success
    };
    const Case cases[] = {
        {"four floats", KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_COLOR, F(1, 2, 3, 4), KZR_SUCCESS, "",
         KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4},
        {"unsigned replaces four floats", KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_COLOR, U(7), KZR_SUCCESS, "",
         KZR_MATERIAL_NODE_INPUT_TYPE_UINT},
        {"node replaces four floats", KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_COLOR, N(other), KZR_SUCCESS, "",
         KZR_MATERIAL_NODE_INPUT_TYPE_NODE},
        {"unsigned on kept four floats", kStrictKind, KZR_MATERIAL_INPUT_COLOR, U(7), KZR_ERROR_INVALID_PARAMETER_TYPE,
         "Property type does not match", 0},
        {"four floats on kept unsigned", kStrictKind, KZR_MATERIAL_INPUT_ROUGHNESS, F(1, 1, 1, 1),
         KZR_ERROR_INVALID_PARAMETER_TYPE, "Property type does not match", 0},
        {"unsigned on kept unsigned", kStrictKind, KZR_MATERIAL_INPUT_ROUGHNESS, U(9), KZR_SUCCESS, "",
         KZR_MATERIAL_NODE_INPUT_TYPE_UINT},
        {"image on kept node", kStrictKind, KZR_MATERIAL_INPUT_NORMAL, Image(image), KZR_SUCCESS, "",
         KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE},
        {"buffer on kept node", kStrictKind, KZR_MATERIAL_INPUT_NORMAL, Buffer(buffer), KZR_SUCCESS, "",
         KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER},
        {"image through the node setter", kStrictKind, KZR_MATERIAL_INPUT_NORMAL, N(image), KZR_SUCCESS, "",
         KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE},
        {"buffer through the node setter", kStrictKind, KZR_MATERIAL_INPUT_NORMAL, N(buffer), KZR_SUCCESS, "",
         KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER},
        {"shape through the node setter", kStrictKind, KZR_MATERIAL_INPUT_NORMAL, N(shape), KZR_SUCCESS, "", kNoKind},
        {"null image disconnects", kStrictKind, KZR_MATERIAL_INPUT_NORMAL, Image(nullptr), KZR_SUCCESS, "",
         KZR_MATERIAL_NODE_INPUT_TYPE_NODE},
        {"null buffer disconnects", kStrictKind, KZR_MATERIAL_INPUT_NORMAL, Buffer(nullptr), KZR_SUCCESS, "",
         KZR_MATERIAL_NODE_INPUT_TYPE_NODE},
        {"image setter given a buffer", kStrictKind, KZR_MATERIAL_INPUT_NORMAL, Image(buffer),
         KZR_ERROR_INVALID_PARAMETER, "invalid argument type", 0},
        {"buffer setter given an image", kStrictKind, KZR_MATERIAL_INPUT_NORMAL, Buffer(image),
         KZR_ERROR_INVALID_PARAMETER, "invalid argument type", 0},
        {"image setter given a material node", KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_NORMAL, Image(other),
         KZR_ERROR_INVALID_PARAMETER, "invalid argument type", 0},
        {"four floats on a missing key", KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_IOR, F(1, 1, 1, 1),
         KZR_ERROR_UNSUPPORTED, "Property not found", 0},
        {"unsigned on a missing key", KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_UBER_REFLECTION_DIELECTRIC_REFLECTANCE,
         U(1), KZR_ERROR_UNSUPPORTED, "Property not found", 0},
        {"null image on a missing key", KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_RASTER_NORMAL, Image(nullptr),
         KZR_ERROR_UNSUPPORTED, "Property not found", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kzr_material_node_t node = NewNode(static_cast<kzr_material_node_type>(c.kind));
        const SGUIntVector keysBefore =
            NodeOf(node)->properties.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys);
        const bool present = NodeOf(node)->properties.HasProperty(c.key);
        const std::vector<unsigned char> before =
            present ? InputBytes(node, c.key, KZR_MATERIAL_NODE_INPUT_VALUE) : std::vector<unsigned char>();
        const size_t mark = engineA.GetLogCount();

        EXPECT_EQ(c.set(node, c.key), c.status);
        if (c.status == KZR_SUCCESS) {
            EXPECT_EQ(ChangesSince(mark), std::vector<std::string>{ChangeLine(c.key)});
            if (c.kindAfter != kNoKind) {
                EXPECT_EQ(InputKind(node, c.key), c.kindAfter);
            }
        } else {
            EXPECT_EQ(LastMessage(), c.message);
            EXPECT_TRUE(ChangesSince(mark).empty());
            EXPECT_EQ(NodeOf(node)->properties.HasProperty(c.key), present) << "a setter never creates an input";
            if (present) {
                EXPECT_EQ(InputBytes(node, c.key, KZR_MATERIAL_NODE_INPUT_VALUE), before);
            }
        }
        EXPECT_EQ(NodeOf(node)->properties.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys), keysBefore);
    }
}

TEST_F(MaterialNodeInputs, ValuesAreStoredUnchanged)
{
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_ARITHMETIC);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ASSERT_EQ(kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_COLOR0, nan, -inf, -0.0f, 1e-40f), KZR_SUCCESS);
    ASSERT_EQ(kzrMaterialNodeSetInputUByKey(node, KZR_MATERIAL_INPUT_OP, 0xFFFFFFFFu), KZR_SUCCESS);
    const Kaltor::float3 v = NodeOf(node)->properties.GetProperty<Kaltor::float3>(KZR_MATERIAL_INPUT_COLOR0);
    EXPECT_TRUE(std::isnan(v.x));
    EXPECT_EQ(v.y, -inf);
    EXPECT_TRUE(std::signbit(v.z));
    EXPECT_EQ(v.w, 1e-40f);
    EXPECT_EQ(NodeOf(node)->properties.GetProperty<SGUInt>(KZR_MATERIAL_INPUT_OP), 0xFFFFFFFFu);
}

TEST_F(MaterialNodeInputs, EngineFailureAfterStoringIsReported)
{
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_ARITHMETIC);
    engineA.SetThrow("PropertyChanged:12", KZR_ERROR_INTERNAL_ERROR, "engine refused the op", 1);
    EXPECT_EQ(kzrMaterialNodeSetInputUByKey(node, KZR_MATERIAL_INPUT_OP, 5), KZR_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(LastMessage(), "engine refused the op");
    EXPECT_EQ(NodeOf(node)->properties.GetProperty<SGUInt>(KZR_MATERIAL_INPUT_OP), 5u);
}

TEST_F(MaterialNodeInputs, NodeHandleMustBeAMaterialNode)
{
    kzr_camera_t camera = nullptr;
    ASSERT_EQ(kzrContextCreateCamera(ContextHandle(context), &camera), KZR_SUCCESS);
    for (void* handle : {static_cast<void*>(shape), static_cast<void*>(image), static_cast<void*>(ContextHandle(context)),
                         static_cast<void*>(camera), static_cast<void*>(system)}) {
        const size_t mark = engineA.GetLogCount();
        auto* node = static_cast<kzr_material_node_t>(handle);
        for (kzr_status status :
             {kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_COLOR, 1, 1, 1, 1),
              kzrMaterialNodeSetInputUByKey(node, KZR_MATERIAL_INPUT_COLOR, 1),
              kzrMaterialNodeSetInputNByKey(node, KZR_MATERIAL_INPUT_COLOR, nullptr),
              kzrMaterialNodeSetInputImageDataByKey(node, KZR_MATERIAL_INPUT_COLOR, nullptr),
              kzrMaterialNodeSetInputBufferDataByKey(node, KZR_MATERIAL_INPUT_COLOR, nullptr),
              kzrMaterialNodeSetID(node, 4)}) {
            EXPECT_EQ(status, KZR_ERROR_INVALID_PARAMETER);
            EXPECT_EQ(LastMessage(), "invalid argument type");
        }
        EXPECT_TRUE(ChangesSince(mark).empty());
    }
    EXPECT_EQ(kzrMaterialNodeSetInputFByKey(nullptr, KZR_MATERIAL_INPUT_COLOR, 1, 1, 1, 1),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrMaterialNodeSetID(nullptr, 1), KZR_ERROR_INVALID_PARAMETER);
}

// The node's own references, its context and its material system, are no
// inputs: no by-key setter overwrites them, whatever the value.
TEST_F(MaterialNodeInputs, OwnReferencesAreNoInputs)
{
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_ARITHMETIC);
    kzr_material_node_t other = NewNode(KZR_MATERIAL_NODE_ARITHMETIC);
    SGNode* contextNode = NodeOf(node)->properties.GetProperty<SGNode*>(KZR_NODE_CONTEXT);
    SGNode* systemNode = NodeOf(node)->properties.GetProperty<SGNode*>(KZR_MATERIAL_NODE_SYSTEM);
    const size_t mark = engineA.GetLogCount();
    for (kzr_material_node_input key : {KZR_NODE_CONTEXT, KZR_MATERIAL_NODE_SYSTEM}) {
        for (const Setter& set : {N(other), N(nullptr), Image(image), Buffer(nullptr), U(1), F(1, 1, 1, 1)}) {
            EXPECT_EQ(set(node, key), KZR_ERROR_INVALID_PARAMETER) << std::hex << key;
            EXPECT_EQ(LastMessage(), "not a material node input");
        }
    }
    EXPECT_EQ(NodeOf(node)->properties.GetProperty<SGNode*>(KZR_NODE_CONTEXT), contextNode);
    EXPECT_EQ(NodeOf(node)->properties.GetProperty<SGNode*>(KZR_MATERIAL_NODE_SYSTEM), systemNode);
    EXPECT_TRUE(ChangesSince(mark).empty());
}

// Unique ids are given at creation and never rewritten: the key is refused
// by the input setters, by the material extension and by the context's
// setters by key, whatever the value.
TEST_F(MaterialNodeInputs, UniqueIdIsReadOnlyThroughEverySetter)
{
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_ARITHMETIC);
    const SGUInt nodeId = NodeOf(node)->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID);
    SGNode* contextNode = context->GetContextNode();
    const SGUInt contextId = contextNode->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID);
    const kzr_context_t contextHandle = ContextHandle(context);
    const size_t mark = engineA.GetLogCount();

    for (const Setter& set : {N(nullptr), Image(image), Buffer(nullptr), U(1), F(1, 1, 1, 1)}) {
        EXPECT_EQ(set(node, KZR_OBJECT_UNIQUE_ID), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "not a material node input");
    }
    EXPECT_NE(kzrxMaterialSetParameterU(system, node, KZR_OBJECT_UNIQUE_ID, 1), KZR_SUCCESS);
    EXPECT_NE(kzrxMaterialSetParameterF(system, node, KZR_OBJECT_UNIQUE_ID, 1, 1, 1, 1), KZR_SUCCESS);
    EXPECT_NE(kzrxMaterialSetParameterN(system, node, KZR_OBJECT_UNIQUE_ID, nullptr), KZR_SUCCESS);

    const kzr_context_info key = KZR_OBJECT_UNIQUE_ID;
    EXPECT_EQ(kzrContextSetParameterByKey1u(contextHandle, key, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextSetParameterByKey1f(contextHandle, key, 1.0f), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextSetParameterByKey3f(contextHandle, key, 1, 1, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextSetParameterByKey4f(contextHandle, key, 1, 1, 1, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextSetParameterByKeyPtr(contextHandle, key, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextSetParameterByKeyString(contextHandle, key, "1"), KZR_ERROR_INVALID_PARAMETER);

    EXPECT_EQ(NodeOf(node)->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID), nodeId);
    EXPECT_EQ(contextNode->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID), contextId);
    EXPECT_TRUE(ChangesSince(mark).empty());
}

TEST_F(MaterialNodeInputs, IdSetterTakesAnyValue)
{
    kzr_material_node_t first = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    kzr_material_node_t second = NewNode(KZR_MATERIAL_NODE_ARITHMETIC);
    for (kzr_uint id : {0u, 1u, 0xFFFFFFFFu}) {
        const size_t mark = engineA.GetLogCount();
        ASSERT_EQ(kzrMaterialNodeSetID(second, id), KZR_SUCCESS);
        EXPECT_EQ(ChangesSince(mark), std::vector<std::string>{ChangeLine(KZR_MATERIAL_NODE_ID)});
        kzr_uint stored = 7;
        ASSERT_EQ(kzrMaterialNodeGetInfo(second, KZR_MATERIAL_NODE_ID, sizeof stored, &stored, nullptr), KZR_SUCCESS);
        EXPECT_EQ(stored, id);
    }
    kzr_material_node_type kind{};
    ASSERT_EQ(kzrMaterialNodeGetInfo(second, KZR_MATERIAL_NODE_TYPE, sizeof kind, &kind, nullptr), KZR_SUCCESS);
    EXPECT_EQ(kind, KZR_MATERIAL_NODE_ARITHMETIC);
    EXPECT_EQ(NodeOf(first)->properties.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID), 1u);
}

// ---- Setters by name --------------------------------------------------------------------------

struct NamedInput
{
    const char* name;
    kzr_material_node_input key;
};

// Every name the setters take, with the misspellings hosts rely on.
const NamedInput kInputNames[] = {
        {"color", 0}, {"color0", 1}, {"color1", 2}, {"color2", 23}, {"color3", 24}, {"normal",
        3}, {"uv", 4}, {"data", 5}, {"roughness", 6}, {"ior", 7}, {"roughness_x", 8}, {"roughness_y", 9},
        {"rotation", 10}, {"weight", 11}, {"op", 12}, {"invec", 13}, {"uv_scale", 14}, {"value", 15}, {"reflectance",
        16}, {"bumpscale", 17}, {"sigmas", 18}, {"sigmaa", 19}, {"emission", 20}, {"g", 21}, {"multiscatter", 22},
        {"anisotropic", 25}, {"frontface", 26}, {"backface", 27}, {"origin", 28}, {"zaxis", 29}, {"xaxis", 30},
        {"threshold", 31}, {"offset", 32}, {"uv_type", 33}, {"radius", 34}, {"side", 35}, {"caustics", 36},
        {"transmission_color", 37}, {"thickness", 38}, {"input0", 39}, {"input1", 40}, {"input2", 41}, {"input3",
        42}, {"input4", 43}, {"schlickapprox", 44}, {"applysurface", 45}, {"tangent", 46}, {"distribution", 47},
        {"base", 48}, {"tint", 49}, {"exponent", 50}, {"amplitude", 51}, {"pivot", 52}, {"position", 53}, {"amount",
        54}, {"axis", 55}, {"lumacoeff", 56}, {"reflectivity", 57}, {"edgecolor", 58}, {"viewdirection", 59},
        {"interior", 60}, {"octaves", 61}, {"lacunarity", 62}, {"diminish", 63}, {"diffuse.color", 0x910},
        {"diffuse.weight", 0x927}, {"diffuse.roughness", 0x911}, {"diffuse.normal", 0x912}, {"reflection.color",
        0x913}, {"reflection.weight", 0x928}, {"reflection.roughness", 0x914}, {"reflection.anisotropy", 0x915},
        {"reflection.anistropyrotation", 0x916}, {"reflection.mode", 0x917}, {"reflection.ior", 0x918},
        {"reflection.metalness", 0x919}, {"reflection.normal", 0x929}, {"refraction.color", 0x91a},
        {"refraction.weight", 0x92a}, {"refraction.roughness", 0x91b}, {"refraction.ior", 0x91c},
        {"refraction.normal", 0x92b}, {"refraction.thinsurface", 0x91d}, {"refraction.absorptioncolor", 0x92c},
        {"refraction.absorptiondistance", 0x92d}, {"refraction.caustics", 0x92e}, {"coating.color", 0x91e},
        {"coating.weight", 0x92f}, {"coating.roughness", 0x91f}, {"coating.mode", 0x920}, {"coating.ior", 0x921},
        {"coating.metalness", 0x922}, {"coating.normal", 0x923}, {"coating.transmissioncolor", 0x930},
        {"coating.thickness", 0x931}, {"sheen", 0x932}, {"sheen.tint", 0x933}, {"sheen.weight", 0x934},
        {"emission.color", 0x924}, {"emission.weight", 0x925}, {"emission.mode", 0x935}, {"transparency", 0x926},
        {"sss.scattercolor", 0x937}, {"sss.scatterdistance", 0x938}, {"sss.scatterdirection", 0x939}, {"sss.weight",
        0x93a}, {"sss.multiscatter", 0x93b}, {"backscatter.weight", 0x93c}, {"backscatter.color", 0x93d},
        {"schlickapprox", 44}, {"uberv2.diffuse_color", 0x910}, {"uberv2.diffuse_roughness", 0x911},
        {"uberv2.diffuse_normal", 0x912}, {"uberv2.diffuse_weight", 0x927}, {"uberv2.reflection_color", 0x913},
        {"uberv2.reflection_roughness", 0x914}, {"uberv2.reflection_anisotropy", 0x915},
        {"uberv2.reflection_anysotropy_rotation", 0x916}, {"uberv2.reflection_mode", 0x917},
        {"uberv2.reflection_ior", 0x918}, {"uberv2.reflection_metalness", 0x919}, {"uberv2.reflection_weight",
        0x928}, {"uberv2.refraction_color", 0x91a}, {"uberv2.refraction_roughness", 0x91b}, {"uberv2.refraction_ior",
        0x91c}, {"uberv2.refraction_thin_surface", 0x91d}, {"uberv2.refraction_weight", 0x92a},
        {"uberv2.coating_color", 0x91e}, {"uberv2.coating_roughness", 0x91f}, {"uberv2.coating_mode", 0x920},
        {"uberv2.coating_ior", 0x921}, {"uberv2.coating_metalness", 0x922}, {"uberv2.coating_normal", 0x923},
        {"uberv2.coating_weight", 0x92f}, {"uberv2.emission_color", 0x924}, {"uberv2.emission_weight", 0x925},
        {"uberv2.transparency", 0x926},
};

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(MaterialNodeInputs, EveryInputNameReachesItsKeyInAnyCase)
{
    ASSERT_EQ(std::size(kInputNames), 137u);
    std::set<kzr_material_node_input> keys;
    for (const NamedInput& n : kInputNames)
        keys.insert(n.key);
    // A kind with one replaceable input per named key.
    std::vector<TestEngineMaterialInput> inputs;
    for (kzr_material_node_input key : keys)
        inputs.push_back({key, TESTENGINE_INPUT_FLOAT4, {0, 0, 0, 0}, 0, 1});
    engineA.SetMaterialInputs(KZR_MATERIAL_NODE_UBERV2, inputs.data(), inputs.size());
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_UBERV2);

    kzr_uint value = 100;
    for (const NamedInput& n : kInputNames) {
        SCOPED_TRACE(n.name);
        for (const std::string& spelling : {std::string(n.name), Upper(n.name)}) {
            ++value;
            const size_t mark = engineA.GetLogCount();
            ASSERT_EQ(kzrMaterialNodeSetInputU(node, spelling.c_str(), value), KZR_SUCCESS);
            EXPECT_EQ(NodeOf(node)->properties.GetProperty<SGUInt>(n.key), value);
            EXPECT_EQ(ChangesSince(mark), std::vector<std::string>{ChangeLine(n.key)});
        }
    }
}

TEST_F(MaterialNodeInputs, EachNamedSetterUsesItsByKeySetter)
{
    kzr_material_node_t diffuse = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    kzr_material_node_t texture = NewNode(KZR_MATERIAL_NODE_IMAGE_TEXTURE);
    kzr_material_node_t sampler = NewNode(KZR_MATERIAL_NODE_BUFFER_SAMPLER);
    kzr_material_node_t arithmetic = NewNode(KZR_MATERIAL_NODE_ARITHMETIC);

    EXPECT_EQ(kzrMaterialNodeSetInputF(diffuse, "Color", 1, 2, 3, 4), KZR_SUCCESS);
    EXPECT_EQ(NodeOf(diffuse)->properties.GetProperty<Kaltor::float3>(KZR_MATERIAL_INPUT_COLOR),
              Kaltor::float3(1, 2, 3, 4));
    EXPECT_EQ(kzrMaterialNodeSetInputN(diffuse, "NORMAL", texture), KZR_SUCCESS);
    EXPECT_EQ(NodeOf(diffuse)->properties.GetProperty<SGNode*>(KZR_MATERIAL_INPUT_NORMAL), NodeOf(texture));
    EXPECT_EQ(kzrMaterialNodeSetInputN(diffuse, "normal", nullptr), KZR_SUCCESS);
    EXPECT_EQ(NodeOf(diffuse)->properties.GetProperty<SGNode*>(KZR_MATERIAL_INPUT_NORMAL), nullptr);
    EXPECT_EQ(kzrMaterialNodeSetInputImageData(texture, "data", reinterpret_cast<kzr_image_t>(image)), KZR_SUCCESS);
    EXPECT_EQ(NodeOf(texture)->properties.GetProperty<SGNode*>(KZR_MATERIAL_INPUT_DATA), image);
    EXPECT_EQ(kzrMaterialNodeSetInputBufferData(sampler, "Data", reinterpret_cast<kzr_buffer_t>(buffer)), KZR_SUCCESS);
    EXPECT_EQ(NodeOf(sampler)->properties.GetProperty<SGNode*>(KZR_MATERIAL_INPUT_DATA), buffer);
    EXPECT_EQ(kzrMaterialNodeSetInputU(arithmetic, "oP", KZR_MATERIAL_NODE_OP_TERNARY), KZR_SUCCESS);
    EXPECT_EQ(NodeOf(arithmetic)->properties.GetProperty<SGUInt>(KZR_MATERIAL_INPUT_OP), 41u);

    // The by-key setter's checks and texts apply.
    EXPECT_EQ(kzrMaterialNodeSetInputImageData(texture, "data", reinterpret_cast<kzr_image_t>(buffer)), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(kzrMaterialNodeSetInputF(diffuse, "ior", 1, 1, 1, 1), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");
    EXPECT_EQ(kzrMaterialNodeSetInputU(nullptr, "op", 1), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(MaterialNodeInputs, UnknownNamesAreRefusedWithoutTouchingAnything)
{
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    // Leave a known last error behind.
    ASSERT_EQ(kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_IOR, 1, 1, 1, 1), KZR_ERROR_UNSUPPORTED);
    const std::string lastError = FullLastError();
    const size_t mark = engineA.GetLogCount();
    for (const char* name : {"colour", "color ", " color", "", "reflection.dielectricreflectance",
                             "raster.metallic", "uberv2.reflection_anisotropy_rotation", "diffuse_color"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kzrMaterialNodeSetInputF(node, name, 1, 1, 1, 1), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(kzrMaterialNodeSetInputU(node, name, 1), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(kzrMaterialNodeSetInputN(node, name, nullptr), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(kzrMaterialNodeSetInputImageData(node, name, nullptr), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(kzrMaterialNodeSetInputBufferData(node, name, nullptr), KZR_ERROR_INVALID_PARAMETER);
    }
    // No name at all, and a handle that is not even looked at.
    EXPECT_EQ(kzrMaterialNodeSetInputF(node, nullptr, 1, 1, 1, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrMaterialNodeSetInputU(reinterpret_cast<kzr_material_node_t>(image), "colour", 1),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FullLastError(), lastError);
    EXPECT_EQ(engineA.GetLogCount(), mark);
    EXPECT_EQ(NodeOf(node)->properties.GetProperty<Kaltor::float3>(KZR_MATERIAL_INPUT_COLOR),
              Kaltor::float3(0.7f, 0.7f, 0.7f, 0.0f));
}

} // namespace
