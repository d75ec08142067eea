// The filter catalogue's framework on a host device (no kernels run): the
// dispatch over type numbers, typed and hidden user parameters and their
// notifications, computed arguments, define texts and the pass rebuild
// pattern.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "GainFilterSupport.h"
#include "RecordingDevice.h"

#include <catalogue/Catalogue.h>
#include <catalogue/ImageParametersGenerator.h>
#include <engine/Context.h>
#include <engine/Define.h>
#include <engine/Filter.h>
#include <engine/FilterPass.h>
#include <engine/Image.h>
#include <engine/InternalParameter.h>
#include <kernels/Programs.h>
#include <tools/StringUtils.h>

#include <Ferrow.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* kProgram[] = {"__kernel void K(srcBufferType(srcBuffer), dstBufferType(dstBuffer)) {}"};

class Catalogue : public ::testing::Test {
protected:
    Catalogue() : m_device(new RecordingDevice()), m_context(m_device, nullptr, 0) {}
    ~Catalogue() override
    {
        for (unsigned type : m_registered)
            fwx::SetFilterBuilder(type, nullptr);
    }
    void Register(unsigned type, fwx::FilterBuilder builder)
    {
        fwx::SetFilterBuilder(type, builder);
        m_registered.push_back(type);
    }

    RecordingDevice* m_device;
    fwx::Context m_context;
    std::vector<unsigned> m_registered;
};

int s_builds = 0;
void CountingBuilder(fwx::Filter&)
{
    ++s_builds;
}

TEST_F(Catalogue, TypeTableRefusesUnbuiltNumbersBeforeAnyBuilder)
{
    std::vector<unsigned> refused = {25, 64, 86, 1000};
    for (unsigned t = 42; t <= 47; ++t)
        refused.push_back(t);
    for (unsigned t = 55; t <= 61; ++t)
        refused.push_back(t);
    for (unsigned t = 66; t <= 77; ++t)
        refused.push_back(t);
    s_builds = 0;
    // Even a builder registered for the number does not make it a type.
    for (unsigned type : refused)
        Register(type, CountingBuilder);
    for (unsigned type : refused) {
        EXPECT_FALSE(fwx::catalogue::IsBuilt(type)) << type;
        EXPECT_EQ(RaisedMessage(FWX_ERROR_UNSUPPORTED, [&] { fwx::Filter filter(&m_context, type); }),
                  "Filter type " + std::to_string(type) + " is either invalid or not implemented");
    }
    EXPECT_EQ(s_builds, 0);

    unsigned built = 0;
    for (unsigned type = 0; type < 200; ++type)
        built += fwx::catalogue::IsBuilt(type);
    EXPECT_EQ(built, 59u);

    // The first and last numbers are types: their builder runs.
    Register(0, CountingBuilder);
    Register(85, CountingBuilder);
    fwx::Filter first(&m_context, 0);
    fwx::Filter last(&m_context, 85);
    EXPECT_EQ(s_builds, 2);
}

TEST_F(Catalogue, EveryBuiltNumberHasItsBuilder)
{
    // A number the type table accepts but no family builds would make a
    // filter without passes; the table and the rows must agree.
    for (unsigned type = 0; type < 200; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(fwx::catalogue::IsBuilt(type), fwx::catalogue::Builder(type) != nullptr);
    }
}

void TypedBuilder(fwx::Filter& filter)
{
    filter.description = "typed";
    filter.AddUserParameter<float>("gain", 1.0f, 0.0f, 5.0f, "gain in 0..5");
    filter.AddUserParameter<unsigned>("count", 2u, 1u, 4u, "count in 1..4");
    filter.AddUserParameter<float>("plain", 0.5f, "plain float");
    filter.AddUserParameter<unsigned>("index", 3u, "plain unsigned");
    filter.AddUserParameter<fwx::uint2>("size", fwx::uint2{4, 2}, "pair");
    filter.AddUserParameter<fwx::uint4>("box", fwx::uint4{1, 2, 3, 4}, "four unsigned");
    filter.AddUserParameter<fwx::float4>("colour", fwx::float4{1, 0, 0, 1}, "four floats");
    filter.AddUserParameter<fwx::float16>("matrix", fwx::float16{}, "sixteen floats");
    filter.AddUserParameter<const char*>("label", "a label", "text");
    filter.AddUserParameter<fwx::Image*>("mask", nullptr, "image");
    filter.AddUserParameter<fwx::ObjectList>("layers", fwx::ObjectList{}, "images");
    filter.AddUserParameter<fwx::FloatList>("weights", fwx::FloatList{0.25f, 0.75f}, "floats");
}

TEST_F(Catalogue, TypedParametersKeepOrderTypesAndDescriptions)
{
    Register(1, TypedBuilder);
    fwx::Filter filter(&m_context, 1);
    const struct {
        const char* name;
        uint32_t type;
        const char* description;
    } expected[] = {{"gain", 0, "gain in 0..5"},   {"count", 6, "count in 1..4"}, {"plain", 0, "plain float"},
                    {"index", 6, "plain unsigned"}, {"size", 7, "pair"},           {"box", 9, "four unsigned"},
                    {"colour", 3, "four floats"},   {"matrix", 5, "sixteen floats"}, {"label", 19, "text"},
                    {"mask", 18, "image"},          {"layers", 23, "images"},      {"weights", 20, "floats"}};
    ASSERT_EQ(filter.GetParametersCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(filter.GetParameterName(i), expected[i].name);
        EXPECT_EQ(filter.GetParameterType(i), expected[i].type);
        EXPECT_STREQ(filter.GetParameterDescription(i), expected[i].description);
    }
    EXPECT_STREQ(static_cast<const char*>(filter.GetParameterValue(8)), "a label");
    EXPECT_EQ(filter.FindUserParameter("gain")->hasRange, 1u);
    EXPECT_EQ(filter.FindUserParameter("plain")->hasRange, 0u);
}

TEST_F(Catalogue, ParametersClampNotifyOnChangeAndRefuseOtherTypes)
{
    Register(1, TypedBuilder);
    fwx::Filter filter(&m_context, 1);
    auto gain = filter.FindUserParameter("gain");
    int calls = 0;
    filter.subscriptions.push_back(fwx::Subscription::Subscribe(gain, [&] { ++calls; }));

    filter.SetParameter("gain", 7.0f);
    EXPECT_EQ(gain->GetValue<float>(), 5.0f);
    EXPECT_EQ(calls, 1);
    // The comparison is with the value asked for, before clamping: 7 is not
    // the stored 5, so it is clamped, stored and notified again.
    filter.SetParameter("gain", 7.0f);
    EXPECT_EQ(calls, 2);
    filter.SetParameter("gain", 2.0f);
    filter.SetParameter("gain", 2.0f);
    EXPECT_EQ(calls, 3);
    filter.SetParameter("count", 0u);
    EXPECT_EQ(filter.FindUserParameter("count")->GetValue<unsigned>(), 1u);

    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER_TYPE, [&] { filter.SetParameter("gain", 3u); }),
              "Parameter type mismatch (expected 0, actual 6)");
    EXPECT_EQ(gain->GetValue<float>(), 2.0f);
    EXPECT_EQ(calls, 3);

    // Objects notify on every set, equal or not.
    int maskCalls = 0;
    filter.subscriptions.push_back(
        fwx::Subscription::Subscribe(filter.FindUserParameter("mask"), [&] { ++maskCalls; }));
    filter.SetParameter("mask", static_cast<fwx::Object*>(nullptr));
    filter.SetParameter("mask", static_cast<fwx::Object*>(nullptr));
    EXPECT_EQ(maskCalls, 2);
}

TEST_F(Catalogue, ComputedFloatFollowsItsSourcesAndBindsItsValue)
{
    auto a = std::make_shared<fwx::FilterParameter>("a", 2.0f, "");
    auto b = std::make_shared<fwx::FilterParameter>("b", 3.0f, "");
    auto argument = std::make_unique<fwx::InternalParameter>(
        std::vector<std::shared_ptr<fwx::FilterParameter>>{a, b},
        [a, b] { return a->GetValue<float>() * b->GetValue<float>(); });
    EXPECT_EQ(argument->GetKind(), fwx::InternalParameter::KindComputedConstant);
    EXPECT_EQ(argument->GetValueType(), 0u);
    EXPECT_EQ(argument->GetFloatValue(), 6.0f);
    b->SetValue(0.5f);
    EXPECT_EQ(argument->GetFloatValue(), 1.0f);

    gainfilter::Recorder recorder;
    argument->AttachToExecutable(recorder.launcher);
    ASSERT_EQ(recorder.record->bound, std::vector<std::string>{"c4"});
    float bound = 0;
    std::memcpy(&bound, recorder.record->constants[0].data(), sizeof(bound));
    EXPECT_EQ(bound, 1.0f);

    // Gone with the argument: a later change calls nothing.
    argument.reset();
    a->SetValue(8.0f);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR,
                            [&] { fwx::InternalParameter({a}, std::function<float()>()); }),
              "Computed parameter without a function");
}

TEST_F(Catalogue, DefineTextsAreByteExact)
{
    const fwx_image_desc desc = Desc(8, 4, 3, FWX_COMPONENT_TYPE_FLOAT16);
    fwx::Image image(m_device, &desc);
    auto param = [](fwx::ParameterValue value) {
        return std::make_shared<fwx::FilterParameter>("", std::move(value), "");
    };
    const struct {
        const char* what;
        std::string name;
        fwx::ParameterValue value;
        std::string expected;
    } cases[] = {
        {"number", "GAIN", 0.5f, " -D GAIN=0.5"},
        {"large number", "GAIN", 1234567.0f, " -D GAIN=1.23457e+06"},
        {"unsigned", "TAPS", 12u, " -D TAPS=12"},
        {"text with blanks", "LABEL", "a b\nc", " -D LABEL=a/**/b/**/c"},
        {"null object", "mask", static_cast<fwx::Object*>(nullptr),
         " -D mask_COMP_NUM=none -D mask_COMP_TYPE=none -D mask_Res=make_int2(1,1)"},
        {"list elements", "layer", fwx::ObjectList{&image, nullptr},
         " -D layer0_Res=make_int2(8,4) -D layer0_COMP_NUM=3 -D layer0_COMP_TYPE=half"
         " -D layer1_COMP_NUM=none -D layer1_COMP_TYPE=none -D layer1_Res=make_int2(1,1)"},
    };
    for (const auto& c : cases) {
        fwx::Define define(c.name, param(c.value));
        EXPECT_EQ(define.GetDefine(), c.expected) << c.what;
    }

    auto size = param(fwx::uint2{640, 480});
    fwx::FilterPass pass("P", "K", {{cl::common(), 1}, {kProgram, 1}}, &m_context, size,
                         fwx::FilterPass::GROUP_DIM_2D);
    fwx::ImageParametersGenerator fixed(size, 4, &pass, "tmp");
    EXPECT_EQ(fixed.GetDefine(), " -D tmp_Res=make_int2(640,480) -D tmp_COMP_NUM=4 -D tmp_COMP_TYPE=float");
    pass.SetComputeType(1);
    size->SetValue(fwx::uint2{2, 1});
    EXPECT_EQ(fixed.GetDefine(), " -D tmp_Res=make_int2(2,1) -D tmp_COMP_NUM=4 -D tmp_COMP_TYPE=half");

    fwx::ImageParametersGenerator computed([size] { return size; }, [] { return 1u; },
                                           [] { return StringUtils::ToComponentTypeString(1); }, "lum");
    EXPECT_EQ(computed.GetDefine(), " -D lum_Res=make_int2(2,1) -D lum_COMP_NUM=1 -D lum_COMP_TYPE=uint");
    fwx::ImageParametersGenerator unsized([] { return std::make_shared<fwx::FilterParameter>("", 1u, ""); },
                                          [] { return 1u; }, [] { return std::string("float"); }, "bad");
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { unsized.GetDefine(); }),
              "Parameter was not set, or type mismatch");
}

TEST_F(Catalogue, ComponentTypeNames)
{
    EXPECT_EQ(StringUtils::ToComponentTypeString(1), "uint");
    EXPECT_EQ(StringUtils::ToComponentTypeString(2), "half");
    EXPECT_EQ(StringUtils::ToComponentTypeString(3), "float");
    for (uint32_t bad : {0u, 4u})
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { StringUtils::ToComponentTypeString(bad); }),
                  "Unexpected component type: " + std::to_string(bad));
}

// A pyramid whose pass count follows "levels": one hidden size parameter
// and one (disabled, so nothing compiles) pass per level.
int s_passBuilds = 0;
bool s_failBuild = false;
void PyramidBuilder(fwx::Filter& filter)
{
    filter.description = "pyramid";
    auto levels = filter.AddUserParameter<unsigned>("levels", 2u, 1u, 8u, "levels");
    filter.RebuildPassesOnChange(levels);
    fwx::Filter* self = &filter;
    filter.AddPassBuilder(
        [self, levels] {
            ++s_passBuilds;
            const unsigned count = levels->GetValue<unsigned>();
            for (unsigned i = 0; i < count; ++i) {
                if (s_failBuild && i == 1)
                    FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "pass build failed");
                auto size = self->AddHiddenParameter(fwx::uint2{64u >> i, 32u >> i});
                auto pass = self->AddPass("Pyramid", "K", {{cl::common(), 1}, {kProgram, 1}}, size,
                                          fwx::FilterPass::GROUP_DIM_2D);
                pass->enabled = 0;
            }
        },
        true);
}

TEST_F(Catalogue, PassRebuildReplacesHiddenParametersAtTheNextRun)
{
    Register(4, PyramidBuilder);
    s_passBuilds = 0;
    s_failBuild = false;
    fwx::Filter filter(&m_context, 4);
    EXPECT_EQ(s_passBuilds, 1);
    EXPECT_EQ(filter.passRebuild, 0);
    ASSERT_EQ(filter.GetParametersCount(), 3u);
    EXPECT_STREQ(filter.GetParameterName(1), "");
    EXPECT_EQ(filter.GetParameterType(2), 7u);
    EXPECT_EQ(filter.GetPasses().size(), 2u);

    // Unchanged: the same passes run again, nothing is built.
    const auto before = filter.GetPasses();
    Math::Rect rect = Math::Rect::Empty;
    filter.Enqueue(rect, nullptr);
    EXPECT_EQ(s_passBuilds, 1);
    EXPECT_EQ(filter.GetPasses(), before);

    for (unsigned levels : {5u, 8u, 1u, 8u, 3u}) {
        SCOPED_TRACE(levels);
        filter.SetParameter("levels", levels);
        EXPECT_EQ(filter.passRebuild, 1);
        filter.Enqueue(rect, nullptr);
        EXPECT_EQ(filter.passRebuild, 0);
        EXPECT_EQ(filter.GetParametersCount(), 1u + levels);
        EXPECT_EQ(filter.GetPasses().size(), levels);
        EXPECT_LE(filter.GetParametersCount(), 1u + 8u);
    }
    EXPECT_EQ(s_passBuilds, 6);

    // A failing build leaves the flag set; the next run builds again.
    filter.SetParameter("levels", 4u);
    s_failBuild = true;
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { filter.Enqueue(rect, nullptr); }), "pass build failed");
    EXPECT_EQ(filter.passRebuild, 1);
    s_failBuild = false;
    filter.Enqueue(rect, nullptr);
    EXPECT_EQ(filter.passRebuild, 0);
    EXPECT_EQ(filter.GetParametersCount(), 5u);
}

} // namespace
