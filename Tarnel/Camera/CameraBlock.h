#pragma once

// The camera's parameter block: the record the device kernels read as their
// camera structure and the camera's payload in the scene stream. Its field
// order and widths are fixed.
#include "Math/VectorTypes.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
struct alignas(16) CameraBlock
{
    float4 m_lookAt;          // look-at point relative to the translation, before rotation
    float4 m_up;              // up vector before rotation
    float4 m_rotation;        // orientation quaternion (x, y, z, w)
    float4 m_translation;     // position before the dolly scale
    float m_fov;              // vertical field of view, degrees
    float m_viewPortHeight;
    float m_near;
    float m_far;
    float m_scale;            // dolly: eye = look-at + (position - look-at) x scale
    float m_lensr;            // lens radius, 0 = pinhole
    float m_pad0;
    float m_lensTilt;         // degrees
    float4 m_lensShift;
    float4 m_tiltCorrection;
    float m_shutterInterval;  // 0: no motion blur
    uint32_t m_isOrthographic; // camera mode: 1 orthographic, other values perspective here
    float m_orthoWidth;
    float m_orthoHeight;
    int32_t m_nBlades;
    float m_ipd;              // stereo eye distance
    float m_padd0;
    float m_padd1;
    float4 m_linearMotion;    // translation per unit of time
    float4 m_angularMotion;   // axis in xyz, radians per unit of time in w
    float2 m_sensorSize;      // width, height; -1 width = from the image aspect
    float m_padding[2];
};

static_assert(sizeof(CameraBlock) == 208);
static_assert(offsetof(CameraBlock, m_fov) == 64);
static_assert(offsetof(CameraBlock, m_lensShift) == 96);
static_assert(offsetof(CameraBlock, m_shutterInterval) == 128);
static_assert(offsetof(CameraBlock, m_ipd) == 148);
static_assert(offsetof(CameraBlock, m_linearMotion) == 160);
static_assert(offsetof(CameraBlock, m_sensorSize) == 192);

// Stored forms by stream version.
constexpr uint64_t kCameraBlockBytes = sizeof(CameraBlock);                        // version 12 and later
constexpr uint64_t kCameraBlockBytesNoSensor = offsetof(CameraBlock, m_sensorSize); // versions 7 to 11
constexpr uint64_t kCameraFieldsBytes = offsetof(CameraBlock, m_padding);           // fields copied by set()
// Version 6 and earlier: look-at point, eye, up, rotation, one unused float4,
// then fov .. ipd as in the block.
constexpr uint64_t kCameraLegacyHeadBytes = 80;
constexpr uint64_t kCameraLegacyTailBytes = offsetof(CameraBlock, m_padd0) - offsetof(CameraBlock, m_fov);
constexpr uint64_t kCameraLegacyBytes = kCameraLegacyHeadBytes + kCameraLegacyTailBytes;
static_assert(kCameraBlockBytesNoSensor == 192 && kCameraFieldsBytes == 200 && kCameraLegacyBytes == 168);
} // namespace Tarnel
