#pragma once

// A protocol-buffer message written field by field in the wire format, for
// tests that hand model files to the inference library loaded at run time:
// such a program must not register the message classes itself, since the
// library registers them in the same process.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace protowire {

class Message
{
public:
    // An integer field; negative values go as their 64-bit two's complement,
    // as int32 and int64 fields carry them.
    Message& Varint(uint32_t field, uint64_t value)
    {
        Key(field, 0);
        Raw(value);
        return *this;
    }
    Message& Bytes(uint32_t field, const std::string& bytes)
    {
        Key(field, 2);
        Raw(bytes.size());
        m_bytes += bytes;
        return *this;
    }
    Message& Sub(uint32_t field, const Message& message) { return Bytes(field, message.m_bytes); }
    // Little-endian float32 values back to back: a packed float list or the
    // raw contents of a tensor.
    Message& Floats(uint32_t field, const std::vector<float>& values)
    {
        std::string packed(values.size() * sizeof(float), '\0');
        for (size_t i = 0; i < values.size(); ++i)
            std::memcpy(&packed[i * sizeof(float)], &values[i], sizeof(float));
        return Bytes(field, packed);
    }
    // A packed list of integers.
    Message& PackedVarints(uint32_t field, const std::vector<int64_t>& values)
    {
        Message packed;
        for (int64_t value : values)
            packed.Raw(uint64_t(value));
        return Bytes(field, packed.m_bytes);
    }
    const std::string& Data() const { return m_bytes; }

private:
    void Key(uint32_t field, uint32_t wireType) { Raw(uint64_t(field) << 3 | wireType); }
    void Raw(uint64_t value)
    {
        do {
            const uint8_t low = value & 0x7F;
            value >>= 7;
            m_bytes.push_back(char(low | (value ? 0x80 : 0)));
        } while (value);
    }
    std::string m_bytes;
};
} // namespace protowire
