/*
 * Parses one protobuf message by hand into a StoredTensor. The file is read whole into memory, a
 * Reader steps through it, and each field's key decides whether the content is kept, skipped or
 * refused. The position moves only inside Reader's varint and bytes, so the bounds checks sit
 * there. Data type, source of the floats and sizes are judged after the last field, because fields
 * may arrive in any order.
 */
#include "TensorFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace infersample
{
namespace
{
// The TensorProto fields read here and the FLOAT data type.
constexpr uint32_t kDimsField = 1, kDataTypeField = 2, kFloatDataField = 4, kNameField = 8, kRawDataField = 9,
                   kExternalDataField = 13, kDataLocationField = 14;
constexpr uint64_t kFloatType = 1;
// A stored tensor larger than this is refused before it is read.
constexpr std::streamoff kMaxFileBytes = std::streamoff(1) << 30;

// A cursor over bytes it does not own. It keeps references to both strings, so they must outlive
// it and may not be temporaries.
class Reader
{
public:
    Reader(const std::string& bytes, const std::string& path) : m_data(bytes), m_path(path) {}

    bool done() const { return m_at >= m_data.size(); }

    // Reads a base-128 number, lowest seven bits first, where a set high bit means that more bytes
    // follow. The bytes 0xAC 0x02 give 44 + (2 << 7) = 300.
    uint64_t varint()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (done())
                fail("a number runs past the end");
            const uint8_t byte = uint8_t(m_data[m_at++]);
            value |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        fail("a number is longer than ten bytes");
    }

    // The next `count` bytes, checked against what is left.
    std::string bytes(uint64_t count)
    {
        // Compared with the remainder because m_at + count could wrap for a huge count; the
        // subtraction cannot, as m_at does not pass the end.
        if (count > m_data.size() - m_at)
            fail("a field is longer than the file");
        std::string out = m_data.substr(m_at, size_t(count));
        m_at += size_t(count);
        return out;
    }

    // Moves past a field that is not needed, by the length its wire type implies. Even there the
    // bytes must be present, or the read fails.
    void skip(uint32_t wireType)
    {
        switch (wireType) {
        case 0: varint(); return;
        case 1: bytes(8); return;
        case 2: bytes(varint()); return;
        case 5: bytes(4); return;
        default: fail("a field has an unknown wire type " + std::to_string(wireType));
        }
    }

    // Being noreturn, it lets varint end in a call to it without a return statement.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw std::runtime_error("cannot read the tensor " + m_path + ": " + why);
    }

private:
    const std::string& m_data;
    const std::string& m_path;
    size_t m_at = 0;
};

// Adds to the end of values, since the floats may be spread over several fields. The bytes are
// taken in the host's byte order, and copied with memcpy because a string's bytes need not be
// aligned for float.
void appendFloats(std::vector<float>& values, const std::string& bytes, const Reader& reader)
{
    if (bytes.size() % sizeof(float) != 0)
        reader.fail("its float bytes are not a whole number of floats");
    if (bytes.empty())
        return;
    const size_t first = values.size();
    values.resize(first + bytes.size() / sizeof(float));
    std::memcpy(values.data() + first, bytes.data(), bytes.size());
}
} // namespace

StoredTensor readTensorFile(const std::string& path)
{
    // Opened at the end so that tellg gives the length before anything is read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        throw std::runtime_error("cannot open the tensor " + path);
    const std::streamoff length = file.tellg();
    if (length < 0 || length > kMaxFileBytes)
        throw std::runtime_error("the tensor " + path + " is not a file of at most 1 GiB");
    file.seekg(0);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    Reader reader(data, path);
    StoredTensor tensor;
    uint64_t dataType = 0;
    std::string raw;
    while (!reader.done()) {
        const uint64_t key = reader.varint();
        // The low three bits are the wire type and the rest is the field number: 0x0A is field 1
        // with wire type 2, the packed form of the sizes.
        const uint32_t field = uint32_t(key >> 3), wireType = uint32_t(key & 7);
        if (field == kDimsField && wireType == 0) {
            tensor.dims.push_back(int64_t(reader.varint()));
        } else if (field == kDimsField && wireType == 2) {
            const std::string packed = reader.bytes(reader.varint());
            // A second Reader confines the sizes to this field's bytes, so the list ends where the
            // field does. The bytes need a named string because the Reader refers to them.
            Reader dims(packed, path);
            while (!dims.done())
                tensor.dims.push_back(int64_t(dims.varint()));
        } else if (field == kDataTypeField && wireType == 0) {
            dataType = reader.varint();
        } else if (field == kFloatDataField && wireType == 2) {
            appendFloats(tensor.values, reader.bytes(reader.varint()), reader);
        } else if (field == kFloatDataField && wireType == 5) {
            appendFloats(tensor.values, reader.bytes(4), reader);
        } else if (field == kNameField && wireType == 2) {
            tensor.name = reader.bytes(reader.varint());
        } else if (field == kRawDataField && wireType == 2) {
            raw = reader.bytes(reader.varint());
        } else if (field == kExternalDataField || field == kDataLocationField) {
            reader.fail("its data lie in another file");
        } else {
            reader.skip(wireType);
        }
    }
    if (dataType != kFloatType)
        reader.fail("it is not a float tensor (data type " + std::to_string(dataType) + ")");
    if (!raw.empty()) {
        if (!tensor.values.empty())
            reader.fail("it holds its floats twice");
        appendFloats(tensor.values, raw, reader);
    }
    // Without sizes the count stays 1, so a scalar must hold exactly one value; sizes 2 and 3 call
    // for six.
    uint64_t count = 1;
    for (int64_t size : tensor.dims) {
        // Dividing the maximum by the size detects an overflow before the multiplication. A size
        // of 0 skips the division and makes the count 0.
        if (size < 0 || (size > 0 && count > std::numeric_limits<uint64_t>::max() / uint64_t(size)))
            reader.fail("its sizes are negative or too large");
        count *= uint64_t(size);
    }
    if (count != tensor.values.size())
        reader.fail("its sizes give " + std::to_string(count) + " values, it holds " +
                    std::to_string(tensor.values.size()));
    return tensor;
}
} // namespace infersample
