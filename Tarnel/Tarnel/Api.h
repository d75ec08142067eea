#pragma once

// The engine's internal programming interface. The plug-in front end drives
// the engine only through this object: nodes are handed out as Node*
// handles, values are set and read by lower-case string key, and every call
// reports failure through the process-wide error record (getError and
// getErrorMsg after the call). All state lives in the implementation object.
#include <cstdint>

#include "Tarnel/DeviceLayer.h"
#include "Tarnel/NodeType.h"

namespace Tarnel
{
class ApiImpl;
class Node;
class WorldBase;
class WorldFactoryBase;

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

    // Render contexts and membership.
    Node* createRenderContext(const char* name);
    // Makes a render context current.
    void set(Node* node);
    // Kind 11 only: drops the render context's post effects.
    void deleteNodes(Node* renderContext, NodeType kind);

    // Values by key (lower-cased first).
    void set(Node* node, const char* key, float value);
    void set(Node* node, const char* key, float x, float y, float z, float w);
    void set1u64(Node* node, const char* key, uint64_t value);
    void setString(Node* node, const char* key, const char* value);

    // A material of the material system; null without one.
    Node* createMaterial(const char* name, int brdfType);
    // An empty description of the material system (no base or top, both
    // indices of refraction 1); null without one.
    Node* createMaterialDesc(const char* name);

    // Compiles what changed in the current render context.
    void compile();
    // Asks the running render of the current scene to stop.
    void abort();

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

    // Process start-up and its release; every allocated object holds one.
    static void startUp();
    static void shutDown();

    ApiImpl* m_impl = nullptr;
    // Made by allocate or allocateFromGL: deallocation releases the start-up.
    bool m_holdsStartUp = false;
};

// The developer hooks of the interface used by the front end.
class DevApi
{
public:
    // Start-up and construction on the device that shares the calling
    // thread's current GLX context; null on any failure (error code 11).
    static Api* allocateFromGL(uint32_t creationFlags, int width, int height, DeviceLayer::CompileCallback callback,
                               void* callbackData);
    // Releases every cached build product of the render contexts.
    static void forceClear(Api* api);
    // The current render context builds its next worlds with this factory
    // (one reference taken); nothing when either pointer is null or no
    // render context is current.
    static void setWorldFactory(Api* api, WorldFactoryBase* factory);
    // The worlds of the current render context's current scene, or null.
    static Array<WorldBase*>* getWorlds(Api* api);
};
} // namespace Tarnel
