// libFuzzer target: the OBJ reader (with mesh building and a size fit) and
// the MTL reader on arbitrary text. The first byte chooses the reader and
// its settings; every mesh handed on is checked against its own arrays.
#include "MeshIo/MtlReader.h"
#include "MeshIo/ObjReader.h"

#include <Base/Node.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// Aborts instead of using assert, so a broken condition stops the run even when NDEBUG is defined,
// and libFuzzer keeps the input as a crash.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The sign is tested before the cast, because -1 as size_t would be a huge number. With a count of
// 3, index 2 passes and 3 fails; an empty list passes even with a count of 0.
bool inRange(const std::vector<int32_t>& indices, size_t count)
{
    for (int32_t i : indices)
        if (i < 0 || static_cast<size_t>(i) >= count)
            return false;
    return true;
}

class FuzzObjTarget : public Tarnel::ObjReaderTarget
{
public:
    void readMaterialLibrary(std::string_view) override {}
    Tarnel::Node* findMaterial(const char* name) override { return name && name[0] == 'm' ? &m_material : nullptr; }
    Tarnel::Node* makeMesh(const Tarnel::ObjMeshArrays& m, Tarnel::Node*, const std::string& name) override
    {
        // Sums the face sizes, so one triangle and one quad must come with exactly 7 position
        // indices.
        size_t corners = 0;
        for (int32_t c : m.corners)
        {
            check(c == 3 || c == 4);
            corners += static_cast<size_t>(c);
        }
        check(!m.corners.empty() && m.positionIndices.size() == corners);
        check(inRange(m.positionIndices, m.positions.size()));
        // Normals without indices are refused, and when indices exist there must be one per
        // corner; the next line holds uvs to the same rule.
        check(m.normalIndices.empty() ? m.normals.empty() : m.normalIndices.size() == corners);
        check(m.uvIndices.empty() ? m.uvs.empty() : m.uvIndices.size() == corners);
        check(inRange(m.normalIndices, m.normals.size()) && inRange(m.uvIndices, m.uvs.size()));
        check(name.size() <= Tarnel::ObjReader::kMaxGroupName);
        return &m_mesh;
    }
    void setSubdivision(Tarnel::Node* mesh, const Tarnel::ObjSubdivision& s) override
    {
        // makeMesh hands out the address of m_mesh for every mesh, so any other pointer here did
        // not come from it.
        check(mesh == &m_mesh);
        check(s.creaseEdges.size() == s.creaseWeights.size() && s.cornerVertices.size() == s.cornerWeights.size());
    }

private:
    Tarnel::Node m_material;
    Tarnel::Node m_mesh;
};

class FuzzMtlTarget : public Tarnel::MtlReaderTarget
{
public:
    const Tarnel::TextureBase* findTexture(const std::string& name, bool) override
    {
        // The token's address is only a non-null handle with no texture behind it. The first
        // letter of the name lets the input reach both the found and the missing case.
        return !name.empty() && name[0] == 't' ? reinterpret_cast<const Tarnel::TextureBase*>(&m_token) : nullptr;
    }
    void addMaterial(Tarnel::Material& m) override
    {
        for (const Tarnel::ParamSlot* s : {&m.m_kd, &m.m_ka, &m.m_ks, &m.m_bump, &m.m_ke, &m.m_dSlot, &m.m_ns})
            check(s->m_kind != Tarnel::ParamSlot::KIND_PATH || s->pathLength() > 0);
    }

private:
    alignas(16) char m_token = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Bit 0 picks the reader; for OBJ, bit 1 sets the fit size and bit 2 clears the last flag.
    // Mode 6 thus gives OBJ, 2.f and false.
    const uint8_t mode = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Some C libraries refuse a zero-length buffer, so empty text is opened as one byte, the
    // string's own terminator. The stream reads from text's storage, so text must stay unchanged
    // until fclose.
    std::FILE* file = fmemopen(text.data(), text.size() ? text.size() : 1, "r");
    if (!file)
        return 0;
    if (mode & 1)
    {
        FuzzMtlTarget target;
        Tarnel::MtlReader(target).read(file);
    }
    else
    {
        FuzzObjTarget target;
        Tarnel::ObjReader reader(target, (mode & 2) ? 2.f : 0.f, (mode & 4) == 0);
        reader.read(file);
    }
    std::fclose(file);
    return 0;
}
