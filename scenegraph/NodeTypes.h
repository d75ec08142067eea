// The kinds of scene-graph node. Value 15 is unused.
#pragma once

#include <cstdint>

// Numbers the node kinds with fixed 32-bit values, which ObPropertyFactory uses directly as array
// indices; its table ends at DiskLight, so a larger value needs that bound moved too.
enum class NodeTypes : uint32_t {
    Context = 0,
    Scene = 1,
    Camera = 2,
    Image = 3,
    FrameBuffer = 4,
    Mesh = 5,
    Instance = 6,
    PointLight = 7,
    DirectionalLight = 8,
    SpotLight = 9,
    EnvironmentLight = 10,
    SkyLight = 11,
    IESLight = 12,
    MaterialSystem = 13,
    MaterialNode = 14,
    PostEffect = 16,
    Composite = 17,
    Buffer = 18,
    HeteroVolume = 19,
    LUT = 20,
    Curve = 21,
    Grid = 22,
    SphereLight = 23,
    DiskLight = 24,
};

static_assert(sizeof(NodeTypes) == 4, "node types are 32-bit");
