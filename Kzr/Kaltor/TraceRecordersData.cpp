// The recorders of the calls that pass arrays (per-face materials, per-vertex
// values, volume lookups) and of object deletion. Each array goes to the
// trace's data file in the same critical section as the line that names it.
//
// A call with arrays is recorded after its work, by its end hook, so that the
// host's bytes are copied only when the call succeeded, that is only after
// the core has read them itself: the sizes of a refused call may promise far
// more than the host's arrays hold. A refused call is recorded with null
// arrays; a call whose first handle is null never reaches its end hook, so
// its start hook records it (with null arrays) instead.

#include "TraceDataSize.h"
#include "TraceRecorders.h"

using TraceRecord::RecordLock;
using TraceRecord::WriteFailure;

namespace TraceRecorders {
namespace {

// A signed count of 4-byte elements; a negative count stores nothing.
uint64_t Elements4(kzr_int count) { return count > 0 ? TraceDataSize::entries(static_cast<uint64_t>(count), 4) : 0; }

void VolumeLookup(KzrTrace2& t, const char* name, kzr_hetero_volume_t volume, const kzr_float* values, kzr_uint count)
{
    if (!t.IsTracingRunning())
        return;
    RecordLock lock(t);
    // Three floats per entry.
    t.TraceArg_Prepare__DATA(values, TraceDataSize::entries(count, 12), "pData1");
    t.printTrace("status = ");
    t.Trace__FunctionOpen(name);
    t.TraceArg__kzr_hetero_volume(volume);
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_float_P("pData1");
    t.TraceArg__COMMA();
    t.TraceArg__kzr_uint(count);
    t.Trace__FunctionClose();
}

void MaterialFaces(KzrTrace2& t, kzr_shape_t shape, kzr_material_node_t material, const kzr_int* face_indices,
                   size_t num_faces)
{
    if (!t.IsTracingRunning())
        return;
    RecordLock lock(t);
    t.TraceArg_Prepare__DATA(face_indices, TraceDataSize::entries(num_faces, 4), "pData1");
    t.printTrace("status = ");
    t.Trace__FunctionOpen("kzrShapeSetMaterialFaces");
    t.TraceArg__kzr_shape(shape);
    t.TraceArg__COMMA();
    t.TraceArg__kzr_material_node(material);
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_int_P("pData1");
    t.TraceArg__COMMA();
    t.TraceArg__size_t(num_faces);
    t.Trace__FunctionClose();
}

void VertexValue(KzrTrace2& t, kzr_shape_t shape, kzr_int set_index, const kzr_int* indices, const kzr_float* values,
                 kzr_int count)
{
    if (!t.IsTracingRunning())
        return;
    RecordLock lock(t);
    t.TraceArg_Prepare__DATA(indices, Elements4(count), "pData1");
    t.TraceArg_Prepare__DATA(values, Elements4(count), "pData2");
    t.printTrace("status = ");
    t.Trace__FunctionOpen("kzrShapeSetVertexValue");
    t.TraceArg__kzr_shape(shape);
    t.TraceArg__COMMA();
    t.TraceArg__kzr_int(set_index);
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_int_P("pData1");
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_float_P("pData2");
    t.TraceArg__COMMA();
    t.TraceArg__kzr_int(count);
    t.Trace__FunctionClose();
}

} // namespace

void kzrShapeSetMaterialFaces_start(KzrTrace2& t, kzr_shape_t shape, kzr_material_node_t material, const kzr_int*,
                                    size_t num_faces)
{
    if (!shape)
        MaterialFaces(t, shape, material, nullptr, num_faces);
}

void kzrShapeSetMaterialFaces_end(KzrTrace2& t, int status, kzr_shape_t shape, kzr_material_node_t material,
                                  const kzr_int* face_indices, size_t num_faces)
{
    MaterialFaces(t, shape, material, Kept(status, face_indices), num_faces);
    WriteFailure(t, "kzrShapeSetMaterialFaces", status);
}

void kzrShapeSetVertexValue_start(KzrTrace2& t, kzr_shape_t shape, kzr_int set_index, const kzr_int*,
                                  const kzr_float*, kzr_int count)
{
    if (!shape)
        VertexValue(t, shape, set_index, nullptr, nullptr, count);
}

void kzrShapeSetVertexValue_end(KzrTrace2& t, int status, kzr_shape_t shape, kzr_int set_index,
                                const kzr_int* indices, const kzr_float* values, kzr_int count)
{
    VertexValue(t, shape, set_index, Kept(status, indices), Kept(status, values), count);
    WriteFailure(t, "kzrShapeSetVertexValue", status);
}

#define KZR_VOLUME_LOOKUP_RECORDER(name)                                                                       \
    void name##_start(KzrTrace2& t, kzr_hetero_volume_t volume, const kzr_float*, kzr_uint count)              \
    {                                                                                                          \
        if (!volume)                                                                                           \
            VolumeLookup(t, #name, volume, nullptr, count);                                                    \
    }                                                                                                          \
    void name##_end(KzrTrace2& t, int status, kzr_hetero_volume_t volume, const kzr_float* values,             \
                    kzr_uint count)                                                                            \
    {                                                                                                          \
        VolumeLookup(t, #name, volume, Kept(status, values), count);                          \
        WriteFailure(t, #name, status);                                                                        \
    }
KZR_VOLUME_LOOKUP_RECORDER(kzrHeteroVolumeSetEmissionLookup)
KZR_VOLUME_LOOKUP_RECORDER(kzrHeteroVolumeSetDensityLookup)
KZR_VOLUME_LOOKUP_RECORDER(kzrHeteroVolumeSetAlbedoLookup)
#undef KZR_VOLUME_LOOKUP_RECORDER

// The call, then a line that clears the replay's variable of the deleted
// object. A null object has no variable: its call line stands alone, so the
// replay stays valid source.
void kzrObjectDelete_start(KzrTrace2& t, void* object)
{
    if (!t.IsTracingRunning())
        return;
    RecordLock lock(t);
    t.printTrace("status = ");
    t.Trace__FunctionOpen("kzrObjectDelete");
    t.TraceArg__kzr_undef(object);
    t.Trace__FunctionClose();
    if (object) {
        t.TraceArg__kzr_undef(object);
        t.printTrace("=NULL;\r\n");
    }
}

void kzrObjectDelete_end(KzrTrace2& t, int status, void*) { WriteFailure(t, "kzrObjectDelete", status); }

} // namespace TraceRecorders
