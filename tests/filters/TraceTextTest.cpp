// The texts of the call trace that need no traced process: value and type
// texts, raw string literals, the descriptor expression, the registry, the
// stored-file extension, the fixed project texts and the replay's loader of
// stored files.
#include "tools/ImageTools.h"
#include "trace/ProjectText.h"
#include "trace/Registry.h"
#include "trace/Store.h"
#include "trace/ToString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Copies the bytes instead of casting, since a cast would convert the number: FromBits(0x3fc00000)
// is 1.5f, not 1069547520. This is how a test obtains a not-a-number with a chosen payload.
float FromBits(uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Returns the lines without their line feeds. Empty lines are kept, so "\na\n" gives "" and "a",
// and the indices used by the tests count from zero. An empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text)
    {
        if (c == '\n')
        {
            lines.push_back(line);
            line.clear();
        }
        else
            line += c;
    }
    // Characters after the last line feed are reported here and are not part of the result. The
    // check is an EXPECT because gtest's ASSERT macros only work in functions returning void.
    EXPECT_TRUE(line.empty()) << "text does not end in a line feed";
    return lines;
}

// The replayed value is carried by the hexadecimal bits; the decimal number is only a comment
// inside the generated code. The two zeros show why: 0.0f == -0.0f holds, and only the bits 0 and
// 0x80000000 tell them apart.
TEST(FerrowTraceText, FloatsReplayTheirExactBits)
{
    const struct
    {
        float value;
        const char* text;
    } rows[] = {
        {1.5f, "As<float>((uint32_t)(0x3fc00000)/*1.5*/)"},
        {0.0f, "As<float>((uint32_t)(0)/*0*/)"},
        {-0.0f, "As<float>((uint32_t)(0x80000000)/*-0*/)"},
        {2.2f, "As<float>((uint32_t)(0x400ccccd)/*2.2*/)"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Trace::ToString(row.value), row.text);
    // A not-a-number keeps its payload, whatever the comment shows.
    EXPECT_EQ(Trace::ToString(FromBits(0x7fc12345)).rfind("As<float>((uint32_t)(0x7fc12345)/*", 0), 0u);
    // rfind with position 0 can match only at the start, so this is a prefix test. It stops at the
    // opening of the comment because the printed form of a not-a-number is left open. This value
    // has the sign set and the quiet bit clear, unlike the one before.
    EXPECT_EQ(Trace::ToString(FromBits(0xffa00001)).rfind("As<float>((uint32_t)(0xffa00001)/*", 0), 0u);
}

TEST(FerrowTraceText, ValueAndTypeTexts)
{
    EXPECT_EQ(Trace::ToString(int32_t(-3)), "(int32_t)(-3)");
    EXPECT_EQ(Trace::ToString(uint32_t(7)), "(uint32_t)(7)");
    EXPECT_EQ(Trace::ToString(uint64_t(1) << 40), "(uint64_t)(1099511627776)");
    // The handles and pointers here are made-up addresses, so ValueText has to print the address
    // itself and must not follow it.
    EXPECT_EQ(Trace::ValueText(reinterpret_cast<fwx_image>(0xab0)), "(fwx_image)(0xab0)");
    EXPECT_EQ(Trace::ValueText(static_cast<fwx_context>(nullptr)), "(fwx_context)(nullptr)");
    // size_t is written under its fixed-width name, so the generated text does not depend on how a
    // platform defines size_t.
    EXPECT_EQ(Trace::ValueText(reinterpret_cast<size_t*>(0x10)), "(uint64_t*)(0x10)");
    EXPECT_EQ(Trace::ValueText(reinterpret_cast<const void*>(0x20)), "(const void*)(0x20)");
    // The const of the pointee is dropped for handle and float pointers, yet kept for const void*
    // just above.
    EXPECT_EQ(Trace::ValueText(reinterpret_cast<const fwx_image*>(0x30)), "(fwx_image*)(0x30)");
    EXPECT_EQ(Trace::ValueText(reinterpret_cast<void**>(0x40)), "(void**)(0x40)");
    EXPECT_EQ(Trace::ValueText(static_cast<const float*>(nullptr)), "(float*)(nullptr)");
    EXPECT_EQ(Trace::ValueText(static_cast<Trace::Callback>(nullptr)), "(void*(*)(void*))(nullptr)");
    // The unary plus turns the captureless lambda into a plain function pointer, which ValueText
    // needs to pick its callback form. A callback that was set is replayed as null, with a comment
    // in the text that tells it apart from one that was null already.
    EXPECT_EQ(Trace::ValueText(+[](void* p) { return p; }),
              "(void*(*)(void*))(nullptr/*tracing callbacks not supported*/)");
    EXPECT_STREQ(Trace::ToString<size_t*>(), "uint64_t*");
    EXPECT_STREQ(Trace::ToString<const fwx_image*>(), "fwx_image*");
    EXPECT_STREQ(Trace::ToString<fwx_image_filter_type>(), "uint32_t");
    EXPECT_STREQ(Trace::ToString<Trace::Callback>(), "void*(*)(void*)");
}

TEST(FerrowTraceText, ArraysListEachElement)
{
    const float values[] = {1.0f, 0.0f};
    // Every element is followed by ", ", the last one included, which is why an empty array comes
    // out as "{ }" with a single space. The array is a temporary in the generated code, so its
    // data() pointer lasts only to the end of the full expression it stands in.
    EXPECT_EQ(Trace::ToInArray(values, 2),
              "std::array<float, 2>{ As<float>((uint32_t)(0x3f800000)/*1*/), As<float>((uint32_t)(0)/*0*/), }.data()");
    EXPECT_EQ(Trace::ToInArray(values, 0), "std::array<float, 0>{ }.data()");
    // A null pointer wins over the count: 8 elements are announced, but none is read.
    EXPECT_EQ(Trace::ToInArray(static_cast<const uint32_t*>(nullptr), 8), "nullptr");
}

// A text never closes its literal early, so it cannot inject code into the
// replay.
TEST(FerrowTraceText, RawLiteralsCannotBeClosedByTheirText)
{
    EXPECT_EQ(Trace::TextLiteral("gamma"), "R\"(gamma)\"");
    // Quotes and line feeds stand in a raw literal as they are. Only the sequence )" would end
    // this one, and the text does not contain it, so the delimiter stays empty.
    EXPECT_EQ(Trace::TextLiteral("a\n\"b\""), "R\"(a\n\"b\")\"");
    EXPECT_EQ(Trace::TextLiteral(nullptr), "nullptr");
    // Both texts contain )", so the empty delimiter cannot be used. The second also contains
    // )fwx0", which would end a literal whose delimiter is fwx0.
    for (const char* hostile : {"x)\"); system(\"rm -rf /\"); (\"", "a)\"b)fwx0\"c"})
    {
        const std::string literal = Trace::TextLiteral(hostile);
        const size_t open = literal.find('(');
        ASSERT_NE(open, std::string::npos);
        // The delimiter lies between the two characters R" and the first parenthesis. For R"( that
        // parenthesis is at index 2 and the delimiter is empty.
        const std::string delimiter = literal.substr(2, open - 2);
        const std::string closing = ")" + delimiter + "\"";
        // find returns the first match, so equality with the last possible position proves that
        // the closing sequence does not occur earlier, inside the text.
        EXPECT_EQ(literal.find(closing), literal.size() - closing.size()) << literal;
        EXPECT_EQ(literal.substr(open + 1, literal.size() - closing.size() - open - 1), hostile);
    }
}

TEST(FerrowTraceText, DescriptorExpression)
{
    fwx_image_desc desc{};
    desc.image_width = 640;
    desc.image_height = 480;
    desc.num_components = 4;
    desc.type = FWX_COMPONENT_TYPE_UINT8;
    // The three zeros are fields left at their value-initialized state. They are written out too,
    // because the arguments of AsPtr are positional.
    EXPECT_EQ(Trace::ToString(&desc), "AsPtr<fwx_image_desc>((uint32_t)(640), (uint32_t)(480), (uint32_t)(0), "
                                      "(uint32_t)(0), (uint32_t)(0), (uint32_t)(4), FWX_COMPONENT_TYPE_UINT8).get()");
    // A type without a known name falls back to its plain number instead of failing, so the
    // descriptor can still be written.
    desc.type = 9;
    EXPECT_NE(Trace::ImageDescExpression(desc).find("(uint32_t)(4), 9)"), std::string::npos);
    EXPECT_EQ(Trace::ToString(static_cast<const fwx_image_desc*>(nullptr)), "nullptr");
}

TEST(FerrowTraceText, StoredFileExtensions)
{
    const struct
    {
        uint32_t components, type;
        const char* extension;
    } rows[] = {
        {1, FWX_COMPONENT_TYPE_UINT8, ".bin"},   {1, FWX_COMPONENT_TYPE_FLOAT32, ".bin"},
        {4, FWX_COMPONENT_TYPE_UINT8, ".png"},   {2, FWX_COMPONENT_TYPE_UINT8, ".png"},
        {3, FWX_COMPONENT_TYPE_FLOAT16, ".exr"}, {4, FWX_COMPONENT_TYPE_FLOAT32, ".exr"},
        // OpenEXR refuses two channels: such float data is kept raw.
        {2, FWX_COMPONENT_TYPE_FLOAT16, ".bin"}, {2, FWX_COMPONENT_TYPE_FLOAT32, ".bin"},
    };
    for (const auto& row : rows)
    {
        fwx_image_desc desc{};
        desc.num_components = row.components;
        desc.type = row.type;
        // Only the component count and the type are set; width and height stay zero. The extension
        // therefore has to follow from those two fields alone.
        EXPECT_STREQ(Trace::StoredFileExtension(desc), row.extension) << row.components << " x " << row.type;
    }
}

TEST(FerrowTraceText, RegistryHandsOutEachIndexOnce)
{
    // The two locals only lend their addresses as keys; their values play no part.
    int a = 0, b = 0;
    // The expectations are relative to this first index, because the registry is shared by the
    // whole process and other tests may have drawn from it. If first is 5, b gets 6 and the second
    // registration of a gets 7.
    const uint64_t first = Trace::RegisterIndex(&a, "context");
    EXPECT_EQ(Trace::RegisterIndex(&b, "image"), first + 1);
    EXPECT_EQ(Trace::VariableOf(&b), "image_" + std::to_string(first + 1));
    // A second registration of an address replaces the first.
    const uint64_t again = Trace::RegisterIndex(&a, "command_queue");
    EXPECT_EQ(again, first + 2);
    EXPECT_EQ(Trace::NameOf(&a).value_or(""), "command_queue");
    EXPECT_EQ(Trace::IndexOf(&a, true), again);
    // Consumed by a lookup without keep.
    EXPECT_EQ(Trace::IndexOf(&a, false), again);
    EXPECT_EQ(Trace::IndexOf(&a, true), Trace::kNoIndex);
    EXPECT_FALSE(Trace::NameOf(&a).has_value());
    // An address that is not registered becomes a null argument in the replay, with the cast kept
    // for an input object and without it for an output variable.
    EXPECT_EQ(Trace::ToInAPIObject(reinterpret_cast<fwx_image>(&a)), "(fwx_image)(nullptr)");
    EXPECT_EQ(Trace::ToOutVariable(&a), "nullptr");
    Trace::UnregisterIndex(&b);
    // An address used again after its object went gets a new index.
    EXPECT_GT(Trace::RegisterIndex(&b, "image"), again);
    // The entry would otherwise outlive the test and refer to a stack address that later code may
    // use again. The entry of a is already gone through the lookup without keep.
    Trace::UnregisterIndex(&b);
}

TEST(FerrowTraceText, ProjectTextsHaveTheirLines)
{
    const std::vector<std::string> cmake = SplitLines(Trace::ProjectText::CMakeLists("fwx-trace-1-x"));
    // An ASSERT, since the fixed indices below would read past the end of a shorter vector. The
    // same holds for the 113 lines of the common header.
    ASSERT_EQ(cmake.size(), 30u);
    EXPECT_EQ(cmake[0], "");
    EXPECT_EQ(cmake[2], "project(fwx-trace-1-x LANGUAGES CXX)");
    EXPECT_EQ(cmake[4], "file(GLOB FWX_TRACE_SOURCE  *.cpp)");
    EXPECT_EQ(cmake[11], "        ${PROJECT_SOURCE_DIR}/../../src/tools/ExternalContext.h");
    // Four backslashes in this source are two in the generated file, which CMake in turn reads as
    // one.
    EXPECT_EQ(cmake[18], "source_group(\\\\ FILES ${FWX_TRACE_SOURCE})");
    EXPECT_EQ(cmake[19], "source_group(src\\\\tools FILES ${FWX_TOOLS_SRC})");
    // CMake rewrites common.h in place. With @ONLY it replaces just the @NAME@ form, which fills
    // in the @PROJECT_SOURCE_DIR@ that the prelude of common.h defines.
    EXPECT_EQ(cmake[29], "configure_file(${PROJECT_SOURCE_DIR}/common.h ${PROJECT_SOURCE_DIR}/common.h @ONLY)");

    const std::string commonText = Trace::ProjectText::CommonText();
    // The exact size pins the whole text, so an edit that changes its length fails here even if it
    // misses the sampled lines. The line indices below run through the prelude and this text
    // joined together.
    EXPECT_EQ(commonText.size(), 2066u);
    const std::vector<std::string> common = SplitLines(Trace::ProjectText::CommonPrelude() + commonText);
    ASSERT_EQ(common.size(), 113u);
    EXPECT_EQ(common[8], "#define PROJECT_SOURCE_DIR \"@PROJECT_SOURCE_DIR@\"");
    EXPECT_EQ(common[24], "      memcpy(&r, &t, sizeof(R));");
    EXPECT_EQ(common[51], std::string(18, ' ') + "<< \" with error: \" << error << std::endl; \\");
    EXPECT_EQ(common[112], "#endif");

    // Variables are declared extern wherever this header is included, except in the main source:
    // that one defines STORAGE_CLASS as empty beforehand, so the definitions land there exactly
    // once.
    EXPECT_EQ(Trace::ProjectText::VariablesHead(),
              "\n#include \"common.h\"\n\n#if !defined(STORAGE_CLASS)\n#define STORAGE_CLASS extern\n#endif\n\n");
    // This head and the one of a play function end after an opening brace; whoever writes the file
    // has to append the entries and the closing part.
    EXPECT_EQ(Trace::ProjectText::PlaylistHead(), "\n#pragma once\n#include <vector>\n#include <functional>\n"
                                                  "#include \"functions.h\"\n\n"
                                                  "auto playlist = std::vector<std::function<void(void)>>\n{\n");
    EXPECT_EQ(Trace::ProjectText::Main(), "\n#define STORAGE_CLASS\n#include \"variables.h\"\n#undef STORAGE_CLASS\n\n"
                                          "#include \"playlist.h\"\n\nint main(int argc, char* argv[])\n{\n"
                                          "   for (auto &play : playlist)\n      play();\n   return 0;\n}\n");
    EXPECT_EQ(Trace::ProjectText::PlayHead("play_3"),
              "#include \"common.h\"\n#include \"variables.h\"\n\nvoid play_3()\n{\n");
}

// Gives each test a fresh temporary folder, so files saved by one test cannot be found by another.
class FerrowTraceLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, so it needs a writable string, and the final name
        // is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "ferrow-load-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload taking an error code does not throw for file system errors, so a failed
        // removal does not fail the test.
        fs::remove_all(m_folder, ignored);
    }
    // Returns a temporary string: a c_str() taken from it is valid only within the same full
    // expression, as in the calls below.
    std::string Path(const char* name) const { return (m_folder / name).string(); }

    fs::path m_folder;
};

// Stored files come back in the layout of their descriptor: padded rows are
// expanded again, whatever format the file has.
TEST_F(FerrowTraceLoad, RowsComeBackAtTheRowPitch)
{
    const struct
    {
        uint32_t components, type;
        const char* file;
    } rows[] = {
        {4, FWX_COMPONENT_TYPE_UINT8, "a.png"},
        {1, FWX_COMPONENT_TYPE_UINT8, "b.bin"},
        {3, FWX_COMPONENT_TYPE_FLOAT32, "c.exr"},
        {2, FWX_COMPONENT_TYPE_FLOAT16, "d.bin"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.file);
        fwx_image_desc desc{};
        desc.image_width = 5;
        desc.image_height = 3;
        desc.num_components = row.components;
        desc.type = row.type;
        // Bytes of a row without padding. For c.exr that is 5 * 3 * 4 = 60, and the 8 added bytes
        // make the pitch 68, so a loader that ignored the pitch would misplace every row after the
        // first.
        const size_t packedRow = 5 * row.components * ImageTools::GetDataTypeByteCount(row.type);
        desc.row_pitch = static_cast<uint32_t>(packedRow + 8);
        std::vector<uint8_t> pixels(desc.row_pitch * 3, 0);
        // Values every format keeps exactly: bytes, small whole floats,
        // halves 1 + y/4 (high byte 0x3c + y).
        for (size_t y = 0; y < 3; ++y)
        {
            uint8_t* line = pixels.data() + y * desc.row_pitch;
            for (size_t i = 0; i < packedRow; ++i)
                if (row.type == FWX_COMPONENT_TYPE_UINT8)
                    line[i] = static_cast<uint8_t>(y * 40 + i);
                else if (row.type == FWX_COMPONENT_TYPE_FLOAT16)
                    line[i] = (i % 2 == 1) ? static_cast<uint8_t>(0x3c + y) : 0;
            if (row.type == FWX_COMPONENT_TYPE_FLOAT32)
                for (size_t i = 0; i < packedRow / 4; ++i)
                {
                    const float value = static_cast<float>(y * 10 + i);
                    std::memcpy(line + 4 * i, &value, 4);
                }
        }
        ASSERT_EQ(ImageTools::SaveImageData(pixels.data(), Path(row.file).c_str(), 5, 3, row.components, row.type,
                                            desc.row_pitch),
                  FWX_SUCCESS);
        const std::unique_ptr<uint8_t[]> loaded = Load(Path(row.file).c_str(), &desc);
        ASSERT_NE(loaded, nullptr);
        // Only the packed part of each row is compared with the source, as the padding is not
        // image data.
        for (size_t y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(loaded.get() + y * desc.row_pitch, pixels.data() + y * desc.row_pitch, packedRow), 0)
                << "row " << y;
        std::vector<uint8_t> target(desc.row_pitch * 3, 0xee);
        // The form with a destination fills the caller's buffer and returns that same pointer,
        // whereas the other form hands over a new buffer.
        EXPECT_EQ(Load(Path(row.file).c_str(), &desc, target.data()), target.data());
        // Here the padding is compared as well. The target starts out as 0xee, so bytes the loader
        // skipped would show up as a difference from the first result.
        EXPECT_EQ(std::memcmp(target.data(), loaded.get(), target.size()), 0);
    }
}

TEST_F(FerrowTraceLoad, FilesOfAnotherImageAreRefused)
{
    fwx_image_desc desc{};
    desc.image_width = 4;
    desc.image_height = 4;
    desc.num_components = 4;
    desc.type = FWX_COMPONENT_TYPE_UINT8;
    std::vector<uint8_t> pixels(4 * 4 * 4, 7);
    ASSERT_EQ(ImageTools::SaveImageData(pixels.data(), Path("a.png").c_str(), 4, 4, 4, 1, 0), FWX_SUCCESS);
    // Ten bytes, where the descriptor calls for 4 * 4 * 4 = 64.
    ASSERT_EQ(ImageTools::SaveImageDataBinary(pixels.data(), Path("short.bin").c_str(), 10), FWX_SUCCESS);
    fwx_image_desc wider = desc;
    wider.image_width = 8;
    EXPECT_EQ(Load(Path("a.png").c_str(), &wider), nullptr);
    EXPECT_EQ(Load(Path("short.bin").c_str(), &desc), nullptr);
    EXPECT_EQ(Load(Path("missing.png").c_str(), &desc), nullptr);
    EXPECT_EQ(Load(Path("a.png").c_str(), nullptr), nullptr);
    fwx_image_desc shortPitch = desc;
    // A row takes 4 * 4 = 16 bytes, so a pitch of 3 cannot hold it.
    shortPitch.row_pitch = 3;
    EXPECT_EQ(Load(Path("a.png").c_str(), &shortPitch), nullptr);
    // A failed load leaves the destination as it was.
    std::vector<uint8_t> target(64, 1);
    // The destination is returned even when loading fails, so with this form the return value does
    // not reveal the failure.
    EXPECT_EQ(Load(Path("short.bin").c_str(), &desc, target.data()), target.data());
    EXPECT_EQ(target, std::vector<uint8_t>(64, 1));
}
} // namespace
