#pragma once

// The C interface of the external denoising library as this library calls
// it. The library is opened at run time (OidnLoader.h) and never linked, so
// only the handle types and the function signatures are declared here.
#include <cstddef>

extern "C" {
typedef struct OIDNDeviceImpl* OIDNDevice;
typedef struct OIDNFilterImpl* OIDNFilter;
typedef struct OIDNBufferImpl* OIDNBuffer;

// Device type 0 is the library's default.
typedef int OIDNDeviceType;
// Error codes; 0 means no error.
typedef int OIDNError;
// Pixel formats; 3 is three 32-bit floats per pixel.
typedef int OIDNFormat;
typedef int OIDNAccess;

typedef void (*OIDNErrorFunction)(void* userPtr, OIDNError code, const char* message);
typedef bool (*OIDNProgressMonitorFunction)(void* userPtr, double progress);

OIDNDevice oidnNewDevice(OIDNDeviceType type);
void oidnRetainDevice(OIDNDevice device);
void oidnReleaseDevice(OIDNDevice device);
void oidnSetDevice1b(OIDNDevice device, const char* name, bool value);
void oidnSetDevice1i(OIDNDevice device, const char* name, int value);
bool oidnGetDevice1b(OIDNDevice device, const char* name);
int oidnGetDevice1i(OIDNDevice device, const char* name);
void oidnSetDeviceErrorFunction(OIDNDevice device, OIDNErrorFunction func, void* userPtr);
OIDNError oidnGetDeviceError(OIDNDevice device, const char** outMessage);
void oidnCommitDevice(OIDNDevice device);
OIDNBuffer oidnNewBuffer(OIDNDevice device, size_t byteSize);
OIDNBuffer oidnNewSharedBuffer(OIDNDevice device, void* ptr, size_t byteSize);
void* oidnMapBuffer(OIDNBuffer buffer, OIDNAccess access, size_t byteOffset, size_t byteSize);
void oidnUnmapBuffer(OIDNBuffer buffer, void* mappedPtr);
void oidnRetainBuffer(OIDNBuffer buffer);
void oidnReleaseBuffer(OIDNBuffer buffer);
OIDNFilter oidnNewFilter(OIDNDevice device, const char* type);
void oidnRetainFilter(OIDNFilter filter);
void oidnReleaseFilter(OIDNFilter filter);
void oidnSetFilterImage(OIDNFilter filter, const char* name, OIDNBuffer buffer, OIDNFormat format, size_t width,
                        size_t height, size_t byteOffset, size_t bytePixelStride, size_t byteRowStride);
void oidnSetSharedFilterImage(OIDNFilter filter, const char* name, void* ptr, OIDNFormat format, size_t width,
                              size_t height, size_t byteOffset, size_t bytePixelStride, size_t byteRowStride);
void oidnSetFilter1b(OIDNFilter filter, const char* name, bool value);
void oidnSetFilter1i(OIDNFilter filter, const char* name, int value);
bool oidnGetFilter1b(OIDNFilter filter, const char* name);
int oidnGetFilter1i(OIDNFilter filter, const char* name);
void oidnSetFilterProgressMonitorFunction(OIDNFilter filter, OIDNProgressMonitorFunction func, void* userPtr);
void oidnCommitFilter(OIDNFilter filter);
void oidnExecuteFilter(OIDNFilter filter);
}
