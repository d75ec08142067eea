// A node's properties: a map from key to one owned, typed property.
#pragma once

#include "HashMap.h"
#include "IProperty.h"
#include "Property.h"
#include "PropertyErrors.h"
#include "TypeId.h"

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace ObrinSG {

template <typename Key>
class PropertySet {
public:
    using Map = FlatHashMap<Key, std::unique_ptr<IProperty>>;
    using const_iterator = typename Map::const_iterator;

    PropertySet() = default;
    PropertySet(PropertySet&&) noexcept = default;
    PropertySet& operator=(PropertySet&&) noexcept = default;
    // Sets are never copied whole: nodes clone their template property by
    // property.
    PropertySet(const PropertySet&) = delete;
    PropertySet& operator=(const PropertySet&) = delete;

    // Adds a new property holding `value` (moved in). Throws
    // property_key_exists_error, leaving the set unchanged, if the key is
    // present.
    template <typename T>
    void AddProperty(const Key& key, T value, bool replaceable = false)
    {
        CheckValueType<T>();
        if (properties.contains(key)) throw property_key_exists_error();
        auto property = std::make_unique<Property<T>>(std::move(value));
        property->replaceable = replaceable;
        // If the table cannot grow, `property` is freed here and the set is
        // unchanged.
        PrepareInsert(properties, false);
        properties.try_emplace(key, std::move(property));
    }

    // The stored value, which callers may also modify in place. Throws
    // property_not_found_error for an absent key and property_type_error when
    // the stored value is not a T.
    template <typename T>
    T& GetProperty(const Key& key) const
    {
        CheckValueType<T>();
        IProperty& stored = GetIProperty(key);
        if (stored.GetTypeId() != TypeIdOf<T>()) throw property_type_error();
        return static_cast<Property<T>&>(stored).value;
    }

    // Stores `value` under an existing key and marks it dirty (also when the
    // value is unchanged). A value of another type replaces the property if
    // it is replaceable (the new one starts clean and stays replaceable) and
    // throws property_type_error otherwise. Never notifies anybody.
    template <typename V>
    void SetProperty(const Key& key, V&& value)
    {
        using T = std::remove_cvref_t<V>;
        CheckValueType<T>();
        auto it = properties.find(key);
        if (it == properties.end()) throw property_not_found_error();
        IProperty& stored = *it->second;
        if (stored.GetTypeId() == TypeIdOf<T>()) {
            auto& typed = static_cast<Property<T>&>(stored);
            typed.value = std::forward<V>(value);
            typed.dirty = true;
            return;
        }
        if (!stored.replaceable) throw property_type_error();
        // Build the replacement first, so that running out of memory leaves
        // the old property in place.
        auto replacement = std::make_unique<Property<T>>(T(std::forward<V>(value)));
        replacement->replaceable = true;
        it->second = std::move(replacement);
    }

    // The property under `key`, or null.
    IProperty* Find(const Key& key) const
    {
        auto it = properties.find(key);
        return it == properties.end() ? nullptr : it->second.get();
    }

    // The property under `key`; throws property_not_found_error if absent.
    IProperty& GetIProperty(const Key& key) const
    {
        auto it = properties.find(key);
        if (it == properties.end()) throw property_not_found_error();
        return *it->second;
    }

    bool HasProperty(const Key& key) const { return properties.contains(key); }
    size_t Size() const { return properties.size(); }

    // Iteration over (key, owned property) pairs, in table order.
    const_iterator begin() const { return properties.begin(); }
    const_iterator end() const { return properties.end(); }

    // Inserts an already built property (used by node creation to insert
    // clones). Throws property_key_exists_error if the key is present.
    void InsertProperty(const Key& key, std::unique_ptr<IProperty> property)
    {
        if (properties.contains(key)) throw property_key_exists_error();
        PrepareInsert(properties, false);
        properties.try_emplace(key, std::move(property));
    }

    // Fills an empty set with clones of every property of `source` (node
    // creation). The table is sized once for all of them, and the keys of a
    // set are distinct, so each clone goes in with a single probe.
    void InsertClonesOf(const PropertySet& source)
    {
        if (!properties.empty()) throw property_key_exists_error();
        Reserve(source.Size());
        for (const auto& [key, property] : source.properties)
            properties.try_emplace(key, property->Clone());
    }

    // Makes room for `count` properties; a failed allocation changes nothing.
    void Reserve(size_t count) { ReserveSafely(properties, count); }

private:
    template <typename T>
    static constexpr void CheckValueType()
    {
        static_assert(!std::is_array_v<T>, "store a std::string or a pointer, not an array");
        static_assert(!std::is_same_v<std::decay_t<T>, const char*> && !std::is_same_v<std::decay_t<T>, char*>,
                      "store texts as std::string");
    }

    Map properties;
};

} // namespace ObrinSG
