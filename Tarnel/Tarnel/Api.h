#pragma once

// The engine's internal programming interface. The plug-in front end drives
// the engine only through this object: nodes are handed out as Node*
// handles, values are set and read by lower-case string key, and every call
// reports failure through the calling thread's error record (getError and
// getErrorMsg after the call). All state lives in the implementation object.
#include <cstdint>

#include <Base/NodeType.h>
#include <Math/Half.h>

#include "EngineBase/DeviceLayer.h"
#include "Tarnel/Enums/EngineEnums.h"

namespace Tarnel
{
class ApiImpl;
class DataBufferManager;
class DefaultTextureSystem;
class ImageIoFuncBase;
class MaterialSystemBase;
class MeshIoFuncBase;
class Node;
class Scene;
class ThreadPool;
class WorldBase;
class WorldFactoryBase;
struct ErrorStruct;

// Makes a material system for a device list.
using MaterialSystemCreationFunc = MaterialSystemBase* (*)(const DeviceList& devices);

class Api
{
public:
    // Creation-flag bit of the CPU; bits 0 to 29 ask for GPU devices.
    static constexpr uint32_t kCpuFlag = 0x40000000u;
    // Flag word that getDeviceInfo and allocateFromGL treat specially.
    static constexpr uint32_t kSingleDeviceFlags = 0x3FFFFFFFu;
    // Devices need at least this OpenCL version.
    static constexpr float kMinOpenClVersion = 1.2f;

    // Process start-up and construction. Returns the new object, also when
    // it could not get its devices (error code 11; it can then only be
    // deallocated); null only when an engine exception escaped.
    static Api* allocate(uint32_t creationFlags, int width, int height, uint32_t maxThreads,
                         DeviceLayer::CompileCallback callback, void* callbackData);
    // Destroys the object and releases the process start-up it took. Null
    // only clears the error record.
    static void deallocate(Api* api);

    static int getError();
    static const char* getErrorMsg();

    // Name (1), board (2) or vendor (0) of the last requested device, or the
    // processor brand for the CPU flag alone with type 1. The text lives
    // until the next call.
    static const char* getDeviceInfo(uint32_t creationFlags, uint32_t infoType);

    // Process-wide options by lower-cased key (see ApiGlobalOptions.cpp).
    static void setGlobalOption(const char* key, const char* value);
    static const char* getGlobalOption(const char* key);
    // Clears the error record only.
    void setGlobalOption(const char* key, bool value);

    // 0 clears the log filter, other values add bits.
    static void setLogFilter(uint32_t bits);
    static uint32_t getLogFilter(uint32_t mask);
    // Appends a search-path prefix (with its own trailing separator).
    static void addSearchPath(const char* directory);
    static void deleteCache() {}

    // "version", "commit", "driverversion" or "devicename" of a device;
    // null for other keys.
    const char* getInfo(const char* key, int deviceIndex);
    // Device memory counters and scene sizes by lower-cased key.
    uint64_t getStatistics(const char* key, int deviceIndex);

    // Node creation. A new node has one owner, the caller, unless the call
    // says otherwise; failures return null with the code in the error record.
    //
    // A polygon mesh from arrays. Strides are in bytes, so interleaved
    // arrays work; normals, uvs and every index array but the position
    // indices may be null. Every index must lie in [0, count) of its array.
    Node* createMesh(const char* name, const float* vtx, int nVtx, int vtxStride, const float* normals, int nNormals,
                     int normalStride, const float* uvs, int nUvs, int uvStride, const int* vtxIdx, int vtxIdxStride,
                     const int* normalIdx, int normalIdxStride, const int* uvIdx, int uvIdxStride, const int* uv1Idx,
                     int uv1IdxStride, const int* nVtxPerFace, int nFaces, const float* uvs1 = nullptr,
                     int uvComponents = 2);
    // The first mesh of a mesh file, scaled to `size`.
    Node* createMesh(const char* name, const char* path, float size);
    // Every mesh of a mesh file joins the current scene, fitted to `size`.
    void createMeshWithMaterial(const char* name, const char* path, float size);
    void loadScene(const char* path);
    Node* createTriangle(const char* name, const float* p0, const float* p1, const float* p2, Node* material);
    Node* createQuad(const char* name, const float* p0, const float* p1, const float* p2, const float* p3,
                     Node* material);
    Node* createInstance(const char* name, Node* shape);
    // `count` instances of a shape placed by translation (3 floats each),
    // rotation quaternion (4) and scale (3), stored in out[0, count); each is
    // owned by the caller. A null output array refuses the call (code 14).
    void createInstanceBatch(Node* shape, const float* translations, const float* rotations, const float* scales,
                             int count, Node** out);
    Node* createCopy(const char* name, Node* shape);
    // Curves of cubic segments: four control-point indices per segment, each
    // below `nControlPoints`; radii per segment (start, end) or per curve.
    Node* createCurve(const char* name, const float* controlPoints, int nControlPoints, int stride,
                      const int* cpIdx, int nCurves, const int* segmentsPerCurve, const float* radius,
                      const float* uvs, bool radiusPerSegment);
    Node* createCamera(const char* name);
    // A material of the material system; null without one.
    Node* createMaterial(const char* name, int brdfType);
    Node* createMaterialDesc(const char* name);
    Node* createMaterialDesc(const char* name, Node* base);
    Node* createMaterialDesc(const char* name, Node* base, Node* top, float weight);
    Node* createMaterialDesc(const char* name, Node* base, Node* top, float a, float b);
    Node* createMaterialDesc(const char* name, Node* base, Node* top, Node* texture);
    Node* createMaterialDescBlend(const char* name, Node* base, Node* top, float weight);
    Node* createLight(const char* name, int lightType);
    Node* createSkyLight(const char* name);
    Node* createEnvLight(const char* name);
    Node* createTexture(const char* name, const float* pixels, int width, int height, int channels);
    Node* createTexture(const char* name, const half* pixels, int width, int height, int channels);
    Node* createTexture(const char* name, const uint8_t* pixels, int width, int height, int channels);
    Node* createTexture(const char* name, const char* fileName, int width, int height, int channels);
    Node* createTextureFromIESdata(const char* name, const char* text, int width, int height);
    // A data buffer owned by the data-buffer manager.
    Node* createBuffer(const char* name, const void* data, int count, int type, int components);
    Node* createHeterogeneousVolumeNode();
    Node* createVolume(int nx, int ny, int nz, const int* voxelIdx, const float* values, int count);
    Node* createVolume(int nx, int ny, int nz);
    void setVolume(Node* grid, int x, int y, int z, const float* value);
    void compileVolume(Node* grid);
    // A render context owned by the implementation's list (not made current).
    Node* createRenderContext(const char* name);
    // A scene of the render context, made its current scene; the caller
    // keeps the creating reference.
    Node* createScene(const char* name, Node* renderContext);
    // A frame buffer owned by the current render context.
    Node* createFrameBuffer(const char* name, int type);
    Node* createPostEffect(const char* name, int type);
    void deleteLights() {}

    // Values by key (see ApiSetGet.cpp for the key rules).
    void set(Node* node, const char* key, float value);
    void set(Node* node, const char* key, float x, float y, float z, float w);
    int get(Node* node, const char* key, float* out);
    void set1u(Node* node, const char* key, uint32_t value);
    uint32_t get1u(Node* node, const char* key);
    // A frame buffer's "resolution" through set1u64 keeps width and height
    // as integers: the width in the low, the height in the high 32 bits.
    void set1u64(Node* node, const char* key, uint64_t value);
    static uint64_t frameBufferResolution(uint32_t width, uint32_t height)
    {
        return (static_cast<uint64_t>(height) << 32) | width;
    }
    void setString(Node* node, const char* key, const char* value);
    const char* getString(Node* node, const char* key);
    void setPtr(Node* node, const char* key, const float* data, uint32_t count);
    // Per-vertex value of a shape: set in [0, 3], vertex in [0, vertex count).
    void set1f(Node* node, float value, int set, int vertex);
    void set(Node* target, Node* value);
    void set(Node* shape, Node* material, const int* faces, uint32_t count);
    void set(Node* node, const char* key, Node* value);
    Node* get(Node* node, const char* key);

    // Membership, current state and queries.
    // Makes a render context or scene current, or hands a node (a camera)
    // to the current render context.
    void set(Node* node);
    void setAov(uint32_t channel, Node* frameBuffer);
    void addToContext(Node* node);
    void removeFromContext(Node* node);
    void addToScene(Node* scene, Node* node);
    void addToSceneBatch(Node* scene, Node** nodes, int count);
    void removeFromScene(Node* scene, Node* node);
    // Kind 11 only: drops the render context's post effects.
    void deleteNodes(Node* renderContext, NodeType kind);
    static void addReference(Node* node);
    static void removeReference(Node* node);
    int getNodeType(Node* node);
    const char* getNodeName(Node* node);
    Node* getNode(const char* name);
    Node* getCurrent(Node* ignored, NodeType kind);
    int getNNodes(Node* container, NodeType kind);
    // A new array of getNNodes pointers; free it with deleteNodePtrArray.
    Node** getNodes(Node* container, NodeType kind);
    static Node* getNodeAt(Node** array, int index);
    static void deleteNodePtrArray(Node** array);
    // Minimum x, y, z then maximum x, y, z of the current scene.
    void getWorldAabb(float* out);

    // Compiles what changed in the current render context.
    void compile();
    // The GPU world's precompiled kernel table on every device of the list
    // (WorldRTGpu::compileKernels with the engine's thread pool): build true
    // builds every row and gives 0; false builds nothing and gives the number
    // of rows not built, summed over the devices. The error record is left
    // as it is.
    int compileKernel(bool build);
    // Renders x0 <= x < x1, y0 <= y < y1 of the current scene into the frame
    // buffer; a world status other than 0 becomes the error code. The first
    // render of the process applies the environment switches.
    void render(int x0, int x1, int y0, int y1, Node* frameBuffer);
    // A non-blocking render is not offered: these have no effect and the
    // render is always complete.
    void renderNonBlock(int, int, int, int, Node*) { clearError(); }
    void renderAndStoreWoOffset(int, int, int, int, Node*) { clearError(); }
    void waitForCompletion() { clearError(); }
    bool isComplete() { return clearError(), true; }
    // Asks the running render of the current scene to stop; the one call
    // that may come from another thread while render runs.
    void abort();

    // Frame buffers. Nodes of another kind are ignored without error. Pixels
    // cross as float4, rows packed.
    void clearFrameBuffer(Node* frameBuffer);
    void readFrameBuffer(Node* frameBuffer, int x0, int x1, int y0, int y1, float* out);
    // Writes the whole frame buffer when pixelCount is its width x height.
    void fillFrameBuffer(Node* frameBuffer, const float* data, int pixelCount);
    // Saves the frame buffer to an image file chosen by the path's extension.
    void writeFrameBuffer(Node* frameBuffer, const char* path);
    // Runs the render context's post effects from source to destination
    // (channel 11: the shadow-catcher normalisation); without post effects
    // the destination gets the normalised source.
    void resolve(Node* source, Node* destination, AOVChannel channel);
    // Normalises source into destination (same size required).
    void resolveNormalizeOnly(Node* source, Node* destination, AOVChannel channel);

    // Scene streams. serialize writes the render context's current scene and
    // its options into a new byte array (freed with freeSerializationMem);
    // deserialize reads such bytes into the current render context's scene,
    // from memory or from a file.
    uint8_t* serialize(Node* renderContext, unsigned long long* size);
    void deserialize(Node* renderContext, const void* data, unsigned long long size);
    void deserialize(const char* path, Node* renderContext);
    static void freeSerializationMem(void* data);

    ApiImpl* getImpl() const { return m_impl; }
    explicit operator bool() const { return m_impl != nullptr; }

    Api();
    Api(uint32_t creationFlags, int width, int height, uint32_t maxThreads, DeviceLayer::CompileCallback callback,
        void* callbackData);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

private:
    friend class DevApi;

    static void clearError();

    // Process start-up and its release; every allocated object holds one.
    // Both run under one process-wide lock, so contexts may be made and
    // deleted from several threads at once. startUp answers whether OpenCL
    // is available.
    static bool startUp();
    static void shutDown();

    ApiImpl* m_impl = nullptr;
    // Made by allocate or allocateFromGL: deallocation releases the start-up.
    bool m_holdsStartUp = false;
};

// The developer hooks: access below the node-handle interface to the
// engine services, the devices' OpenCL objects, replaceable factories,
// interop frame buffers and screen-space subdivision.
class DevApi
{
public:
    // Start-up and construction on the device that shares the calling
    // thread's current GLX context; null on any failure (error code 11).
    static Api* allocateFromGL(uint32_t creationFlags, int width, int height, DeviceLayer::CompileCallback callback,
                               void* callbackData);
    // Stores the code in the error record and returns the record.
    static ErrorStruct* setError(int code);
    // A float4 device frame buffer over an OpenGL texture, owned by the
    // current render context; null with code 11 on CPU rendering, code 1
    // when OpenCL refuses the texture.
    static Node* createFrameBufferFromGLTexture(Api* api, const char* name, uint32_t texture);
    // The current render context builds its next worlds with this factory
    // (one reference taken); nothing when either pointer is null or no
    // render context is current.
    static void setWorldFactory(Api* api, WorldFactoryBase* factory);
    static void addImageIoFunc(Api* api, const char* extension, ImageIoFuncBase* func);
    static void addSearchPath(Api* api, const char* directory);
    // Registers a mesh reader for file names containing `extension` (the
    // text is kept by reference); nothing when either pointer is null.
    static void addMeshIoFuncBase(Api* api, const char* extension, MeshIoFuncBase* func);
    // The worlds of the current render context's current scene, or null.
    static Array<WorldBase*>* getWorlds(Api* api);
    static Scene* getScene(Api* api);
    static const DeviceList* getDevices(Api* api);
    static void setMaterialSystemCreationFunc(MaterialSystemCreationFunc func);
    // Clears the material system, then the texture system.
    static void forceClear(Api* api);
    // The device buffer of a frame buffer (index 0); else null.
    static void* getMemObj(Api* api, Node* node, int index);
    // OpenCL objects of device `index` when it is an OpenCL device of the
    // requested type (0); else null.
    static void* getCommandQueue(Api* api, int index, int type);
    static void* getContext(Api* api, int index, int type);
    static void* getDevice(Api* api, int index, int type);
    // Not provided: fails with code 5.
    static void* createObMod(const DeviceList& devices);
    static MaterialSystemBase* getMaterialSystem(Api* api);
    static DefaultTextureSystem* getTextureSystem(Api* api);
    static DataBufferManager* getDataBufferManager(Api* api);
    static ThreadPool* getThreadPool(Api* api);
    // Notifies every scene of the current render context with the flags.
    static void setDirty(Api* api, uint32_t flags);
    static void setInitCallback(void (*callback)());
    static void setWorldFactoryCreationFunc(void*) {}
    // Appends a node to the render-context list without the presence check;
    // the list takes a reference of its own.
    static void forceAdd(Api* api, Node* node);
    // The shape's subdivision level from its estimated screen size.
    static void setSubdivLevel(float rate, Node* camera, Node* frameBuffer, Node* shape);
    // The level of a shape whose elements cover `pixelsPerElement` pixels
    // each at rate 4, scaled by 2^(rate - 4).
    static unsigned subdivLevelForArea(float rate, float pixelsPerElement);
    static void adaptiveSubd(Node* shape, Node* camera, Node* frameBuffer, int rate);
    static void setRenderLayerMask(Node* renderContext, uint32_t mask);
    static void setCausticsOff(Api* api);
    static float getWorkLoad(Api* api, int index);
};
} // namespace Tarnel
