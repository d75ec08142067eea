/*
 * Copies a finished fat-node array into the accel's device buffer and later refits its top tree
 * there through a mapped host pointer. The refit relies on the layout of the build that was
 * uploaded.
 */
#include "World/gpu/FatNodeAccel.h"

#include "Base/LogWriter.h"
#include "Shape/ShapeBase.h"
#include "World/gpu/RayCastFunc.h"
#include "kvn/Buffer.h"

#include <vector>

namespace Tarnel
{
namespace FatNodeAccel
{
int upload(const Array<FatNode, 0>& nodes, kvn::Device* device, RayCastAccelBase*& accel)
{
    // An empty array always replaces the accel, so no nodes of an earlier scene remain; with
    // nodes, a new one is made only when accel is null.
    if (nodes.isEmpty() || !accel)
    {
        delete accel;
        accel = new DefaultRayCastAccel(device);
        if (nodes.isEmpty()) return 0;
    }
    auto* own = dynamic_cast<DefaultRayCastAccel*>(accel);
    if (!own) return 2;
    return own->upload(nodes.getPtr(), static_cast<int64_t>(nodes.getSize() * sizeof(FatNode)));
}

void updateTransform(const Array<ShapeBase*>& shapes, const FatNodeTree::Layout& layout, RayCastAccelBase* accel,
                     float shutterInterval)
{
    auto* own = dynamic_cast<DefaultRayCastAccel*>(accel);
    if (layout.m_topItems == 0 || !own) return;
    kvn::Buffer<char>& buffer = own->getBuffer();
    const uint64_t needed = (static_cast<uint64_t>(layout.m_root) + FatNodeTree::topSlots(layout)) * sizeof(FatNode);
    if (!buffer.m_device || static_cast<uint64_t>(buffer.getByteSize()) < needed) return;
    // Holds one box for every shape, indexed by shape list position, including shapes that have no
    // leaf in the top tree.
    std::vector<Aabb> boxes(shapes.getSize());
    for (uint64_t i = 0; i < shapes.getSize(); ++i) boxes[i] = FatNodeTree::updateBox(*shapes[i], shutterInterval);
    kvn::Device* device = buffer.m_device;
    void* host = device->getHostPtr(&buffer, buffer.getByteSize(), 1);
    device->waitForCompletion();
    if (!host) return;
    FatNodeTree::refitTop(static_cast<FatNode*>(host), layout, boxes.data(), boxes.size());
    device->returnHostPtr(&buffer, host);
    device->waitForCompletion();
}
} // namespace FatNodeAccel
} // namespace Tarnel
