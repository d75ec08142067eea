// A traced host run, the replay that its trace folder builds into, and the
// trace of that replay: the folder configures and compiles with CMake against
// libKaltor64, the replay runs on the test engine and remakes the host's
// output, and tracing the replay gives the host's calls again, the same text
// but for the addresses in the handles' names.

#include <gtest/gtest.h>

#include <Logger.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command; its output goes to `log`. Returns the exit code, or
// -1 when the command did not exit normally.
int RunCommand(const std::string& command, const fs::path& log)
{
    const int status = std::system((command + " > '" + log.string() + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

class Folder
{
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "kzr-replay-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsWordChar(char c) { return IsLower(c) || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_'; }
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The pages a trace's play list names, in play order.
std::vector<std::string> Pages(const fs::path& trace)
{
    const std::string list = ReadFile(trace / "kzrTrace_playList.h");
    std::vector<std::string> pages;
    for (size_t at = list.find(" play"); at != std::string::npos; at = list.find(" play", at + 1)) {
        size_t end = at + 5;
        while (end < list.size() && IsDigit(list[end]))
            ++end;
        if (end > at + 5 && list.compare(end, 2, "()") == 0)
            pages.push_back("kzrTrace_play" + list.substr(at + 5, end - at - 5) + ".cpp");
    }
    return pages;
}

// The length of the handle name "<prefix>_0x<16 digits>" that starts at
// `at`, or 0.
size_t HandleAt(const std::string& text, size_t at)
{
    size_t i = at;
    while (i < text.size() && IsLower(text[i]))
        ++i;
    if (i == at || text.compare(i, 3, "_0x") != 0 || i + 3 + 16 > text.size())
        return 0;
    for (size_t d = i + 3; d < i + 3 + 16; ++d)
        if (!IsHexDigit(text[d]))
            return 0;
    return i + 3 + 16 - at;
}

// A call line written behind "//" ("//name(...)", "//status = name(...)" or
// "// status = name(...)").
bool IsCommentedCall(const std::string& line)
{
    if (!StartsWith(line, "//") || !EndsWith(line, ");  KZRTRACE_CHECK"))
        return false;
    size_t i = 2;
    if (line.compare(i, 1, " ") == 0)
        ++i;
    if (line.compare(i, 9, "status = ") == 0)
        i += 9;
    const size_t name = i;
    while (i < line.size() && IsWordChar(line[i]))
        ++i;
    return i > name && i < line.size() && line[i] == '(';
}

// The handle a naming line of a creation names, or "".
std::string NamedByNamingLine(const std::string& line)
{
    const std::string start = "status = kzrObjectSetName (";
    if (!StartsWith(line, start) || !EndsWith(line, "// added by tracing for debug"))
        return {};
    const size_t length = HandleAt(line, start.size());
    return length ? line.substr(start.size(), length) : std::string();
}

// Whether `line` is the recorded call of a replayed naming line for `handle`:
// status = kzrObjectSetName(<handle>,(kzr_char*)"<some handle name>");  KZRTRACE_CHECK
// A failed creation names a null handle, which the replay's trace writes as NULL.
bool IsReplayedNaming(const std::string& line, const std::string& handle)
{
    const bool null = EndsWith(handle, "_0x0000000000000000");
    const std::string start = "status = kzrObjectSetName(" + (null ? std::string("NULL") : handle) + ",(kzr_char*)\"";
    if (handle.empty() || !StartsWith(line, start))
        return false;
    const size_t length = HandleAt(line, start.size());
    return length && line.substr(start.size() + length) == "\");  KZRTRACE_CHECK";
}

// The calls of a trace that a replay makes again, as text: its variables,
// then its pages, with what differs between a host's trace and its replay's
// by the design of the trace left out or made neutral:
// - commented call lines (queries, calls with raw addresses) and their
//   failure lines: the replay does not make these calls;
// - the original path of a loaded file: the replay loads the trace's copy;
// - a naming call right after the naming line of a creation: the replay makes
//   the naming line's call, which its own trace records;
// - the frame of each page: the replay skips the host's commented calls, so
//   its pages end at other calls than the host's;
// - addresses: every handle name "<prefix>_0x<16 digits>" becomes
//   "<prefix>#<n>", n counting the distinct handles in order of first
//   appearance, so that the same object keeps the same name throughout.
std::string NormalisedCalls(const fs::path& trace)
{
    std::string text = ReadFile(trace / "kzrTrace_variables.h");
    for (const std::string& page : Pages(trace))
        text += ReadFile(trace / page);

    const std::string fileComment = "//ImageFromFile creation : original path : ";
    std::string kept;
    std::string lastNamed;
    bool afterComment = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "#include \"kzrTrace_player.h\"" || (StartsWith(line, "int KzrTracePlayer::play") &&
                                                         EndsWith(line, "()")) ||
            line == "{" || line == "}" || line == "\treturn KZR_SUCCESS;")
            continue;
        if (IsCommentedCall(line)) {
            afterComment = true;
            continue;
        }
        // The failure line of a call the replay does not make.
        const bool failureLine =
            StartsWith(line, "// WARNING : ") && line.find(" FAILED with error : ") != std::string::npos;
        if (afterComment && failureLine)
            continue;
        afterComment = false;
        if (IsReplayedNaming(line, lastNamed)) {
            lastNamed.clear();
            continue;
        }
        // The failure line of a failed creation stands between its naming
        // line and the replayed naming call.
        if (!line.empty() && !failureLine)
            lastNamed = NamedByNamingLine(line);
        if (StartsWith(line, fileComment))
            line = fileComment + "<path>";
        kept += line + "\n";
    }

    std::map<std::string, int> numbers;
    std::string normalised;
    for (size_t i = 0; i < kept.size();) {
        const size_t length = (i == 0 || !IsLower(kept[i - 1])) ? HandleAt(kept, i) : 0;
        if (!length) {
            normalised += kept[i++];
            continue;
        }
        const std::string name = kept.substr(i, length);
        const auto inserted = numbers.emplace(name, static_cast<int>(numbers.size()) + 1);
        normalised += name.substr(0, name.find("_0x")) + "#" + std::to_string(inserted.first->second);
        i += length;
    }
    return normalised;
}

// Where two texts first differ, with a few lines of each from there.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    return "first difference after:\n" + a.substr(line > 400 ? line - 400 : 0, line > 400 ? 400 : line) +
           "\n---- host:\n" + a.substr(line, 600) + "\n---- replay:\n" + b.substr(line, 600);
}

// The lines of `text` that contain `needle`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The sum of the blob sizes that the pages of `trace` read from its data file.
unsigned long long BlobBytes(const fs::path& trace)
{
    unsigned long long total = 0;
    for (const std::string& page : Pages(trace)) {
        const std::string text = ReadFile(trace / page);
        for (const char* head : {" = realloc(", " = malloc("}) {
            for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
                const size_t close = text.find(')', at);
                const size_t comma = text.rfind(',', close);
                const size_t start = comma != std::string::npos && comma > at ? comma + 1 : at + std::strlen(head);
                total += std::stoull(text.substr(start, close - start));
            }
        }
    }
    return total;
}

// What the host's hostile calls left in its trace: the tracing switches given
// with a context stand as comments, the text creation property as a string,
// the refused creations with no data and no file copy, and the data file holds
// exactly the bytes the pages read back.
void CheckTraceSurvivedTheHost(const fs::path& trace, const fs::path& work)
{
    std::string pages;
    for (const std::string& page : Pages(trace))
        pages += ReadFile(trace / page);
    EXPECT_EQ(LinesWith(pages, "//status = kzrContextSetParameterByKey1u(").size(), 1u);
    EXPECT_EQ(LinesWith(pages, "//status = kzrContextSetParameterByKeyString(").size(), 1u);
    const std::vector<std::string> switches = LinesWith(pages, "KZR_CONTEXT_TRACING");
    EXPECT_EQ(switches.size(), 2u);
    for (const std::string& line : switches)
        EXPECT_TRUE(StartsWith(line, "//status = ")) << line;
    EXPECT_EQ(LinesWith(pages, " =  (kzr_context_properties)\"" + (work / "cache").string() + "\" ;").size(), 1u);
    EXPECT_EQ(LinesWith(pages, "(size_t)8589934592,").size(), 1u);
    EXPECT_EQ(LinesWith(pages, "(kzr_char*)\"/dev/zero\",").size(), 1u);
    EXPECT_FALSE(fs::exists(trace / "kzrTrace_dataFile_1"));
    EXPECT_EQ(fs::file_size(trace / "kzrTrace_data.bin"), BlobBytes(trace));
}

// Configures and builds the replay of `trace` with the trace project, in
// `build`; logs go to `logs`. Returns the program, or an empty path after
// reporting the failure.
fs::path BuildReplay(const fs::path& trace, const fs::path& build, const fs::path& logs)
{
    const std::string configure = std::string(CMAKE_PROGRAM) + " -S " + Quote(TRACE_PROJECT_DIR) +
                                  " -B " + Quote(build) +
                                  " -G " + Quote(REPLAY_GENERATOR) +
                                  " -DCMAKE_MAKE_PROGRAM=" + Quote(MAKE_PROGRAM) +
                                  " -DCMAKE_CXX_COMPILER=" + Quote(REPLAY_CXX) +
                                  " -DCMAKE_BUILD_TYPE=Debug" +
                                  " '-DCMAKE_EXE_LINKER_FLAGS=" + REPLAY_LINK_FLAGS + "'" +
                                  " -DKZR_TRACE_DIR=" + Quote(trace) +
                                  " -DKALTOR_INCLUDE_DIR=" + Quote(KALTOR_INCLUDE_DIR) +
                                  " -DKALTOR_LIBRARY=" + Quote(KALTOR64_PATH);
    if (RunCommand(configure, logs / "configure.log") != 0) {
        ADD_FAILURE() << ReadFile(logs / "configure.log");
        return {};
    }
    if (RunCommand(std::string(CMAKE_PROGRAM) + " --build " + Quote(build), logs / "build.log") != 0) {
        ADD_FAILURE() << ReadFile(logs / "build.log");
        return {};
    }
    const fs::path program = build / "kzrTraceReplay";
    if (!fs::exists(program))
        ADD_FAILURE() << "no " << program;
    return fs::exists(program) ? program : fs::path();
}

TEST(TraceReplay, HostTraceBuildsWithCMakeReplaysAndTracesTheSameCalls)
{
    Folder hostTrace, replayTrace, work, build;

    // 1. The traced host.
    ASSERT_EQ(RunCommand(std::string(REPLAY_HOST) + " " + Quote(TEST_ENGINE_A) + " " + Quote(hostTrace.path()) + " " +
                      Quote(work.path()),
                  work.path() / "host.log"),
              0)
        << ReadFile(work.path() / "host.log");
    const fs::path output = work.path() / "render.png";
    ASSERT_TRUE(fs::exists(output));
    const std::string hostCalls = NormalisedCalls(hostTrace.path());
    // A second thread made contexts while the page filled up.
    ASSERT_EQ(Pages(hostTrace.path()), (std::vector<std::string>{"kzrTrace_play1.cpp", "kzrTrace_play2.cpp"}));
    for (const std::string& page : Pages(hostTrace.path())) {
        const std::string text = ReadFile(hostTrace.path() / page);
        EXPECT_EQ(LinesWith(text, "#if defined(KZRTRACE_DEV)").size(), LinesWith(text, "#else").size()) << page;
        EXPECT_EQ(LinesWith(text, "#if defined(KZRTRACE_DEV)").size(), LinesWith(text, "#endif").size()) << page;
    }
    EXPECT_GT(LinesWith(hostCalls, "#if defined(KZRTRACE_DEV)").size(), 1u);
    CheckTraceSurvivedTheHost(hostTrace.path(), work.path());
    // The trace is complete: its epilogue stands at the end of its page.
    EXPECT_NE(hostCalls.find("//End of trace."), std::string::npos);
    // The loaded file was copied into the trace folder, and the replay loads the copy.
    EXPECT_EQ(ReadFile(hostTrace.path() / "kzrTrace_dataFile_0.tga"), ReadFile(work.path() / "texture.tga"));
    EXPECT_EQ(LinesWith(hostCalls, "kzrContextCreateImageFromFile(").size(), 2u); // the texture, the device
    EXPECT_EQ(LinesWith(hostCalls, "\"kzrTrace_dataFile_0.tga\"").size(), 1u);
    // The by-name setter is recorded as its by-key entry, the input by its
    // name, every float as the value the host passed.
    EXPECT_FALSE(LinesWith(hostCalls, "kzrMaterialNodeSetInputFByKey(materialnode#4,KZR_MATERIAL_INPUT_COLOR1,"
                                      "(kzr_float)0.500000f,(kzr_float)-0.750000f,(kzr_float)0.0000001f,")
                     .empty());
    EXPECT_TRUE(LinesWith(hostCalls, "kzrMaterialNodeSetInputF(").empty());
    // The nodes that reading the material file made are recorded as the host's own.
    EXPECT_EQ(LinesWith(hostCalls, "status = kzrMaterialSystemCreateNode(").size(), 6u);
    // The failing call is followed by its failure line.
    EXPECT_EQ(LinesWith(hostCalls, "// WARNING : kzrSceneAttachLight FAILED with error : KZR_ERROR_INVALID_PARAMETER")
                  .size(),
              1u);
    // Arguments that kept a replay from compiling: description fields beyond
    // the signed range, a scene given as a creator's context.
    EXPECT_EQ(LinesWith(hostCalls, " = { 1, 1, 0, 4294967280, 2147483648 };").size(), 1u);
    EXPECT_EQ(LinesWith(hostCalls, "status = kzrContextCreateSpotLight((kzr_context)scene#").size(), 1u);
    const std::string hostImage = ReadFile(output);
    fs::remove(output);

    // 2. The trace folder configured and built with CMake against the library.
    const fs::path replay = BuildReplay(hostTrace.path(), build.path(), work.path());
    ASSERT_FALSE(replay.empty());

    // 3. The replay, run in the trace folder, traced into a second folder
    // through the environment.
    ASSERT_EQ(RunCommand("cd " + Quote(hostTrace.path()) + " && KZRTRACEPATH=" + Quote(replayTrace.path()) + " " +
                      Quote(replay),
                  work.path() / "replay.log"),
              0)
        << ReadFile(work.path() / "replay.log");
    EXPECT_EQ(ReadFile(output), hostImage) << "the replay saves the same image again";

    // 4. The two traces: the same calls, arguments and data.
    const std::string replayCalls = NormalisedCalls(replayTrace.path());
    EXPECT_TRUE(replayCalls == hostCalls) << FirstDifference(hostCalls, replayCalls);
    for (const char* file : {"kzrTrace_data.bin", "kzrTrace_player.h", "kzrTrace_player.cpp", "kzrTrace_playList.h",
                             "kzrTrace_dataFile_0.tga"})
        EXPECT_EQ(ReadFile(replayTrace.path() / file), ReadFile(hostTrace.path() / file)) << file;
}

// A folder traced twice keeps the first trace's page, which belongs to no
// player, and a trace of more than one page: the project builds the pages
// that the play list names, and the replay plays them all, in order.
TEST(TraceReplay, ProjectBuildsThePagesOfThePlayListAndPlaysThemAll)
{
    Folder trace, replayTrace, work, build;
    constexpr int kCalls = Logger::m_nbInstructionsPerFile + 1;
    {
        Logger writer;
        writer.SetTracingFolder(trace.path().c_str());
        auto render = [&writer] {
            writer.FunctionMutexLock();
            writer.printTrace("status = ");
            writer.Trace__FunctionOpen("kzrContextRender");
            writer.TraceArg__kzr_context(nullptr);
            writer.Trace__FunctionClose();
            writer.FunctionMutexUnlock();
        };
        writer.StartTrace();
        render();
        writer.StopTrace();
        writer.StartTrace();
        for (int i = 0; i < kCalls; ++i)
            render();
        writer.StopTrace();
    }
    ASSERT_TRUE(fs::exists(trace.path() / "kzrTrace_play1.cpp"));
    ASSERT_EQ(Pages(trace.path()), (std::vector<std::string>{"kzrTrace_play2.cpp", "kzrTrace_play3.cpp"}));

    const fs::path replay = BuildReplay(trace.path(), build.path(), work.path());
    ASSERT_FALSE(replay.empty());
    ASSERT_EQ(RunCommand("cd " + Quote(trace.path()) + " && KZRTRACEPATH=" + Quote(replayTrace.path()) + " " +
                             Quote(replay),
                         work.path() / "replay.log"),
              0)
        << ReadFile(work.path() / "replay.log");
    const std::string replayed = NormalisedCalls(replayTrace.path());
    EXPECT_EQ(LinesWith(replayed, "status = kzrContextRender((kzr_context)NULL);").size(), size_t{kCalls});
}

} // namespace
