// Object creation by the context: scenes, cameras, instances, frame buffers, lights, material systems,
// composites, lookup tables, post effects and heterogeneous volumes. Every creator runs the shared
// frame of ObjectCreation.h; what differs is the node type, the checks and the values the new node
// is born with.

#include <string>

#include "KzrContext.h"
#include "ObjectCreation.h"
#include "OutputObjectDefaults.h"
#include "SetterValues.h"

namespace {

void RequireText(const char* text, const char* what)
{
    if (!text)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, what, nullptr);
}

// A lookup table holds either a file path or the table text; the core never
// reads or parses either.
kzr_status CreateLut(kzr_context_t context, const char* path, const char* data, kzr_lut_t* out)
{
    ClearOut(out);
    SGNode* contextNode = RequireContext(context);
    RequireOut(out, contextNode);
    RequireText(path ? path : data, path ? "null LUT path" : "null LUT data");
    const CreationReferences refs = TakeReferences(contextNode, EngineReference::Held);
    SGNode* node = CreateObject(refs, NodeTypes::LUT, [&](SGNode* lut) {
        StoreAndNotify(lut, KZR_LUT_FILENAME, SGString(path ? path : ""));
        StoreAndNotify(lut, KZR_LUT_DATA, SGString(data ? data : ""));
    });
    return Deliver(node, out);
}

} // namespace

kzr_status KzrContext::kzrContextCreateScene_impl(kzr_context_t context, kzr_scene_t* out_scene)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::Scene, out_scene); });
}

kzr_status KzrContext::kzrContextCreateInstance_impl(kzr_context_t context, kzr_shape_t shape,
                                                     kzr_shape_t* out_instance)
{
    return RunOperation([&] {
        ClearOut(out_instance);
        SGNode* contextNode = RequireContext(context);
        RequireOut(out_instance, contextNode);
        SGNode* base = OptionalOwnNode(shape, {NodeTypes::Mesh, NodeTypes::Instance});
        const CreationReferences refs = TakeReferences(contextNode, EngineReference::Held);
        SGNode* node = CreateObject(refs, NodeTypes::Instance, [base](SGNode* instance) {
            StoreAndNotify(instance, KZR_INSTANCE_BASE_SHAPE, base);
        });
        return Deliver(node, out_instance);
    });
}

kzr_status KzrContext::kzrContextCreateCamera_impl(kzr_context_t context, kzr_camera_t* out_camera)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::Camera, out_camera); });
}

kzr_status KzrContext::kzrContextCreateFrameBuffer_impl(kzr_context_t context, kzr_framebuffer_format format,
                                                        const kzr_framebuffer_desc* fb_desc,
                                                        kzr_framebuffer_t* out_fb)
{
    return RunOperation([&] {
        ClearOut(out_fb);
        SGNode* contextNode = RequireContext(context);
        RequireOut(out_fb, contextNode);
        if (!fb_desc)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null frame buffer description", contextNode);
        const kzr_framebuffer_desc desc = *fb_desc;
        const CreationReferences refs = TakeReferences(contextNode, EngineReference::Held);
        SGNode* node = CreateObject(refs, NodeTypes::FrameBuffer, [&](SGNode* fb) {
            StoreAndNotify(fb, KZR_FRAMEBUFFER_FORMAT, format);
            StoreAndNotify(fb, KZR_FRAMEBUFFER_DESC, desc);
        });
        // The handle is the host's from here on, even when the engine's
        // clear fails below.
        Deliver(node, out_fb);
        const SGRendererHolder& engine =
            contextNode->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
        if (!engine || !engine->renderer)
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "No active compute API set", contextNode);
        engine->renderer->FrameBufferClear(node);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextCreateFramebufferFromGLTexture2D_impl(kzr_context_t context, kzr_uint target,
                                                                       kzr_int mip_level, kzr_uint texture,
                                                                       kzr_framebuffer_t* out_fb)
{
    // Only the texture's ids are stored; what they are bound to is the
    // engine's business.
    auto fill = [&](SGNode* fb) {
        StoreAndNotify(fb, KZR_FRAMEBUFFER_GL_TARGET, SGUInt(target));
        StoreAndNotify(fb, KZR_FRAMEBUFFER_GL_MIPLEVEL, SGInt(mip_level));
        StoreAndNotify(fb, KZR_FRAMEBUFFER_GL_TEXTURE, SGUInt(texture));
    };
    return RunOperation([&] {
        return CreateSimpleObject(context, NodeTypes::FrameBuffer, out_fb, fill, EngineReference::NotHeld);
    });
}

kzr_status KzrContext::kzrContextCreatePointLight_impl(kzr_context_t context, kzr_light_t* out_light)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::PointLight, out_light); });
}

kzr_status KzrContext::kzrContextCreateSpotLight_impl(kzr_context_t context, kzr_light_t* out_light)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::SpotLight, out_light); });
}

kzr_status KzrContext::kzrContextCreateSphereLight_impl(kzr_context_t context, kzr_light_t* out_light)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::SphereLight, out_light); });
}

kzr_status KzrContext::kzrContextCreateDiskLight_impl(kzr_context_t context, kzr_light_t* out_light)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::DiskLight, out_light); });
}

kzr_status KzrContext::kzrContextCreateDirectionalLight_impl(kzr_context_t context, kzr_light_t* out_light)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::DirectionalLight, out_light); });
}

kzr_status KzrContext::kzrContextCreateEnvironmentLight_impl(kzr_context_t context, kzr_light_t* out_light)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::EnvironmentLight, out_light); });
}

kzr_status KzrContext::kzrContextCreateSkyLight_impl(kzr_context_t context, kzr_light_t* out_light)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::SkyLight, out_light); });
}

kzr_status KzrContext::kzrContextCreateIESLight_impl(kzr_context_t context, kzr_light_t* out_light)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::IESLight, out_light); });
}

kzr_status KzrContext::kzrContextCreateMaterialSystem_impl(kzr_context_t context, kzr_material_system_type type,
                                                           kzr_material_system_t* out_system)
{
    // Any type value is stored as it is.
    auto fill = [type](SGNode* system) {
        StoreAndNotify(system, KZR_MATERIAL_SYSTEM_TYPE, SGUInt(type));
    };
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::MaterialSystem, out_system, fill); });
}

kzr_status KzrContext::kzrContextCreateComposite_impl(kzr_context_t context, kzr_composite_type type,
                                                      kzr_composite_t* out_composite)
{
    // Any type value is stored; types without inputs (or unknown ones) add none.
    auto fill = [type](SGNode* composite) {
        AddCompositeInputs(composite->properties, type);
        StoreAndNotify(composite, KZR_COMPOSITE_TYPE, type);
    };
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::Composite, out_composite, fill); });
}

kzr_status KzrContext::kzrContextCreateLUTFromFile_impl(kzr_context_t context, const char* path, kzr_lut_t* out_lut)
{
    return RunOperation([&] { return CreateLut(context, path, nullptr, out_lut); });
}

kzr_status KzrContext::kzrContextCreateLUTFromData_impl(kzr_context_t context, const char* lut_data,
                                                        kzr_lut_t* out_lut)
{
    return RunOperation([&] { return CreateLut(context, nullptr, lut_data, out_lut); });
}

kzr_status KzrContext::kzrContextCreatePostEffect_impl(kzr_context_t context, kzr_post_effect_type type,
                                                       kzr_post_effect_t* out_effect)
{
    return RunOperation([&] {
        ClearOut(out_effect);
        SGNode* contextNode = RequireContext(context);
        RequireOut(out_effect, contextNode);
        if (static_cast<uint32_t>(type) > static_cast<uint32_t>(KZR_POST_EFFECT_BLOOM))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid material type", contextNode);
        const CreationReferences refs = TakeReferences(contextNode, EngineReference::NotHeld);
        SGNode* node = CreateObject(refs, NodeTypes::PostEffect, [type](SGNode* effect) {
            AddPostEffectParameters(effect->properties, type);
            StoreAndNotify(effect, KZR_POST_EFFECT_TYPE, type);
        });
        // Creating an effect does not attach it to the context.
        return Deliver(node, out_effect);
    });
}

kzr_status KzrContext::kzrContextCreateHeteroVolume_impl(kzr_context_t context, kzr_hetero_volume_t* out_volume)
{
    return RunOperation([&] { return CreateSimpleObject(context, NodeTypes::HeteroVolume, out_volume); });
}
