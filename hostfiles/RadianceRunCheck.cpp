#include "RadianceRunCheck.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace RadianceRunCheck {

namespace {

constexpr size_t kLineBytes = 1024; // the decoder's header line buffer

// Reads the way stb_image's context does: 0 past the end.
class Reader
{
public:
    Reader(const unsigned char* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool AtEnd() const { return m_position >= m_size; }
    unsigned char Get8() { return AtEnd() ? 0 : m_data[m_position++]; }
    size_t Remaining() const { return AtEnd() ? 0 : m_size - m_position; }
    void Skip(size_t n) { m_position = n > Remaining() ? m_size : m_position + n; }

    // One header line, as the decoder cuts it.
    std::string Token()
    {
        std::string token;
        char c = static_cast<char>(Get8());
        while (!AtEnd() && c != '\n') {
            token.push_back(c);
            if (token.size() == kLineBytes - 1) {
                while (!AtEnd() && Get8() != '\n') {
                }
                break;
            }
            c = static_cast<char>(Get8());
        }
        return token;
    }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_position = 0;
};

} // namespace

bool DecoderStaysInData(const unsigned char* data, size_t size)
{
    if (data == nullptr)
        return true;
    // The decoder reads each header line as a C string: a line holding a NUL
    // byte ends there, and one that starts with it counts as empty.
    Reader reader(data, size);
    const std::string magic = reader.Token();
    if (std::strcmp(magic.c_str(), "#?RADIANCE") != 0 && std::strcmp(magic.c_str(), "#?RGBE") != 0)
        return true; // the decoder refuses it by itself
    bool valid = false;
    for (;;) {
        const std::string token = reader.Token();
        if (token.c_str()[0] == '\0')
            break;
        if (std::strcmp(token.c_str(), "FORMAT=32-bit_rle_rgbe") == 0)
            valid = true;
    }
    if (!valid)
        return true;
    const std::string sizeLine = reader.Token();
    if (std::strncmp(sizeLine.c_str(), "-Y ", 3) != 0)
        return true;
    // The decoder keeps the low 32 bits of each parsed number: a width of
    // 877777077777777777 is 15516785 columns to it, not a refused size.
    char* end = nullptr;
    const int height = static_cast<int>(std::strtol(sizeLine.c_str() + 3, &end, 10));
    std::string_view rest(end);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.substr(0, 3) != "+X ")
        return true;
    const int width = static_cast<int>(std::strtol(rest.data() + 3, nullptr, 10));
    if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24))
        return true; // refused
    // Flat pixels are read 4 bytes at a time into an uninitialised buffer that
    // a short read leaves as it was: all of them must be there.
    const uint64_t flatBytes = uint64_t(width) * uint64_t(height) * 4;
    if (width < 8 || width >= 32768)
        return reader.Remaining() >= flatBytes;

    for (int row = 0; row < height; ++row) {
        const size_t rowStart = reader.Remaining();
        const unsigned c1 = reader.Get8();
        const unsigned c2 = reader.Get8();
        unsigned length = reader.Get8();
        if (c1 != 2 || c2 != 2 || (length & 0x80))
            return rowStart >= flatBytes; // the decoder restarts reading the whole image flat
        length = (length << 8) | reader.Get8();
        if (length != static_cast<unsigned>(width))
            return true; // refused
        for (int component = 0; component < 4; ++component) {
            int x = 0;
            while (x < width) {
                if (reader.AtEnd())
                    return false; // the decoder would read zero counts for ever, or zeros
                unsigned count = reader.Get8();
                const size_t payload = count > 128 ? 1 : count; // a run's value, or the dumped bytes
                if (count > 128)
                    count -= 128;
                if (count > static_cast<unsigned>(width - x))
                    return true; // refused
                if (payload > reader.Remaining())
                    return false; // the decoder would read zeros past the end
                reader.Skip(payload);
                x += count;
            }
        }
    }
    return true;
}

} // namespace RadianceRunCheck
