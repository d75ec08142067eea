// The simple material system's registry: the default entries, creation,
// removal, look-ups, iteration and the bounded walk over description trees.
#include "Material/SimpleMaterialSystem/SimpleMaterialSystem.h"

#include "Base/Error.h"
#include "Base/LogWriter.h"

#include <new>
#include <unordered_set>
#include <vector>

namespace Tarnel
{
namespace
{
// Owns the materials and descriptions, holding a reference to each in two arrays where a node's
// position doubles as its index in the compiled records. Nodes enter through adopt() and leave
// through remove() or clear(). Links between nodes are bare pointers that hold no reference, so
// membership in the arrays decides whether a linked node still counts. The iterator presents both
// arrays as one sequence.
template <class T>
int64_t positionIn(const Array<T*>& list, const void* item)
{
    if (!item) return -1;
    for (uint64_t i = 0; i < list.getSize(); ++i)
        if (static_cast<const void*>(static_cast<const Node*>(list[i])) == item) return static_cast<int64_t>(i);
    return -1;
}

// Takes over the caller's reference: if the array cannot grow, the item is released before the
// throw, so callers can pass a fresh new expression without a leak.
template <class T>
T* append(Array<T*>& list, T* item)
{
    if (!list.pushBack(item))
    {
        item->removeReference();
        throw std::bad_alloc();
    }
    return item;
}

template <class T>
void releaseAll(Array<T*>& list)
{
    for (T* item : list) item->removeReference();
    list.clear();
}
} // namespace

SimpleMaterialSystem::SimpleMaterialSystem(bool) : MaterialSystemBase(kSystemType)
{
    // Growing up front reports a lack of memory before a node exists; the arrays are then emptied
    // so the defaults land at position 0.
    if (!m_materials.setSize(kInitialCapacity) || !m_descs.setSize(kInitialCapacity)) throw std::bad_alloc();
    m_materials.clear();
    m_descs.clear();
    m_dispatcher = std::make_unique<SimpleMaterialSystemDispatcher>();
    try
    {
        auto* grey = adopt(new Material("SimpleMaterial", BRDF_LAMBERT));
        grey->m_kd.m_value = {0.5f, 0.5f, 0.5f, 0.5f};
        auto* desc = adopt(new MaterialDesc("DefaultMaterialDesc"));
        // Both children are the one grey material at position 0, so the compiled child word is
        // 0x80008000. Full weight plus the add bit makes the weight word 0xffffffff.
        desc->setBase(grey);
        desc->setTop(grey);
        desc->m_weight.m_value = {1.f, 1.f, 1.f, 1.f};
        desc->m_baseIor = 1.f;
        desc->m_topIor = 1.f;
        desc->m_mode = MaterialDesc::MODE_ADD;
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so nodes already adopted must be
        // released here.
        clear();
        throw;
    }
}

// The qualified call is bound to this class, so a subclass that overrides clear() must release its
// own data in its own destructor.
SimpleMaterialSystem::~SimpleMaterialSystem() { SimpleMaterialSystem::clear(); }

// The default nodes go too, after which query() returns null until a description is adopted.
void SimpleMaterialSystem::clear()
{
    releaseAll(m_descs);
    releaseAll(m_materials);
}

Material* SimpleMaterialSystem::adopt(Material* material) { return append(m_materials, material); }
MaterialDesc* SimpleMaterialSystem::adopt(MaterialDesc* desc) { return append(m_descs, desc); }

int64_t SimpleMaterialSystem::materialPosition(const void* node) const { return positionIn(m_materials, node); }
int64_t SimpleMaterialSystem::descPosition(const void* node) const { return positionIn(m_descs, node); }

void SimpleMaterialSystem::pushBack(const Material*, TextureSystemBase*) {}

MaterialNode* SimpleMaterialSystem::query(const char*) { return m_descs.isEmpty() ? nullptr : m_descs[0]; }

uint32_t SimpleMaterialSystem::indexOf(const void* description) const
{
    if (!m_descs.isEmpty() && description == static_cast<const Node*>(m_descs[0])) return 0;
    // Relies on processError() not returning, since no value follows it.
    ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
}

void SimpleMaterialSystem::evaluateEmissive(const MaterialNode*, int count, const float4*, const float4*,
                                            const float2*, float4* out)
{
    if (!out) return;
    for (int i = 0; i < count; ++i) out[i] = {0.f, 0.f, 0.f, 0.f};
}

void SimpleMaterialSystem::remove(const MaterialNode* node)
{
    auto take = [](auto& list, int64_t i) {
        auto* item = list[static_cast<uint64_t>(i)];
        // Filling the gap with the last element changes that element's position: removing B from
        // A, B, C, D leaves A, D, C. Records compiled earlier no longer match, and links to the
        // removed node are not reset.
        list[static_cast<uint64_t>(i)] = list.back();
        list.popBack();
        item->removeReference();
    };
    if (const int64_t i = asSimpleMaterial(node) ? materialPosition(node) : -1; i >= 0)
        take(m_materials, i);
    else if (const int64_t j = asSimpleMaterialDesc(node) ? descPosition(node) : -1; j >= 0)
        take(m_descs, j);
}

MaterialNode* SimpleMaterialSystem::createMaterial(const char* name, BrdfType type)
{
    // The system keeps the reference; the caller gets a pointer that is good until remove() or
    // clear() releases it.
    return adopt(new Material(name, type));
}

void SimpleMaterialSystem::forEachLeaf(const MaterialDesc* root, const std::function<void(Material&)>& fn) const
{
    // Only registered nodes are followed (a link may outlive a removed node),
    // each once, so cycles and shared subtrees end.
    std::unordered_set<const Node*> seen;
    // An explicit stack keeps deep trees from using up the call stack.
    std::vector<const MaterialDesc*> pending;
    if (root && descPosition(root) >= 0)
    {
        pending.push_back(root);
        seen.insert(root);
    }
    while (!pending.empty())
    {
        const MaterialDesc* desc = pending.back();
        pending.pop_back();
        for (MaterialNode* child : {desc->m_base, desc->m_top})
        {
            // The insert fails for a node already met, so the default description, whose two
            // children are the same material, calls fn once. The root was entered up front, so a
            // link back to it stops here.
            if (!child || !seen.insert(child).second) continue;
            if (Material* m = asSimpleMaterial(child); m && materialPosition(m) >= 0)
                fn(*m);
            else if (const MaterialDesc* d = asSimpleMaterialDesc(child); d && descPosition(d) >= 0)
                pending.push_back(d);
        }
    }
}

// Each call allocates a new iterator, which the caller has to delete.
MaterialSystemBase::IteratorBase* SimpleMaterialSystem::begin() const { return new DefaultMaterialIterator(this, 0); }
MaterialSystemBase::IteratorBase* SimpleMaterialSystem::end() const
{
    // One past the last description, the first index for which isValid() is false.
    return new DefaultMaterialIterator(this, static_cast<int>(m_materials.getSize() + m_descs.getSize()));
}

MaterialNode* DefaultMaterialIterator::operator*() const
{
    if (!isValid() || m_index < 0) return nullptr;
    const auto i = static_cast<uint64_t>(m_index);
    const uint64_t n = m_system->getMaterialCount();
    // With two materials, index 1 is the second material and index 2 the first description. Adding
    // or removing nodes during a walk shifts this mapping.
    return i < n ? static_cast<MaterialNode*>(m_system->getMaterialAt(i)) : m_system->getDescAt(i - n);
}

bool DefaultMaterialIterator::isValid() const
{
    // The counts are read afresh on each call, and the sign test comes first because a negative
    // index would turn into a huge unsigned one.
    return m_index >= 0 &&
           static_cast<uint64_t>(m_index) < m_system->getMaterialCount() + m_system->getDescCount();
}
} // namespace Tarnel
