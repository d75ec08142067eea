// Command queues: creation, attaching filters with their images (over the
// whole image or a rectangle), detaching, and execution.
#include "Logging.h"
#include "engine/Context.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/Queue.h"
#include "interface/EntryImpl.h"
#include "interface/Exception.h"
#include "interface/FilterEntries.h"
#include "interface/ImageEntries.h"
#include "interface/ObjectRegistry.h"
#include "trace/Tracer.h"

#include <memory>
#include <vector>

namespace fwx::api
{
namespace
{
// Looks a handle up without raising, unlike ValidImage: a null or unlisted handle, or one of
// another kind, gives null, and the attach routine then leaves out the checks that need that
// image.
Image* AsImage(const void* handle)
{
    Object* object = FindObject(handle);
    return object && object->kind == Object::Kind::Image ? static_cast<Image*>(object) : nullptr;
}

// Takes 64-bit values so that the sums cannot wrap: x = 4294967288 with width 16 ends at
// 4294967304 and is refused, where 32-bit arithmetic would give 8. A rectangle that ends exactly
// on the image's edge passes.
void CheckRectInside(uint64_t x, uint64_t y, uint64_t width, uint64_t height, const fwx_image_desc& desc)
{
    if (x + width > desc.width || y + height > desc.height)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER,
                  "Rectangle x=%llu y=%llu width=%llu height=%llu lies outside the output image of %u x %u",
                  static_cast<unsigned long long>(x), static_cast<unsigned long long>(y),
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height), desc.width,
                  desc.height);
}

// The shared routine of both attach entries.
void CommandQueueAttachImageFilterRect(fwx_command_queue command_queue, fwx_image_filter image_filter,
                                       fwx_image input_image, fwx_image output_image, uint32_t x, uint32_t y,
                                       uint32_t width, uint32_t height)
{
    // Both handles are resolved before any parameter is set, so an invalid one raises with the
    // filter unchanged.
    Queue* queue = ValidQueue(command_queue);
    Filter* filter = ValidFilter(image_filter);
    // The images travel as parameters of the filter itself; the queue is handed just the filter
    // and the rectangle further down.
    ImageFilterSetParameterImage(image_filter, "srcBuffer", input_image);
    ImageFilterSetParameterImage(image_filter, "dstBuffer", output_image);
    Image* input = AsImage(input_image);
    Image* output = AsImage(output_image);
    // The pair can be compared only when both handles are images; with one of them missing,
    // attaching goes on without this check.
    if (input && output && !filter->CheckInOutImages(input, output))
        FWX_RAISE_CODE(FWX_ERROR_INVALID_IMAGE);
    // Both corners inclusive, in 32-bit arithmetic as the host gave them.
    const Math::Rect rect = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + width - 1),
                             static_cast<int32_t>(y + height - 1)};
    // With x = 8 and width = 16 the right corner above is 23. With x = 0 and width = 0 it wraps to
    // -1, so emptiness is read from the sizes given, not from the corners.
    const bool empty = width == 0 || height == 0;
    // An empty rectangle is exempt from the alignment rule, whatever its x and y.
    if (!empty && (x % 8 != 0 || y % 8 != 0 || width % 8 != 0 || height % 8 != 0))
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Rectangle must be either empty, or aligned by 8");
    // A rectangle is the part of the output that the filter writes: it must
    // lie inside it, with the far corners computed in 64 bits so that no sum
    // wraps into range.
    if (!empty && output)
        CheckRectInside(uint64_t(x), uint64_t(y), uint64_t(width), uint64_t(height), output->GetDesc());
    // Attaching comes last, so that a raise in any check above leaves the queue's list as it was.
    queue->AttachFilter(filter, rect);
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Filter", static_cast<const void*>(filter), "attached to queue",
                        static_cast<const void*>(queue));
}
} // namespace

// Makes a queue on the context's device and hands its ownership to the registry; the host's handle
// is the object's address, which the Valid functions later look up.
void fwxContextCreateCommandQueue_impl(fwx_context context, fwx_command_queue* command_queue)
{
    Context* owner = ValidContext(context);
    if (!command_queue)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument command_queue is null");
    if (!owner->GetDevice())
        FWX_RAISE(FWX_ERROR_INVALID_CONTEXT, "Device object is null");
    // The address is taken before release, which empties the unique_ptr. RegisterObject owns the
    // queue from its first statement, so a failure to list it frees it.
    auto queue = std::make_unique<Queue>(owner->GetDevice());
    Queue* handle = queue.get();
    // The host's variable is written after registration, so it never receives a handle that is not
    // listed.
    RegisterObject(queue.release());
    *command_queue = reinterpret_cast<fwx_command_queue>(handle);
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Queue created", static_cast<const void*>(handle));
}

// Turns the inclusive corners of Rect::Empty into a position and a size, which the shared routine
// turns back: left + (right + 1 - left) - 1 is right again.
void fwxCommandQueueAttachImageFilter_impl(fwx_command_queue command_queue, fwx_image_filter image_filter,
                                           fwx_image input_image, fwx_image output_image)
{
    const Math::Rect whole = Math::Rect::Empty;
    CommandQueueAttachImageFilterRect(command_queue, image_filter, input_image, output_image,
                                      static_cast<uint32_t>(whole.left), static_cast<uint32_t>(whole.top),
                                      static_cast<uint32_t>(whole.right + 1 - whole.left),
                                      static_cast<uint32_t>(whole.bottom + 1 - whole.top));
}

void fwxCommandQueueAttachImageFilterRect_impl(fwx_command_queue command_queue, fwx_image_filter image_filter,
                                               fwx_image input_image, fwx_image output_image, fwx_uint x, fwx_uint y,
                                               fwx_uint width, fwx_uint height)
{
    CommandQueueAttachImageFilterRect(command_queue, image_filter, input_image, output_image, x, y, width, height);
}

// A deleted filter raises here instead of being detached twice, since DeleteObject has already
// taken it out of the queues of its device.
void fwxCommandQueueDetachImageFilter_impl(fwx_command_queue command_queue, fwx_image_filter image_filter)
{
    Queue* queue = ValidQueue(command_queue);
    Filter* filter = ValidFilter(image_filter);
    queue->DetachFilter(filter);
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Filter", static_cast<const void*>(filter), "detached from queue",
                        static_cast<const void*>(queue));
}

void fwxContextExecuteCommandQueue_impl(fwx_context context, fwx_command_queue command_queue,
                                        void* (*executionFinishedCallbackFunction)(void*), void* data, float* time)
{
    // The context is checked but not used further: the queue runs on the device it was created
    // with. A retired context's handle raises here even while its queue is still listed.
    ValidContext(context);
    Queue* queue = ValidQueue(command_queue);
    // The capture comes before execution, so that the trace holds the images as they were before
    // any filter of this run could write to them.
    if (Trace::Tracer::Enabled() && !queue->Entries().empty())
    {
        // The filter pointers are copied out first, so that the capture, which makes exported
        // calls of its own, does not run inside a loop over the queue's entries.
        std::vector<Filter*> filters;
        for (const Queue::Entry& entry : queue->Entries())
            filters.push_back(entry.filter);
        for (Filter* filter : filters)
            TraceFilterInteropImages(filter);
    }
    queue->EnqueueFilters(time);
    // The callback runs on the calling thread once EnqueueFilters has returned, and its result is
    // dropped. If EnqueueFilters raises, it is not called.
    if (executionFinishedCallbackFunction)
        executionFinishedCallbackFunction(data);
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "Queue execution complete", static_cast<const void*>(queue));
}
} // namespace fwx::api
