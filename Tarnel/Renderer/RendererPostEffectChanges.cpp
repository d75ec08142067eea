// The post-effect and composite branches of the property-changed callback:
// a parameter or input stored under its small integer key is forwarded to
// the engine post effect or compositor node, by the node's kind.

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Composite/CompositeNode.h"
#include "Composite/Compositor.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/PostEffectWhite.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/Api.h"
#include "Tarnel/CompositeHelpers.h"
#include "Enums/EnumConversions.h"

namespace Tarnel
{
namespace
{
// The first text goes with the engine check that ends both branches, so a failing composite input
// reports it too; the other two go with KZR_ERROR_INVALID_PARAMETER.
constexpr const char* kCannotApply = "TarnelPostEffect: can't apply the setting";
constexpr const char* kInvalidEffectParameter = "Post effect: Invalid parameter";
constexpr const char* kInvalidCompositeInput = "Composite: Invalid parameter";

// What a composite kind does with one of its input keys.
enum class CompositeAction
{
    Input,       // a composite node connected by name
    Operation,   // the arithmetic operation
    AovType,     // the normalised AOV
    FrameBuffer, // a frame buffer read by the node
    Constant,    // four floats
    Table,       // a lookup table
};

// One accepted pair of composite kind and input key, with what to do with the value stored under
// that key.
struct CompositeRow
{
    kzr_composite_type kind;
    uint32_t key;
    CompositeAction action;
    // Read for Input, FrameBuffer, Table and AovType rows. Operation and Constant rows go through
    // setCompInput overloads that take no name, so their entry here is never passed on.
    const char* name; // the engine input the value goes to
};

// A key counts only together with its kind: key 9 is color0 of an arithmetic node, but on a lerp
// node, whose rows are 6 to 8, it finds no row and is refused.
constexpr CompositeRow kCompositeRows[] = {
    {KZR_COMPOSITE_ARITHMETIC, 9, CompositeAction::Input, "color0"},
    {KZR_COMPOSITE_ARITHMETIC, 10, CompositeAction::Input, "color1"},
    {KZR_COMPOSITE_ARITHMETIC, 11, CompositeAction::Operation, "op"},
    {KZR_COMPOSITE_LERP_VALUE, 6, CompositeAction::Input, "color0"},
    {KZR_COMPOSITE_LERP_VALUE, 7, CompositeAction::Input, "color1"},
    {KZR_COMPOSITE_LERP_VALUE, 8, CompositeAction::Input, "weight"},
    {KZR_COMPOSITE_NORMALIZE, 3, CompositeAction::Input, "color"},
    {KZR_COMPOSITE_NORMALIZE, 4, CompositeAction::AovType, "aovtype"},
    {KZR_COMPOSITE_GAMMA_CORRECTION, 12, CompositeAction::Input, "color"},
    {KZR_COMPOSITE_FRAMEBUFFER, 2, CompositeAction::FrameBuffer, "node"},
    {KZR_COMPOSITE_CONSTANT, 5, CompositeAction::Constant, ""},
    {KZR_COMPOSITE_LUT, 13, CompositeAction::Table, "lut"},
    {KZR_COMPOSITE_LUT, 14, CompositeAction::Input, "color"},
};

// Kinds whose every input is refused: they take none in this engine.
bool refusesInputs(uint32_t kind)
{
    // The range test relies on the numeric order of the enumerators from EXPOSURE to
    // TONEMAP_LINEAR.
    return kind == KZR_COMPOSITE_INVERSE || (kind >= KZR_COMPOSITE_EXPOSURE && kind <= KZR_COMPOSITE_TONEMAP_LINEAR);
}

// Kinds outside this range are ignored without an error, while a kind inside it must find a row
// for its key or the change throws. It relies on ARITHMETIC and LUT bounding the range
// numerically.
bool hasInputTable(uint32_t kind) { return kind >= KZR_COMPOSITE_ARITHMETIC && kind <= KZR_COMPOSITE_LUT; }

// Returns a pointer into the static table, or null when the pair is not listed; the caller turns
// null into an invalid-parameter error.
const CompositeRow* compositeRow(uint32_t kind, uint32_t key)
{
    for (const CompositeRow& row : kCompositeRows)
        if (row.kind == kind && row.key == key)
            return &row;
    return nullptr;
}

// Clears a named input of the compositor node: the core stores a null node
// when the host disconnects an input.
void disconnect(Node* compositor, const char* name)
{
    // A null pointer, or an engine object that is not a compositor node, fails the cast and is
    // left alone.
    auto* node = dynamic_cast<CompositeNodeBase*>(compositor);
    if (!node)
        return;
    // The slot number depends on the node type as well as the name, hence the two-step lookup. An
    // unlisted type or a negative slot ends quietly with nothing disconnected.
    const auto names = Compositor::s_paramMap.find(node->getNodeType());
    if (names == Compositor::s_paramMap.end())
        return;
    const int slot = names->second.slotOf(name);
    if (slot >= 0)
        node->disconnectInput(slot);
}
} // namespace

// OnPropertyChanged sends both post effects and composites here. The new value is read from the
// node's properties under the changed key; the data argument is not used.
void Renderer::onPostEffectChanged(Node* node, unsigned key, void*)
{
    SGPropertySet& p = node->properties;
    EngineNode* engine = engineNodeOf(node);
    // Handled before the kinds are told apart, because the name is common to both and the
    // parameter branches would refuse its key. The engine object may be null here.
    if (key == KZR_OBJECT_NAME)
    {
        if (engine)
            engine->setName(p.GetProperty<SGString>(KZR_OBJECT_NAME).c_str());
        return;
    }
    // OnPropertyChanged has already returned if there is no engine API, so the pointer can be
    // dereferenced.
    Api& api = *m_api;

    if (node->type == NodeTypes::PostEffect)
    {
        const auto kind = p.GetProperty<kzr_post_effect_type>(KZR_POST_EFFECT_TYPE);
        switch (kind)
        {
        case KZR_POST_EFFECT_SIMPLE_TONEMAP:
            // Exposure and contrast are stored as floats, but the tonemap selector is an SGUInt
            // and must be read as one before the cast: a stored 2 is sent as 2.0f.
            if (key == KZR_POST_EFFECT_SIMPLE_TONEMAP_EXPOSURE)
                api.set(engine, "exposure", p.GetProperty<float>(key), 0.0f, 0.0f, 0.0f);
            else if (key == KZR_POST_EFFECT_SIMPLE_TONEMAP_CONTRAST)
                api.set(engine, "contrast", p.GetProperty<float>(key), 0.0f, 0.0f, 0.0f);
            else if (key == KZR_POST_EFFECT_SIMPLE_TONEMAP_TONEMAP)
                api.set(engine, "tonemap", static_cast<float>(p.GetProperty<SGUInt>(key)), 0.0f, 0.0f, 0.0f);
            else
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kInvalidEffectParameter, m_contextNode);
            break;
        case KZR_POST_EFFECT_BLOOM:
            if (key == KZR_POST_EFFECT_BLOOM_RADIUS)
                api.set(engine, "radius", p.GetProperty<float>(key));
            else if (key == KZR_POST_EFFECT_BLOOM_THRESHOLD)
                api.set(engine, "threshold", p.GetProperty<float>(key));
            else if (key == KZR_POST_EFFECT_BLOOM_WEIGHT)
                api.set(engine, "weight", p.GetProperty<float>(key));
            else
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kInvalidEffectParameter, m_contextNode);
            break;
        case KZR_POST_EFFECT_WHITE_BALANCE:
            if (key == KZR_POST_EFFECT_WHITE_BALANCE_COLORSPACE)
            {
                // The host's value is translated to the engine's numbering first, then sent as a
                // float in the first component.
                const uint32_t space = ObToTarnelColorSpace(p.GetProperty<SGUInt>(key), m_contextNode);
                api.set(engine, "colorspace", static_cast<float>(space), 0.0f, 0.0f, 0.0f);
            }
            else if (key == KZR_POST_EFFECT_WHITE_BALANCE_COLORTEMP)
            {
                // The engine receives a white colour, not the temperature, so the conversion
                // happens here.
                const float4 white = whiteFromTemperature(p.GetProperty<float>(key));
                api.set(engine, "whitergb", white.x, white.y, white.z, 0.0f);
            }
            else
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kInvalidEffectParameter, m_contextNode);
            break;
        default:
            // Tone mapping, normalisation and gamma correction take no parameter here.
            return;
        }
        // One check serves whichever set call ran above; the kinds without parameters return
        // before reaching it.
        TARNEL_APPLY_CHECK(kCannotApply, m_contextNode);
        return;
    }

    const uint32_t kind = p.GetProperty<kzr_composite_type>(KZR_COMPOSITE_TYPE);
    if (!hasInputTable(kind))
        return;
    // A refused kind skips the lookup and shares the error path of an unknown key.
    const CompositeRow* row = refusesInputs(kind) ? nullptr : compositeRow(kind, key);
    if (!row)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kInvalidCompositeInput, m_contextNode);

    // A node-valued input must be a node of the kind the row reads; a null
    // node disconnects the input.
    auto inputNode = [&](NodeTypes required) -> SGNode* {
        SGNode* input = p.GetProperty<SGNode*>(key);
        // Null passes this test on purpose, since it means disconnect. A node of the wrong type
        // throws before the engine is touched, so the existing connection stays.
        if (input && input->type != required)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kInvalidCompositeInput, m_contextNode);
        return input;
    };
    auto connect = [&](NodeTypes required) {
        if (SGNode* input = inputNode(required))
            setCompInput(engine, row->name, engineNodeOf(input));
        else
            disconnect(engine, row->name);
    };

    switch (row->action)
    {
    case CompositeAction::Input: connect(NodeTypes::Composite); break;
    case CompositeAction::FrameBuffer: connect(NodeTypes::FrameBuffer); break;
    case CompositeAction::Table: connect(NodeTypes::LUT); break;
    case CompositeAction::Operation:
        setCompInput(engine, static_cast<uint32_t>(KZRtoTarnel_arithmeticOp(
                                 p.GetProperty<kzr_material_node_arithmetic_operation>(key))));
        break;
    case CompositeAction::AovType:
        setCompInput1u(engine, row->name,
                       static_cast<uint32_t>(ObrinRenderToTarnelAOV(static_cast<kzr_aov>(p.GetProperty<SGUInt>(key)))));
        break;
    case CompositeAction::Constant:
    {
        // The value is read under the type float3, yet its w component is used as well, giving the
        // constant its fourth float.
        const Kaltor::float3 v = p.GetProperty<Kaltor::float3>(key);
        setCompInput(engine, v.x, v.y, v.z, v.w);
        break;
    }
    }
    TARNEL_APPLY_CHECK(kCannotApply, m_contextNode);
}
} // namespace Tarnel
