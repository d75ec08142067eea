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

static_assert(sizeof(PostEffectListChange) == 16, "shared with the engines");
static_assert(sizeof(NodeListChange) == 24, "shared with the engines");
