// Rendering of the arguments of a recorded call as C++ expressions that
// reproduce their values in the replay.

#include "Logger.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// The 16 upper-case hexadecimal digits of `value` and a terminating zero.
struct Hex16
{
    explicit Hex16(uint64_t value)
    {
        for (int i = 15; i >= 0; --i, value >>= 4)
            digits[i] = "0123456789ABCDEF"[value & 0xF];
        digits[16] = '\0';
    }
    char digits[17];
};

const char* componentTypeName(uint32_t type)
{
    switch (type)
    {
#define KZR_TRACE_COMPONENT_TYPE(value, name) \
    case value: return #name;
#include "TraceValueNames.inc"
#undef KZR_TRACE_COMPONENT_TYPE
    default: return nullptr;
    }
}

const char* bufferElementTypeName(uint32_t type)
{
    switch (type)
    {
#define KZR_TRACE_BUFFER_ELEMENT_TYPE(value, name) \
    case value: return #name;
#include "TraceValueNames.inc"
#undef KZR_TRACE_BUFFER_ELEMENT_TYPE
    default: return nullptr;
    }
}

// Creation flag bits in the order in which they are written.
struct CreationFlagName
{
    uint32_t bit;
    const char* name;
};
constexpr CreationFlagName kCreationFlagNames[] = {
#define KZR_TRACE_CREATION_FLAG(bit, name) {bit, #name},
#include "TraceValueNames.inc"
#undef KZR_TRACE_CREATION_FLAG
};

// Enumeration value to public name; null for a value without a name.
#define KZR_TRACE_ENUM_BEGIN(type)  \
    const char* nameOf_##type(uint32_t value) \
    {                               \
        switch (value)              \
        {
#define KZR_TRACE_ENUM_NAME(type, value, name) \
    case value: return #name;
#define KZR_TRACE_ENUM_END(type) \
    default: return nullptr;     \
        }                        \
        }
#include "TraceEnumNames.inc"
#undef KZR_TRACE_ENUM_BEGIN
#undef KZR_TRACE_ENUM_NAME
#undef KZR_TRACE_ENUM_END
} // namespace

// ---- Separator, scalars, strings --------------------------------------------------

void Logger::TraceArg__COMMA() { printTrace(","); }
void Logger::TraceArg__STATUS() { printTrace("(kzr_int*)&status"); }

void Logger::TraceArg__kzr_int(int value) { printTrace("(kzr_int)%d", value); }
void Logger::TraceArg__int(int value) { printTrace("(int)%d", value); }
void Logger::TraceArg__uint(uint32_t value) { printTrace("(unsigned int)%d", static_cast<int32_t>(value)); }
void Logger::TraceArg__kzr_uint(uint32_t value) { printTrace("(kzr_uint)%d", static_cast<int32_t>(value)); }
void Logger::TraceArg__kzr_longlong(int64_t value) { printTrace("(kzr_longlong)%lld", static_cast<long long>(value)); }
void Logger::TraceArg__size_t(uint64_t value)
{
    printTrace("(size_t)%llu", static_cast<unsigned long long>(value));
}
void Logger::TraceArg__kzr_material_system_type(uint32_t value) { printTrace("%d", static_cast<int32_t>(value)); }

void Logger::TraceArg__kzr_int_hexa(int value)
{
    if (!IsTracingRunning())
        return;
    printTrace("(kzr_int)0x%s", Hex16(static_cast<uint64_t>(static_cast<int64_t>(value))).digits);
}

void Logger::TraceArg__kzr_bool(int value) { printTrace(value ? "true" : "false"); }

// Floats are converted with std::to_chars, which never looks at the locale, so
// a decimal comma in the host's numeric locale cannot reach the replay source,
// and no thread's locale is switched while the value is written. The digits
// are those of printf "%f" of the value widened to double, six decimals,
// whenever they read back as the same float; a value that six decimals do not
// keep (1e-7, 0.123456789) gets the fewest further decimals that do, so that
// the replay passes the value the host passed. Non-finite values are written
// as expressions that compile.
void Logger::writeFloat(float value, bool withCast)
{
    const char* cast = withCast ? "(kzr_float)" : "";
    if (value > std::numeric_limits<float>::max())
    {
        printTrace("%sstd::numeric_limits<float>::infinity()", cast);
        return;
    }
    if (value < -std::numeric_limits<float>::max())
    {
        printTrace("%s-std::numeric_limits<float>::infinity()", cast);
        return;
    }
    if (std::isnan(value))
    {
        printTrace("%sstd::numeric_limits<float>::quiet_NaN()", cast);
        return;
    }
    // At most 39 integer digits, a sign, a point and the decimals.
    constexpr int kMaxDecimals = 64;
    char digits[48 + kMaxDecimals];
    for (int decimals = 6;; ++decimals)
    {
        const auto result = std::to_chars(digits, digits + sizeof(digits) - 1, static_cast<double>(value),
                                          std::chars_format::fixed, decimals);
        *result.ptr = '\0';
        float readBack = 0.0f;
        const auto parsed = std::from_chars(digits, result.ptr, readBack);
        if ((parsed.ec == std::errc() && readBack == value) || decimals == kMaxDecimals)
            break;
    }
    printTrace("%s%sf", cast, digits);
}

void Logger::TraceArg__kzr_float(float value)
{
    if (IsTracingRunning())
        writeFloat(value, true);
}

void Logger::TraceArg__kzr_char_P(const char* text)
{
    if (!IsTracingRunning() || !m_fileTrace)
        return;
    if (!text)
    {
        printTrace("(kzr_char*)NULL");
        return;
    }
    writeStringLiteral("(kzr_char*)", text);
}

// `cast` followed by `text` as a C string literal: CR, LF, the double quote
// and the backslash escaped, every other byte as it is.
void Logger::writeStringLiteral(const char* cast, const char* text)
{
    std::FILE* file = m_fileTrace.get();
    if (!file)
        return;
    std::fputs(cast, file);
    std::fputc('"', file);
    for (const char* c = text; *c; ++c)
    {
        switch (*c)
        {
        case '\r': std::fputs("\\r", file); break;
        case '\n': std::fputs("\\n", file); break;
        case '"': std::fputs("\\\"", file); break;
        case '\\': std::fputs("\\\\", file); break;
        default: std::fputc(*c, file); break;
        }
    }
    std::fputc('"', file);
}

// ---- Handles, plug-in ids, enumerations, flags -------------------------------------

#define KZR_TRACE_HANDLE_KIND(value, KIND, type, prefix) \
    void Logger::TraceArg__##type(const void* handle) { writeHandle(handle, #type, #prefix); }
#define KZR_TRACE_PLUGIN_KIND(value, KIND, type, prefix)
#include "TraceObjectKinds.inc"
#undef KZR_TRACE_HANDLE_KIND
#undef KZR_TRACE_PLUGIN_KIND

void Logger::TraceArg__kzr_tarnelPluginID(int id)
{
    if (!IsTracingRunning())
        return;
    if (id == 0)
        printTrace("tarnelPluginID_0x0000");
    else
        printTrace("tarnelPluginID_0x%s", Hex16(static_cast<uint64_t>(static_cast<int64_t>(id))).digits);
}

void Logger::writeEnum(const char* name, const char* type, uint32_t value)
{
    if (name)
        printTrace("%s", name);
    else
        printTrace("(%s)0x%x", type, value);
}

#define KZR_TRACE_ENUM_BEGIN(type) \
    void Logger::TraceArg__##type(uint32_t value) { writeEnum(nameOf_##type(value), #type, value); }
#define KZR_TRACE_ENUM_NAME(type, value, name)
#define KZR_TRACE_ENUM_END(type)
#include "TraceEnumNames.inc"
#undef KZR_TRACE_ENUM_BEGIN
#undef KZR_TRACE_ENUM_NAME
#undef KZR_TRACE_ENUM_END

void Logger::TraceArg__kzr_creation_flags(uint32_t flags)
{
    if (!IsTracingRunning())
        return;
    for (const CreationFlagName& flag : kCreationFlagNames)
        if (flags & flag.bit)
            printTrace("%s | ", flag.name);
    printTrace("0");
}

// ---- Structures declared before the call --------------------------------------------

void Logger::prepareFormat(int& counter, const char* type, const char* variable, uint32_t components,
                           uint32_t componentType)
{
    if (!IsTracingRunning())
        return;
    // Fields are unsigned: written signed, a large value would be a negative
    // number that the initialiser cannot narrow back.
    printTrace("%s %s%d = { %u, ", type, variable, counter, static_cast<unsigned>(components));
    // A type without a name is written as the number the field holds: a cast
    // to the format's own type would not compile inside its initialiser.
    if (const char* name = componentTypeName(componentType))
        printTrace("%s", name);
    else
        printTrace("(kzr_uint)0x%x", componentType);
    printTrace(" };\r\n");
    ++counter;
}

void Logger::useNumbered(const char* format, int& counter)
{
    if (!IsTracingRunning())
        return;
    printTrace(format, counter);
    ++counter;
}

void Logger::prepareDescriptor(int& counter, const char* declaration, const uint32_t* fields, int count)
{
    if (!IsTracingRunning())
        return;
    printTrace("%s%d = { ", declaration, counter);
    for (int i = 0; i < count; ++i)
        printTrace(i ? ", %u" : "%u", static_cast<unsigned>(fields[i]));
    printTrace(" };\r\n");
    ++counter;
}

void Logger::useDescriptor(bool present, const char* format, const char* nullText, int& counter)
{
    if (!IsTracingRunning())
        return;
    if (!present)
    {
        printTrace("%s", nullText);
        return;
    }
    printTrace(format, counter);
    ++counter;
}

void Logger::prepareBufferDesc(uint32_t elementCount, uint32_t elementType, uint32_t channels)
{
    if (!IsTracingRunning())
        return;
    // An element type without a name is written as the number the field
    // holds, so that the declaration still compiles.
    printTrace("kzr_buffer_desc buffer_desc%d = { %u, ", m_countPrepareBufferDesc, static_cast<unsigned>(elementCount));
    if (const char* name = bufferElementTypeName(elementType))
        printTrace("%s", name);
    else
        printTrace("(kzr_uint)0x%x", elementType);
    printTrace(", %u };\r\n", static_cast<unsigned>(channels));
    ++m_countPrepareBufferDesc;
}

// ---- Zero-key terminated lists --------------------------------------------------------

namespace
{
// Number of entries of a (key, value) list up to and including the zero key.
template <class Entry> size_t listLength(const void* list)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(list);
    for (size_t i = 0;; i += 2)
    {
        Entry key;
        std::memcpy(&key, bytes + i * sizeof(Entry), sizeof(Entry));
        if (key == 0)
            return i + 1;
    }
}

template <class Entry> Entry listEntry(const void* list, size_t i)
{
    Entry entry;
    std::memcpy(&entry, static_cast<const unsigned char*>(list) + i * sizeof(Entry), sizeof(Entry));
    return entry;
}
} // namespace

void Logger::TraceArg_Prepare__kzr_context_properties_P(const void* list, TextKeyTest isTextKey, const void* owner)
{
    if (!IsTracingRunning() || !list)
        return;
    const size_t n = listLength<int64_t>(list);
    const int number = ++m_countContextProperties;
    printTrace("kzr_context_properties context_properties%d[%llu];\r\n", number, static_cast<unsigned long long>(n));
    for (size_t i = 0; i < n; ++i)
    {
        const int64_t entry = listEntry<int64_t>(list, i);
        // A value whose key holds text points at the host's string: the
        // replay gets the string itself, not the host's address.
        const bool text = i % 2 == 1 && entry != 0 && isTextKey &&
                          isTextKey(owner, static_cast<uint32_t>(listEntry<int64_t>(list, i - 1)));
        printTrace("context_properties%d[%llu] =  ", number, static_cast<unsigned long long>(i));
        if (text)
            writeStringLiteral("(kzr_context_properties)", reinterpret_cast<const char*>(static_cast<intptr_t>(entry)));
        else
            printTrace("(kzr_context_properties)%lld", static_cast<long long>(entry));
        printTrace(" ;\r\n");
    }
}

void Logger::TraceArg_Use__kzr_context_properties_P(const void* list)
{
    if (!IsTracingRunning())
        return;
    if (list)
        printTrace("(kzr_context_properties*)context_properties%d", m_countContextProperties);
    else
        printTrace("(kzr_context_properties*)0");
}

void Logger::TraceArg_Prepare__kzr_mesh_info_P(const void* list)
{
    if (!IsTracingRunning() || !list)
        return;
    const size_t n = listLength<int32_t>(list);
    const int number = m_countPrepareMeshInfo;
    printTrace("kzr_mesh_info mesh_info%d[%llu];\r\n", number, static_cast<unsigned long long>(n));
    for (size_t i = 0; i < n; ++i)
        printTrace("mesh_info%d[%llu] =  (kzr_mesh_info)%d ;\r\n", number, static_cast<unsigned long long>(i),
                   listEntry<int32_t>(list, i));
    ++m_countPrepareMeshInfo;
}

void Logger::TraceArg_Use__kzr_mesh_info_P(const void* list)
{
    useDescriptor(list != nullptr, "(kzr_mesh_info*)mesh_info%d", "(kzr_mesh_info*)0", m_countUseMeshInfo);
}

// ---- Small arrays ---------------------------------------------------------------------

void Logger::TraceArg_Prepare__kzr_tarnelPluginIDlist(const int* ids, size_t count)
{
    if (!IsTracingRunning() || !ids)
        return;
    printTrace("kzr_int tarnelPluginIDlist_%d[%llu] = { ", m_countPreparePluginIdList,
               static_cast<unsigned long long>(count));
    for (size_t i = 0; i < count; ++i)
    {
        if (i)
            TraceArg__COMMA();
        TraceArg__kzr_tarnelPluginID(ids[i]);
    }
    printTrace("};\r\n");
    ++m_countPreparePluginIdList;
}

void Logger::TraceArg_Use__kzr_tarnelPluginIDlist(const int* ids)
{
    useDescriptor(ids != nullptr, "(kzr_int*)&tarnelPluginIDlist_%d", "(kzr_int*)0", m_countUsePluginIdList);
}

void Logger::TraceArg_Prepare__kzr_float_P16(const float* values)
{
    if (!IsTracingRunning() || !values)
        return;
    printTrace("kzr_float float_P16_%d[] = { ", m_countPrepareFloatP16);
    for (int i = 0; i < 16; ++i)
    {
        if (i)
            printTrace(",");
        writeFloat(values[i], false);
    }
    printTrace(" };\r\n");
    ++m_countPrepareFloatP16;
}

void Logger::TraceArg_Use__kzr_float_P16(const float* values)
{
    useDescriptor(values != nullptr, "(kzr_float*)&float_P16_%d", "(kzr_float*)0", m_countUseFloatP16);
}

// ---- Arrays through the data file -------------------------------------------------------

void Logger::appendData(const void* data, unsigned long long size)
{
    if (!m_dataFile || size == 0)
        return;
    std::fwrite(data, 1, static_cast<size_t>(size), m_dataFile.get());
}

void Logger::TraceArg_Prepare__DATA(const void* data, unsigned long long size, const char* name)
{
    if (!IsTracingRunning())
        return;
    if (data && size)
    {
        const unsigned long long offset = m_dataFileSize;
        appendData(data, size);
        m_dataFileSize += size;
        printTrace("%s = realloc(%s,%llu);\r\n", name, name, size);
        printTrace("if ( %s == NULL ) { CheckObStatus(KZR_ERROR_INTERNAL_ERROR); return KZR_ERROR_INTERNAL_ERROR; }\r\n",
                   name);
        printTrace("SeekFStream_64(dataFile, %llu);\r\n", offset);
        printTrace("dataFile.read((char*)%s, %llu);\r\n", name, size);
        return;
    }
    if (data)
        printTrace("// WARNING : %s has no size.\r\n", name);
    else
        printTrace("// %s not used - null argument.\r\n", name);
    printTrace("if ( %s ) { free(%s); %s=NULL; }\r\n", name, name, name);
}

void Logger::TraceArg_Prepare__PDATA(const void* const* data, const unsigned long long* sizes, int count,
                                     const char* name)
{
    if (!IsTracingRunning())
        return;
    printTrace("for(int i=0; i < %s.size(); i++) { if ( %s[i] ) free(%s[i]); } %s.clear();\r\n", name, name, name,
               name);
    if (count == 0 && data)
    {
        printTrace("// WARNING : %s has numberOfData = 0.\r\n", name);
        return;
    }
    if (data && sizes)
    {
        // A negative count would make the replay's assign throw; the replay
        // passes an empty list instead, as the host's call had none.
        printTrace("%s.assign(%d,nullptr);\r\n", name, count < 0 ? 0 : count);
        for (int i = 0; i < count; ++i)
        {
            if (data[i] && sizes[i])
            {
                const unsigned long long offset = m_dataFileSize;
                appendData(data[i], sizes[i]);
                m_dataFileSize += sizes[i];
                printTrace("%s[%d] = malloc(%llu);\r\n", name, i, sizes[i]);
                printTrace("if ( %s[%d] == NULL ) { CheckObStatus(KZR_ERROR_INTERNAL_ERROR); return "
                           "KZR_ERROR_INTERNAL_ERROR; }\r\n",
                           name, i);
                printTrace("SeekFStream_64(dataFile, %llu);\r\n", offset);
                printTrace("dataFile.read((char*)%s[%d], %llu);\r\n", name, i, sizes[i]);
            }
            else
            {
                printTrace("%s[%d] = NULL;\r\n", name, i);
            }
        }
        return;
    }
    if (data)
        printTrace("// WARNING : %s has dataSize = 0.\r\n", name);
    else
        printTrace("// %s not used - null argument.\r\n", name);
}

void Logger::useDataCast(const char* cast, const char* name)
{
    if (name)
        printTrace("%s(%s)", cast, name);
    else
        printTrace("%s(?]", cast);
}

void Logger::TraceArg_Use__DATA_const_kzr_float_P(const char* name) { useDataCast("(const kzr_float*)", name); }
void Logger::TraceArg_Use__DATA_const_kzr_uint_P(const char* name) { useDataCast("(const kzr_uint*)", name); }
void Logger::TraceArg_Use__DATA_const_kzr_float_PP(const char* name) { useDataCast("(const kzr_float**)", name); }
void Logger::TraceArg_Use__DATA_const_kzr_int_P(const char* name) { useDataCast("(const kzr_int*)", name); }
void Logger::TraceArg_Use__DATA_const_kzr_int_PP(const char* name) { useDataCast("(const kzr_int**)", name); }
void Logger::TraceArg_Use__DATA_const_size_t_P(const char* name) { useDataCast("(const size_t*)", name); }
void Logger::TraceArg_Use__DATA_const_void_P(const char* name) { useDataCast("(const void*)", name); }
