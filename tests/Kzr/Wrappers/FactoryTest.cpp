// kzr::Context::Create and the object factories: what they make, what they
// bind, what they report, and that a wrapper takes its object with it.

#include <functional>
#include <set>

#include "WrapperTestSupport.h"

namespace {

// Asks for API version 0x00100000, which Create must refuse. The start value 4242 shows that the
// status really is written, and the second call shows that a null status pointer is accepted on
// the same failure.
TEST(WrapperContext, CreateReportsTheContextStatusOnlyOnFailure)
{
    int id = 0;
    kzr_status status = 4242;
    EXPECT_EQ(kzr::Context::Create(0x00100000, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, &status),
              nullptr);
    EXPECT_EQ(status, KZR_ERROR_INVALID_API_VERSION);
    EXPECT_EQ(kzr::Context::Create(0x00100000, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, nullptr),
              nullptr);
}

using Factory = std::function<kzr::ContextObject*(kzr::Context&, kzr_status*)>;

// One row of the table that EveryFactoryMakesItsKindAndBindsTheWrapper walks. Several rows share a
// list key, as the lights do, so there the node type is what tells one kind from another.
struct FactoryCase
{
    const char* what;
    kzr_context_info list;  // the KZR_CONTEXT_LIST_CREATED_* key of its kind
    unsigned nodeType;      // the type the engine's NodeCreated line names
    // Returns a raw pointer that the caller owns; the test puts it into a unique_ptr at once.
    Factory make;
};

// Small valid inputs for the factories that take data (with the mesh and the
// curve of WrapperTestSupport.h).
const float kBufferData[3] = {1, 2, 3};
// Sized for the image row: 2 x 2 pixels of 4 one-byte components make 16 bytes. The
// image-from-memory case below passes the same array as file content.
const unsigned char kPixels[16] = {};
// One x, y, z triple, matching the count of 1 and the XYZ_U32 topology that the grid row passes.
const unsigned kGridIndices[3] = {0, 0, 0};
const float kGridValues[1] = {1};

// Builds the table anew on each call. The lambdas capture nothing and get the context as an
// argument, so the rows do not depend on the fixture's lifetime. To cover another factory, add a
// row with its list key and node type.
std::vector<FactoryCase> Factories()
{
    using C = kzr::Context;
    return {
        {"camera", KZR_CONTEXT_LIST_CREATED_CAMERAS, 2, [](C& c, kzr_status* s) { return c.CreateCamera(s); }},
        {"scene", KZR_CONTEXT_LIST_CREATED_SCENES, 1, [](C& c, kzr_status* s) { return c.CreateScene(s); }},
        {"point light", KZR_CONTEXT_LIST_CREATED_LIGHTS, 7, [](C& c, kzr_status* s) { return c.CreatePointLight(s); }},
        {"directional light", KZR_CONTEXT_LIST_CREATED_LIGHTS, 8,
         [](C& c, kzr_status* s) { return c.CreateDirectionalLight(s); }},
        {"spot light", KZR_CONTEXT_LIST_CREATED_LIGHTS, 9, [](C& c, kzr_status* s) { return c.CreateSpotLight(s); }},
        {"environment light", KZR_CONTEXT_LIST_CREATED_LIGHTS, 10,
         [](C& c, kzr_status* s) { return c.CreateEnvironmentLight(s); }},
        {"sky light", KZR_CONTEXT_LIST_CREATED_LIGHTS, 11, [](C& c, kzr_status* s) { return c.CreateSkyLight(s); }},
        {"IES light", KZR_CONTEXT_LIST_CREATED_LIGHTS, 12, [](C& c, kzr_status* s) { return c.CreateIESLight(s); }},
        {"sphere light", KZR_CONTEXT_LIST_CREATED_LIGHTS, 23,
         [](C& c, kzr_status* s) { return c.CreateSphereLight(s); }},
        {"disk light", KZR_CONTEXT_LIST_CREATED_LIGHTS, 24, [](C& c, kzr_status* s) { return c.CreateDiskLight(s); }},
        {"hetero volume", KZR_CONTEXT_LIST_CREATED_HETEROVOLUMES, 19,
         [](C& c, kzr_status* s) { return c.CreateHeteroVolume(s); }},
        {"material node", KZR_CONTEXT_LIST_CREATED_MATERIALNODES, 14,
         [](C& c, kzr_status* s) { return c.CreateMaterialNode(KZR_MATERIAL_NODE_DIFFUSE, s); }},
        {"post effect", KZR_CONTEXT_LIST_CREATED_POSTEFFECTS, 16,
         [](C& c, kzr_status* s) { return c.CreatePostEffect(KZR_POST_EFFECT_GAMMA_CORRECTION, s); }},
        {"composite", KZR_CONTEXT_LIST_CREATED_COMPOSITE, 17,
         [](C& c, kzr_status* s) { return c.CreateComposite(KZR_COMPOSITE_ARITHMETIC, s); }},
        {"frame buffer", KZR_CONTEXT_LIST_CREATED_FRAMEBUFFERS, 4,
         [](C& c, kzr_status* s) { return c.CreateFrameBuffer({4, KZR_COMPONENT_TYPE_FLOAT32}, {8, 4}, s); }},
        {"image", KZR_CONTEXT_LIST_CREATED_IMAGES, 3,
         [](C& c, kzr_status* s) {
             // The pitches are in bytes and follow from the format: 2 pixels x 4 components x 1
             // byte give a row of 8, and 2 such rows give a slice of 16, the whole of kPixels.
             kzr_image_desc desc{};
             desc.image_width = 2;
             desc.image_height = 2;
             desc.image_depth = 1;
             desc.image_row_pitch = 8;
             desc.image_slice_pitch = 16;
             return c.CreateImage({4, KZR_COMPONENT_TYPE_UINT8}, desc, kPixels, s);
         }},
        {"buffer", KZR_CONTEXT_LIST_CREATED_BUFFERS, 18,
         [](C& c, kzr_status* s) { return c.CreateBuffer({3, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 1}, kBufferData, s); }},
        {"grid", KZR_CONTEXT_LIST_CREATED_GRIDS, 22,
         [](C& c, kzr_status* s) {
             // The values are passed with their size in bytes, here 4 for one float, while the
             // indices are passed with a count of triples.
             return c.CreateGrid(2, 2, 2, kGridIndices, 1, KZR_GRID_INDICES_TOPOLOGY_XYZ_U32, kGridValues,
                                 sizeof kGridValues, 0, s);
         }},
        {"curve", KZR_CONTEXT_LIST_CREATED_CURVES, 21,
         [](C& c, kzr_status* s) {
             return c.CreateCurve(3, kPoints, 16, 4, 1, kCurveIndices, kRadii, nullptr, kSegments,
                                  kzr::CURVE_CREATION_FLAGS_NONE, s);
         }},
        {"mesh, short form", KZR_CONTEXT_LIST_CREATED_SHAPES, 5,
         [](C& c, kzr_status* s) {
             return c.CreateShape(kVertices, 3, 12, nullptr, 0, 0, nullptr, 0, 0, kTriangle, 4, nullptr, 0, nullptr,
                                  0, kCorners, 1, s);
         }},
        {"mesh, full form", KZR_CONTEXT_LIST_CREATED_SHAPES, 5,
         [](C& c, kzr_status* s) {
             // Same mesh as the short form, with the additional arguments left null or 0, so both
             // rows expect the same list and node type 5.
             return c.CreateShape(kVertices, 3, 12, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr,
                                  kTriangle, 4, nullptr, 0, nullptr, nullptr, kCorners, 1, nullptr, s);
         }},
    };
}

// The type named by the engine's latest "NodeCreated" line, or -1.
long LastCreatedType(const TestEngineClient& engine)
{
    // The log keeps the lines of earlier creations too, so the last match belongs to the newest
    // node. Call this straight after the creation in question, before anything else makes a node.
    const std::vector<std::string> lines = engine.LogStartingWith("A1 NodeCreated ");
    // No row can expect -1, since the node types are unsigned, so a missing log line fails the
    // comparison.
    if (lines.empty())
        return -1;
    // Skips the 20 characters up to and including "type=" and parses the digits that follow.
    // std::stol stops at the first other character, so "type=14" followed by a space and more text
    // gives 14. It throws if no digit follows.
    return std::stol(lines.back().substr(std::string("A1 NodeCreated type=").size()));
}

// Compares the context's list of created objects before the factory call, after it and after the
// wrapper is gone. Each row must leave its list as it found it, because later rows may use the
// same list.
TEST_F(WrapperTest, EveryFactoryMakesItsKindAndBindsTheWrapper)
{
    for (const FactoryCase& c : Factories()) {
        SCOPED_TRACE(c.what);
        const std::vector<void*> before = Listed(c.list);
        // A sentinel rather than KZR_SUCCESS: a successful factory must not write the status at
        // all, and a written success code would otherwise go unnoticed.
        kzr_status status = kUntouched;
        std::unique_ptr<kzr::ContextObject> wrapper(c.make(*context, &status));
        ASSERT_NE(wrapper, nullptr) << status << " " << LastError();
        EXPECT_EQ(status, kUntouched);
        EXPECT_EQ(LastCreatedType(engine), long(c.nodeType));

        // Exactly one new object, bound to the wrapper.
        const std::vector<void*> after = Listed(c.list);
        ASSERT_EQ(after.size(), before.size() + 1);
        void* made = HandleOf(wrapper.get(), c.list);
        ASSERT_NE(made, nullptr);
        // Being absent from the earlier list proves that the wrapper holds the new object and not
        // one that existed before.
        EXPECT_FALSE(Contains(before, made));

        // The wrapper takes its object with it.
        wrapper.reset();
        // The handle is dead by now and serves only as a value to look for. The size check after
        // it also catches a second object left behind.
        EXPECT_FALSE(Contains(Listed(c.list), made));
        EXPECT_EQ(Listed(c.list).size(), before.size());
    }
}

// Makes an instance through the wrapper, then asks the C interface for its base shape. The answer
// must be the mesh's own handle, which shows that the factory turned the wrapper it was given into
// the right handle.
TEST_F(WrapperTest, InstanceFactoryPassesThePrototype)
{
    // Declared before the instance, so it is destroyed after it.
    std::unique_ptr<kzr::Shape> mesh(
        context->CreateShape(kVertices, 3, 12, nullptr, 0, 0, nullptr, 0, 0, kTriangle, 4, nullptr, 0, nullptr, 0,
                             kCorners, 1, nullptr));
    ASSERT_NE(mesh, nullptr);
    kzr_status status = kUntouched;
    std::unique_ptr<kzr::Shape> instance(context->CreateShapeInstance(mesh.get(), &status));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(status, kUntouched);
    kzr_shape_t base = nullptr;
    ASSERT_EQ(kzrInstanceGetBaseShape(static_cast<kzr_shape_t>(HandleOf(instance.get(), KZR_CONTEXT_LIST_CREATED_SHAPES)),
                                      &base),
              KZR_SUCCESS);
    EXPECT_EQ(base, HandleOf(mesh.get(), KZR_CONTEXT_LIST_CREATED_SHAPES));
}

// A factory hands back what the C creator says: null and its status when it
// fails, a wrapper when it succeeds; the wrapper adds no check of its own.
TEST_F(WrapperTest, FactoriesReportTheCreatorsStatus)
{
    // Pairs a wrapper factory with the C creator it stands for, both given the same inputs. The
    // two calls in a row must stay in step, or the comparison means nothing.
    struct Case
    {
        const char* what;
        std::function<kzr::ContextObject*(kzr_status*)> wrapped;
        std::function<kzr_status(void**)> direct;
    };
    const char* missing = "/nonexistent/wrapper-test/none.png";
    // The lambdas capture by reference and run only in the loop below, while the locals and the
    // fixture still exist. The casts let creators with different handle types share one void**
    // signature.
    const Case cases[] = {
        {"image from a missing file", [&](kzr_status* s) { return context->CreateImageFromFile(missing, s); },
         [&](void** out) { return kzrContextCreateImageFromFile(handle, missing, reinterpret_cast<kzr_image_t*>(out)); }},
        {"image from unreadable memory",
         [&](kzr_status* s) { return context->CreateImageFromFileMemory(".png", kPixels, sizeof kPixels, s); },
         [&](void** out) {
             return kzrContextCreateImageFromFileMemory(handle, ".png", kPixels, sizeof kPixels,
                                                        reinterpret_cast<kzr_image_t*>(out));
         }},
        {"lookup table from a missing file", [&](kzr_status* s) { return context->CreateLutFromFile(missing, s); },
         [&](void** out) { return kzrContextCreateLUTFromFile(handle, missing, reinterpret_cast<kzr_lut_t*>(out)); }},
        {"curve with a null index array",
         [&](kzr_status* s) {
             return context->CreateCurve(3, kPoints, 16, 4, 1, nullptr, kRadii, nullptr, kSegments,
                                         kzr::CURVE_CREATION_FLAGS_NONE, s);
         },
         [&](void** out) {
             // The C creator takes the flags as a plain 0 where the wrapper call above names
             // CURVE_CREATION_FLAGS_NONE.
             return kzrContextCreateCurve(handle, reinterpret_cast<kzr_curve_t*>(out), 3, kPoints, 16, 4, 1, nullptr,
                                          kRadii, nullptr, kSegments, 0);
         }},
        {"instance of no prototype", [&](kzr_status* s) { return context->CreateShapeInstance(nullptr, s); },
         [&](void** out) { return kzrContextCreateInstance(handle, nullptr, reinterpret_cast<kzr_shape_t*>(out)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* direct = nullptr;
        // The C creator runs first and sets the expectation, so the test fixes no error codes of
        // its own and holds whether the engine accepts or refuses an input.
        const kzr_status expected = c.direct(&direct);
        // If the creator did succeed, nothing owns the raw object, so it is deleted here before
        // the wrapper's turn.
        if (direct)
            kzrObjectDelete(direct);

        kzr_status status = kUntouched;
        std::unique_ptr<kzr::ContextObject> wrapper(c.wrapped(&status));
        if (expected == KZR_SUCCESS) {
            EXPECT_NE(wrapper, nullptr);
            EXPECT_EQ(status, kUntouched);
        } else {
            EXPECT_EQ(wrapper, nullptr);
            EXPECT_EQ(status, expected);
            // Without a status pointer a failure only gives null.
            EXPECT_EQ(c.wrapped(nullptr), nullptr);
        }
    }
}

// Checks the flags in two ways: by reading them back, and by their effect on how many radii the
// curve stores.
TEST_F(WrapperTest, CurveFlagsArePassedUnchanged)
{
    // Two different radii for the single segment, as the tapered flag calls for.
    const float radii[2] = {0.1f, 0.2f};
    std::unique_ptr<kzr::Curve> curve(context->CreateCurve(3, kPoints, 16, 4, 1, kCurveIndices, radii, nullptr,
                                                           kSegments, kzr::CURVE_CREATION_FLAGS_TAPERED, nullptr));
    ASSERT_NE(curve, nullptr) << LastError();
    unsigned flags = 0;
    ASSERT_EQ(curve->GetInfo(KZR_CURVE_CREATION_FLAG, sizeof flags, &flags, nullptr), KZR_SUCCESS);
    EXPECT_EQ(flags, 1u);
    size_t radiusBytes = 0;
    // A size query: with no buffer and size 0, GetInfo reports only the bytes needed. Two floats
    // make 8.
    ASSERT_EQ(curve->GetInfo(KZR_CURVE_RADIUS, 0, nullptr, &radiusBytes), KZR_SUCCESS);
    EXPECT_EQ(radiusBytes, 2 * sizeof(float)); // two radii per segment
}

} // namespace
