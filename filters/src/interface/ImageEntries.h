#pragma once

// The capture of interop images for the call trace, used by queue
// execution while tracing is on. Both only make exported calls: a read
// mapping and its unmapping, each with its own log lines and trace record,
// so that a replay fills the image with the content it held.
namespace fwx
{
class Filter;
class Image;
} // namespace fwx

namespace fwx::api
{
// Records an interop image's content; any other image is left alone.
void TraceInteropImage(Image* image);
// Records every interop image the filter reads ("srcBuffer", then its
// parameters in order, following joined filters); not its output.
void TraceFilterInteropImages(Filter* filter);
} // namespace fwx::api
