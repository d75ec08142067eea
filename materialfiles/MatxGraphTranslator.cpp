/*
 * Turns element records into material nodes by walking a graph's children in document order and
 * descending into custom categories and named graphs. Each child is handled by tag; a helper
 * creates the node, sets its constants and stores its position in the record's materialNodeIndex.
 * Links between nodes are queued in the shared connections list, because a target may not be built
 * yet, and the caller resolves them after the build. The loader context carries the created
 * objects, node list, active builds and work budget, which must be set before the first build.
 */
#include "MatxGraphTranslator.h"

#include <algorithm>
#include <cstring>

#include "MatxCategoryRules.h"
#include "MatxPaths.h"

namespace {

void Check(kzr_status status)
{
    if (status != KZR_SUCCESS)
        RaiseMatxStatus(status);
}

// Makes room to record one more created object, so that recording it after
// a successful creation cannot fail.
void PrepareToTrack(LoaderContext& loader)
{
    // A reserve that fails throws here, before an object exists that would go unrecorded.
    // Requested capacities grow as 0, 16, 48, 112.
    auto& created = loader.createdObjects;
    if (created.size() == created.capacity())
        created.reserve(created.capacity() * 2 + 16);
}

int32_t AppendNode(LoaderContext& loader, kzr_material_node_t node)
{
    loader.materialNodes.push_back(node);
    return static_cast<int32_t>(loader.materialNodes.size() - 1);
}

// Keeps the graph build on the loader's stack of builds in progress while
// it runs, refusing one that repeats a build already in progress or nests
// too deep.
class GraphBuildScope
{
public:
    GraphBuildScope(LoaderContext& loader, const MatxGraphBuild& build) : m_loader(loader)
    {
        auto& active = loader.activeBuilds;
        // The test precedes the push: if it raises, the destructor does not run and the stack
        // stays balanced. The same graph may nest under another interface, where the depth limit
        // still bounds it.
        if (active.size() >= kMaxMatxGraphNesting ||
            std::find(active.begin(), active.end(), build) != active.end())
            RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);
        active.push_back(build);
    }
    ~GraphBuildScope() { m_loader.activeBuilds.pop_back(); }

    GraphBuildScope(const GraphBuildScope&) = delete;
    GraphBuildScope& operator=(const GraphBuildScope&) = delete;

private:
    LoaderContext& m_loader;
};

// Runs before the element's inputs are connected, so a document value for the same key is set
// after the preset.
void ApplyPresets(LoaderContext& loader, kzr_material_node_t node, const MatxCategoryRule& rule)
{
    for (const MatxPreset& p : rule.Presets()) {
        if (p.isOperation)
            Check(loader.core.MaterialNodeSetInputUByKey(node, p.key, p.operation));
        else
            Check(loader.core.MaterialNodeSetInputFByKey(node, p.key, p.vector[0], p.vector[1],
                                                         p.vector[2], p.vector[3]));
    }
}

// An element whose category is in the table: one material node.
void BuildCategoryNode(const nodeXPtr& graph, std::vector<CONNECTION>& connections, nodeX& element,
                       kzr_material_node_type type, LoaderContext& loader, const nodeXPtr& definition,
                       const nodeXPtr& scope, const nodeXPtr& instance)
{
    kzr_material_node_t node = nullptr;
    PrepareToTrack(loader);
    Check(loader.core.MaterialSystemCreateNode(loader.materialSystem, type, &node));
    // Recorded before the presets and inputs, whose failure would otherwise leave the node
    // undeleted.
    loader.createdObjects.push_back(node);
    loader.core.ObjectSetName(node, element.name.c_str()); // naming is a courtesy; its status is ignored
    if (const MatxCategoryRule* rule = FindMatxCategoryRule(element.tag))
        ApplyPresets(loader, node, *rule);
    ConnectMaterialInputs(graph, connections, node, element, definition, scope, instance, loader);
    // The position is taken after the inputs, since a named graph built for one of them appends
    // its nodes first: if it adds two to an empty list, they get 0 and 1 and this node gets 2.
    element.materialNodeIndex = AppendNode(loader, node);
}

// An "image" or "tiledimage": the image its "file" parameter names (a
// caller-supplied one, or one read from the file) behind an image texture.
void BuildImageNode(nodeX& element, LoaderContext& loader)
{
    ChargeMatxWork(loader, 1);
    const nodeXPtr file = loader.children.ByTagAndName(&element, "parameter", "file");
    if (!file)
        return;

    kzr_image_t image = FindKnownMatxImage(loader, file->text);
    // A caller-supplied image enters neither createdObjects nor images, so a failed load does not
    // delete it and the results do not list it.
    if (!image) {
        const std::string path = JoinMatxImagePath(loader.resourcePath, file->text);
        PrepareToTrack(loader);
        Check(loader.core.ContextCreateImageFromFile(loader.context, path.c_str(), &image));
        loader.createdObjects.push_back(image);
        loader.images.push_back(image);
        Check(loader.core.ObjectSetName(image, file->text.c_str()));
    }

    kzr_material_node_t node = nullptr;
    PrepareToTrack(loader);
    Check(loader.core.MaterialSystemCreateNode(loader.materialSystem, KZR_MATERIAL_NODE_IMAGE_TEXTURE, &node));
    loader.createdObjects.push_back(node);
    const int32_t index = AppendNode(loader, node);
    Check(loader.core.MaterialNodeSetInputImageDataByKey(node, KZR_MATERIAL_INPUT_DATA, image));
    element.materialNodeIndex = index;
}

// An element of a custom category, defined by a "nodedef" and implemented by
// a "nodegraph" of the same graph: replaced by the nodes of that graph.
void ExpandCustomNode(const nodeXPtr& graph, std::vector<CONNECTION>& connections,
                      CLOSURE_NODE_INFO& closure, const nodeXPtr& element, LoaderContext& loader)
{
    ChargeMatxWork(loader, 1);
    // Both lookups search the graph being built, not the root. Tag "foo" needs a "nodedef" whose
    // node is "foo", whose name in turn selects the "nodegraph". If either is missing, the element
    // is passed over without an error.
    const nodeXPtr definition = loader.children.DefinitionOf(graph.get(), element->tag);
    if (!definition)
        return;
    const nodeXPtr implementation = loader.children.ImplementationOf(graph.get(), definition->name);
    if (!implementation)
        return;

    CLOSURE_NODE_INFO inner;
    // The element is the instance and the enclosing graph the scope: interface inputs take their
    // values from the element's children, and node names in those values are looked up in the
    // enclosing graph.
    BuildKZRgraphFromMatxNodegraph(implementation, connections, inner, loader, definition, graph, element);
    // An output already found is kept, but a later "output" child of the enclosing graph still
    // replaces the one adopted here.
    if (closure.outputIndex == -1 && inner.outputIndex != -1)
        closure = inner;
}

} // namespace

// An explicit stack keeps deeply nested records off the call stack. The root is not counted: 10
// records beneath it give 4096 + 64 * 10 = 4736 units.
void SetMatxWorkBudget(LoaderContext& loader, const nodeX& root)
{
    uint64_t records = 0;
    std::vector<const nodeX*> pending{&root};
    while (!pending.empty()) {
        const nodeX* record = pending.back();
        pending.pop_back();
        records += record->children.size();
        for (const nodeXPtr& child : record->children)
            pending.push_back(child.get());
    }
    loader.workBudget = kMatxBaseWork + kMatxWorkPerRecord * records;
}

void ChargeMatxWork(LoaderContext& loader, uint64_t units)
{
    loader.work += units;
    // Spending exactly the budget is allowed: with 4736 units, the 4737th raises.
    if (loader.work > loader.workBudget)
        RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);
}

bool WidenMatxValue(const nodeX& input, float out[4])
{
    const auto& v = input.values;
    switch (input.valueType) {
    case MATX_TYPE_FLOAT:
        out[0] = out[1] = out[2] = v[0];
        out[3] = 0.0f;
        return true;
    case MATX_TYPE_COLOR2:
    case MATX_TYPE_VECTOR2:
        out[0] = v[0], out[1] = v[1], out[2] = 0.0f, out[3] = 0.0f;
        return true;
    case MATX_TYPE_COLOR3:
    case MATX_TYPE_VECTOR3:
        out[0] = v[0], out[1] = v[1], out[2] = v[2], out[3] = 0.0f;
        return true;
    case MATX_TYPE_COLOR4:
    case MATX_TYPE_VECTOR4:
        out[0] = v[0], out[1] = v[1], out[2] = v[2], out[3] = v[3];
        return true;
    default:
        // Nothing is written to `out` here, so callers must test the result before reading it.
        return false;
    }
}

kzr_image_t FindKnownMatxImage(const LoaderContext& loader, const std::string& fileName)
{
    if (loader.knownImageCount <= 0 || !loader.knownImagePaths || !loader.knownImages)
        return nullptr;
    for (int32_t i = 0; i < loader.knownImageCount; ++i) {
        const char* path = loader.knownImagePaths[i];
        if (path && std::strcmp(path, fileName.c_str()) == 0)
            return loader.knownImages[i]; // the first match decides, even without an image
    }
    return nullptr;
}

// Walks the rule's rows, not the element's children, so children the rule does not name have no
// effect. For each row one source wins, in this order: node name, named graph, constant. A row
// without a matching child sets nothing.
void ConnectMaterialInputs(const nodeXPtr& graph, std::vector<CONNECTION>& connections,
                           kzr_material_node_t node, const nodeX& element, const nodeXPtr& definition,
                           const nodeXPtr& scope, const nodeXPtr& instance, LoaderContext& loader)
{
    const MatxCategoryRule* rule = FindMatxCategoryRule(element.tag);
    if (!rule)
        return;
    ChargeMatxWork(loader, rule->inputCount);
    for (const MatxInputRow& row : rule->Inputs()) {
        nodeXPtr input = loader.children.ByName(&element, row.name);
        if (!input)
            continue;
        nodeXPtr connectionScope = graph;

        // An input bound to the interface takes the instance's value of that
        // interface input, or else the definition's default.
        if (!input->interfaceName.empty() && definition) {
            if (nodeXPtr declared = loader.children.ByTagAndName(definition.get(), "input", input->interfaceName)) {
                // A node name is looked up where its value was written. If the instance has a
                // child of the interface name with nodename "n1", "n1" is searched in `scope`,
                // which holds the instance; in `graph` it could match a different node or none. A
                // null instance finds nothing, so the definition's default applies.
                if (nodeXPtr bound = loader.children.ByName(instance.get(), input->interfaceName)) {
                    input = bound;
                    connectionScope = scope;
                } else {
                    input = declared;
                }
            }
        }

        if (!input->nodeName.empty()) {
            connections.push_back({node, row.key, connectionScope, input->nodeName});
        } else if (!input->nodeGraph.empty()) {
            nodeXPtr named = loader.children.ByTagAndName(loader.root.get(), "nodegraph", input->nodeGraph);
            if (!named)
                continue;
            // The named graph is built anew for each input that refers to it. Its output may come
            // from a custom node's graph nested in it, so the connection uses inner.graph rather
            // than `named`.
            CLOSURE_NODE_INFO inner;
            BuildKZRgraphFromMatxNodegraph(named, connections, inner, loader, nullptr, nullptr, nullptr);
            if (inner.outputIndex != -1)
                connections.push_back({node, row.key, inner.graph,
                                       inner.graph->children[static_cast<size_t>(inner.outputIndex)]->nodeName});
        } else if (input->defaultGeomProp.empty()) {
            float v[4];
            if (WidenMatxValue(*input, v))
                Check(loader.core.MaterialNodeSetInputFByKey(node, row.key, v[0], v[1], v[2], v[3]));
        }
    }
}

void BuildKZRgraphFromMatxNodegraph(const nodeXPtr& graph, std::vector<CONNECTION>& connections,
                                    CLOSURE_NODE_INFO& closure, LoaderContext& loader,
                                    const nodeXPtr& definition, const nodeXPtr& scope,
                                    const nodeXPtr& instance)
{
    if (!graph || graph->children.empty())
        return;
    GraphBuildScope guard(loader, {graph.get(), definition.get(), scope.get(), instance.get()});

    const auto& children = graph->children;
    for (size_t i = 0; i < children.size(); ++i) {
        ChargeMatxWork(loader, 1);
        const nodeXPtr& element = children[i];
        const std::string& tag = element->tag;

        kzr_material_node_type type;
        // The order of tests matters: a category in the table wins over the tags below, and `type`
        // is read only on success. A later output replaces an earlier one, so outputs at children
        // 2 and 5 leave outputIndex 5. Nested definitions and graphs are built where something
        // refers to them.
        if (MatxElementNodeType(*element, type))
            BuildCategoryNode(graph, connections, *element, type, loader, definition, scope, instance);
        else if (tag == "output")
            closure = {graph, static_cast<int32_t>(i)};
        else if (tag == "image" || tag == "tiledimage")
            BuildImageNode(*element, loader);
        else if (tag == "nodedef" || tag == "nodegraph")
            continue;
        else
            ExpandCustomNode(graph, connections, closure, element, loader);
    }
}

void BuildKZRgraphFromMatxMaterial(LoaderContext& loader, std::vector<CONNECTION>& connections,
                                   const nodeXPtr& material, nodeXPtr& graph, CLOSURE_NODE_INFO& closure)
{
    graph.reset();
    closure = {};
    if (!material || material->tag != "material")
        RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);
    const nodeXPtr shaderRef = FindChildByTag(material.get(), "shaderref");
    if (!shaderRef)
        RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);

    // The chain runs by attributes: a shaderref with node "sr" leads to the "nodedef" whose node
    // is "sr"; if that is named "ND", the "nodegraph" whose nodedef is "ND" follows.
    const nodeXPtr definition = loader.children.DefinitionOf(loader.root.get(), shaderRef->node);
    if (!definition)
        RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);
    const nodeXPtr implementation = loader.children.ImplementationOf(loader.root.get(), definition->name);
    if (!implementation)
        RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);

    graph = implementation;
    // Values under the shaderref feed the graph's interface; node names in them are looked up
    // among the material's children.
    BuildKZRgraphFromMatxNodegraph(implementation, connections, closure, loader, definition, material, shaderRef);
}
