/*
 * Packs the corner indices of a mesh's faces into blocks with a small value table each, and reads
 * single faces back. compressIndexBuffer() walks the faces block by block; BlockTable gives each
 * new value the next table position, and the faces keep only these one-byte positions.
 * decodeIndices() derives the block count from the first header entry and the table length from
 * the distance between block offsets, so the buffer carries no separate counts. Apart from this,
 * computeNormal() appends flat normals to a mesh and hands it the matching indices.
 */
#include "Core/PolygonMeshImpl.h"

#include "Core/KernelTypes.h"
#include "Core/PolygonMesh.h"

#include <Base/Error.h>
#include <Math/VectorMath.h>

#include <cstring>
#include <memory>

namespace TarnelNext
{
// The kernels decode the same blocks.
static_assert(PolygonMeshImpl::kBlockSize == INDEX_BUFFER_BLOCK_SIZE);
static_assert(PolygonMesh::kMaxPerFaceMaterials == MAX_PER_FACE_MATERIALS);

namespace
{
int32_t readInt(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void writeInt(uint8_t* p, int32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

int32_t corner(const int4& f, int c)
{
    return c == 0 ? f.x : c == 1 ? f.y : c == 2 ? f.z : f.w;
}

// The distinct values of one block (at most 256) and their table positions:
// open addressing over 512 slots, emptied between blocks by a stamp.
class BlockTable
{
public:
    // A slot is occupied only if its stamp equals m_stamp, so a new stamp empties the table
    // without touching the slots. This has to run before the first find(): zeroed slots carry
    // stamp 0, like a fresh m_stamp, and would pass for entries holding the value 0.
    void clear()
    {
        ++m_stamp;
        m_size = 0;
    }
    uint32_t size() const { return m_size; }
    // The value's position, a new one (m_size before the call) when absent.
    uint8_t find(int32_t v, bool& added)
    {
        uint32_t slot = (static_cast<uint32_t>(v) * 2654435761u) >> (32 - kBits);
        // At most 256 of the 512 slots are in use, so the search ends at the value or at a free
        // slot, and the highest position, 255, still fits in a byte.
        for (;;)
        {
            Slot& s = m_slots[slot];
            if (s.m_stamp != m_stamp)
            {
                s = {v, m_stamp, static_cast<uint8_t>(m_size++)};
                added = true;
                return s.m_position;
            }
            if (s.m_value == v)
            {
                added = false;
                return s.m_position;
            }
            slot = (slot + 1) & (kSlots - 1);
        }
    }

private:
    static constexpr uint32_t kBits = 9, kSlots = 1u << kBits;
    struct Slot
    {
        int32_t m_value;
        uint32_t m_stamp;
        uint8_t m_position;
    };
    Slot m_slots[kSlots] = {};
    uint32_t m_stamp = 0;
    uint32_t m_size = 0;
};
} // namespace

// The triangles (0, 1, 2, -1) and (2, 1, 3, -1) give the table 0, 1, 2, -1, 3 and the local
// indices 0 1 2 3 and 2 1 4 3. With an 8-byte header the buffer takes 8 + 256 + 5 * 4 = 284 bytes.
bool PolygonMeshImpl::compressIndexBuffer(const Tarnel::Array<int4, 128>& faces, Tarnel::Array<uint8_t, 128>& out)
{
    const uint64_t faceCount = faces.getSize();
    const uint64_t blocks = (faceCount + kBlockSize - 1) / kBlockSize;
    const uint64_t headerBytes = 4 * (blocks + 1);
    // Built at the largest size the buffer can take (every corner distinct),
    // then copied into storage of the exact size.
    const uint64_t worst = headerBytes + blocks * (kLocalBytes + 4 * 4 * kBlockSize);
    Tarnel::Array<uint8_t, 0> scratch;
    if (!scratch.setSize(worst, false))
    {
        out.setSize(0);
        return false;
    }
    uint8_t* bytes = scratch.getPtr();
    std::memset(bytes, 0, headerBytes);
    uint64_t offset = headerBytes;
    auto table = std::make_unique<BlockTable>();
    for (uint64_t b = 0; b < blocks; ++b)
    {
        const uint64_t first = b * kBlockSize;
        const uint64_t last = first + kBlockSize < faceCount ? first + kBlockSize : faceCount;
        table->clear();
        uint8_t* local = bytes + offset;
        uint8_t* values = local + kLocalBytes;
        // Marks the unused faces of a partial last block. Such a block has at most 63 * 4 = 252
        // table entries, so position 255 lies past its table and decodeIndices() answers -1 for
        // those faces.
        std::memset(local, 0xFF, kLocalBytes);
        for (uint64_t f = first; f < last; ++f)
            for (int c = 0; c < 4; ++c)
            {
                const int32_t v = corner(faces[f], c);
                bool added = false;
                const uint8_t position = table->find(v, added);
                if (added) writeInt(values + 4 * uint64_t(position), v);
                local[4 * (f - first) + static_cast<uint64_t>(c)] = position;
            }
        writeInt(bytes + 4 * b, static_cast<int32_t>(offset));
        offset += kLocalBytes + 4 * uint64_t(table->size());
    }
    // setSize(0) drops the old storage, so the next one takes exactly offset.
    out.setSize(0);
    if (!out.setSize(offset, false))
    {
        out.setSize(0);
        return false;
    }
    std::memcpy(out.getPtr(), bytes, offset);
    return true;
}

int4 PolygonMeshImpl::decodeIndices(const uint8_t* buffer, uint64_t size, int64_t face)
{
    const int4 none = {-1, -1, -1, -1};
    if (!buffer || face < 0 || size < 8) return none;
    const int32_t first = readInt(buffer);
    // Block 0 starts right after the header, so its offset gives the count.
    if (first < 8 || (first & 3) || static_cast<uint64_t>(first) > size) return none;
    // A first offset of 16 means four header entries, one of them reserved, and so 3 blocks.
    const uint64_t blocks = static_cast<uint64_t>(first) / 4 - 1;
    const uint64_t b = static_cast<uint64_t>(face) / kBlockSize;
    const uint64_t t = static_cast<uint64_t>(face) % kBlockSize;
    if (b >= blocks) return none;
    const int32_t start = readInt(buffer + 4 * b);
    // The last block has no successor, and the reserved header entry holds 0, so the buffer size
    // marks its end.
    const int64_t end = b + 1 < blocks ? readInt(buffer + 4 * (b + 1)) : static_cast<int64_t>(size);
    if (start < first || static_cast<int64_t>(start) + static_cast<int64_t>(kLocalBytes) > end ||
        static_cast<uint64_t>(end) > size)
        return none;
    const uint64_t entries = (static_cast<uint64_t>(end) - static_cast<uint64_t>(start) - kLocalBytes) / 4;
    const uint8_t* local = buffer + start + 4 * t;
    const uint8_t* values = buffer + start + kLocalBytes;
    int32_t out[4];
    for (int c = 0; c < 4; ++c)
    {
        if (local[c] >= entries) return none;
        out[c] = readInt(values + 4 * local[c]);
    }
    return {out[0], out[1], out[2], out[3]};
}

void PolygonMeshImpl::computeNormal(PolygonMesh* mesh)
{
    const int faces = mesh->getNElements();
    if (faces <= 0) return;
    Tarnel::Array<Tarnel::half, 0>& normals = mesh->normals();
    Tarnel::Array<int32_t> indices;
    Tarnel::Array<int32_t> corners;
    TN_ASSERT(indices.setSize(4 * static_cast<uint64_t>(faces)) && corners.setSize(static_cast<uint64_t>(faces)),
              "out of memory", -2);
    uint64_t written = 0;
    for (int i = 0; i < faces; ++i)
    {
        float4 p0, p1, p2;
        mesh->getVtx(i, p0, p1, p2);
        float4 n = Tarnel::cross3(p1 - p0, p2 - p0);
        const float l = Tarnel::length3(n);
        // A degenerate face keeps a zero normal instead of dividing by zero.
        if (l != 0.f) n = n * (1.f / l);
        // Taken before the three values are appended: with 6 values present the new normal gets
        // index 2. Normals already in the mesh stay where they are.
        const auto index = static_cast<int32_t>(normals.getSize() / 3);
        TN_ASSERT(normals.pushBack(Tarnel::half(n.x)) && normals.pushBack(Tarnel::half(n.y)) &&
                      normals.pushBack(Tarnel::half(n.z)),
                  "out of memory", -2);
        const int count = mesh->getElemType(i) != PolygonMesh::kTriangle ? 4 : 3;
        corners[static_cast<uint64_t>(i)] = count;
        for (int c = 0; c < count; ++c) indices[written++] = index;
    }
    mesh->setIndices(PolygonMesh::INDEX_NORMAL, indices.getPtr(), corners.getPtr(), faces, 4);
}
} // namespace TarnelNext
