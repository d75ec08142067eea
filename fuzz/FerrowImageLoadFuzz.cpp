// libFuzzer target: the image-filter library's image file loader, which
// picks its reader by the file's extension. Built once per reader with
// FUZZ_EXTENSION naming the extension; the component type asked for follows
// from the input's size, so every conversion is reached.
#include <cstddef>
#include <cstdint>

#include "FuzzInputFile.h"

#include <tools/ImageTools.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzInputFile input("input" FUZZ_EXTENSION);
    input.Write(data, size);

    const unsigned int type = 1 + static_cast<unsigned int>(size % 3);
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int components = 0;
    const auto pixels = ImageTools::LoadImageData(input.Path().c_str(), type, width, height, components);
    if (pixels) {
        // Touch the last byte the loader claims.
        const size_t bytes = size_t(width) * height * components * ImageTools::GetDataTypeByteCount(type);
        volatile uint8_t sink = pixels[bytes - 1];
        (void)sink;
    }
    return 0;
}
