// Pass defines: the texts that define objects give for every kind of
// source, the argument-list define of user-defined filters in its three
// dialects, and host text that must not reach the compiler as options.
#include <gtest/gtest.h>

#include "DialectDevice.h"
#include "EngineTestSupport.h"

#include <engine/Context.h>
#include <engine/Define.h>
#include <engine/FilterParameter.h>
#include <engine/Image.h>
#include <engine/UserDefinedFilterArgumentsDefine.h>

#include <Ferrow.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A filter as an object handle: all a define looks at is its kind.
struct JoinedFilter : fwx::Object {
    JoinedFilter() : fwx::Object(fwx::Object::Kind::Filter) {}
};

std::shared_ptr<fwx::FilterParameter> Parameter(fwx::ParameterValue value, const std::string& name = "p")
{
    return std::make_shared<fwx::FilterParameter>(name, std::move(value), "test parameter");
}

std::string DefineOf(fwx::ParameterValue value, const std::string& name = "n")
{
    fwx::Define define(name, Parameter(std::move(value)));
    return define.GetDefine();
}

TEST(FerrowDefine, TextsOfEverySource)
{
    struct Case {
        const char* what;
        fwx::ParameterValue value;
        std::string text;
    };
    fwx_image_desc desc = Desc(640, 480, 4, 2);
    fwx::Image image(nullptr, &desc);
    JoinedFilter filter;
    const std::vector<Case> cases = {
        {"half", 0.5f, " -D n=0.5"},
        {"small", 0.0000001f, " -D n=1e-07"},
        {"whole", 3.0f, " -D n=3"},
        {"large", 1234567.0f, " -D n=1.23457e+06"},
        {"negative", -1.5f, " -D n=-1.5"},
        {"unsigned", 4000000000u, " -D n=4000000000"},
        {"text", "a b\nc", " -D n=a/**/b/**/c"},
        {"every white space", "a\tb\rc\vd\fe", " -D n=a/**/b/**/c/**/d/**/e"},
        {"line continuation", "a\\\nb", " -D n=a/**/b"},
        {"image", static_cast<fwx::Object*>(&image),
         " -D n_Res=make_int2(640,480) -D n_COMP_NUM=4 -D n_COMP_TYPE=half"},
        {"null object", static_cast<fwx::Object*>(nullptr),
         " -D n_COMP_NUM=none -D n_COMP_TYPE=none -D n_Res=make_int2(1,1)"},
        {"joined filter", static_cast<fwx::Object*>(&filter), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefineOf(c.value), c.text) << c.what;

    fwx::Define none("n", nullptr);
    EXPECT_EQ(none.GetDefine(), "");
    // A new source is followed from then on.
    none.SetSource(Parameter(7u));
    EXPECT_EQ(none.GetDefine(), " -D n=7");
}

TEST(FerrowDefine, ListsWriteOneElementAfterAnother)
{
    fwx_image_desc small = Desc(2, 3, 1, 1);
    fwx_image_desc big = Desc(8, 9, 4, 3);
    fwx::Image a(nullptr, &small);
    fwx::Image b(nullptr, &big);
    JoinedFilter filter;
    EXPECT_EQ(DefineOf(fwx::ObjectList{&a, nullptr, &b, &filter}, "mask"),
              " -D mask0_Res=make_int2(2,3) -D mask0_COMP_NUM=1 -D mask0_COMP_TYPE=uint"
              " -D mask1_COMP_NUM=none -D mask1_COMP_TYPE=none -D mask1_Res=make_int2(1,1)"
              " -D mask2_Res=make_int2(8,9) -D mask2_COMP_NUM=4 -D mask2_COMP_TYPE=float");
    EXPECT_EQ(DefineOf(fwx::ObjectList{}, "mask"), "");
}

TEST(FerrowDefine, Failures)
{
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [] { DefineOf(fwx::float2{1, 2}); }),
              "Unexpected define source parameter type: 1");
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [] { DefineOf(fwx::ParameterValue()); }),
              "Unexpected define source parameter type: 4294967295");
    fwx_image_desc desc = Desc(4, 4, 4, 4);
    fwx::Image image(nullptr, &desc);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { fwx::GetImageTypeDefs("srcBuffer", &image); }),
              "Unexpected component type: 4");
    // The null image of a list element is the null text, a null image
    // handed straight in is refused.
    RaisedMessage(FWX_ERROR_INVALID_IMAGE, [] { fwx::GetImageTypeDefs("srcBuffer", nullptr); });
}

// Compile options are split at white space, and quotes and backslashes
// group and escape: host text carrying them could add options of its own
// ("-D x=1 -I/elsewhere"). It arrives only as one define value, or not at all.
TEST(FerrowDefine, HostTextCannotAddCompileOptions)
{
    const std::vector<std::string> refused = {
        "a\"b", "it's", "a\\b", "a\\", std::string("a\0b", 3), "a\x01", "a\x1b[0m", "a\x7f",
    };
    for (const std::string& text : refused)
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { DefineOf(text); }).rfind("Define n: character 0x", 0),
                  0u)
            << text;
    EXPECT_EQ(DefineOf("x -I/elsewhere -D y=2"), " -D n=x/**/-I/elsewhere/**/-D/**/y=2");
    // UTF-8 text stays as it is.
    EXPECT_EQ(DefineOf("\xC3\xA9"), " -D n=\xC3\xA9");
    // Names never hold such characters either.
    RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [] { DefineOf(1.0f, "a b"); });
    fwx_image_desc desc = Desc(1, 1, 1, 1);
    fwx::Image image(nullptr, &desc);
    RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { fwx::GetImageTypeDefs("src\nBuffer", &image); });
}

TEST(FerrowDefine, ReplaceAll)
{
    std::string text = "abc";
    fwx::replaceAll(text, " ", "/**/");
    EXPECT_EQ(text, "abc");
    text = "a b  c";
    fwx::replaceAll(text, " ", "/**/");
    EXPECT_EQ(text, "a/**/b/**//**/c");
    // A replacement that holds what it replaces is not searched again.
    fwx::replaceAll(text, "b", "bb");
    EXPECT_EQ(text, "a/**/bb/**//**/c");
}

// The argument-list define over a context whose device has the given type.
class ArgumentsDefine : public ::testing::Test {
protected:
    std::string TextFor(int32_t deviceType, const std::vector<std::shared_ptr<fwx::FilterParameter>>& arguments)
    {
        fwx::Context context(new DialectDevice(deviceType), nullptr, 0);
        fwx::UserDefinedFilterArgumentsDefine define("EXTRA_ARGUMENTS", &context);
        for (const auto& argument : arguments)
            define.SetSource(argument);
        EXPECT_EQ(define.GetSource(), nullptr);
        return define.GetDefine();
    }
    fwx_image_desc m_desc = Desc(1, 1, 4, 3);
    fwx::Image m_image{nullptr, &m_desc};
    std::shared_ptr<fwx::FilterParameter> m_gain = Parameter(1.0f, "gain");
    std::shared_ptr<fwx::FilterParameter> m_mask = Parameter(static_cast<fwx::Object*>(&m_image), "mask");
    std::shared_ptr<fwx::FilterParameter> m_count = Parameter(fwx::uint4{}, "count");
};

TEST_F(ArgumentsDefine, DialectForms)
{
    EXPECT_EQ(TextFor(0, {}), " -D EXTRA_ARGUMENTS= ");
    EXPECT_EQ(TextFor(0, {m_gain, m_mask}), " -D EXTRA_ARGUMENTS=,/**/const/**/float/**/gain,/**/srcBufferType(mask) ");
    EXPECT_EQ(TextFor(2, {m_gain, m_mask}), " -D EXTRA_ARGUMENTS=,/**/float/**/gain,/**/srcBufferType(mask) ");
    EXPECT_EQ(TextFor(4, {m_gain, m_mask, m_count, m_mask}),
              " -D EXTRA_ARGUMENTS=float/**/gain;uint4/**/count; -D EXTRA_BUFFERS=srcBufferType(mask):register(u2);"
              "srcBufferType(mask):register(u3); -D CONSTANT_BUFFER_INDEX=b4 ");
    EXPECT_EQ(TextFor(4, {}), " -D EXTRA_ARGUMENTS= -D EXTRA_BUFFERS= -D CONSTANT_BUFFER_INDEX=b2 ");
}

TEST_F(ArgumentsDefine, ArgumentsThatCannotBeDeclared)
{
    const auto text = Parameter("a text", "label");
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { TextFor(0, {m_gain, text}); }),
              "FWX_ERROR_INTERNAL_ERROR");
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { TextFor(4, {Parameter(fwx::FloatList{}, "l")}); }),
              "FWX_ERROR_INTERNAL_ERROR");
    // Parameter names come from the host: white space becomes a comment,
    // a quote is refused.
    EXPECT_EQ(TextFor(0, {Parameter(1.0f, "my gain")}), " -D EXTRA_ARGUMENTS=,/**/const/**/float/**/my/**/gain ");
    RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { TextFor(0, {Parameter(1.0f, "g\" -I/x")}); });
}

} // namespace
