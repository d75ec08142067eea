#pragma once

#include <vector>

#include "MaterialToolCoreCalls.h"

// The arguments of one XML material import, as the C entry receives them.
struct XmlImportRequest
{
    kzr_context_t context = nullptr;                // images are created in it
    kzr_material_system_t materialSystem = nullptr; // material nodes are created in it
    const char* resourceFolder = nullptr;           // put in front of every image path as it stands
    const char* xmlPath = nullptr;
};

// Where an import leaves its results; nothing is rolled back on failure.
struct XmlImportResults
{
    int& closureIndex;
    std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED>& nodes;
    int& displacementIndex;
    std::vector<kzr_material_node_t>& auxiliaryNodes;
};

// Reads the file, creates a node per node element (an image per texture
// entry), sets the inputs, adds the texture-coordinate scaling of tiled
// textures and connects the nodes. Returns 0, a failing core call's status,
// or KZR_ERROR_INTERNAL_ERROR for a file that breaks the format.
kzr_status ImportXmlMaterial(MaterialToolCoreCalls& core, const XmlImportRequest& request,
                             const XmlImportResults& results);
