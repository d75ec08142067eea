#pragma once

// The writer of the core call trace: records every traced core interface call
// as C++ source that replays it. A trace is a folder holding the player class
// (kzrTrace_player.h / .cpp), its variables (kzrTrace_variables.h), the play
// list (kzrTrace_playList.h), numbered pages of recorded calls
// (kzrTrace_play<N>.cpp), one binary data file with the bytes of every array
// argument (kzrTrace_data.bin) and byte copies of loaded files.
//
// Every text file is written in binary mode and every line ends in CR LF.
// Every writing operation does nothing while no trace runs, so a recorder
// costs one flag test when tracing is off.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#if defined(__GNUC__)
#define KZR_TRACE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KZR_TRACE_PRINTF(fmt, args)
#endif

class Logger
{
public:
    // Kind of an address recorded by Trace__NewObObjectCreated.
    enum TRACE_ADDRESS_TYPE : int
    {
#define KZR_TRACE_HANDLE_KIND(value, KIND, type, prefix) TRACE_ADDRESS_##KIND = value,
#define KZR_TRACE_PLUGIN_KIND(value, KIND, type, prefix) TRACE_ADDRESS_##KIND = value,
#include "TraceObjectKinds.inc"
#undef KZR_TRACE_HANDLE_KIND
#undef KZR_TRACE_PLUGIN_KIND
    };

    // Closed records on one page before the next page is opened.
    static constexpr int m_nbInstructionsPerFile = 10000;

    // Reads the last-error text of the context that owns `object` (any handle
    // of the core interface). Returns false when the object has no context or
    // the context has no node. Installed by the core library at start-up.
    using LastErrorReader = bool (*)(const void* object, std::string& text);

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // ---- Lifecycle -----------------------------------------------------------

    // Called once at load: resets the writer, then starts a trace when
    // KZRTRACEPATH names a folder that opens as a directory. Such a trace is
    // bound to that folder until the writer is destroyed.
    void Init();
    void SetTracingFolder(const char* folder);
    void StartTrace();
    void StopTrace();

    bool IsTracingRunning() const noexcept
    {
        return m_tracingStarted.load(std::memory_order_relaxed) &&
               m_suspendCount.load(std::memory_order_relaxed) == 0;
    }

    // The record mutex, recursive, held around every record. Starting and
    // stopping a trace take it too, so a trace never starts or stops in the
    // middle of a record. Unlock releases it only when this thread holds it.
    void FunctionMutexLock();
    void FunctionMutexUnlock();

    void SetLastErrorReader(LastErrorReader reader) noexcept { m_lastErrorReader = reader; }

    // ---- Raw output ----------------------------------------------------------

    void printTrace(const char* format, ...) KZR_TRACE_PRINTF(2, 3);
    void printVariable(const char* format, ...) KZR_TRACE_PRINTF(2, 3);
    void printPlaylist(const char* format, ...) KZR_TRACE_PRINTF(2, 3);
    void printPlayerTraceCpp(const char* format, ...) KZR_TRACE_PRINTF(2, 3);
    void printPlayerTraceH(const char* format, ...) KZR_TRACE_PRINTF(2, 3);

    // ---- Record framing ------------------------------------------------------

    void Trace__FunctionOpen(const char* name);
    void Trace__FunctionClose();
    void Trace__FunctionFailed(const void* object, const char* name, int status);
    void Trace__FlushAllFiles();
    void SetupNextRecordPage();

    // `hex_len` upper-case hexadecimal digits of `w`, most significant first.
    // A signed value is widened with its sign first.
    template <typename I>
    static std::string n2hexstr(I w, size_t hex_len = sizeof(I) << 1)
    {
        const unsigned long long v = static_cast<unsigned long long>(w);
        std::string text(hex_len, '0');
        for (size_t i = 0; i < hex_len; ++i)
        {
            const size_t shift = (hex_len - 1 - i) * 4;
            if (shift < 64)
                text[i] = "0123456789ABCDEF"[(v >> shift) & 0xF];
        }
        return text;
    }

    // ---- Arguments -----------------------------------------------------------

    void TraceArg__COMMA();
    void TraceArg__STATUS();

    void TraceArg__kzr_int(int value);
    void TraceArg__int(int value);
    void TraceArg__uint(uint32_t value);
    void TraceArg__kzr_uint(uint32_t value);
    void TraceArg__kzr_longlong(int64_t value);
    void TraceArg__size_t(uint64_t value);
    void TraceArg__kzr_material_system_type(uint32_t value);
    void TraceArg__kzr_int_hexa(int value);
    void TraceArg__kzr_bool(int value);
    void TraceArg__kzr_float(float value);
    void TraceArg__kzr_char_P(const char* text);

    // Object handles: the variable name, or the type's null cast.
#define KZR_TRACE_HANDLE_KIND(value, KIND, type, prefix) void TraceArg__##type(const void* handle);
#define KZR_TRACE_PLUGIN_KIND(value, KIND, type, prefix)
#include "TraceObjectKinds.inc"
#undef KZR_TRACE_HANDLE_KIND
#undef KZR_TRACE_PLUGIN_KIND

    void TraceArg__kzr_tarnelPluginID(int id);

    // Enumerations: the public name, or "(type)0x<hex>" for a value without one.
#define KZR_TRACE_ENUM_BEGIN(type) void TraceArg__##type(uint32_t value);
#define KZR_TRACE_ENUM_NAME(type, value, name)
#define KZR_TRACE_ENUM_END(type)
#include "TraceEnumNames.inc"
#undef KZR_TRACE_ENUM_BEGIN
#undef KZR_TRACE_ENUM_NAME
#undef KZR_TRACE_ENUM_END

    void TraceArg__kzr_creation_flags(uint32_t flags);

    // Structures and small arrays: Prepare declares a numbered local variable
    // before the call, Use names it inside the call. The format and descriptor
    // templates take the public records of the interface (aggregates of 32-bit
    // fields) and read their fields in declaration order.
    template <class Format> void TraceArg_Prepare__kzr_framebuffer_format(const Format& format)
    {
        const auto& [components, type] = format;
        prepareFormat(m_countPrepareFramebufferFormat, "kzr_framebuffer_format", "framebuffer_format",
                      static_cast<uint32_t>(components), static_cast<uint32_t>(type));
    }
    template <class Format> void TraceArg_Use__kzr_framebuffer_format(const Format&)
    {
        useNumbered("(kzr_framebuffer_format)framebuffer_format%d", m_countUseFramebufferFormat);
    }
    template <class Format> void TraceArg_Prepare__kzr_image_format(const Format& format)
    {
        const auto& [components, type] = format;
        prepareFormat(m_countPrepareImageFormat, "kzr_image_format", "image_format",
                      static_cast<uint32_t>(components), static_cast<uint32_t>(type));
    }
    template <class Format> void TraceArg_Use__kzr_image_format(const Format&)
    {
        useNumbered("(kzr_image_format)image_format%d", m_countUseImageFormat);
    }

    template <class Desc> void TraceArg_Prepare__kzr_framebuffer_desc_P(const Desc* desc)
    {
        if (!desc)
            return;
        const auto& [width, height] = *desc;
        const uint32_t fields[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
        prepareDescriptor(m_countPrepareFramebufferDesc, "kzr_framebuffer_desc framebuffer_desc", fields, 2);
    }
    template <class Desc> void TraceArg_Use__kzr_framebuffer_desc_P(const Desc* desc)
    {
        useDescriptor(desc != nullptr, "(kzr_framebuffer_desc*)&framebuffer_desc%d",
                      "(kzr_framebuffer_desc*)0", m_countUseFramebufferDesc);
    }
    template <class Desc> void TraceArg_Prepare__kzr_image_desc_P(const Desc* desc)
    {
        if (!desc)
            return;
        const auto& [width, height, depth, rowPitch, slicePitch] = *desc;
        const uint32_t fields[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                   static_cast<uint32_t>(depth), static_cast<uint32_t>(rowPitch),
                                   static_cast<uint32_t>(slicePitch)};
        prepareDescriptor(m_countPrepareImageDesc, "kzr_image_desc image_desc", fields, 5);
    }
    template <class Desc> void TraceArg_Use__kzr_image_desc_P(const Desc* desc)
    {
        useDescriptor(desc != nullptr, "(kzr_image_desc*)&image_desc%d", "(kzr_image_desc*)0",
                      m_countUseImageDesc);
    }
    template <class Desc> void TraceArg_Prepare__kzr_buffer_desc_P(const Desc* desc)
    {
        if (!desc)
            return;
        const auto& [elementCount, elementType, channels] = *desc;
        prepareBufferDesc(static_cast<uint32_t>(elementCount), static_cast<uint32_t>(elementType),
                          static_cast<uint32_t>(channels));
    }
    template <class Desc> void TraceArg_Use__kzr_buffer_desc_P(const Desc* desc)
    {
        useDescriptor(desc != nullptr, "(kzr_buffer_desc*)&buffer_desc%d", "(kzr_buffer_desc*)0",
                      m_countUseBufferDesc);
    }

    // Zero-key terminated (key, value) lists: 64-bit entries for the context
    // properties, 32-bit entries for the mesh info. A context property whose
    // key `isTextKey` reports as text (asked with `owner`) has its value
    // written as the string it points at.
    using TextKeyTest = bool (*)(const void* owner, uint32_t key);
    void TraceArg_Prepare__kzr_context_properties_P(const void* list, TextKeyTest isTextKey = nullptr,
                                                    const void* owner = nullptr);
    void TraceArg_Use__kzr_context_properties_P(const void* list);
    void TraceArg_Prepare__kzr_mesh_info_P(const void* list);
    void TraceArg_Use__kzr_mesh_info_P(const void* list);

    void TraceArg_Prepare__kzr_tarnelPluginIDlist(const int* ids, size_t count);
    void TraceArg_Use__kzr_tarnelPluginIDlist(const int* ids);
    void TraceArg_Prepare__kzr_float_P16(const float* values);
    void TraceArg_Use__kzr_float_P16(const float* values);

    // Arrays: their bytes go to the data file and the replay reads them back
    // into the player's member `name` (pData<n> or ppData<n>).
    void TraceArg_Prepare__DATA(const void* data, unsigned long long size, const char* name);
    void TraceArg_Prepare__PDATA(const void* const* data, const unsigned long long* sizes, int count,
                                 const char* name);
    void TraceArg_Use__DATA_const_kzr_float_P(const char* name);
    void TraceArg_Use__DATA_const_kzr_uint_P(const char* name);
    void TraceArg_Use__DATA_const_kzr_float_PP(const char* name);
    void TraceArg_Use__DATA_const_kzr_int_P(const char* name);
    void TraceArg_Use__DATA_const_kzr_int_PP(const char* name);
    void TraceArg_Use__DATA_const_size_t_P(const char* name);
    void TraceArg_Use__DATA_const_void_P(const char* name);

    // ---- Object records ------------------------------------------------------

    void Trace__NewObObjectCreated(TRACE_ADDRESS_TYPE type, const void* address);
    void TraceArg__kzr_undef(const void* object);
    // Copies the file at `path` into the trace folder as `fileName`. Only a
    // regular file of at most kMaxCopiedFileBytes is copied; anything else
    // (a device, a pipe, a folder, a file too large) leaves an empty copy.
    void ImportFileInTraceFolders(const char* path, std::string& fileName);
    static constexpr uint64_t kMaxCopiedFileBytes = uint64_t(1) << 31;
    void Trace__kzrContextSetAOV(const void* context, uint32_t aov, const void* framebuffer);
    void Trace__CommentPossibilityExport_contex(const void* context);

private:
    struct FileCloser
    {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    using File = std::unique_ptr<std::FILE, FileCloser>;

    class MutexHold;

    void lockRecordMutex();
    void unlockRecordMutex();
    bool heldByThisThread() const noexcept;
    void finishTrace();
    void closeAllFiles();
    void abandonTrace();
    void writePlayerHeader();
    void writePlayerSource();
    void appendData(const void* data, unsigned long long size);
    void writeHandle(const void* handle, const char* type, const char* prefix);
    void writeEnum(const char* name, const char* type, uint32_t value);
    void writeFloat(float value, bool withCast);
    void writeStringLiteral(const char* cast, const char* text);
    void prepareFormat(int& counter, const char* type, const char* variable, uint32_t components,
                       uint32_t componentType);
    void useNumbered(const char* format, int& counter);
    void prepareDescriptor(int& counter, const char* declaration, const uint32_t* fields, int count);
    void useDescriptor(bool present, const char* format, const char* nullText, int& counter);
    void prepareBufferDesc(uint32_t elementCount, uint32_t elementType, uint32_t channels);
    void useDataCast(const char* cast, const char* name);
    std::string variableName(TRACE_ADDRESS_TYPE type, const void* address) const;

    File m_fileTrace;
    File m_fileVariables;
    File m_filePlayList;
    File m_filePlayerCpp;
    File m_filePlayerH;
    File m_dataFile;
    uint64_t m_dataFileSize = 0;

    // Numbering of the variables that Prepare declares and Use names.
    int m_countPrepareFramebufferFormat = 0;
    int m_countUseFramebufferFormat = 0;
    int m_countContextProperties = 0; // shared by Prepare and Use
    int m_countPrepareMeshInfo = 0;
    int m_countUseMeshInfo = 0;
    int m_countPrepareFramebufferDesc = 0;
    int m_countUseFramebufferDesc = 0;
    int m_countPrepareImageDesc = 0;
    int m_countUseImageDesc = 0;
    int m_countPrepareBufferDesc = 0;
    int m_countUseBufferDesc = 0;
    int m_countPrepareFloatP16 = 0;
    int m_countUseFloatP16 = 0;
    int m_countPrepareImageFormat = 0;
    int m_countUseImageFormat = 0;
    int m_countPreparePluginIdList = 0;
    int m_countUsePluginIdList = 0;

    std::atomic<bool> m_tracingStarted{false};
    std::atomic<int> m_suspendCount{0};
    std::unordered_map<const void*, TRACE_ADDRESS_TYPE> m_addressTypes;
    std::unordered_set<std::string> m_declaredVariables;
    std::map<const void*, const void*> m_contextColorFramebuffer;
    int m_imageExportCount = 0;
    std::string m_folder;
    int m_pageNumber = 0;
    int m_pageRecordCount = 0;
    bool m_folderFromEnvironment = false;
    int m_dataFileCopyCount = 0;

    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_mutexOwner{};
    int m_mutexDepth = 0;

    LastErrorReader m_lastErrorReader = nullptr;
};
