// Context property changes: every context parameter the engine follows goes
// to the engine render context under its string key; the output bindings and
// post-effect attachments the core reports through its internal keys become
// channel bindings and render-context members. Frame buffers, buffers, LUTs
// and grids follow only their name.
#include <Base/Error.h>
#include <ChangeRecords.h>
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/Api.h"
#include "Enums/EnumConversions.h"
#include <Base/Node.h>

namespace Tarnel
{
namespace
{
constexpr const char* kCannotApply = "TarnelContext::SetParameter can't apply the setting";
// Scene change flag of textures.
constexpr uint32_t kTexturesChanged = 0x20;

// How a context value travels to the engine.
enum class Form
{
    UnsignedAsFloat, // unsigned read, sent with the one-float setter
    Float,           // float read, one-float setter
    Unsigned,        // unsigned read, set1u
    UnsignedFlag,    // unsigned read, set1u with 1 for nonzero and 0 for zero
    String,          // text read, setString
};

// One context key that maps onto one engine key. A gated row applies only
// while the selector key holds `gateValue`; the selector's own change
// re-sends the gated rows of its new value, in table order.
struct ContextKey
{
    SGKey key;
    const char* name;
    Form form;
    SGKey gate = 0;
    uint32_t gateValue = 0;
};

constexpr SGKey kFilter = KZR_CONTEXT_IMAGE_FILTER_TYPE;
constexpr SGKey kToneMap = KZR_CONTEXT_TONE_MAPPING_TYPE;

const ContextKey kContextKeys[] = {
    {KZR_CONTEXT_ITERATIONS, "iterations", Form::UnsignedAsFloat},
    {KZR_CONTEXT_IMAGE_FILTER_BOX_RADIUS, "imagefilter.box.radius", Form::Float, kFilter, 1},
    {KZR_CONTEXT_IMAGE_FILTER_TRIANGLE_RADIUS, "imagefilter.triangle.radius", Form::Float, kFilter, 2},
    {KZR_CONTEXT_IMAGE_FILTER_GAUSSIAN_RADIUS, "imagefilter.gaussian.radius", Form::Float, kFilter, 3},
    {KZR_CONTEXT_IMAGE_FILTER_MITCHELL_RADIUS, "imagefilter.mitchell.radius", Form::Float, kFilter, 4},
    {KZR_CONTEXT_IMAGE_FILTER_LANCZOS_RADIUS, "imagefilter.lanczos.radius", Form::Float, kFilter, 5},
    {KZR_CONTEXT_IMAGE_FILTER_BLACKMANHARRIS_RADIUS, "imagefilter.blackmanharris.radius", Form::Float, kFilter, 6},
    {KZR_CONTEXT_TONE_MAPPING_LINEAR_SCALE, "tonemapping.linear.scale", Form::Float, kToneMap, 1},
    {KZR_CONTEXT_TONE_MAPPING_PHOTO_LINEAR_SENSITIVITY, "tonemapping.photolinear.sensitivity", Form::Float, kToneMap, 2},
    {KZR_CONTEXT_TONE_MAPPING_PHOTO_LINEAR_EXPOSURE, "tonemapping.photolinear.exposure", Form::Float, kToneMap, 2},
    {KZR_CONTEXT_TONE_MAPPING_PHOTO_LINEAR_FSTOP, "tonemapping.photolinear.fstop", Form::Float, kToneMap, 2},
    {KZR_CONTEXT_TONE_MAPPING_REINHARD02_PRE_SCALE, "tonemapping.reinhard02.prescale", Form::Float, kToneMap, 5},
    {KZR_CONTEXT_TONE_MAPPING_REINHARD02_POST_SCALE, "tonemapping.reinhard02.postscale", Form::Float, kToneMap, 5},
    {KZR_CONTEXT_TONE_MAPPING_REINHARD02_BURN, "tonemapping.reinhard02.burn", Form::Float, kToneMap, 5},
    {KZR_CONTEXT_TONE_MAPPING_EXPONENTIAL_INTENSITY, "tonemapping.exponential.intensity", Form::Float, kToneMap, 6},
    {KZR_CONTEXT_MAX_RECURSION, "maxRecursion", Form::UnsignedAsFloat},
    {KZR_CONTEXT_RAY_CAST_EPISLON, "raycastepsilon", Form::Float},
    {KZR_CONTEXT_RADIANCE_CLAMP, "radianceclamp", Form::Float},
    {KZR_CONTEXT_X_FLIP, "xflip", Form::UnsignedAsFloat},
    {KZR_CONTEXT_Y_FLIP, "yflip", Form::UnsignedAsFloat},
    {KZR_CONTEXT_PDF_THRESHOLD, "pdfThreshold", Form::Float},
    {KZR_CONTEXT_ROUGHNESS_CAP, "roughnessCap", Form::Float},
    {KZR_CONTEXT_DISPLAY_GAMMA, "displaygamma", Form::Float},
    {KZR_CONTEXT_FRAMECOUNT, "framecount", Form::Unsigned},
    {KZR_CONTEXT_AO_RAY_LENGTH, "aoraylength", Form::Float},
    {KZR_CONTEXT_OOC_TEXTURE_CACHE, "ooctexcache", Form::Unsigned},
    {KZR_CONTEXT_PREVIEW, "preview", Form::Unsigned},
    {KZR_CONTEXT_MAX_DEPTH_DIFFUSE, "maxdepth.diffuse", Form::Unsigned},
    {KZR_CONTEXT_MAX_DEPTH_GLOSSY, "maxdepth.glossy", Form::Unsigned},
    {KZR_CONTEXT_OOC_CACHE_PATH, "ooccachepath", Form::String},
    {KZR_CONTEXT_MAX_DEPTH_REFRACTION, "maxdepth.refraction", Form::Unsigned},
    {KZR_CONTEXT_MAX_DEPTH_GLOSSY_REFRACTION, "maxdepth.refraction.glossy", Form::Unsigned},
    {KZR_CONTEXT_RENDER_LAYER_MASK, "layer", Form::Unsigned},
    {KZR_CONTEXT_SINGLE_LEVEL_BVH_ENABLED, "singlelevelbvh", Form::UnsignedFlag},
    {KZR_CONTEXT_TRANSPARENT_BACKGROUND, "transparentbackground", Form::Unsigned},
    {KZR_CONTEXT_MAX_DEPTH_SHADOW, "maxdepth.shadow", Form::Unsigned},
    {KZR_CONTEXT_METAL_PERFORMANCE_SHADER, "mps", Form::UnsignedFlag},
    {KZR_CONTEXT_USER_TEXTURE_0, "usertexture0", Form::String},
    {KZR_CONTEXT_USER_TEXTURE_1, "usertexture1", Form::String},
    {KZR_CONTEXT_USER_TEXTURE_2, "usertexture2", Form::String},
    {KZR_CONTEXT_USER_TEXTURE_3, "usertexture3", Form::String},
    {KZR_CONTEXT_MIPMAP_LOD_OFFSET, "mipmaplodoffset", Form::Float},
    {KZR_CONTEXT_AO_RAY_COUNT, "aoraycount", Form::Unsigned},
    {KZR_CONTEXT_ADAPTIVE_SAMPLING_TILE_SIZE, "as.tilesize", Form::Unsigned},
    {KZR_CONTEXT_ADAPTIVE_SAMPLING_MIN_SPP, "as.minspp", Form::Unsigned},
    {KZR_CONTEXT_ADAPTIVE_SAMPLING_THRESHOLD, "as.threshold", Form::Float},
    // A float in this engine's parameter list.
    {KZR_CONTEXT_TILE_SIZE, "tilesize", Form::Float},
};

const ContextKey* findContextKey(SGKey key)
{
    for (const ContextKey& row : kContextKeys)
        if (row.key == key)
            return &row;
    return nullptr;
}

// Keys the engine accepts and leaves alone: values it publishes itself,
// lists and switches of the core.
bool isIgnoredContextKey(SGKey key)
{
    return key == KZR_CONTEXT_ACTIVE_PLUGIN || (key >= KZR_CONTEXT_GPU0_NAME && key <= KZR_CONTEXT_GPU7_NAME) ||
           (key >= KZR_CONTEXT_GPU8_NAME && key <= KZR_CONTEXT_GPU15_NAME) || key == KZR_CONTEXT_LAST_ERROR_MESSAGE ||
           (key >= KZR_CONTEXT_LIST_CREATED_CAMERAS && key <= KZR_CONTEXT_LIST_CREATED_LUT) ||
           key == KZR_CONTEXT_ACTIVE_PIXEL_COUNT || key == KZR_CONTEXT_TRACING_ENABLED ||
           key == KZR_CONTEXT_TRACING_PATH || key == KZR_CONTEXT_PLUGIN_VERSION || key == KZR_OBJECT_NAME;
}

// Sends one row's current value to the render context.
void sendContextValue(Api& api, Node* renderContext, const SGPropertySet& p, const ContextKey& row)
{
    switch (row.form)
    {
    case Form::UnsignedAsFloat:
        api.set(renderContext, row.name, static_cast<float>(p.GetProperty<SGUInt>(row.key)));
        return;
    case Form::Float: api.set(renderContext, row.name, p.GetProperty<float>(row.key)); return;
    case Form::Unsigned: api.set1u(renderContext, row.name, p.GetProperty<SGUInt>(row.key)); return;
    case Form::UnsignedFlag: api.set1u(renderContext, row.name, p.GetProperty<SGUInt>(row.key) != 0 ? 1u : 0u); return;
    case Form::String: api.setString(renderContext, row.name, p.GetProperty<SGString>(row.key).c_str()); return;
    }
}

// Re-sends every row gated on `selector` holding `value`, in table order.
void resendGated(Api& api, Node* renderContext, const SGPropertySet& p, SGKey selector, uint32_t value)
{
    for (const ContextKey& row : kContextKeys)
        if (row.gate == selector && row.gateValue == value)
            sendContextValue(api, renderContext, p, row);
}
} // namespace

void Renderer::onContextChanged(Node* context, unsigned key, void* data)
{
    // Some keys check the engine's error record without a call of their own
    // (a null scene, the colour output): a failure an earlier call left there,
    // such as an aborted render, is not theirs.
    s_error.clear();
    Api& api = *m_api;
    EngineNode* rc = m_nodeRenderContext;
    const SGPropertySet& p = context->properties;
    auto check = [&] { TARNEL_APPLY_CHECK(kCannotApply, m_contextNode); };

    if (const ContextKey* row = findContextKey(key))
    {
        if (row->gate != 0 && p.GetProperty<SGUInt>(row->gate) != row->gateValue)
            return; // the parameter of a filter or operator that is not active
        sendContextValue(api, rc, p, *row);
        check();
        return;
    }
    if (isIgnoredContextKey(key))
        return;

    switch (key)
    {
    case KZR_CONTEXT_SCENE:
        // A null scene keeps the engine's current scene. Only a call made
        // here is checked: the engine's error record may still hold the
        // refusal of an earlier call (a render past its budget).
        if (data)
        {
            api.set(engineNodeOf(static_cast<Node*>(data)));
            check();
        }
        return;
    case KZR_CONTEXT_IMAGE_FILTER_TYPE:
    {
        const uint32_t type = p.GetProperty<SGUInt>(key);
        api.set(rc, "imagefilter.type", static_cast<float>(ObToTarnelImageFilterType(type, m_contextNode)));
        // The switch alone does not fail: the radius follows before the check.
        if (api.getError() == 0)
            resendGated(api, rc, p, kFilter, type);
        check();
        return;
    }
    case KZR_CONTEXT_TONE_MAPPING_TYPE:
    {
        const uint32_t type = p.GetProperty<SGUInt>(key);
        api.set(rc, "tonemapping.type", static_cast<float>(ObToTarnelToneMappingType(type, m_contextNode)));
        check();
        // The operator's parameters follow the operator, without a check.
        resendGated(api, rc, p, kToneMap, type);
        return;
    }
    case KZR_CONTEXT_TEXTURE_GAMMA:
        api.set(rc, "texturegamma", p.GetProperty<float>(key));
        check();
        DevApi::setDirty(&api, kTexturesChanged);
        return;
    case KZR_CONTEXT_RENDER_MODE:
        api.set(rc, "stage", static_cast<float>(ObrinRenderToTarnelRenderMode(p.GetProperty<SGUInt>(key), m_contextNode)));
        check();
        return;
    case KZR_CONTEXT_CLIPPING_PLANE:
    {
        const auto plane = p.GetProperty<Kaltor::float3>(key);
        api.set(rc, "clippingplane", plane.x, plane.y, plane.z, plane.w);
        check();
        return;
    }
    case KZR_CONTEXT_TEXTURE_COMPRESSION:
    {
        const uint32_t compression = p.GetProperty<SGUInt>(key);
        if (compression > 1)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kCannotApply, m_contextNode);
        Api::setGlobalOption("textureformatldr", compression == 0 ? "rgba8" : "rgba8bc");
        check();
        return;
    }
    case KZR_CONTEXT_AA_ENABLED:
        api.set(rc, "aa", p.GetProperty<SGUInt>(key) != 0 ? 1.0f : 0.0f);
        check();
        return;
    case KZR_CONTEXT_AOV_MAP:
    {
        if (data)
        {
            const kzr_aov aov = *static_cast<const kzr_aov*>(data);
            if (aov != KZR_AOV_COLOR)
            {
                // An AOV without an entry (or with a null one) was unbound.
                const auto& bindings = p.GetProperty<SGAovNodeMap>(KZR_CONTEXT_AOV_MAP);
                const auto found = bindings.find(aov);
                Node* frameBuffer = found == bindings.end() ? nullptr : found->second;
                api.setAov(ObrinRenderToTarnelAOV(aov), frameBuffer ? engineNodeOf(frameBuffer) : nullptr);
                check();
            }
        }
        return;
    }
    case KZR_CONTEXT_POST_EFFECT_LIST:
    {
        const auto* change = static_cast<const PostEffectListChange*>(data);
        if (!change || !change->effect)
            return;
        if (change->op == PostEffectListChange::Attached)
            api.addToContext(engineNodeOf(change->effect));
        else if (change->op == PostEffectListChange::Detached)
            api.removeFromContext(engineNodeOf(change->effect));
        return;
    }
    default:
        // Among them the stack size, thread limit, interface versions,
        // sampler type and tile rectangle, which apply only at creation.
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "can't apply the setting", m_contextNode);
    }
}

void Renderer::onNameOnlyChanged(Node* node, unsigned key)
{
    if (key != KZR_OBJECT_NAME)
        return;
    // A frame buffer's engine object may not exist yet.
    if (node->type == NodeTypes::FrameBuffer && !node->properties.HasProperty(kEngineNodeKey))
        return;
    if (EngineNode* engine = engineNodeOf(node))
        engine->setName(node->properties.GetProperty<SGString>(KZR_OBJECT_NAME).c_str());
}
} // namespace Tarnel
