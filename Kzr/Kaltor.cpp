// Operations on curves, heterogeneous volumes, grids and buffers: their creation, setters and
// queries.

#include <cstring>
#include <initializer_list>

#include "Kaltor/InfoQuery.h"
#include "Kaltor/KzrContext.h"
#include "Kaltor/ObjectCreation.h"
#include "Kaltor/SetterValues.h"

namespace {

using N = NodeTypes;

// A shared copy of `bytes` bytes of host memory, as an array of T (`bytes` is
// a multiple of sizeof(T)); empty for no bytes. One allocation, one copy.
template <class T>
std::shared_ptr<T[]> CopyHostArray(const void* source, uint64_t bytes)
{
    // With no bytes the source pointer is never read, so a null array with a zero count passes
    // through here and is stored as an empty pointer. RequireArray accepts that same pair.
    if (bytes == 0)
        return {};
    // The elements start uninitialised, which is fine because the memcpy below fills all of them:
    // `bytes` divides evenly by sizeof(T). With 24 bytes of float, six elements are allocated and
    // 24 bytes copied. If the allocation throws, nothing has been stored yet.
    std::shared_ptr<T[]> copy(new T[bytes / sizeof(T)]);
    std::memcpy(copy.get(), source, bytes);
    return copy;
}

// Marked noreturn so that callers can go on after their null test as if the pointer were valid,
// without a return of their own.
[[noreturn]] void FailNullArgument()
{
    KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null argument", nullptr);
}

// An array the host must give because its count says it holds something.
void RequireArray(const void* array, uint64_t bytes)
{
    // Null is accepted when the count gives zero bytes. The byte size must therefore be worked out
    // before this test, and the test must come before the array is read or copied.
    if (!array && bytes != 0)
        FailNullArgument();
}

// Bytes of one grid index in `topology`; 0 for a value that is no layout.
uint64_t GridIndexBytes(uint32_t topology)
{
    // A cell is named either by one 64-bit linear index (8 bytes) or by three 32-bit coordinates
    // (3 * 4 = 12 bytes). Both creation and the info query take the size from here, so a new
    // layout needs only a new case. Callers must test for 0 before they multiply.
    switch (topology) {
    case KZR_GRID_INDICES_TOPOLOGY_I_U64:
    case KZR_GRID_INDICES_TOPOLOGY_I_S64:
        return 8;
    case KZR_GRID_INDICES_TOPOLOGY_XYZ_U32:
    case KZR_GRID_INDICES_TOPOLOGY_XYZ_S32:
        return 12;
    default:
        return 0;
    }
}

// The sizes of a curve's arrays in bytes, worked out from the host's counts
// in 64 bits; a count whose array would not fit fails as an invalid size.
struct CurveSizes
{
    // All five are byte counts, not element counts. They are the exact lengths later given to
    // RequireArray and CopyHostArray.
    uint64_t controlPoints = 0;
    uint64_t indices = 0;
    uint64_t radii = 0;
    uint64_t segments = 0;
    uint64_t uv = 0;
};

// Radii a curve holds: half its index count with bit 0 of the creation flag,
// one per curve without.
uint64_t CurveRadiusCount(uint64_t indexCount, uint32_t curveCount, uint32_t creationFlag)
{
    // Only bit 0 is looked at; other bits of the flag do not matter here. With 12 indices and 2
    // curves the result is 6 radii when the bit is set and 2 when it is clear. An odd index count
    // rounds down. kzrCurveGetInfo calls this again with the stored counts, so a change here
    // changes both what is copied in and what is handed out.
    return (creationFlag & 1u) ? indexCount / 2 : curveCount;
}

// The stride must already be known to be positive: the cast below would turn a negative int into a
// huge unsigned factor. For 8 control points with stride 16, 12 indices, 2 curves and flag 0, the
// sizes are 128, 48, 8 (radii), 8 (segments) and 16 (uv) bytes.
CurveSizes ComputeCurveSizes(uint64_t controlPointCount, int stride, uint64_t indexCount, uint32_t curveCount,
                             uint32_t creationFlag)
{
    CurveSizes sizes;
    if (!CheckedMultiply(controlPointCount, static_cast<uint64_t>(stride), sizes.controlPoints) ||
        !CheckedMultiply(indexCount, 4, sizes.indices) ||
        !CheckedMultiply(CurveRadiusCount(indexCount, curveCount, creationFlag), 4, sizes.radii))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid curve size", nullptr);
    // These two need no overflow check. A 32-bit count widened to 64 bits and multiplied by 4 or 8
    // stays below 2^35. The uv size stands for two floats per curve.
    sizes.segments = uint64_t{curveCount} * 4;
    sizes.uv = uint64_t{curveCount} * 8;
    return sizes;
}

// Every segment takes four indices: the segment counts of the curves may not
// ask for more indices than there are. Summed exactly, whatever their signs.
void RequireIndicesForSegments(const int* segments, uint32_t curveCount, uint64_t indexCount)
{
    // 64 bits would be too narrow: almost 2^32 curves of almost 2^31 segments add up to nearly
    // 2^63, and the multiplication by four below goes past that.
    __int128 total = 0;
    for (uint32_t i = 0; i < curveCount; ++i)
        total += segments[i];
    // This is an upper bound, not an equality. With 12 indices, segment counts 2 and 1 need 3 * 4
    // = 12 and pass, while 2 and 2 need 16 and fail. Counts that use fewer indices than given are
    // accepted.
    if (total * 4 > static_cast<__int128>(indexCount))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "sum of 'segmentPerCurve' elements must correspond to 'num_indices'",
                  nullptr);
}

// The nine visibility flags of a curve, in the order kzrCurveSetVisibility
// sets them.
constexpr uint32_t kCurveVisibilityFlags[] = {
    KZR_CURVE_VISIBILITY_PRIMARY_ONLY_FLAG,   KZR_CURVE_VISIBILITY_SHADOW,
    KZR_CURVE_VISIBILITY_REFLECTION,          KZR_CURVE_VISIBILITY_REFRACTION,
    KZR_CURVE_VISIBILITY_TRANSPARENT,         KZR_CURVE_VISIBILITY_DIFFUSE,
    KZR_CURVE_VISIBILITY_GLOSSY_REFLECTION,   KZR_CURVE_VISIBILITY_GLOSSY_REFRACTION,
    KZR_CURVE_VISIBILITY_LIGHT};

// The flags double as property keys of the curve node. This list keeps the setter from writing an
// int over some other curve property, such as a count, when the host passes that property's key.
// The info query uses it too, to recognise the keys that hold an int.
bool IsCurveVisibilityFlag(uint32_t flag)
{
    for (uint32_t known : kCurveVisibilityFlags) {
        if (flag == known)
            return true;
    }
    return false;
}

// Sets one flag and notifies for it. The value is stored as the host gave it, not reduced to 0 or
// 1, and a query returns that same int.
void SetCurveVisibilityFlag(kzr_curve_t curve, uint32_t flag, int value)
{
    // The flag is judged before the handle.
    if (!IsCurveVisibilityFlag(flag))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "bad flag argument", nullptr);
    SGNode* node = RequireNode(curve, N::Curve);
    StoreAndNotify(node, flag, SGInt{value});
}

// The callers resolve the handle in the argument list, so a bad handle is reported before a null
// matrix. The null test must stay first in the body because both steps after it read through
// `values`. The matrix is checked before it is stored, so a rejected one leaves the old transform
// in place.
void SetTransform(SGNode* node, uint32_t key, int transpose, const float* values)
{
    if (!values)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
    RequireFiniteMatrix(values, node);
    StoreAndNotify(node, key, ReadMatrix(values, transpose));
}

// The first step of every query: the size of the property as stored (the
// property must exist), and of a name its text with the terminating zero.
size_t StoredSize(const SGNode* node, uint32_t key)
{
    // For an array property this is the size of the stored pointer object, not of the elements it
    // points to. The queries therefore replace the result for their array keys. Looking the
    // property up first also means that a key the node lacks fails before any size or value is
    // reported.
    const size_t size = node->properties.GetIProperty(key).GetTypeSize();
    if (key == KZR_OBJECT_NAME)
        return node->properties.GetProperty<SGString>(key).size() + 1;
    return size;
}

// T must be the exact type stored under the key. The host's buffer was checked against the stored
// size, while the copy here writes sizeof(T) bytes, so the two must agree. For a node property
// this copies the pointer itself, which the host receives as a handle.
template <class T>
void CopyValue(const SGNode* node, uint32_t key, void* data)
{
    const T& value = node->properties.GetProperty<T>(key);
    std::memcpy(data, &value, sizeof(T));
}

// Writes the text and its terminating zero, the same length StoredSize reports for
// KZR_OBJECT_NAME: a name of 5 characters takes 6 bytes.
void CopyName(const SGNode* node, void* data)
{
    const SGString& name = node->properties.GetProperty<SGString>(KZR_OBJECT_NAME);
    std::memcpy(data, name.c_str(), name.size() + 1);
}

// Copies `bytes` from a shared array of the node (nothing for no bytes).
template <class T>
void CopyArrayBytes(const SGNode* node, uint32_t key, uint64_t bytes, void* data)
{
    // Returning early lets an empty array, stored as a null pointer, answer as a valid query of
    // size zero. Past this point a null pointer means that the count and the array disagree, which
    // is reported as an internal error.
    if (bytes == 0)
        return;
    const std::shared_ptr<T[]>& array = node->properties.GetProperty<std::shared_ptr<T[]>>(key);
    if (!array)
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "object data missing", nullptr);
    std::memcpy(data, array.get(), bytes);
}

// The shared frame of the volume, grid, buffer and curve queries: size first,
// a null buffer only learns it, a smaller buffer fails with an empty text,
// then `write` fills the buffer.
template <class Write>
kzr_status AnswerQuery(size_t needed, size_t size, void* data, size_t* sizeRet, Write&& write)
{
    // `write` may fill no more than `needed` bytes, since that is the size the buffer was checked
    // against. It runs before the size is stored, so when it throws for a key it has no case for,
    // `sizeRet` is not written here. A call that only asks for the size does not run `write`, and
    // so does not reach that failure.
    if (InfoBufferReady(needed, size, data))
        write();
    StoreInfoSize(needed, sizeRet);
    return KZR_SUCCESS;
}

[[noreturn]] void FailNoValue(const char* message = "")
{
    KZR_THROW(KZR_ERROR_INVALID_PARAMETER, message, nullptr);
}

// Lookup tables: the count key follows its table key.
uint32_t LookupCountKey(uint32_t tableKey)
{
    // Relies on the numbering of the volume parameters: each of the three lookup table keys must
    // be directly followed by its count key. SetLookup writes through this rule and the volume
    // query reads through it, so renumbering the parameters would break both.
    return tableKey + 1;
}

// Replaces a whole table; entries are not merged with the old ones. A count of 5 copies 60 bytes.
// A count of zero is accepted, with or without a pointer, and leaves an empty table. The product
// cannot overflow because the count has 32 bits.
void SetLookup(kzr_hetero_volume_t volume, uint32_t tableKey, const float* values, uint32_t count)
{
    SGNode* node = RequireNode(volume, N::HeteroVolume);
    const uint64_t bytes = uint64_t{count} * 12; // three floats per entry
    if (!values && count != 0)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
    // Copied before anything is stored, so that running out of memory
    // changes nothing. Count and table are both stored before the engines
    // hear of either (count first): a listener that fails on the count
    // cannot leave a count that does not match the table.
    SGByteArray table = CopyHostArray<unsigned char>(values, bytes);
    node->properties.GetProperty<SGByteArray>(tableKey); // both keys checked before either changes
    // SetProperty is used here in place of StoreAndNotify, which would announce the count while
    // the old table was still in the node.
    node->properties.SetProperty(LookupCountKey(tableKey), SGUInt{count});
    node->properties.SetProperty(tableKey, std::move(table));
    node->NotifyPropertyChanged(LookupCountKey(tableKey), nullptr);
    node->NotifyPropertyChanged(tableKey, nullptr);
}

// The context comes in as a parameter because this is a free function and the lookup of the grid
// is a member of KzrContext. Both handles are resolved before the store, so a failed lookup leaves
// the previous grid in place.
void SetGrid(kzr_hetero_volume_t volume, uint32_t key, kzr_grid_t grid, const KzrContext& owner)
{
    SGNode* node = RequireNode(volume, N::HeteroVolume);
    SGNode* gridNode = owner.OptionalOwnNode(grid, N::Grid);
    StoreAndNotify(node, key, gridNode);
}

void SetScale(kzr_hetero_volume_t volume, uint32_t key, float scale)
{
    SGNode* node = RequireNode(volume, N::HeteroVolume);
    StoreAndNotify(node, key, scale);
}

} // namespace

kzr_status KzrContext::kzrContextCreateBuffer_impl(kzr_context_t context, const kzr_buffer_desc* buffer_desc,
                                                   const void* data, kzr_buffer_t* out_buffer)
{
    // Failures leave the body as exceptions that pass to RunOperation; the body itself returns
    // only the status of success or of the final delivery. The other entries of the file are built
    // the same way.
    return RunOperation([&] {
        ClearOut(out_buffer);
        // A handle of the wrong type is reported ahead of the argument checks, but a null context
        // is let through and only meets RequireNode after them. A call with both a null context
        // and a null descriptor therefore fails with the null argument text.
        if (context && AsNode(context)->type != N::Context)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid argument type", AsNode(context));
        if (!buffer_desc || !data || !out_buffer)
            FailNullArgument();
        if (buffer_desc->element_type != KZR_BUFFER_ELEMENT_TYPE_INT32 &&
            buffer_desc->element_type != KZR_BUFFER_ELEMENT_TYPE_FLOAT32)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid element_type", nullptr);
        SGNode* contextNode = RequireNode(context);
        // Every component takes four bytes.
        uint64_t components = 0;
        uint64_t bytes = 0;
        // Both products are checked, so the size can be trusted to fit 64 bits when the query
        // multiplies it out again. 100 elements of 4 channels give 400 components and 1600 bytes.
        // Unlike a curve or a grid, a buffer may not be empty: a zero in either factor makes
        // `bytes` zero and fails.
        if (!CheckedMultiply(buffer_desc->nb_element, buffer_desc->element_channel_size, components) ||
            !CheckedMultiply(components, 4, bytes) || bytes == 0)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid buffer size", nullptr);
        // The copy is made before the references are taken and the node is created, so a failed
        // allocation ends the call with neither of them begun.
        SGByteArray copy = CopyHostArray<unsigned char>(data, bytes);
        const kzr_buffer_desc desc = *buffer_desc;
        const CreationReferences refs = TakeReferences(contextNode, EngineReference::Held);
        SGNode* node = CreateObject(refs, N::Buffer, [&](SGNode* buffer) {
            StoreAndNotify(buffer, KZR_BUFFER_DATA, std::move(copy));
            StoreAndNotify(buffer, KZR_BUFFER_DESC, desc);
        });
        return Deliver(node, out_buffer);
    });
}

kzr_status KzrContext::kzrContextCreateCurve_impl(kzr_context_t context, kzr_curve_t* out_curve,
                                                  size_t num_control_points, const kzr_float* control_points_data,
                                                  kzr_int control_points_stride, size_t num_indices,
                                                  kzr_uint curve_count, const kzr_uint* indices_data,
                                                  const kzr_float* radius, const kzr_float* texture_uv,
                                                  const kzr_int* segment_per_curve, kzr_uint creation_flag)
{
    return RunOperation([&] {
        ClearOut(out_curve);
        // The order of the checks decides which error a host sees when several arguments are bad:
        // context, stride, output pointer, sizes, arrays, then the segment sum. The stride test
        // must stay ahead of ComputeCurveSizes, which needs a positive stride.
        SGNode* contextNode = RequireContext(context);
        // A control point holds at least three floats.
        if (control_points_stride < 12)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid controlPointsStride", nullptr);
        if (!out_curve)
            FailNullArgument();
        const CurveSizes sizes =
            ComputeCurveSizes(num_control_points, control_points_stride, num_indices, curve_count, creation_flag);
        RequireArray(control_points_data, sizes.controlPoints);
        RequireArray(indices_data, sizes.indices);
        RequireArray(radius, sizes.radii);
        // Must come before the segment sum below, which reads one int per curve through this
        // pointer.
        RequireArray(segment_per_curve, sizes.segments);
        if (curve_count != 0)
            RequireIndicesForSegments(segment_per_curve, curve_count, num_indices);

        SGByteArray points = CopyHostArray<unsigned char>(control_points_data, sizes.controlPoints);
        SGByteArray indices = CopyHostArray<unsigned char>(indices_data, sizes.indices);
        SGFloatArray radii = CopyHostArray<float>(radius, sizes.radii);
        SGIntArray segments = CopyHostArray<int>(segment_per_curve, sizes.segments);
        // Texture coordinates are the one optional array: null is accepted whatever the curve
        // count. In that case the property is not touched during creation, and the query reports
        // zero bytes when it finds no array there.
        SGFloatArray uv;
        if (texture_uv)
            uv = CopyHostArray<float>(texture_uv, sizes.uv);

        const CreationReferences refs = TakeReferences(contextNode, EngineReference::Held);
        // Listeners hear of each property as it is stored, so this order is visible to them. The
        // point and index counts come before their arrays. The creation flag comes last, so the
        // number of radii can be worked out from the node only after that. The arrays are moved
        // into the properties, which means that the callback can fill just one node.
        SGNode* node = CreateObject(refs, N::Curve, [&](SGNode* curve) {
            StoreAndNotify(curve, KZR_CURVE_CONTROLPOINTS_COUNT, SGUInt64{num_control_points});
            StoreAndNotify(curve, KZR_CURVE_CONTROLPOINTS_DATA, std::move(points));
            StoreAndNotify(curve, KZR_CURVE_CONTROLPOINTS_STRIDE, SGInt{control_points_stride});
            StoreAndNotify(curve, KZR_CURVE_INDICES_COUNT, SGUInt64{num_indices});
            StoreAndNotify(curve, KZR_CURVE_INDICES_DATA, std::move(indices));
            StoreAndNotify(curve, KZR_CURVE_RADIUS, std::move(radii));
            if (texture_uv)
                StoreAndNotify(curve, KZR_CURVE_UV, std::move(uv));
            StoreAndNotify(curve, KZR_CURVE_COUNT_CURVE, SGUInt{curve_count});
            StoreAndNotify(curve, KZR_CURVE_SEGMENTS_PER_CURVE, std::move(segments));
            StoreAndNotify(curve, KZR_CURVE_CREATION_FLAG, SGUInt{creation_flag});
        });
        return Deliver(node, out_curve);
    });
}

kzr_status KzrContext::kzrContextCreateGrid_impl(kzr_context_t context, kzr_grid_t* out_grid, size_t size_x,
                                                 size_t size_y, size_t size_z, const void* indices,
                                                 size_t index_count, kzr_grid_indices_topology topology,
                                                 const void* grid_data, size_t grid_data_size,
                                                 kzr_uint /*grid_data_topology*/)
{
    return RunOperation([&] {
        ClearOut(out_grid);
        if (!context)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
        // One 32-bit value per listed cell.
        uint64_t valueBytes = 0;
        // The host's byte size must match the cell count exactly: 1000 cells need 4000 bytes. An
        // overflowing product fails with the same message, before `valueBytes` is compared. Zero
        // cells with zero bytes pass, and both arrays may then be null.
        if (!CheckedMultiply(index_count, 4, valueBytes) || valueBytes != grid_data_size)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "wrong gridData_SizeByte", nullptr);
        const uint64_t indexBytesEach = GridIndexBytes(topology);
        if (indexBytesEach == 0)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "wrong indicesListTopology", nullptr);
        SGNode* contextNode = RequireContext(context);
        uint64_t indexBytes = 0;
        // Needs its own check although the value size has already passed, because an index is
        // wider than a value. A count of 2^61 gives 2^63 bytes of values, which fits, but 2^64
        // bytes of 8-byte indices, which does not.
        if (!CheckedMultiply(index_count, indexBytesEach, indexBytes))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid grid size", nullptr);
        if (!out_grid)
            FailNullArgument();
        RequireArray(indices, indexBytes);
        RequireArray(grid_data, grid_data_size);

        const CreationReferences refs = TakeReferences(contextNode, EngineReference::Held);
        SGByteArray values = CopyHostArray<unsigned char>(grid_data, grid_data_size);
        SGByteArray cells = CopyHostArray<unsigned char>(indices, indexBytes);
        // The topology is stored last, so a listener that wants the byte size of the indices has
        // both of its factors only at that point. The byte size of the values is stored as well,
        // and the query reads it back instead of computing it again.
        SGNode* node = CreateObject(refs, N::Grid, [&](SGNode* grid) {
            StoreAndNotify(grid, KZR_GRID_SIZE_X, SGUInt64{size_x});
            StoreAndNotify(grid, KZR_GRID_SIZE_Y, SGUInt64{size_y});
            StoreAndNotify(grid, KZR_GRID_SIZE_Z, SGUInt64{size_z});
            StoreAndNotify(grid, KZR_GRID_DATA, std::move(values));
            StoreAndNotify(grid, KZR_GRID_DATA_SIZEBYTE, SGUInt64{grid_data_size});
            StoreAndNotify(grid, KZR_GRID_INDICES, std::move(cells));
            StoreAndNotify(grid, KZR_GRID_INDICES_COUNT, SGUInt64{index_count});
            StoreAndNotify(grid, KZR_GRID_INDICES_TOPOLOGY, topology);
        });
        return Deliver(node, out_grid);
    });
}

kzr_status KzrContext::kzrCurveSetVisibilityFlag_impl(kzr_curve_t curve, kzr_curve_parameter flag, kzr_int visible)
{
    return RunOperation([&] {
        SetCurveVisibilityFlag(curve, flag, visible);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrCurveSetVisibility_impl(kzr_curve_t curve, kzr_int visible)
{
    return RunOperation([&] {
        // Flag by flag; the first that fails stops the call, and the flags
        // set before it keep their new value.
        for (uint32_t flag : kCurveVisibilityFlags) {
            // The three kinds of failure caught here all become one status with one text, so the
            // host does not learn which flag or which cause stopped the call. Exceptions of other
            // types pass on to RunOperation unchanged.
            try {
                SetCurveVisibilityFlag(curve, flag, visible);
            } catch (const ObException&) {
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "error", nullptr);
            } catch (const ObrinSG::property_not_found_error&) {
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "error", nullptr);
            } catch (const ObrinSG::property_type_error&) {
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "error", nullptr);
            }
        }
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrCurveGetInfo_impl(kzr_curve_t curve, kzr_curve_parameter key, size_t size, void* data,
                                            size_t* size_ret)
{
    return RunOperation([&] {
        const SGNode* node = RequireNode(curve, N::Curve);
        const SGPropertySet& p = node->properties;
        // Comes first so that a key the node does not have fails here. The value stays in force
        // for the scalar, matrix and node keys; the switch below replaces it for the arrays, whose
        // lengths follow from the stored counts.
        size_t needed = StoredSize(node, key);
        const uint64_t indexCount = p.GetProperty<SGUInt64>(KZR_CURVE_INDICES_COUNT);
        const uint32_t curveCount = p.GetProperty<SGUInt>(KZR_CURVE_COUNT_CURVE);
        switch (key) {
        case KZR_CURVE_CONTROLPOINTS_DATA: {
            // Widened to a signed 64-bit value so that a negative stride is caught before the cast
            // to unsigned. No byte size is stored for the points, so it is multiplied out again: 8
            // points with stride 16 report 128 bytes.
            const int64_t stride = p.GetProperty<SGInt>(KZR_CURVE_CONTROLPOINTS_STRIDE);
            uint64_t bytes = 0;
            if (stride < 0 ||
                !CheckedMultiply(p.GetProperty<SGUInt64>(KZR_CURVE_CONTROLPOINTS_COUNT), uint64_t(stride), bytes))
                FailNoValue();
            needed = bytes;
            break;
        }
        case KZR_CURVE_INDICES_DATA:
            needed = indexCount * 4;
            break;
        case KZR_CURVE_RADIUS:
            needed = CurveRadiusCount(indexCount, curveCount, p.GetProperty<SGUInt>(KZR_CURVE_CREATION_FLAG)) * 4;
            break;
        case KZR_CURVE_UV:
            // Two floats per curve, or zero when the curve has no texture coordinates. The zero
            // also keeps CopyArrayBytes from treating the missing array as an error.
            needed = p.GetProperty<SGFloatArray>(KZR_CURVE_UV) ? uint64_t{curveCount} * 8 : 0;
            break;
        case KZR_CURVE_SEGMENTS_PER_CURVE:
            needed = uint64_t{curveCount} * 4;
            break;
        default:
            break;
        }
        // `needed` is captured by reference and has its final value here, so the array cases copy
        // exactly the number of bytes the host's buffer was checked for. Each case must name the
        // type that creation or the setters stored under its key; the index and point arrays are
        // kept as bytes, the radii and uv as floats, the segments as ints.
        return AnswerQuery(needed, size, data, size_ret, [&] {
            switch (key) {
            case KZR_CURVE_TRANSFORM: CopyValue<Kaltor::matrix>(node, key, data); return;
            case KZR_CURVE_MATERIAL: CopyValue<SGNode*>(node, key, data); return;
            case KZR_CURVE_CONTROLPOINTS_STRIDE: CopyValue<SGInt>(node, key, data); return;
            case KZR_CURVE_COUNT_CURVE:
            case KZR_CURVE_CREATION_FLAG: CopyValue<SGUInt>(node, key, data); return;
            case KZR_CURVE_CONTROLPOINTS_COUNT:
            case KZR_CURVE_INDICES_COUNT: CopyValue<SGUInt64>(node, key, data); return;
            case KZR_CURVE_CONTROLPOINTS_DATA:
            case KZR_CURVE_INDICES_DATA: CopyArrayBytes<unsigned char>(node, key, needed, data); return;
            case KZR_CURVE_RADIUS:
            case KZR_CURVE_UV: CopyArrayBytes<float>(node, key, needed, data); return;
            case KZR_CURVE_SEGMENTS_PER_CURVE: CopyArrayBytes<int>(node, key, needed, data); return;
            case KZR_CURVE_NAME: CopyName(node, data); return;
            default:
                if (IsCurveVisibilityFlag(key)) {
                    CopyValue<SGInt>(node, key, data);
                    return;
                }
                FailNoValue();
            }
        });
    });
}

kzr_status KzrContext::kzrCurveSetMaterial_impl(kzr_curve_t curve, kzr_material_node_t material)
{
    return RunOperation([&] {
        // Both handles are resolved before the store, so a bad material leaves the old one in
        // place. The property holds a plain node pointer, the type that the query copies out for
        // KZR_CURVE_MATERIAL.
        SGNode* node = RequireNode(curve, N::Curve);
        SGNode* materialNode = OptionalOwnNode(material, N::MaterialNode);
        StoreAndNotify(node, KZR_CURVE_MATERIAL, materialNode);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrCurveSetTransform_impl(kzr_curve_t curve, kzr_int transpose, const kzr_float* transform)
{
    return RunOperation([&] {
        SetTransform(RequireNode(curve, N::Curve), KZR_CURVE_TRANSFORM, transpose, transform);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrHeteroVolumeGetInfo_impl(kzr_hetero_volume_t volume, kzr_hetero_volume_parameter key,
                                                   size_t size, void* data, size_t* size_ret)
{
    return RunOperation([&] {
        const SGNode* node = RequireNode(volume, N::HeteroVolume);
        size_t needed = StoredSize(node, key);
        // The count keys are not included: they hold a plain integer whose stored size is already
        // right.
        const bool isTable = key == KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES ||
                             key == KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES ||
                             key == KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES;
        // Three floats per entry, as in SetLookup: a stored count of 5 reports 60 bytes. This
        // agrees with the table because SetLookup stores count and table together.
        if (isTable)
            needed = uint64_t{node->properties.GetProperty<SGUInt>(LookupCountKey(key))} * 12;
        return AnswerQuery(needed, size, data, size_ret, [&] {
            switch (key) {
            case KZR_HETEROVOLUME_TRANSFORM: CopyValue<Kaltor::matrix>(node, key, data); return;
            case KZR_HETEROVOLUME_ALBEDO_GRID:
            case KZR_HETEROVOLUME_DENSITY_GRID:
            case KZR_HETEROVOLUME_EMISSION_GRID: CopyValue<SGNode*>(node, key, data); return;
            case KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES:
            case KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES:
            case KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES:
                CopyArrayBytes<unsigned char>(node, key, needed, data);
                return;
            case KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES_COUNT:
            case KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES_COUNT:
            case KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES_COUNT: CopyValue<SGUInt>(node, key, data); return;
            case KZR_HETEROVOLUME_ALBEDO_SCALE:
            case KZR_HETEROVOLUME_DENSITY_SCALE:
            case KZR_HETEROVOLUME_EMISSION_SCALE: CopyValue<float>(node, key, data); return;
            case KZR_OBJECT_NAME: CopyName(node, data); return;
            default: FailNoValue();
            }
        });
    });
}

kzr_status KzrContext::kzrHeteroVolumeSetTransform_impl(kzr_hetero_volume_t volume, kzr_int transpose,
                                                        const kzr_float* transform)
{
    return RunOperation([&] {
        SetTransform(RequireNode(volume, N::HeteroVolume), KZR_HETEROVOLUME_TRANSFORM, transpose, transform);
        return KZR_SUCCESS;
    });
}

// The grid, lookup and scale setters of a volume: (entry, value parameters, helper, key, helper
// arguments after the key).
#define KZR_VOLUME_SETTERS(X) \
    X(kzrHeteroVolumeSetEmissionGrid, (kzr_grid_t grid), SetGrid, KZR_HETEROVOLUME_EMISSION_GRID, (grid, *this)) \
    X(kzrHeteroVolumeSetDensityGrid, (kzr_grid_t grid), SetGrid, KZR_HETEROVOLUME_DENSITY_GRID, (grid, *this)) \
    X(kzrHeteroVolumeSetAlbedoGrid, (kzr_grid_t grid), SetGrid, KZR_HETEROVOLUME_ALBEDO_GRID, (grid, *this)) \
    X(kzrHeteroVolumeSetEmissionLookup, (const kzr_float* values, kzr_uint count), \
      SetLookup, KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES, (values, count)) \
    X(kzrHeteroVolumeSetDensityLookup, (const kzr_float* values, kzr_uint count), \
      SetLookup, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES, (values, count)) \
    X(kzrHeteroVolumeSetAlbedoLookup, (const kzr_float* values, kzr_uint count), \
      SetLookup, KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES, (values, count)) \
    X(kzrHeteroVolumeSetAlbedoScale, (kzr_float scale), SetScale, KZR_HETEROVOLUME_ALBEDO_SCALE, (scale)) \
    X(kzrHeteroVolumeSetEmissionScale, (kzr_float scale), SetScale, KZR_HETEROVOLUME_EMISSION_SCALE, (scale)) \
    X(kzrHeteroVolumeSetDensityScale, (kzr_float scale), SetScale, KZR_HETEROVOLUME_DENSITY_SCALE, (scale))

// Strips the parentheses that let a list of several parameters, with its commas, travel through
// the table as a single macro argument.
#define KZR_UNPARENTHESISE(...) __VA_ARGS__
// Turns one row of the table into a complete entry. The row for kzrHeteroVolumeSetAlbedoLookup
// becomes kzrHeteroVolumeSetAlbedoLookup_impl(volume, values, count), whose body calls
// SetLookup(volume, KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES, values, count). The names in a row's
// last column must match the parameter names in its second, and *this there is the context the
// entry was called on.
#define KZR_VOLUME_SETTER(entry, params, helper, key, args)                                              \
    kzr_status KzrContext::entry##_impl(kzr_hetero_volume_t volume, KZR_UNPARENTHESISE params)           \
    {                                                                                                    \
        return RunOperation([&] {                                                                        \
            helper(volume, key, KZR_UNPARENTHESISE args);                                                \
            return KZR_SUCCESS;                                                                          \
        });                                                                                              \
    }
// Defines the nine setters. A further one takes a new row in the table and a matching declaration
// in KzrContext.
KZR_VOLUME_SETTERS(KZR_VOLUME_SETTER)
#undef KZR_VOLUME_SETTER
#undef KZR_UNPARENTHESISE

kzr_status KzrContext::kzrGridGetInfo_impl(kzr_grid_t grid, kzr_grid_parameter key, size_t size, void* data,
                                           size_t* size_ret)
{
    return RunOperation([&] {
        const SGNode* node = RequireNode(grid, N::Grid);
        const SGPropertySet& p = node->properties;
        size_t needed = StoredSize(node, key);
        // The byte size was stored at creation, when it was checked to be four times the cell
        // count.
        if (key == KZR_GRID_DATA) {
            needed = p.GetProperty<SGUInt64>(KZR_GRID_DATA_SIZEBYTE);
        } else if (key == KZR_GRID_INDICES) {
            // 1000 cells report 12000 bytes in a three-coordinate layout and 8000 in a linear one.
            // A stored value that is no known layout has no size to report, so the query fails
            // even when only the size is asked for.
            const uint64_t each = GridIndexBytes(p.GetProperty<kzr_grid_indices_topology>(KZR_GRID_INDICES_TOPOLOGY));
            if (each == 0)
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "wrong indicesListTopology", nullptr);
            uint64_t bytes = 0;
            if (!CheckedMultiply(p.GetProperty<SGUInt64>(KZR_GRID_INDICES_COUNT), each, bytes))
                FailNoValue();
            needed = bytes;
        }
        return AnswerQuery(needed, size, data, size_ret, [&] {
            switch (key) {
            case KZR_GRID_SIZE_X:
            case KZR_GRID_SIZE_Y:
            case KZR_GRID_SIZE_Z:
            case KZR_GRID_DATA_SIZEBYTE:
            case KZR_GRID_INDICES_COUNT: CopyValue<SGUInt64>(node, key, data); return;
            case KZR_GRID_DATA:
            case KZR_GRID_INDICES: CopyArrayBytes<unsigned char>(node, key, needed, data); return;
            case KZR_GRID_INDICES_TOPOLOGY: CopyValue<kzr_grid_indices_topology>(node, key, data); return;
            case KZR_OBJECT_NAME: CopyName(node, data); return;
            default: FailNoValue();
            }
        });
    });
}

kzr_status KzrContext::kzrBufferGetInfo_impl(kzr_buffer_t buffer, kzr_buffer_info key, size_t size, void* data,
                                             size_t* size_ret)
{
    return RunOperation([&] {
        const SGNode* node = RequireNode(buffer, N::Buffer);
        size_t needed = StoredSize(node, key);
        // The byte size is not stored, so it is derived from the description. The first factor is
        // widened to 64 bits before the product is formed: 100 elements of 4 channels report 1600
        // bytes, the amount copied at creation.
        if (key == KZR_BUFFER_DATA) {
            const kzr_buffer_desc& desc = node->properties.GetProperty<kzr_buffer_desc>(KZR_BUFFER_DESC);
            if (desc.element_type != KZR_BUFFER_ELEMENT_TYPE_INT32 &&
                desc.element_type != KZR_BUFFER_ELEMENT_TYPE_FLOAT32)
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid element_type", nullptr);
            // Creation made sure this product fits.
            needed = uint64_t{desc.nb_element} * desc.element_channel_size * 4;
        }
        // The description goes out as the whole structure and the data as raw bytes, whatever the
        // element type, since creation stored them in those forms.
        return AnswerQuery(needed, size, data, size_ret, [&] {
            switch (key) {
            case KZR_BUFFER_DESC: CopyValue<kzr_buffer_desc>(node, key, data); return;
            case KZR_BUFFER_DATA: CopyArrayBytes<unsigned char>(node, key, needed, data); return;
            case KZR_OBJECT_NAME: CopyName(node, data); return;
            default: FailNoValue("Invalid buffer info requested");
            }
        });
    });
}
