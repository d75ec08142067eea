#pragma once

// The Wavefront OBJ text reader: positions, normals, texture coordinates,
// faces of three or four corners (longer polygons keep their first four),
// groups and material changes that start new meshes, material libraries and
// subdivision tags. What the statements make is handed to a target, so the
// reading itself needs no engine interface.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <Math/VectorTypes.h>

#include "MeshIo/ObjMeshBuilder.h"

namespace Tarnel
{
class Node;
class LineWords;

// Subdivision settings collected from the tags of a whole file.
struct ObjSubdivision
{
    std::vector<int2> creaseEdges;
    std::vector<float> creaseWeights;
    std::vector<int32_t> cornerVertices;
    std::vector<float> cornerWeights;
    std::vector<int32_t> holeFaces;
    std::string creaseMethod = "normal";
    std::string triangleRule = "catmark";
    uint32_t boundaryInterpolation = 2;
    int32_t faceVaryingInterpolation = 5;
};

class ObjReaderTarget
{
public:
    virtual ~ObjReaderTarget() = default;
    // An "mtllib" statement with its file name as written.
    virtual void readMaterialLibrary(std::string_view fileName) = 0;
    // The material a "usemtl" statement names (null name: none given).
    virtual Node* findMaterial(const char* name) = 0;
    // Creates a mesh; returns it, or null when it was refused.
    virtual Node* makeMesh(const ObjMeshArrays& mesh, Node* material, const std::string& name) = 0;
    // Gives the last mesh of the file the file's subdivision settings.
    virtual void setSubdivision(Node* mesh, const ObjSubdivision& settings) = 0;
};

class ObjReader
{
public:
    // Bytes kept of one line; the rest of a longer line is skipped.
    static constexpr size_t kMaxLine = 4095;
    // Longest group name kept; longer ones are cut.
    static constexpr size_t kMaxGroupName = 511;
    // Longest word a subdivision tag accepts.
    static constexpr size_t kMaxTagWord = 1023;

    // splitMesh: start a new mesh at every group statement and material
    // change. scale > 0 fits every mesh into that size.
    ObjReader(ObjReaderTarget& target, float scale, bool splitMesh);

    // Room for n entries in each list.
    void reserve(size_t n);
    // Reads every line of the file, then finishes.
    void read(std::FILE* file);
    void readLine(std::string_view line);
    // Makes the last mesh and hands the subdivision settings to the last
    // mesh made.
    void finish();

    size_t getPositionCount() const { return m_positions.size(); }
    size_t getNormalCount() const { return m_normals.size(); }
    size_t getUvCount() const { return m_uvs.size(); }
    const ObjSubdivision& getSubdivision() const { return m_subdivision; }

private:
    void makeMesh();
    void readFace(LineWords& words);
    void readTag(LineWords& words);

    ObjReaderTarget& m_target;
    float m_scale;
    bool m_splitMesh;
    std::vector<float4> m_positions;
    std::vector<float4> m_normals;
    std::vector<float2> m_uvs;
    std::vector<ObjFace> m_faces;
    std::vector<Node*> m_faceMaterials;
    Node* m_material = nullptr;
    std::string m_groupName;
    ObjSubdivision m_subdivision;
    ObjMeshArrays m_mesh;
    Node* m_lastMesh = nullptr;
};
} // namespace Tarnel
