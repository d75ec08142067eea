#pragma once

// KzrBackend: the engine facade through which the front end drives the
// second engine. Every engine object crosses it as an untyped handle (the
// engine node itself, whose kind field holds its NodeType); values are set
// and read by key texts, compared by their key hash (Common/KeyHash.h).
//
// The slot order below is the facade's contract with the front end: never
// reorder, insert or remove a virtual.
#include <cstdint>
#include <unordered_set>

// Where the front end asks the back end to render: the rectangle in pixels,
// x the left column and y the lowest row counted from the bottom of the
// frame buffer.
struct RenderTarget
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    void* frameBuffer = nullptr;
};

class KzrBackend
{
public:
    enum NodeType : int32_t
    {
        Shape = 0,
        Light = 1,
        Camera = 2,
        MaterialNode = 3,
        MaterialRoot = 4,
        Texture = 5,
        Scene = 6,
        Context = 7,
        FrameBuffer = 8,
        Principled = 14,
    };

    // Bit n (0 to 29) selects GPU n of the device layer's list.
    enum DeviceType : uint32_t
    {
        Cpu = 0x40000000u,
        Metal = 0x80000000u,
        // Answered only by getDeviceInfo.
        AllDevices = 0x3FFFFFFFu,
    };

    enum DeviceInfoType : int32_t
    {
        Vendor = 0,
        Name = 1,
        BoardName = 2,
    };

    enum class DeviceBackendType : int32_t
    {
        OpenCL = 0,
        Metal = 1,
        Other = 2,
    };

    // What one scene update works on.
    struct UpdateInputs
    {
        void* context = nullptr;
        void* camera = nullptr;
        void* envOverride = nullptr;
        // The engine handles of the objects that belong to the scene.
        const std::unordered_set<void*>* nodes = nullptr;
    };

    using ProgressFunction = void (*)(float progress, void* data);
    using CustomTextureFunction = void (*)(float*, float*, float*, float*, float*, float*, float* valueOut);

    virtual ~KzrBackend() = default;

    virtual void init(uint32_t deviceMask) = 0;
    virtual const char* getDeviceInfo(uint32_t deviceMask, DeviceInfoType type) = 0;
    // 0 nothing failed, 1 failed, 2 aborted.
    virtual int update(const UpdateInputs& inputs, uint32_t changes) = 0;
    virtual void render(void* context, const RenderTarget& target) = 0;
    virtual void resolve(void* context, void* source, void* destination, uint32_t aov, bool noDisplayGamma) = 0;
    virtual void onSetRenderUpdateNotificationCallback_func(void* context, ProgressFunction function) = 0;
    virtual void onSetRenderUpdateNotificationCallback_userdata(void* context, void* data) = 0;
    virtual void* onCreate(NodeType type, int subtype) = 0;
    virtual void onCreateInstanceBatch(void* prototype, const float* translations, const float* rotations,
                                       const float* scales, int count, void** out) = 0;
    virtual void onDelete(void* handle) = 0;
    virtual void onSetF4(void* handle, const char* key, float x, float y, float z, float w) = 0;
    virtual void onSetI(void* handle, const char* key, int value) = 0;
    virtual void onSetPtrSet(void* handle, const char* key, const void** items, const int* count) = 0;
    virtual void onSetN(void* handle, const char* key, void* value) = 0;
    virtual void onSetN(void* handle, uint32_t key, void* value) = 0;
    virtual void onSetFromFile(void* handle, void* data, const char* path) = 0;
    virtual void frameBufferClear(void* frameBuffer) = 0;
    virtual void frameBufferRead(void* frameBuffer, float* destination) = 0;
    virtual void onGetInt2(void* handle, const char* key, int* x, int* y) const = 0;
    virtual void onGetUint64(void* handle, const char* key, uint64_t* value) const = 0;
    virtual void onGetF4(void* handle, const char* key, float* x, float* y, float* z, float* w) const = 0;
    virtual void onGetPtrSet(void* handle, const char* key, void* items, int* count) const = 0;
    virtual void onGetN(void* handle, const char* key, void** value) const = 0;
    virtual void onGetI(void* handle, const char* key, int* value) const = 0;
    // The object's NodeType; -1 for a null handle.
    virtual int onGetType(void* handle) const = 0;
    virtual void onSetKeyN(void* handle, uint32_t key, void* value) = 0;
    virtual void onSetKeyF4(void* handle, uint32_t key, float x, float y, float z, float w) = 0;
    virtual void onSetKeyU(void* handle, uint32_t key, uint32_t value) = 0;
    virtual void onCompile(void* handle) = 0;
    virtual void* createMtlx(const char* document, const char* folder) = 0;
    virtual void onSetCustomTexture(uint32_t index, CustomTextureFunction function, const char* source) = 0;
    // "threadpool" gives the thread pool; any other name null.
    virtual void* get(const char* name) const = 0;
};
