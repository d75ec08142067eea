#pragma once

// The data a call passes by address (host pixels, mapped image contents,
// OpenCL buffers and images) stored beside the trace as files image_<K>
// with the replay expression that loads each back. Used only inside a
// traced call, under the tracer's lock.
#include <Ferrow.h>
#include <kvn/Clew.h>

#include <string>

namespace Trace
{
// The extension a stored file of this descriptor gets: ".bin" for one
// component and for two-component float data (which OpenEXR does not
// take), ".png" for 8-bit components, ".exr" otherwise.
const char* StoredFileExtension(const fwx_image_desc& desc);

// Writes the data as the next file and answers its name (without folder).
std::string Store(const void* data, const fwx_image_desc& desc);
// "Load(PROJECT_SOURCE_DIR\"/<file>\", <desc>.get()).get()" after storing
// the data, or "(void*)(nullptr)" for null data.
std::string LoadStore(const void* data, const fwx_image_desc& desc);
// The three-argument Load into the replay's mapped memory, the variable the
// map record registered for `mapped`; "(void*)(nullptr)" for null, and for
// an address no map registered (with an error line).
std::string LoadStoreAPIObject(const void* mapped, const fwx_image_desc& desc);
// Reads an OpenCL buffer or 2D image back through a queue of its own on
// the first device of its context (each failing step an error line) and
// stores it; the file name, or empty when nothing could be read (no device,
// another kind of object).
std::string StoreOpenCL(cl_mem mem, cl_mem_object_type type, const fwx_image_desc& desc);
// "OCL::LoadBuffer(...)()" or "OCL::LoadImage2D(...)()" after StoreOpenCL;
// "(void*)(nullptr)" for null memory or when nothing was stored.
std::string LoadStoreOpenCL(void* mem, const fwx_image_desc& desc);

// Writes "//ERROR: <message> (-21) at <file>:<line>" into the play source.
void CheckError(const std::string& message, const char* file, unsigned int line);
} // namespace Trace
