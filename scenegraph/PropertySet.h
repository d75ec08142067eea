// A node's properties: a map from key to one owned, typed property.
//
// A set made by AdoptTemplate (every node of a graph) keeps the template's
// keys in the template's shared schema (PropertySchema.h) and its own
// properties in one table of pointers, one per template key, inside its
// property block (PropertyStorage.h), which a node carries right after
// itself (SceneGraph.h). A key starts out as the template's
// default and gets the node's own clone of it the first time anybody reaches
// it, through any look-up, a setter or iteration; from then on it behaves
// exactly like a property cloned at creation.
//
// The block also holds a few spare slots for the first keys added
// afterwards (the references every object gets at creation) and a little
// shared room, which the first clones and added properties take in turn.
// The room is as large as what the creations of the node's type have placed
// there so far (PropertySchema::CreationRoom), at most kSharedRoom bytes.
// Once that is used up, the set allocates its room block, with a place for
// a clone of every template key. So a node that is made and deleted without
// being read takes one allocation with its node, and a node that is read
// through takes one more.
// Further added keys, and every key of a set built by hand (the templates
// themselves), live in a hash map, which a set allocates with its first such
// key (most nodes never need one).
#pragma once

#include "HashMap.h"
#include "IProperty.h"
#include "Property.h"
#include "PropertyErrors.h"
#include "PropertySchema.h"
#include "PropertyStorage.h"
#include "TypeId.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace ObrinSG {

template <typename Key>
class PropertySet {
public:
    using Map = FlatHashMap<Key, std::unique_ptr<IProperty>>;
    using Schema = PropertySchema<Key>;
    // What iteration yields: the key and the property, which the set owns.
    using Entry = std::pair<Key, IProperty*>;

    class const_iterator;

    PropertySet() = default;
    // A node's own set is never moved out of its node: its block may live in
    // the node's allocation (AdoptTemplate).
    PropertySet(PropertySet&& other) noexcept
        : schema(std::exchange(other.schema, nullptr)), block(std::exchange(other.block, nullptr)),
          rooms(std::exchange(other.rooms, nullptr)), added(std::exchange(other.added, 0)),
          sharedUsed(std::exchange(other.sharedUsed, 0)), sharedRoom(std::exchange(other.sharedRoom, 0)),
          peekable(std::exchange(other.peekable, false)), missed(std::exchange(other.missed, 0)), keyCount(std::exchange(other.keyCount, 0)),
          filled(std::exchange(other.filled, 0)),
          ownSchema(std::exchange(other.ownSchema, nullptr)), map(std::move(other.map))
    {
    }
    PropertySet& operator=(PropertySet&& other) noexcept
    {
        if (this != &other) {
            PropertySet gone(std::move(*this));
            schema = std::exchange(other.schema, nullptr);
            block = std::exchange(other.block, nullptr);
            added = std::exchange(other.added, 0);
            rooms = std::exchange(other.rooms, nullptr);
            sharedUsed = std::exchange(other.sharedUsed, 0);
            sharedRoom = std::exchange(other.sharedRoom, 0);
            peekable = std::exchange(other.peekable, false);
            missed = std::exchange(other.missed, 0);
            keyCount = std::exchange(other.keyCount, 0);
            filled = std::exchange(other.filled, 0);
            ownSchema = std::exchange(other.ownSchema, nullptr);
            map = std::move(other.map);
        }
        return *this;
    }
    // Sets are never copied whole: nodes take their template's schema.
    PropertySet(const PropertySet&) = delete;
    PropertySet& operator=(const PropertySet&) = delete;

    ~PropertySet()
    {
        if (schema != nullptr) {
            // The schema goes first: nothing below reads it, and the clones
            // are the set's own.
            const uint32_t n = keyCount;
            IProperty** own = Pointers();
            IProperty** spare = SpareProperties();
            const OwnRooms ownRooms{block, BlockBytes(n, sharedRoom), rooms, rooms != nullptr ? RoomBlockBytes() : 0};
            schema->Release();
            // The filled slots among the first 64 are known; any further
            // ones are looked for.
            for (uint64_t bits = filled; bits != 0; bits &= bits - 1)
                ownRooms.End(own[std::countr_zero(bits)]);
            for (uint32_t i = kFilledBits; i < n; ++i) {
                if (own[i] != nullptr) ownRooms.End(own[i]);
            }
            for (uint32_t i = 0; i < added; ++i) ownRooms.End(spare[i]);
            if (rooms != nullptr) PropertyStorage::FreeOwnedBlock(rooms);
            PropertyStorage::FreeOwnedBlock(block);
        }
        DropOwnSchema();
    }

    // Adds a new property holding `value` (moved in). Throws
    // property_key_exists_error, leaving the set unchanged, if the key is
    // present.
    template <typename T>
    void AddProperty(const Key& key, T value, bool replaceable = false)
    {
        CheckValueType<T>();
        if (HasProperty(key)) throw property_key_exists_error();
        if (schema != nullptr && added < kSpareSlots) {
            // A spare slot of the block, and shared room when there is enough.
            Property<T>* property = nullptr;
            if constexpr (kPlaceableProperty<T>) {
                if (unsigned char* room = TakeSharedRoom(kPlacedPropertyBytes<T>))
                    property = PlaceProperty<T>(block, room, std::move(value));
            }
            if (property == nullptr) property = new Property<T>(std::move(value));
            property->replaceable = replaceable;
            new (&SpareKeys()[added]) Key(key);
            SpareProperties()[added] = property;
            ++added;
            return;
        }
        auto property = std::make_unique<Property<T>>(std::move(value));
        property->replaceable = replaceable;
        // If the table cannot be made or grow, `property` is freed here and
        // the set is unchanged.
        Map& keyed = OwnMap();
        PrepareInsert(keyed, false);
        keyed.try_emplace(key, std::move(property));
        DropOwnSchema();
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
        if (exclusive && StoreFirst<T, V>(key, value)) {
            DropOwnSchema();
            return;
        }
        IProperty& stored = GetIProperty(key);
        DropOwnSchema();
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
        Replace(key, std::move(replacement));
    }

    // The property under `key`, or null. A template key or spare slot of a
    // node, the common cases, is found inline; keys in the map out of line.
    IProperty* Find(const Key& key) const
    {
        if (schema != nullptr) [[likely]] {
            const uint32_t slot = schema->SlotOf(key);
            if (slot != Schema::kNoSlot) [[likely]]
                return &Materialize(slot);
            // Then the spare slots, which hold the keys every object gets.
            if (IProperty* const* extra = AddedSlot(key)) return *extra;
            if (NoMapKeys()) return nullptr;
        }
        return FindInMap(key);
    }

    // A property found for reading, with the id of its value type; none
    // found, a null property and the id 0.
    struct Peeked {
        const IProperty* property = nullptr;
        uint64_t typeId = 0;
    };

    // The template key `key` of a node for reading only: the node's own
    // property or, while the node has none, the template's default, which
    // holds the value a clone would hold, with the id of its value type (the
    // schema's, as the node's template keys keep their types unless a
    // replaceable property was replaced); a key another thread is cloning
    // right now still holds the default's value, which the default gives. A
    // null property for any other key and for a node whose template keys
    // were ever retyped: the caller then takes Find.
    // Clones nothing, allocates nothing, calls nothing and never throws, so a
    // getter can answer from it before it needs any error handling.
    [[gnu::always_inline]] Peeked Peek(const Key& key) const noexcept
    {
        if (!peekable) [[unlikely]] return {};
        const uint32_t slot = schema->SlotOf(key);
        if (slot == Schema::kNoSlot) [[unlikely]] return {};
        const IProperty* own = std::atomic_ref<IProperty*>(Pointers()[slot]).load(std::memory_order_acquire);
        // Both read, one kept: whether a node has its own property of a key
        // is as likely as not, so no branch on it. Null and Busy() are the
        // two addresses below every property.
        const IProperty* fallback = &schema->DefaultAt(slot);
        const bool reached = __builtin_expect_with_probability(reinterpret_cast<uintptr_t>(own) > reinterpret_cast<uintptr_t>(Busy()), 1, 0.5);
        return {reached ? own : fallback, schema->TypeIdAt(slot)};
    }

    // The property under `key`; throws property_not_found_error if absent.
    IProperty& GetIProperty(const Key& key) const
    {
        IProperty* p = Find(key);
        if (p == nullptr) throw property_not_found_error();
        return *p;
    }

    bool HasProperty(const Key& key) const
    {
        if (schema != nullptr && (schema->SlotOf(key) != Schema::kNoSlot || AddedSlot(key) != nullptr)) return true;
        return !NoMapKeys() && map->contains(key);
    }
    size_t Size() const { return SlotCount() + (map != nullptr ? map->size() : 0); }

    // Iteration over (key, property) pairs: the template's keys in template
    // order, then the added ones (those in spare slots first).
    const_iterator begin() const
    {
        return const_iterator(this, 0, map != nullptr ? map->begin() : typename Map::const_iterator());
    }
    const_iterator end() const
    {
        return const_iterator(this, SlotCount(), map != nullptr ? map->end() : typename Map::const_iterator());
    }

    // Inserts an already built property. Throws property_key_exists_error if
    // the key is present.
    void InsertProperty(const Key& key, std::unique_ptr<IProperty> property)
    {
        if (HasProperty(key)) throw property_key_exists_error();
        Map& keyed = OwnMap();
        PrepareInsert(keyed, false);
        keyed.try_emplace(key, std::move(property));
        DropOwnSchema();
    }

    // The bytes of the property block a set made from `source` takes now,
    // for a caller that places it (AdoptTemplate). Builds the schema of
    // `source` if need be.
    static size_t BlockBytes(const PropertySet& source)
    {
        const Schema& shared = source.SchemaOf();
        return BlockBytes(shared.Count(), shared.CreationRoom(kSharedRoom));
    }

    // Gives an empty set every property of `source` (node creation): the
    // set takes the template's schema, built on first use, and its own
    // property block; the clones themselves are made when each property is
    // first reached. With `place`, the block is made there: the `placeBytes`
    // bytes, aligned to 8, that BlockBytes(source) gave, which the caller
    // keeps until the set is gone and then frees itself (a node's block
    // follows the node). Throws property_key_exists_error on a set that is
    // not empty, std::invalid_argument for a place too small for the block.
    // A failure leaves the set empty.
    void AdoptTemplate(const PropertySet& source, void* place = nullptr, size_t placeBytes = 0)
    {
        if (Size() != 0) throw property_key_exists_error();
        Schema& shared = source.SchemaOf();
        const uint32_t n = shared.Count();
        // The room of a placed block is what its caller was told (the
        // type's room may have grown since, on another thread).
        const size_t fixed = BlockBytes(n, 0);
        if (place != nullptr && placeBytes < fixed) throw std::invalid_argument("property block too small");
        const size_t room = place != nullptr ? std::min(placeBytes - fixed, kSharedRoom) : shared.CreationRoom(kSharedRoom);
        shared.Acquire();
        PropertyStorage::Block* fresh;
        try {
            fresh = place != nullptr ? PropertyStorage::PlaceOwnedBlock(place)
                                     : PropertyStorage::NewOwnedBlock(RoomStart(n) + room);
        } catch (...) {
            shared.Release();
            throw;
        }
        std::memset(PropertyStorage::BlockData(fresh) + kPointersStart, 0, size_t(n) * sizeof(IProperty*));
        schema = &shared;
        block = fresh;
        keyCount = n;
        sharedRoom = uint16_t(room);
        peekable = true;
    }

    // The bytes of the set's property block when the block was placed at
    // `place` (AdoptTemplate), else 0.
    size_t PlacedBlockBytes(const void* place) const noexcept
    {
        return schema != nullptr && static_cast<const void*>(block) == place ? BlockBytes(keyCount, sharedRoom) : 0;
    }

    // Makes room for `count` added properties; a failed allocation changes
    // nothing.
    void Reserve(size_t count)
    {
        if (count != 0) ReserveSafely(OwnMap(), count);
    }

    // Declares, for its lifetime, that only the calling thread can reach the
    // set (a node being initialised before anybody hears of it): its first
    // clones and added properties then take their room with plain loads and
    // stores instead of atomic operations. Scopes do not nest.
    class ExclusiveScope {
    public:
        explicit ExclusiveScope(PropertySet& s) noexcept : set(s) { set.exclusive = true; }
        // What the initialisation placed, or wanted to place, in the shared
        // room sizes the room of the type's later nodes. A node given less
        // than the most room got the type's room as it stood, so only what
        // found no room can raise it.
        ~ExclusiveScope()
        {
            set.exclusive = false;
            if (set.missed != 0 || set.sharedRoom == kSharedRoom) [[unlikely]]
                set.NoteCreationRoom();
        }
        ExclusiveScope(const ExclusiveScope&) = delete;
        ExclusiveScope& operator=(const ExclusiveScope&) = delete;

    private:
        PropertySet& set;
    };

private:
    // Spare slots of a node's block for keys added after creation, and the
    // most room shared by the first clones and added properties (what a node
    // gets while its type's creations are not yet known).
    static constexpr uint32_t kSpareSlots = 4;
    static constexpr size_t kSharedRoom = 256;
    static_assert(kSharedRoom <= std::numeric_limits<uint16_t>::max());

    // Slots below this are tracked in `filled`.
    static constexpr uint32_t kFilledBits = 64;
    static constexpr uint64_t FilledBit(uint32_t slot) noexcept
    {
        return slot < kFilledBits ? uint64_t(1) << slot : 0;
    }

    static IProperty* Busy() noexcept { return reinterpret_cast<IProperty*>(alignof(IProperty)); }

    // Layout of a node's block: the keys of the spare slots, their
    // properties, a pointer per template key (null while the property is
    // still the template's default, Busy() while a thread is cloning it), the
    // shared room. The slots and pointers sit at fixed offsets from the
    // block's start.
    static_assert(std::is_trivially_copyable_v<Key> && alignof(Key) <= PropertyStorage::kAlign);
    static constexpr size_t kSparePropertiesStart = PropertyStorage::RoundUp(kSpareSlots * sizeof(Key));
    static constexpr size_t kPointersStart = kSparePropertiesStart + kSpareSlots * sizeof(IProperty*);
    static constexpr size_t RoomStart(uint32_t count) noexcept
    {
        return PropertyStorage::RoundUp(kPointersStart + size_t(count) * sizeof(IProperty*));
    }
    // The bytes of a node's block, header included, for `count` template keys
    // and `room` bytes of shared room.
    static constexpr size_t BlockBytes(uint32_t count, size_t room) noexcept
    {
        return sizeof(PropertyStorage::Block) + RoomStart(count) + room;
    }
    // The bytes of the room block, header included.
    size_t RoomBlockBytes() const noexcept { return sizeof(PropertyStorage::Block) + schema->RoomBytes(); }

    // The set's two blocks, as the set goes. A property inside one of them
    // was made there by the set, and its memory goes with the block: only its
    // destructor runs (its operator delete would do nothing with it). Any
    // other property has its own allocation and is deleted.
    struct OwnRooms {
        const PropertyStorage::Block* block;
        size_t blockBytes;
        const PropertyStorage::Block* rooms;  // may be null, with roomsBytes 0
        size_t roomsBytes;

        void End(IProperty* p) const noexcept
        {
            const uintptr_t at = reinterpret_cast<uintptr_t>(p);
            if (at - reinterpret_cast<uintptr_t>(block) < blockBytes || at - reinterpret_cast<uintptr_t>(rooms) < roomsBytes)
                p->~IProperty();
            else
                delete p;
        }
    };

    // `bytes` of the shared room, or null when it has not that many left
    // (noted while the node is initialised).
    // Readers filling keys on several threads may take room at once.
    [[gnu::always_inline]] unsigned char* TakeSharedRoom(size_t bytes) const noexcept
    {
        unsigned char* const room = PropertyStorage::BlockData(block) + RoomStart(keyCount);
        if (exclusive) {
            if (bytes > size_t(sharedRoom - sharedUsed)) {
                missed = uint16_t(std::min(size_t(missed) + bytes, kSharedRoom));
                return nullptr;
            }
            sharedUsed = uint16_t(sharedUsed + bytes);
            return room + sharedUsed - bytes;
        }
        std::atomic_ref<uint16_t> used(sharedUsed);
        uint16_t at = used.load(std::memory_order_relaxed);
        do {
            if (bytes > size_t(sharedRoom - at)) return nullptr;
        } while (!used.compare_exchange_weak(at, uint16_t(at + bytes), std::memory_order_relaxed));
        return room + at;
    }

    // The room block, allocated when first needed (possibly by racing
    // readers, of which one wins). Throws std::bad_alloc.
    PropertyStorage::Block* RoomBlock() const
    {
        if (exclusive) {
            if (rooms == nullptr) rooms = PropertyStorage::NewOwnedBlock(schema->RoomBytes());
            return rooms;
        }
        std::atomic_ref<PropertyStorage::Block*> ref(rooms);
        PropertyStorage::Block* r = ref.load(std::memory_order_acquire);
        if (r != nullptr) return r;
        PropertyStorage::Block* fresh = PropertyStorage::NewOwnedBlock(schema->RoomBytes());
        if (ref.compare_exchange_strong(r, fresh, std::memory_order_acq_rel)) return fresh;
        PropertyStorage::FreeOwnedBlock(fresh);
        return r;
    }

    IProperty** Pointers() const noexcept
    {
        return reinterpret_cast<IProperty**>(PropertyStorage::BlockData(block) + kPointersStart);
    }
    Key* SpareKeys() const noexcept { return reinterpret_cast<Key*>(PropertyStorage::BlockData(block)); }
    IProperty** SpareProperties() const noexcept
    {
        return reinterpret_cast<IProperty**>(PropertyStorage::BlockData(block) + kSparePropertiesStart);
    }
    // Template keys and filled spare slots (both 0 without a schema).
    uint32_t SlotCount() const noexcept { return keyCount + added; }

    // The property pointer of the filled spare slot of `key`, or null (a set
    // with a schema).
    IProperty** AddedSlot(const Key& key) const noexcept
    {
        const Key* keys = SpareKeys();
        for (uint32_t i = 0; i != added; ++i)
            if (keys[i] == key) return SpareProperties() + i;
        return nullptr;
    }

    // Tells the schema what the node's initialisation placed, or wanted to
    // place, in the shared room.
    [[gnu::noinline]] void NoteCreationRoom() noexcept
    {
        if (schema != nullptr)
            schema->NoteCreationRoom(uint32_t(std::min(size_t(sharedUsed) + missed, kSharedRoom)));
        missed = 0;
    }

    // Whether no key lives in the hash map.
    bool NoMapKeys() const noexcept { return map == nullptr || map->empty(); }

    // The hash map, made when first needed. Throws std::bad_alloc.
    Map& OwnMap()
    {
        if (map == nullptr) map = std::make_unique<Map>();
        return *map;
    }

    // The property under `key` among the keys in the hash map, or null.
    [[gnu::noinline]] IProperty* FindInMap(const Key& key) const
    {
        if (NoMapKeys()) return nullptr;
        auto it = map->find(key);
        return it == map->end() ? nullptr : it->second.get();
    }

    // The node's own property of template key `i`, cloned from the default
    // into its room when first reached. Readers on several threads may race
    // here: one clones, the others wait for it; a clone that throws leaves
    // the key as it was.
    IProperty& Materialize(uint32_t i) const
    {
        IProperty* p = std::atomic_ref<IProperty*>(Pointers()[i]).load(std::memory_order_acquire);
        if (p != nullptr && p != Busy()) [[likely]]
            return *p;
        return MaterializeSlowly(i);
    }

    [[gnu::noinline]] IProperty& MaterializeSlowly(uint32_t i) const
    {
        if (exclusive) {
            IProperty*& own = Pointers()[i];
            if (own == nullptr) {
                own = CloneDefault(i).release();
                filled |= FilledBit(i);
            }
            return *own;
        }
        std::atomic_ref<IProperty*> state(Pointers()[i]);
        IProperty* p = state.load(std::memory_order_acquire);
        while (p == nullptr || p == Busy()) {
            if (p == nullptr && state.compare_exchange_weak(p, Busy(), std::memory_order_acquire)) {
                std::unique_ptr<IProperty> clone;
                try {
                    clone = CloneDefault(i);
                } catch (...) {
                    state.store(nullptr, std::memory_order_release);
                    throw;
                }
                p = clone.release();
                if (const uint64_t bit = FilledBit(i))
                    std::atomic_ref<uint64_t>(filled).fetch_or(bit, std::memory_order_relaxed);
                state.store(p, std::memory_order_release);
                return *p;
            }
            if (p == Busy()) std::this_thread::yield();
            p = state.load(std::memory_order_acquire);
        }
        return *p;
    }

    // The first store into a template key of a node that only this thread
    // reaches (its initialisation): when the key still holds its default and
    // the default holds a T, the node's own property is made with `value`
    // straight away, where its clone would have gone, instead of cloning the
    // default and overwriting it. The result is the same: a clean clone is
    // never replaceable, and SetProperty marks it dirty. False, with nothing
    // changed, when the key needs the general path.
    template <typename T, typename V>
    bool StoreFirst(const Key& key, std::remove_reference_t<V>& value)
    {
        if constexpr (!kPlaceableProperty<T>) {
            return false;
        } else {
            if (schema == nullptr) return false;
            const uint32_t slot = schema->SlotOf(key);
            if (slot == Schema::kNoSlot || Pointers()[slot] != nullptr) return false;
            if (schema->TypeIdAt(slot) != TypeIdOf<T>()) return false;
            constexpr size_t bytes = kPlacedPropertyBytes<T>;
            PropertyStorage::Block* owner = block;
            unsigned char* room = TakeSharedRoom(bytes);
            if (room == nullptr) {
                if (bytes > schema->RoomSize(slot)) return false;
                owner = RoomBlock();
                room = PropertyStorage::BlockData(owner) + schema->RoomOffset(slot);
            }
            Property<T>* property = PlaceProperty<T>(owner, room, std::forward<V>(value));
            property->dirty = true;
            Pointers()[slot] = property;
            filled |= FilledBit(slot);
            return true;
        }
    }

    // A clone of the default of template key `i` in its room: shared room
    // while there is enough, else its place in the room block.
    std::unique_ptr<IProperty> CloneDefault(uint32_t i) const
    {
        const size_t bytes = schema->RoomSize(i);
        PropertyStorage::Block* owner = block;
        unsigned char* room = TakeSharedRoom(bytes);
        if (room == nullptr) {
            owner = RoomBlock();
            room = PropertyStorage::BlockData(owner) + schema->RoomOffset(i);
        }
        PropertyRoomScope scope(owner, room, bytes);
        return schema->DefaultAt(i).Clone();
    }

    // The key and property of position `i`: a template key, then the spare
    // slots.
    Entry EntryAt(uint32_t i) const
    {
        const uint32_t n = keyCount;
        return i < n ? Entry(schema->KeyAt(i), &Materialize(i)) : Entry(SpareKeys()[i - n], SpareProperties()[i - n]);
    }

    // Puts `replacement` in place of the property under `key`, which exists.
    void Replace(const Key& key, std::unique_ptr<IProperty> replacement)
    {
        if (schema != nullptr) {
            const uint32_t slot = schema->SlotOf(key);
            if (slot != Schema::kNoSlot) {
                IProperty* old = &Materialize(slot);
                peekable = false;
                std::atomic_ref<IProperty*>(Pointers()[slot]).store(replacement.release(),
                                                                         std::memory_order_release);
                delete old;
                return;
            }
            if (IProperty** extra = AddedSlot(key)) {
                delete std::exchange(*extra, replacement.release());
                return;
            }
        }
        map->find(key)->second = std::move(replacement);
    }

    // The schema of this set used as a template, built from its properties
    // on first use and kept until a key is added or a setter runs. Templates
    // do not change once nodes are made from them; a value changed in place
    // through GetProperty after that reaches later nodes only once the
    // schema is rebuilt.
    Schema& SchemaOf() const
    {
        if (ownSchema == nullptr) ownSchema = Schema::Build(*this);
        return *ownSchema;
    }

    void DropOwnSchema() noexcept
    {
        if (ownSchema != nullptr) std::exchange(ownSchema, nullptr)->Release();
    }

    template <typename T>
    static constexpr void CheckValueType()
    {
        static_assert(!std::is_array_v<T>, "store a std::string or a pointer, not an array");
        static_assert(!std::is_same_v<std::decay_t<T>, const char*> && !std::is_same_v<std::decay_t<T>, char*>,
                      "store texts as std::string");
    }

    Schema* schema = nullptr;                  // the template's schema (nodes)
    PropertyStorage::Block* block = nullptr;   // pointers, spare slots, shared room (nodes)
    mutable PropertyStorage::Block* rooms = nullptr;  // a room per template key (nodes)
    uint32_t added = 0;                        // filled spare slots (nodes)
    mutable uint16_t sharedUsed = 0;           // bytes of the shared room in use (nodes)
    uint16_t sharedRoom = 0;                   // bytes of the shared room (nodes)
    bool exclusive = false;                    // reached by one thread only (ExclusiveScope)
    bool peekable = false;                     // a node whose template keys hold their defaults' types (Peek)
    mutable uint16_t missed = 0;               // bytes that found no shared room while exclusive
    uint32_t keyCount = 0;                     // the schema's keys (nodes)
    mutable uint64_t filled = 0;               // template slots below kFilledBits holding a clone (nodes)
    mutable Schema* ownSchema = nullptr;       // this set's schema as a template
    std::unique_ptr<Map> map;                  // keys outside the schema, once there is one

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = Entry;
        struct pointer {
            Entry entry;
            const Entry* operator->() const { return &entry; }
        };

        const_iterator() = default;

        Entry operator*() const
        {
            if (slot < set->SlotCount()) return set->EntryAt(slot);
            return Entry(rest->first, rest->second.get());
        }
        pointer operator->() const { return pointer{**this}; }

        const_iterator& operator++()
        {
            if (slot < set->SlotCount())
                ++slot;
            else
                ++rest;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        // Without a hash map, the positions alone tell iterators apart.
        bool operator==(const const_iterator& o) const
        {
            return slot == o.slot && (set == nullptr || set->map == nullptr || rest == o.rest);
        }

    private:
        friend class PropertySet;
        const_iterator(const PropertySet* s, uint32_t i, typename Map::const_iterator r) : set(s), slot(i), rest(r) {}

        const PropertySet* set = nullptr;
        uint32_t slot = 0;
        typename Map::const_iterator rest;
    };
};

} // namespace ObrinSG
