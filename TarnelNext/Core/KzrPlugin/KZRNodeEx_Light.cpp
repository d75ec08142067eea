/*
 * Turns a light's IES profile into an engine texture and binds it to the light. SetIESImage drops
 * the old texture first, loads texels into a temporary buffer, uploads them and binds the result.
 * Each way out, by replacement, Detach or destruction, goes through releaseIes.
 */
#include "Core/KzrPlugin/KZRNodeEx_Light.h"

#include <Base/Allocator.h>
#include <Image/ImageIo.h>

#include <memory>
#include <sstream>
#include <string>

namespace RendererTarnelNext
{
namespace
{
// The texels must go back to the allocator they are released through here, not to plain delete.
struct TexelsDeleter
{
    void operator()(Tarnel::float4* p) const { Tarnel::DefaultAllocator::getInstance().deallocate(p); }
};
} // namespace

KZRNodeEx_Light::KZRNodeEx_Light(SGNode* node, KzrBackend* backend, int32_t kind,
                                 std::shared_ptr<MirrorRegistry> registry)
    : KZRNodeEx_Base(node, backend, KzrBackend::Light, kind, std::move(registry))
{
}

KZRNodeEx_Light::~KZRNodeEx_Light()
{
    // The base destructor no longer reaches this class's Detach, so the texture is released here;
    // after an earlier Detach this does nothing.
    releaseIes();
}

void KZRNodeEx_Light::releaseIes()
{
    void* texture = m_iesTexture;
    m_iesTexture = nullptr;
    KzrBackend* backend = GetBackend();
    if (!texture || !backend)
        return;
    // Unbound before it is deleted, so the light never refers to a deleted texture.
    backend->onSetN(GetHandle(), "ies", nullptr);
    backend->onDelete(texture);
}

void KZRNodeEx_Light::Detach()
{
    // Must come before the base call, which clears the back end and the light's handle.
    releaseIes();
    KZRNodeEx_Base::Detach();
}

bool KZRNodeEx_Light::SetIESImage(const kzr_ies_image_desc& desc)
{
    releaseIes();
    KzrBackend* backend = GetBackend();
    if (!backend)
        return false;
    Tarnel::int2 size = {desc.w, desc.h};
    std::unique_ptr<Tarnel::float4, TexelsDeleter> texels;
    if (desc.filename)
        texels.reset(Tarnel::ImageIo::getInstance()->load(desc.filename, size));
    else if (desc.data)
    {
        std::istringstream stream{std::string(desc.data)};
        texels.reset(Tarnel::ImageIo::getInstance()->loadFromData(stream, ".ies", size));
    }
    if (!texels)
        return false;
    void* texture = backend->onCreate(KzrBackend::Texture, 0);
    if (!texture)
        return false;
    // Stored before the upload, so a call that throws below still leaves the texture owned and
    // released later.
    m_iesTexture = texture;
    backend->onSetF4(texture, "resolution", static_cast<float>(size.x), static_cast<float>(size.y), 0.0f, 0.0f);
    const void* items[1] = {texels.get()};
    const int one = 1;
    backend->onSetPtrSet(texture, "data16x4", items, &one);
    texels.reset();
    backend->onSetN(GetHandle(), "ies", texture);
    return true;
}
} // namespace RendererTarnelNext
