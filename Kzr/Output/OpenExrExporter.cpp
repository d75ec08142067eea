#include "OpenExrExporter.h"

#include "CheckedFile.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfName.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <Imath/half.h>

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// OpenEXR's output stream on a CheckedFile. OpenEXR writes the table of line
// offsets from the output file's destructor, where it swallows every error;
// the file remembers the failure, and the exporter asks it after the output
// file is gone.
class CheckedOStream final : public Imf::OStream
{
public:
    CheckedOStream(CheckedFile& file, const char* path)
        : Imf::OStream(path)
        , m_file(file)
    {
    }

    void write(const char c[], int n) override
    {
        if (n < 0 || !m_file.Write(c, static_cast<size_t>(n)))
            throw Iex::IoExc("Cannot write the OpenEXR file.");
    }

    uint64_t tellp() override { return m_file.Tell(); }

    void seekp(uint64_t pos) override
    {
        if (!m_file.Seek(pos))
            throw Iex::IoExc("Cannot seek in the OpenEXR file.");
    }

private:
    CheckedFile& m_file;
};

// The R, G and B planes of one layer in half floats.
struct HalfLayer
{
    std::unique_ptr<Imath::half[]> planes[3];
};

constexpr const char* kChannelSuffixes[3] = {".R", ".G", ".B"};
static_assert(OpenExrExporter::kMaxLayerNameLength + 2 == static_cast<size_t>(Imf::Name::MAX_LENGTH),
              "a layer name and its channel suffix fill one channel name");

int SaveLayers(const std::vector<const float*>& layers, int width, int height, const char* path,
               const std::vector<std::string>& names)
{
    if (!path || width <= 0 || height <= 0 || layers.empty() || layers.size() != names.size())
        return -1;
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (pixelCount > SIZE_MAX / (4 * sizeof(float)) ||
        static_cast<size_t>(width) > static_cast<size_t>(PTRDIFF_MAX) / sizeof(Imath::half))
        return -1;

    Imf::Header header(width, height); // data and display window (0, 0) - (w - 1, h - 1)
    header.pixelAspectRatio() = 1.0f;
    header.screenWindowCenter() = Imath::V2f(0.0f, 0.0f);
    header.screenWindowWidth() = 1.0f;
    header.lineOrder() = Imf::INCREASING_Y;
    header.compression() = Imf::ZIPS_COMPRESSION;

    const size_t xStride = sizeof(Imath::half);
    const size_t yStride = static_cast<size_t>(width) * sizeof(Imath::half);
    std::vector<HalfLayer> halves(layers.size());
    Imf::FrameBuffer frameBuffer;
    for (size_t layer = 0; layer < layers.size(); ++layer)
    {
        const float* source = layers[layer];
        if (!source)
            return -1;
        HalfLayer& target = halves[layer];
        for (auto& plane : target.planes)
            plane.reset(new Imath::half[pixelCount]);
        Imath::half* r = target.planes[0].get();
        Imath::half* g = target.planes[1].get();
        Imath::half* b = target.planes[2].get();
        for (size_t i = 0; i < pixelCount; ++i, source += 4)
        {
            r[i] = Imath::half(source[0]);
            g[i] = Imath::half(source[1]);
            b[i] = Imath::half(source[2]);
        }
        for (int c = 0; c < 3; ++c)
        {
            const std::string name = names[layer] + kChannelSuffixes[c];
            // A second channel of one name would replace the first and lose
            // a layer without a word.
            if (header.channels().findChannel(name))
                return -1;
            header.channels().insert(name, Imf::Channel(Imf::HALF, 1, 1, false));
            frameBuffer.insert(name, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(target.planes[c].get()),
                                                xStride, yStride));
        }
    }

    // A file already there is replaced, not written through: unlink removes
    // the name (a link is removed, not followed) and never a directory.
    ::unlink(path);
    CheckedFile file(path);
    if (!file.IsOpen())
        return -1;
    {
        CheckedOStream stream(file, path);
        Imf::OutputFile output(stream, header, Imf::globalThreadCount());
        output.setFrameBuffer(frameBuffer);
        output.writePixels(height);
    } // the destructor writes the line offsets
    return file.Close() ? 0 : -1;
}

} // namespace

int OpenExrExporter::SaveEXR_MultiLayers(const std::vector<const float*>& layers, int width, int height,
                                         const char* path, const char** err,
                                         const std::vector<std::string>& names)
{
    (void)err; // callers get the status only
    try
    {
        return SaveLayers(layers, width, height, path, names);
    }
    catch (...)
    {
        return -1;
    }
}
