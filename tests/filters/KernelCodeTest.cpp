// Kernel code parsing: parameter lists, declarations in the three dialects,
// bodies, and texts that must not break the parser.
#include <gtest/gtest.h>

#include <engine/KernelCode.h>
#include <engine/KernelText.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Args = std::vector<std::pair<std::string, std::string>>;

Args ArgsOf(const fwx::KernelCode& code)
{
    Args args;
    for (const fwx::KernelVariable& v : code.arguments)
        args.emplace_back(v.name, v.type);
    return args;
}

struct ArgsCase {
    const char* what;
    // Picks the dialect: 0 is read as OpenCL and 2 as Metal; the HLSL tests further down use 4.
    int32_t deviceType;
    std::string text;
    Args expected;
};

TEST(FerrowKernelCode, ParameterListsSplitIntoDeclarations)
{
    // A comma ends a declaration, and so does a line break between two macro forms, as in the
    // second case. Under Metal the KERNEL_EXTRAS entry is left out, and "constant" and '&' are cut
    // from " constant float& gain", which leaves the type " float" with a leading blank. A lone
    // word serves as both name and type.
    const std::vector<ArgsCase> cases = {
        {"three lines", 0, "srcBufferType(srcBuffer),\n  dstBufferType(dstBuffer),\n  float gamma",
         {{"srcBuffer", "srcBufferType"}, {"dstBuffer", "dstBufferType"}, {"gamma", "float"}}},
        {"macro list without commas", 0, "srcBufferType(srcBuffer),\ndstBufferType(dstBuffer)\nIMAGE_ARRAY(input, INPUTS_NUM)",
         {{"srcBuffer", "srcBufferType"}, {"dstBuffer", "dstBufferType"}, {"input", "IMAGE_ARRAY"}}},
        {"Metal extras dropped", 2, "KERNEL_EXTRAS,\n constant float& gain",
         {{"gain", " float"}}},
        {"OpenCL keeps extras", 0, "KERNEL_EXTRAS, float gain",
         {{"KERNEL_EXTRAS", "KERNEL_EXTRAS"}, {"gain", "float"}}},
        {"single word", 0, "x", {{"x", "x"}}},
        {"qualified type", 0, "const float scale", {{"scale", "const float"}}},
        {"tab before name", 0, "int\tcount", {{"count", "int"}}},
        {"trailing comma", 0, "float a,", {{"a", "float"}}},
        {"empty", 0, "", {}},
        {"blank only", 0, "   \n", {}},
    };
    for (const ArgsCase& c : cases) {
        fwx::KernelCode code;
        code.ParseArgs(c.text, c.deviceType);
        EXPECT_EQ(ArgsOf(code), c.expected) << c.what;
    }
}

TEST(FerrowKernelCode, DeclarationsAndTheirPrintedForms)
{
    const fwx::KernelVariable image("srcBufferType(srcBuffer)", 0);
    EXPECT_EQ(image.name, "srcBuffer");
    EXPECT_EQ(image.type, "srcBufferType");
    EXPECT_EQ(image.Print(2), "srcBufferType(srcBuffer)");
    // In the macro form the type is the word before the bracket and the name is what stands inside
    // it up to the first comma, so INPUTS_NUM ends up in neither.
    const fwx::KernelVariable list("IMAGE_ARRAY(input, INPUTS_NUM)", 0);
    EXPECT_EQ(list.name, "input");
    EXPECT_EQ(list.type, "IMAGE_ARRAY");
    // Metal drops "constant" and '&' only from plain declarations.
    const fwx::KernelVariable metal("constant float& gain", 2);
    EXPECT_EQ(metal.name, "gain");
    // Only the word "constant" is cut, not the blank after it. Print puts "constant " back in
    // front, hence the two blanks in the printed form.
    EXPECT_EQ(metal.type, " float");
    EXPECT_EQ(metal.Print(2), "constant  float &gain");
    EXPECT_EQ(fwx::KernelVariable("gain", "float").Print(0), "float gain");
    // A malformed macro declaration gives an odd name, never a crash.
    const fwx::KernelVariable odd("f(a, g(b))", 0);
    // The type runs up to the last '(', which is at index 6.
    EXPECT_EQ(odd.type, "f(a, g");
    EXPECT_EQ(odd.name, "");
}

// Holds decoys on both sides of the wanted kernel: GainX begins with the same letters, and Other
// follows it. The header of Gain is spread over lines with uneven blanks, so a match can't rely on
// single spaces.
const char* const kSource = R"(
// Helper kernels and comments before the kernel.
__kernel void GainX(float g) { }
__kernel   void
    Gain (
    srcBufferType(srcBuffer),
    dstBufferType(dstBuffer),
    float gain)
{
    int2 coord;
    if (gain > 0.0f) { for (;;) { break; } }
    WritePixel(dstBuffer, coord.x, coord.y, gain);
}
__kernel void Other(float x) { x; }
)";

TEST(FerrowKernelCode, ParsesTheNamedKernelWithNestedBraces)
{
    fwx::KernelCode code;
    code.Parse("Gain", kSource, 0);
    EXPECT_EQ(code.name, "Gain");
    EXPECT_EQ(code.argumentShift, 0);
    EXPECT_EQ(code.GetArgNames(), "srcBuffer, dstBuffer, gain");
    EXPECT_EQ(code.GetArgName(2), "gain");
    EXPECT_EQ(code.GetArgName(3), "");
    // The body is the text between the outer braces, without them. Inner pairs have to be counted:
    // stopping at the first '}' would end it inside the for loop.
    EXPECT_EQ(code.body, "\n    int2 coord;\n    if (gain > 0.0f) { for (;;) { break; } }\n"
                         "    WritePixel(dstBuffer, coord.x, coord.y, gain);\n");
    EXPECT_TRUE(code.defines.empty());
    EXPECT_TRUE(code.functions.empty());
    EXPECT_EQ(code.Print(), "\nName: Gain\nBody:\n" + code.body +
                                "\nArgs:\nsrcBufferType(srcBuffer)\ndstBufferType(dstBuffer)\nfloat gain\n");
}

TEST(FerrowKernelCode, HeaderForms)
{
    struct Case {
        const char* what;
        std::string source;
        std::string args;
        std::string body;
    };
    // A header that does not match leaves both results empty, while a missing '{' still yields the
    // arguments. Without its closing brace the body ends one character early: " x; y" gives " x;
    // ".
    const std::vector<Case> cases = {
        {"not found", "__kernel void K2(float a) { a; }", "", ""},
        {"no blank after void", "__kernel voidK(float a) { }", "", ""},
        {"no brace", "__kernel void K(float a)", "a", ""},
        {"unclosed body", "__kernel void K(float a) { x; y", "a", " x; "},
        {"no space at all", "__kernel\nvoid\tK(int n){return;}", "n", "return;"},
        // U+00A0 and U+3000 are white space of the header pattern.
        {"unicode spaces", "__kernel\xC2\xA0void\xE3\x80\x80K(int n){n;}", "n", "n;"},
        // A '{' straight after '(' is no parameter list: the next header is used.
        {"empty list skipped", "__kernel void K({}\n__kernel void K(int m){m;}", "m", "m;"},
    };
    for (const Case& c : cases) {
        fwx::KernelCode code;
        code.Parse("K", c.source, 0);
        EXPECT_EQ(code.GetArgNames(), c.args) << c.what;
        EXPECT_EQ(code.body, c.body) << c.what;
    }
}

TEST(FerrowKernelCode, InvalidUtf8IsAConversionError)
{
    fwx::KernelCode code;
    // In order: a byte UTF-8 never uses, overlong forms of two and three bytes, a surrogate
    // (U+D800), a value above U+10FFFF, a sequence cut short, and a continuation byte with no
    // lead.
    const std::vector<std::string> bad = {
        "\xFF", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x80", "ok\x80",
    };
    for (const std::string& text : bad) {
        // The bad bytes stand after a complete kernel, so the whole source has to be converted,
        // not just the part that matches. The next check puts them in the name and leaves the
        // source empty, which must fail as well.
        EXPECT_THROW(code.Parse("K", "__kernel void K(int a){}" + text, 0), std::range_error);
        EXPECT_THROW(code.Parse("K" + text, "", 2), std::range_error);
    }
    // HLSL is read as bytes.
    EXPECT_NO_THROW(code.Parse("K", "\xFF", 4));
    // Well-formed multi-byte text is fine.
    fwx::KernelCode good;
    good.Parse("K", "// \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n__kernel void K(int a){a;}", 0);
    EXPECT_EQ(good.GetArgNames(), "a");
}

TEST(FerrowKernelCode, HlslDeclarations)
{
    const std::string source =
        "RWStructuredBuffer<float4> srcBufferType(srcBuffer) : register(u0);\n"
        "dstBufferType(dstBuffer):register( u1 ) ;\n"
        "RWStructuredBuffer<float> weights : register(u2);\n"
        "float gain : register(u3);\n"
        "   float indented : register(u4);\n"
        "float notAnArgument : register(b0);\n"
        "[numthreads(8, 8, 1)] void main() { }\n";
    fwx::KernelCode code;
    code.Parse("main", source, 4);
    // Only registers written with u count, so notAnArgument at b0 is missing. A buffer template
    // with a plain name keeps its element type: weights is float. Leading blanks stop the split
    // into type and name, so "float indented" ends up whole as the name.
    EXPECT_EQ(ArgsOf(code), (Args{{"srcBuffer", "srcBufferType"},
                                  {"dstBuffer", "dstBufferType"},
                                  {"weights", "float"},
                                  {"gain", "float"},
                                  {"float indented", ""}}));
    EXPECT_EQ(code.body, "");
    // Two declarations on one line are one match (".+" is greedy).
    fwx::KernelCode line;
    line.Parse("main", "float a : register(u0); float b : register(u1);", 4);
    ASSERT_EQ(line.arguments.size(), 1u);
    EXPECT_EQ(line.arguments[0].type, "float");
    EXPECT_EQ(line.arguments[0].name, "a");
}

TEST(FerrowKernelCode, TextHelpers)
{
    EXPECT_EQ(fwx::trim(" \t\n\v\f\rab c\r\n"), "ab c");
    std::string text = "a-a-a";
    // The search must go on behind the inserted text: "aa" contains "a" again, and rescanning it
    // would never end. An empty search string changes nothing.
    fwx::ReplaceStringInPlace(text, "a", "aa");
    EXPECT_EQ(text, "aa-aa-aa");
    fwx::ReplaceStringInPlace(text, "", "x");
    EXPECT_EQ(text, "aa-aa-aa");

    struct Case {
        std::string text;
        size_t separator;
    };
    const size_t none = std::string::npos;
    // The result is the index of the comma or white space to split at. Those inside the brackets
    // of a macro don't count, so "a(b, c)" has none. In "a,\nb(c, d)" it is the line break at 2,
    // not the comma at 1.
    const std::vector<Case> separators = {
        {"", none}, {"a", none}, {"a, b", 1}, {"a(b, c)", none}, {"a,\nb(c, d)", 2},
        {"x\ny(c, d)", 1}, {"(a b)", 2}, {"a b)", none}, {"f(a), g", 4},
    };
    for (const Case& c : separators)
        EXPECT_EQ(fwx::findArgSeparator(c.text), c.separator) << c.text;
    // The answer is one past the ')' at 5, not past the earlier one at 3. With no ')' it is the
    // text length, even for a start beyond the end.
    EXPECT_EQ(fwx::findLastBkt("a(b)c)d", 0), 6u);
    EXPECT_EQ(fwx::findLastBkt("abc", 1), 3u);
    EXPECT_EQ(fwx::findLastBkt("abc", 9), 3u);
}

// Texts a host could hand in: huge, deeply nested or made of near-matches.
// Each must parse without exhausting the stack (a backtracking matcher
// recurses per character) and with the results the rules give.
TEST(FerrowKernelCode, HostileTextsStayBounded)
{
    const size_t n = 200000;
    {
        std::string list;
        for (size_t i = 0; i < n; ++i)
            list += "float a,";
        fwx::KernelCode code;
        code.ParseArgs(list, 0);
        EXPECT_EQ(code.arguments.size(), n);
    }
    {
        // A bracketed group followed by many blank-separated words.
        std::string list = "(" + std::string(n, 'x') + ")";
        for (size_t i = 0; i < n / 4; ++i)
            list += " y";
        fwx::KernelCode code;
        code.ParseArgs(list, 0);
        // The bracketed group is one argument and the 50000 words are one each, 50001 together.
        EXPECT_EQ(code.arguments.size(), n / 4 + 1);
    }
    {
        fwx::KernelCode code;
        code.Parse("K", "__kernel void K(" + std::string(n, '(') + "){" + std::string(n, '{'), 0);
        EXPECT_EQ(code.arguments.size(), 1u);
        std::string nearMisses;
        // Each piece is 16 characters long and fits the header up to the '{' that stands where '('
        // is needed, so 12500 failed matches fill 200000 characters.
        for (size_t i = 0; i < n / 16; ++i)
            nearMisses += "__kernel void K{";
        code = {};
        code.Parse("K", nearMisses + std::string(n, ' '), 0);
        EXPECT_TRUE(code.arguments.empty());
    }
    {
        // Long lines full of colons but no register clause, and blank lines.
        std::string hlsl;
        // A ':' is where a register clause could begin, so these lines offer 400000 false starts
        // before the one real declaration.
        for (size_t i = 0; i < 200; ++i)
            hlsl += std::string(2000, ':') + " \n \n";
        hlsl += "float last : register(u9);";
        fwx::KernelCode code;
        code.Parse("main", hlsl, 4);
        ASSERT_EQ(code.arguments.size(), 1u);
        EXPECT_EQ(code.arguments[0].name, "last");
    }
}

} // namespace
