// The node factory's rows: one per node class of the engine, added with the
// class. Shapes (type 0: meshes, instances, curves), lights (type 1, with
// the directional light for kinds without a row) and the camera (type 2)
// draw transform-node indices; textures (type 5) draw texture-node indices.
#include "Common/NodeFactory.h"

namespace TarnelNext
{
std::span<const NodeFactory::Row> NodeFactory::engineRows()
{
    return {};
}
} // namespace TarnelNext
