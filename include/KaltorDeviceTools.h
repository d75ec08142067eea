#ifndef KALTOR_DEVICE_TOOLS_H
#define KALTOR_DEVICE_TOOLS_H

/* Device compatibility queries of the core library (C++ only): each test
 * registers the engine when given by path, creates a throw-away context on
 * one device, reads its name back, optionally compares it with the certified
 * device list, and deletes the context again. */

#include <Kaltor.h>

#ifdef __cplusplus

#include <cstdint>

enum KZR_TOOLS_DEVICE : uint32_t
{
    KZR_TOOLS_DEVICE_GPU0 = 0,
    KZR_TOOLS_DEVICE_GPU15 = 15,
    KZR_TOOLS_DEVICE_CPU = 16,
};

enum KZR_TOOLS_COMPATIBILITY : uint32_t
{
    KZR_TOOLS_COMPATIBLE = 0,
    KZR_TOOLS_CHECK_FAILED = 1,
    KZR_TOOLS_NOT_CERTIFIED = 2,
    KZR_TOOLS_UNSUPPORTED_DEVICE = 3,
    KZR_TOOLS_CONTEXT_FAILED = 4,
};

/* The host's operating system; only 2 changes the name test. */
enum KZR_TOOLS_OS : uint32_t
{
};

KZR_API KZR_TOOLS_COMPATIBILITY kzrIsDeviceCompatible(int32_t pluginId, KZR_TOOLS_DEVICE device,
                                                      const char* cachePath, bool testName, KZR_TOOLS_OS os,
                                                      uint32_t extraFlags);
KZR_API KZR_TOOLS_COMPATIBILITY kzrIsDeviceCompatible(const char* pluginPath, KZR_TOOLS_DEVICE device,
                                                      const char* cachePath, bool testName, KZR_TOOLS_OS os,
                                                      uint32_t extraFlags);
/* Stores `devices` in `result`, then clears the bit of every device in it
 * that does not answer KZR_TOOLS_COMPATIBLE; bits naming no device stay. */
KZR_API void kzrAreDevicesCompatible(int32_t pluginId, const char* cachePath, bool testName, uint32_t devices,
                                     uint32_t* result, KZR_TOOLS_OS os);
KZR_API void kzrAreDevicesCompatible(const char* pluginPath, const char* cachePath, bool testName,
                                     uint32_t devices, uint32_t* result, KZR_TOOLS_OS os);

#endif

#endif /* KALTOR_DEVICE_TOOLS_H */
