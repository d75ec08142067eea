// Every name that the trace writer can write into a replay (enumeration and
// status names, component and element types, creation flags, the C types of
// object variables and of the writer's casts) is declared by the headers a
// replay includes, with the value the writer wrote it for. The tables are the
// writer's own: a name that the public headers lose, or that the writer gains
// without the headers declaring it, stops this file from compiling; a value
// that differs fails the test.

#include <Kaltor.h>
#include <Math/matrix.h>
#include <Math/mathutils.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct NameCase {
    const char* table;
    const char* name;
    int64_t written;  // the value the writer writes the name for
    int64_t declared; // the value the headers give the name
};

// Unsigned tables compare as 32-bit values: a name declared as an unsigned
// macro and one declared as an enumerator of the same value are alike.
#define KZR_NAME_U32(table, value, name) \
    NameCase{table, #name, static_cast<int64_t>(static_cast<uint32_t>(value)), static_cast<int64_t>(static_cast<uint32_t>(name))},

const NameCase kNames[] = {
#define KZR_TRACE_ENUM_BEGIN(type)
#define KZR_TRACE_ENUM_NAME(type, value, name) KZR_NAME_U32(#type, value, name)
#define KZR_TRACE_ENUM_END(type)
#include "TraceEnumNames.inc"
#undef KZR_TRACE_ENUM_BEGIN
#undef KZR_TRACE_ENUM_NAME
#undef KZR_TRACE_ENUM_END
#define KZR_TRACE_STATUS(value, name) NameCase{"status", #name, value, name},
#include "TraceStatusNames.inc"
#undef KZR_TRACE_STATUS
#define KZR_TRACE_COMPONENT_TYPE(value, name) KZR_NAME_U32("component type", value, name)
#define KZR_TRACE_BUFFER_ELEMENT_TYPE(value, name) KZR_NAME_U32("buffer element type", value, name)
#define KZR_TRACE_CREATION_FLAG(bit, name) KZR_NAME_U32("creation flag", bit, name)
#include "TraceValueNames.inc"
#undef KZR_TRACE_COMPONENT_TYPE
#undef KZR_TRACE_BUFFER_ELEMENT_TYPE
#undef KZR_TRACE_CREATION_FLAG
    NameCase{"interface version", "KZR_API_VERSION", 0x200107, KZR_API_VERSION},
};

// The enumeration types named by the fallback casts of the writer
// ("(<type>)0x<value>") convert from a number.
#define KZR_TRACE_ENUM_BEGIN(type) [[maybe_unused]] const type kFallback_##type = (type)0x1;
#define KZR_TRACE_ENUM_NAME(type, value, name)
#define KZR_TRACE_ENUM_END(type)
#include "TraceEnumNames.inc"
#undef KZR_TRACE_ENUM_BEGIN
#undef KZR_TRACE_ENUM_NAME
#undef KZR_TRACE_ENUM_END

// The C types under which object variables are declared.
#define KZR_TRACE_HANDLE_KIND(value, KIND, type, prefix) [[maybe_unused]] type kVariable_##prefix{};
#define KZR_TRACE_PLUGIN_KIND(value, KIND, type, prefix) [[maybe_unused]] type kVariable_##prefix{};
#include "TraceObjectKinds.inc"
#undef KZR_TRACE_HANDLE_KIND
#undef KZR_TRACE_PLUGIN_KIND

// The writer's casts and declarations, as a replay holds them.
[[maybe_unused]] void WriterVocabulary(void* pData1, std::vector<void*>& ppData1)
{
    kzr_int status = KZR_SUCCESS;
    kzr_int tarnelPluginIDlist_0[1] = {0};
    kzr_context_properties context_properties1[2];
    context_properties1[0] = (kzr_context_properties)1;
    kzr_mesh_info mesh_info0[2];
    mesh_info0[0] = (kzr_mesh_info)1;
    kzr_float float_P16_0[] = {1.000000f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    kzr_framebuffer_format framebuffer_format0 = {4, KZR_COMPONENT_TYPE_FLOAT32};
    kzr_image_format image_format0 = {4, (kzr_uint)0x7};
    kzr_framebuffer_desc framebuffer_desc0 = {64, 32};
    kzr_image_desc image_desc0 = {64, 32, 1, 0, 0};
    kzr_buffer_desc buffer_desc0 = {5, KZR_BUFFER_ELEMENT_TYPE_INT32, (kzr_uint)0x9};
    (void)(kzr_int*)&status;
    (void)(kzr_int*)&tarnelPluginIDlist_0;
    (void)(kzr_context_properties*)context_properties1;
    (void)(kzr_mesh_info*)mesh_info0;
    (void)(kzr_float*)&float_P16_0;
    (void)(kzr_framebuffer_format)framebuffer_format0;
    (void)(kzr_image_format)image_format0;
    (void)(kzr_framebuffer_desc*)&framebuffer_desc0;
    (void)(kzr_image_desc*)&image_desc0;
    (void)(kzr_buffer_desc*)&buffer_desc0;
    (void)(kzr_int)-1;
    (void)(int)-1;
    (void)(unsigned int)-1;
    (void)(kzr_uint)-1;
    (void)(kzr_longlong)-9000000000;
    (void)(size_t)4294967301;
    (void)(kzr_char*)"text";
    (void)(kzr_float)std::numeric_limits<float>::infinity();
    (void)(kzr_float)-std::numeric_limits<float>::infinity();
    (void)(kzr_float)std::numeric_limits<float>::quiet_NaN();
    (void)(const kzr_float*)(pData1);
    (void)(const kzr_uint*)(pData1);
    (void)(const kzr_int*)(pData1);
    (void)(const size_t*)(pData1);
    (void)(const void*)(pData1);
    (void)(const kzr_float**)(ppData1.size() > 0 ? &ppData1[0] : NULL);
    (void)(const kzr_int**)(ppData1.size() > 0 ? &ppData1[0] : NULL);
    (void)(kzr_int)KZR_ERROR_INTERNAL_ERROR;
}

} // namespace

TEST(TraceNames, EveryWrittenNameHasTheValueTheHeadersGiveIt)
{
    for (const NameCase& c : kNames)
        EXPECT_EQ(c.written, c.declared) << c.table << ": " << c.name;
}

// Within one table a name stands for one value, so that reading the replay
// gives back what the host passed.
TEST(TraceNames, NoTableWritesTwoValuesUnderOneName)
{
    for (const NameCase& a : kNames)
        for (const NameCase& b : kNames)
            if (&a != &b && std::strcmp(a.table, b.table) == 0 && std::strcmp(a.name, b.name) == 0) {
                EXPECT_EQ(a.written, b.written) << a.table << ": " << a.name;
            }
}
