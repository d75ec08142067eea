#pragma once

// A named, typed filter parameter with an optional range and change
// subscribers. Its type is the alternative of its initial value, fixed for
// life; a new value must have that alternative. Setting the current value
// again (fixed vectors, texts and lists compared by content) does nothing;
// a ranged number or list is clamped component by component into
// [min, max] before it is stored; every change notifies the subscribers in
// subscription order. Handles (18, 23) are stored and notified on every set.
#include "engine/ParameterValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fwx
{
class Image;

class FilterParameter
{
public:
    // description must outlive the parameter (it is not copied).
    FilterParameter(const std::string& name, ParameterValue initial, const char* description);
    // A ranged parameter; the bounds are stored as given.
    FilterParameter(const std::string& name, ParameterValue initial, ParameterValue min, ParameterValue max,
                    const char* description);
    FilterParameter(const FilterParameter&) = delete;
    FilterParameter& operator=(const FilterParameter&) = delete;

    // FWX_ERROR_INVALID_PARAMETER_TYPE "Parameter type mismatch (expected
    // %u, actual %u)" for another alternative; FWX_ERROR_INVALID_PARAMETER
    // "Unexpected value of parameter NAME: VALUE" (NAME[i] for an element)
    // for a float that is not finite, which no range can clamp; then the
    // parameter's own check. Nothing changes on a failure.
    void SetValue(const ParameterValue& value);
    // The finiteness check of SetValue, for a value about to become the
    // first value of a new parameter called name.
    static void CheckFinite(const std::string& name, const ParameterValue& value);
    // A check that every new value must pass before it is stored (after the
    // type and finiteness checks, before the clamp): it raises to refuse.
    using ValueCheck = std::function<void(const FilterParameter&, const ParameterValue&)>;
    void SetValueCheck(ValueCheck check) { m_check = std::move(check); }
    const ParameterValue& Value() const { return m_value; }
    const ParameterValue& Min() const { return m_min; }
    const ParameterValue& Max() const { return m_max; }

    template <ParameterAlternative T>
    T GetValue() const
    {
        return fwx::GetValue<T>(m_value);
    }

    // Bytes of a value: the element size for the fixed alternatives, 8 for a
    // text whatever its length, count x element size for lists.
    // FWX_ERROR_INVALID_PARAMETER_TYPE "Unexpected parameter type: %u" for
    // an empty value.
    static uint64_t GetSize(const ParameterValue& value);
    // The current value's data: the inline value (0-18; for 18 the address
    // of the handle), the text's zero-terminated characters (19), a list's
    // first element (20-22; null when empty), the handle list object itself
    // (23); null when the value does not hold the parameter's alternative.
    const void* GetDataPtr() const;
    // Whether the object this handle parameter (or an element of this list)
    // held was deleted and nothing was set since.
    bool HeldObjectDeleted() const { return m_objectDeleted; }
    // Called after the deleted object was cleared from the value.
    void MarkObjectDeleted() { m_objectDeleted = true; }
    // The image a handle parameter holds, else null.
    Image* GetImage() const;
    // The object a handle parameter holds (possibly null), else null.
    Object* GetObj() const;

    // Calls every non-empty subscriber slot in order; a subscriber added
    // during the pass is called in the same pass.
    void ValueChanged();
    // Appends a subscriber; its slot index (stable for the parameter's life).
    size_t Subscribe(std::function<void()> callback);
    // Empties slot `index`; slots are never removed.
    void Unsubscribe(size_t index);
    size_t SubscriberSlots() const { return m_subscribers.size(); }

    const uint32_t type;
    const uint64_t size;
    const std::string name;
    const char* const description;
    const uint32_t hasRange;

private:
    ParameterValue m_value;
    ParameterValue m_min;
    ParameterValue m_max;
    std::vector<std::function<void()>> m_subscribers;
    ValueCheck m_check;
    bool m_objectDeleted = false;
};

// A subscription of a filter, pass or define to a parameter; it empties its
// slot when it goes, so that no callback outlives its owner.
class Subscription
{
public:
    Subscription() = default;
    [[nodiscard]] static Subscription Subscribe(std::shared_ptr<FilterParameter> parameter,
                                                std::function<void()> callback);
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();

    size_t Index() const { return m_index; }
    const std::shared_ptr<FilterParameter>& Parameter() const { return m_parameter; }

private:
    size_t m_index = 0;
    std::shared_ptr<FilterParameter> m_parameter;
};
} // namespace fwx
