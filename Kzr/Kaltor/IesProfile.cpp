#include "IesProfile.h"

#include <cstring>
#include <utility>

#include <Kaltor.h>

namespace {

using ObrinSG::kIesLightProfileCopies;

// Adds the copies' key to the light the first time, assigns it afterwards.
void HoldCopies(SGNode* light, SGByteArray copies)
{
    if (light->properties.HasProperty(kIesLightProfileCopies))
        light->properties.GetProperty<SGByteArray>(kIesLightProfileCopies) = std::move(copies);
    else
        light->properties.AddProperty(kIesLightProfileCopies, std::move(copies));
}

} // namespace

void StoreIesProfile(SGNode* light, int width, int height, std::string_view text, const char* path)
{
    // One array holds "text\0path\0" (the path part only when there is one).
    const size_t pathLength = path ? std::strlen(path) : 0;
    const size_t total = text.size() + 1 + (path ? pathLength + 1 : 0);
    SGByteArray copies(new unsigned char[total]);
    char* textCopy = reinterpret_cast<char*>(copies.get());
    std::memcpy(textCopy, text.data(), text.size());
    textCopy[text.size()] = '\0';
    char* pathCopy = nullptr;
    if (path) {
        pathCopy = textCopy + text.size() + 1;
        std::memcpy(pathCopy, path, pathLength + 1);
    }

    // A light without a record fails here, before its old profile is given up.
    light->properties.GetProperty<kzr_ies_image_desc>(KZR_IES_LIGHT_IMAGE_DESC);
    HoldCopies(light, std::move(copies));
    light->properties.SetProperty(KZR_IES_LIGHT_IMAGE_DESC, kzr_ies_image_desc{width, height, textCopy, pathCopy});
}

void ReleaseIesProfile(SGNode* light)
{
    kzr_ies_image_desc& record = light->properties.GetProperty<kzr_ies_image_desc>(KZR_IES_LIGHT_IMAGE_DESC);
    record.data = nullptr;
    record.filename = nullptr;
    if (light->properties.HasProperty(kIesLightProfileCopies))
        light->properties.GetProperty<SGByteArray>(kIesLightProfileCopies).reset();
}
