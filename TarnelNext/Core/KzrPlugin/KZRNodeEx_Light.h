#pragma once

// A light node's mirror; it owns the texture made from the light's IES
// profile.
#include "Core/KzrPlugin/KZRNodeEx_Base.h"

#include <KaltorTypes.h>

namespace RendererTarnelNext
{
class KZRNodeEx_Light : public KZRNodeEx_Base
{
public:
    KZRNodeEx_Light(SGNode* node, KzrBackend* backend, int32_t kind, std::shared_ptr<MirrorRegistry> registry);
    ~KZRNodeEx_Light() override;

    // Releases the current profile texture, then reads the profile (from the
    // file path when set, else from the profile text) into a new texture
    // bound as the light's "ies". False, with no texture left, when neither
    // is set or nothing could be read.
    bool SetIESImage(const kzr_ies_image_desc& desc);
    void* GetIESTexture() const { return m_iesTexture; }

    void Detach() override;

private:
    void releaseIes();

    void* m_iesTexture = nullptr;
};
} // namespace RendererTarnelNext
