// Material node, input and material system queries.

#include <algorithm>
#include <climits>
#include <cstring>

#include "MaterialTestSupport.h"

namespace {

constexpr const char* kInvalidInfo = "Invalid material node info requested";
constexpr unsigned char kUntouched = 0xAB;
constexpr size_t kUntouchedSize = 12345;

class MaterialQueries : public MaterialTest
{
protected:
    // Answers a query into a buffer of `size` bytes that starts out filled
    // with kUntouched; size_ret starts at kUntouchedSize.
    struct Answer
    {
        kzr_status status;
        std::vector<unsigned char> bytes;
        size_t sizeRet;

        bool Untouched() const
        {
            for (unsigned char b : bytes) {
                if (b != kUntouched)
                    return false;
            }
            return sizeRet == kUntouchedSize;
        }
    };

    static Answer NodeInfo(kzr_material_node_t node, kzr_material_node_info key, size_t size)
    {
        // Never an empty vector: its data pointer could be null, which asks for the size only.
        Answer a{KZR_SUCCESS, std::vector<unsigned char>(std::max<size_t>(size, 1), kUntouched), kUntouchedSize};
        a.status = kzrMaterialNodeGetInfo(node, key, size, a.bytes.data(), &a.sizeRet);
        return a;
    }

    static Answer InputInfo(kzr_material_node_t node, int index, kzr_material_node_input_info key, size_t size)
    {
        Answer a{KZR_SUCCESS, std::vector<unsigned char>(std::max<size_t>(size, 1), kUntouched), kUntouchedSize};
        a.status = kzrMaterialNodeGetInputInfo(node, index, key, size, a.bytes.data(), &a.sizeRet);
        return a;
    }

    static size_t InputInfoSize(kzr_material_node_t node, int index, kzr_material_node_input_info key)
    {
        size_t size = kUntouchedSize;
        EXPECT_EQ(kzrMaterialNodeGetInputInfo(node, index, key, 0, nullptr, &size), KZR_SUCCESS);
        return size;
    }

    template <class T>
    static T As(const Answer& a)
    {
        T value{};
        EXPECT_EQ(a.bytes.size(), sizeof(T));
        std::memcpy(&value, a.bytes.data(), std::min(sizeof(T), a.bytes.size()));
        return value;
    }
};

TEST_F(MaterialQueries, NodeKeysAnswerSizeFirstAndRefuseShortBuffers)
{
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    kzr_material_node_t bare = NewNode(KZR_MATERIAL_NODE_CONSTANT_TEXTURE);
    struct Case
    {
        kzr_material_node_t node;
        kzr_material_node_info key;
        size_t size;
        uint64_t value; // the first `size` bytes, little-endian
    };
    const Case cases[] = {
        {node, KZR_MATERIAL_NODE_TYPE, 4, KZR_MATERIAL_NODE_DIFFUSE},
        {node, KZR_MATERIAL_NODE_INPUT_COUNT, 8, 2},
        {bare, KZR_MATERIAL_NODE_INPUT_COUNT, 8, 0},
        {node, KZR_MATERIAL_NODE_ID, 4, 1},
        {bare, KZR_MATERIAL_NODE_ID, 4, 2},
        {node, KZR_OBJECT_NAME, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        size_t size = kUntouchedSize;
        EXPECT_EQ(kzrMaterialNodeGetInfo(c.node, c.key, 0, nullptr, &size), KZR_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(kzrMaterialNodeGetInfo(c.node, c.key, 0, nullptr, nullptr), KZR_SUCCESS);

        const Answer shortBuffer = NodeInfo(c.node, c.key, c.size - 1);
        EXPECT_EQ(shortBuffer.status, KZR_ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(shortBuffer.Untouched());
        EXPECT_EQ(LastMessage(), "");

        const Answer full = NodeInfo(c.node, c.key, c.size + 3);
        ASSERT_EQ(full.status, KZR_SUCCESS);
        EXPECT_EQ(full.sizeRet, c.size);
        uint64_t value = 0;
        std::memcpy(&value, full.bytes.data(), c.size);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(full.bytes[c.size], kUntouched) << "nothing beyond the value";
    }

    // As the object-name setter stores it.
    NodeOf(node)->properties.SetProperty(KZR_OBJECT_NAME, SGString("brick wall"));
    const Answer name = NodeInfo(node, KZR_OBJECT_NAME, 11);
    ASSERT_EQ(name.status, KZR_SUCCESS);
    EXPECT_EQ(name.sizeRet, 11u);
    EXPECT_EQ(std::memcmp(name.bytes.data(), "brick wall", 11), 0);
}

TEST_F(MaterialQueries, UnansweredNodeKeysAndWrongHandles)
{
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    for (kzr_material_node_info key : {KZR_MATERIAL_NODE_SYSTEM, KZR_MATERIAL_NODE_INPUT_DESCRIPTION,
                                       KZR_MATERIAL_NODE_INPUT_VALUE, KZR_OBJECT_UNIQUE_ID, 0u, 0xFFFFFFF9u}) {
        SCOPED_TRACE(key);
        const Answer a = NodeInfo(node, key, 64);
        EXPECT_EQ(a.status, KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), kInvalidInfo);
        EXPECT_TRUE(a.Untouched());
        size_t size = kUntouchedSize;
        EXPECT_EQ(kzrMaterialNodeGetInfo(node, key, 0, nullptr, &size), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(size, kUntouchedSize);
    }
    EXPECT_EQ(NodeInfo(nullptr, KZR_MATERIAL_NODE_TYPE, 4).status, KZR_ERROR_INVALID_PARAMETER);
    for (void* handle : {static_cast<void*>(system), static_cast<void*>(MakeObject(NodeTypes::Image))}) {
        const Answer a = NodeInfo(static_cast<kzr_material_node_t>(handle), KZR_MATERIAL_NODE_TYPE, 4);
        EXPECT_EQ(a.status, KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "invalid argument type");
        EXPECT_TRUE(a.Untouched());
        const Answer input = InputInfo(static_cast<kzr_material_node_t>(handle), 0, KZR_MATERIAL_NODE_INPUT_NAME, 4);
        EXPECT_EQ(input.status, KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "invalid argument type");
    }
}

TEST_F(MaterialQueries, InputsReportKeyKindAndValueInListOrder)
{
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    SGNode* image = MakeObject(NodeTypes::Image);
    SGNode* buffer = MakeObject(NodeTypes::Buffer);
    kzr_material_node_t other = NewNode(KZR_MATERIAL_NODE_ARITHMETIC);

    // The engine's defaults first.
    EXPECT_EQ(As<kzr_uint>(InputInfo(node, 0, KZR_MATERIAL_NODE_INPUT_NAME, 4)), KZR_MATERIAL_INPUT_COLOR);
    EXPECT_EQ(As<kzr_uint>(InputInfo(node, 1, KZR_MATERIAL_NODE_INPUT_NAME, 4)), KZR_MATERIAL_INPUT_NORMAL);
    EXPECT_EQ(As<kzr_uint>(InputInfo(node, 1, KZR_MATERIAL_NODE_INPUT_TYPE, 4)), KZR_MATERIAL_NODE_INPUT_TYPE_NODE);
    EXPECT_EQ(As<void*>(InputInfo(node, 1, KZR_MATERIAL_NODE_INPUT_VALUE, 8)), nullptr);

    ASSERT_EQ(kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_COLOR, 1, 2, 3, 4), KZR_SUCCESS);
    EXPECT_EQ(InputInfoSize(node, 0, KZR_MATERIAL_NODE_INPUT_VALUE), 16u);
    EXPECT_EQ(As<kzr_uint>(InputInfo(node, 0, KZR_MATERIAL_NODE_INPUT_TYPE, 4)), KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4);
    const Answer color = InputInfo(node, 0, KZR_MATERIAL_NODE_INPUT_VALUE, 16);
    ASSERT_EQ(color.status, KZR_SUCCESS);
    EXPECT_EQ(color.sizeRet, 16u);
    float xyzw[4];
    std::memcpy(xyzw, color.bytes.data(), sizeof xyzw);
    EXPECT_EQ(std::vector<float>(xyzw, xyzw + 4), (std::vector<float>{1, 2, 3, 4}));

    ASSERT_EQ(kzrMaterialNodeSetInputUByKey(node, KZR_MATERIAL_INPUT_COLOR, 7), KZR_SUCCESS);
    EXPECT_EQ(InputInfoSize(node, 0, KZR_MATERIAL_NODE_INPUT_VALUE), 4u);
    EXPECT_EQ(As<kzr_uint>(InputInfo(node, 0, KZR_MATERIAL_NODE_INPUT_TYPE, 4)), KZR_MATERIAL_NODE_INPUT_TYPE_UINT);
    EXPECT_EQ(As<kzr_uint>(InputInfo(node, 0, KZR_MATERIAL_NODE_INPUT_VALUE, 4)), 7u);

    struct Connection
    {
        kzr_status (*set)(kzr_material_node_t, kzr_material_node_input, void*);
        void* target;
        kzr_uint kind;
    };
    const Connection connections[] = {
        {[](kzr_material_node_t n, kzr_material_node_input k, void* t) {
             return kzrMaterialNodeSetInputImageDataByKey(n, k, static_cast<kzr_image_t>(t));
         },
         image, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE},
        {[](kzr_material_node_t n, kzr_material_node_input k, void* t) {
             return kzrMaterialNodeSetInputBufferDataByKey(n, k, static_cast<kzr_buffer_t>(t));
         },
         buffer, KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER},
        {[](kzr_material_node_t n, kzr_material_node_input k, void* t) {
             return kzrMaterialNodeSetInputNByKey(n, k, static_cast<kzr_material_node_t>(t));
         },
         other, KZR_MATERIAL_NODE_INPUT_TYPE_NODE},
        {[](kzr_material_node_t n, kzr_material_node_input k, void* t) {
             return kzrMaterialNodeSetInputImageDataByKey(n, k, static_cast<kzr_image_t>(t));
         },
         nullptr, KZR_MATERIAL_NODE_INPUT_TYPE_NODE},
    };
    for (const Connection& c : connections) {
        ASSERT_EQ(c.set(node, KZR_MATERIAL_INPUT_NORMAL, c.target), KZR_SUCCESS);
        EXPECT_EQ(InputInfoSize(node, 1, KZR_MATERIAL_NODE_INPUT_VALUE), 8u);
        EXPECT_EQ(As<kzr_uint>(InputInfo(node, 1, KZR_MATERIAL_NODE_INPUT_TYPE, 4)), c.kind);
        EXPECT_EQ(As<void*>(InputInfo(node, 1, KZR_MATERIAL_NODE_INPUT_VALUE, 8)), c.target);
    }
}

TEST_F(MaterialQueries, InputIndexOutsideTheListAndUnansweredKeys)
{
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    kzr_material_node_t bare = NewNode(KZR_MATERIAL_NODE_CONSTANT_TEXTURE);
    struct Case
    {
        kzr_material_node_t node;
        int index;
        kzr_material_node_input_info key;
    };
    const Case cases[] = {
        {node, -1, KZR_MATERIAL_NODE_INPUT_NAME},
        {node, 2, KZR_MATERIAL_NODE_INPUT_NAME},
        {node, 2, KZR_MATERIAL_NODE_INPUT_VALUE},
        {node, INT_MIN, KZR_MATERIAL_NODE_INPUT_TYPE},
        {node, INT_MAX, KZR_MATERIAL_NODE_INPUT_TYPE},
        {bare, 0, KZR_MATERIAL_NODE_INPUT_NAME},
        {node, 0, KZR_MATERIAL_NODE_INPUT_DESCRIPTION},
        {node, 0, KZR_MATERIAL_NODE_TYPE},
        {node, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " key " << c.key);
        const Answer a = InputInfo(c.node, c.index, c.key, 32);
        EXPECT_EQ(a.status, KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), kInvalidInfo);
        EXPECT_TRUE(a.Untouched());
        size_t size = kUntouchedSize;
        EXPECT_EQ(kzrMaterialNodeGetInputInfo(c.node, c.index, c.key, 0, nullptr, &size), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(size, kUntouchedSize);
    }

    // A buffer one byte short fails with an empty message and writes nothing.
    const struct
    {
        kzr_material_node_input_info key;
        size_t needed;
    } shortCases[] = {{KZR_MATERIAL_NODE_INPUT_NAME, 4}, {KZR_MATERIAL_NODE_INPUT_TYPE, 4},
                      {KZR_MATERIAL_NODE_INPUT_VALUE, 16}};
    for (const auto& c : shortCases) {
        const Answer a = InputInfo(node, 0, c.key, c.needed - 1);
        EXPECT_EQ(a.status, KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "");
        EXPECT_TRUE(a.Untouched());
    }
}

TEST_F(MaterialQueries, InputsTheCoreCannotClassify)
{
    const TestEngineMaterialInput odd[] = {
        {KZR_MATERIAL_INPUT_COLOR, TESTENGINE_INPUT_NODE, {0, 0, 0, 0}, 0, 1},
        {KZR_MATERIAL_INPUT_UV, TESTENGINE_INPUT_LISTED_ONLY, {0, 0, 0, 0}, 0, 1},
        {KZR_MATERIAL_INPUT_DATA, TESTENGINE_INPUT_INT, {0, 0, 0, 0}, 5, 0},
    };
    engineA.SetMaterialInputs(KZR_MATERIAL_NODE_NOISE2D_TEXTURE, odd, std::size(odd));
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_NOISE2D_TEXTURE);

    // Connected to a shape: the kind cannot be told, the handle can.
    kzr_shape_t shape = nullptr;
    ASSERT_EQ(kzrContextCreateInstance(ContextHandle(context), nullptr, &shape), KZR_SUCCESS);
    ASSERT_EQ(kzrMaterialNodeSetInputNByKey(node, KZR_MATERIAL_INPUT_COLOR, reinterpret_cast<kzr_material_node_t>(shape)),
              KZR_SUCCESS);
    Answer a = InputInfo(node, 0, KZR_MATERIAL_NODE_INPUT_TYPE, 4);
    EXPECT_EQ(a.status, KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Invalid value type");
    EXPECT_TRUE(a.Untouched());
    EXPECT_EQ(As<void*>(InputInfo(node, 0, KZR_MATERIAL_NODE_INPUT_VALUE, 8)), shape);

    // Listed without a property: the key answers, the kind only its size, the value nothing.
    EXPECT_EQ(As<kzr_uint>(InputInfo(node, 1, KZR_MATERIAL_NODE_INPUT_NAME, 4)), KZR_MATERIAL_INPUT_UV);
    EXPECT_EQ(InputInfoSize(node, 1, KZR_MATERIAL_NODE_INPUT_TYPE), 4u);
    a = InputInfo(node, 1, KZR_MATERIAL_NODE_INPUT_TYPE, 4);
    EXPECT_EQ(a.status, KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");
    EXPECT_TRUE(a.Untouched());
    size_t size = kUntouchedSize;
    EXPECT_EQ(kzrMaterialNodeGetInputInfo(node, 1, KZR_MATERIAL_NODE_INPUT_VALUE, 0, nullptr, &size),
              KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(size, kUntouchedSize);

    // A value type of the engine's own: its size is known, its kind and value are not.
    EXPECT_EQ(InputInfoSize(node, 2, KZR_MATERIAL_NODE_INPUT_VALUE), 4u);
    for (kzr_material_node_input_info key : {KZR_MATERIAL_NODE_INPUT_TYPE, KZR_MATERIAL_NODE_INPUT_VALUE}) {
        a = InputInfo(node, 2, key, 4);
        EXPECT_EQ(a.status, KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "");
        EXPECT_TRUE(a.Untouched());
    }
}

TEST_F(MaterialQueries, MaterialSystemAnswersNoKey)
{
    for (kzr_material_system_info key : {KZR_MATERIAL_SYSTEM_NODE_TYPES, KZR_MATERIAL_SYSTEM_TYPE, 0u, 0x777777u}) {
        unsigned char data[8];
        std::memset(data, kUntouched, sizeof data);
        size_t size = kUntouchedSize;
        EXPECT_EQ(kzrMaterialSystemGetInfo(system, key, sizeof data, data, &size), KZR_SUCCESS);
        EXPECT_EQ(size, kUntouchedSize);
        for (unsigned char b : data)
            EXPECT_EQ(b, kUntouched);
    }
    EXPECT_EQ(kzrMaterialSystemGetInfo(nullptr, KZR_MATERIAL_SYSTEM_TYPE, 0, nullptr, nullptr),
              KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(MaterialQueries, MaterialSystemSizeComesFromTheActiveEngine)
{
    kzr_uint size = 99;
    const size_t mark = engineA.GetLogCount();
    ASSERT_EQ(kzrMaterialSystemGetSize(ContextHandle(context), &size), KZR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{"A1 GetMaterialSystemSize"});

    engineA.SetMaterialSystemSize(42);
    ASSERT_EQ(kzrMaterialSystemGetSize(ContextHandle(context), &size), KZR_SUCCESS);
    EXPECT_EQ(size, 42u);

    EXPECT_EQ(kzrMaterialSystemGetSize(ContextHandle(context), nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    EXPECT_EQ(kzrMaterialSystemGetSize(nullptr, &size), KZR_ERROR_INVALID_PARAMETER);

    // A node that holds no engine.
    SGNode* bare = MakeObject(NodeTypes::Image);
    size = 99;
    EXPECT_EQ(kzrMaterialSystemGetSize(reinterpret_cast<kzr_context_t>(bare), &size), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");
    EXPECT_EQ(size, 99u);
}

} // namespace
