/*
 * Runs one load from request to result arrays: it reads the documents into one record tree, builds
 * a graph's nodes, links them, finds the closure and displacement positions and copies the handles
 * out. Linking must follow the whole build, because it reads the materialNodeIndex values stored
 * there. Raised failures become a returned status at the entry point, which also deletes what was
 * created. The returned arrays are the caller's to release through the free function.
 */
#include "MatxLoader.h"

#include <limits>
#include <new>

#include "MatxDocumentReader.h"
#include "MatxGraphTranslator.h"
#include "MatxPaths.h"

namespace {

// Equals Position(-1), so an element without a node and an element not found give the same answer.
constexpr kzr_uint kNoPosition = 0xFFFFFFFFu;

void ResetResults(const MatxLoadResults& r)
{
    *r.materialNodes = nullptr;
    *r.materialNodeCount = 0;
    *r.images = nullptr;
    *r.imageCount = 0;
    *r.rootClosure = kNoPosition;
    *r.rootDisplacement = kNoPosition;
}

kzr_uint Position(int32_t materialNodeIndex)
{
    return static_cast<kzr_uint>(materialNodeIndex); // -1 becomes all bits set
}

// A new[] copy of `handles`, or null when there are none.
template <typename Handle>
Handle* CopyOut(const std::vector<Handle>& handles)
{
    if (handles.empty())
        return nullptr;
    Handle* array = new Handle[handles.size()];
    std::copy(handles.begin(), handles.end(), array);
    return array;
}

kzr_status Load(LoaderContext& loader, const MatxLoadRequest& request, const MatxLoadResults& results)
{
    if (!request.resourceFolder)
        return KZR_ERROR_INTERNAL_ERROR;
    if (request.knownImageCount > 0 && (!request.knownImagePaths || !request.knownImages))
        return KZR_ERROR_INVALID_PARAMETER;

    loader.materialSystem = request.materialSystem;
    loader.context = request.context;
    loader.knownImageCount = request.knownImageCount;
    loader.knownImagePaths = request.knownImagePaths;
    loader.knownImages = request.knownImages;
    loader.resourcePath = NormaliseMatxResourceFolder(request.resourceFolder);
    loader.root = ReadMatxDocuments(request.mainDocument, request.additionalDocuments, request.additionalCount);
    // Needs the complete tree, as the budget grows with the record count, and must precede the
    // first build, which charges against it.
    SetMatxWorkBudget(loader, *loader.root);

    std::vector<CONNECTION> connections;
    CLOSURE_NODE_INFO closure;
    nodeXPtr graph;
    if (nodeXPtr material = FindChildByTag(loader.root.get(), "material")) {
        BuildKZRgraphFromMatxMaterial(loader, connections, material, graph, closure);
    } else {
        graph = ChooseMatxGraph(loader.root);
        BuildKZRgraphFromMatxNodegraph(graph, connections, closure, loader, nullptr, nullptr, nullptr);
    }
    ResolveMatxConnections(loader, connections);

    const kzr_uint rootClosure = FindMatxRootClosure(closure);
    const kzr_uint rootDisplacement = graph ? FindMatxRootDisplacement(*graph) : kNoPosition;

    constexpr size_t kMaxCount = std::numeric_limits<kzr_uint>::max();
    if (loader.materialNodes.size() > kMaxCount || loader.images.size() > kMaxCount)
        return KZR_ERROR_INTERNAL_ERROR;
    // The copies are made before any output is written, so an allocation failure cannot leave half
    // a result.
    kzr_material_node_t* nodes = CopyOut(loader.materialNodes);
    kzr_image_t* images = nullptr;
    try {
        images = CopyOut(loader.images);
    } catch (...) {
        // Nothing else owns this array yet, so it would leak if the second copy threw.
        delete[] nodes;
        throw;
    }
    *results.materialNodes = nodes;
    *results.materialNodeCount = static_cast<kzr_uint>(loader.materialNodes.size());
    *results.images = images;
    *results.imageCount = static_cast<kzr_uint>(loader.images.size());
    *results.rootClosure = rootClosure;
    *results.rootDisplacement = rootDisplacement;
    return KZR_SUCCESS;
}

} // namespace

// Additional documents are read into the same root first, so the index test keeps their graphs
// from being chosen. Without a "nodegraph" in the main document the root itself is built, its
// nested definitions and graphs being skipped.
nodeXPtr ChooseMatxGraph(const nodeXPtr& root)
{
    for (const nodeXPtr& c : root->children)
        if (c->tag == "nodegraph" && c->documentIndex == -1)
            return c;
    return root;
}

void ResolveMatxConnections(LoaderContext& loader, const std::vector<CONNECTION>& connections)
{
    for (const CONNECTION& c : connections) {
        if (!c.scope)
            continue;
        const nodeXPtr target = loader.children.ByName(c.scope.get(), c.targetName);
        // An unknown name or an element without a node is passed over without an error, and the
        // input keeps what it had.
        if (!target || target->materialNodeIndex == -1)
            continue;
        const kzr_material_node_t source = loader.materialNodes[static_cast<size_t>(target->materialNodeIndex)];
        const kzr_status status = loader.core.MaterialNodeSetInputNByKey(c.materialNode, c.inputKey, source);
        if (status != KZR_SUCCESS)
            RaiseMatxStatus(status);
    }
}

kzr_uint FindMatxRootClosure(const CLOSURE_NODE_INFO& closure)
{
    if (closure.outputIndex == -1 || !closure.graph)
        return kNoPosition;
    const nodeX& graph = *closure.graph;
    const std::string& outputTarget = graph.children[static_cast<size_t>(closure.outputIndex)]->nodeName;

    std::string closureName;
    // A "surface" stands for what its first child, an input, points to. If the output names "s"
    // and "s" is a surface whose input has nodename "b", the result is the position of "b"; with
    // another tag, it is that of "s". A surface that does not start with an input gives no
    // position.
    if (const nodeXPtr target = FindChildByName(&graph, outputTarget)) {
        if (target->tag != "surface")
            closureName = outputTarget;
        else if (!target->children.empty() && target->children.front()->tag == "input")
            closureName = target->children.front()->nodeName;
    }
    if (closureName.empty())
        return kNoPosition;
    const nodeXPtr carrier = FindChildByName(&graph, closureName);
    return carrier ? Position(carrier->materialNodeIndex) : kNoPosition;
}

kzr_uint FindMatxRootDisplacement(const nodeX& graph)
{
    const nodeXPtr displacement = FindChildByTag(&graph, "displacement");
    return displacement ? Position(displacement->materialNodeIndex) : kNoPosition;
}

kzr_status LoadMaterialX(MatxCoreCalls& core, const MatxLoadRequest& request, const MatxLoadResults& results)
{
    // Checked first, since the reset writes through all six pointers.
    if (!results.materialNodes || !results.materialNodeCount || !results.images || !results.imageCount ||
        !results.rootClosure || !results.rootDisplacement)
        return KZR_ERROR_INVALID_PARAMETER;
    ResetResults(results);

    // Lives outside the try block so that createdObjects is still available for the clean-up.
    LoaderContext loader(core);
    kzr_status status = KZR_ERROR_INTERNAL_ERROR;
    try {
        status = Load(loader, request, results);
    } catch (kzr_status raised) {
        status = raised;
    } catch (...) {
        // Also covers exceptions such as std::bad_alloc, which must not leave through a
        // status-returning call.
        status = KZR_ERROR_INTERNAL_ERROR;
    }
    if (status != KZR_SUCCESS) {
        // Nothing of a failed load is returned, so nothing of it may stay
        // behind: delete what it made, newest first (caller-supplied images
        // are not the load's and stay).
        for (auto it = loader.createdObjects.rbegin(); it != loader.createdObjects.rend(); ++it)
            core.ObjectDelete(*it);
        ResetResults(results);
    }
    return status;
}

// Frees the two arrays, not the nodes and images their handles refer to. Either pointer may be
// null, as it is after a load without images.
extern "C" kzr_status kzrLoadMaterialX_free(kzr_material_node_t* materialNodes, kzr_image_t* images)
{
    delete[] materialNodes;
    delete[] images;
    return KZR_SUCCESS;
}
