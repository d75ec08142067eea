// A property holding one value of type T.
#pragma once

#include "IProperty.h"
#include "TypeId.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace ObrinSG {

template <typename T>
class Property final : public IProperty {
    static_assert(!std::is_reference_v<T> && !std::is_const_v<T> && !std::is_array_v<T>,
                  "property values are plain value types");

public:
    explicit Property(T v) : value(std::move(v)), typeId(TypeIdOf<T>()) {}

    std::unique_ptr<IProperty> Clone() const override
    {
        auto copy = std::make_unique<Property<T>>(value);
        copy->dirty = dirty;
        copy->typeId = typeId;
        return copy;
    }

    bool IsDirty() const override { return dirty; }
    void SetDirty() override { dirty = true; }
    void ClearDirty() override { dirty = false; }
    uint64_t GetTypeId() const override { return typeId; }
    size_t GetTypeSize() const override { return sizeof(T); }

    T value;
    bool dirty = false;
    uint64_t typeId;
};

} // namespace ObrinSG
