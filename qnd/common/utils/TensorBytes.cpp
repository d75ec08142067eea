#include "common/utils/TensorBytes.h"

#include "common/Exception.h"
#include "common/utils/Half.h"
#include "common/utils/Narrow.h"

namespace QND {

namespace {

template <class T>
void Append(Bytes& bytes, T value)
{
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(T));
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

void AssertKnown(_qnd_dtype dtype)
{
    if (dtype == 0)
        throw Exception() << "Undefined dtype";
    if (dtype != QND_DTYPE_FLOAT32 && dtype != QND_DTYPE_INT32 && dtype != QND_DTYPE_FLOAT16)
        throw Exception() << "Unsupported dtype " << dtype;
}

template <class T>
Bytes Encode(std::span<const T> values, _qnd_dtype dtype)
{
    AssertKnown(dtype);
    Bytes bytes;
    bytes.reserve(values.size() * (dtype == QND_DTYPE_FLOAT16 ? 2 : 4));
    for (const T value : values) {
        if (dtype == QND_DTYPE_FLOAT32)
            Append(bytes, static_cast<float>(value));
        else if (dtype == QND_DTYPE_INT32)
            Append(bytes, Narrow<int32_t>(std::is_floating_point_v<T> ? std::trunc(value) : value));
        else
            Append(bytes, FloatToHalfBits(static_cast<float>(value)));
    }
    return bytes;
}

} // namespace

Bytes GetBytes(std::span<const float> values, _qnd_dtype dtype)
{
    return Encode(values, dtype);
}

Bytes GetBytes(std::span<const int> values, _qnd_dtype dtype)
{
    return Encode(values, dtype);
}

float GetFloatScalar(const Bytes& bytes, _qnd_dtype dtype)
{
    if (dtype != QND_DTYPE_FLOAT32 && dtype != QND_DTYPE_FLOAT16)
        throw Exception() << "Unsupported dtype: " << dtype;
    const size_t size = dtype == QND_DTYPE_FLOAT32 ? sizeof(float) : sizeof(uint16_t);
    if (bytes.size() < size)
        throw Exception() << "Too few bytes for a " << dtype << " scalar: " << uint64_t(bytes.size());
    if (dtype == QND_DTYPE_FLOAT32) {
        float value;
        std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
    uint16_t half;
    std::memcpy(&half, bytes.data(), sizeof half);
    return HalfBitsToFloat(half);
}

} // namespace QND
