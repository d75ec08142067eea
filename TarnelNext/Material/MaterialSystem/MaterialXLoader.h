#pragma once

// TarnelNext::MaterialXLoader: a MaterialX document into a graph of the
// engine's shader nodes. It translates the first node graph of the document,
// walking upstream from the surface shader's first input: each category maps
// to one node type, literal input values become constant nodes, unconnected
// normal and tangent inputs get the default lookups, and image files (with
// the UDIM tile token) come through the texture cache. Every node is made
// through the back end, so it belongs to the material system.
#include <string>
#include <unordered_map>

class KzrBackend;

namespace TarnelNext
{
class MaterialSystem;
class ShaderNodeBase;
class TextureCache;

class MaterialXLoader
{
public:
    // The node feeding the surface shader, or null for a document that is
    // not usable (invalid, no node graph, no surface shader, nothing
    // connected to the surface's first input). Text the reader cannot parse
    // raises as the reader does (a kzr_status). basePath is prepended
    // unchanged to every image file name; null reads as empty.
    static ShaderNodeBase* load(KzrBackend* backend, const char* xml, const char* basePath, MaterialSystem* system,
                                TextureCache* cache);

    // Category -> node type; absent categories give 0.
    static const std::unordered_map<std::string, uint32_t>& categoryTable();
    static uint32_t typeOfCategory(const std::string& category);
};
} // namespace TarnelNext
