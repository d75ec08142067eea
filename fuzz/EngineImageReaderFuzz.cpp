// libFuzzer target: the engines' image readers, reached by file name through
// the image registry as the engines reach them. Built once per reader with
// FUZZ_EXTENSION naming the file's extension.
#include <cstddef>
#include <cstdint>

#include "Base/Allocator.h"
#include "FuzzInputFile.h"
#include "Image/ImageIo.h"

namespace {

// The registry lives as long as the input file.
struct Registry
{
    Registry() { Tarnel::ImageIo::init(); }
    ~Registry() { Tarnel::ImageIo::quit(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Registry registry;
    static const FuzzInputFile input("input" FUZZ_EXTENSION);
    input.Write(data, size);

    Tarnel::int2 imageSize{0, 0};
    Tarnel::float4* pixels = Tarnel::ImageIo::getInstance()->load(input.Path().c_str(), imageSize);
    if (pixels != nullptr) {
        // Touch the last pixel the reader claims.
        volatile float sink = pixels[size_t(imageSize.x) * size_t(imageSize.y) - 1].x;
        (void)sink;
        Tarnel::DefaultAllocator::getInstance().deallocate(pixels);
    }
    return 0;
}
