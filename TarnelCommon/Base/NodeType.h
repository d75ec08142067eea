#pragma once

// The kinds of engine nodes, stored in every engine node (Node::m_type), of
// both engines.
#include <cstdint>

namespace Tarnel
{
enum NodeType : int32_t
{
    NODE_SHAPE = 0,
    NODE_LIGHT = 1,
    NODE_CAMERA = 2,
    NODE_MATERIAL = 3,
    NODE_MATERIAL_DESC = 4,
    NODE_TEXTURE = 5,
    NODE_SCENE = 6,
    NODE_RENDER_CONTEXT = 7,
    NODE_FRAME_BUFFER = 8,
    NODE_GRID = 9,
    NODE_HETERO_VOLUME = 10,
    NODE_POST_EFFECT = 11,
    NODE_COMPOSITOR = 12,
    NODE_DATA_BUFFER = 13,
    NODE_MAX = 14,
    NODE_OTHERS = 0xffff,
    // The second engine's kernel spellings of the same kinds.
    NODE_FRAMEBUFFER = NODE_FRAME_BUFFER,
    NODE_VOLUME = NODE_HETERO_VOLUME,
    NODE_POSTEFFECT = NODE_POST_EFFECT,
    NODE_COMPOSITE = NODE_COMPOSITOR,
    NODE_BUFFER = NODE_DATA_BUFFER,
};
} // namespace Tarnel
