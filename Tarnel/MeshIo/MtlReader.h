#pragma once

// The Wavefront MTL material library reader: every "newmtl" block becomes a
// simple material with its colours, dissolve, shininess, index of refraction,
// volume coefficients and texture maps. Textures are looked up (and loaded)
// and finished materials handed on through a target, so the reading itself
// needs no engine interface.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "Material/SimpleMaterialSystem/SimpleMaterial.h"

namespace Tarnel
{
class LineWords;
class TextureBase;

class MtlReaderTarget
{
public:
    virtual ~MtlReaderTarget() = default;
    // The texture of that name; with `load`, one the texture system does not
    // hold yet is created from the file of that name. Null when there is none.
    virtual const TextureBase* findTexture(const std::string& name, bool load) = 0;
    // Hands a finished material on (the material system copies it).
    virtual void addMaterial(Material& material) = 0;
};

class MtlReader
{
public:
    // Bytes kept of one line; the rest of a longer line is skipped.
    static constexpr size_t kMaxLine = 65536;
    // The name a material has until its first "newmtl": it marks that no
    // material has been started.
    static constexpr const char* kUnstartedName = " ";

    explicit MtlReader(MtlReaderTarget& target);

    // Reads every line of the file, then finishes.
    void read(std::FILE* file);
    void readLine(std::string_view line);
    // Hands the material being read on; a library without any "newmtl" still
    // yields one default material, named kUnstartedName.
    void finish();

private:
    enum class TextureRule
    {
        LoadAndKeepName, // map_Kd, map_Ks
        Load,            // map_Ka
        KeepName,        // map_d
        LookUpOnly,      // map_Bump, bump
    };

    void startMaterial(std::string_view name);
    void readMap(LineWords& words, ParamSlot& slot, bool options, TextureRule rule);
    void setTexture(ParamSlot& slot, std::string_view file, TextureRule rule);

    MtlReaderTarget& m_target;
    std::optional<Material> m_material;
};
} // namespace Tarnel
