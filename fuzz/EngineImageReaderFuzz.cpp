// libFuzzer target: the engines' image readers, reached by file name through
// the image registry as the engines reach them. Built once per reader with
// FUZZ_EXTENSION naming the file's extension. Each input is written to a file
// in a folder of the process's own, removed when the process ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "Base/Allocator.h"
#include "Image/ImageIo.h"

namespace {

class Folder
{
public:
    Folder()
    {
        char pattern[] = "/tmp/kzr_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        m_path = pattern;
        m_file = m_path + "/input" FUZZ_EXTENSION;
        Tarnel::ImageIo::init();
    }
    ~Folder()
    {
        Tarnel::ImageIo::quit();
        std::remove(m_file.c_str());
        rmdir(m_path.c_str());
    }
    const std::string& File() const { return m_file; }

private:
    std::string m_path;
    std::string m_file;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    std::FILE* out = std::fopen(folder.File().c_str(), "wb");
    if (out == nullptr)
        std::abort();
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        std::abort();

    Tarnel::int2 imageSize{0, 0};
    Tarnel::float4* pixels = Tarnel::ImageIo::getInstance()->load(folder.File().c_str(), imageSize);
    if (pixels != nullptr) {
        // Touch the last pixel the reader claims.
        volatile float sink = pixels[size_t(imageSize.x) * size_t(imageSize.y) - 1].x;
        (void)sink;
        Tarnel::DefaultAllocator::getInstance().deallocate(pixels);
    }
    return 0;
}
