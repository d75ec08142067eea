// The recorders of the creating entries whose record has a shape of its own:
// plug-in registration, context creation, images and buffers from host data or
// files, meshes, curves and grids. Their arrays go to the trace's data file in
// the same critical section as the call line that names them, so that no
// record of another thread can replace the replay's data holders in between.

#include <algorithm>
#include <string>
#include <vector>

#include "ImagePixelBytes.h"
#include "NodeChecks.h"
#include "TraceDataSize.h"
#include "TraceRecorders.h"

using TraceRecord::RecordLock;
using TraceRecord::WriteFailure;

namespace TraceRecorders {
namespace {

// Writes the creation comment of a creating entry: the text, then a flush.
void CreationComment(KzrTrace2& t, const char* text)
{
    // Called from start hooks, before the object exists. The call line itself is written later by
    // the end hook under a separate lock, so records of other threads may stand between the two.
    if (!t.IsTracingRunning())
        return;
    RecordLock lock(t);
    t.printTrace("%s", text);
    t.Trace__FlushAllFiles();
}

// Reads the handle at the moment of the call, so it belongs in end hooks. After a failed creation
// the value is whatever the out-parameter holds then; the recorders print it as digits and do not
// follow it.
template <class Handle>
const void* HandleBehind(Handle* out)
{
    return out ? static_cast<const void*>(*out) : nullptr;
}

// Declares the new object (when the host passed an out-parameter) and opens
// its creating call.
template <class Handle>
void OpenCreation(KzrTrace2& t, Logger::TRACE_ADDRESS_TYPE kind, Handle* out, const char* name)
{
    // The declaration must come before "status = ", or it would land in the middle of the
    // statement. For the same reason callers finish their TraceArg_Prepare calls first: after
    // Trace__FunctionOpen, only arguments may follow.
    if (out)
        t.Trace__NewObObjectCreated(kind, HandleBehind(out));
    t.printTrace("status = ");
    t.Trace__FunctionOpen(name);
}

// Writes the out-argument, closes the call and names the new object.
template <class Handle>
void CloseCreation(KzrTrace2& t, Logger::TRACE_ADDRESS_TYPE kind, const char* prefix, Handle* out,
                   bool namingLine = true, const char* namingEnding = "\r\n")
{
    // Fits calls whose out-parameter comes last, and expects the caller to have written the
    // separator in front of it. Curves and grids take theirs second, so they write the
    // out-argument and the closing themselves.
    WriteOutHandle(t, prefix, CTypeOf(kind), out != nullptr, HandleBehind(out));
    t.Trace__FunctionClose();
    // Without an out-parameter no variable was declared, so there is nothing that a naming line
    // could refer to.
    if (namingLine && out)
        WriteNamingLine(t, prefix, HandleBehind(out), namingEnding);
}

// Turns a negative layer count into 0. Cast directly, -1 would become 18446744073709551615 and the
// per-layer loops would run far past the host's lists.
uint64_t Layers(kzr_int count) { return count > 0 ? static_cast<uint64_t>(count) : 0; }

} // namespace

// ---- Plug-in registration ----------------------------------------------------------------

void kzrRegisterPlugin_end(KzrTrace2& t, const char* path, int plugin_id)
{
    if (!t.IsTracingRunning())
        return;
    RecordLock lock(t);
    // A result of -1 is a failed registration. The call is still shown, but without an assignment,
    // because there is no id to name a variable after.
    if (plugin_id == -1) {
        t.Trace__FunctionOpen("kzrRegisterPlugin");
        t.TraceArg__kzr_char_P(path);
        t.Trace__FunctionClose();
        t.printTrace("ERROR : kzrRegisterPlugin FAILED : returns -1\r\n");
        return;
    }
    // The writer identifies objects by address, so the id is passed as one. Going through intptr_t
    // first widens the int to pointer size before the cast.
    t.Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_PLUGIN_ID,
                                reinterpret_cast<const void*>(static_cast<intptr_t>(plugin_id)));
    // This entry returns the id itself and not a status, so the line assigns to the plug-in's
    // variable where other records assign to "status".
    t.TraceArg__kzr_tarnelPluginID(plugin_id);
    t.printTrace(" = ");
    t.Trace__FunctionOpen("kzrRegisterPlugin");
    t.TraceArg__kzr_char_P(path);
    t.Trace__FunctionClose();
}

// ---- Context -------------------------------------------------------------------------------

// The whole context record, its comment and "#if" line included, is written
// by the end hook in one critical section: written in two, another thread's
// records (or a page change) could fall between the "#if" and its "#endif".
void kzrCreateContext_start(KzrTrace2&, kzr_int, const kzr_int*, size_t, kzr_creation_flags,
                            const kzr_context_properties_t* const*, const char*, kzr_context_t*)
{
}

namespace {

// Whether creation property `key` of the new context holds text. Without a
// context (a failed creation) every value is written as a number.
bool IsTextProperty(const void* context, uint32_t key)
{
    // Handed to the property writer as a callback, with the context as its opaque argument.
    if (!context)
        return false;
    // AsNode leads to a read of the object, so a non-null context must be a live one. A key that
    // the context does not know gives a null property and counts as not text.
    const ObrinSG::IProperty* property = AsNode(context)->properties.Find(key);
    return property && property->GetTypeId() == ObrinSG::TypeIdOf<SGString>();
}

} // namespace

// Both variants of the creation: the development one names the interface
// version by its macro and passes no cache path; the release one writes both
// as they were passed. The property list is declared once for both.
void kzrCreateContext_end(KzrTrace2& t, int status, kzr_int api_version, const kzr_int* plugin_ids,
                          size_t plugin_count, kzr_creation_flags creation_flags,
                          const kzr_context_properties_t* const* properties, const char* cache_path,
                          kzr_context_t* out_context)
{
    if (!t.IsTracingRunning())
        return;
    RecordLock lock(t);
    t.printTrace("\r\n//Context creation\r\n");
    t.printTrace("#if defined(KZRTRACE_DEV)\r\n");
    // IsTextProperty looks inside this object, so the handle is taken only after a successful
    // creation. After a failure the out-parameter may hold something that is no context, although
    // its digits are still printed further down.
    const void* context = status == KZR_SUCCESS ? HandleBehind(out_context) : nullptr;
    t.TraceArg_Prepare__kzr_context_properties_P(properties, &IsTextProperty, context);
    if (out_context)
        t.Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_CONTEXT, HandleBehind(out_context));

    // The first pass writes the branch under "#if", the second the one under "#else", so a replay
    // compiles one of the two calls. The plug-in list is prepared again in each pass, which puts
    // it in front of both calls.
    for (const bool development : {true, false}) {
        if (!development)
            t.printTrace("#else\r\n");
        t.TraceArg_Prepare__kzr_tarnelPluginIDlist(plugin_ids, plugin_count);
        t.printTrace("status = ");
        t.Trace__FunctionOpen("kzrCreateContext");
        // The macro stands in only when the host passed this very version. With another version,
        // the development variant also shows the passed number in hexadecimal, so the record does
        // not claim a version that the host did not ask for.
        if (development && api_version == KZR_API_VERSION) {
            t.printTrace("(kzr_int)KZR_API_VERSION,");
        } else {
            t.TraceArg__kzr_int_hexa(api_version);
            t.TraceArg__COMMA();
        }
        t.TraceArg_Use__kzr_tarnelPluginIDlist(plugin_ids);
        t.TraceArg__COMMA();
        t.TraceArg__size_t(plugin_count);
        t.TraceArg__COMMA();
        t.TraceArg__kzr_creation_flags(creation_flags);
        t.TraceArg__COMMA();
        t.TraceArg_Use__kzr_context_properties_P(properties);
        t.TraceArg__COMMA();
        if (development) {
            t.printTrace("0,");
        } else {
            t.TraceArg__kzr_char_P(cache_path);
            t.TraceArg__COMMA();
        }
        WriteOutHandle(t, "context", "kzr_context", out_context != nullptr, HandleBehind(out_context));
        // Closed by hand because the check is shared: KZRTRACE_CHECK is written once after
        // "#endif" and tests the status of whichever variant was compiled.
        t.printTrace(");\r\n");
    }
    t.printTrace("#endif\r\nKZRTRACE_CHECK\r\n\r\n");
    t.Trace__FlushAllFiles();
    // Calls the tracer directly because the record mutex is still held here, and WriteFailure
    // would lock it a second time. The null object means that no last-error text is added.
    if (status != KZR_SUCCESS)
        t.Trace__FunctionFailed(nullptr, "kzrCreateContext", status);
}

// ---- Images and buffers ----------------------------------------------------------------------

void kzrContextCreateImage_start(KzrTrace2& t, kzr_context_t, kzr_image_format, const kzr_image_desc*, const void*,
                                 kzr_image_t*)
{
    CreationComment(t, "//Image creation\r\n");
}

// The record waits for the end hook because both the handle and the status are needed: the handle
// names the variable, and the status decides whether the pixels are stored. A refused creation
// still gets its call line, with a null array.
void kzrContextCreateImage_end(KzrTrace2& t, int status, kzr_context_t context, kzr_image_format format,
                               const kzr_image_desc* image_desc, const void* data, kzr_image_t* out_image)
{
    if (t.IsTracingRunning()) {
        RecordLock lock(t);
        t.TraceArg_Prepare__kzr_image_format(format);
        t.TraceArg_Prepare__kzr_image_desc_P(image_desc);
        // A pitch that does not fit the rows is shown, as a comment so that
        // the replay still builds: creation reads packed rows whatever the
        // pitches say, and the record stores exactly the bytes it read.
        const TraceDataSize::ImagePitch pitch =
            image_desc ? TraceDataSize::imagePitch(format.num_components, format.type, image_desc->image_width,
                                                   image_desc->image_height, image_desc->image_row_pitch,
                                                   image_desc->image_slice_pitch)
                       : TraceDataSize::ImagePitch::Consistent;
        // A null description was given Consistent above, so image_desc can be read inside this
        // branch. The casts match the %d of the format text.
        if (pitch != TraceDataSize::ImagePitch::Consistent)
            t.printTrace(pitch == TraceDataSize::ImagePitch::RowPitchTooSmall
                             ? "// WARNING : WRONG ROW PITCH: image_depth=%d image_row_pitch=%d image_slice_pitch=%d\r\n"
                             : "// WARNING : WRONG SLICE PITCH: image_depth=%d image_row_pitch=%d image_slice_pitch=%d\r\n",
                         static_cast<int>(image_desc->image_depth), static_cast<int>(image_desc->image_row_pitch),
                         static_cast<int>(image_desc->image_slice_pitch));
        // Pixels are stored only for a successful call that has a description. A non-null `pixels`
        // therefore implies a non-null image_desc, which is what allows the next line to
        // dereference it; in the other cases the size is 0.
        const void* pixels = image_desc ? Kept(status, data) : nullptr;
        const uint64_t bytes = pixels ? KzrImage::PackedPixelBytes(format, *image_desc) : 0;
        // The blob gets the name that the call line uses below. The two names must match, since
        // the compiler does not check text that is meant for the replay.
        t.TraceArg_Prepare__DATA(pixels, bytes, "pData1");
        t.printTrace("//size in data file for this image: %llu\r\n", static_cast<unsigned long long>(bytes));
        OpenCreation(t, Logger::TRACE_ADDRESS_IMAGE, out_image, "kzrContextCreateImage");
        t.TraceArg__kzr_context(context);
        t.TraceArg__COMMA();
        t.TraceArg_Use__kzr_image_format(format);
        t.TraceArg__COMMA();
        t.TraceArg_Use__kzr_image_desc_P(image_desc);
        t.TraceArg__COMMA();
        t.TraceArg_Use__DATA_const_void_P("pData1");
        t.TraceArg__COMMA();
        CloseCreation(t, Logger::TRACE_ADDRESS_IMAGE, "image", out_image);
    }
    // Stands outside the block above so that the RecordLock is released before WriteFailure takes
    // the mutex.
    WriteFailure(t, "kzrContextCreateImage", status);
}

void kzrContextCreateBuffer_start(KzrTrace2& t, kzr_context_t, const kzr_buffer_desc*, const void*, kzr_buffer_t*)
{
    CreationComment(t, "//Buffer creation\r\n");
}

void kzrContextCreateBuffer_end(KzrTrace2& t, int status, kzr_context_t context, const kzr_buffer_desc* buffer_desc,
                                const void* data, kzr_buffer_t* out_buffer)
{
    if (t.IsTracingRunning()) {
        RecordLock lock(t);
        t.TraceArg_Prepare__kzr_buffer_desc_P(buffer_desc);
        // The size follows from the description alone, as this entry has no byte count among its
        // parameters. Without a description it is 0.
        const uint64_t bytes =
            buffer_desc ? TraceDataSize::buffer(true, buffer_desc->nb_element, buffer_desc->element_type,
                                                buffer_desc->element_channel_size)
                        : 0;
        t.TraceArg_Prepare__DATA(Kept(status, data), bytes, "pData1");
        t.printTrace("//size in data file for this buffer: %llu\r\n", static_cast<unsigned long long>(bytes));
        OpenCreation(t, Logger::TRACE_ADDRESS_BUFFER, out_buffer, "kzrContextCreateBuffer");
        t.TraceArg__kzr_context(context);
        t.TraceArg__COMMA();
        t.TraceArg_Use__kzr_buffer_desc_P(buffer_desc);
        t.TraceArg__COMMA();
        t.TraceArg_Use__DATA_const_void_P("pData1");
        t.TraceArg__COMMA();
        CloseCreation(t, Logger::TRACE_ADDRESS_BUFFER, "buffer", out_buffer);
    }
    WriteFailure(t, "kzrContextCreateBuffer", status);
}

void kzrContextCreateImageFromFile_start(KzrTrace2& t, kzr_context_t, const char* path, kzr_image_t*)
{
    if (!t.IsTracingRunning())
        return;
    RecordLock lock(t);
    // Keeps the host's own path in the trace, because the call line of a successful creation names
    // the copy instead.
    t.printTrace("//ImageFromFile creation : original path : ");
    t.TraceArg__kzr_char_P(path);
    t.printTrace("\r\n");
    t.Trace__FlushAllFiles();
}

// The replay loads a copy of the file kept in the trace folder. Only a file
// that the creation read successfully is copied; a refused call is replayed
// with the path the host gave.
void kzrContextCreateImageFromFile_end(KzrTrace2& t, int status, kzr_context_t context, const char* path,
                                       kzr_image_t* out_image)
{
    if (t.IsTracingRunning()) {
        RecordLock lock(t);
        // Does by hand what OpenCreation does, with the file import placed between the declaration
        // and the call.
        if (out_image)
            t.Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_IMAGE, HandleBehind(out_image));
        std::string copy;
        if (status == KZR_SUCCESS)
            t.ImportFileInTraceFolders(path, copy);
        t.printTrace("status = ");
        t.Trace__FunctionOpen("kzrContextCreateImageFromFile");
        t.TraceArg__kzr_context(context);
        t.TraceArg__COMMA();
        // A null path is written as null even after a success, and not as the text of `copy`. The
        // string lives until the end of the block, so its c_str() stays valid while the argument
        // is written.
        t.TraceArg__kzr_char_P(status == KZR_SUCCESS && path ? copy.c_str() : path);
        t.TraceArg__COMMA();
        CloseCreation(t, Logger::TRACE_ADDRESS_IMAGE, "image", out_image);
    }
    WriteFailure(t, "kzrContextCreateImageFromFile", status);
}

void kzrContextCreateImageFromFileMemory_start(KzrTrace2& t, kzr_context_t, const char*, const void*, size_t,
                                               kzr_image_t*)
{
    CreationComment(t, "//Image creation (FromFileMemory)\r\n");
}

void kzrContextCreateImageFromFileMemory_end(KzrTrace2& t, int status, kzr_context_t context, const char* extension,
                                             const void* data, size_t size, kzr_image_t* out_image)
{
    if (t.IsTracingRunning()) {
        RecordLock lock(t);
        // The decoder read the host's bytes only when it succeeded.
        const void* bytes = Kept(status, data);
        t.TraceArg_Prepare__DATA(bytes, size, "pData1");
        // Prints 0 when no bytes were kept, whatever size the host passed.
        t.printTrace("//size in data file for this image: %llu\r\n",
                     static_cast<unsigned long long>(bytes ? size : 0));
        OpenCreation(t, Logger::TRACE_ADDRESS_IMAGE, out_image, "kzrContextCreateImageFromFileMemory");
        t.TraceArg__kzr_context(context);
        t.TraceArg__COMMA();
        t.TraceArg__kzr_char_P(extension);
        t.TraceArg__COMMA();
        t.TraceArg_Use__DATA_const_void_P("pData1");
        t.TraceArg__COMMA();
        // This is the host's own size, even when no bytes were stored: a refused call is replayed
        // with null data and its original size.
        t.TraceArg__size_t(size);
        t.TraceArg__COMMA();
        // The false switches off the naming line, so a record of this entry ends with the call.
        CloseCreation(t, Logger::TRACE_ADDRESS_IMAGE, "image", out_image, false);
    }
    WriteFailure(t, "kzrContextCreateImageFromFileMemory", status);
}

// ---- Meshes ------------------------------------------------------------------------------------

namespace {

// Adds a blob to the data file and to the mesh's byte count.
void MeshBlob(KzrTrace2& t, const void* data, uint64_t bytes, const char* name, uint64_t& total)
{
    // Runs for null arrays as well, because the call line refers to the blob by name in either
    // case. Their computed size is left out of the total, since nothing was stored for them.
    t.TraceArg_Prepare__DATA(data, bytes, name);
    if (data)
        total += bytes;
}

void MeshComments(KzrTrace2& t, uint64_t total, uint64_t indices)
{
    // %llu expects unsigned long long, which uint64_t is not on every platform, hence the cast.
    // The index count is cut to int for its %d.
    t.printTrace("//size in data file for this mesh: %llu\r\n", static_cast<unsigned long long>(total));
    t.printTrace("//number of indices: %d\r\n", static_cast<int>(indices));
}

// The arrays of a mesh with texture-coordinate layers (kzrContextCreateMeshEx
// and kzrContextCreateMeshEx2). The per-layer lists are read only when the
// host passed them.
struct LayeredMesh {
    // The field order matters: KZR_LAYERED_MESH_VALUES fills this struct by position.
    const kzr_float* vertices; size_t num_vertices; kzr_int vertex_stride;
    const kzr_float* normals; size_t num_normals; kzr_int normal_stride;
    const kzr_int* per_vertex_flag; size_t num_per_vertex_flags; kzr_int per_vertex_flag_stride;
    // num_texcoord_layers is the length of the five per-layer lists: texcoords, num_texcoords,
    // texcoord_strides, texcoord_indices and tidx_strides. Entry i of each describes layer i.
    kzr_int num_texcoord_layers; const kzr_float* const* texcoords; const size_t* num_texcoords;
    const kzr_int* texcoord_strides;
    // The index arrays carry a stride but no length. Their common length is derived from
    // num_face_vertices by indexCount.
    const kzr_int* vertex_indices; kzr_int vidx_stride; const kzr_int* normal_indices; kzr_int nidx_stride;
    const kzr_int* const* texcoord_indices; const kzr_int* tidx_strides;
    const kzr_int* num_face_vertices; size_t num_faces;
};

// The arrays a record stores for a call that returned `status`: none for a
// refused call (Kept).
LayeredMesh KeptArrays(LayeredMesh m, int status)
{
    // Works on a copy, so the caller's mesh keeps its pointers. Counts and strides stay as passed:
    // a refused mesh of 24 vertices stores no array, but its call line still says 24. A pointer
    // added to LayeredMesh must be cleared here too, or the record would read arrays of a refused
    // call.
    if (status != KZR_SUCCESS) {
        m.vertices = m.normals = nullptr;
        m.per_vertex_flag = m.vertex_indices = m.normal_indices = m.num_face_vertices = nullptr;
        m.texcoords = nullptr;
        m.num_texcoords = nullptr;
        m.texcoord_strides = m.tidx_strides = nullptr;
        m.texcoord_indices = nullptr;
    }
    return m;
}

// Fixes which blob name stands for which array. LayeredMeshArguments refers to the same names, so
// a change in one needs the same change in the other. It expects a mesh that went through
// KeptArrays, because it reads the lists it is given.
void LayeredMeshArrays(KzrTrace2& t, const LayeredMesh& m)
{
    using namespace TraceDataSize;
    const uint64_t n = indexCount(m.num_face_vertices, m.num_faces);
    const uint64_t layers = Layers(m.num_texcoord_layers);
    uint64_t total = 0;
    MeshBlob(t, m.vertices, stream(m.num_vertices, m.vertex_stride), "pData1", total);
    MeshBlob(t, m.normals, stream(m.num_normals, m.normal_stride), "pData2", total);
    MeshBlob(t, m.per_vertex_flag, stream(m.num_per_vertex_flags, m.per_vertex_flag_stride), "pData3", total);

    std::vector<unsigned long long> coordinateBytes;
    // The sizes can be worked out only when all three lists are present; if one is missing, the
    // vector stays empty. A null entry counts as 0 bytes, so with two layers of which the second
    // is null, the vector holds the size of the first and then 0.
    if (m.texcoords && m.num_texcoords && m.texcoord_strides)
        for (uint64_t i = 0; i < layers; ++i)
            coordinateBytes.push_back(m.texcoords[i] ? stream(m.num_texcoords[i], m.texcoord_strides[i]) : 0);
    // An empty vector is passed as a null size list. The layer count goes in as the host gave it,
    // without the clamping done by Layers.
    t.TraceArg_Prepare__PDATA(reinterpret_cast<const void* const*>(m.texcoords),
                              coordinateBytes.empty() ? nullptr : coordinateBytes.data(), m.num_texcoord_layers,
                              "ppData1");
    for (unsigned long long bytes : coordinateBytes)
        total += bytes;

    // The per-layer lists are stored as well, since the replayed call needs them: 8 bytes per
    // entry for the size_t counts, and 4 for the kzr_int strides below.
    MeshBlob(t, m.num_texcoords, entries(layers, 8), "pData4", total);
    MeshBlob(t, m.texcoord_strides, entries(layers, 4), "pData5", total);
    MeshBlob(t, m.vertex_indices, stream(n, m.vidx_stride), "pData6", total);
    MeshBlob(t, m.normal_indices, stream(n, m.nidx_stride), "pData7", total);

    // The layers share the index count n, as they describe the same faces; their strides may
    // differ. This list depends on texcoord_indices and tidx_strides and not on the coordinate
    // lists above, so either group can be absent alone.
    std::vector<unsigned long long> indexBytes;
    if (m.texcoord_indices && m.tidx_strides)
        for (uint64_t i = 0; i < layers; ++i)
            indexBytes.push_back(m.texcoord_indices[i] ? stream(n, m.tidx_strides[i]) : 0);
    t.TraceArg_Prepare__PDATA(reinterpret_cast<const void* const*>(m.texcoord_indices),
                              indexBytes.empty() ? nullptr : indexBytes.data(), m.num_texcoord_layers, "ppData2");
    for (unsigned long long bytes : indexBytes)
        total += bytes;

    MeshBlob(t, m.tidx_strides, entries(layers, 4), "pData8", total);
    MeshBlob(t, m.num_face_vertices, entries(m.num_faces, 4), "pData9", total);
    // Comes last because the total is complete only after the final blob.
    MeshComments(t, total, n);
}

// Writes the arguments that both layered entries share, from the context to num_faces, and ends
// with a separator so that the caller can go straight on with the mesh properties or the
// out-argument. It takes the mesh as the host passed it, not the copy from KeptArrays.
void LayeredMeshArguments(KzrTrace2& t, kzr_context_t context, const LayeredMesh& m)
{
    t.TraceArg__kzr_context(context);
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_float_P("pData1");
    t.TraceArg__COMMA();
    t.TraceArg__size_t(m.num_vertices);
    t.TraceArg__COMMA();
    t.TraceArg__kzr_int(m.vertex_stride);
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_float_P("pData2");
    t.TraceArg__COMMA();
    t.TraceArg__size_t(m.num_normals);
    t.TraceArg__COMMA();
    t.TraceArg__kzr_int(m.normal_stride);
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_int_P("pData3");
    t.TraceArg__COMMA();
    t.TraceArg__size_t(m.num_per_vertex_flags);
    t.TraceArg__COMMA();
    t.TraceArg__kzr_int(m.per_vertex_flag_stride);
    t.TraceArg__COMMA();
    t.TraceArg__kzr_int(m.num_texcoord_layers);
    t.TraceArg__COMMA();
    // This text is an expression for the replay. ppData1 is empty when there are no layers, and
    // taking the address of element 0 of an empty vector is undefined, so the replay passes NULL
    // then.
    t.TraceArg_Use__DATA_const_kzr_float_PP("ppData1.size() > 0 ? &ppData1[0] : NULL");
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_size_t_P("pData4");
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_int_P("pData5");
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_int_P("pData6");
    t.TraceArg__COMMA();
    t.TraceArg__kzr_int(m.vidx_stride);
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_int_P("pData7");
    t.TraceArg__COMMA();
    t.TraceArg__kzr_int(m.nidx_stride);
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_int_PP("ppData2.size() > 0 ? &ppData2[0] : NULL");
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_int_P("pData8");
    t.TraceArg__COMMA();
    t.TraceArg_Use__DATA_const_kzr_int_P("pData9");
    t.TraceArg__COMMA();
    t.TraceArg__size_t(m.num_faces);
    t.TraceArg__COMMA();
}

} // namespace

void kzrContextCreateMesh_start(KzrTrace2& t, kzr_context_t, const kzr_float*, size_t, kzr_int, const kzr_float*,
                                size_t, kzr_int, const kzr_float*, size_t, kzr_int, const kzr_int*, kzr_int,
                                const kzr_int*, kzr_int, const kzr_int*, kzr_int, const kzr_int*, size_t, kzr_shape_t*)
{
    CreationComment(t, "//Mesh creation\r\n");
}

// The blob names follow this entry's own argument order and differ from the layered meshes: pData3
// holds texture coordinates here and per-vertex flags there.
void kzrContextCreateMesh_end(KzrTrace2& t, int status, kzr_context_t context, const kzr_float* vertices,
                              size_t num_vertices, kzr_int vertex_stride, const kzr_float* normals, size_t num_normals,
                              kzr_int normal_stride, const kzr_float* texcoords, size_t num_texcoords,
                              kzr_int texcoord_stride, const kzr_int* vertex_indices, kzr_int vidx_stride,
                              const kzr_int* normal_indices, kzr_int nidx_stride, const kzr_int* texcoord_indices,
                              kzr_int tidx_stride, const kzr_int* num_face_vertices, size_t num_faces,
                              kzr_shape_t* out_mesh)
{
    if (t.IsTracingRunning()) {
        using namespace TraceDataSize;
        RecordLock lock(t);
        // Kept is applied before indexCount, so the face list of a refused call is not read. The
        // result sizes the three index arrays below.
        const uint64_t n = indexCount(Kept(status, num_face_vertices), num_faces);
        uint64_t total = 0;
        MeshBlob(t, Kept(status, vertices), stream(num_vertices, vertex_stride), "pData1", total);
        MeshBlob(t, Kept(status, normals), stream(num_normals, normal_stride), "pData2", total);
        MeshBlob(t, Kept(status, texcoords), stream(num_texcoords, texcoord_stride), "pData3", total);
        MeshBlob(t, Kept(status, vertex_indices), stream(n, vidx_stride), "pData4", total);
        MeshBlob(t, Kept(status, normal_indices), stream(n, nidx_stride), "pData5", total);
        MeshBlob(t, Kept(status, texcoord_indices), stream(n, tidx_stride), "pData6", total);
        MeshBlob(t, Kept(status, num_face_vertices), entries(num_faces, 4), "pData7", total);
        MeshComments(t, total, n);

        OpenCreation(t, Logger::TRACE_ADDRESS_SHAPE, out_mesh, "kzrContextCreateMesh");
        t.TraceArg__kzr_context(context);
        t.TraceArg__COMMA();
        // Three parallel tables in which entry i describes one stream. For i = 1 the loop writes
        // pData2, num_normals and normal_stride, in the order in which the entry takes them.
        const char* streams[] = {"pData1", "pData2", "pData3"};
        const size_t counts[] = {num_vertices, num_normals, num_texcoords};
        const kzr_int strides[] = {vertex_stride, normal_stride, texcoord_stride};
        for (int i = 0; i < 3; ++i) {
            t.TraceArg_Use__DATA_const_kzr_float_P(streams[i]);
            t.TraceArg__COMMA();
            t.TraceArg__size_t(counts[i]);
            t.TraceArg__COMMA();
            t.TraceArg__kzr_int(strides[i]);
            t.TraceArg__COMMA();
        }
        // The index arrays take no count argument, so this loop writes a name and a stride for
        // each.
        const char* indices[] = {"pData4", "pData5", "pData6"};
        const kzr_int indexStrides[] = {vidx_stride, nidx_stride, tidx_stride};
        for (int i = 0; i < 3; ++i) {
            t.TraceArg_Use__DATA_const_kzr_int_P(indices[i]);
            t.TraceArg__COMMA();
            t.TraceArg__kzr_int(indexStrides[i]);
            t.TraceArg__COMMA();
        }
        t.TraceArg_Use__DATA_const_kzr_int_P("pData7");
        t.TraceArg__COMMA();
        t.TraceArg__size_t(num_faces);
        t.TraceArg__COMMA();
        CloseCreation(t, Logger::TRACE_ADDRESS_SHAPE, "shape", out_mesh);
    }
    WriteFailure(t, "kzrContextCreateMesh", status);
}

// Shared by the start and end hooks of both layered entries. The parameter names are part of the
// contract, since KZR_LAYERED_MESH_VALUES picks them up by name in the function body.
#define KZR_LAYERED_MESH_PARAMS                                                                                     \
    kzr_context_t context, const kzr_float *vertices, size_t num_vertices, kzr_int vertex_stride,                   \
        const kzr_float *normals, size_t num_normals, kzr_int normal_stride, const kzr_int *per_vertex_flag,         \
        size_t num_per_vertex_flags, kzr_int per_vertex_flag_stride, kzr_int num_texcoord_layers,                   \
        const kzr_float *const *texcoords, const size_t *num_texcoords, const kzr_int *texcoord_strides,            \
        const kzr_int *vertex_indices, kzr_int vidx_stride, const kzr_int *normal_indices, kzr_int nidx_stride,     \
        const kzr_int *const *texcoord_indices, const kzr_int *tidx_strides, const kzr_int *num_face_vertices,      \
        size_t num_faces
// Initializes by position, so this list must follow the field order of LayeredMesh. Neighbours of
// the same type, such as num_vertices and num_normals, would swap without a compile error. The
// context is not part of the struct and is passed separately.
#define KZR_LAYERED_MESH_VALUES                                                                                     \
    LayeredMesh{vertices, num_vertices, vertex_stride, normals, num_normals, normal_stride, per_vertex_flag,        \
                num_per_vertex_flags, per_vertex_flag_stride, num_texcoord_layers, texcoords, num_texcoords,         \
                texcoord_strides, vertex_indices, vidx_stride, normal_indices, nidx_stride, texcoord_indices,       \
                tidx_strides, num_face_vertices, num_faces}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// The shared list gives names to parameters that this hook does not use, which is why the
// unused-parameter warning is off around these functions.
void kzrContextCreateMeshEx_start(KzrTrace2& t, KZR_LAYERED_MESH_PARAMS, kzr_shape_t*)
{
    CreationComment(t, "//Mesh creation\r\n");
}

void kzrContextCreateMeshEx_end(KzrTrace2& t, int status, KZR_LAYERED_MESH_PARAMS, kzr_shape_t* out_mesh)
{
    if (t.IsTracingRunning()) {
        RecordLock lock(t);
        const LayeredMesh mesh = KZR_LAYERED_MESH_VALUES;
        // Only the stored arrays go through KeptArrays. The argument line below gets the
        // unfiltered mesh, so the host's counts and strides appear even in the record of a refused
        // call.
        LayeredMeshArrays(t, KeptArrays(mesh, status));
        OpenCreation(t, Logger::TRACE_ADDRESS_SHAPE, out_mesh, "kzrContextCreateMeshEx");
        LayeredMeshArguments(t, context, mesh);
        CloseCreation(t, Logger::TRACE_ADDRESS_SHAPE, "shape", out_mesh);
    }
    WriteFailure(t, "kzrContextCreateMeshEx", status);
}

void kzrContextCreateMeshEx2_start(KzrTrace2& t, KZR_LAYERED_MESH_PARAMS, const kzr_mesh_info*, kzr_shape_t*)
{
    CreationComment(t, "\r\n//Mesh creation\r\n");
}

void kzrContextCreateMeshEx2_end(KzrTrace2& t, int status, KZR_LAYERED_MESH_PARAMS,
                                 const kzr_mesh_info* mesh_properties, kzr_shape_t* out_mesh)
{
    if (t.IsTracingRunning()) {
        RecordLock lock(t);
        const LayeredMesh mesh = KZR_LAYERED_MESH_VALUES;
        LayeredMeshArrays(t, KeptArrays(mesh, status));
        // Prepared before OpenCreation, because its output would otherwise fall inside the call.
        // The argument itself follows num_faces, just ahead of the out-argument.
        t.TraceArg_Prepare__kzr_mesh_info_P(mesh_properties);
        OpenCreation(t, Logger::TRACE_ADDRESS_SHAPE, out_mesh, "kzrContextCreateMeshEx2");
        LayeredMeshArguments(t, context, mesh);
        t.TraceArg_Use__kzr_mesh_info_P(mesh_properties);
        t.TraceArg__COMMA();
        // The longer ending leaves a blank line after the naming line.
        CloseCreation(t, Logger::TRACE_ADDRESS_SHAPE, "shape", out_mesh, true, "\r\n\r\n");
    }
    WriteFailure(t, "kzrContextCreateMeshEx2", status);
}

#pragma GCC diagnostic pop

// ---- Curves and grids ------------------------------------------------------------------------

void kzrContextCreateCurve_start(KzrTrace2& t, kzr_context_t, kzr_curve_t*, size_t, const kzr_float*, kzr_int, size_t,
                                 kzr_uint, const kzr_uint*, const kzr_float*, const kzr_float*, const kzr_int*,
                                 kzr_uint)
{
    CreationComment(t, "\r\n//Curve creation\r\n");
}

// The five arrays are stored here, beside the line that names them, rather
// than before the call: a record of another thread written during the call
// could otherwise fill the same data holders first.
void kzrContextCreateCurve_end(KzrTrace2& t, int status, kzr_context_t context, kzr_curve_t* out_curve,
                               size_t num_control_points, const kzr_float* control_points_data,
                               kzr_int control_points_stride, size_t num_indices, kzr_uint curve_count,
                               const kzr_uint* indices_data, const kzr_float* radius, const kzr_float* texture_uv,
                               const kzr_int* segment_per_curve, kzr_uint creation_flag)
{
    if (t.IsTracingRunning()) {
        using namespace TraceDataSize;
        RecordLock lock(t);
        t.TraceArg_Prepare__DATA(Kept(status, control_points_data), stream(num_control_points, control_points_stride),
                                 "pData1");
        t.TraceArg_Prepare__DATA(Kept(status, indices_data), entries(num_indices, 4), "pData2");
        // Bit 0 of creation_flag decides how many radii there are: one per two indices when set,
        // one per curve when clear. With 8 indices and 2 curves, flag 1 stores 4 values and flag 0
        // stores 2. The halving rounds down.
        t.TraceArg_Prepare__DATA(Kept(status, radius),
                                 (creation_flag & 1) ? entries(num_indices / 2, 4) : entries(curve_count, 4), "pData3");
        // Eight bytes per curve, which is one pair of floats.
        t.TraceArg_Prepare__DATA(Kept(status, texture_uv), entries(curve_count, 8), "pData4");
        t.TraceArg_Prepare__DATA(Kept(status, segment_per_curve), entries(curve_count, 4), "pData5");

        OpenCreation(t, Logger::TRACE_ADDRESS_CURVE, out_curve, "kzrContextCreateCurve");
        t.TraceArg__kzr_context(context);
        t.TraceArg__COMMA();
        // The out-parameter is the second argument here, so CloseCreation, which writes it last,
        // does not fit; the closing and the naming line are written at the end of the block
        // instead.
        WriteOutHandle(t, "curve", "kzr_curve", out_curve != nullptr, HandleBehind(out_curve));
        t.TraceArg__COMMA();
        t.TraceArg__size_t(num_control_points);
        t.TraceArg__COMMA();
        t.TraceArg_Use__DATA_const_kzr_float_P("pData1");
        t.TraceArg__COMMA();
        t.TraceArg__kzr_int(control_points_stride);
        t.TraceArg__COMMA();
        t.TraceArg__size_t(num_indices);
        t.TraceArg__COMMA();
        t.TraceArg__uint(curve_count);
        t.TraceArg__COMMA();
        t.TraceArg_Use__DATA_const_kzr_uint_P("pData2");
        t.TraceArg__COMMA();
        t.TraceArg_Use__DATA_const_kzr_float_P("pData3");
        t.TraceArg__COMMA();
        t.TraceArg_Use__DATA_const_kzr_float_P("pData4");
        t.TraceArg__COMMA();
        t.TraceArg_Use__DATA_const_kzr_int_P("pData5");
        t.TraceArg__COMMA();
        t.TraceArg__kzr_uint(creation_flag);
        t.Trace__FunctionClose();
        // Follows the closing of the call, since the name can be set only once the replayed call
        // has filled the variable.
        if (out_curve)
            WriteNamingLine(t, "curve", HandleBehind(out_curve));
    }
    WriteFailure(t, "kzrContextCreateCurve", status);
}

namespace {

// An entry is either one 64-bit index, 8 bytes, or three 32-bit coordinates, 12 bytes. For 100
// XYZ_U32 entries the call is entries(100, 12). An unknown topology gives 0, as its entry size
// cannot be told.
uint64_t GridIndexBytes(size_t index_count, kzr_grid_indices_topology topology)
{
    switch (topology) {
    case KZR_GRID_INDICES_TOPOLOGY_I_U64:
    case KZR_GRID_INDICES_TOPOLOGY_I_S64: return TraceDataSize::entries(index_count, 8);
    case KZR_GRID_INDICES_TOPOLOGY_XYZ_U32:
    case KZR_GRID_INDICES_TOPOLOGY_XYZ_S32: return TraceDataSize::entries(index_count, 12);
    default: return 0;
    }
}

} // namespace

void kzrContextCreateGrid_start(KzrTrace2& t, kzr_context_t, kzr_grid_t*, size_t, size_t, size_t, const void*, size_t,
                                kzr_grid_indices_topology, const void*, size_t grid_data_size, kzr_uint)
{
    if (!t.IsTracingRunning())
        return;
    RecordLock lock(t);
    t.printTrace("\r\n//Grid creation\r\n");
    // Prints grid_data_size as the host passed it. The end hook stores the index list as a blob of
    // its own, which this figure does not include.
    t.printTrace("//size in data file for this grid: %llu\r\n", static_cast<unsigned long long>(grid_data_size));
    t.Trace__FlushAllFiles();
}

void kzrContextCreateGrid_end(KzrTrace2& t, int status, kzr_context_t context, kzr_grid_t* out_grid, size_t size_x,
                              size_t size_y, size_t size_z, const void* indices, size_t index_count,
                              kzr_grid_indices_topology topology, const void* grid_data, size_t grid_data_size,
                              kzr_uint grid_data_topology)
{
    if (t.IsTracingRunning()) {
        RecordLock lock(t);
        // The index size is derived from the topology, while the size of the grid data is taken
        // from the host as passed. Both blobs must be prepared before the call is opened below.
        t.TraceArg_Prepare__DATA(Kept(status, indices), GridIndexBytes(index_count, topology), "pData1");
        t.TraceArg_Prepare__DATA(Kept(status, grid_data), grid_data_size, "pData2");
        OpenCreation(t, Logger::TRACE_ADDRESS_GRID, out_grid, "kzrContextCreateGrid");
        t.TraceArg__kzr_context(context);
        t.TraceArg__COMMA();
        WriteOutHandle(t, "grid", "kzr_grid", out_grid != nullptr, HandleBehind(out_grid));
        // The separator comes before each size because the out-argument above was written without
        // one. The loop therefore ends without a separator, and the next argument starts with its
        // own.
        for (size_t size : {size_x, size_y, size_z}) {
            t.TraceArg__COMMA();
            t.TraceArg__size_t(size);
        }
        t.TraceArg__COMMA();
        t.TraceArg_Use__DATA_const_void_P("pData1");
        t.TraceArg__COMMA();
        t.TraceArg__size_t(index_count);
        t.TraceArg__COMMA();
        // Written through its own renderer and not as a plain number, unlike grid_data_topology
        // below, which this entry takes as a kzr_uint.
        t.TraceArg__kzr_grid_indices_topology(topology);
        t.TraceArg__COMMA();
        t.TraceArg_Use__DATA_const_void_P("pData2");
        t.TraceArg__COMMA();
        t.TraceArg__size_t(grid_data_size);
        t.TraceArg__COMMA();
        t.TraceArg__kzr_uint(grid_data_topology);
        t.Trace__FunctionClose();
        // As with curves, the call is closed by hand, so the naming line has to be added here and
        // only when a variable was declared.
        if (out_grid)
            WriteNamingLine(t, "grid", HandleBehind(out_grid));
    }
    WriteFailure(t, "kzrContextCreateGrid", status);
}

} // namespace TraceRecorders
