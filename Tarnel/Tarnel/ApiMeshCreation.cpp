// Shape creation calls of the interface: polygon meshes from arrays (with
// the single triangle and quad built on them), instances and copies, curves,
// and meshes from files.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include <Base/Error.h>
#include <Math/Quaternion.h>
#include <Math/VectorMath.h>

#include "MeshIo/MeshIo.h"
#include "Scene/Scene.h"
#include "Shape/CurveShape.h"
#include "Shape/InstancedShape.h"
#include "Shape/PolygonMesh.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ApiNodes.h"
#include "Tarnel/MeshPlacement.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

// Code after a refused check uses the very value that was tested, for example by dereferencing the
// pointer, so processError must not return to it. The macro passes the file and line of the place
// where it is used.
#define TN_REFUSE(condition, message, code) ::Tarnel::ErrorStruct::processError(__FILE__, __LINE__, condition, message, code)

namespace Tarnel
{
namespace
{
// The element at byte offset `index` x `stride` of an array.
template <class T>
const T* at(const T* base, int64_t index, int stride)
{
    // The stride counts bytes, not elements: index 2 with stride 16 lands 32 bytes in, whatever T
    // is. The 64-bit index keeps the product from overflowing int on large arrays.
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(base) + index * stride);
}

// Reads an index at a cursor and advances the cursor by its stride. The
// index must name an entry of an array of `count` entries.
int32_t readIndex(const int*& cursor, int stride, int count)
{
    const int32_t index = *cursor;
    cursor = at(cursor, 1, stride);
    // A count of 0 refuses every index, which is how an index array without its data array is
    // rejected.
    if (index < 0 || index >= count)
        TN_REFUSE("0 <= idx && idx < count", "out of range", 4);
    return index;
}

half4 toHalf4(const float* v)
{
    return {half(v[0]), half(v[1]), half(v[2]), half(0.f)};
}

// The unit normal of a triangle; a degenerate one gives the unscaled cross
// product (zero for collinear corners).
float4 faceNormal(const float* p0, const float* p1, const float* p2)
{
    // The edges run from p0 to p1 and from p0 to p2, so the order of the corners decides the side
    // the normal points to. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1), and swapping the last
    // two gives (0,0,-1).
    const float4 a{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2], 0.f};
    const float4 b{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2], 0.f};
    const float4 n = cross3(a, b);
    const float l = length3(n);
    return l > 0.f ? float4{n.x / l, n.y / l, n.z / l, 0.f} : n;
}
} // namespace

// Copies the caller's arrays into a new mesh, so they may be freed after the call. Missing
// required arrays are refused with code 14, and bad counts, face sizes or indices with code 4.
// Strides are in bytes, and the caller receives the one reference that release() gives up.
Node* Api::createMesh(const char* name, const float* vtx, int nVtx, int vtxStride, const float* normals,
                      int nNormals, int normalStride, const float* uvs, int nUvs, int uvStride, const int* vtxIdx,
                      int vtxIdxStride, const int* normalIdx, int normalIdxStride, const int* uvIdx,
                      int uvIdxStride, const int* uv1Idx, int uv1IdxStride, const int* nVtxPerFace, int nFaces,
                      const float* uvs1, int uvComponents)
{
    return apiEntry([&]() -> Node* {
        if (!vtx)
            TN_REFUSE("vtxPtr", "vtxptr is 0", 14);
        if (!vtxIdx)
            TN_REFUSE("vtxIdx", "vtxidx is 0", 14);
        if (!nVtxPerFace)
            TN_REFUSE("nVtxPerFace", "nvtxperface is 0", 14);
        // Checked before the counts are cast to unsigned sizes, where -1 would become an enormous
        // allocation. The normal and uv counts matter only when their arrays are given.
        if (nVtx < 0 || nFaces < 0 || (normals && nNormals < 0) || ((uvs || uvs1) && nUvs < 0))
            TN_REFUSE("count >= 0", "negative count", 4);

        // The reference holder frees the half-built mesh when a later step throws, such as an
        // index out of range in the last face.
        NodeRef<PolygonMesh> mesh(new PolygonMesh);
        if (!mesh->m_vtx.setSize(static_cast<uint64_t>(nVtx), false))
            throw std::bad_alloc();
        for (int i = 0; i < nVtx; ++i)
        {
            // Three floats are read per vertex, so a stride of 12 suits packed positions and 16
            // suits float4. The fourth lane is set to 0 and not read from the input.
            const float* p = at(vtx, i, vtxStride);
            mesh->m_vtx[i] = {p[0], p[1], p[2], 0.f};
        }
        if (normals)
        {
            if (!mesh->m_n.setSize(static_cast<uint64_t>(nNormals), false))
                throw std::bad_alloc();
            for (int i = 0; i < nNormals; ++i)
                mesh->m_n[i] = toHalf4(at(normals, i, normalStride));
        }
        if (uvs)
            mesh->setUvs(uvs, nUvs, uvStride, uvComponents, 0);
        // The second uv set shares the count, stride and component number of the first. Only its
        // data and its index array are separate.
        if (uvs1)
            mesh->setUvs(uvs1, nUvs, uvStride, uvComponents, 1);
        if (!mesh->m_materials.setSize(1, false) || !mesh->m_faces.setSize(static_cast<uint64_t>(nFaces), false))
            throw std::bad_alloc();
        // The mesh starts with a single material slot, and that slot is empty.
        mesh->m_materials[0] = nullptr;
        // Uv indices are held only when some corner can have one.
        const bool uvIndices = (uvs && uvIdx) || (uvs1 && uv1Idx);
        if (uvIndices && !mesh->holdFaceUvs())
            throw std::bad_alloc();

        // The cursors are not reset between faces: the index arrays hold the corners of all faces
        // one after another. With face sizes 3 and 4, the first face takes entries 0 to 2 and the
        // second takes 3 to 6.
        const int* vtxCursor = vtxIdx;
        const int* normalCursor = normalIdx;
        const int* uvCursor = uvIdx;
        const int* uv1Cursor = uv1Idx;
        const bool faceNormals = normals && normalIdx;
        for (int f = 0; f < nFaces; ++f)
        {
            const int n = nVtxPerFace[f];
            // Tested before any corner is read, since a face has room for four corners and no
            // more.
            if (n != 3 && n != 4)
                TN_REFUSE("nn == 3 || nn == 4", "we only support 3 or 4 vtx per face", 4);
            Face& face = mesh->m_faces[f];
            FaceUvs* corners = uvIndices ? &mesh->m_faceUvs[f] : nullptr;
            // Every slot is marked as unused first, so a triangle's fourth normal index and the
            // normals of a mesh without normal indices stay at kNone.
            for (int k = 0; k < 4; ++k)
                face.m_v[k] = face.m_n[k] = Face::kNone;
            for (int c = 0; c < n; ++c)
            {
                face.m_v[c] = readIndex(vtxCursor, vtxIdxStride, nVtx);
                // When normal indices are given without normals, the count passed is 0 and the
                // first index is refused with code 4.
                if (normalIdx)
                    face.m_n[c] = readIndex(normalCursor, normalIdxStride, normals ? nNormals : 0);
                // corners is not null here or in the second uv branch, because each of the two
                // conditions alone makes uvIndices true.
                if (uvs && uvIdx)
                    corners->m_t[c] = readIndex(uvCursor, uvIdxStride, nUvs);
                if (uvs1 && uv1Idx)
                    corners->m_t1[c] = readIndex(uv1Cursor, uv1IdxStride, nUvs);
            }
            face.m_type = n == 3 ? FACE_TRIANGLE : FACE_QUAD;
            // Needs both the vertex and the normal indices of this face, so it runs after the
            // corner loop and only when the mesh has indexed normals.
            if (faceNormals)
                mesh->setLeftHanded(face.m_v, face.m_n);
            // A triangle repeats its third vertex in the fourth slot, so (5, 6, 7) is stored as
            // (5, 6, 7, 7) and all four vertex slots hold valid indices. The face type, not this
            // slot, tells triangles from quads.
            if (face.m_type == FACE_TRIANGLE)
                face.m_v[3] = face.m_v[2];
        }
        // The faces are finished and the bounds known from the start, so
        // that they can be read before anything renders the mesh and the
        // first compile keeps them rather than going over every face again;
        // the per-face boxes are filled only when something reads them (the
        // CPU world never does).
        mesh->finishAndDeferAabbs();
        mesh->setName(name);
        return mesh.release();
    });
}

Node* Api::createTriangle(const char* name, const float* p0, const float* p1, const float* p2, Node*)
{
    // A missing point is passed on as a mesh without vertices, so createMesh refuses it with code
    // 14 and there is one place that reports the error.
    if (!p0 || !p1 || !p2)
        return createMesh(name, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                          nullptr, 0, nullptr, 0);
    const float4 n = faceNormal(p0, p1, p2);
    const float4 vtx[3] = {{p0[0], p0[1], p0[2], 0.f}, {p1[0], p1[1], p1[2], 0.f}, {p2[0], p2[1], p2[2], 0.f}};
    const float4 uv = {0.f, 0.f, 0.f, 0.f};
    const int idx[3] = {0, 1, 2};
    const int zero[3] = {0, 0, 0};
    const int corners = 3;
    // The single normal and the single uv are shared by all corners through the zero indices. The
    // strides are 16 bytes for the float4 arrays and 4 for the int indices. The local arrays may
    // go out of scope afterwards because createMesh copies them.
    return createMesh(name, &vtx[0].x, 3, 16, &n.x, 1, 16, &uv.x, 1, 16, idx, 4, zero, 4, zero, 4, nullptr, 0,
                      &corners, 1, nullptr, 2);
}

Node* Api::createQuad(const char* name, const float* p0, const float* p1, const float* p2, const float* p3, Node*)
{
    if (!p0 || !p1 || !p2 || !p3)
        return createMesh(name, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                          nullptr, 0, nullptr, 0);
    // The normal comes from the first three corners alone. If the fourth lies outside their plane,
    // the whole quad still gets this normal.
    const float4 n = faceNormal(p0, p1, p2);
    const float4 vtx[4] = {{p0[0], p0[1], p0[2], 0.f},
                           {p1[0], p1[1], p1[2], 0.f},
                           {p2[0], p2[1], p2[2], 0.f},
                           {p3[0], p3[1], p3[2], 0.f}};
    const float4 uv = {0.f, 0.f, 0.f, 0.f};
    const int idx[4] = {0, 1, 2, 3};
    const int zero[4] = {0, 0, 0, 0};
    const int corners = 4;
    return createMesh(name, &vtx[0].x, 4, 16, &n.x, 1, 16, &uv.x, 1, 16, idx, 4, zero, 4, zero, 4, nullptr, 0,
                      &corners, 1, nullptr, 2);
}

Node* Api::createInstance(const char* name, Node* shape)
{
    return apiEntry([&]() -> Node* {
        auto* parent = nodeAs<ShapeBase>(shape, NODE_SHAPE);
        // A missing node or one that is not a shape gives null without setting an error code here.
        if (!parent)
            return nullptr;
        auto* instance = new InstancedShape(parent);
        instance->setName(name);
        return instance;
    });
}

// Translations and scales hold three floats per instance and rotations hold four, tightly packed.
// Instance 2 therefore reads translations from element 6 and rotations from element 8.
void Api::createInstanceBatch(Node* shape, const float* translations, const float* rotations, const float* scales,
                              int count, Node** out)
{
    apiEntryVoid([&] {
        auto* parent = nodeAs<ShapeBase>(shape, NODE_SHAPE);
        // Comes before the array checks, so a call with nothing to create may pass null arrays.
        if (!parent || count <= 0)
            return;
        // The instances are owned through the output array only: without one
        // they would be lost.
        if (!out)
            TN_REFUSE("out", "out is 0", 14);
        if (!translations || !rotations || !scales)
            TN_REFUSE("transforms", "transform array is 0", 14);
        for (int i = 0; i < count; ++i)
        {
            NodeRef<InstancedShape> instance(new InstancedShape(parent));
            instance->m_translation = {translations[3 * i], translations[3 * i + 1], translations[3 * i + 2], 0.f};
            instance->m_quaternion = {rotations[4 * i], rotations[4 * i + 1], rotations[4 * i + 2],
                                      rotations[4 * i + 3]};
            instance->m_scale = {scales[3 * i], scales[3 * i + 1], scales[3 * i + 2], 0.f};
            // Each instance is handed over as soon as it is complete. If a later one fails, the
            // entries already written belong to the caller and the rest of out is untouched.
            out[i] = instance.release();
        }
    });
}

Node* Api::createCopy(const char* name, Node* shape)
{
    return apiEntry([&]() -> Node* {
        auto* source = nodeAs<ShapeBase>(shape, NODE_SHAPE);
        if (!source)
            return nullptr;
        // The copy may come back null, in which case null is returned and no name is set.
        ShapeBase* copy = source->copy();
        if (copy)
            copy->setName(name);
        return copy;
    });
}

// Each segment takes four control point indices, and each curve takes segmentsPerCurve[c] segments
// and one uv pair. Without uvs the curves get (0, 0).
Node* Api::createCurve(const char* name, const float* controlPoints, int nControlPoints, int stride,
                       const int* cpIdx, int nCurves, const int* segmentsPerCurve, const float* radius,
                       const float* uvs, bool radiusPerSegment)
{
    return apiEntry([&]() -> Node* {
        if (!controlPoints)
            TN_REFUSE("vtxPtr", "vtxptr is 0", 14);
        if (!cpIdx)
            TN_REFUSE("cpIdx", "cpidx is 0", 14);
        if (!radius)
            TN_REFUSE("radius", "radius is 0", 14);
        if (nCurves > 0 && !segmentsPerCurve)
            TN_REFUSE("segments", "segments is 0", 14);

        NodeRef<CurveShape> curve(new CurveShape);
        curve->allocate(nCurves > 0 ? nCurves : 0);
        // The fourth lane carries the position along the curve, from 0 at its start to 1 at its
        // end. The stride is in bytes, as for mesh vertices.
        auto point = [&](int k, float t) {
            const float* p = at(controlPoints, k, stride);
            return float4{p[0], p[1], p[2], t};
        };
        // Runs on through all curves, so the indices of a curve follow directly after those of the
        // one before. Curves of 2 and 3 segments take entries 0 to 7 and 8 to 19.
        const int* cursor = cpIdx;
        const float* radiusCursor = radius;
        for (int c = 0; c < nCurves; ++c)
        {
            const int s = segmentsPerCurve[c];
            const float2 uv = uvs ? float2{uvs[2 * c], uvs[2 * c + 1]} : float2{0.f, 0.f};
            for (int i = 0; i < s; ++i)
            {
                int q[4];
                // The indices are tightly packed, and each is checked against the number of
                // control points before point() reads with it.
                for (int& index : q)
                    index = readIndex(cursor, sizeof(int), nControlPoints);
                // With four segments, segment 1 runs from 0.25 to 0.5. A curve of zero segments
                // never enters this loop, so the division cannot be by zero.
                const float t0 = static_cast<float>(i) / static_cast<float>(s);
                const float t1 = static_cast<float>(i + 1) / static_cast<float>(s);
                float r0 = radius[c];
                float r1 = radius[c];
                if (radiusPerSegment)
                {
                    // In this mode each segment has its own start and end radius, and the pairs of
                    // all curves follow each other. Otherwise radius holds one value per curve,
                    // used at both ends of each of its segments.
                    r0 = radiusCursor[0];
                    r1 = radiusCursor[1];
                    radiusCursor += 2;
                }
                // The first two control points carry the segment's start parameter and the last
                // two its end parameter.
                curve->pushback(point(q[0], t0), point(q[1], t0), point(q[2], t1), point(q[3], t1), r0, r1, uv);
            }
        }
        // A call without curves still yields a shape with one element, of zero size at the origin,
        // instead of an empty shape.
        if (nCurves <= 0)
        {
            const float4 zero{0.f, 0.f, 0.f, 0.f};
            curve->pushback(zero, zero, zero, zero, 0.f, 0.f, float2{0.f, 0.f});
        }
        // These steps need all segments in place, so nothing may be pushed after this point. The
        // element boxes are computed after the offset has been dealt with, not before.
        curve->calculateAndApplyOffset();
        curve->computeAabbsForElements();
        curve->setName(name);
        curve->finishLoading();
        return curve.release();
    });
}

namespace
{
// An empty scene with the interface's systems, for the shapes of a file.
NodeRef<Scene> loadingScene(const ApiImpl& impl)
{
    // The holder owns the scene, so whatever is not referenced elsewhere goes with it when the
    // calling function ends.
    NodeRef<Scene> scene(new Scene);
    scene->set(impl.getMaterialSystem());
    scene->set(static_cast<TextureSystemBase*>(impl.getTextureSystem()));
    scene->set(impl.getDataBufferManager());
    return scene;
}
} // namespace

// Reads the file into a temporary scene and returns its first shape alone; other shapes in the
// file are not handed out. size goes to the reader, unlike in createMeshWithMaterial.
Node* Api::createMesh(const char* name, const char* path, float size)
{
    return apiEntry([&]() -> Node* {
        if (!m_impl)
            return nullptr;
        NodeRef<Scene> loaded = loadingScene(*m_impl);
        const int result = MeshIo::getInstance()->load(path, this, loaded.get(), size, 0xFFFFFFFFu);
        ShapeBase* shape = nullptr;
        if (!loaded->getShapes().empty())
        {
            // The first shape in the scene's order survives the scene.
            shape = *loaded->getShapes().begin();
            // This reference becomes the caller's. It must be taken while the temporary scene is
            // alive, because the scene gives up its shapes when loaded is destroyed.
            shape->addReference();
            shape->setName(name);
            if (shape->getNElements() == 0)
            {
                // A shape without elements is treated as nothing loaded. The reference just taken
                // is given back, so the shape is left to the temporary scene.
                shape->removeReference();
                shape = nullptr;
            }
        }
        // Written last, so that the caller finds the reader's result whatever the calls before it
        // recorded. The shape and the code are independent: a null shape can come with code 0 when
        // the file holds no shapes but the reader reports none either.
        s_error.m_code = result;
        return shape;
    });
}

// The name is not used, and the shapes are not returned but placed by addShapesFitted.
void Api::createMeshWithMaterial(const char*, const char* path, float size)
{
    apiEntryVoid([&] {
        if (!m_impl)
            return;
        NodeRef<Scene> loaded = loadingScene(*m_impl);
        // The reader gets 0 as its size, and the requested size goes to addShapesFitted instead,
        // which sees all loaded shapes together.
        const int result = MeshIo::getInstance()->load(path, this, loaded.get(), 0.f, 0xFFFFFFFFu);
        addShapesFitted(*this, *loaded, size);
        // The placement's own calls clear the record; the reader's result stays.
        s_error.m_code = result;
    });
}

void Api::loadScene(const char* path)
{
    apiEntryVoid([&] {
        // The file is read straight into the current scene, without a temporary one. A missing
        // engine object, render context or scene all end in code 1 before the file is opened.
        Scene* scene = m_impl ? dynamic_cast<Scene*>(getCurrent(nullptr, NODE_SCENE)) : nullptr;
        if (!scene)
        {
            s_error.m_code = 1;
            return;
        }
        MeshIo::getInstance()->load(path, this, scene, 0.f, 0xFFFFFFFFu);
    });
}
} // namespace Tarnel
