// The shared, read-only description of the nodes made from one template.
//
// A node does not copy its template's properties when it is made. Its set
// refers to the template's schema, which holds, for every template key, its
// slot number, a private copy of the template property (the default) and the
// room its clone takes in the node's property block. A node's slot is filled
// with a clone of the default the first time anybody reaches the property
// (PropertySet.h), so making a node costs one block allocation and no clone.
//
// The schema is reference counted: the template holds it, and so does every
// node made from it, which may outlive the template (a graph drops its
// templates before its nodes, and a changed template builds a new schema). The defaults are the schema's own clones, so
// nothing of the template is read once the schema is built.
#pragma once

#include "IProperty.h"
#include "PropertyStorage.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace ObrinSG {

template <typename Key>
class PropertySchema {
    static_assert(std::is_integral_v<Key> || std::is_enum_v<Key>, "property keys are integers");

public:
    static constexpr uint32_t kNoSlot = std::numeric_limits<uint32_t>::max();

    // Builds the schema of the (key, property) pairs of `entries`, in their
    // order, which becomes the slot order. Throws what cloning throws.
    template <typename Range>
    static PropertySchema* Build(const Range& entries)
    {
        std::unique_ptr<PropertySchema> schema(new PropertySchema());
        for (const auto& entry : entries) {
            schema->keys.push_back(entry.first);
            schema->defaults.push_back(entry.second->Clone());
        }
        schema->Layout();
        return schema.release();
    }

    PropertySchema(const PropertySchema&) = delete;
    PropertySchema& operator=(const PropertySchema&) = delete;
    ~PropertySchema() = default;  // through Release

    // The count changes only where a graph's owner already works on the
    // graph alone: when a node is made or destroyed (which changes the
    // graph's node table too) and when a template changes or goes. Those
    // never overlap, so the count is read and written without a locked
    // operation; readers of a node's values never touch it.
    void Acquire() noexcept { refs.store(refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    void Release() noexcept
    {
        const size_t left = refs.load(std::memory_order_relaxed) - 1;
        if (left == 0)
            delete this;
        else
            refs.store(left, std::memory_order_relaxed);
    }

    uint32_t Count() const noexcept { return uint32_t(keys.size()); }
    Key KeyAt(uint32_t slot) const noexcept { return keys[slot]; }
    const IProperty& DefaultAt(uint32_t slot) const noexcept { return *slots[slot].defaultProperty; }
    // The type id of the slot's default, without asking the default.
    uint64_t TypeIdAt(uint32_t slot) const noexcept { return slots[slot].typeId; }
    // Offset of the slot's room from the start of the rooms in a block, and
    // its size.
    size_t RoomOffset(uint32_t slot) const noexcept { return roomOffsets[slot]; }
    size_t RoomSize(uint32_t slot) const noexcept { return roomOffsets[slot + 1] - roomOffsets[slot]; }
    // Bytes of room for a clone of every default.
    size_t RoomBytes() const noexcept { return roomOffsets.back(); }

    // The shared room (PropertySet.h) a node of this schema is given: the
    // most that any creation so far placed there, or `unknown` before the
    // first creation that said. Creations of one type place much the same
    // properties, so later nodes carry no more room than they use; one that
    // places more than the others sends the rest to its room block or the
    // heap, and raises the room of the nodes after it.
    uint32_t CreationRoom(uint32_t unknown) const noexcept
    {
        const uint32_t bytes = creationRoom.load(std::memory_order_relaxed);
        return bytes == kUnknownRoom ? unknown : bytes;
    }
    // Notes that a creation placed `bytes` bytes in the shared room.
    void NoteCreationRoom(uint32_t bytes) noexcept
    {
        uint32_t known = creationRoom.load(std::memory_order_relaxed);
        while ((known == kUnknownRoom || bytes > known) &&
               !creationRoom.compare_exchange_weak(known, bytes, std::memory_order_relaxed)) {
        }
    }

    // The slot of `key`, or kNoSlot.
    uint32_t SlotOf(Key key) const noexcept
    {
        for (size_t i = Hash(key);; i = (i + 1) & mask) {
            const IndexEntry& e = index[i];
            if (e.slot == kNoSlot || e.key == key)
                return e.slot;
        }
    }

private:
    struct IndexEntry {
        Key key;
        uint32_t slot;
    };

    PropertySchema() = default;

    size_t Hash(Key key) const noexcept
    {
        return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> shift);
    }

    // Sizes the index to at most a quarter full (so that most look-ups find
    // their key at the first entry, and an empty entry always exists) and
    // places every key; lays out the rooms and notes the type id of each
    // default.
    void Layout()
    {
        unsigned bits = 3;
        while ((size_t(1) << bits) < 4 * keys.size())
            ++bits;
        shift = 64 - bits;
        mask = (size_t(1) << bits) - 1;
        index.assign(mask + 1, IndexEntry{Key{}, kNoSlot});
        for (uint32_t slot = 0; slot < keys.size(); ++slot) {
            size_t i = Hash(keys[slot]);
            while (index[i].slot != kNoSlot)
                i = (i + 1) & mask;
            index[i] = IndexEntry{keys[slot], slot};
        }
        roomOffsets.assign(keys.size() + 1, 0);
        slots.resize(keys.size());
        for (uint32_t slot = 0; slot < keys.size(); ++slot) {
            roomOffsets[slot + 1] = roomOffsets[slot] + PropertyStorage::PieceRoom(defaults[slot]->GetTypeSize());
            slots[slot] = SlotInfo{defaults[slot].get(), defaults[slot]->GetTypeId()};
        }
    }

    static constexpr uint32_t kUnknownRoom = std::numeric_limits<uint32_t>::max();

    std::atomic<size_t> refs{1};
    std::atomic<uint32_t> creationRoom{kUnknownRoom};
    std::vector<Key> keys;
    std::vector<std::unique_ptr<IProperty>> defaults;
    std::vector<size_t> roomOffsets;
    // Each slot's default and its type id side by side: a reader of a
    // default that has no clone yet finds both in one place.
    struct SlotInfo {
        const IProperty* defaultProperty;
        uint64_t typeId;
    };
    std::vector<SlotInfo> slots;
    std::vector<IndexEntry> index;
    unsigned shift = 61;
    size_t mask = 7;
};

} // namespace ObrinSG
