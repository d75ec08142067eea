// libFuzzer target: the image-filter library's image file loader, which
// picks its reader by the file's extension. Built once per reader with
// FUZZ_EXTENSION naming the extension; the component type asked for follows
// from the input's size, so every conversion is reached. The same file is
// then read as a trace replay reads a stored file, for a small descriptor
// taken from the input's first bytes (a row pitch beyond the packed row
// included).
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

    fwx_image_desc desc{};
    desc.image_width = size > 0 ? 1u + data[0] % 64u : 1u;
    desc.image_height = size > 1 ? 1u + data[1] % 64u : 1u;
    desc.num_components = 1u + static_cast<unsigned int>(size % 4);
    desc.type = type;
    desc.row_pitch = size > 2 && data[2] % 2 == 1
                         ? desc.image_width * desc.num_components * 4u + data[2] % 16u
                         : 0u;
    const auto loaded = Load(input.Path().c_str(), &desc);
    if (loaded) {
        volatile uint8_t sink = loaded[ImageTools::GetByteCountFromImageDescriptor(desc) - 1];
        (void)sink;
    }
    return 0;
}
