// A property holding one value of type T.
#pragma once

#include "IProperty.h"
#include "PropertyStorage.h"
#include "TypeId.h"

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace ObrinSG {

template <typename T>
class Property final : public IProperty {
    static_assert(!std::is_reference_v<T> && !std::is_const_v<T> && !std::is_array_v<T>,
                  "property values are plain value types");
    static constexpr bool kInStorage = alignof(T) <= PropertyStorage::kAlign;

public:
    // Properties are allocated through the property storage, which puts the
    // clones of a node's template into one block (PropertyStorage.h); values
    // aligned more strictly than the storage's pieces take the aligned heap.
    static void* operator new(size_t size)
    {
        if constexpr (kInStorage)
            return PropertyStorage::Allocate(size);
        else
            return ::operator new(size, std::align_val_t(alignof(T)));
    }
    static void operator delete(void* p) noexcept
    {
        if constexpr (kInStorage)
            PropertyStorage::Release(p);
        else
            ::operator delete(p, std::align_val_t(alignof(T)));
    }

    explicit Property(T v) : value(std::move(v)), typeId(TypeIdOf<T>()) {}
    // The value made straight from `args`, without a temporary.
    template <typename... Args>
    explicit Property(std::in_place_t, Args&&... args) : value(std::forward<Args>(args)...), typeId(TypeIdOf<T>())
    {
    }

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

// The bytes a Property<T> made by PlaceProperty takes: its piece header and
// the property.
template <typename T>
inline constexpr size_t kPlacedPropertyBytes = sizeof(PropertyStorage::Piece) + PropertyStorage::RoundUp(sizeof(Property<T>));

// Whether a Property<T> may live in a block (its value is aligned to at most
// the pieces' alignment).
template <typename T>
inline constexpr bool kPlaceableProperty = alignof(T) <= PropertyStorage::kAlign;

// Makes a Property<T> holding `value` in kPlacedPropertyBytes<T> bytes at
// `room` inside `block`, exactly as Property<T>'s operator new would carve it
// from an arena over that room, without going through the arena. A throwing
// constructor leaves the room unused.
template <typename T, typename V>
Property<T>* PlaceProperty(PropertyStorage::Block* block, unsigned char* room, V&& value)
{
    static_assert(kPlaceableProperty<T>, "only properties aligned like the pieces live in blocks");
    ::new (static_cast<void*>(room)) PropertyStorage::Piece{block};
    return ::new (static_cast<void*>(room + sizeof(PropertyStorage::Piece))) Property<T>(std::in_place, std::forward<V>(value));
}

} // namespace ObrinSG
