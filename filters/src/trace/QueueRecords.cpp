// Replay arguments of the command-queue entries.
#include "trace/Record.h"

namespace Trace
{
// The stem given to DeclareObject and the name in the argument must stay the same word. Index 3
// gives "&command_queue_3", the variable just declared.
std::string Replay(entry::fwxContextCreateCommandQueue, RecordState&, fwx_context context,
                   fwx_command_queue* command_queue)
{
    const uint64_t index = DeclareObject(*command_queue, ToString<fwx_command_queue>(), "command_queue");
    return JoinArguments({ToInAPIObject(context), "&command_queue_" + std::to_string(index)});
}

// All four handles are written as inputs; attaching creates no object, so nothing is declared.
std::string Replay(entry::fwxCommandQueueAttachImageFilter, RecordState&, fwx_command_queue command_queue,
                   fwx_image_filter image_filter, fwx_image input_image, fwx_image output_image)
{
    return JoinArguments({ToInAPIObject(command_queue), ToInAPIObject(image_filter), ToInAPIObject(input_image),
                          ToInAPIObject(output_image)});
}

// The rectangle follows the images as plain numbers: x, y, width, height.
std::string Replay(entry::fwxCommandQueueAttachImageFilterRect, RecordState&, fwx_command_queue command_queue,
                   fwx_image_filter image_filter, fwx_image input_image, fwx_image output_image, fwx_uint x,
                   fwx_uint y, fwx_uint width, fwx_uint height)
{
    return JoinArguments({ToInAPIObject(command_queue), ToInAPIObject(image_filter), ToInAPIObject(input_image),
                          ToInAPIObject(output_image), ToString(x), ToString(y), ToString(width), ToString(height)});
}

// Queue and filter both stay registered, since later calls may still use them after the detach.
std::string Replay(entry::fwxCommandQueueDetachImageFilter, RecordState&, fwx_command_queue command_queue,
                   fwx_image_filter image_filter)
{
    return JoinArguments({ToInAPIObject(command_queue), ToInAPIObject(image_filter)});
}

// `time` points to a single float and is therefore written as an array of one. `data` has no known
// type, so its text is made from the pointer alone.
std::string Replay(entry::fwxContextExecuteCommandQueue, RecordState&, fwx_context context,
                   fwx_command_queue command_queue, void* (*callback)(void*), void* data, float* time)
{
    return JoinArguments({ToInAPIObject(context), ToInAPIObject(command_queue), ToString(callback),
                          PointerText(ToString<void>(), data), ToInArray(time, 1)});
}
} // namespace Trace
