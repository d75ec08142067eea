// The levelled logger: line prefixes, the spacing rule and the value forms
// (built in memory here), and the configured level with the streams lines
// go to (in forked children, each reading FWX_LOG_LEVEL afresh).

#include "FilterTestSupport.h"

#include <Logging.h>

#include <Ferrow.h>

#include <sstream>
#include <string>

namespace {

// A whole line as Log builds it, without writing it anywhere.
template <class... Values>
std::string Line(Logger::Level level, const Values&... values)
{
    std::ostringstream line;
    // Print takes the flag by reference and carries it from value to value, so every line has to
    // start with a fresh one.
    bool spacing = false;
    Logger::Print(line, spacing, level, values...);
    return line.str();
}

TEST(FerrowLogger, PrefixesDifferOnlyByTheFiveCharacterLevelText)
{
    // The product name is shared by the whole process, so each test sets the name it expects
    // before building lines. A null and an empty name both drop the "@" along with the name.
    Logger::SetProductName(nullptr);
    EXPECT_EQ(Line(Logger::Error, "x"), "[ERROR]: x");
    Logger::SetProductName("");
    EXPECT_EQ(Line(Logger::Error, "x"), "[ERROR]: x");
    Logger::SetProductName("FWX");
    EXPECT_EQ(Line(Logger::Error, "x"), "[ERROR@FWX]: x");
    EXPECT_EQ(Line(Logger::Warn, "x"), "[WARN @FWX]: x");
    EXPECT_EQ(Line(Logger::Info, "x"), "[INFO @FWX]: x");
    EXPECT_EQ(Line(Logger::Msg, "x"), "[MSG  @FWX]: x");
    EXPECT_EQ(Line(Logger::Debug, "x"), "[DEBUG@FWX]: x");
}

TEST(FerrowLogger, SpacingRuleJoinsValues)
{
    Logger::SetProductName("FWX");
    // The address is made up and only printed, never dereferenced.
    const void* handle = reinterpret_cast<const void*>(uintptr_t{0x7f001000});
    struct Case
    {
        // The rows differ in the number and types of their values, so each line is built while the
        // table is filled. The loop below then compares only finished strings.
        std::string line;
        const char* expected;
    };
    // In the first row "(with args:" ends in a colon, which gets a blank after it, while '=' and
    // ')' close up on both the name and the handle. Such marks act alike as a character and as a
    // one-character string. Floats print with six decimals, and pointers as hexadecimal without
    // padding.
    const Case cases[] = {
        {Line(Logger::Debug, "fwxObjectDelete", "called", "(with args:", "obj", '=', handle, ')'),
         "[DEBUG@FWX]: fwxObjectDelete called (with args: obj=0x7f001000)"},
        // '=' and ')' attach to the value before; after '=' or an opening
        // bracket the next value attaches.
        {Line(Logger::Info, "a", "=", "b", "(", "c", ")", "d"), "[INFO @FWX]: a=b (c) d"},
        {Line(Logger::Info, "[", "x", "]", "{", "y", "}", "<", "z", ">"), "[INFO @FWX]: [x] {y} <z>"},
        // A value ending in a blank, tab or newline is not followed by one.
        {Line(Logger::Info, "a ", "b", "c\t", "d", "e\n", "f"), "[INFO @FWX]: a b c\td e\nf"},
        // An empty text prints a blank and leaves the flag set.
        {Line(Logger::Info, "a", "", "b"), "[INFO @FWX]: a  b"},
        {Line(Logger::Info, ""), "[INFO @FWX]: "},
        {Line(Logger::Info, "x", std::string("")), "[INFO @FWX]: x "},
        // A null C string is the empty text.
        {Line(Logger::Info, "a", static_cast<const char*>(nullptr), "b"), "[INFO @FWX]: a  b"},
        {Line(Logger::Info, "n", -3, 7u, 18446744073709551615ul, 0.5f),
         "[INFO @FWX]: n -3 7 18446744073709551615 0.500000"},
        {Line(Logger::Info, "p", static_cast<const void*>(nullptr), reinterpret_cast<int*>(uintptr_t{0xabc})),
         "[INFO @FWX]: p nullptr 0xabc"},
        {Line(Logger::Info, "Requested FWX API version:", std::string("1.6.1.0x00000001")),
         "[INFO @FWX]: Requested FWX API version: 1.6.1.0x00000001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, c.expected);
}

TEST(FerrowLogger, DescriptorsPrintAsTheirLabelledFields)
{
    Logger::SetProductName("FWX");
    // Zeroing the record makes the field that is never set below, slice_pitch, print as 0.
    fwx_image_desc desc{};
    desc.width = 640;
    desc.height = 480;
    desc.depth = 1;
    // 640 pixels of four half floats take 640 * 4 * 2 = 5120 bytes.
    desc.row_pitch = 5120;
    desc.num_components = 4;
    desc.type = FWX_COMPONENT_TYPE_FLOAT16;
    EXPECT_EQ(Line(Logger::Debug, "desc", '=', &desc),
              "[DEBUG@FWX]: desc={width=640 height=480 depth=1 row_pitch=5120 slice_pitch=0 num_components=4 "
              "type=FWX_COMPONENT_TYPE_FLOAT16}");
    // A type without a name prints as its number, so a bad value passed by a host still shows up
    // in the log.
    desc.type = 7;
    EXPECT_EQ(Line(Logger::Debug, &desc),
              "[DEBUG@FWX]: {width=640 height=480 depth=1 row_pitch=5120 slice_pitch=0 num_components=4 type=7}");
    desc.type = FWX_COMPONENT_TYPE_UINT8;
    EXPECT_NE(Line(Logger::Debug, &desc).find("type=FWX_COMPONENT_TYPE_UINT8}"), std::string::npos);
    desc.type = FWX_COMPONENT_TYPE_FLOAT32;
    EXPECT_NE(Line(Logger::Debug, &desc).find("type=FWX_COMPONENT_TYPE_FLOAT32}"), std::string::npos);
    // The cast keeps the descriptor's pointer type. A null one prints as nullptr, without braces
    // or fields.
    EXPECT_EQ(Line(Logger::Debug, "desc", '=', static_cast<const fwx_image_desc*>(nullptr)),
              "[DEBUG@FWX]: desc=nullptr");
}

// One logging site per level, as the library writes them.
std::string LogAtEveryLevel()
{
    // The level is compared before Log is called, so a suppressed line costs no formatting. The
    // number printed is the level's own, 1 for Msg up to 5 for Debug, which the expected texts
    // below rely on.
    for (Logger::Level level : {Logger::Msg, Logger::Error, Logger::Warn, Logger::Info, Logger::Debug})
        if (GetLogger().GetLoggingLevel() >= level)
            GetLogger().Log(level, "line", static_cast<int>(level));
    return std::to_string(Logger::GetLoggingLevel());
}

TEST(FerrowLogger, ConfiguredLevelComesFromTheEnvironmentAndIsHeldToTheRange)
{
    struct Case
    {
        const char* text;
        int level;
    };
    // Unset means 2, but an empty text means 0, as does any text that does not start with a
    // number. Leading blanks and trailing letters are tolerated (" 3" and "3x" give 3), and 7 and
    // -1 are pulled back to 5 and 0.
    const Case cases[] = {{nullptr, 2}, {"7", 5}, {"-1", 0}, {"abc", 0}, {"", 0}, {" 3", 3}, {"3x", 3}, {"4", 4}};
    for (const Case& c : cases) {
        const ChildOutput child = RunInChild({{"FWX_LOG_LEVEL", c.text}},
                                             [] { return std::to_string(GetLogger().GetLoggingLevel()); });
        // Streaming a null C string is not allowed, so the unset case is given a name of its own.
        EXPECT_EQ(child.value, std::to_string(c.level)) << (c.text ? c.text : "unset");
    }
}

TEST(FerrowLogger, LinesGoToTheirStreamsFromTheConfiguredLevelOn)
{
    const std::string msg = "[MSG  @FWX]: line 1\n";
    const std::string error = "[ERROR@FWX]: line 2\n";
    // These three levels share standard output with Msg, in the order of the calls.
    const std::string others = "[WARN @FWX]: line 3\n[INFO @FWX]: line 4\n[DEBUG@FWX]: line 5\n";

    // Level 0 lies below Msg, the lowest at 1, so it silences everything, errors included.
    ChildOutput child = RunInChild({{"FWX_LOG_LEVEL", "0"}}, LogAtEveryLevel);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err, "");

    // The default of 2 lets through Msg and Error, one line on each stream.
    child = RunInChild({{"FWX_LOG_LEVEL", nullptr}}, LogAtEveryLevel);
    EXPECT_EQ(child.out, msg);
    EXPECT_EQ(child.err, error);

    child = RunInChild({{"FWX_LOG_LEVEL", "1"}}, LogAtEveryLevel);
    EXPECT_EQ(child.out, msg);
    EXPECT_EQ(child.err, "");

    // Every level, and ERROR on standard error only.
    child = RunInChild({{"FWX_LOG_LEVEL", "5"}}, LogAtEveryLevel);
    EXPECT_EQ(child.out, msg + others);
    EXPECT_EQ(child.err, error);
}

TEST(FerrowLogger, LevelIsFixedAtFirstUse)
{
    // The first call fixes the level at 5. Neither the changed variable nor an explicit request to
    // read it again may move it, so the three readings join to "555".
    const ChildOutput child = RunInChild({{"FWX_LOG_LEVEL", "5"}}, [] {
        const int first = GetLogger().GetLoggingLevel();
        setenv("FWX_LOG_LEVEL", "0", 1);
        const int again = Logger::SetEnvironmentVariables("FWX_LOG_LEVEL");
        return std::to_string(first) + std::to_string(again) + std::to_string(Logger::GetLoggingLevel());
    });
    EXPECT_EQ(child.value, "555");
}

} // namespace
