/*
 * Holds typed values for filters, guards what may be stored in them and tells subscribers when
 * they change. A new value goes through SetValue, which checks type and finiteness, runs the
 * parameter's own check, compares with the stored value, clamps, stores and then calls the
 * subscribers. Object handles leave that path right after the type check. The work per alternative
 * is chosen at compile time inside std::visit, so a new alternative must fit a branch in each
 * visitor. A Subscription pairs a shared parameter with a slot index and empties the slot when it
 * is destroyed or reassigned.
 */
#include "engine/FilterParameter.h"

#include "engine/Image.h"
#include "interface/Exception.h"

#include <Ferrow.h>

#include <algorithm>
#include <cmath>

namespace fwx
{
// The position is the type number, so the order must match the alternatives: entry 6 is uint, 7 is
// uint2 and 18, the object handle, is srcBufferType. Texts and lists have no entry.
const char* const ParametersValueTypeNames[kFixedParameterTypeCount] = {
    "float", "float2", "float3", "float4", "float8", "float16", "uint",  "uint2", "uint3",         "uint4",
    "uint8", "uint16", "int",    "int2",   "int3",   "int4",    "int8",  "int16", "srcBufferType",
};

// Returns a copy of the held alternative and never converts: asking for int32_t while a uint32_t
// is held raises, as does asking an empty value.
template <ParameterAlternative T>
T GetValue(const ParameterValue& value)
{
    if (const T* held = value.Get<T>())
        return *held;
    FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Parameter was not set, or type mismatch");
}

// One instance per alternative.
template float GetValue<float>(const ParameterValue&);
template float2 GetValue<float2>(const ParameterValue&);
template float3 GetValue<float3>(const ParameterValue&);
template float4 GetValue<float4>(const ParameterValue&);
template float8 GetValue<float8>(const ParameterValue&);
template float16 GetValue<float16>(const ParameterValue&);
template uint32_t GetValue<uint32_t>(const ParameterValue&);
template uint2 GetValue<uint2>(const ParameterValue&);
template uint3 GetValue<uint3>(const ParameterValue&);
template uint4 GetValue<uint4>(const ParameterValue&);
template uint8 GetValue<uint8>(const ParameterValue&);
template uint16 GetValue<uint16>(const ParameterValue&);
template int32_t GetValue<int32_t>(const ParameterValue&);
template int2 GetValue<int2>(const ParameterValue&);
template int3 GetValue<int3>(const ParameterValue&);
template int4 GetValue<int4>(const ParameterValue&);
template int8 GetValue<int8>(const ParameterValue&);
template int16 GetValue<int16>(const ParameterValue&);
template Object* GetValue<Object*>(const ParameterValue&);
template std::string GetValue<std::string>(const ParameterValue&);
template FloatList GetValue<FloatList>(const ParameterValue&);
template UintList GetValue<UintList>(const ParameterValue&);
template IntList GetValue<IntList>(const ParameterValue&);
template ObjectList GetValue<ObjectList>(const ParameterValue&);

namespace
{
// The upper bound is applied first and the lower one last, so with crossed bounds the lower one
// wins: 5 with min 10 and max 0 gives 10.
template <class T>
T Clamp(T v, T min, T max)
{
    const T t = (v > max) ? max : v;
    return (min > t) ? min : t;
}

template <class T>
struct IsArray : std::false_type
{
};
template <class E, size_t N>
struct IsArray<std::array<E, N>> : std::true_type
{
};

template <class T>
struct IsList : std::false_type
{
};
template <class E>
struct IsList<std::vector<E>> : std::true_type
{
};

// A list clamped element by element; elements past the end of a bound are
// left as they are.
template <class E>
std::vector<E> ClampVector(const std::vector<E>& v, const std::vector<E>& min, const std::vector<E>& max)
{
    std::vector<E> result = v;
    // The shortest of the three lists sets the count: {5, 9, 7} with min {0, 0} and max {4, 8}
    // becomes {4, 8, 7}.
    const size_t n = std::min({v.size(), min.size(), max.size()});
    for (size_t i = 0; i < n; ++i)
        result[i] = Clamp(v[i], min[i], max[i]);
    return result;
}

ParameterValue Clamped(const ParameterValue& value, const ParameterValue& min, const ParameterValue& max)
{
    return std::visit(
        [&](const auto& held) -> ParameterValue {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_arithmetic_v<T>)
                return Clamp(held, GetValue<T>(min), GetValue<T>(max));
            else if constexpr (IsArray<T>::value)
            {
                const T lo = GetValue<T>(min);
                const T hi = GetValue<T>(max);
                T result = held;
                for (size_t i = 0; i < result.size(); ++i)
                    result[i] = Clamp(held[i], lo[i], hi[i]);
                return result;
            }
            else if constexpr (IsList<T>::value && !std::is_same_v<T, ObjectList>)
                return ClampVector(held, GetValue<T>(min), GetValue<T>(max));
            else
                return value;
        },
        value.Variant());
}

// A null element means a single value, so the message carries no index.
[[noreturn]] void RaiseNotFinite(const std::string& name, float value, const size_t* element)
{
    if (element)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter %s[%zu]: %g", name.c_str(), *element,
                  static_cast<double>(value));
    FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter %s: %g", name.c_str(),
              static_cast<double>(value));
}

// GetSize raises for an empty value, so a parameter created empty is given size 0 here instead.
uint64_t InitialSize(const ParameterValue& value) { return value.IsEmpty() ? 0 : FilterParameter::GetSize(value); }
} // namespace

// NaN and the infinities pass any clamp unchanged (every comparison with
// NaN is false) and reach the kernels as they are: refused for every float
// value, single, fixed vector or list.
void FilterParameter::CheckFinite(const std::string& name, const ParameterValue& value)
{
    std::visit(
        [&](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, float>)
            {
                if (!std::isfinite(held))
                    RaiseNotFinite(name, held, nullptr);
            }
            else if constexpr (IsArray<T>::value || IsList<T>::value)
            {
                // Single values have no value_type, so this test must stay nested in the container
                // branch. Integer and handle elements are skipped; the first bad float is the one
                // reported.
                if constexpr (std::is_same_v<typename T::value_type, float>)
                    for (size_t i = 0; i < held.size(); ++i)
                        if (!std::isfinite(held[i]))
                            RaiseNotFinite(name, held[i], &i);
            }
        },
        value.Variant());
}

// Members are initialised in declaration order, so type and size are read from initial before
// m_value moves it away; declaring m_value earlier in the class would break that. The size is
// fixed here, so for a list it stays that of the initial length.
FilterParameter::FilterParameter(const std::string& name, ParameterValue initial, const char* description)
    : type(initial.Type()), size(InitialSize(initial)), name(name), description(description), hasRange(0),
      m_value(std::move(initial)), m_min(0.0f), m_max(0.0f)
{
}

// The initial value is stored without being clamped; the range is applied to values that arrive
// through SetValue.
FilterParameter::FilterParameter(const std::string& name, ParameterValue initial, ParameterValue min,
                                 ParameterValue max, const char* description)
    : type(initial.Type()), size(InitialSize(initial)), name(name), description(description), hasRange(1),
      m_value(std::move(initial)), m_min(std::move(min)), m_max(std::move(max))
{
}

void FilterParameter::SetValue(const ParameterValue& value)
{
    if (value.Type() != type)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Parameter type mismatch (expected %u, actual %u)", type,
                  value.Type());
    // Handles return from this branch, so the parameter's own check, the equality test and the
    // clamp do not apply to them.
    if (type == ParameterTypeOf<Object*> || type == ParameterTypeOf<ObjectList>)
    {
        m_value = value;
        // Reset before the notification, so that subscribers already see the flag cleared.
        m_objectDeleted = false;
        ValueChanged();
        return;
    }
    CheckFinite(name, value);
    if (m_check)
        m_check(*this, value);
    // The comparison uses the value as given, before the clamp: with range [0, 10] and 10 stored,
    // setting 12 counts as different, is clamped to 10 and notifies.
    if (value == m_value)
        return;
    // Text has no range: it is stored as it is.
    m_value = hasRange ? Clamped(value, m_min, m_max) : value;
    ValueChanged();
}

// For example, a FloatList of three elements gives 3 * 4 = 12, and an empty list gives 0.
uint64_t FilterParameter::GetSize(const ParameterValue& value)
{
    return std::visit(
        [&](const auto& held) -> uint64_t {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Unexpected parameter type: %u", kEmptyParameterType);
            else if constexpr (std::is_same_v<T, std::string>)
                return sizeof(char*);
            else if constexpr (IsList<T>::value)
                return uint64_t(held.size()) * sizeof(typename T::value_type);
            else
                return sizeof(T);
        },
        value.Variant());
}

// The pointer leads into the stored value itself, so it must not be kept across a later SetValue
// or beyond the parameter's life.
const void* FilterParameter::GetDataPtr() const
{
    if (type >= kParameterTypeCount)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Unexpected parameter type: %u", type);
    if (m_value.Type() != type)
        return nullptr;
    return std::visit(
        [&](const auto& held) -> const void* {
            using T = std::decay_t<decltype(held)>;
            // data() of an empty vector may be non-null, so an empty list is turned into null
            // explicitly.
            if constexpr (std::is_same_v<T, std::string>)
                return held.c_str();
            else if constexpr (IsList<T>::value && !std::is_same_v<T, ObjectList>)
                return held.empty() ? nullptr : static_cast<const void*>(held.data());
            else
                return &held;
        },
        m_value.Variant());
}

Object* FilterParameter::GetObj() const
{
    if (type != ParameterTypeOf<Object*>)
        return nullptr;
    const auto* held = m_value.Get<Object*>();
    return held ? *held : nullptr;
}

Image* FilterParameter::GetImage() const
{
    Object* object = GetObj();
    // The kind is tested before the cast because a handle can also hold a filter, which must not
    // be treated as an Image.
    return object && object->kind == Object::Kind::Image ? static_cast<Image*>(object) : nullptr;
}

void FilterParameter::ValueChanged()
{
    // Walks by index and reads the size anew each round, because a callback that subscribes may
    // reallocate the vector and invalidate iterators.
    for (size_t i = 0; i < m_subscribers.size(); ++i)
    {
        if (!m_subscribers[i])
            continue;
        // Called through a copy: a callback may subscribe (growing the list)
        // or empty its own slot while it runs.
        const std::function<void()> callback = m_subscribers[i];
        callback();
    }
}

size_t FilterParameter::Subscribe(std::function<void()> callback)
{
    m_subscribers.push_back(std::move(callback));
    return m_subscribers.size() - 1;
}

void FilterParameter::Unsubscribe(size_t index)
{
    // Erasing the slot would shift the later ones and make the indices held by other subscriptions
    // point at the wrong callback. An index out of range is ignored.
    if (index < m_subscribers.size())
        m_subscribers[index] = nullptr;
}

Subscription Subscription::Subscribe(std::shared_ptr<FilterParameter> parameter, std::function<void()> callback)
{
    Subscription subscription;
    // Without a parameter the callback is dropped and the result is an empty subscription, whose
    // destructor does nothing.
    if (!parameter)
        return subscription;
    // Must come before the next line, which moves the parameter away.
    subscription.m_index = parameter->Subscribe(std::move(callback));
    subscription.m_parameter = std::move(parameter);
    return subscription;
}

// The move leaves other.m_parameter null, so the destructor of other no longer empties the slot
// that now belongs here.
Subscription::Subscription(Subscription&& other) noexcept
    : m_index(other.m_index), m_parameter(std::move(other.m_parameter))
{
}

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other)
    {
        // The slot held so far is emptied before its index is overwritten; otherwise its callback
        // would stay registered with nobody left to remove it.
        if (m_parameter)
            m_parameter->Unsubscribe(m_index);
        m_index = other.m_index;
        m_parameter = std::move(other.m_parameter);
    }
    return *this;
}

Subscription::~Subscription()
{
    // The shared pointer, not the index, tells whether a slot is held, since 0 is a valid index.
    // It also keeps the parameter alive up to this call.
    if (m_parameter)
        m_parameter->Unsubscribe(m_index);
}
} // namespace fwx
