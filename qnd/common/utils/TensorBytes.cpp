#include "common/utils/TensorBytes.h"

#include "common/Exception.h"
#include "common/utils/Half.h"
#include "common/utils/Narrow.h"

namespace QND {

namespace {

void AssertKnown(_qnd_dtype dtype)
{
    if (dtype == 0)
        throw Exception() << "Undefined dtype";
    if (dtype != QND_DTYPE_FLOAT32 && dtype != QND_DTYPE_INT32 && dtype != QND_DTYPE_FLOAT16)
        throw Exception() << "Unsupported dtype " << dtype;
}

// Every value through `convert`, stored little-endian one after another.
template <class Item, class T, class Convert>
Bytes EncodeAs(std::span<const T> values, Convert convert)
{
    Bytes bytes(values.size() * sizeof(Item));
    uint8_t* out = bytes.data();
    for (const T value : values) {
        const Item item = convert(value);
        std::memcpy(out, &item, sizeof(Item));
        out += sizeof(Item);
    }
    return bytes;
}

template <class T>
Bytes Encode(std::span<const T> values, _qnd_dtype dtype)
{
    AssertKnown(dtype);
    if (dtype == QND_DTYPE_FLOAT32)
        return EncodeAs<float>(values, [](T value) { return static_cast<float>(value); });
    if (dtype == QND_DTYPE_INT32) {
        return EncodeAs<int32_t>(values, [](T value) {
            if constexpr (std::is_floating_point_v<T>)
                return Narrow<int32_t>(std::trunc(value));
            else
                return static_cast<int32_t>(value);
        });
    }
    return EncodeAs<uint16_t>(values, [](T value) { return FloatToHalfBits(static_cast<float>(value)); });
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
