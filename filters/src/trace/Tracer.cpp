/*
 * Decides once whether tracing is on, creates the project folder and writes the replay project's
 * files into it. Settings are bound first, then activation is fixed, and only then are files
 * opened. Play sources roll over by call count, and each new one is also entered in the functions
 * and playlist files. The destructor writes the closing braces.
 */
#include "trace/Tracer.h"

#include "trace/ProjectText.h"
#include "tools/StringUtils.h"

#include <Ferrow.h>

#include <ctime>
#include <optional>

#include <sys/stat.h>

namespace Trace
{
namespace
{
// The settings point at copies of their texts, so that a later change of
// the process environment cannot move the characters under them.
struct BoundSetting
{
    // Empty optional means the variable is unset, which stays distinct from a variable set to no
    // characters.
    std::optional<std::string> text;

    // Rebinding replaces the stored text, so a setting returned earlier must be overwritten with
    // the new result, as SetEnvironmentVariables does.
    Environment::EnvironmentVariable Bind(const char* name)
    {
        const char* value = Environment::Fetch(name).Value();
        if (value)
            text = value;
        else
            text.reset();
        return Environment::EnvironmentVariable(text ? text->c_str() : nullptr);
    }
};

BoundSetting& EnabledText()
{
    // A function-local static is built on first use, so it is ready when the static settings below
    // are initialized at load.
    static BoundSetting setting;
    return setting;
}

BoundSetting& PathText()
{
    static BoundSetting setting;
    return setting;
}

void WriteLine(std::ostream& stream, const std::string& text)
{
    stream << text << '\n';
    stream.flush();
}

void WriteLines(std::ostream& stream, const std::string& text)
{
    stream << text;
    stream.flush();
}
} // namespace

Environment::EnvironmentVariable Tracer::TracingEnabled = EnabledText().Bind("TRACING_ENABLED");
Environment::EnvironmentVariable Tracer::TracingPath = PathText().Bind("TRACING_PATH");

bool Tracer::DecideActivation()
{
    const bool enabled = TracingEnabled.AsBoolean(false);
    const std::string path = Path();
    struct stat info {};
    const bool existPath = !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    // Only one level is made; a folder already there counts as failure.
    const bool existDir = enabled && existPath && ::mkdir(CurrentDirectoryFullName().c_str(), 0755) == 0;
    return enabled && existDir;
}

bool Tracer::SetEnvironmentVariables(const char* enabledName, const char* pathName)
{
    TracingEnabled = EnabledText().Bind(enabledName);
    TracingPath = PathText().Bind(pathName);
    // Rebinding influences activation and the base folder only before their first evaluation,
    // because both are cached.
    return Enabled();
}

std::string Tracer::Path()
{
    static const std::string path = [] {
        std::string base;
        if (TracingPath.Value())
            base = TracingPath.Value();
        else
            base = Environment::GetVariable("HOME").AsString(".");
        return base + "/";
    }();
    return path;
}

std::string Tracer::GetNewDirectoryName()
{
    return "fwx-trace-" + std::to_string(static_cast<long long>(std::time(nullptr))) + "-" +
           GetVersionString(FWX_API_VERSION);
}

std::string Tracer::CurrentDirectoryName()
{
    // Cached because the name contains the current second; a fresh name per call could point to a
    // folder that was never made.
    static const std::string name = GetNewDirectoryName();
    return name;
}

std::string Tracer::CurrentDirectoryFullName()
{
    static const std::string name = Path() + CurrentDirectoryName() + "/";
    return name;
}

Tracer::Tracer(const std::string& commonText)
{
    // When tracing is off the streams stay unopened and therefore failed.
    if (!Enabled())
        return;
    const std::string folder = CurrentDirectoryFullName();
    m_mainFile.Open(folder + "main.cpp");
    m_commonFile.Open(folder + "common.h");
    m_headerFile.Open(folder + "variables.h");
    m_functionsFile.Open(folder + "functions.h");
    m_playlistFile.Open(folder + "playlist.h");
    m_cmakeFile.Open(folder + "CMakeLists.txt");

    WriteLines(m_cmakeFile, ProjectText::CMakeLists(CurrentDirectoryName()));
    WriteLines(m_commonFile, ProjectText::CommonPrelude() + commonText);
    WriteLines(m_headerFile, ProjectText::VariablesHead());
    WriteLines(m_playlistFile, ProjectText::PlaylistHead());
    WriteLines(m_mainFile, ProjectText::Main());
    // Needs the functions and playlist files open and the playlist head written, since it adds an
    // entry to each.
    OpenNewSource();
    Flush();
}

Tracer::~Tracer()
{
    if (!Enabled())
        return;
    // Ends the last play function and the playlist's initializer; the file members then close
    // themselves as they are destroyed.
    m_sourceFile << '\n';
    m_sourceFile.flush();
    WriteLine(m_sourceFile, "}");
    m_playlistFile << '\n';
    m_playlistFile.flush();
    WriteLine(m_playlistFile, "};");
}

void Tracer::OpenNewSource()
{
    // On the first call no source is open, so this closing brace goes to a failed stream and is
    // dropped. Later it ends the previous play function before Open replaces the file.
    m_sourceFile << '\n';
    m_sourceFile.flush();
    WriteLine(m_sourceFile, "}");
    const uint64_t number = m_sourceCount;
    const std::string name = "play_" + std::to_string(number);
    m_sourceFile.Open(CurrentDirectoryFullName() + name + ".cpp");
    WriteLines(m_sourceFile, ProjectText::PlayHead(name));
    WriteLine(m_functionsFile, "void " + name + "();");
    WriteLine(m_playlistFile, name + ",");
    m_sourceCount = number + 1;
    m_callsInSource = 0;
}

std::ostream& Tracer::GetSourceStream()
{
    // The count grows in unlock(), after a call's text is written. With one unlock per call, the
    // first 1000 calls go to play_0 and the next request opens play_1.
    if (m_callsInSource >= m_callsPerSource)
        OpenNewSource();
    return m_sourceFile;
}

void Tracer::Flush()
{
    if (!Enabled())
        return;
    m_mainFile.flush();
    m_commonFile.flush();
    m_headerFile.flush();
    m_sourceFile.flush();
    m_playlistFile.flush();
    m_functionsFile.flush();
    m_cmakeFile.flush();
}
} // namespace Trace

Trace::Tracer* Trace::MakeTracer()
{
    static const std::string commonFileText = ProjectText::CommonText();
    // Must run before the instance is built: the constructor asks Enabled(), whose first answer is
    // final.
    Tracer::SetEnvironmentVariables("FWX_TRACING_ENABLED", "FWX_TRACING_PATH");
    static Tracer instance(commonFileText);
    return &instance;
}
