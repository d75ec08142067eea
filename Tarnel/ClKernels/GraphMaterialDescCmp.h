#ifndef TARNEL_CLKERNELS_GRAPHMATERIALDESCCMP_H
#define TARNEL_CLKERNELS_GRAPHMATERIALDESCCMP_H

// The compiled record of one graph material: where its closure trees start in
// the shared closure program and the few facts about it that the renderers
// need before running the program. Ten 32-bit fields, no padding; the device
// programs receive the host's array unchanged.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

typedef struct
{
    // Entry word of the surface closure tree (0xFFFFFFFF when none).
    uint32_t m_surface;
    // First word of the block of the material's first diffuse closure.
    uint32_t m_diffuse;
    // First word of the block of the emissive closure.
    uint32_t m_emissive;
    // Entry word of the volume closure tree.
    uint32_t m_volumeNode;
    // 1 when the surface tree holds a transmitting closure.
    uint32_t m_hasTransmission;
    // Index of the material's heterogeneous volume in the scene's list.
    uint32_t m_heteroVolumeNode;
    // Largest ambient-occlusion radius measured along the normal side, and
    // along the opposite side; 0 when the material has none.
    float m_aoFalloff;
    float m_aoFalloffInv;
    uint32_t m_matId;
    // Index of refraction of the material for the nested-media stack.
    float m_materialIor;
} GraphMaterialDescCmp;

GM_NS_END
TARNEL_NS_END

#ifndef __OPENCL_VERSION__
static_assert(sizeof(Tarnel::gm::GraphMaterialDescCmp) == 40, "the device reads 40-byte records");
#endif

#endif
