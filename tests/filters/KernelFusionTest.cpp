// Kernel fusion as text: options folded into defines, names made unique,
// joins into image and image-list arguments, and the function and program
// texts they print.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include <engine/KernelCode.h>

#include <Ferrow.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Defines = std::vector<std::pair<std::string, std::string>>;

fwx::KernelCode Parsed(const std::string& name, const std::string& source)
{
    fwx::KernelCode code;
    code.Parse(name, source, 0);
    return code;
}

const char* const kToneMap = R"(__kernel void ToneMap(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float exposure)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y, ReadPixel(srcBuffer, coord.x, coord.y) * exposure);
})";

// Writes through WritePixelTyped where ToneMap uses WritePixel, and holds both RADIUS, a define,
// and radius, an argument, so renaming has to tell case apart.
const char* const kBlur = R"(__kernel void Blur(srcBufferType(input), dstBufferType(dstBuffer), int radius)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    vec4 sum = ReadPixel(input, coord.x, coord.y) * RADIUS + max(radius, 0);
    WritePixelTyped(dstBuffer, coord.x, coord.y, sum);
})";

std::vector<std::string> Names(const fwx::KernelCode& code)
{
    std::vector<std::string> names;
    for (const auto& argument : code.arguments)
        names.push_back(argument.name);
    return names;
}

TEST(FerrowKernelFusion, OptionsBecomeDefines)
{
    struct Case {
        std::string options;
        Defines defines;
    };
    // Only "-D" followed by a blank starts a define, so "-DX=1" gives none. The first '=' splits
    // name from value, and the second one in the S case stays in the value. A name without a value
    // stands for itself, and a bare "-D " at the end gives an empty pair.
    const std::vector<Case> cases = {
        {"-D A=1 -D OPEN_CL -cl-mad-enable", {{"A", "1"}, {"OPEN_CL", "OPEN_CL"}}},
        {"-cl-std=CL1.2 -I . -DX=1", {}},
        {"", {}},
        // Values keep their '-': negative numbers and exponents.
        {" -D n=-0.5 -D m=1e-07 -D COMPUTE_TYPE=float ", {{"n", "-0.5"}, {"m", "1e-07"}, {"COMPUTE_TYPE", "float"}}},
        {"-D S=a/**/b=c -D ", {{"S", "a/**/b=c"}, {"", ""}}},
    };
    for (const Case& c : cases) {
        fwx::KernelCode code;
        code.AddDefinesAsOpt(c.options);
        EXPECT_EQ(code.defines, c.defines) << c.options;
    }
}

TEST(FerrowKernelFusion, UniqueNamesReachBodyAndDefines)
{
    fwx::KernelCode blur = Parsed("Blur", kBlur);
    // The defines must be there before MakeUniq, which renames them together with the body. The
    // text added next holds near-misses: inputs and RADIUS_MAX begin with known names but are
    // other words.
    blur.AddDefinesAsOpt(" -D RADIUS=3 -D input_Res=make_int2(4,4) -D input_COMP_NUM=4 -D input_COMP_TYPE=float");
    blur.body += "srcBuffer_Res; input_Res; inputs; RADIUS_MAX;";
    blur.MakeUniq("2");
    EXPECT_EQ(blur.name, "Blur2");
    EXPECT_EQ(Names(blur), (std::vector<std::string>{"input2", "dstBuffer2", "radius2"}));
    // RADIUS takes the suffix at its end, but input_Res takes it after the argument name, giving
    // input2_Res, so it still matches the renamed argument. The values are left as they were.
    EXPECT_EQ(blur.defines, (Defines{{"RADIUS2", "3"},
                                     {"input2_Res", "make_int2(4,4)"},
                                     {"input2_COMP_NUM", "4"},
                                     {"input2_COMP_TYPE", "float"}}));
    // Whole names and the stems of per-image names are renamed; longer
    // words that merely contain a name are not.
    EXPECT_NE(blur.body.find("ReadPixel(input2, coord.x, coord.y) * RADIUS2 + max(radius2, 0)"), std::string::npos);
    EXPECT_NE(blur.body.find("GET_BUFFER_SIZE(dstBuffer2)"), std::string::npos);
    EXPECT_NE(blur.body.find("srcBuffer_Res; input2_Res; inputs; RADIUS_MAX;"), std::string::npos);
}

TEST(FerrowKernelFusion, JoiningABlurIntoAToneMapper)
{
    fwx::KernelCode blur = Parsed("Blur", kBlur);
    blur.AddDefinesAsOpt(" -D RADIUS=3");
    blur.MakeUniq("1");
    fwx::KernelCode tone = Parsed("ToneMap", kToneMap);
    tone.Join(0, blur);
    EXPECT_EQ(Names(tone), (std::vector<std::string>{"input1", "radius1", "dstBuffer", "exposure"}));
    // Two arguments, input1 and radius1, take the place of one, so later positions move by 2 - 1 =
    // 1. The child's dstBuffer1 is dropped, as its function returns the pixel instead.
    EXPECT_EQ(tone.argumentShift, 1);
    // Reads of srcBuffer are redirected by macros: a read at x, y becomes Blur1(input1, radius1,
    // x, y), and the buffer and bufferSize parameters go unused. The parent has no such argument
    // any more, so srcBuffer_Res is defined as 0. The child's own defines follow.
    EXPECT_EQ(tone.defines,
              (Defines{{"ReadPixel_srcBuffer_COMP_TYPE_srcBuffer_COMP_NUM(buffer, bufferSize, x, y)",
                        "Blur1(input1, radius1, x, y)"},
                       {"ReadPixelTyped_srcBuffer_COMP_TYPE_srcBuffer_COMP_NUM(buffer, bufferSize, x, y)",
                        "Blur1(input1, radius1, x, y)"},
                       {"srcBuffer_Res", "0"},
                       {"RADIUS1", "3"}}));
    // The child's kernel has become a function: the position comes in as xidx and yidx in place of
    // GET_COORD_OR_RETURN, and the write turns into a return.
    EXPECT_EQ(tone.functions,
              "\ninline vec4 Blur1(\n   srcBufferType(input1),\n   int radius1,\n   int xidx, \n   int yidx)\n{\n"
              "\n    int2 coord;\n    coord = make_int2(xidx, yidx);\n"
              "    vec4 sum = ReadPixel(input1, coord.x, coord.y) * RADIUS1 + max(radius1, 0);\n"
              "    return sum;\n}\n");
    const std::string program = tone.GetAsKernel(0, "/*header*/\n");
    // Searching backwards from position 0 can match only at the very start, so this proves that
    // the defines open the program.
    EXPECT_EQ(program.rfind("#define ReadPixel_srcBuffer_COMP_TYPE_srcBuffer_COMP_NUM(buffer, bufferSize, x, y) "
                            "Blur1(input1, radius1, x, y)\n",
                            0),
              0u);
    const size_t header = program.find("\n\n/*header*/\n\ninline vec4 Blur1(");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(program.substr(program.find("__kernel")),
              "__kernel\nvoid ToneMap(\n   srcBufferType(input1),\n   int radius1,\n   dstBufferType(dstBuffer),\n"
              "   float exposure)\n{\n" +
                  tone.body + "\n}");
}

TEST(FerrowKernelFusion, LaterJoinsFindTheirShiftedPosition)
{
    fwx::KernelCode parent;
    parent.ParseArgs("srcBufferType(a), dstBufferType(dstBuffer), srcBufferType(b), float k", 0);
    fwx::KernelCode first;
    first.name = "F";
    first.ParseArgs("srcBufferType(x), float p, float q, dstBufferType(out)", 0);
    fwx::KernelCode second;
    second.name = "G";
    second.ParseArgs("float g", 0);
    parent.Join(0, first);
    EXPECT_EQ(parent.argumentShift, 2);
    EXPECT_EQ(parent.arguments[4].name, "b");
    // Positions are those of the list before any join: 2 plus the shift of 2 finds b at 4. A
    // single shift serves the later positions, so joins go from low to high. Here one argument
    // replaces one, and the shift stays 2.
    parent.Join(2, second);
    EXPECT_EQ(Names(parent), (std::vector<std::string>{"x", "p", "q", "dstBuffer", "g", "k"}));
    EXPECT_EQ(parent.argumentShift, 2);
}

TEST(FerrowKernelFusion, JoinsRefuseOtherArguments)
{
    fwx::KernelCode tone = Parsed("ToneMap", kToneMap);
    const fwx::KernelCode child = Parsed("Blur", kBlur);
    const fwx::KernelCode before = tone;
    // Three refusals: an output given for an image, an image given for a list, and position 7 past
    // the three arguments, which reports an empty name.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER_TYPE, [&] { tone.Join(1, child); }),
              "Argument dstBuffer should be of type srcBufferType");
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER_TYPE, [&] { tone.Join(0, &child, 1); }),
              "Argument srcBuffer should be of type IMAGE_ARRAY");
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER_TYPE, [&] { tone.Join(7, child); }),
              "Argument  should be of type srcBufferType");
    // A refused join must change nothing, so the type has to be checked before arguments, defines
    // or shift are touched.
    EXPECT_EQ(Names(tone), Names(before));
    EXPECT_TRUE(tone.defines.empty());
    EXPECT_EQ(tone.argumentShift, 0);
}

TEST(FerrowKernelFusion, ListJoinsOneElementEach)
{
    fwx::KernelCode mix;
    mix.name = "Mix";
    mix.ParseArgs("IMAGE_ARRAY(input, INPUTS_NUM),\ndstBufferType(dstBuffer)", 0);
    fwx::KernelCode a;
    a.name = "A1";
    a.ParseArgs("srcBufferType(s1), float k1, dstBufferType(d1)", 0);
    a.defines = {{"K1", "1"}};
    fwx::KernelCode b;
    b.name = "B2";
    b.ParseArgs("float w2", 0);
    // The empty KernelCode in the middle marks an element that stays a plain image and is not
    // joined.
    const fwx::KernelCode children[] = {a, fwx::KernelCode(), b};
    mix.Join(0, children, 3);
    // The image element in the middle stays an image argument.
    EXPECT_EQ(Names(mix), (std::vector<std::string>{"s1", "k1", "input1", "w2", "dstBuffer"}));
    EXPECT_EQ(mix.arguments[2].Print(0), "srcBufferType(input1)");
    EXPECT_EQ(mix.argumentShift, 3);
    EXPECT_EQ(mix.defines, (Defines{{"ReadPixel_input0_COMP_TYPE_input0_COMP_NUM(buffer, bufferSize, x, y)",
                                     "A1(s1, k1, x, y)"},
                                    {"ReadPixelTyped_input0_COMP_TYPE_input0_COMP_NUM(buffer, bufferSize, x, y)",
                                     "A1(s1, k1, x, y)"},
                                    {"input0_Res", "0"},
                                    {"K1", "1"},
                                    {"ReadPixel_input2_COMP_TYPE_input2_COMP_NUM(buffer, bufferSize, x, y)",
                                     "B2(w2, x, y)"},
                                    {"ReadPixelTyped_input2_COMP_TYPE_input2_COMP_NUM(buffer, bufferSize, x, y)",
                                     "B2(w2, x, y)"},
                                    {"input2_Res", "0"}}));
    EXPECT_NE(mix.functions.find("inline vec4 A1("), std::string::npos);
    EXPECT_NE(mix.functions.find("inline vec4 B2("), std::string::npos);
}

TEST(FerrowKernelFusion, WritesAndCoordinatesRewritten)
{
    struct Case {
        std::string text;
        std::string rewritten;
    };
    // The value is what follows the last comma outside inner brackets, which is why clamp(v, 0.0f,
    // 1.0f) comes through whole. For coordinates, the name before the first comma is kept and the
    // rest is dropped up to the matching bracket, as with f(g(h)).
    const std::vector<Case> cases = {
        {"WritePixelTyped(dstBuffer, coord.x, coord.y, pixel);", "return pixel;"},
        {"a; WritePixel(d, x, y, v); b; WritePixel(d, x, y,w);", "a; return v; b; returnw;"},
        // The value may hold calls and commas of its own.
        {"WritePixel(d, f(x), y, clamp(v, 0.0f, 1.0f));", "return clamp(v, 0.0f, 1.0f);"},
        {"GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));", "coord = make_int2(xidx, yidx);"},
        {"GET_COORD_OR_RETURN(c, f(g(h)))x GET_COORD_OR_RETURN(e, s)", "c = make_int2(xidx, yidx)x e = make_int2(xidx, yidx)"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // One pass does not cover the other: "WritePixel(" with its bracket is not found in
        // "WritePixelTyped(".
        fwx::WriteToReturn(text, "WritePixelTyped(");
        fwx::WriteToReturn(text, "WritePixel(");
        fwx::GetCoordFromArg(text);
        EXPECT_EQ(text, c.rewritten) << c.text;
    }
    // Writes whose rewrite forms a new write are rewritten too.
    std::string nested = "WritePixel(a, Write)Pixel(b, c)";
    // First "WritePixel(a, Write)" becomes "return Write", which forms a new write with the
    // "Pixel(b, c)" behind it. That one then turns into "return c".
    fwx::WriteToReturn(nested, "WritePixel(");
    EXPECT_EQ(nested, "return return c");
    // These calls lack their closing bracket or a comma of their own; the comma ahead of the call
    // in the second text does not count.
    const std::vector<std::string> broken = {"WritePixel(d, x", "x, WritePixel(v);", "WritePixel(", "WritePixel(a, f(b)"};
    for (std::string text : broken)
        EXPECT_THROW(fwx::WriteToReturn(text, "WritePixel("), std::out_of_range) << text;
    for (std::string text : {std::string("GET_COORD_OR_RETURN(coord);"), std::string("GET_COORD_OR_RETURN(c) a, b")})
        EXPECT_THROW(fwx::GetCoordFromArg(text), std::out_of_range) << text;
}

TEST(FerrowKernelFusion, ProgramTextPerDialect)
{
    fwx::KernelCode code;
    code.name = "K";
    code.body = "x;";
    code.defines = {{"A", "1"}};
    code.functions = "f();";
    code.ParseArgs("srcBufferType(s), float g", 0);
    EXPECT_EQ(code.GetAsKernel(0, "H;"),
              "#define A 1\n\nH;f();\n__kernel\nvoid K(\n   srcBufferType(s),\n   float g)\n{\nx;\n}");
    // For device type 2 the header text is left out, KERNEL_EXTRAS leads the arguments, and a
    // plain argument is printed as a constant reference, while the macro form keeps its spelling.
    // Device type 4 below leaves out the header too but adds no extras.
    EXPECT_EQ(code.GetAsKernel(2, "H;"),
              "#define A 1\n\nf();\n__kernel\nvoid K(\nKERNEL_EXTRAS,   srcBufferType(s),\n   constant float &g)\n{\nx;\n}");
    // Without arguments only the (absent) separator goes.
    code.arguments.clear();
    EXPECT_EQ(code.GetAsKernel(4, "H;"), "#define A 1\n\nf();\n__kernel\nvoid K(\n)\n{\nx;\n}");
    EXPECT_EQ(code.GetAsKernel(2, "H;"), "#define A 1\n\nf();\n__kernel\nvoid K(\nKERNEL_EXTRAS)\n{\nx;\n}");
}

} // namespace
