#pragma once

// The records that list and map change notifications carry as their data
// pointer. Each is valid only during the callback; the layout is shared with
// the render engines like the node layout.

#include <cstdint>

#include <SGTypes.h>

// The context's post-effect list (KZR_CONTEXT_POST_EFFECT_LIST) changed.
struct PostEffectListChange
{
    enum : int32_t { Attached = 0, Detached = 1 };
    int32_t op;
    SGNode* effect;
};

// A node list (scene lists, light portals) changed.
struct NodeListChange
{
    enum : int32_t { Added = 0, Removed = 1 };
    int32_t op;
    SGNode* node;
    SGNode* scene; // filled by the portal calls only
};

// A shape's per-face materials changed (KZR_SHAPE_MATERIALS_PER_FACE): the
// host's face indices, their count and the material they now carry.
struct MaterialFacesChange
{
    const int32_t* faceIndices;
    uint64_t count;
    SGNode* material;
};

// A shape's per-vertex values changed (KZR_SHAPE_PER_VERTEX_VALUE0 to 3): the
// host's vertex indices, its values and their count.
struct VertexValueChange
{
    const int32_t* vertexIndices;
    const float* values;
    int32_t count;
};

static_assert(sizeof(PostEffectListChange) == 16, "shared with the engines");
static_assert(sizeof(MaterialFacesChange) == 24, "shared with the engines");
static_assert(sizeof(VertexValueChange) == 24, "shared with the engines");
static_assert(sizeof(NodeListChange) == 24, "shared with the engines");
