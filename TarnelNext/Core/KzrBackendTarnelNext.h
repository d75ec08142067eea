#pragma once

// TarnelNext::KzrBackendTarnelNext: the one implementation of the engine
// facade. It owns the devices, the thread pool, the node factory, the
// material system and the texture cache for the life of one renderer, and
// answers the facade's keyed calls by the object's kind, then by the key's
// hash; a kind or key it does not take throws KzrBackendException before
// anything changes.
#include "Core/KzrBackend.h"

#include <cstdint>
#include <memory>

namespace kvn
{
class DeviceCL;
}

namespace TarnelNext
{
class MaterialSystem;
class NodeFactory;
class Options;
class RenderContext;
struct KzrBackendTarnelNextImpl;

class KzrBackendTarnelNext : public KzrBackend
{
public:
    KzrBackendTarnelNext(DeviceBackendType type, int cpuThreadLimit);
    ~KzrBackendTarnelNext() override;
    KzrBackendTarnelNext(const KzrBackendTarnelNext&) = delete;
    KzrBackendTarnelNext& operator=(const KzrBackendTarnelNext&) = delete;

    void init(uint32_t deviceMask) override;
    const char* getDeviceInfo(uint32_t deviceMask, DeviceInfoType type) override;
    int update(const UpdateInputs& inputs, uint32_t changes) override;
    void render(void* context, const RenderTarget& target) override;
    void resolve(void* context, void* source, void* destination, uint32_t aov, bool noDisplayGamma) override;
    void onSetRenderUpdateNotificationCallback_func(void* context, ProgressFunction function) override;
    void onSetRenderUpdateNotificationCallback_userdata(void* context, void* data) override;
    void* onCreate(NodeType type, int subtype) override;
    void onCreateInstanceBatch(void* prototype, const float* translations, const float* rotations,
                               const float* scales, int count, void** out) override;
    void onDelete(void* handle) override;
    void onSetF4(void* handle, const char* key, float x, float y, float z, float w) override;
    void onSetI(void* handle, const char* key, int value) override;
    void onSetPtrSet(void* handle, const char* key, const void** items, const int* count) override;
    void onSetN(void* handle, const char* key, void* value) override;
    void onSetN(void* handle, uint32_t key, void* value) override;
    void onSetFromFile(void* handle, void* data, const char* path) override;
    void frameBufferClear(void* frameBuffer) override;
    void frameBufferRead(void* frameBuffer, float* destination) override;
    void onGetInt2(void* handle, const char* key, int* x, int* y) const override;
    void onGetUint64(void* handle, const char* key, uint64_t* value) const override;
    void onGetF4(void* handle, const char* key, float* x, float* y, float* z, float* w) const override;
    void onGetPtrSet(void* handle, const char* key, void* items, int* count) const override;
    void onGetN(void* handle, const char* key, void** value) const override;
    void onGetI(void* handle, const char* key, int* value) const override;
    int onGetType(void* handle) const override;
    void onSetKeyN(void* handle, uint32_t key, void* value) override;
    void onSetKeyF4(void* handle, uint32_t key, float x, float y, float z, float w) override;
    void onSetKeyU(void* handle, uint32_t key, uint32_t value) override;
    void onCompile(void* handle) override;
    void* createMtlx(const char* document, const char* folder) override;
    void onSetCustomTexture(uint32_t index, CustomTextureFunction function, const char* source) override;
    void* get(const char* name) const override;

    // Keyed calls outside the interface.
    void onSetF(void* handle, const char* key, float value);
    void onSetString(void* handle, const char* key, const char* text);
    void onSetUI64(void* handle, const char* key, uint64_t value);
    void onInternalSetF4(void* handle, const char* key, float x, float y, float z, float w);
    // The context's AOV list (Options::insertAov and its kin); a handle
    // that is not a render context, or a frame buffer handle that is not a
    // frame buffer, is refused.
    void onAovListInsert(void* context, uint32_t channel, void* frameBuffer);
    void onAovListErase(void* context, void* frameBuffer);
    void onAovListClear(void* context, uint32_t channel);

    // The OpenCL context, command queue and device of the device at index;
    // null unless index is in the list, type is 0 and the device there is an
    // OpenCL device.
    void* getContext(int index, int type) const;
    void* getCommandQueue(int index, int type) const;
    void* getDevice(int index, int type) const;

    // TNN_RENDER_MODE and TNN_RENDER_MODE_BVH_MAX_COUNT, when set, replace the
    // options' render mode and heat-map maximum.
    void envOverwriteRenderMode(RenderContext* context);

    // The texel (x, y) of a texture as four floats, once its uploads have
    // run; other kinds leave `out` untouched.
    void ImageGetTexel(void* image, int x, int y, float* out);

    MaterialSystem* GetMaterialSystem() const;
    NodeFactory* getNodeFactory() const;
    const KzrBackendTarnelNextImpl& getState() const { return *m_impl; }
    DeviceBackendType getBackendType() const { return m_backendType; }

    // One call of renderPass per pass of at most 32 iterations: for pass
    // start s = 0, 32, ... below N = the options' iteration count, the
    // iteration count becomes min(N - s, 32), the pass start s / N and the
    // pass fraction min(N - s, 32) / N. The stop flag is read before every
    // pass: once it is set no further pass starts. True when the render was
    // aborted (the flag was set before a pass or when the last one ended).
    // Afterwards the stop flag is clear and the iteration count is N again,
    // also when a pass throws.
    template <class RenderPass>
    static bool renderInPasses(Options& options, RenderPass&& renderPass);

private:
    void waitForTextureJobs(const void* handle) const;

    std::unique_ptr<KzrBackendTarnelNextImpl> m_impl;
    DeviceBackendType m_backendType;
};

// The device layer's OpenCL device at index of the state's device list, or
// null when the place is empty, holds no device or another type of device.
kvn::DeviceCL* GetCLDevice(const KzrBackendTarnelNextImpl& state, int index);
} // namespace TarnelNext

#include "Core/Options.h"

namespace TarnelNext
{
template <class RenderPass>
bool KzrBackendTarnelNext::renderInPasses(Options& options, RenderPass&& renderPass)
{
    constexpr int32_t kPassSize = 32;
    const int32_t total = options.m_iterations;
    struct Restore
    {
        Options& options;
        int32_t total;
        ~Restore()
        {
            options.m_stop = 0;
            options.m_iterations = total;
        }
    } restore{options, total};
    for (int32_t start = 0; start < total; start += kPassSize)
    {
        if (options.m_stop)
            return true;
        const int32_t count = total - start < kPassSize ? total - start : kPassSize;
        options.m_iterations = count;
        options.m_passStart = static_cast<float>(start) / static_cast<float>(total);
        options.m_passFraction = static_cast<float>(count) / static_cast<float>(total);
        renderPass();
    }
    return options.m_stop != 0;
}
} // namespace TarnelNext
