// Material node changes: shader node inputs by the material input tables,
// uber material inputs by the uber input map.
#include "Core/KernelTypes.h"
#include "Core/KzrPlugin/KZRNodeEx_Material.h"
#include "Core/KzrPlugin/RendererErrors.h"
#include "Core/KzrPlugin/RendererNext.h"
#include "Core/KzrPlugin/UberInputMap.h"

#include <ObrinSG.h>

#include <cstdint>

namespace RendererTarnelNext
{
namespace
{
using MaterialProperties = decltype(SGNode::properties);

// The value a material input holds, by its type.
struct MaterialInputValue
{
    // Tells which of the three values below was read; the other two keep their defaults.
    enum Kind
    {
        None,
        Uint,
        Float4,
        NodeRef,
    } kind = None;
    uint32_t u = 0;
    // This float3 has four components, and the handlers below send all four, w included.
    Kaltor::float3 f{0.0f, 0.0f, 0.0f, 0.0f};
    // May be null even when kind is NodeRef: createMaterialNode starts its reference inputs as
    // null, so test it before use.
    SGNode* node = nullptr;
};

// GetProperty throws when the stored type is not T. Turning that one exception into false lets the
// caller try the next type; other exceptions pass through.
template <typename T>
bool readMaterialInput(const MaterialProperties& properties, uint32_t key, T& out)
{
    try
    {
        out = properties.GetProperty<T>(key);
        return true;
    }
    catch (const ObrinSG::property_type_error&)
    {
        return false;
    }
}

// Tries the types in turn and stops at the first that fits. A property that holds an SGNode* fails
// the uint and float4 reads and comes back as NodeRef. A missing key, or a value of some other
// type, gives None, on which both handlers send nothing.
MaterialInputValue materialInputValue(const MaterialProperties& properties, uint32_t key)
{
    MaterialInputValue value;
    if (!properties.HasProperty(key))
        return value;
    if (readMaterialInput(properties, key, value.u))
        value.kind = MaterialInputValue::Uint;
    else if (readMaterialInput(properties, key, value.f))
        value.kind = MaterialInputValue::Float4;
    else if (readMaterialInput(properties, key, value.node))
        value.kind = MaterialInputValue::NodeRef;
    return value;
}
} // namespace

// Finds the engine's name for the input by node type and then by key, and sends the new value
// under that name. A type or key that the tables lack is an error.
void RendererNext::OnMaterialNodePropertyChanged(Node* node, const unsigned& key, void* /*data*/)
{
    // The cast gives null for a missing mirror and for a mirror of another class, so both are
    // refused here.
    auto* mirror = dynamic_cast<KZRNodeEx_Material*>(findMirror(node));
    if (!mirror)
        fail(KZR_ERROR_INVALID_OBJECT, "null", node);
    KzrBackend& facade = backend();
    void* h = mirror->GetHandle();
    const MaterialProperties& properties = node->properties;
    const uint32_t t = static_cast<uint32_t>(properties.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE));
    const auto row = m_materialInputs.find(t);
    if (row == m_materialInputs.end())
        fail(KZR_ERROR_INVALID_PARAMETER, "wrong input type");
    const auto entry = row->second.find(key);
    if (entry == row->second.end())
        fail(KZR_ERROR_INVALID_PARAMETER, "wrong input");
    const char* name = entry->second.name.c_str();

    const MaterialInputValue value = materialInputValue(properties, key);
    // The returns inside leave just the lambda, not the method.
    translateEngineErrors([&] {
        switch (value.kind)
        {
        case MaterialInputValue::Uint:
            // These values are enumerations that the engine numbers in its own way, so they are
            // translated first. An arithmetic node has this done for its op input alone, a lookup
            // node for whichever uint input changed.
            if (t == KZR_MATERIAL_NODE_ARITHMETIC && key == KZR_MATERIAL_INPUT_OP)
                facade.onSetI(h, name, static_cast<int>(KZRtoTarnel_arithmeticOp(value.u, m_contextNode)));
            else if (t == KZR_MATERIAL_NODE_INPUT_LOOKUP)
                facade.onSetI(h, name, static_cast<int>(KZRtoTarnel_lookup(value.u, m_contextNode)));
            else
                facade.onSetI(h, name, static_cast<int>(value.u));
            return;
        case MaterialInputValue::Float4:
        {
            const Kaltor::float3& f = value.f;
            // A constant texture node holds the colour itself, so the value goes to its own handle
            // and not through the input's name.
            if (t == KZR_MATERIAL_NODE_CONSTANT_TEXTURE)
            {
                facade.onSetF4(h, "color", f.x, f.y, f.z, f.w);
                return;
            }
            // Other nodes take a colour through a helper constant texture node connected to the
            // input. The mirror keeps one helper for each input key, so a second change of the
            // same input recolours the helper instead of making another.
            auto& constants = mirror->GetConstantNodes();
            const auto found = constants.find(static_cast<int32_t>(key));
            void* c = found != constants.end() ? found->second : nullptr;
            const bool made = c == nullptr;
            if (made)
                c = facade.onCreate(KzrBackend::MaterialNode, TarnelNext::NODE_CONSTANT_TEXTURE);
            try
            {
                facade.onSetF4(c, "color", f.x, f.y, f.z, f.w);
                facade.onSetN(h, name, c);
            }
            catch (...)
            {
                // A helper made in this call is not in the map yet, so nothing else would delete
                // it. A reused one still belongs to the map and must stay.
                if (made)
                    facade.onDelete(c);
                throw;
            }
            if (made)
                constants[static_cast<int32_t>(key)] = c;
            return;
        }
        case MaterialInputValue::NodeRef:
            // A null reference sends nothing, so the engine is not told of a disconnection here.
            if (value.node)
                facade.onSetN(h, name, handleOf(value.node));
            return;
        case MaterialInputValue::None: return;
        }
    });
}

void RendererNext::OnMaterialNodePropertyChanged_Uber(Node* node, const unsigned& key, void* /*data*/)
{
    // The mirror is taken from the node's property as a shared pointer, because the insert at the
    // end needs a share in it. A null node or a missing mirror key gives an empty pointer.
    auto uber = std::dynamic_pointer_cast<KZRNodeEx_UberMaterial>(
        node && node->properties.HasProperty(kMirrorKey) ? node->properties.GetProperty<MirrorPtr>(kMirrorKey)
                                                          : MirrorPtr());
    // A node whose creation made no uber mirror has no engine material to
    // change.
    if (!uber)
        return;
    KzrBackend& facade = backend();
    void* h = uber->GetHandle();
    const uint32_t p = uberParameter(key);
    const MaterialInputValue value = materialInputValue(node->properties, key);
    // Image and buffer nodes cannot feed an uber input directly. They are refused before the first
    // engine call, so the material is unchanged.
    if (value.kind == MaterialInputValue::NodeRef && value.node &&
        (value.node->type == NodeTypes::Image || value.node->type == NodeTypes::Buffer))
        fail(KZR_ERROR_INVALID_PARAMETER_TYPE, "");
    translateEngineErrors([&] {
        switch (value.kind)
        {
        case MaterialInputValue::Uint: facade.onSetKeyU(h, p, value.u); return;
        case MaterialInputValue::Float4:
            facade.onSetKeyF4(h, p, value.f.x, value.f.y, value.f.z, value.f.w);
            return;
        case MaterialInputValue::NodeRef:
            if (value.node)
                facade.onSetKeyN(h, p, handleOf(value.node));
            return;
        case MaterialInputValue::None: return;
        }
    });
    // Reached for None and for a null reference too, but not when an engine error is thrown above.
    // createMaterialNode puts the same mirror in this container at creation.
    m_uberMaterials.insert(uber);
}
} // namespace RendererTarnelNext
