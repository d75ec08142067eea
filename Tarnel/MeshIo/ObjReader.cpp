/*
 * Turns OBJ statements into meshes by collecting faces until a group, a material change or the end
 * of the file closes them. read feeds each line to readLine and then calls finish; a caller
 * feeding lines itself has to call finish too, or the last faces are never built. The position,
 * normal and texture coordinate lists grow over the whole file because face indices refer to all
 * of it, while the face lists are emptied after each mesh. Subdivision tags also gather across the
 * file and go to the last mesh made.
 */
#include "MeshIo/ObjReader.h"

#include <cstdint>

#include <Util/ParseNumber.h>

#include "MeshIo/ObjTags.h"
#include "MeshIo/TextFileLines.h"

namespace Tarnel
{
namespace
{
constexpr const char* kDelimiters = " \t\r\n";
// Vertex numbers beyond this magnitude name no entry of any list.
constexpr int64_t kLargestNumber = int64_t{1} << 40;

// The number a word starts with; 0 when it starts with none.
template <class T>
T leading(std::string_view word)
{
    T value{};
    const char* p = word.data();
    // Parsing stops at the first character that is not part of the number, which readFace relies
    // on: "5/2/7" yields 5.
    parseNumber(p, p + word.size(), value);
    return value;
}

float nextFloat(LineWords& words)
{
    std::string_view word;
    return words.next(word) ? leading<float>(word) : 0.f;
}

// A 1-based vertex number (negative: counted back from the end of the
// entries read so far) as a 0-based index.
int32_t toIndex(int64_t number, size_t count)
{
    // Bounding the magnitude first keeps the addition of `count` below from overflowing.
    if (number > kLargestNumber || number < -kLargestNumber)
        return ObjFace::kInvalid;
    int64_t index = number - 1;
    // With 8 entries read, number 3 gives index 2 and number -1 gives -1 + 8 = 7, the newest
    // entry. Number -9 gives -1, which is reported as kInvalid.
    if (index < 0)
        index = number + static_cast<int64_t>(count);
    return index < 0 || index > INT32_MAX ? ObjFace::kInvalid : static_cast<int32_t>(index);
}
} // namespace

ObjReader::ObjReader(ObjReaderTarget& target, float scale, bool splitMesh)
    : m_target(target), m_scale(scale), m_splitMesh(splitMesh)
{
}

void ObjReader::reserve(size_t n)
{
    m_positions.reserve(n);
    m_normals.reserve(n);
    m_uvs.reserve(n);
    m_faces.reserve(n);
}

void ObjReader::read(std::FILE* file)
{
    readTextFile(file, kMaxLine, *this);
}

void ObjReader::readLine(std::string_view line)
{
    LineWords words(line, kDelimiters);
    std::string_view keyword;
    if (!words.next(keyword))
        return;
    if (keyword == "v" || keyword == "vn")
    {
        const float x = nextFloat(words);
        const float y = nextFloat(words);
        const float z = nextFloat(words);
        (keyword == "v" ? m_positions : m_normals).push_back({x, y, z, 0.f});
    }
    else if (keyword == "vt")
    {
        const float u = nextFloat(words);
        const float v = nextFloat(words);
        m_uvs.push_back({u, v});
    }
    else if (keyword == "f")
        readFace(words);
    else if (keyword == "t")
        readTag(words);
    else if (keyword == "g")
    {
        if (!m_splitMesh)
            return;
        // The collected faces belong to the group that ends here, so their mesh has to be made
        // before m_groupName changes.
        makeMesh();
        std::string_view name;
        m_groupName = words.next(name) ? std::string(name.substr(0, kMaxGroupName)) : std::string();
    }
    else if (keyword == "usemtl")
    {
        // The closed mesh keeps its material whatever is looked up next, since readFace stored one
        // with each face. Without splitting, faces of several materials stay together.
        if (m_splitMesh)
            makeMesh();
        std::string_view name;
        m_material = words.next(name) ? m_target.findMaterial(std::string(name).c_str())
                                      : m_target.findMaterial(nullptr);
    }
    else if (keyword == "mtllib")
    {
        std::string_view file;
        if (words.next(file))
            m_target.readMaterialLibrary(file);
    }
}

void ObjReader::readFace(LineWords& words)
{
    ObjFace face{};
    std::string_view word;
    while (face.count < 4 && words.next(word))
    {
        const int c = face.count++;
        // Negative numbers count from the entries read up to this statement, so the index has to
        // be resolved now and not when the mesh is built.
        face.v[c] = toIndex(leading<int64_t>(word), m_positions.size());
        face.t[c] = ObjFace::kAbsent;
        face.n[c] = ObjFace::kAbsent;
        // "5//7" must be tested before the single slash, which would read the empty text between
        // the slashes as a texture coordinate number. In "5/2/7" the first slash leads to 2 and
        // the second to 7.
        if (const size_t both = word.find("//"); both != std::string_view::npos)
            face.n[c] = toIndex(leading<int64_t>(word.substr(both + 2)), m_normals.size());
        else if (const size_t first = word.find('/'); first != std::string_view::npos)
        {
            face.t[c] = toIndex(leading<int64_t>(word.substr(first + 1)), m_uvs.size());
            if (const size_t second = word.find('/', first + 1); second != std::string_view::npos)
                face.n[c] = toIndex(leading<int64_t>(word.substr(second + 1)), m_normals.size());
        }
    }
    // A face needs three corners; shorter statements make nothing.
    if (face.count < 3)
        return;
    if (face.count == 3)
    {
        // The unused fourth slot repeats the third corner; count stays 3, so buildObjMesh does not
        // read it.
        face.v[3] = face.v[2];
        face.t[3] = face.n[3] = ObjFace::kAbsent;
    }
    // The two lists run in parallel, one material per face, and must grow and be cleared together.
    m_faces.push_back(face);
    m_faceMaterials.push_back(m_material);
}

void ObjReader::readTag(LineWords& words)
{
    std::string_view name;
    if (!words.next(name))
        return;
    // The values run to the end of the statement or the next tab.
    std::string_view args = words.rest();
    if (!args.empty())
        args.remove_prefix(1); // the delimiter after the name
    args = args.substr(0, args.find_first_of("\t\r\n"));
    if (args.empty())
        return;
    applyObjTag(name, args, m_subdivision);
}

void ObjReader::makeMesh()
{
    if (m_faces.empty())
        return;
    // The whole mesh gets the material of its first collected face. A mesh that is not built or is
    // refused leaves m_lastMesh at the previous one.
    if (buildObjMesh(m_positions, m_normals, m_uvs, m_faces, m_scale, m_mesh))
        if (Node* mesh = m_target.makeMesh(m_mesh, m_faceMaterials.front(), m_groupName))
            m_lastMesh = mesh;
    // Cleared even when no mesh came out, so that these faces do not leak into the next group.
    m_faces.clear();
    m_faceMaterials.clear();
}

void ObjReader::finish()
{
    makeMesh();
    if (m_lastMesh)
        m_target.setSubdivision(m_lastMesh, m_subdivision);
    // Forgetting the mesh keeps a further finish without new faces from applying the settings
    // again.
    m_lastMesh = nullptr;
}
} // namespace Tarnel
