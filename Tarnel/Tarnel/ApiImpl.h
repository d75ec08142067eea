#pragma once

// The state behind one engine interface object: its devices and engine-wide
// services, the current render context and the list of render contexts, and
// the string-keyed dispatch tables that turn a parameter name into the pair
// of accessor functions of one node kind.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include <Base/Array.h>
#include <Math/VectorTypes.h>

#include "EngineBase/DeviceLayer.h"
#include "Tarnel/EngineServices.h"

namespace Tarnel
{
class Node;
class Observer;
class Camera;
class Material;
class RenderContextNode;
class ShapeBase;
class TransformNode;
class TextureBase;
class LightBase;
class ThreadPool;
class ProfData;

class ApiImpl
{
public:
    // One table entry: setter first, getter second; either may be null, and
    // a null accessor makes the key behave as an unknown name.
    template <class NodeT, class SetT, class GetT>
    struct Accessors
    {
        void (*set)(NodeT* node, SetT value) = nullptr;
        GetT (*get)(const NodeT* node) = nullptr;
    };

    using CamF4 = Accessors<Camera, float4, float4>;
    using CamF2 = Accessors<Camera, float2, float2>;
    using CamF = Accessors<Camera, float, float>;
    using MatF4 = Accessors<Material, float4, float4>;
    using MatF = Accessors<Material, float, float>;
    using RcF2 = Accessors<RenderContextNode, float2, float2>;
    using RcF4 = Accessors<RenderContextNode, float4, float4>;
    using RcF = Accessors<RenderContextNode, float, float>;
    using SpF4 = Accessors<ShapeBase, float4, float4>;
    using XformF4 = Accessors<TransformNode, float4, float4>;
    using TexF4 = Accessors<TextureBase, float4, float4>;
    using LtF4 = Accessors<LightBase, float4, float4>;
    // Shape reads of unsigned keys give the value in all four lanes.
    using SpU1 = Accessors<ShapeBase, uint32_t, float4>;
    using TexU1 = Accessors<TextureBase, uint32_t, uint32_t>;
    using RcU1 = Accessors<RenderContextNode, uint32_t, uint32_t>;

    template <class Entry>
    using Table = std::map<std::string, Entry>;

    // The largest number of pool workers.
    static constexpr int kMaxWorkers = 128;

    // Copies the device list, makes the services and the worker pool. A
    // failing step releases what was made before and rethrows.
    ApiImpl(uint32_t creationFlags, const DeviceList& devices, uint32_t maxThreads);
    ~ApiImpl();

    ApiImpl(const ApiImpl&) = delete;
    ApiImpl& operator=(const ApiImpl&) = delete;

    // Fills the fifteen tables with every key; called once by the constructor.
    void initFuncTables();
    // The render-context keys with their accessors (RenderContextSettings.cpp).
    void initRenderContextTables();
    // Camera, shape, light, transform-node, material and texture keys
    // (ApiObjectAccessors.cpp).
    void initObjectTables();
    // Render-context names outside the tables; unknown names are ignored by
    // set, and get zeroes `out` and returns 0 for them.
    static void setRenderContextName(RenderContextNode* node, const char* name, const float4& v);
    static int getRenderContextName(RenderContextNode* node, const char* name, float4& out);

    // Render-context values: RcF2, then RcF4, then RcF. An unknown name is
    // ignored by set; get zeroes `out` and returns 0 for it, else the number
    // of components written.
    void set(RenderContextNode* node, const char* name, const float4& v);
    int get(RenderContextNode* node, const char* name, float4& out);

    // Camera values: CamF4, then CamF2, then CamF; a set notifies the camera
    // (128), an unknown name is ignored. get returns the components written
    // (4, 2 or 1) or 0, leaving `out` untouched.
    void set(Camera* camera, const char* name, const float4& v);
    int get(Camera* camera, const char* name, float4& out);
    // Light values: LtF4 and the light names outside the table; an unknown
    // name leaves code 1 and a log line.
    void set(LightBase* light, const char* name, const float4& v);
    // Shape values through SpF4; unknown names are ignored.
    void set(ShapeBase* shape, const char* name, const float4& v);

    // Registers a render context (one reference, no duplicates) or hands
    // another node to the current render context.
    void pushBack(Node* node);

    // Tells the right observer that `node` changed. `scene` is the current
    // scene's observer, or null.
    void setDirty(Node* node, Observer* scene);

    // The OpenCL version number of a device ("OpenCL 1.2 ..." gives 1.2),
    // read without regard to the process locale; 0 when the text carries no
    // number. A device that is not an OpenCL device fails with code 13.
    static float getDeviceVersion(kvn::Device* device);
    // The version number of a version text, as getDeviceVersion reads it.
    static float parseDeviceVersion(const std::string& text);

    // Workers of the pool: `hardwareThreads` less 2 when GPUs are used,
    // capped by a non-zero `requested`, at least the GPU count, then 2 for a
    // list with a CPU entry and at most one thread, never more than 128 and
    // never fewer than 1.
    static int workerCount(int hardwareThreads, int gpuCount, uint32_t requested, bool hasCpuEntry);

    const DeviceList& getDevices() const { return m_devices; }
    int getGpuCount() const { return m_gpuCount; }
    MaterialSystemBase* getMaterialSystem() const { return m_materialSystem; }
    DefaultTextureSystem* getTextureSystem() const { return m_textureSystem; }
    DataBufferManager* getDataBufferManager() const { return m_dataBufferManager; }
    ThreadPool* getThreadPool() const { return m_threadPool; }
    ProfData* getProfData() const { return m_profData; }
    RenderContextNode* getCurrentRenderContext() const { return m_currentRenderContext; }
    void setCurrentRenderContext(RenderContextNode* node) { m_currentRenderContext = node; }
    const Array<Node*>& getRenderContexts() const { return m_renderContexts; }
    // Appends to the render-context list without the presence check; the
    // list takes one reference of its own.
    void forceAdd(Node* node);

    // The material-system factory for implementation objects made from now on.
    // Contexts made on several threads set and read it at once.
    static std::atomic<MaterialSystemCreationFunc> s_msCreationFunc;
    // Called by the interface's allocation when set.
    static void (*s_initCallback)();
    // Whether the OpenCL back end was available at the last allocation.
    static bool s_oclAvailable;

    Table<CamF4> m_camF4;
    Table<CamF2> m_camF2;
    Table<CamF> m_camF;
    Table<MatF4> m_matF4;
    Table<MatF> m_matF;
    Table<RcF2> m_rcF2;
    Table<RcF4> m_rcF4;
    Table<RcF> m_rcF;
    Table<SpF4> m_spF4;
    Table<XformF4> m_xformF4;
    Table<TexF4> m_texF4;
    Table<LtF4> m_ltF4;
    Table<SpU1> m_spU1;
    Table<TexU1> m_texU1;
    Table<RcU1> m_rcU1;

private:
    void releaseAll();

    DeviceList m_devices;
    int m_gpuCount = 0;
    MaterialSystemBase* m_materialSystem = nullptr;
    DefaultTextureSystem* m_textureSystem = nullptr;
    DataBufferManager* m_dataBufferManager = nullptr;
    ThreadPool* m_threadPool = nullptr;
    ProfData* m_profData = nullptr;
    RenderContextNode* m_currentRenderContext = nullptr;
    Array<Node*> m_renderContexts;
};
} // namespace Tarnel
