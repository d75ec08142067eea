/*
 * Creates and destroys the interface object, the process-wide start-up behind it and the device
 * list it runs on. Both allocation paths begin with startUp, collect devices and hand the list to
 * a new ApiImpl; deallocate destroys the object and then gives its start-up back through shutDown.
 * The start-up mutex is held only inside startUp and shutDown, so opening devices and building
 * ApiImpl run outside it. Engine exceptions become a code in s_error, while others, such as
 * std::bad_alloc, reach the caller after the devices and the start-up have been released.
 */
#include "Tarnel/Api.h"
#include "Tarnel/TarnelGlobals.h"

#include "Util/GlInterop.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <mutex>
#include <new>

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Image/ImageIo.h>
#include <Util/PathManager.h>

#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "MeshIo/MeshIo.h"
#include "MeshIo/ObjIoFunc.h"
#include "Tarnel/EngineServices.h"

namespace Tarnel
{
namespace
{
constexpr const char* kDefaultTexturePath = "../Resources/Textures/";

// Guards the process start-up and shut-down (and s_startUps): the
// environment, the device layer, the reader registries, the search paths and
// the graph material system's tables are process-wide.
std::mutex s_startUpMutex;
// Start-ups taken by live interface objects; each deallocation gives one back.
int s_startUps = 0;

// Counts the CPU bit as one device and ignores bit 31: 0x40000003 gives 3, which two GPU handles
// and the null CPU entry satisfy.
int requiredDevices(uint32_t flags)
{
    return std::popcount(flags & 0x7FFFFFFFu);
}

// Skips the null entry that stands for the CPU. Clearing the list makes a second call harmless, so
// an error path may release before a handler does so again.
void releaseDevices(DeviceList& devices)
{
    for (kvn::Device* device : devices)
        if (device)
            DeviceLayer::release(device);
    devices.clear();
}

// Opens a device and appends it to the list; it is released when the list cannot grow.
kvn::Device* appendDevice(DeviceList& devices, const DeviceLayer::DeviceRequest& request)
{
    kvn::Device* device = DeviceLayer::allocate(request);
    if (!devices.pushBack(device))
    {
        DeviceLayer::release(device);
        throw std::bad_alloc();
    }
    return device;
}

bool versionTooLow(kvn::Device* device)
{
    return ApiImpl::getDeviceVersion(device) < Api::kMinOpenClVersion;
}

} // namespace

[[noreturn]] void refuseKey(const char* key)
{
    char message[96];
    // Quoting at most 40 characters of the key keeps the message within 96 bytes for any key
    // length. A null key is printed as an empty string because %s needs a valid pointer.
    std::snprintf(message, sizeof message, "key longer than %zu characters: %.40s...", kKeySize - 1,
                  key ? key : "");
    ErrorStruct::processError(__FILE__, __LINE__, "strlen(key) < 128", message, 1);
}

bool Api::startUp()
{
    std::lock_guard<std::mutex> lock(s_startUpMutex);
    initGlobals();
    // Only the logging switch applies before an interface exists.
    TarnelGlobals::setFromEnvVariable(true, nullptr, nullptr);
    const bool oclAvailable = DeviceLayer::init();
    ApiImpl::s_oclAvailable = oclAvailable;
    ImageIo::init();
    MeshIo::init();
    PathManager::init();
    {
        // The registry keeps its own reference on the OBJ reader.
        auto* obj = new ObjIoFunc();
        MeshIo::getInstance()->registerFunc(".obj", obj);
        obj->removeReference();
    }
    PathManager::getInstance()->pushBack(kDefaultTexturePath);
    // Live interface objects read the node registry without a lock: it is
    // filled while none exists.
    if (s_startUps == 0)
        GraphMaterialSystem::initialize();
    ++s_startUps;
    // Runs with s_startUpMutex held, so a callback that allocates an interface object would block
    // on the mutex its own thread holds.
    if (ApiImpl::s_initCallback)
        ApiImpl::s_initCallback();
    return oclAvailable;
}

void Api::shutDown()
{
    std::lock_guard<std::mutex> lock(s_startUpMutex);
    // An unmatched call does nothing. Otherwise the quits below run for every counted start-up,
    // not just the last, mirroring the init calls made by each startUp.
    if (s_startUps == 0)
        return;
    --s_startUps;
    ImageIo::quit();
    MeshIo::quit();
    PathManager::quit();
    DeviceLayer::quit();
}

Api* Api::allocate(uint32_t creationFlags, int width, int height, uint32_t maxThreads,
                   DeviceLayer::CompileCallback callback, void* callbackData)
{
    s_error.clear();
    // Stays false while startUp runs: if startUp throws, calling shutDown here could take back a
    // start-up that belongs to another live object.
    bool started = false;
    try
    {
        const bool oclAvailable = startUp();
        started = true;
        if (!oclAvailable)
        {
            LogWriter::getInstance().print(LOG_ERROR, "OCL not available. Changing the device to CPU\n");
            // Replaces the whole flag word, so requested GPU bits are dropped and the constructor
            // takes its CPU-only path with an empty device list.
            creationFlags = kCpuFlag;
        }
        Api* api = new Api(creationFlags, width, height, maxThreads, callback, callbackData);
        // Set even when the constructor gave up without devices, since that object is returned too
        // and its deallocation must give the start-up back. If the constructor throws, the
        // handlers below do that instead.
        api->m_holdsStartUp = true;
        return api;
    }
    catch (const Exception& e)
    {
        if (started)
            shutDown();
        s_error.m_code = e.getCode();
        return nullptr;
    }
    catch (...)
    {
        if (started)
            shutDown();
        throw;
    }
}

void Api::deallocate(Api* api)
{
    s_error.clear();
    if (!api)
        return;
    // Read before the delete, because the object is gone by the time shutDown is due.
    const bool holdsStartUp = api->m_holdsStartUp;
    try
    {
        delete api;
    }
    catch (const Exception& e)
    {
        s_error.m_code = e.getCode();
    }
    if (holdsStartUp)
        shutDown();
}

int Api::getError()
{
    return s_error.m_code;
}

const char* Api::getErrorMsg()
{
    return s_error.m_message;
}

Api::Api() = default;

Api::Api(uint32_t creationFlags, int /*width*/, int /*height*/, uint32_t maxThreads,
         DeviceLayer::CompileCallback callback, void* callbackData)
{
    const int required = requiredDevices(creationFlags);
    DeviceList devices;
    try
    {
        if (creationFlags != kCpuFlag)
        {
            bool tooOld = false;
            // The callback cannot end the enumeration, so after the first device that is too old
            // it returns at once and opens no more. Each device joins the list before its version
            // is tested, which lets releaseDevices cover the rejected one as well.
            DeviceLayer::forEachRequestedGpu(creationFlags, DeviceLayer::kEngineVendors, [&](int i) {
                if (tooOld)
                    return;
                DeviceLayer::DeviceRequest request;
                request.index = i;
                request.callback = callback;
                request.callbackData = callbackData;
                request.flags = 1;
                tooOld = versionTooLow(appendDevice(devices, request));
            });
            if (tooOld)
            {
                LogWriter::getInstance().print(LOG_ERROR, "OpenCL version is below %3.0f", kMinOpenClVersion);
                // Returning instead of throwing leaves a constructed object whose m_impl is null,
                // so it tests false and the caller finds the reason in the error record.
                s_error.m_code = 11;
                releaseDevices(devices);
                return;
            }
        }
        // The CPU alone works with an empty device list.
        const bool cpuOnly = creationFlags == kCpuFlag;
        if (!cpuOnly && (creationFlags & kCpuFlag) && !devices.pushBack(nullptr))
            throw std::bad_alloc();
        const int collected = static_cast<int>(devices.getSize());
        // Flags 0x3 with a single GPU opened give 1 of 2 and fail. The CPU alone is exempt because
        // it counts as 1 required device while its list stays empty.
        if (!cpuOnly && collected < required)
        {
            LogWriter::getInstance().print(LOG_ERROR,
                                           "Cannot allocate required number of devices. Required %d but allocated %d",
                                           required, collected);
            s_error.m_code = 11;
            releaseDevices(devices);
            return;
        }
        m_impl = new ApiImpl(creationFlags, devices, maxThreads);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so the devices
        // opened so far must be released here.
        releaseDevices(devices);
        throw;
    }
}

Api::~Api()
{
    delete m_impl;
    m_impl = nullptr;
    // The next render after a new allocation applies the environment switches again.
    TarnelGlobals::s_firstRenderDone = false;
}

void Api::setLogFilter(uint32_t bits)
{
    if (bits == 0)
        LogWriter::getInstance().resetFilter();
    else
        LogWriter::getInstance().addFilter(bits);
}

// Returns the bits of mask that are set in the filter: mask 0x6 with filter 0x3 gives 0x2.
uint32_t Api::getLogFilter(uint32_t mask)
{
    return mask == 0 ? 0 : (mask & LogWriter::getInstance().getFilter());
}

void Api::addSearchPath(const char* directory)
{
    apiEntryVoid([&] { PathManager::getInstance()->pushBack(directory); });
}

Api* DevApi::allocateFromGL(uint32_t creationFlags, int /*width*/, int /*height*/,
                            DeviceLayer::CompileCallback callback, void* callbackData)
{
    bool oclAvailable = false;
    try
    {
        oclAvailable = Api::startUp();
    }
    catch (const Exception& e)
    {
        s_error.m_code = e.getCode();
        return nullptr;
    }
    auto fail = [](bool shutDown) -> Api* {
        if (shutDown)
            Api::shutDown();
        s_error.m_code = 11;
        return nullptr;
    };
    // There is no fall back to the CPU as in allocate: this path needs a device that can share the
    // GL context, so a CPU-only request is refused below as well.
    if (!oclAvailable)
        return fail(true);
    const int required = requiredDevices(creationFlags);
    if (creationFlags == Api::kCpuFlag)
        return fail(true);

    // Declared outside the try block so that the handlers can release whatever was opened before
    // an exception.
    DeviceList devices;
    try
    {
        void* glContext = nullptr;
        void* glDisplay = nullptr;
        GlInterop::currentContext(glContext, glDisplay);
        // Keys and values alternate and a 0 ends the list. The request keeps only a pointer to it,
        // so the array has to outlive the loop below.
        const int64_t sharing[] = {0x2008, reinterpret_cast<int64_t>(glContext), 0x200A,
                                   reinterpret_cast<int64_t>(glDisplay), 0};
        const int gpus = std::min(DeviceLayer::gpuCount(DeviceLayer::kAllVendors), DeviceLayer::kMaxGpus);
        // Without a current GL context on this thread there is nothing to
        // share: no device can serve, whatever a driver accepts.
        const int candidates = glContext && glDisplay ? gpus : 0;
        int shared = -1;
        // Takes the first GPU that opens with the sharing properties, whatever its vendor and
        // whether or not its bit is set in creationFlags. It becomes entry 0 of the list.
        for (int k = 0; k < candidates; ++k)
        {
            DeviceLayer::DeviceRequest request;
            request.index = k;
            request.vendorMask = DeviceLayer::kAllVendors;
            request.glProperties = sharing;
            request.callback = callback;
            request.callbackData = callbackData;
            kvn::Device* device = DeviceLayer::allocate(request);
            if (!DeviceLayer::isValid(device))
            {
                DeviceLayer::release(device);
                continue;
            }
            if (!devices.pushBack(device))
            {
                DeviceLayer::release(device);
                throw std::bad_alloc();
            }
            shared = k;
            break;
        }
        if (shared < 0)
        {
            Api::shutDown();
            LogWriter::getInstance().print(LOG_ERROR, "Device not supported.");
            s_error.m_code = 11;
            return nullptr;
        }
        auto tooOld = [&](kvn::Device* device) {
            if (!versionTooLow(device))
                return false;
            LogWriter::getInstance().print(LOG_DEBUG, "OpenCL version is below %3.0f.", Api::kMinOpenClVersion);
            return true;
        };
        if (tooOld(devices[0]))
        {
            releaseDevices(devices);
            return fail(true);
        }
        // Fills the list with requested GPUs, opened without the sharing properties. For flags 0x5
        // and shared 1, GPU 0 brings the list to the 2 required, so GPU 2 is not opened.
        for (int l = 0; l < gpus && static_cast<int>(devices.getSize()) < required; ++l)
        {
            if (l == shared || !(creationFlags & (1u << l)))
                continue;
            DeviceLayer::DeviceRequest request;
            request.index = l;
            request.callback = callback;
            request.callbackData = callbackData;
            if (tooOld(appendDevice(devices, request)))
            {
                releaseDevices(devices);
                return fail(true);
            }
        }
        if ((creationFlags & Api::kCpuFlag) && !devices.pushBack(nullptr))
            throw std::bad_alloc();
        // kSingleDeviceFlags has 30 bits set and so asks for 30 devices; the exemption accepts
        // however many were opened.
        if (static_cast<int>(devices.getSize()) < required && creationFlags != Api::kSingleDeviceFlags)
        {
            LogWriter::getInstance().print(LOG_DEBUG,
                                           "Cannot allocate required number of devices. Required %d but allocated %d",
                                           required, static_cast<int>(devices.getSize()));
            releaseDevices(devices);
            return fail(true);
        }
        Api* api = new Api();
        try
        {
            api->m_impl = new ApiImpl(creationFlags, devices, 0);
            api->m_holdsStartUp = true;
        }
        catch (...)
        {
            // m_impl is still null here, so this frees only the shell; the outer handlers release
            // the devices and the start-up.
            delete api;
            throw;
        }
        return api;
    }
    catch (const Exception& e)
    {
        // Devices go first, because shutDown calls DeviceLayer::quit.
        releaseDevices(devices);
        Api::shutDown();
        s_error.m_code = e.getCode();
        return nullptr;
    }
    catch (...)
    {
        releaseDevices(devices);
        Api::shutDown();
        throw;
    }
}
} // namespace Tarnel
