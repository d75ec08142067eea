/*
 * Holds the members of one scene and answers queries over them. Nodes enter through pushBack and
 * leave through remove; both dispatch on the node type. Shapes, lights, volumes and the camera are
 * kept here with a reference and an observer registration, while material nodes, textures and data
 * buffers are passed on to the attached systems, so a system has to be set before nodes of its
 * kind are added. The environment slots and the background are plain pointers without a reference;
 * they lean on the light being held in m_lights. Rendering order comes from
 * getShapeInConsistentOrder, which triangulate builds on.
 */
#include "Scene/Scene.h"

#include "Bvh/InplaceBVH.h"
#include "Camera/Camera.h"
#include "DataBuffer/DataBuffer.h"
#include "DataBuffer/DataBufferManager.h"
#include "Light/Ibl.h"
#include "Light/LightBase.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/MaterialSystemBase.h"
#include <Base/NodeType.h>
#include "Shape/InstancedShape.h"
#include "Shape/PolygonMesh.h"
#include "Shape/ShapeBase.h"
#include "Sort/RadixSort.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Tarnel
{
namespace
{
// Heap iterators of the material and texture systems are deleted after use.
template <typename It>
using IteratorPtr = std::unique_ptr<It>;

// Null is accepted, so optional members can be passed unchecked. The const is cast away because
// some members are kept as pointers to const, yet their count still has to change.
void release(const ReferencedObject* o)
{
    if (o)
        const_cast<ReferencedObject*>(o)->removeReference();
}

void reference(const ReferencedObject* o)
{
    if (o)
        const_cast<ReferencedObject*>(o)->addReference();
}

// Removes the element at i by moving the last one into its place.
template <typename T>
void removeAt(Array<T>& a, uint64_t i)
{
    // The order of the array is not kept: removing index 0 of {A, B, C} leaves {C, B}. The array
    // must not be empty and i must be in range.
    a[i] = a.back();
    a.popBack();
}

// Compares addresses and returns the first match. The result is signed so that -1 can mean "not
// there"; callers test for a negative value before casting back to an index.
template <typename T>
int64_t indexIn(const Array<T>& a, const void* p)
{
    for (uint64_t i = 0; i < a.getSize(); ++i)
        if (static_cast<const void*>(a[i]) == p)
            return static_cast<int64_t>(i);
    return -1;
}
} // namespace

Scene::Scene(const char* name) : Observer(name)
{
    m_type = NODE_SCENE;
}

Scene::~Scene()
{
    for (ShapeBase* s : m_shapes)
    {
        // The registration goes before the reference, here and for the members below: the
        // reference may be the last one, after which the object can no longer be touched.
        s->deleteObserver(this);
        s->removeReference();
    }
    for (LightBase* l : m_lights)
    {
        l->deleteObserver(this);
        l->removeReference();
    }
    // A node added twice has two entries and two references, so one is given back per entry.
    for (Node* v : m_volumes)
    {
        if (auto* o = dynamic_cast<Observable*>(v))
            o->deleteObserver(this);
        v->removeReference();
    }
    if (m_camera)
    {
        m_camera->deleteObserver(this);
        m_camera->removeReference();
    }
    release(m_backgroundTexture);
    if (m_materialSystem)
    {
        m_materialSystem->deleteObserver(this);
        m_materialSystem->removeReference();
    }
    if (m_textureSystem)
    {
        // Textures were registered one by one in pushBack, so the system is walked while the scene
        // still holds it. The first star opens the unique_ptr, the second asks the iterator for
        // its current texture.
        IteratorPtr<TextureSystemBase::IteratorBase> it(m_textureSystem->begin());
        for (; it && it->isValid(); ++*it)
            if (const TextureBase* t = **it)
                const_cast<TextureBase*>(t)->deleteObserver(this);
        m_textureSystem->removeReference();
    }
    if (m_dataBufferManager)
    {
        m_dataBufferManager->deleteObserver(this);
        m_dataBufferManager->removeReference();
    }
}

void Scene::pushBack(Node* node)
{
    if (!node)
        return;
    switch (node->getType())
    {
    case NODE_SHAPE:
        if (auto* shape = dynamic_cast<ShapeBase*>(node))
        {
            // One reference per set entry: a shape added again is already
            // held, so that one removal (or the scene's end) frees it.
            if (m_shapes.insert(shape).second)
            {
                shape->addObserver(this);
                shape->addReference();
            }
        }
        break;
    case NODE_LIGHT:
        if (auto* light = dynamic_cast<LightBase*>(node))
            addLight(light);
        break;
    case NODE_CAMERA:
        if (auto* camera = dynamic_cast<Camera*>(node))
            setCamera(camera);
        break;
    case NODE_MATERIAL:
        // Adding a material node needs a graph material system; with another kind of system, or
        // none, the call has no effect.
        if (auto* graph = dynamic_cast<GraphMaterialSystem*>(m_materialSystem))
            if (auto* shaderNode = dynamic_cast<gm::ShaderNodeBase*>(node))
                graph->pushBack(shaderNode);
        break;
    case NODE_TEXTURE:
        if (auto* texture = dynamic_cast<TextureBase*>(node); texture && m_textureSystem)
        {
            m_textureSystem->pushBack2(texture);
            texture->addObserver(this);
        }
        break;
    case NODE_GRID:
    case NODE_HETERO_VOLUME:
        addVolume(node);
        break;
    case NODE_DATA_BUFFER:
        if (auto* buffer = dynamic_cast<DataBuffer*>(node); buffer && m_dataBufferManager)
            m_dataBufferManager->pushBack(buffer);
        break;
    default:
        break;
    }
}

void Scene::remove(Node* node)
{
    if (!node)
        return;
    // The background image is let go of after the kind dispatch: the
    // scene's reference may be the last, and the dispatch still reads the
    // node.
    const bool wasBackground = node == m_backgroundTexture;
    // The member is cleared early, but the reference behind it is held until the release at the
    // end.
    if (wasBackground)
        m_backgroundTexture = nullptr;
    switch (node->getType())
    {
    case NODE_SHAPE:
        // erase returns the number of entries removed, so a shape that is not a member keeps its
        // observers and its count untouched.
        if (auto* shape = dynamic_cast<ShapeBase*>(node); shape && m_shapes.erase(shape))
        {
            shape->deleteObserver(this);
            shape->removeReference();
        }
        break;
    case NODE_LIGHT:
        if (auto* light = dynamic_cast<LightBase*>(node))
            removeLight(light);
        break;
    case NODE_CAMERA:
        // This address match is also what makes the static_cast below valid.
        if (node == m_camera)
        {
            m_camera = nullptr;
            static_cast<Camera*>(node)->deleteObserver(this);
            node->removeReference();
        }
        break;
    case NODE_MATERIAL:
    case NODE_MATERIAL_DESC:
        // Removal goes through the base interface and so, unlike adding, does not depend on the
        // graph system.
        if (auto* material = dynamic_cast<MaterialNode*>(node); material && m_materialSystem)
            m_materialSystem->remove(material);
        break;
    case NODE_TEXTURE:
        if (auto* texture = dynamic_cast<TextureBase*>(node); texture && m_textureSystem)
        {
            // Must come before the system lets go of the texture, which may end its life.
            texture->deleteObserver(this);
            m_textureSystem->remove(texture);
        }
        break;
    case NODE_GRID:
    case NODE_HETERO_VOLUME:
        removeVolume(node);
        break;
    case NODE_DATA_BUFFER:
        if (auto* buffer = dynamic_cast<DataBuffer*>(node); buffer && m_dataBufferManager)
            m_dataBufferManager->remove(buffer);
        break;
    default:
        break;
    }
    if (wasBackground)
        release(node);
}

// Lights are unique members. setEnvLight and setBackground send their light through pushBack even
// when it is already held, so a repeated add must not take a second reference.
void Scene::addLight(LightBase* light)
{
    if (indexIn(m_lights, light) >= 0)
        return;
    // A failed append leaves the light unreferenced and unobserved, which keeps references and
    // entries equal in number.
    if (!m_lights.pushBack(light))
        return;
    light->addReference();
    light->addObserver(this);
}

void Scene::removeLight(LightBase* light)
{
    // Slots are cleared whether or not the light is a member.
    for (const Node*& slot : m_envLights)
        if (slot == light)
            slot = nullptr;
    if (m_background == light)
        m_background = nullptr;
    const int64_t i = indexIn(m_lights, light);
    // A light that was not a member carries no reference of the scene, so nothing is given back
    // for it.
    if (i < 0)
        return;
    removeAt(m_lights, static_cast<uint64_t>(i));
    light->deleteObserver(this);
    light->removeReference();
}

// Unlike addLight, this does not look for duplicates: every successful call appends an entry with
// its own reference, and removeVolume undoes one entry per call. Added twice and removed once, a
// node keeps one entry, one reference and its registration.
void Scene::addVolume(Node* node)
{
    if (!m_volumes.pushBack(node))
        return;
    node->addReference();
    if (auto* o = dynamic_cast<Observable*>(node))
        o->addObserver(this);
}

void Scene::removeVolume(Node* node)
{
    const int64_t i = indexIn(m_volumes, node);
    if (i < 0)
        return;
    removeAt(m_volumes, static_cast<uint64_t>(i));
    // A node added twice is still watched while one of its entries remains.
    if (indexIn(m_volumes, node) < 0)
        if (auto* o = dynamic_cast<Observable*>(node))
            o->deleteObserver(this);
    node->removeReference();
}

void Scene::set(MaterialSystemBase* materials)
{
    // Without this test, setting the same system again would release it first and could destroy it
    // before the new reference is taken.
    if (materials == m_materialSystem)
        return;
    if (m_materialSystem)
    {
        m_materialSystem->deleteObserver(this);
        m_materialSystem->removeReference();
    }
    m_materialSystem = materials;
    if (materials)
    {
        materials->addObserver(this);
        materials->addReference();
    }
}

void Scene::set(TextureSystemBase* textures)
{
    if (textures == m_textureSystem)
        return;
    // Just the reference is exchanged here, with null handled by the two helpers; observation is
    // set up per texture in pushBack.
    release(m_textureSystem);
    m_textureSystem = textures;
    reference(textures);
}

void Scene::set(DataBufferManager* buffers)
{
    if (buffers == m_dataBufferManager)
        return;
    if (m_dataBufferManager)
    {
        m_dataBufferManager->deleteObserver(this);
        m_dataBufferManager->removeReference();
    }
    m_dataBufferManager = buffers;
    if (buffers)
    {
        buffers->addObserver(this);
        buffers->addReference();
    }
}

void Scene::setCamera(Camera* camera)
{
    // Null is ignored, so a camera is taken out through remove, not by setting null.
    if (camera == m_camera || !camera)
        return;
    if (m_camera)
    {
        m_camera->deleteObserver(this);
        m_camera->removeReference();
    }
    m_camera = camera;
    camera->addObserver(this);
    camera->addReference();
}

// The tests run in order, so a type that satisfies several of them gets the first slot that
// matches. The result lies in 0..3 for any input, which is why callers index m_envLights without a
// range check.
int Scene::envSlot(uint32_t type)
{
    if (gm::brdfIsSpecReflection(type))
        return ENV_SPEC_REFLECTION;
    if (gm::brdfIsSpecRefraction(type))
        return ENV_SPEC_REFRACTION;
    if (gm::brdfIsTransparent(type))
        return ENV_TRANSPARENT;
    return ENV_BASE;
}

void Scene::setEnvLight(const Node* light, uint32_t type)
{
    // The slot itself takes no reference; pushBack below makes the light a member, and that holds
    // it. Clearing or replacing a slot leaves the earlier light in m_lights until remove is called
    // for it.
    m_envLights[envSlot(type)] = light;
    if (light)
        pushBack(const_cast<Node*>(light));
}

const Node* Scene::getEnvLight(uint32_t type) const
{
    return m_envLights[envSlot(type)];
}

void Scene::setBackground(const Node* light)
{
    // Works like an environment slot: a plain pointer here, with the reference held through
    // membership. removeLight resets it when the light leaves.
    m_background = light;
    if (light)
        pushBack(const_cast<Node*>(light));
}

void Scene::setTextureGamma(float gamma)
{
    if (!m_textureSystem)
        return;
    m_textureSystem->m_textureGamma = gamma;
    // The cast gives null for an empty slot and for lights of other classes, so both are skipped.
    // One light may be reached through several of the loops below; writing the same gamma again
    // changes nothing.
    auto apply = [gamma](const Node* node) {
        if (auto* ibl = const_cast<Ibl*>(dynamic_cast<const Ibl*>(node)))
            ibl->m_gamma = gamma;
    };
    for (LightBase* light : m_lights)
        apply(light);
    for (const Node* light : m_envLights)
        apply(light);
    apply(m_background);
}

void Scene::setBackgroundTexture(const TextureBase* texture)
{
    if (texture == m_backgroundTexture)
        return;
    // This reference is separate from one the texture system may hold on the same texture. It is
    // given back here, in remove or in the destructor.
    release(m_backgroundTexture);
    m_backgroundTexture = texture;
    reference(texture);
}

void Scene::abort()
{
    // A sequentially consistent store is a full barrier of its own.
    m_aborted.store(1, std::memory_order_seq_cst);
}

bool Scene::isAborted() const
{
    return m_aborted.load(std::memory_order_seq_cst) != 0;
}

void Scene::resetAbort()
{
    // A sequentially consistent store is a full barrier of its own.
    m_aborted.store(0, std::memory_order_seq_cst);
}

// With duplicate names the search order decides: a shape hides a light of the same name. Among
// shapes the set runs by address, so which of two namesakes is found can differ between runs.
// Volumes and data buffers are not searched.
Node* Scene::find(const char* name) const
{
    if (!name)
        return nullptr;
    auto matches = [name](const Node* n) { return n && std::strcmp(n->getName(), name) == 0; };
    for (ShapeBase* s : m_shapes)
        if (matches(s))
            return s;
    for (LightBase* l : m_lights)
        if (matches(l))
            return l;
    if (matches(m_camera))
        return m_camera;
    if (m_materialSystem)
    {
        IteratorPtr<MaterialSystemBase::IteratorBase> it(m_materialSystem->begin());
        for (; it && it->isValid(); ++*it)
            if (matches(**it))
                return **it;
    }
    if (m_textureSystem)
    {
        IteratorPtr<TextureSystemBase::IteratorBase> it(m_textureSystem->begin());
        for (; it && it->isValid(); ++*it)
            if (matches(**it))
                return const_cast<TextureBase*>(**it);
    }
    return nullptr;
}

bool Scene::find(const Node* node) const
{
    if (!node)
        return false;
    // For a shape the set gives the final answer; the other kinds fall through from test to test.
    // The camera and volumes are not looked up here and give false even when held.
    if (auto* shape = dynamic_cast<const ShapeBase*>(node))
        return m_shapes.count(const_cast<ShapeBase*>(shape)) != 0;
    if (indexIn(m_lights, node) >= 0)
        return true;
    if (auto* material = dynamic_cast<const MaterialNode*>(node))
        if (m_materialSystem && m_materialSystem->indexOf(material) != 0xFFFFFFFFu)
            return true;
    if (auto* texture = dynamic_cast<const TextureBase*>(node))
        if (m_textureSystem && m_textureSystem->indexOf(texture) != 0xFFFFFFFFu)
            return true;
    return false;
}

Aabb Scene::getWorldAabb() const
{
    Aabb box;
    for (const ShapeBase* s : m_shapes)
    {
        const Aabb b = s->getRenderMesh(m_materialSystem, m_textureSystem, m_dataBufferManager)->getWorldAabb();
        for (int i = 0; i < 3; ++i)
        {
            // The inverted starting box lets the first shape's bounds replace it without a special
            // case. On one axis, boxes [0, 1] and [-2, 0.5] give [-2, 1].
            box.m_max[i] = std::max(box.m_max[i], b.m_max[i]);
            box.m_min[i] = std::min(box.m_min[i], b.m_min[i]);
        }
    }
    return box;
}

void Scene::triangulate()
{
    Array<ShapeBase*> ordered;
    // The set runs by address, which can change from run to run; the sorted list makes the order
    // of splitting repeatable.
    getShapeInConsistentOrder(ordered);
    for (ShapeBase* shape : ordered)
    {
        const ShapeBase* renderMesh = shape->getRenderMesh(m_materialSystem, m_textureSystem, m_dataBufferManager);
        if (renderMesh == nullptr || renderMesh->getShapeType() != SHAPE_POLYGON_MESH)
            continue;
        Array<ShapeBase*> instances;
        // Scans the whole list for each polygon mesh, so the cost grows with the square of the
        // shape count. The type test comes first because it is what allows the static_cast.
        for (ShapeBase* other : ordered)
            if (other->getShapeType() == SHAPE_INSTANCE && other->getParent() == renderMesh &&
                static_cast<const InstancedShape*>(other)->getNPerFaceMaterials() != 0)
                instances.pushBack(other);
        // The render mesh belongs to the scene's shape; splitting it is the
        // scene's to do.
        const_cast<PolygonMesh*>(static_cast<const PolygonMesh*>(renderMesh))->triangulate(instances);
    }
}

void Scene::getSceneLights(Array<const LightBase*>& out) const
{
    // With environmental lights E in the base slot and F in the reflection slot, E is listed and F
    // is not, though both are members. Earlier contents of out are kept.
    for (const LightBase* l : m_lights)
        if (!l->isEnvironmental() || l == m_envLights[ENV_BASE])
            out.pushBack(l);
}

// Sorts by the m_sortedIdx each shape already carries, then overwrites it with the new position.
// Although const, the method therefore writes to the shapes and is no pure read.
void Scene::getShapeInConsistentOrder(Array<ShapeBase*>& out) const
{
    std::vector<ShapeBase*> setOrder(m_shapes.begin(), m_shapes.end());
    std::vector<SortData> order(setOrder.size());
    // The key is the shape's number, the value its place in setOrder. Numbers 7, 2, 5 give pairs
    // (7,0), (2,1), (5,2); sorted, the values read 1, 2, 0, so setOrder[1] comes out first and is
    // renumbered 0.
    for (size_t i = 0; i < setOrder.size(); ++i)
        order[i] = {setOrder[i]->m_sortedIdx, static_cast<unsigned>(i)};
    // When the radix sort reports failure, the standard sort does the work; being stable, it
    // leaves equal numbers in set order.
    if (!RadixSort::sort(order.data(), static_cast<int>(order.size())))
        std::stable_sort(order.begin(), order.end(),
                         [](const SortData& a, const SortData& b) { return a.m_key < b.m_key; });
    // On failure the caller gets an empty list and no shape has been renumbered yet.
    if (!out.setSize(order.size(), false))
    {
        out.clear();
        return;
    }
    for (size_t i = 0; i < order.size(); ++i)
    {
        ShapeBase* s = setOrder[order[i].m_value];
        out[i] = s;
        s->m_sortedIdx = static_cast<uint32_t>(i);
    }
    // Needs a pass of its own: a parent may stand later in the list than its instance, so all
    // numbers must be final before they are copied. A parent numbered 0xFFFFFFFF is passed over.
    for (size_t i = 0; i < order.size(); ++i)
        if (const ShapeBase* parent = out[i]->getParent(); parent && parent->m_sortedIdx != 0xFFFFFFFFu)
            out[i]->setSortedParentIdx(parent->m_sortedIdx);
}

void Scene::getAllNodes(Array<const Node*>& out) const
{
    for (const ShapeBase* s : m_shapes)
        out.pushBack(s);
    for (const LightBase* l : m_lights)
        out.pushBack(l);
    out.pushBack(m_camera);
    if (m_materialSystem)
    {
        IteratorPtr<MaterialSystemBase::IteratorBase> it(m_materialSystem->begin());
        for (; it && it->isValid(); ++*it)
            out.pushBack(**it);
    }
    if (m_textureSystem)
    {
        IteratorPtr<TextureSystemBase::IteratorBase> it(m_textureSystem->begin());
        for (; it && it->isValid(); ++*it)
            out.pushBack(**it);
    }
}

const ShapeBase* SceneUtils::getEnclosedShape(const ShapeBase** shapes, int count, const float4& point,
                                              const MaterialSystemBase* materials)
{
    if (count <= 0 || !shapes || !materials)
        return nullptr;
    // The two lists run in parallel, but an id is a position in shapes, not in boxes. If just
    // shapes 0 and 2 have a volume, ids is {0, 2} and boxes[1] belongs to shape 2.
    std::vector<unsigned> ids;
    std::vector<Aabb> boxes;
    for (int i = 0; i < count; ++i)
        if (shapes[i] && materials->hasVolume(shapes[i]->getMaterial(0)))
        {
            ids.push_back(static_cast<unsigned>(i));
            boxes.push_back(shapes[i]->getWorldAabb());
        }
    if (ids.empty())
        return nullptr;

    InplaceBVH bvh;
    bvh.build(ids.data(), boxes.data(), static_cast<int>(ids.size()));
    Array<unsigned> hits;
    // A box with both corners at the point turns the overlap query into a point query.
    bvh.queryVolume(Aabb(point, point), hits);

    auto volumeOf = [&shapes](unsigned id) {
        const Aabb b = shapes[id]->getWorldAabb();
        const float4 d = b.m_max - b.m_min;
        return (d.x * d.y) * d.z;
    };
    float largest = 0.f;
    // The first pass finds the largest volume, the second picks the last hit that has it. The
    // exact float comparison works because both passes compute the value from the same box in the
    // same way. If all hits have flat boxes, largest stays 0 and still matches; without hits the
    // result stays null.
    for (unsigned id : hits)
        largest = std::max(largest, volumeOf(id));
    const ShapeBase* result = nullptr;
    for (unsigned id : hits)
        if (volumeOf(id) == largest)
            result = shapes[id];
    return result;
}
} // namespace Tarnel
