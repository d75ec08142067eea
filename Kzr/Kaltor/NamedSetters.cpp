// The setters by name: material-node inputs and context parameters. Each turns the name into its
// key through a load-time name table and calls the by-key entry of the same value kind, which
// checks, stores, traces and reports as usual. A name the table lacks (or no name) is answered
// with -12 before any entry is reached: no trace line, no last-error text, the handle not looked
// at. The name is resolved before the handle, so the context setters keep the by-key entries'
// context-free tracing switches ("tracing", "tracingfolder").

#include <Kaltor.h>

#include "StartupTables.h"

namespace {

template <typename Table, typename Entry, typename Handle, typename... Values>
kzr_status SetByName(const Table& table, Entry byKey, Handle handle, const char* name, Values... values)
{
    typename Table::mapped_type key{};
    if (!LookUpLowerCase(table, name, key))
        return KZR_ERROR_INVALID_PARAMETER;
    return byKey(handle, key, values...);
}

} // namespace

// (name, table, by-key entry, handle type, value parameters, value arguments)
#define KZR_NAMED_SETTERS(X)                                                                                     \
    X(kzrMaterialNodeSetInputN, g_materialInputNames, kzrMaterialNodeSetInputNByKey, kzr_material_node_t,   \
      (kzr_material_node_t input), (input))                                                                      \
    X(kzrMaterialNodeSetInputF, g_materialInputNames, kzrMaterialNodeSetInputFByKey, kzr_material_node_t,   \
      (kzr_float x, kzr_float y, kzr_float z, kzr_float w), (x, y, z, w))                                        \
    X(kzrMaterialNodeSetInputU, g_materialInputNames, kzrMaterialNodeSetInputUByKey, kzr_material_node_t,   \
      (kzr_uint value), (value))                                                                                 \
    X(kzrMaterialNodeSetInputImageData, g_materialInputNames, kzrMaterialNodeSetInputImageDataByKey,             \
      kzr_material_node_t, (kzr_image_t image), (image))                                                    \
    X(kzrMaterialNodeSetInputBufferData, g_materialInputNames, kzrMaterialNodeSetInputBufferDataByKey,           \
      kzr_material_node_t, (kzr_buffer_t buffer), (buffer))                                                 \
    X(kzrContextSetParameter1u, g_contextParameterNames, kzrContextSetParameterByKey1u, kzr_context_t,      \
      (kzr_uint value), (value))                                                                                 \
    X(kzrContextSetParameter1f, g_contextParameterNames, kzrContextSetParameterByKey1f, kzr_context_t,      \
      (kzr_float x), (x))                                                                                        \
    X(kzrContextSetParameter3f, g_contextParameterNames, kzrContextSetParameterByKey3f, kzr_context_t,      \
      (kzr_float x, kzr_float y, kzr_float z), (x, y, z))                                                        \
    X(kzrContextSetParameter4f, g_contextParameterNames, kzrContextSetParameterByKey4f, kzr_context_t,      \
      (kzr_float x, kzr_float y, kzr_float z, kzr_float w), (x, y, z, w))                                        \
    X(kzrContextSetParameterString, g_contextParameterNames, kzrContextSetParameterByKeyString,                  \
      kzr_context_t, (const char* value), (value))

#define KZR_UNPARENTHESISE(...) __VA_ARGS__
#define KZR_NAMED_SETTER(name, table, byKey, Handle, values, arguments)                                 \
    extern "C" KZR_API kzr_status name(Handle handle, const char* name_, KZR_UNPARENTHESISE values)            \
    {                                                                                                            \
        return SetByName(table, byKey, handle, name_, KZR_UNPARENTHESISE arguments);                               \
    }
KZR_NAMED_SETTERS(KZR_NAMED_SETTER)
#undef KZR_NAMED_SETTER
#undef KZR_UNPARENTHESISE
