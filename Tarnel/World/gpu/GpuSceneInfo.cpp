/*
 * Prints a summary of the scene to the log: totals first, then blocks for shapes, textures and
 * lights. Shapes and lights are read from host objects, while the texture headers live on the
 * device and have to be mapped for reading. The world therefore needs its texture headers uploaded
 * before this is called, and the function waits for the device on both sides of the mapping.
 */
#include "World/gpu/GpuSceneInfo.h"

#include <Base/LogWriter.h>

#include "Light/LightBase.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "World/gpu/MappedDeviceBuffer.h"
#include "World/gpu/WorldRTGpu.h"

namespace Tarnel
{
void printSceneInfo(const Scene* scene, const WorldRTGpu* world, const Array<ShapeBase*>& shapes)
{
    LogWriter& log = LogWriter::getInstance();
    const Array<LightBase*>& lights = scene->getLights();
    kvn::Buffer<GpuTextureHeader>* headerBuffer = world->getTextureHeaders();
    // Without a header buffer the count is 0, so the texture loop below prints nothing.
    const int64_t textureCount = headerBuffer ? headerBuffer->getSize() : 0;
    int64_t prims = 0;
    // Instances add nothing to the primitive total, although they are counted as shapes and get
    // their own block below.
    for (const ShapeBase* shape : shapes)
        if (shape->getShapeType() != SHAPE_INSTANCE) prims += shape->getNElements();

    log.print(LOG_BASE, "============================\n");
    log.print(LOG_BASE, "[Scene info]\n");
    log.print(LOG_BASE, "- shapes  : %7d\n", static_cast<int>(shapes.getSize()));
    log.print(LOG_BASE, "- prims   : %7d\n", static_cast<int>(prims));
    log.print(LOG_BASE, "- textures: %7d\n", static_cast<int>(textureCount));
    log.print(LOG_BASE, "- lights  : %7d\n", static_cast<int>(lights.getSize()));
    log.print(LOG_BASE, "----------------------------\n");
    for (uint64_t i = 0; i < shapes.getSize(); ++i)
    {
        const ShapeBase* s = shapes[i];
        log.print(LOG_BASE, "# shape %d\n", static_cast<int>(i));
        log.print(LOG_BASE, "  - type: %d\n", static_cast<int>(s->getShapeType()));
        log.print(LOG_BASE, "  - prim: %d\n", s->getNElements());
        log.print(LOG_BASE, "  - vtx : %d\n", s->getNVtx());
        log.print(LOG_BASE, "  - n   : %d\n", s->getNNormal());
        log.print(LOG_BASE, "  - uv  : %d\n", s->getNUv(0));
    }
    log.print(LOG_BASE, "----------------------------\n");
    kvn::Device* device = world->getDevice();
    // Lets queued header copies finish, so that the mapping shows the uploaded values.
    device->waitForCompletion();
    {
        const MappedDeviceBuffer map(device, headerBuffer,
                                     textureCount * static_cast<int64_t>(sizeof(GpuTextureHeader)));
        const GpuTextureHeader* headers = map.get<GpuTextureHeader>();
        // The pointer is part of the loop condition: if the mapping gives no memory, the texture
        // blocks are skipped and the rest of the summary still prints.
        for (int64_t i = 0; headers && i < textureCount; ++i)
        {
            log.print(LOG_BASE, "# texture %d\n", static_cast<int>(i));
            log.print(LOG_BASE, "  - type : %d\n", static_cast<int>(headers[i].m_type));
            log.print(LOG_BASE, "  - w x h: %d x %d\n", static_cast<int>(headers[i].m_width),
                      static_cast<int>(headers[i].m_height));
            log.print(LOG_BASE, "  - gamma: %3.1f\n", static_cast<double>(headers[i].m_gamma));
        }
    }
    // The mapping ended with the block above, and this wait lets the device finish with it before
    // the summary goes on.
    device->waitForCompletion();
    log.print(LOG_BASE, "----------------------------\n");
    for (uint64_t i = 0; i < lights.getSize(); ++i)
    {
        log.print(LOG_BASE, "# light %d\n", static_cast<int>(i));
        log.print(LOG_BASE, "  - type: %d\n", static_cast<int>(lights[i]->getLightType()));
    }
    log.print(LOG_BASE, "============================\n");
}
} // namespace Tarnel
