#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MatxChildIndex.h"
#include "MatxCoreCalls.h"
#include "MatxNode.h"

// An input that names another element: connected once every node of the
// material exists, to the material node of the first child of `scope`
// whose "name" is `targetName`.
struct CONNECTION
{
    kzr_material_node_t materialNode = nullptr;
    kzr_material_node_input inputKey = 0;
    nodeXPtr scope;
    std::string targetName;
};

// The output element found while building a node graph: the graph and the
// position of the output among its children (-1 when none was found).
struct CLOSURE_NODE_INFO
{
    nodeXPtr graph;
    int32_t outputIndex = -1;
};

// One graph build in progress: the graph and the interface it is built
// with. The same graph built with the same interface inside itself would
// repeat forever, so such a build is refused.
struct MatxGraphBuild
{
    const nodeX* graph;
    const nodeX* definition;
    const nodeX* scope;
    const nodeX* instance;

    bool operator==(const MatxGraphBuild&) const = default;
};

// The state of one load, passed to every step of the translation.
struct LoaderContext
{
    explicit LoaderContext(MatxCoreCalls& calls) : core(calls) {}

    MatxCoreCalls& core;                         // where objects are made and set
    kzr_material_system_t materialSystem = nullptr; // material nodes are created here
    kzr_context_t context = nullptr;             // images are created here
    int32_t knownImageCount = 0;                 // caller-supplied images
    const char* const* knownImagePaths = nullptr;
    const kzr_image_t* knownImages = nullptr;
    std::vector<kzr_material_node_t> materialNodes; // every node created, in order
    std::vector<kzr_image_t> images;             // every image created from a file, in order
    std::vector<void*> createdObjects;           // every node and image made, to delete on failure
    std::string resourcePath;                    // ends in a separator unless empty
    nodeXPtr root;                               // the root record of all documents

    // Searches among the children of the records, indexed once per record.
    MatxChildIndex children;

    // Bounds on the translation of hostile documents: the graph builds in
    // progress (nesting and cycles), the work done so far (elements built and
    // inputs examined) and the work allowed, which grows linearly with the
    // number of element records (SetMatxWorkBudget).
    std::vector<MatxGraphBuild> activeBuilds;
    uint64_t work = 0;
    uint64_t workBudget = 0;
};
