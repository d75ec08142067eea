/*
 * Refuses unusable host input by throwing at the first problem found, and turns float pixels into
 * half floats. The functions keep no state between calls. One order matters:
 * deliverFrameBufferPixels in the header treats every type but FLOAT16 as 32-bit floats, so
 * checkFrameBufferFormat has to accept the format first.
 */
#include "engineplugin/InputChecks.h"

#include <climits>
#include <string>

#include <Imath/half.h>
#include <Kaltor.h>
#include <ObException.h>

namespace Tarnel
{
namespace
{
constexpr const char* kCannotCreateMesh = "Tarnel: Can't create Mesh Tarnel object";

// A refusal in the form the engines' own failures take: the operation's
// text, then the reason.
[[noreturn]] void refuseMesh(const char* reason, SGNode* object)
{
    const std::string text = std::string(kCannotCreateMesh) + " //// TARNELERROR: " + reason;
    KZR_THROW(KZR_ERROR_INVALID_PARAMETER, text, object);
}
} // namespace

uint32_t meshTexcoordDimension(const kzr_mesh_info* info, SGNode* object)
{
    uint32_t dimension = 2;
    for (const kzr_mesh_info* pair = info; pair && pair[0] != 0; pair += 2)
    {
        // The key is tested first, so the value of an unknown key is not read. A list of
        // (KZR_MESH_UV_DIM, 2), (KZR_MESH_UV_DIM, 3), 0 gives 3.
        if (pair[0] != KZR_MESH_UV_DIM || (pair[1] != 2 && pair[1] != 3))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", object);
        dimension = pair[1];
    }
    return dimension;
}

void checkFrameBufferFormat(const kzr_framebuffer_format& format, SGNode* object)
{
    if (format.num_components != 4)
        KZR_THROW(KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT,
                  "TarnelFrameBuffer: Cannot use non-4 component format as a framebuffer", object);
    if (format.type != KZR_COMPONENT_TYPE_FLOAT32 && format.type != KZR_COMPONENT_TYPE_FLOAT16)
        KZR_THROW(KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT,
                  "TarnelFrameBuffer: Cannot use non-float image types as a framebuffer", object);
}

void packHalfFloats(const float* values, uint64_t count, uint16_t* out)
{
    // Values beyond the half range become infinity; 1.0f is stored as 0x3C00.
    for (uint64_t i = 0; i < count; ++i)
        out[i] = Imath::half(values[i]).bits();
}

uint64_t checkMeshInput(const float* vertices, const int32_t* vertexIndices, const int32_t* numFaceVertices,
                        uint64_t numFaces, std::initializer_list<uint64_t> counts, SGNode* object)
{
    // A null size array is accepted only with zero faces; the loop below then does not run and the
    // total is 0.
    if (numFaces && !numFaceVertices)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", object);
    if (!vertices)
        refuseMesh("vtxptr is 0", object);
    if (!vertexIndices)
        refuseMesh("vtxidx is 0", object);
    if (numFaces > static_cast<uint64_t>(INT_MAX))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Tarnel: too many faces", object);
    for (const uint64_t count : counts)
        if (count > static_cast<uint64_t>(INT_MAX))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Tarnel: mesh array count out of range", object);
    uint64_t indexCount = 0;
    for (uint64_t i = 0; i < numFaces; ++i)
    {
        // Testing the size before the cast keeps a negative one from turning into a huge unsigned
        // count. Sizes 3, 4, 4 give a total of 11.
        if (numFaceVertices[i] != 3 && numFaceVertices[i] != 4)
            refuseMesh("we only support 3 or 4 vtx per face", object);
        indexCount += static_cast<uint64_t>(numFaceVertices[i]);
    }
    return indexCount;
}
} // namespace Tarnel
