#pragma once

// The questions hosts ask the object queries most often, answered from the
// stored value before anything can fail: a light's colour (its radiant power,
// the sky's direction) and one of a camera's own values, each with room for
// the answer or none asked for. Each answer is the general query's answer
// for the same call; anything else (another key, a buffer too small, a
// handle of another kind, a value not reached without the general look-up)
// is left to the query, which raises the failures. The entries give these
// answers themselves, traced or not, with no call into the operation; the
// operations (the _impl methods) stay the whole queries.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <Kaltor.h>

#include "EntryFrame.h"
#include "InfoQuery.h"
#include "NodeChecks.h"

// The keys of a light's values stored as three colour channels and copied
// as a Kaltor::float3: the radiant powers and the sky's direction.
constexpr bool IsLightColourKey(uint32_t key)
{
    switch (key) {
    case KZR_POINT_LIGHT_RADIANT_POWER:
    case KZR_DIRECTIONAL_LIGHT_RADIANT_POWER:
    case KZR_SPOT_LIGHT_RADIANT_POWER:
    case KZR_SKY_LIGHT_DIRECTION:
    case KZR_IES_LIGHT_RADIANT_POWER:
    case KZR_SPHERE_LIGHT_RADIANT_POWER:
    case KZR_DISK_LIGHT_RADIANT_POWER:
        return true;
    default:
        return false;
    }
}

// True for the keys of the camera's own values (0x201 to 0x216), which the
// query copies; the internal keys every node carries report their size only.
constexpr bool IsCameraValueKey(uint32_t key) { return key >= KZR_CAMERA_TRANSFORM && key <= KZR_CAMERA_ANGULAR_MOTION; }

// Where a camera value of a plain type is stored, how many bytes it has, and
// whether it is a vector (Kaltor::float3).
struct CameraValue
{
    const void* bytes = nullptr;
    size_t size = 0;
    bool vector = false;
};

// How the ids of the value types are read: worked out on first use, or as
// far as they are known already (a fast path that calls nothing; an id not
// yet worked out reads 0, and no type read here has the id 0, so it matches
// no property).
enum class TypeIds { Computed, Cached };

// The value of `property` (not null, its type id `id`) when it holds one of
// the types, tried in order up to the first that matches.
template <TypeIds Ids, class T, class... Rest>
inline CameraValue FirstMatchingValue(const ObrinSG::IProperty* property, uint64_t id)
{
    const uint64_t wanted = Ids == TypeIds::Computed ? ObrinSG::TypeIdOf<T>() : ObrinSG::CachedTypeIdOf<T>();
    if (id == wanted)
        return {&static_cast<const ObrinSG::Property<T>*>(property)->value, sizeof(T), std::is_same_v<T, Kaltor::float3>};
    if constexpr (sizeof...(Rest) > 0)
        return FirstMatchingValue<Ids, Rest...>(property, id);
    else
        return {};
}

// The stored value of a camera key of a plain type (floats, vectors, the
// matrix, counts, the mode), given the property's type id.
template <TypeIds Ids = TypeIds::Computed>
inline CameraValue CameraPlainValue(const ObrinSG::IProperty* property, uint64_t typeId)
{
    return FirstMatchingValue<Ids, float, Kaltor::float3, Kaltor::matrix, Kaltor::float2, SGUInt, kzr_camera_mode>(property, typeId);
}

inline CameraValue CameraPlainValue(const ObrinSG::IProperty& property)
{
    return CameraPlainValue(&property, property.GetTypeId());
}

// Copies a value of a plain type, whose size is one of the camera's.
[[gnu::always_inline]] inline void CopyCameraValue(void* data, const CameraValue& value)
{
    switch (value.size) {
    case sizeof(float):
        std::memcpy(data, value.bytes, sizeof(float));
        break;
    case sizeof(Kaltor::float2):
        std::memcpy(data, value.bytes, sizeof(Kaltor::float2));
        break;
    case sizeof(Kaltor::float3):
        std::memcpy(data, value.bytes, sizeof(Kaltor::float3));
        break;
    case sizeof(Kaltor::matrix):
        std::memcpy(data, value.bytes, sizeof(Kaltor::matrix));
        break;
    default:
        std::memcpy(data, value.bytes, value.size);
        break;
    }
}

// Writes a camera value of a plain type as the query gives it; `data` holds
// at least value.size bytes.
[[gnu::always_inline]] inline void WriteCameraValue(uint32_t key, const CameraValue& value, void* data)
{
    // The vector keys hold four floats unless an engine replaced them.
    switch (value.vector ? key : 0u) {
    case KZR_CAMERA_POSITION:
    case KZR_CAMERA_LOOKAT:
    case KZR_CAMERA_UP:
        // Only x, y and z; the caller's fourth float stays as it was.
        std::memcpy(data, value.bytes, 3 * sizeof(float));
        break;
    case KZR_CAMERA_LINEAR_MOTION: {
        float written[4];
        std::memcpy(written, value.bytes, sizeof written);
        written[3] = 0.0f;
        std::memcpy(data, written, sizeof written);
        break;
    }
    default:
        CopyCameraValue(data, value);
        break;
    }
}

// The light query's answer for a light's colour; false, with nothing
// written, when the query has to answer.
[[gnu::always_inline]] inline bool QuickLightColour(kzr_light_t light, uint32_t key, size_t size, void* data,
                                                    size_t* size_ret, kzr_status& status) noexcept
{
    if (!light || !IsLightColourKey(key))
        return false;
    const SGNode* node = AsNode(light);
    if (!IsNodeOfType(node, kLightTypes)) [[unlikely]]
        return false;
    const Kaltor::float3* colour = PeekValue<Kaltor::float3>(node, key);
    if (!colour) [[unlikely]]
        return false;
    if (data) [[likely]] {
        if (size < sizeof *colour) [[unlikely]]
            return false;
        std::memcpy(data, colour, sizeof *colour);
    }
    StoreInfoSize(sizeof *colour, size_ret);
    status = KZR_SUCCESS;
    return true;
}

// The camera query's answer for one of the camera's own values; false, with
// nothing written, when the query has to answer.
[[gnu::always_inline]] inline bool QuickCameraValue(kzr_camera_t camera, uint32_t key, size_t size, void* data,
                                                    size_t* size_ret, kzr_status& status) noexcept
{
    if (!camera || !IsCameraValueKey(key))
        return false;
    const SGNode* node = AsNode(camera);
    if (node->type != NodeTypes::Camera) [[unlikely]]
        return false;
    const auto found = node->properties.Peek(key);
    if (!found.property) [[unlikely]]
        return false;
    const CameraValue value = CameraPlainValue<TypeIds::Cached>(found.property, found.typeId);
    if (!value.bytes) [[unlikely]]
        return false;
    if (data) [[likely]] {
        if (size < value.size) [[unlikely]]
            return false;
        WriteCameraValue(key, value, data);
    }
    StoreInfoSize(value.size, size_ret);
    status = KZR_SUCCESS;
    return true;
}

template <>
struct KzrEntry::QuickAnswer<&KzrContext::kzrLightGetInfo_impl>
{
    static constexpr auto Try = QuickLightColour;
};

template <>
struct KzrEntry::QuickAnswer<&KzrContext::kzrCameraGetInfo_impl>
{
    static constexpr auto Try = QuickCameraValue;
};
