// libFuzzer target: meshes made through kzrContextCreateMeshEx2 from fuzzed
// arrays, then placed, subdivided, given vertex values and rendered at 8 x 8.
// The arrays the harness hands over always hold what their counts and
// strides promise for faces of 3 or 4 corners, as the interface requires of
// a host; the face sizes, index values and strides are the input's, and one
// count may be an absurd one, which the kit must refuse without reading.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KzrHost.h"

namespace
{
// Cursor over the input that yields zeros once the bytes run out, so a short input still gives a
// complete, repeatable set of parameters.
class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t u32()
    {
        uint32_t v = 0;
        // The lowest byte comes first whatever the host's byte order: 01 02 00 00 gives 513.
        for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
        return v;
    }
    float f32()
    {
        const uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof(v));
        return v;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The byte is sign-extended, so 0xFF becomes -1 and the range is -128 to 127; negative indices and
// ones past the vertex count both occur.
int32_t smallIndex(Bytes& in) { return static_cast<int8_t>(in.u8()); }
float smallFloat(Bytes& in) { return static_cast<int8_t>(in.u8()) / 16.f; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    const size_t vertexCount = in.u8() % 17, normalCount = in.u8() % 9, uvCount = in.u8() % 9;
    const int layers = in.u8() % 4; // 3 must be refused
    const int uvDim = 2 + (in.u8() & 1);
    // Strides count elements here and are multiplied by 4 into bytes for the call.
    const int vertexStride = 3 + in.u8() % 3, indexStride = 1 + (in.u8() & 1);
    const size_t faceCount = in.u8() % 9;
    // Values 1 to 4 each falsify one count in the call below; 0 and 5 to 7 leave all counts true.
    const uint8_t lie = in.u8() % 8;

    // The spare element keeps the vector non-empty, so data() points at real storage even for zero
    // faces.
    std::vector<int32_t> faceSizes(faceCount + 1);
    size_t indexCount = 0;
    for (size_t f = 0; f < faceCount; ++f)
    {
        const uint8_t b = in.u8();
        // A byte divisible by 8 takes a raw 32-bit size, possibly negative or huge; otherwise even
        // gives 3 and odd gives 4, so 10 makes a triangle and 9 a quad.
        faceSizes[f] = b % 8 == 0 ? static_cast<int32_t>(in.u32()) : 3 + (b & 1);
        // A face of any other size still adds 4 indices, which bounds the arrays however large the
        // claimed size is.
        indexCount += faceSizes[f] == 3 || faceSizes[f] == 4 ? faceSizes[f] : 4;
    }
    // Slots between width and stride stay zero: at stride 5 and width 3, the second vertex starts
    // at element 5 and elements 3 and 4 are padding.
    auto floats = [&](size_t count, int stride, int width) {
        std::vector<float> out(count * stride + 1);
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < width; ++c) out[i * stride + c] = smallFloat(in);
        return out;
    };
    auto indices = [&](size_t count) {
        std::vector<int32_t> out(count * indexStride + 1);
        for (size_t i = 0; i < count; ++i) out[i * indexStride] = smallIndex(in);
        return out;
    };
    const std::vector<float> vertices = floats(vertexCount, vertexStride, 3);
    const std::vector<float> normals = floats(normalCount, 3, 3);
    const std::vector<float> uv0 = floats(uvCount, uvDim, uvDim), uv1 = floats(uvCount, uvDim, uvDim);
    const std::vector<int32_t> vertexIndices = indices(indexCount), normalIndices = indices(indexCount);
    const std::vector<int32_t> uvIndices0 = indices(indexCount), uvIndices1 = indices(indexCount);

    // One count may lie, past INT_MAX: it must be refused before any read.
    const size_t huge = (size_t{1} << 32) + 4;
    const float* texcoords[2] = {uv0.data(), uv1.data()};
    size_t texcoordCounts[2] = {uvCount, uvCount};
    const int32_t texcoordStrides[2] = {4 * uvDim, 4 * uvDim};
    const int32_t* texcoordIndices[2] = {uvIndices0.data(), uvIndices1.data()};
    const int32_t texcoordIndexStrides[2] = {4 * indexStride, 4 * indexStride};
    // huge is 2^32 + 4, so narrowing it to 32 bits before checking would turn it into a plausible
    // 4.
    if (lie == 3)
        texcoordCounts[0] = huge;
    const kzr_mesh_info info[] = {0x518, static_cast<kzr_mesh_info>(uvDim), 0};

    KzrHost host;
    kzr_shape_t mesh = nullptr;
    const kzr_status status = kzrContextCreateMeshEx2(
        host.context(), vertices.data(), lie == 1 ? huge : vertexCount, 4 * vertexStride,
        normalCount ? normals.data() : nullptr, lie == 2 ? huge : normalCount, 12, nullptr, 0, 0, layers, texcoords,
        texcoordCounts, texcoordStrides, vertexIndices.data(), 4 * indexStride,
        normalCount ? normalIndices.data() : nullptr, 4 * indexStride, texcoordIndices, texcoordIndexStrides,
        faceSizes.data(), lie == 4 ? (size_t{1} << 31) : faceCount, info, &mesh);
    // A refusal is an ordinary outcome here, for honest counts as well as false ones.
    if (status != KZR_SUCCESS)
        return 0;
    host.keep(mesh);
    kzrSceneAttachShape(host.scene(), mesh);

    // Each bit enables a step on its own, except bit 2, which only alters the transform call;
    // exhausted input gives 0 and the plain mesh is rendered.
    const uint8_t steps = in.u8();
    if (steps & 1)
    {
        float m[16];
        // Raw bit patterns, so the matrix may hold NaN, infinities or a singular transform.
        for (float& v : m) v = in.f32();
        kzrShapeSetTransform(mesh, steps & 2, m);
    }
    if (steps & 4)
        kzrShapeSetSubdivisionFactor(mesh, in.u8() % 6);
    if (steps & 8)
    {
        // Braced initialisers evaluate left to right, which fixes the order in which input bytes
        // are consumed.
        const int32_t vertex[2] = {smallIndex(in), smallIndex(in)};
        const float value[2] = {smallFloat(in), smallFloat(in)};
        kzrShapeSetVertexValue(mesh, in.u8() % 5, vertex, value, 2);
    }
    if (steps & 16)
    {
        kzr_shape_t instance = nullptr;
        if (kzrContextCreateInstance(host.context(), mesh, &instance) == KZR_SUCCESS)
        {
            host.keep(instance);
            kzrSceneAttachShape(host.scene(), instance);
        }
    }
    // The status is dropped because a failed render is acceptable; host then releases the kept
    // objects on return.
    host.render();
    return 0;
}
