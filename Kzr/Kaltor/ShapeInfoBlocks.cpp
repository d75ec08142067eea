/*
 * Turns per-face materials and per-vertex values into flat byte blocks. A caller asks for the size
 * first, supplies a buffer of at least that many bytes, then has it filled; the writers check no
 * bounds. Grouping and counting happen once, in the constructor, and sizing and writing read its
 * results.
 */
#include "ShapeInfoBlocks.h"

#include <cstring>

namespace {

template <class T>
unsigned char* Put(unsigned char* out, const T& value) noexcept
{
    // Copying bytes puts no alignment demand on `out`.
    std::memcpy(out, &value, sizeof(T));
    return out + sizeof(T);
}

} // namespace

PerFaceMaterialBlock::PerFaceMaterialBlock(const SGNodeVector& faces)
    : entryOfFace(faces.size(), kNoMaterial)
{
    ObrinSG::FlatHashMap<SGNode*, uint32_t> entryOfMaterial;
    // Neighbouring faces usually share their material: remember the last one.
    SGNode* lastMaterial = nullptr;
    uint32_t lastEntry = kNoMaterial;
    for (size_t face = 0; face < faces.size(); ++face) {
        SGNode* material = faces[face];
        if (!material)
            continue;
        // The first face with a material gets past this test because `lastMaterial` starts null,
        // so `lastEntry` is a real index before it is used below.
        if (material != lastMaterial) {
            auto [it, added] = entryOfMaterial.try_emplace(material, static_cast<uint32_t>(entries.size()));
            if (added)
                entries.push_back({material, 0});
            lastMaterial = material;
            lastEntry = it->second;
        }
        ++entries[lastEntry].faceCount;
        entryOfFace[face] = lastEntry;
        ++assignedFaces;
    }
}

size_t PerFaceMaterialBlock::Size() const noexcept
{
    // Faces A, A, null, B, A give two entries and four assigned faces: 16 + 32 + 16 = 64 bytes.
    return 16 + 16 * entries.size() + 4 * assignedFaces;
}

void PerFaceMaterialBlock::Write(unsigned char* out) const
{
    out = Put(out, kShapeInfoBlockTag);
    out = Put(out, static_cast<uint64_t>(entries.size()));
    // Where each material's list of faces starts.
    std::vector<unsigned char*> cursor(entries.size());
    unsigned char* lists = out + 16 * entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        out = Put(out, reinterpret_cast<uint64_t>(entries[i].material));
        out = Put(out, entries[i].faceCount);
        cursor[i] = lists;
        // With those faces, A's list starts at byte 48 and B's at 60.
        lists += 4 * entries[i].faceCount;
    }
    for (size_t face = 0; face < entryOfFace.size(); ++face) {
        const uint32_t entry = entryOfFace[face];
        if (entry != kNoMaterial)
            cursor[entry] = Put(cursor[entry], static_cast<int32_t>(face));
    }
}

size_t PerVertexBlockSize(const SGIntFloatMap& values) noexcept
{
    return 16 + 8 * values.size();
}

void WritePerVertexBlock(const SGIntFloatMap& values, unsigned char* out) noexcept
{
    out = Put(out, kShapeInfoBlockTag);
    out = Put(out, static_cast<uint64_t>(values.size()));
    // One pass fills both arrays, so index and value stay paired whatever order the map yields.
    unsigned char* valueOut = out + 4 * values.size();
    for (const auto& [vertex, value] : values) {
        out = Put(out, static_cast<int32_t>(vertex));
        valueOut = Put(valueOut, value);
    }
}
