#pragma once

#include <cstring>
#include <string>
#include <type_traits>

#include <Kaltor.h>

#include "KaltorVisibility.h"

// One context parameter that a render engine declares: its description, its
// type, the initial value of a numeric parameter (from the start of
// `defaultValue`) and the initial text of a string parameter. The context
// keeps every engine's declarations in one map ordered by key. The layout is
// shared with the engine plug-ins.
struct KZR_SHARED_TYPE ParameterDesc
{
    ParameterDesc() = default;
    ParameterDesc(const std::string& desc, kzr_parameter_type t, const std::string& defaultText = std::string())
        : description(desc)
        , type(t)
        , defaultString(defaultText)
    {
    }

    // Stores a numeric initial value (float, Kaltor::float2, Kaltor::float3,
    // uint32_t, uint64_t or int64_t) at the start of `defaultValue`.
    template <class T>
    void SetDefault(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof defaultValue);
        std::memset(defaultValue, 0, sizeof defaultValue);
        std::memcpy(defaultValue, &value, sizeof(T));
    }

    template <class T>
    T GetDefault() const
    {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof defaultValue);
        T value;
        std::memcpy(&value, defaultValue, sizeof(T));
        return value;
    }

    std::string description;
    kzr_parameter_type type = static_cast<kzr_parameter_type>(0);
    unsigned char defaultValue[16] = {};
    std::string defaultString;
};

static_assert(sizeof(std::string) == 32, "the engines and the core share one std::string layout");
static_assert(sizeof(ParameterDesc) == 88, "ParameterDesc layout is shared with the engines");
