// Lifecycle of the core trace writer: switching tracing on and off, the files
// of a trace, its pages, the framing of one recorded call and the failure line.

#include "Logger.h"

#include "TracePlayerText.h"

#include <HostFile.h>

#include <dirent.h>

#include <cstdarg>
#include <cstdlib>

// Holds the record mutex for a scope, whatever the tracing state.
class Logger::MutexHold
{
public:
    // Holds nest because the mutex is recursive: Init takes one and then calls SetTracingFolder
    // and StartTrace, which each take another on the same thread.
    explicit MutexHold(Logger& logger) : m_logger(logger) { m_logger.lockRecordMutex(); }
    ~MutexHold() { m_logger.unlockRecordMutex(); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    Logger& m_logger;
};

namespace
{
// Gives the name as a string literal, so the pointer stays valid after the return. A value without
// an entry gives null, and Trace__FunctionFailed then prints the number instead.
const char* statusName(int status)
{
    switch (status)
    {
// Each list entry becomes a case label, so two entries with the same value would not compile.
#define KZR_TRACE_STATUS(value, name) \
    case value: return #name;
#include "TraceStatusNames.inc"
#undef KZR_TRACE_STATUS
    default: return nullptr;
    }
}

// Shared tail of the five print methods. It consumes args, so the caller may only pass it to
// va_end afterwards.
void writeTo(std::FILE* file, bool flush, const char* format, va_list args)
{
    if (!file)
        return;
    std::vfprintf(file, format, args);
    if (flush)
        std::fflush(file);
}
} // namespace

Logger::Logger() = default;

Logger::~Logger()
{
    // A trace is completed at unload whoever started it, including one bound
    // to KZRTRACEPATH, so that the replay it leaves behind compiles.
    MutexHold hold(*this);
    // The hold ends with this body, before the members are destroyed, so the mutex is unlocked
    // while it still exists.
    if (m_tracingStarted.load(std::memory_order_relaxed))
        finishTrace();
}

// ---- Record mutex -------------------------------------------------------------

void Logger::lockRecordMutex()
{
    m_mutex.lock();
    // m_mutexDepth is a plain int guarded by the mutex, so it is touched only after the lock. Just
    // the outermost lock, depth 0 to 1, publishes the owner.
    if (m_mutexDepth++ == 0)
        m_mutexOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

// The caller must hold the mutex. The owner is cleared before the unlock; done afterwards, it
// could wipe the id that the next holder has just stored.
void Logger::unlockRecordMutex()
{
    if (--m_mutexDepth == 0)
        m_mutexOwner.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex.unlock();
}

bool Logger::heldByThisThread() const noexcept
{
    // Only the holder can see its own id here; an idle mutex costs one load.
    const std::thread::id owner = m_mutexOwner.load(std::memory_order_relaxed);
    // Relaxed loads are enough because a thread compares the owner only with its own id, which no
    // other thread stores. The default id means that nobody holds the mutex.
    return owner != std::thread::id() && owner == std::this_thread::get_id();
}

// Taken whether or not a trace is started: a record whose thread found tracing
// off at this point could otherwise write unlocked into a trace that another
// thread starts before the record's first line. The hooks ask
// IsTracingRunning before they lock, so with tracing off only the failure line
// of a failed call takes the (uncontended) mutex.
void Logger::FunctionMutexLock()
{
    lockRecordMutex();
}

void Logger::FunctionMutexUnlock()
{
    // Unlocking a recursive mutex that this thread does not hold is undefined behaviour, so an
    // unmatched call does nothing here.
    if (heldByThisThread())
        unlockRecordMutex();
}

// ---- Lifecycle ----------------------------------------------------------------

void Logger::Init()
{
    MutexHold hold(*this);
    closeAllFiles();
    m_dataFileCopyCount = 0;
    m_suspendCount.store(0, std::memory_order_relaxed);
    m_pageNumber = 0;
    m_pageRecordCount = 0;
    m_tracingStarted.store(false, std::memory_order_relaxed);
    // Cleared before the calls below, since SetTracingFolder and StartTrace both return early
    // while it is set.
    m_folderFromEnvironment = false;
    m_folder.clear();

    const char variable[] = {'K', 'Z', 'R', 'T', 'R', 'A', 'C', 'E', 'P', 'A', 'T', 'H', '\0'};
    const char* value = std::getenv(variable);
    // A value that starts with '0' counts as off, so "0" and also a relative folder such as "0run"
    // start no trace.
    if (!value || value[0] == '\0' || value[0] == '0')
        return;
    // Opened just to learn whether the value names a readable directory; the handle is closed at
    // once.
    DIR* directory = opendir(value);
    if (!directory)
        return;
    closedir(directory);

    SetTracingFolder(value);
    StartTrace();
    // Set last, because from here on SetTracingFolder, StartTrace and StopTrace return without
    // effect.
    m_folderFromEnvironment = true;
}

void Logger::SetTracingFolder(const char* folder)
{
    MutexHold hold(*this);
    if (m_folderFromEnvironment || !folder)
        return;
    m_folder = folder;
    // File names are appended directly to m_folder, so "/tmp/t" becomes "/tmp/t/". An empty folder
    // stays empty and yields bare file names instead of names under the root.
    if (!m_folder.empty() && m_folder.back() != '/' && m_folder.back() != '\\')
        m_folder += '/';
}

void Logger::StartTrace()
{
    MutexHold hold(*this);
    if (IsTracingRunning() || m_folderFromEnvironment)
        return;

    // Must precede the header output below: the print methods drop their text unless the trace
    // counts as running.
    m_tracingStarted.store(true, std::memory_order_relaxed);
    closeAllFiles();

    m_imageExportCount = 0;
    m_countPrepareFramebufferFormat = m_countUseFramebufferFormat = 0;
    m_countContextProperties = 0;
    m_countPrepareFramebufferDesc = m_countUseFramebufferDesc = 0;
    m_countPrepareImageDesc = m_countUseImageDesc = 0;
    m_countPrepareBufferDesc = m_countUseBufferDesc = 0;
    m_countPrepareFloatP16 = m_countUseFloatP16 = 0;
    m_countPrepareImageFormat = m_countUseImageFormat = 0;
    m_countPreparePluginIdList = m_countUsePluginIdList = 0;
    m_addressTypes.clear();
    m_contextColorFramebuffer.clear();
    m_declaredVariables.clear();
    m_dataFileSize = 0;

    m_fileVariables.reset(CreateHostFile((m_folder + "kzrTrace_variables.h").c_str()));
    m_filePlayList.reset(CreateHostFile((m_folder + "kzrTrace_playList.h").c_str()));
    m_filePlayerCpp.reset(CreateHostFile((m_folder + "kzrTrace_player.cpp").c_str()));
    m_filePlayerH.reset(CreateHostFile((m_folder + "kzrTrace_player.h").c_str()));
    m_dataFile.reset(CreateHostFile((m_folder + "kzrTrace_data.bin").c_str()));

    // All five files or no trace: a single failure closes those already opened and turns tracing
    // off again.
    if (!m_fileVariables || !m_filePlayList || !m_filePlayerCpp || !m_filePlayerH || !m_dataFile)
    {
        closeAllFiles();
        m_suspendCount.store(0, std::memory_order_relaxed);
        m_tracingStarted.store(false, std::memory_order_relaxed);
        return;
    }

    printVariable("//variables list\r\n");
    printPlaylist("//files list\r\n");
    printPlaylist("#undef KZRTRACINGMACRO__PLAYLIST\r\n");
    // Left without a line end on purpose of the macro: SetupNextRecordPage continues it with a
    // backslash, a line break and one play<N>() entry per page.
    printPlaylist("#define KZRTRACINGMACRO__PLAYLIST ");
    // Passed through "%s" so that a percent sign in the player text is not read as a conversion.
    printPlayerTraceH("%s", KzrTraceText::playerHeader().c_str());
    // Opens the page that the printTrace calls below write to. If that fails, the trace is
    // abandoned and the remaining prints do nothing.
    SetupNextRecordPage();
    printPlayerTraceCpp("%s", KzrTraceText::playerSource().c_str());
    // Goes into the first page's function, ahead of any record, so the replay has the data file
    // open before a record reads from it.
    printTrace("\tdataFile.open(\"kzrTrace_data.bin\", std::ios::in | std::ios::binary);\r\n");
    printTrace("\tif ( dataFile.fail() || !dataFile.is_open() ) { CheckObStatus(KZR_ERROR_INTERNAL_ERROR); return "
               "KZR_ERROR_INTERNAL_ERROR; }\r\n");
    Trace__FlushAllFiles();
}

void Logger::StopTrace()
{
    MutexHold hold(*this);
    if (!m_tracingStarted.load(std::memory_order_relaxed) || m_folderFromEnvironment)
        return;
    finishTrace();
}

// Writes the end of the current page's function, then closes the files. The caller holds the
// mutex, and the flag is cleared last because the prints depend on it.
void Logger::finishTrace()
{
    // For i = 1 the line reads "if ( pData1 ) { free(pData1); pData1=NULL; }", so the replay
    // releases its array buffers before it returns.
    for (int i = 1; i <= KzrTraceText::kDataHolderCount; ++i)
        printTrace("\tif ( pData%d ) { free(pData%d); pData%d=NULL; }\r\n", i, i, i);
    printTrace("\tClearPPData();\r\n");
    printTrace("\tdataFile.close();\r\n");
    printTrace("\treturn KZR_SUCCESS;\r\n");
    printTrace("}\r\n");
    printTrace("\r\n//End of trace.\r\n\r\n");

    m_dataFileSize = 0;
    closeAllFiles();
    m_suspendCount.store(0, std::memory_order_relaxed);
    m_tracingStarted.store(false, std::memory_order_relaxed);
}

// Works with some or none of the files open, since resetting an empty pointer does nothing.
// Closing a stream also writes out its buffered text.
void Logger::closeAllFiles()
{
    m_fileTrace.reset();
    m_fileVariables.reset();
    m_filePlayList.reset();
    m_filePlayerCpp.reset();
    m_filePlayerH.reset();
    m_dataFile.reset();
}

// Unlike finishTrace, adds no closing text; used when there is no page left to write it to.
void Logger::abandonTrace()
{
    closeAllFiles();
    m_suspendCount.store(0, std::memory_order_relaxed);
    m_tracingStarted.store(false, std::memory_order_relaxed);
}

// ---- Raw output ---------------------------------------------------------------

void Logger::printTrace(const char* format, ...)
{
    if (!IsTracingRunning())
        return;
    va_list args;
    va_start(args, format);
    // Page text is not flushed per call, as one record takes many small prints;
    // Trace__FunctionClose flushes it once. The other four print methods flush every time.
    writeTo(m_fileTrace.get(), false, format, args);
    va_end(args);
}

void Logger::printVariable(const char* format, ...)
{
    if (!IsTracingRunning())
        return;
    va_list args;
    va_start(args, format);
    writeTo(m_fileVariables.get(), true, format, args);
    va_end(args);
}

void Logger::printPlaylist(const char* format, ...)
{
    if (!IsTracingRunning())
        return;
    va_list args;
    va_start(args, format);
    writeTo(m_filePlayList.get(), true, format, args);
    va_end(args);
}

void Logger::printPlayerTraceCpp(const char* format, ...)
{
    if (!IsTracingRunning())
        return;
    va_list args;
    va_start(args, format);
    writeTo(m_filePlayerCpp.get(), true, format, args);
    va_end(args);
}

void Logger::printPlayerTraceH(const char* format, ...)
{
    if (!IsTracingRunning())
        return;
    va_list args;
    va_start(args, format);
    writeTo(m_filePlayerH.get(), true, format, args);
    va_end(args);
}

// ---- Pages and records ----------------------------------------------------------

void Logger::SetupNextRecordPage()
{
    if (!IsTracingRunning())
        return;
    const int page = ++m_pageNumber;
    // No page is open at the start of a trace. Later the old page's function has to be closed
    // before its stream is replaced, or that page would not compile.
    if (m_fileTrace)
    {
        printTrace("\treturn KZR_SUCCESS;\r\n");
        printTrace("}\r\n");
        m_fileTrace.reset();
    }
    printPlaylist("\\\r\nKZRTRACINGMACRO__PLAYLIST_BEG play%d(); KZRTRACINGMACRO__PLAYLIST_END ", page);

    m_fileTrace.reset(CreateHostFile((m_folder + "kzrTrace_play" + std::to_string(page) + ".cpp").c_str()));
    if (!m_fileTrace)
    {
        abandonTrace();
        return;
    }
    printTrace("#include \"kzrTrace_player.h\"\r\n");
    printTrace("int KzrTracePlayer::play%d()\r\n", page);
    printTrace("{\r\n");
}

// Writes "name(" and leaves the line open; the argument writers add to it until
// Trace__FunctionClose ends the call.
void Logger::Trace__FunctionOpen(const char* name)
{
    printTrace("%s(", name);
}

void Logger::Trace__FunctionClose()
{
    if (!IsTracingRunning())
        return;
    printTrace(");  KZRTRACE_CHECK\r\n");
    // Hands the finished record to the system, so it survives if the host process dies in a later
    // call.
    if (m_fileTrace)
        std::fflush(m_fileTrace.get());
    if (m_dataFile)
        std::fflush(m_dataFile.get());

    const int count = m_pageRecordCount + 1;
    // With a limit of 10000, record 9999 gives 9999 > 9999, false, and stays on the page; record
    // 10000 gives 10000 > 9999, true, and is the last one before a new page opens.
    if (count > m_nbInstructionsPerFile - 1)
    {
        m_pageRecordCount = 0;
        SetupNextRecordPage();
    }
    else
    {
        m_pageRecordCount = count;
    }
}

// Writes the failure as a comment line in the page, so the replay still compiles. It does not
// count as a record towards the page limit.
void Logger::Trace__FunctionFailed(const void* object, const char* name, int status)
{
    if (!IsTracingRunning())
        return;
    printTrace("// WARNING : %s FAILED with error : ", name);
    if (const char* statusText = statusName(status))
        printTrace("%s", statusText);
    else
        printTrace("%d", status);

    std::string lastError;
    // The message line appears only when there is an object, a reader is installed and the reader
    // reports success.
    if (object && m_lastErrorReader && m_lastErrorReader(object, lastError))
    {
        printTrace("\r\n// CONTEXT_LAST_ERROR_MESSAGE = ");
        TraceArg__kzr_char_P(lastError.c_str());
    }
    printTrace("\r\n");
    Trace__FlushAllFiles();
}

void Logger::Trace__FlushAllFiles()
{
    if (!IsTracingRunning())
        return;
    // The null test matters because fflush on a null pointer flushes every open output stream of
    // the process, the host's included.
    for (std::FILE* file : {m_fileTrace.get(), m_fileVariables.get(), m_filePlayList.get(), m_filePlayerCpp.get(),
                            m_filePlayerH.get(), m_dataFile.get()})
        if (file)
            std::fflush(file);
}
