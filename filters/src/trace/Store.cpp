/*
 * Saves image data as numbered files in the trace directory and answers the C++ expression with
 * which the replay loads it again. Host and mapped memory go straight to Store, while OpenCL
 * objects are first copied to a host block by ReadBack. Failures do not stop the trace: CheckError
 * writes them as comments into the generated source, and data that cannot be had becomes a null
 * pointer text. The file counter is shared and not atomic, so calls must not overlap.
 */
#include "trace/Store.h"

#include "interface/Exception.h"
#include "tools/ImageTools.h"
#include "trace/Registry.h"
#include "trace/ToString.h"
#include "trace/Tracer.h"

#include <kvn/Clew.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Trace
{
namespace
{
// Counts over all kinds of image and extension, so a run may give image_0.png followed by
// image_1.bin.
uint64_t imagesStored = 0;

// Stands in the replay for null data as well as for data that could not be read.
const std::string kAbsentData = "(void*)(nullptr)";

// Indexed by the number of components; entry 0 is a filler, so 4 finds CL_RGBA.
const cl_channel_order Orders[] = {0, CL_R, CL_RG, CL_RGB, CL_RGBA};
// Indexed by the descriptor's component type, again with a filler at 0. The replay's LoadImage2D
// has copies of both tables.
const cl_channel_type Types[] = {0, CL_UNSIGNED_INT8, CL_HALF_FLOAT, CL_FLOAT};

// Gives the first two arguments of a load call without parentheses, so that callers can add more.
// For image_3.png it starts with PROJECT_SOURCE_DIR"/image_3.png", which the compiler joins into
// one path.
std::string LoadExpression(const std::string& name, const fwx_image_desc& desc)
{
    return "PROJECT_SOURCE_DIR\"/" + name + "\", " + ToString(&desc);
}

// An OpenCL call of the read-back: a status other than 0 is written as a
// check error, and the read-back goes on.
#define FWX_TRACE_CHECK(call, text)                                                                                    \
    do                                                                                                                 \
    {                                                                                                                  \
        const cl_int traceStatus_ = (call);                                                                            \
        if (traceStatus_ != CL_SUCCESS)                                                                                \
            CheckError(std::string(text) + " returned " + std::to_string(traceStatus_), FWX_SOURCE_FILE, __LINE__);    \
    } while (false)

// The entry points are pointers loaded at run time and may be null. A missing one then looks like
// a failed call, which FWX_TRACE_CHECK reports.
template <class Function, class... Args>
cl_int Call(Function* entry, Args... args)
{
    return entry ? entry(args...) : CL_INVALID_OPERATION;
}

// The host block of the read-back, zero-filled; empty when nothing could be
// read (no device, an unsupported object).
std::vector<uint8_t> ReadBack(cl_mem mem, cl_mem_object_type type, const fwx_image_desc& desc)
{
    // The results of the queries start at null or zero, so a failed query leaves a defined value
    // for the tests further down.
    cl_context context = nullptr;
    FWX_TRACE_CHECK(Call(__clewGetMemObjectInfo, mem, CL_MEM_CONTEXT, sizeof(context), &context, nullptr),
                    "clGetMemObjectInfo(mem, CL_MEM_CONTEXT, sizeof(context), &context, nullptr)");
    size_t size = 0;
    FWX_TRACE_CHECK(Call(__clewGetContextInfo, context, CL_CONTEXT_DEVICES, size_t(0), nullptr, &size),
                    "clGetContextInfo(context, CL_CONTEXT_DEVICES, 0, nullptr, &size)");
    // The query answers in bytes: 16 bytes with 8-byte ids make two devices.
    std::vector<cl_device_id> devices(size / sizeof(cl_device_id));
    if (!devices.empty())
        FWX_TRACE_CHECK(Call(__clewGetContextInfo, context, CL_CONTEXT_DEVICES, devices.size() * sizeof(cl_device_id),
                             static_cast<void*>(devices.data()), nullptr),
                        "clGetContextInfo(context, CL_CONTEXT_DEVICES, devices.size() * sizeof(cl_device_id), "
                        "devices.data(), nullptr)");
    if (devices.empty() || !devices[0])
    {
        CheckError("No device in the memory object's context", FWX_SOURCE_FILE, __LINE__);
        return {};
    }
    // Creation reports its status through a pointer, so a missing entry point would leave it
    // unset; starting with an error value makes the check report that case too.
    cl_int status = CL_INVALID_OPERATION;
    cl_command_queue queue =
        __clewCreateCommandQueue ? __clewCreateCommandQueue(context, devices[0], 0, &status) : nullptr;
    FWX_TRACE_CHECK(status, "status");
    const uint64_t expected = ImageTools::GetByteCountFromImageDescriptor(desc);
    std::vector<uint8_t> block;
    if (type == CL_MEM_OBJECT_BUFFER)
    {
        size_t objectSize = 0;
        FWX_TRACE_CHECK(Call(__clewGetMemObjectInfo, mem, CL_MEM_SIZE, sizeof(objectSize), &objectSize, nullptr),
                        "clGetMemObjectInfo(mem, CL_MEM_SIZE, sizeof(size), &size, nullptr)");
        // A mismatch is reported but the read goes on. With 4000 bytes in the object and 4096
        // expected, the last 96 bytes of the block stay zero.
        if (objectSize != expected)
            CheckError("Memory object size mismatch", FWX_SOURCE_FILE, __LINE__);
        // The block holds whichever is larger, so that the read fits and
        // the store, which reads by the descriptor, stays inside it.
        block.assign(std::max<uint64_t>(objectSize, expected), 0);
        // The read is blocking, so the block is complete before it is returned. Without a queue it
        // stays all zero.
        if (queue && objectSize > 0)
            FWX_TRACE_CHECK(Call(__clewEnqueueReadBuffer, queue, mem, cl_bool(CL_TRUE), size_t(0), objectSize,
                                 static_cast<void*>(block.data()), cl_uint(0), nullptr, nullptr),
                            "clEnqueueReadBuffer(queue, mem, CL_TRUE, 0, size, data.data(), 0, nullptr, nullptr)");
    }
    else if (type == CL_MEM_OBJECT_IMAGE2D)
    {
        cl_image_format format{};
        size_t elementSize = 0, rowPitch = 0, slicePitch = 0, width = 0, height = 0, depth = 0;
        FWX_TRACE_CHECK(Call(__clewGetImageInfo, mem, CL_IMAGE_FORMAT, sizeof(format), &format, nullptr),
                        "clGetImageInfo(mem, CL_IMAGE_FORMAT, sizeof(format), &format, nullptr)");
        FWX_TRACE_CHECK(Call(__clewGetImageInfo, mem, CL_IMAGE_ELEMENT_SIZE, sizeof(elementSize), &elementSize, nullptr),
                        "clGetImageInfo(mem, CL_IMAGE_ELEMENT_SIZE, sizeof(elementSize), &elementSize, nullptr)");
        FWX_TRACE_CHECK(Call(__clewGetImageInfo, mem, CL_IMAGE_ROW_PITCH, sizeof(rowPitch), &rowPitch, nullptr),
                        "clGetImageInfo(mem, CL_IMAGE_ROW_PITCH, sizeof(rowPitch), &rowPitch, nullptr)");
        FWX_TRACE_CHECK(Call(__clewGetImageInfo, mem, CL_IMAGE_SLICE_PITCH, sizeof(slicePitch), &slicePitch, nullptr),
                        "clGetImageInfo(mem, CL_IMAGE_SLICE_PITCH, sizeof(slicePitch), &slicePitch, nullptr)");
        FWX_TRACE_CHECK(Call(__clewGetImageInfo, mem, CL_IMAGE_WIDTH, sizeof(width), &width, nullptr),
                        "clGetImageInfo(mem, CL_IMAGE_WIDTH, sizeof(width), &width, nullptr)");
        FWX_TRACE_CHECK(Call(__clewGetImageInfo, mem, CL_IMAGE_HEIGHT, sizeof(height), &height, nullptr),
                        "clGetImageInfo(mem, CL_IMAGE_HEIGHT, sizeof(height), &height, nullptr)");
        FWX_TRACE_CHECK(Call(__clewGetImageInfo, mem, CL_IMAGE_DEPTH, sizeof(depth), &depth, nullptr),
                        "clGetImageInfo(mem, CL_IMAGE_DEPTH, sizeof(depth), &depth, nullptr)");
        uint64_t imageBytes = 0;
        // Multiplies step by step and stops at the first overflow: 1920 x 1080 x 4 bytes gives
        // 8294400. After an overflow imageBytes holds a wrapped value, so `fits` must be tested
        // before it is used.
        const bool fits = !__builtin_mul_overflow(uint64_t(width), uint64_t(height), &imageBytes) &&
                          !__builtin_mul_overflow(imageBytes, uint64_t(elementSize), &imageBytes);
        // The range test comes first because it guards the table lookup, here and for the type
        // below.
        const bool orderMatches = desc.num_components <= 4 && format.image_channel_order == Orders[desc.num_components];
        const bool typeMatches = desc.type <= 3 && format.image_channel_data_type == Types[desc.type];
        if (!fits || imageBytes != expected || !orderMatches || !typeMatches)
            CheckError("Memory object format mismatch", FWX_SOURCE_FILE, __LINE__);
        // Without a usable size the block stays empty, and the caller ends up with the absent data
        // text.
        if (fits)
        {
            block.assign(std::max<uint64_t>(imageBytes, expected), 0);
            const size_t origin[3] = {0, 0, 0};
            // OpenCL requires a depth of 1 for a 2D image.
            const size_t region[3] = {width, height, 1};
            // The two zero pitches ask for tightly packed rows, which is what imageBytes was
            // computed for.
            if (queue && imageBytes > 0)
                FWX_TRACE_CHECK(Call(__clewEnqueueReadImage, queue, mem, cl_bool(CL_TRUE), origin, region, size_t(0),
                                     size_t(0), static_cast<void*>(block.data()), cl_uint(0), nullptr, nullptr),
                                "clEnqueueReadImage(queue, mem, CL_TRUE, origin, region, 0, 0, data.data(), 0, "
                                "nullptr, nullptr)");
        }
    }
    else
    {
        CheckError("Unsupported memory object", FWX_SOURCE_FILE, __LINE__);
    }
    // Reached by unsupported objects as well; the one early return above comes before the queue
    // exists.
    if (queue)
        FWX_TRACE_CHECK(Call(__clewReleaseCommandQueue, queue), "clReleaseCommandQueue(queue)");
    return block;
}
} // namespace

// The order of the tests decides: one component is .bin even with 8-bit data, two 8-bit components
// are .png, two of another type are .bin, and three or four of another type are .exr.
const char* StoredFileExtension(const fwx_image_desc& desc)
{
    if (desc.num_components == 1)
        return ".bin";
    if (desc.type == FWX_COMPONENT_TYPE_UINT8)
        return ".png";
    if (desc.num_components == 2)
        return ".bin";
    return ".exr";
}

// An empty name means that nothing was read; no file is written and no number is used up.
std::string StoreOpenCL(cl_mem mem, cl_mem_object_type type, const fwx_image_desc& desc)
{
    const std::vector<uint8_t> block = ReadBack(mem, type, desc);
    return block.empty() ? std::string() : Store(block.data(), desc);
}

// The message becomes a line comment in the generated source, so it must not contain a line feed,
// or the rest would be compiled as code.
void CheckError(const std::string& message, const char* file, unsigned int line)
{
    if (!Tracer::Enabled())
        return;
    std::ostream& stream = ::Tracer()->GetSourceStream();
    stream << "//ERROR: " << message << " (" << FWX_ERROR_INTERNAL_ERROR << ") at " << file << ':' << line << '\n';
    stream.flush();
}

// The file goes to the trace directory, but only its bare name is returned, because the replay
// adds its own PROJECT_SOURCE_DIR. Directory and name are joined without a separator, so the
// directory must end with one.
std::string Store(const void* data, const fwx_image_desc& desc)
{
    const uint64_t number = imagesStored++;
    const std::string name = "image_" + std::to_string(number) + StoredFileExtension(desc);
    ImageTools::SaveImageData(data, (Tracer::CurrentDirectoryFullName() + name).c_str(), desc.image_width,
                              desc.image_height, desc.num_components, desc.type, desc.row_pitch);
    return name;
}

// The replay takes a raw pointer from the temporary that Load returns; it stays valid until the
// end of the replayed call.
std::string LoadStore(const void* data, const fwx_image_desc& desc)
{
    if (!data)
        return kAbsentData;
    return "Load(" + LoadExpression(Store(data, desc), desc) + ").get()";
}

// Passes the replay's own mapped pointer as a further argument to Load. `mapped` is read directly,
// so the mapping must still be open.
std::string LoadStoreAPIObject(const void* mapped, const fwx_image_desc& desc)
{
    if (!mapped)
        return kAbsentData;
    // Empty when the address has no registered variable; the replay would then have no destination
    // to name.
    const std::string variable = VariableOf(mapped);
    if (variable.empty())
    {
        CheckError("Mapped address " + AddressText(mapped) + " was not returned by a traced map", FWX_SOURCE_FILE,
                   __LINE__);
        return kAbsentData;
    }
    return "Load(" + LoadExpression(Store(mapped, desc), desc) + ", (void*)(" + variable + "))";
}

std::string LoadStoreOpenCL(void* mem, const fwx_image_desc& desc)
{
    if (!mem)
        return kAbsentData;
    // Stays 0 if the query fails, which ReadBack treats as an unsupported object.
    cl_mem_object_type type = 0;
    FWX_TRACE_CHECK(Call(__clewGetMemObjectInfo, static_cast<cl_mem>(mem), CL_MEM_TYPE, sizeof(type), &type, nullptr),
                    "clGetMemObjectInfo((cl_mem)mem, CL_MEM_TYPE, sizeof(type), &type, nullptr)");
    const std::string name = StoreOpenCL(static_cast<cl_mem>(mem), type, desc);
    if (name.empty())
        return kAbsentData;
    std::string loader = "OCL::Load";
    if (type == CL_MEM_OBJECT_BUFFER)
        loader += "Buffer";
    else if (type == CL_MEM_OBJECT_IMAGE2D)
        loader += "Image2D";
    else
        CheckError("Unsupported memory object", FWX_SOURCE_FILE, __LINE__);
    // The final "()" calls the OpenCL C++ wrapper's operator, which gives the raw cl_mem handle. A
    // buffer stored as image_2.bin starts with OCL::LoadBuffer(PROJECT_SOURCE_DIR"/image_2.bin".
    return loader + "(" + LoadExpression(name, desc) + ")()";
}
} // namespace Trace
