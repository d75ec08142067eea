#pragma once

// TarnelNext::Options: the render options of one render context. The facade's
// keyed setters write it between renders; the render context, the scene
// compiler and the back end's render loop write its run-time fields (the
// abort flag, the pass share, the update result); every worker reads it.
#include "Common/VectorTypes.h"
#include "Core/AovInfo.h"
#include "Core/AovList.h"

#include <Base/Array.h>
#include <Notify/CallbackBase.h>

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tarnel
{
class ThreadPool;
class ProfData;
} // namespace Tarnel

namespace TarnelNext
{
class CacheIo;
class DeviceExt;
class FrameBufferBase;
class Node;
class TextureCompileOnce;

class Options
{
public:
    using ProgressFunction = void (*)(float progress, void* data);

    Options();
    ~Options();
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    // Whether any of the devices has ray-intersection hardware; false for
    // an empty list. Entries without a device are skipped.
    static bool detectRtHW(const std::vector<DeviceExt*>& devices);
    // Stores colour in entry index & 0xFFFF of the colour table (so negative
    // indices wrap as well); nothing when the table could not be allocated.
    void setColorTable(int32_t index, const float4& colour);
    // The entry an id shows (its low 16 bits); black with an empty table.
    float4 getColorTableEntry(uint32_t id) const;

    // The AOV list. Insert appends a frame buffer with a descriptor of the
    // channel and no expression (an existing one of another channel is set
    // again in its place; one of the same channel is left alone). A frame buffer destroyed while
    // listed leaves the list at once, so the list never names a dead node.
    void insertAov(uint32_t channel, FrameBufferBase* frameBuffer);
    void eraseAov(const FrameBufferBase* frameBuffer);
    // Removes every entry of the channel.
    void clearAovs(uint32_t channel);

    int32_t m_renderMode = 0xFFFF;
    uint32_t m_bvhMaxCount = 128;
    int32_t m_maxrecursion = 2;
    int32_t m_maxrecursionTransmission = 128;
    int32_t m_maxrecursionReflectionDiffuse = 128;
    int32_t m_maxrecursionReflectionGlossy = 128;
    int32_t m_maxrecursionShadow = 10;
    int32_t m_rrDepth = 4;
    int32_t m_iterations = 1;
    float m_displayGamma = 1.0f;
    float m_minWorldExtent = 100.0f;
    int32_t m_xFlip = 0;
    int32_t m_yFlip = 0;
    int32_t m_toneMapping = 0;
    int32_t m_bakeShadow = 1;
    float m_aoRayLength = 5.0f;
    float m_rayCastEpsilon = 0.0001f;
    float m_mipmapLodOffset = 1.0f;
    float m_radianceClamp = FLT_MAX;
    float m_causticsReduction = 1.0f;
    int32_t m_beautyMotionBlur = 1;
    // Written by Abort from another thread while workers poll it.
    std::atomic<uint8_t> m_stop{0};
    uint8_t m_updateFailed = 0;
    int32_t m_useRtHw = 0;
    ProgressFunction m_renderUpdateCallback = nullptr;
    void* m_renderUpdateCallbackData = nullptr;
    // Colours of the material-id and object-id AOVs, TNN_COLOR_TABLE_SIZE
    // entries; empty when its storage could not be had.
    Tarnel::Array<float4, 128> m_colorTable;
    std::unique_ptr<CacheIo> m_cacheIo;
    // The textures displacement compiled in the current scene compile.
    std::unique_ptr<TextureCompileOnce> m_displacementTextures;
    float4 m_fogColor = {0.5f, 0.5f, 0.5f, 0.5f};
    float m_fogDistance = FLT_MAX;
    float m_fogHeight = 2.0f;
    // The AOVs to render, one descriptor per attached frame buffer in the
    // order they were attached (the frame buffers are not owned).
    AovList m_aovs;
    std::string m_ocioRenderingColorSpace;
    std::unordered_map<uint32_t, float> m_internalParameters;
    Tarnel::ThreadPool* m_threadPool = nullptr;
    float m_passStart = 0.0f;
    float m_passFraction = 1.0f;
    int32_t m_compiling = 0;
    Tarnel::ProfData* m_profData = nullptr;

private:
    // Drops the entry of a frame buffer that is being destroyed.
    struct AovDeleteCallback : Tarnel::CallbackBase
    {
        explicit AovDeleteCallback(Options* options) : m_options(options) {}
        void onDelete(const void* node) override;
        Options* m_options;
    };
    void eraseEntry(const Node* node, bool removeCallback);

    AovDeleteCallback m_aovDeleteCallback{this};
};
} // namespace TarnelNext
