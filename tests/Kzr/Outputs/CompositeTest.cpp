// Composites: the input setters by name against each type's inputs, the
// query, and evaluation by the engine.

#include <cmath>
#include <cstring>
#include <functional>

#include "OutputsTestSupport.h"

namespace {

// The full error text has to name this source, while the LastMessage comparisons use the bare
// message.
constexpr const char* kCompositeSource = "Kzr/Kaltor/composite";
constexpr const char* kNotFound = "Property not found";
constexpr const char* kTypeMismatch = "Property type does not match";

using Composite = OutputsTest;

// One value per kzrCompositeSetInput function, so that a table row can choose the call at run
// time.
enum class Setter { U1, Op, F4, Fb, C, Lut };

// Labels for failure output only. Lut falls to the default, as would an enumerator added later
// without a case.
const char* SetterName(Setter s)
{
    switch (s) {
    case Setter::U1: return "1u";
    case Setter::Op: return "Op";
    case Setter::F4: return "4f";
    case Setter::Fb: return "Fb";
    case Setter::C: return "C";
    default: return "LUT";
    }
}

// Adds one connectable object of each kind, a frame buffer, a composite and a LUT, that Set hands
// to the setters. The tests of the name table, of stored values and of handles share them.
class CompositeSetters : public OutputsTest
{
protected:
    void SetUp() override
    {
        // The New helpers come from the base fixture, so its set-up runs before they are used.
        OutputsTest::SetUp();
        fb = NewFrameBuffer(4, 4);
        other = NewComposite(KZR_COMPOSITE_TONEMAP_ACES);
        lut = NewLut();
    }

    // Makes the chosen call with a fixed value and returns its status unjudged, since many rows
    // expect a refusal. The composite connected by C is the fixture's own, not the one under test,
    // so no row links a composite to itself.
    kzr_status Set(Setter setter, kzr_composite_t composite, const char* name)
    {
        switch (setter) {
        case Setter::U1: return kzrCompositeSetInput1u(composite, name, 7);
        case Setter::Op: return kzrCompositeSetInputOp(composite, name, KZR_MATERIAL_NODE_OP_EQUAL);
        case Setter::F4: return kzrCompositeSetInput4f(composite, name, 1.0f, 2.0f, 3.0f, 4.0f);
        case Setter::Fb: return kzrCompositeSetInputFb(composite, name, fb);
        case Setter::C: return kzrCompositeSetInputC(composite, name, other);
        default: return kzrCompositeSetInputLUT(composite, name, lut);
        }
    }

    kzr_framebuffer_t fb = nullptr;
    kzr_composite_t other = nullptr;
    kzr_lut_t lut = nullptr;
};

// Three refusals are told apart. An unknown name is an invalid parameter; a known name on a type
// without that input is unsupported; the right input through the wrong setter is a parameter type
// error. So constant.input succeeds with 4f on a constant, gives a type error there with 1u, and
// is unsupported on a LUT composite. A refusal must leave the stored value and the change log as
// they were.
TEST_F(CompositeSetters, NamesAgainstTypesAndValueTypes)
{
    struct Case
    {
        uint32_t type;
        Setter setter;
        const char* name;
        kzr_status status;
        uint32_t key; // the input the name leads to (0: none)
    };
    // Rows expecting KZR_ERROR_UNSUPPORTED use the setter that fits the name, so the missing input
    // is the only reason to refuse. Wrong-setter rows still give the key, because the value behind
    // it is compared before and after. Types 0 and 99 have none of the inputs asked for.
    const Case cases[] = {
        // Each input with its own setter; names match in any case.
        {KZR_COMPOSITE_FRAMEBUFFER, Setter::Fb, "framebuffer.input", KZR_SUCCESS, 2},
        {KZR_COMPOSITE_FRAMEBUFFER, Setter::Fb, "FrameBuffer.INPUT", KZR_SUCCESS, 2},
        {KZR_COMPOSITE_NORMALIZE, Setter::C, "normalize.color", KZR_SUCCESS, 3},
        {KZR_COMPOSITE_NORMALIZE, Setter::U1, "Normalize.AovType", KZR_SUCCESS, 4},
        {KZR_COMPOSITE_CONSTANT, Setter::F4, "constant.input", KZR_SUCCESS, 5},
        {KZR_COMPOSITE_LERP_VALUE, Setter::Fb, "lerp.color0", KZR_SUCCESS, 6},
        {KZR_COMPOSITE_LERP_VALUE, Setter::C, "LERP.COLOR1", KZR_SUCCESS, 7},
        {KZR_COMPOSITE_LERP_VALUE, Setter::Lut, "lerp.weight", KZR_SUCCESS, 8},
        {KZR_COMPOSITE_ARITHMETIC, Setter::Fb, "arithmetic.color0", KZR_SUCCESS, 9},
        {KZR_COMPOSITE_ARITHMETIC, Setter::C, "arithmetic.color1", KZR_SUCCESS, 10},
        {KZR_COMPOSITE_ARITHMETIC, Setter::Op, "arithmetic.op", KZR_SUCCESS, 11},
        {KZR_COMPOSITE_GAMMA_CORRECTION, Setter::Fb, "gammacorrection.color", KZR_SUCCESS, 12},
        {KZR_COMPOSITE_LUT, Setter::Lut, "lut.lut", KZR_SUCCESS, 13},
        {KZR_COMPOSITE_LUT, Setter::Fb, "lut.color", KZR_SUCCESS, 14},
        // The kind of node is not matched to the input.
        {KZR_COMPOSITE_FRAMEBUFFER, Setter::C, "framebuffer.input", KZR_SUCCESS, 2},
        {KZR_COMPOSITE_FRAMEBUFFER, Setter::Lut, "framebuffer.input", KZR_SUCCESS, 2},
        // The right name with the wrong setter.
        {KZR_COMPOSITE_LERP_VALUE, Setter::U1, "lerp.weight", KZR_ERROR_INVALID_PARAMETER_TYPE, 8},
        {KZR_COMPOSITE_NORMALIZE, Setter::Fb, "normalize.aovtype", KZR_ERROR_INVALID_PARAMETER_TYPE, 4},
        {KZR_COMPOSITE_NORMALIZE, Setter::Op, "normalize.aovtype", KZR_ERROR_INVALID_PARAMETER_TYPE, 4},
        {KZR_COMPOSITE_ARITHMETIC, Setter::U1, "arithmetic.op", KZR_ERROR_INVALID_PARAMETER_TYPE, 11},
        {KZR_COMPOSITE_CONSTANT, Setter::U1, "constant.input", KZR_ERROR_INVALID_PARAMETER_TYPE, 5},
        {KZR_COMPOSITE_CONSTANT, Setter::Fb, "constant.input", KZR_ERROR_INVALID_PARAMETER_TYPE, 5},
        {KZR_COMPOSITE_ARITHMETIC, Setter::F4, "arithmetic.color0", KZR_ERROR_INVALID_PARAMETER_TYPE, 9},
        // A name the table knows but the type lacks.
        {KZR_COMPOSITE_NORMALIZE, Setter::Fb, "lerp.color0", KZR_ERROR_UNSUPPORTED, 0},
        {KZR_COMPOSITE_LUT, Setter::F4, "constant.input", KZR_ERROR_UNSUPPORTED, 0},
        {KZR_COMPOSITE_INVERSE, Setter::Fb, "framebuffer.input", KZR_ERROR_UNSUPPORTED, 0},
        {KZR_COMPOSITE_TONEMAP_LINEAR, Setter::U1, "normalize.aovtype", KZR_ERROR_UNSUPPORTED, 0},
        {KZR_COMPOSITE_EXPOSURE, Setter::Op, "arithmetic.op", KZR_ERROR_UNSUPPORTED, 0},
        {0, Setter::C, "lerp.color1", KZR_ERROR_UNSUPPORTED, 0},
        {99, Setter::Lut, "lut.lut", KZR_ERROR_UNSUPPORTED, 0},
        // Names the table does not know.
        {KZR_COMPOSITE_FRAMEBUFFER, Setter::Fb, "framebuffer input", KZR_ERROR_INVALID_PARAMETER, 0},
        {KZR_COMPOSITE_FRAMEBUFFER, Setter::Fb, "", KZR_ERROR_INVALID_PARAMETER, 0},
        {KZR_COMPOSITE_FRAMEBUFFER, Setter::Fb, "input", KZR_ERROR_INVALID_PARAMETER, 0},
        {KZR_COMPOSITE_FRAMEBUFFER, Setter::Fb, nullptr, KZR_ERROR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.type) + " " + SetterName(c.setter) + " " + (c.name ? c.name : "null");
        // A new composite for each row keeps earlier connections out of the comparison.
        kzr_composite_t composite = NewComposite(c.type);
        size_t before = 0;
        if (c.key) {
            // With size 0 and no buffer the query reports only how many bytes the value takes, 16
            // for constant.input or 4 for arithmetic.op. That sizes the buffer for the copy taken
            // next.
            ASSERT_EQ(kzrCompositeGetInfo(composite, c.key, 0, nullptr, &before), KZR_SUCCESS) << what;
        }
        std::vector<unsigned char> old(before);
        if (c.key) {
            ASSERT_EQ(kzrCompositeGetInfo(composite, c.key, old.size(), old.data(), nullptr), KZR_SUCCESS);
        }

        // Marked after creation and the reads, so that the log slice holds only what the setter
        // caused.
        const size_t mark = Mark();
        EXPECT_EQ(Set(c.setter, composite, c.name), c.status) << what;
        const std::vector<std::string> changes = LogSince(mark, "A1 PropertyChanged type=17 ");
        if (c.status == KZR_SUCCESS) {
            EXPECT_EQ(changes, std::vector<std::string>{ChangeLine(17, c.key)}) << what;
            continue;
        }
        EXPECT_TRUE(changes.empty()) << what;
        // Unknown names come back with an empty message, so the status alone identifies them. The
        // other two refusals have a text.
        const char* message = c.status == KZR_ERROR_UNSUPPORTED            ? kNotFound
                              : c.status == KZR_ERROR_INVALID_PARAMETER_TYPE ? kTypeMismatch
                                                                             : "";
        EXPECT_EQ(LastMessage(), message) << what;
        if (c.key) {
            std::vector<unsigned char> now(before);
            ASSERT_EQ(kzrCompositeGetInfo(composite, c.key, now.size(), now.data(), nullptr), KZR_SUCCESS);
            EXPECT_EQ(now, old) << what;
        }
    }
}

TEST_F(CompositeSetters, StoredValuesReadBack)
{
    kzr_composite_t constant = NewComposite(KZR_COMPOSITE_CONSTANT);
    // Negative, huge and NaN components have to come back as given, without clamping.
    ASSERT_EQ(kzrCompositeSetInput4f(constant, "constant.input", 0.5f, -1.0f, NAN, 1e30f), KZR_SUCCESS);
    float xyzw[4] = {};
    size_t size = 0;
    ASSERT_EQ(kzrCompositeGetInfo(constant, KZR_COMPOSITE_CONSTANT_INPUT, sizeof xyzw, xyzw, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(xyzw[0], 0.5f);
    EXPECT_EQ(xyzw[1], -1.0f);
    // NaN differs from itself, so equality cannot be used here.
    EXPECT_TRUE(std::isnan(xyzw[2]));
    EXPECT_EQ(xyzw[3], 1e30f);

    kzr_composite_t arithmetic = NewComposite(KZR_COMPOSITE_ARITHMETIC);
    ASSERT_EQ(kzrCompositeSetInputOp(arithmetic, "arithmetic.op",
                                     static_cast<kzr_material_node_arithmetic_operation>(1000)),
              KZR_SUCCESS); // no range check
    uint32_t op = 0;
    ASSERT_EQ(kzrCompositeGetInfo(arithmetic, KZR_COMPOSITE_ARITHMETIC_OP, 4, &op, &size), KZR_SUCCESS);
    EXPECT_EQ(op, 1000u);
    EXPECT_EQ(size, 4u);

    kzr_composite_t normalize = NewComposite(KZR_COMPOSITE_NORMALIZE);
    // Starts at 99 so that reading 0 proves the query wrote the initial value.
    uint32_t aov = 99;
    ASSERT_EQ(kzrCompositeGetInfo(normalize, KZR_COMPOSITE_NORMALIZE_AOVTYPE, 4, &aov, nullptr), KZR_SUCCESS);
    EXPECT_EQ(aov, 0u);
    ASSERT_EQ(kzrCompositeSetInput1u(normalize, "normalize.aovtype", 5), KZR_SUCCESS);
    ASSERT_EQ(kzrCompositeGetInfo(normalize, KZR_COMPOSITE_NORMALIZE_AOVTYPE, 4, &aov, nullptr), KZR_SUCCESS);
    EXPECT_EQ(aov, 5u);

    // A frame buffer connected, then disconnected with null.
    kzr_composite_t source = NewComposite(KZR_COMPOSITE_FRAMEBUFFER);
    void* connected = nullptr;
    // An input that was never connected answers with a null handle, and 8 is the size of a pointer
    // on a 64-bit build.
    ASSERT_EQ(kzrCompositeGetInfo(source, KZR_COMPOSITE_FRAMEBUFFER_INPUT, 8, &connected, &size), KZR_SUCCESS);
    EXPECT_EQ(connected, nullptr);
    ASSERT_EQ(kzrCompositeSetInputFb(source, "framebuffer.input", fb), KZR_SUCCESS);
    ASSERT_EQ(kzrCompositeGetInfo(source, KZR_COMPOSITE_FRAMEBUFFER_INPUT, 8, &connected, &size), KZR_SUCCESS);
    EXPECT_EQ(connected, static_cast<void*>(fb));
    // Null is an accepted value that disconnects the input, not an invalid argument.
    ASSERT_EQ(kzrCompositeSetInputFb(source, "framebuffer.input", nullptr), KZR_SUCCESS);
    size = 0;
    ASSERT_EQ(kzrCompositeGetInfo(source, KZR_COMPOSITE_FRAMEBUFFER_INPUT, 8, &connected, &size), KZR_SUCCESS);
    EXPECT_EQ(connected, nullptr);
    EXPECT_EQ(size, 8u);

    // A composite may name itself; the core stores it as given.
    ASSERT_EQ(kzrCompositeSetInputC(source, "framebuffer.input", source), KZR_SUCCESS);
}

// Passes real objects of the wrong kind, first as the value and then as the composite. Each name
// suits its setter, except that node inputs take any node kind, so only the kind of handle can
// explain the refusal. The input connected at the start must survive all six calls.
TEST_F(CompositeSetters, HandlesAndArgumentsAreChecked)
{
    kzr_composite_t lerp = NewComposite(KZR_COMPOSITE_LERP_VALUE);
    ASSERT_EQ(kzrCompositeSetInputFb(lerp, "lerp.color0", fb), KZR_SUCCESS);
    const auto asComposite = [](const void* h) { return static_cast<kzr_composite_t>(const_cast<void*>(h)); };

    struct Case
    {
        // Stored as a function so the loop can take its log mark before the call runs.
        std::function<kzr_status()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { return kzrCompositeSetInputLUT(lerp, "lerp.color0", reinterpret_cast<kzr_lut_t>(fb)); },
         "invalid argument type"},
        {[&] { return kzrCompositeSetInputFb(lerp, "lerp.color0", reinterpret_cast<kzr_framebuffer_t>(other)); },
         "invalid argument type"},
        {[&] { return kzrCompositeSetInputC(lerp, "lerp.color0", reinterpret_cast<kzr_composite_t>(lut)); },
         "invalid argument type"},
        {[&] { return kzrCompositeSetInput1u(asComposite(fb), "normalize.aovtype", 1); }, "invalid argument type"},
        {[&] { return kzrCompositeSetInputOp(asComposite(lut), "arithmetic.op", KZR_MATERIAL_NODE_OP_ADD); },
         "invalid argument type"},
        {[&] { return kzrCompositeSetInput4f(asComposite(fb), "constant.input", 1, 1, 1, 1); },
         "invalid argument type"},
    };
    for (const Case& c : cases) {
        const size_t mark = Mark();
        // An unknown name gives this status too, but with an empty message, so the text has to be
        // checked as well.
        EXPECT_EQ(c.call(), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), c.message);
        EXPECT_TRUE(NamesSource(FullLastError(), kCompositeSource)) << FullLastError();
        EXPECT_TRUE(LogSince(mark, "A1 PropertyChanged type=17 ").empty());
    }
    void* connected = nullptr;
    ASSERT_EQ(kzrCompositeGetInfo(lerp, KZR_COMPOSITE_LERP_COLOR0, 8, &connected, nullptr), KZR_SUCCESS);
    EXPECT_EQ(connected, static_cast<void*>(fb));
}

// The query has two forms: size 0 without a buffer asks for the size, while a buffer receives the
// value and needs room for all of it. Refused queries must leave the caller's size alone, which
// the odd starting values 55 and 77 reveal.
TEST_F(Composite, QueryAnswersHeldKeysAndRefusesTheRest)
{
    kzr_composite_t normalize = NewComposite(KZR_COMPOSITE_NORMALIZE);

    size_t size = 0;
    ASSERT_EQ(kzrCompositeGetInfo(normalize, KZR_COMPOSITE_TYPE, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 4u);
    uint32_t type = 0;
    ASSERT_EQ(kzrCompositeGetInfo(normalize, KZR_COMPOSITE_TYPE, 4, &type, nullptr), KZR_SUCCESS);
    EXPECT_EQ(type, unsigned(KZR_COMPOSITE_NORMALIZE));
    // Three bytes cannot hold the 4-byte type, and the call is refused rather than filling the
    // part that would fit.
    unsigned char small[3] = {7, 7, 7};
    size = 55;
    EXPECT_EQ(kzrCompositeGetInfo(normalize, KZR_COMPOSITE_TYPE, 3, small, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    EXPECT_EQ(size, 55u);
    EXPECT_EQ(small[0], 7);

    // The name: its length plus the terminating zero.
    char name[16];
    ASSERT_EQ(kzrCompositeGetInfo(normalize, KZR_OBJECT_NAME, sizeof name, name, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(name[0], '\0');
    ASSERT_EQ(kzrObjectSetName(normalize, "norm"), KZR_SUCCESS);
    ASSERT_EQ(kzrCompositeGetInfo(normalize, KZR_OBJECT_NAME, sizeof name, name, &size), KZR_SUCCESS);
    EXPECT_STREQ(name, "norm");
    EXPECT_EQ(size, 5u);
    // The letters fit in 4 bytes but the terminator does not: norm needs 5, so the call is refused
    // rather than cut short.
    EXPECT_EQ(kzrCompositeGetInfo(normalize, KZR_OBJECT_NAME, 4, name, &size), KZR_ERROR_INVALID_PARAMETER);

    // Held but not answered: a size, then "wrong parameter".
    ASSERT_EQ(kzrCompositeGetInfo(normalize, KZR_OBJECT_UNIQUE_ID, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 4u);
    uint32_t id = 0;
    size = 77;
    // The size query for this key succeeds while the copy fails, so a caller cannot take a size as
    // proof that the value can be read.
    EXPECT_EQ(kzrCompositeGetInfo(normalize, KZR_OBJECT_UNIQUE_ID, sizeof id, &id, &size), KZR_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(LastMessage(), "wrong parameter");
    EXPECT_TRUE(NamesSource(FullLastError(), kCompositeSource));
    EXPECT_EQ(size, 77u);

    // Not held: another type's input, an unused key.
    for (uint32_t key : {uint32_t{KZR_COMPOSITE_ARITHMETIC_OP}, uint32_t{KZR_COMPOSITE_FRAMEBUFFER_INPUT}, 0x1234u}) {
        // Unlike the unique id, a key that the type does not hold fails in the size query already.
        EXPECT_EQ(kzrCompositeGetInfo(normalize, key, 0, nullptr, &size), KZR_ERROR_UNSUPPORTED) << key;
        EXPECT_EQ(LastMessage(), kNotFound);
        EXPECT_EQ(kzrCompositeGetInfo(normalize, key, sizeof id, &id, &size), KZR_ERROR_UNSUPPORTED) << key;
    }

    // A null handle names no context to keep a text in.
    EXPECT_EQ(kzrCompositeGetInfo(nullptr, KZR_COMPOSITE_TYPE, 0, nullptr, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrCompositeSetInputFb(nullptr, "lerp.color0", nullptr), KZR_ERROR_INVALID_PARAMETER);
    kzr_framebuffer_t fb = NewFrameBuffer(1, 1);
    // A wrong kind of object still leads to a context, so here the message can be read.
    EXPECT_EQ(kzrCompositeGetInfo(reinterpret_cast<kzr_composite_t>(fb), KZR_COMPOSITE_TYPE, 0, nullptr, &size),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

// Evaluation is handed to the engine, which gets the root and the target. The handles and the
// presence of an engine are checked first, so a refused call leaves no trace in the engine's log.
TEST_F(Composite, ComputeHandsTheGraphToTheEngine)
{
    kzr_composite_t root = NewComposite(KZR_COMPOSITE_GAMMA_CORRECTION);
    kzr_framebuffer_t target = NewFrameBuffer(8, 8);
    size_t mark = Mark();
    ASSERT_EQ(kzrCompositeCompute(root, target), KZR_SUCCESS);
    EXPECT_EQ(LogSince(mark, "A1 ResolveComposite"),
              std::vector<std::string>{"A1 ResolveComposite composite=" + UniqueId(root) + " fb=" + UniqueId(target)});

    // An error raised inside the engine reaches the caller with its status and text unchanged.
    engineA.SetThrow("ResolveComposite", KZR_ERROR_INVALID_IMAGE, "cycle", 1);
    EXPECT_EQ(kzrCompositeCompute(root, target), KZR_ERROR_INVALID_IMAGE);
    EXPECT_EQ(LastMessage(), "cycle");

    // Refused before the engine: a target of another kind, no target, no engine.
    mark = Mark();
    EXPECT_EQ(kzrCompositeCompute(root, reinterpret_cast<kzr_framebuffer_t>(root)), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(kzrCompositeCompute(reinterpret_cast<kzr_composite_t>(target), target), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrCompositeCompute(nullptr, target), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrCompositeCompute(root, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null object");
    // Comes last, because the calls above need an engine present to show that they fail for their
    // handles. Both handles below are valid, so only the missing engine explains the status.
    DropEngine();
    EXPECT_EQ(kzrCompositeCompute(root, target), KZR_ERROR_INVALID_OBJECT);
    EXPECT_EQ(LastMessage(), "No active compute API set");
    EXPECT_TRUE(NamesSource(FullLastError(), kCompositeSource));
    EXPECT_TRUE(LogSince(mark, "A1 ResolveComposite").empty());
}

} // namespace
