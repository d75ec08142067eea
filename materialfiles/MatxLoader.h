#pragma once

#include <vector>

#include "MatxLoaderContext.h"

// The arguments of one MaterialX load, as the C entry receives them.
struct MatxLoadRequest
{
    kzr_context_t context = nullptr;                // images are created in it
    kzr_material_system_t materialSystem = nullptr; // material nodes are created in it
    const char* mainDocument = nullptr;             // NUL-terminated XML text
    const char* const* additionalDocuments = nullptr;
    int32_t additionalCount = 0;                    // 0 or less reads none
    const char* resourceFolder = nullptr;           // may be empty, not null
    int32_t knownImageCount = 0;
    const char* const* knownImagePaths = nullptr;   // parallel to knownImages
    const kzr_image_t* knownImages = nullptr;
};

// Where a load leaves its results. Every pointer is required.
struct MatxLoadResults
{
    kzr_material_node_t** materialNodes = nullptr; // new[] array, null when none
    kzr_uint* materialNodeCount = nullptr;
    kzr_image_t** images = nullptr;                // new[] array, null when none
    kzr_uint* imageCount = nullptr;
    kzr_uint* rootClosure = nullptr;               // position in materialNodes, or all bits set
    kzr_uint* rootDisplacement = nullptr;          // position in materialNodes, or all bits set
};

// The whole load: reads the documents, chooses the graph that defines the
// material, translates it through `core`, connects the nodes that name one
// another and fills the results. Returns 0 or the failure's status; after a
// failure the results are null, 0 and all bits set, and the objects created
// before it are deleted again. A missing result pointer gives
// KZR_ERROR_INVALID_PARAMETER; any other failure inside (memory exhaustion,
// a null resource folder) KZR_ERROR_INTERNAL_ERROR.
kzr_status LoadMaterialX(MatxCoreCalls& core, const MatxLoadRequest& request, const MatxLoadResults& results);

// The graph a load builds when the documents hold no "material": the first
// "nodegraph" of the main document, else the root record itself.
nodeXPtr ChooseMatxGraph(const nodeXPtr& root);

// Connects, in recorded order, each connection whose target element got a
// material node; a connection whose target has none is skipped.
void ResolveMatxConnections(LoaderContext& loader, const std::vector<CONNECTION>& connections);

// Position in the material-node list of the node carrying the surface
// closure of the output `closure` found (through a "surface" element to its
// first input's node), or -1 (all bits set).
kzr_uint FindMatxRootClosure(const CLOSURE_NODE_INFO& closure);

// Position of the material node of the first "displacement" element of
// `graph`, or -1 (all bits set).
kzr_uint FindMatxRootDisplacement(const nodeX& graph);

extern "C" {
// Releases the two arrays kzrLoadMaterialX returned (either may be null);
// the nodes and images themselves stay objects of their context. Returns 0.
__attribute__((visibility("default"))) kzr_status kzrLoadMaterialX_free(kzr_material_node_t* materialNodes,
                                                                        kzr_image_t* images);
}
