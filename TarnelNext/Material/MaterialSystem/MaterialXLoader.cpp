/*
 * Translates the graph found by MaterialXGraph into connected shader nodes and returns the one for
 * the root element. load reads the document, switches on the system's MaterialX support if needed,
 * creates the root and then walks upstream, creating and connecting nodes as it meets them.
 * LoaderRun makes the single nodes: it picks a type from the category table, fills in literal
 * inputs and loads image files through the texture cache. An element that yields no node is kept
 * as null, and its branch ends there.
 */
#include "Material/MaterialSystem/MaterialXLoader.h"

#include "Common/LogWriter.h"
#include "Core/KzrBackend.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/MaterialXGraph.h"
#include "Material/MaterialSystem/MaterialXSupport.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "Material/Texture/TextureBase.h"
#include "Material/TextureCache.h"


#include <Base/Array.h>

#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace TarnelNext
{
namespace
{
// These categories share one node type. What tells an "add" from a "multiply" is the custom id
// that setType stores in the node.
const char* const kMathCategories[] = {
    "add", "subtract", "multiply", "divide", "modulo", "invert", "absval", "sign", "floor", "ceil", "power", "sin",
    "cos", "tan", "asin", "acos", "atan2", "sqrt", "ln", "exp", "clamp", "min", "max", "normalize", "magnitude",
    "dotproduct", "crossproduct", "rotate3d", "remap", "smoothstep", "luminance", "rgbtohsv", "hsvtorgb", "plus",
    "minus", "difference", "burn", "dodge", "screen", "overlay", "inside", "outside", "mix", "ifgreater",
    "ifgreatereq", "ifequal", "convert", "noise2d", "noise3d", "fractal3d", "roughness_anisotropy"};

struct CategoryRow
{
    const char* m_category;
    uint32_t m_type;
};
// Names are matched whole, so a form with the "ND_" prefix works only where it has its own row, as
// for "diffuse_brdf".
const CategoryRow kOtherCategories[] = {
    {"position", NODE_INPUT_LOOKUP},
    {"normal", NODE_INPUT_LOOKUP},
    {"tangent", NODE_INPUT_LOOKUP},
    {"bitangent", NODE_INPUT_LOOKUP},
    {"texcoord", NODE_INPUT_LOOKUP},
    {"diffuse_brdf", MATX_CLOSURE_DIFFUSE},
    {"ND_diffuse_brdf", MATX_CLOSURE_DIFFUSE},
    {"diffuse_btdf", MATX_CLOSURE_DIFFUSE_BTDF},
    {"ND_diffuse_btdf", MATX_CLOSURE_DIFFUSE_BTDF},
    {"dielectric_brdf", MATX_CLOSURE_DIELECTRIC_BRDF},
    {"ND_dielectric_brdf", MATX_CLOSURE_DIELECTRIC_BRDF},
    {"dielectric_btdf", MATX_CLOSURE_DIELECTRIC_BTDF},
    {"conductor_brdf", MATX_CLOSURE_CONDUCTOR_BRDF},
    {"generalized_schlick_brdf", MATX_CLOSURE_GENERALIZED_SCHLICK},
    {"ND_generalized_schlick_brdf", MATX_CLOSURE_GENERALIZED_SCHLICK},
    {"subsurface_brdf", MATX_CLOSURE_SUBSURFACE_BRDF},
    {"sheen_brdf", MATX_CLOSURE_SHEEN_BRDF},
    {"uniform_edf", NODE_CLOSURE_EMISSIVE},
    {"fresnel", MATX_UTIL_FRESNEL},
    {"constant", NODE_CONSTANT_TEXTURE},
};

std::unordered_map<std::string, uint32_t> buildTable()
{
    std::unordered_map<std::string, uint32_t> table;
    for (const char* c : kMathCategories) table[c] = NODE_CUSTOM_TEXTURE;
    for (const CategoryRow& r : kOtherCategories) table[r.m_category] = r.m_type;
    return table;
}

bool isEdgeChild(const nodeX& child) { return MaterialXGraph::isEdgeChild(child); }

// Up to four floats of a literal: fields split at ",", each read as strtod
// reads it; one field fills all four components.
float4 parseValue(const std::string& text)
{
    float v[4] = {0.f, 0.f, 0.f, 0.f};
    int count = 0;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = text.find(',', start);
        const std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Fields past the fourth are counted but dropped, and an empty field reads as 0. "0.5"
        // gives 0.5 in all four components, while "1, 2" gives 1, 2, 0, 0, because the spreading
        // below needs a count of exactly one.
        if (count < 4) v[count] = static_cast<float>(std::strtod(field.c_str(), nullptr));
        ++count;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (count == 1) v[1] = v[2] = v[3] = v[0];
    return Tarnel::make_float4(v[0], v[1], v[2], v[3]);
}

uint32_t wrapOf(const std::string& mode)
{
    if (mode == "clamp") return WRAP_CLAMP;
    if (mode == "periodic") return WRAP_PERIODIC;
    if (mode == "mirror") return WRAP_MIRROR;
    // Any other text, including an empty one, ends here.
    return WRAP_NONE;
}

// The helpers of one load call. It keeps the pointers it is given without taking references, so
// they must outlive the run. Most failures surface as a null node, which callers have to check.
class LoaderRun
{
public:
    LoaderRun(KzrBackend* backend, const char* basePath, MaterialSystem* system, TextureCache* cache)
        : m_backend(backend), m_basePath(basePath ? basePath : ""), m_system(system), m_cache(cache)
    {
    }

    // Type 0, the answer for an unknown category, gives null, and so does an exception from the
    // backend. One element that cannot be made therefore does not abort the whole load.
    ShaderNodeBase* create(uint32_t type)
    {
        if (!type || !m_backend) return nullptr;
        try
        {
            return static_cast<ShaderNodeBase*>(m_backend->onCreate(KzrBackend::MaterialNode, int(type)));
        }
        catch (...)
        {
            return nullptr;
        }
    }

    // Gives a fresh node what its type alone does not say: which value a lookup reads, or which
    // operation a custom texture performs. Without a support object the custom id is 0.
    static void setType(ShaderNodeBase* node, const MaterialXSupport* support, const std::string& category)
    {
        if (!node) return;
        if (auto* lookup = dynamic_cast<InputLookup*>(node))
        {
            if (category == "position") lookup->setLookup(INPUT_MATX_P);
            else if (category == "normal") lookup->setLookup(INPUT_MATX_N);
            else if (category == "tangent") lookup->setLookup(INPUT_MATX_TAN);
            else if (category == "bitangent") lookup->setLookup(INPUT_MATX_BITAN);
            else if (category == "texcoord") lookup->setLookup(INPUT_MATX_UV);
        }
        else if (auto* custom = dynamic_cast<CustomTexture*>(node))
            custom->m_customId = support ? int32_t(support->typeOf(category)) : 0;
    }

    // Handles the inputs that need no upstream element; load makes the connections between
    // elements afterwards. A literal becomes a constant texture on the named input: a "roughness"
    // of "0.3" connects a constant of 0.3 in all four components, provided the node knows that
    // name.
    void setup(ShaderNodeBase* node, const nodeX& element)
    {
        if (!node) return;
        for (const nodeXPtr& y : element.children)
        {
            if (!y) continue;
            if (!y->valueText.empty())
            {
                const int index = node->getConnectionIndex(y->name);
                if (index == -1) continue;
                const float4 v = parseValue(y->valueText);
                // A constant element holds its value itself, so no second constant is made to feed
                // it.
                if (element.tag == "constant")
                {
                    if (auto* k = dynamic_cast<ConstantTexture*>(node)) k->setValue(v);
                    continue;
                }
                auto* k = dynamic_cast<ConstantTexture*>(create(NODE_CONSTANT_TEXTURE));
                if (!k) continue;
                k->setValue(v);
                node->connectInput(index, k);
            }
            else if ((y->name == "normal" || y->name == "tangent") && y->nodeName.empty())
            {
                auto* l = dynamic_cast<InputLookup*>(create(NODE_INPUT_LOOKUP));
                if (!l) continue;
                // A normal or tangent input with neither value nor connection gets a lookup node,
                // so it follows the surface.
                l->setLookup(y->name == "normal" ? uint32_t(INPUT_N) : uint32_t(INPUT_MATX_TAN));
                node->connectInput(node->getConnectionIndex(y->name), l);
            }
        }
    }

    TextureBase* query(const std::string& file)
    {
        if (!m_cache) return nullptr;
        return m_cache->query((m_basePath + file).c_str());
    }

    // Makes an image node from the "file" child. If several such children exist, the last node
    // made is the one returned. The node is returned even when its texture could not be loaded.
    ShaderNodeBase* createImage(const nodeX& element)
    {
        ImageTexture* image = nullptr;
        for (const nodeXPtr& p : element.children)
        {
            if (!p || !isEdgeChild(*p) || p->name != "file") continue;
            const std::string& v = p->valueText;
            const size_t token = v.find("<UDIM>");
            auto* made = dynamic_cast<ImageTexture*>(create(NODE_IMAGE_TEXTURE));
            if (!made) continue;
            image = made;
            if (token != std::string::npos)
            {
                void* set = nullptr;
                try
                {
                    set = m_backend->onCreate(KzrBackend::Texture, TEX_UDIM);
                }
                catch (...)
                {
                    set = nullptr;
                }
                if (!set) continue;
                // The 6 is the length of "<UDIM>". For "wood.<UDIM>.png" the prefix is "wood." and
                // the suffix ".png", so the first file asked for is "wood.1001.png".
                const std::string prefix = v.substr(0, token), suffix = v.substr(token + 6);
                for (int n = 1001; n <= 1100; ++n)
                {
                    TextureBase* tile = query(prefix + std::to_string(n) + suffix);
                    if (!tile) continue;
                    try
                    {
                        // Tile numbers start at 1001 and slots at 0, so tile 1012 goes to slot 11.
                        // Tiles that the cache does not return leave their slot unset. The
                        // reference is added only after the set accepted the tile, as a throw
                        // skips that line.
                        m_backend->onSetN(set, uint32_t(n - 1001), tile);
                        tile->addReference();
                    }
                    catch (...)
                    {
                    }
                }
                image->setTexture(static_cast<TextureBase*>(static_cast<Tarnel::Node*>(set)));
            }
            else if (TextureBase* t = query(v))
            {
                image->setTexture(t);
                t->addReference();
            }
        }
        if (!image) return nullptr;
        // A second pass, because the address modes may stand before the "file" child in the
        // document, when there is no image to set them on yet.
        for (const nodeXPtr& p : element.children)
        {
            if (!p || !isEdgeChild(*p)) continue;
            if (p->name == "uaddressmode") image->m_wrapU = wrapOf(p->valueText);
            else if (p->name == "vaddressmode") image->m_wrapV = wrapOf(p->valueText);
        }
        return image;
    }

    ShaderNodeBase* createFor(const nodeX& element)
    {
        // Any tag containing "image", such as "tiledimage", takes this path and never reaches the
        // category table.
        if (element.tag.find("image") != std::string::npos) return createImage(element);
        ShaderNodeBase* node = create(MaterialXLoader::typeOfCategory(element.tag));
        setType(node, m_system ? m_system->getMaterialXSupport() : nullptr, element.tag);
        setup(node, element);
        return node;
    }

    KzrBackend* m_backend;
    std::string m_basePath;
    MaterialSystem* m_system;
    TextureCache* m_cache;
};

} // namespace

const std::unordered_map<std::string, uint32_t>& MaterialXLoader::categoryTable()
{
    // Built on the first call and shared by later ones; the language makes this initialisation
    // safe across threads.
    static const std::unordered_map<std::string, uint32_t> table = buildTable();
    return table;
}

uint32_t MaterialXLoader::typeOfCategory(const std::string& category)
{
    const auto& table = categoryTable();
    const auto it = table.find(category);
    return it == table.end() ? 0u : it->second;
}

ShaderNodeBase* MaterialXLoader::load(KzrBackend* backend, const char* xml, const char* basePath,
                                      MaterialSystem* system, TextureCache* cache)
{
    MaterialXGraph graph;
    const MaterialXGraph::Status status = graph.read(xml);
    if (status == MaterialXGraph::Status::Refused || status == MaterialXGraph::Status::NoSurface) return nullptr;
    // A surface of the wrong category or with nothing connected still gets this far, so such a
    // document enables MaterialX support although load then returns null. It comes before any node
    // is made, since setType asks the same support object for ids.
    if (system && !system->isMaterialXEnabled())
    {
        if (MaterialXSupport* support = system->getMaterialXSupport()) support->initialize(system);
        system->enableMaterialX();
    }
    if (status != MaterialXGraph::Status::Ok) return nullptr;

    const nodeXPtr& root = graph.m_root;
    LoaderRun run(backend, basePath, system, cache);
    // Keyed by element name, which read has checked to be unique. A null entry counts as made, so
    // an element that failed is not tried again.
    std::unordered_map<std::string, ShaderNodeBase*> made;
    made[root->name] = run.createFor(*root);
    if (graph.hasCycle())
        LogWriter::getInstance().print(LOG_ERROR, "  MaterialX graph \"%s\" has a cycle; each node is expanded once.\n",
                                       graph.m_graphName.c_str());

    // Depth first; each element is expanded once, which cuts cycles and
    // gives the same graph for acyclic documents.
    Tarnel::Array<const nodeX*> stack;
    if (!stack.pushBack(root.get())) return nullptr;
    std::unordered_set<const nodeX*> expanded;
    while (!stack.isEmpty())
    {
        const nodeX* e = stack.back();
        stack.popBack();
        // An element feeding two others is pushed twice, and the second pop ends here.
        if (!expanded.insert(e).second) continue;
        ShaderNodeBase* n = made[e->name];
        if (!n) continue; // an element without a node connects nothing
        std::vector<const nodeX*> upstream;
        for (const nodeXPtr& c : e->children)
        {
            const nodeX* u = c ? graph.upstream(*c) : nullptr;
            if (!u) continue;
            auto it = made.find(u->name);
            // An element used in several places gets one node, which is connected to each of its
            // users.
            if (it == made.end()) it = made.emplace(u->name, run.createFor(*u)).first;
            if (it->second) n->connectInput(n->getConnectionIndex(c->name), it->second);
            // Recorded even when its node is null; the check after the pop then skips it, so
            // nothing further up that branch is created through it.
            upstream.push_back(u);
        }
        for (const nodeX* u : upstream)
            if (!stack.pushBack(u)) return nullptr; // no memory: no half-translated graph
    }
    // Null when the root element itself yielded no node.
    return made[root->name];
}
} // namespace TarnelNext
