// libFuzzer target: the second engine's image readers, reached by file name
// through its image registry as the engine's texture system reaches them.
// Built once per reader with FUZZ_EXTENSION naming the file's extension.
#include <cstddef>
#include <cstdint>

#include "Common/Image/ImageIo.h"
#include "FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzInputFile input("input" FUZZ_EXTENSION);
    input.Write(data, size);

    const TarnelNext::ImageIo& registry = TarnelNext::ImageIo::getInstance();
    TarnelNext::int2 imageSize{0, 0};
    TarnelNext::ImageIo::ImageProps props;
    void* pixels = registry.load(input.Path().c_str(), imageSize, props);
    if (pixels != nullptr) {
        // Touch the last byte the reader claims.
        const size_t bytesPerChannel = props.componentType == 0 ? 1 : 4;
        const size_t bytes = size_t(imageSize.x) * size_t(imageSize.y) * size_t(props.channelCount) * bytesPerChannel;
        volatile unsigned char sink = static_cast<const unsigned char*>(pixels)[bytes - 1];
        (void)sink;
        registry.free(input.Path().c_str(), pixels);
    }
    return 0;
}
