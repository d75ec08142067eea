// Where properties live.
//
// A node made from a template gets one allocation (a property block) for its
// table of properties, a few spare slots and a little room shared by its
// first properties, and, once that room is used up, a room block with a
// place for a clone of every template key (PropertySet.h, PropertySchema.h).
// The clones are carved out of that room when each key is first reached,
// instead of one heap object per property. Every property, in a block or
// not, is still reached through its own pointer in the node's property set
// and is destroyed through its virtual destructor; what differs is only how
// Property<T>'s class-specific operator new and delete get and return the
// memory:
//
//   - each property is preceded by an 8-byte piece header naming the block it
//     lives in, or null for a property with a heap allocation of its own;
//   - a block filled inside a PropertyBlockScope counts the properties still
//     alive in it plus one for the scope, and is freed when the count reaches
//     zero, so a property replaced early gives back nothing until its
//     neighbours go;
//   - a node's blocks are owned by its property set alone (their count reads
//     kOwnedBlock): every property in them is one the set owns and destroys,
//     before it frees the blocks itself, so they are not counted at all and
//     a property replaced early gives back nothing until its set goes.
//
// The arena that operator new carves from is set only while a node's clone
// or one of its first added properties is made (PropertyRoomScope) or inside
// a PropertyBlockScope, on the calling thread; every other allocation of a
// property (a replacing SetProperty, a clone made by a caller) takes its own
// heap allocation. The
// protocol is the same in every library that compiles the scene graph, so a
// property made by one library may be freed by another.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace ObrinSG {

namespace PropertyStorage {

// Header of a block; the pieces follow it.
// The count is atomic: properties of a counted block may be released on
// several threads at the same time.
struct Block {
    std::atomic<size_t> live;  // properties alive in the block plus one for its owner, or kOwnedBlock
};

// The count of a block that its owner frees (a node's blocks), and of one its
// owner placed in memory of its own (a node's first block, which follows the
// node): their pieces are neither counted when made nor when released.
constexpr size_t kOwnedBlock = ~size_t(0);
constexpr size_t kPlacedBlock = ~size_t(0) - 1;

// Whether the pieces of `block` count their block.
inline bool CountsPieces(const Block* block) noexcept
{
    return block->live.load(std::memory_order_relaxed) < kPlacedBlock;
}

// Header of every property allocation.
struct Piece {
    Block* block;  // null: the property has a heap allocation of its own
};

// Pieces are aligned to 8 bytes, which serves every property whose value
// type is aligned to at most 8 bytes; Property<T> of a more strictly aligned
// type bypasses the storage (Property.h).
constexpr size_t kAlign = 8;
static_assert(sizeof(Block) == kAlign && sizeof(Piece) == kAlign);
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kAlign);

constexpr size_t RoundUp(size_t n) noexcept { return (n + kAlign - 1) & ~(kAlign - 1); }

// The room a property whose value type has `valueSize` bytes takes in a block:
// its piece header and an upper bound of sizeof(Property<T>) (virtual table,
// flag, value at offset 16 at most, dirty flag, type id). Too little room
// only sends properties to the heap; it never breaks anything.
constexpr size_t PieceRoom(size_t valueSize) noexcept
{
    return sizeof(Piece) + RoundUp(16 + valueSize + 1) + 8;
}

// The block being filled on this thread, if any.
struct Arena {
    Block* block = nullptr;
    unsigned char* cursor = nullptr;
    unsigned char* end = nullptr;
};

inline Arena& CurrentArena() noexcept
{
    static thread_local Arena arena;
    return arena;
}

// Memory for one property of `size` bytes: carved from the current arena when
// it has room, else a heap allocation of its own. Throws std::bad_alloc.
inline void* Allocate(size_t size)
{
    const size_t room = sizeof(Piece) + RoundUp(size);
    Arena& arena = CurrentArena();
    Piece* piece;
    if (arena.block != nullptr && size_t(arena.end - arena.cursor) >= room) {
        piece = new (arena.cursor) Piece{arena.block};
        arena.cursor += room;
        if (CountsPieces(arena.block))
            arena.block->live.fetch_add(1, std::memory_order_relaxed);
    } else {
        piece = new (::operator new(room)) Piece{nullptr};
    }
    return piece + 1;
}

// Drops one hold on `block`, freeing it with the last.
inline void DropBlock(Block* block) noexcept
{
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        ::operator delete(block);
    }
}

// A new block of `bytes` bytes after its header, held once by the caller.
// Throws std::bad_alloc.
inline Block* NewBlock(size_t bytes)
{
    return new (::operator new(sizeof(Block) + bytes)) Block{1};
}

// A new block of `bytes` bytes after its header that only its owner frees
// (FreeOwnedBlock), after every property in it is gone. Throws std::bad_alloc.
inline Block* NewOwnedBlock(size_t bytes)
{
    return new (::operator new(sizeof(Block) + bytes)) Block{kOwnedBlock};
}

// A block made in `bytes` bytes at `place` (aligned to kAlign), which its
// owner keeps until FreeOwnedBlock and frees itself afterwards.
inline Block* PlaceOwnedBlock(void* place) noexcept
{
    return new (place) Block{kPlacedBlock};
}

// Ends an owned block, freeing its memory unless the owner placed it.
inline void FreeOwnedBlock(Block* block) noexcept
{
    const bool placed = block->live.load(std::memory_order_relaxed) == kPlacedBlock;
    block->~Block();
    if (!placed)
        ::operator delete(block);
}

// The bytes that follow a block's header.
inline unsigned char* BlockData(Block* block) noexcept
{
    return reinterpret_cast<unsigned char*>(block) + sizeof(Block);
}

// Gives back the memory of a property made by Allocate.
inline void Release(void* property) noexcept
{
    if (property == nullptr)
        return;
    Piece* piece = static_cast<Piece*>(property) - 1;
    Block* block = piece->block;
    if (block == nullptr) {
        ::operator delete(piece);
        return;
    }
    if (CountsPieces(block))
        DropBlock(block);
}

}  // namespace PropertyStorage

// Makes the properties allocated on this thread during its lifetime come out
// of one new block of `bytes` bytes (see PieceRoom). Scopes nest: the previous
// arena comes back at the end. When the block cannot be allocated, or `bytes`
// is 0, properties simply take heap allocations of their own.
class PropertyBlockScope {
public:
    explicit PropertyBlockScope(size_t bytes) noexcept : previous(PropertyStorage::CurrentArena())
    {
        PropertyStorage::Arena& arena = PropertyStorage::CurrentArena();
        arena = {};
        if (bytes == 0)
            return;
        void* raw = ::operator new(sizeof(PropertyStorage::Block) + bytes, std::nothrow);
        if (raw == nullptr)
            return;
        block = new (raw) PropertyStorage::Block{1};
        auto* first = static_cast<unsigned char*>(raw) + sizeof(PropertyStorage::Block);
        arena = {block, first, first + bytes};
    }

    ~PropertyBlockScope()
    {
        PropertyStorage::CurrentArena() = previous;
        if (block != nullptr)
            PropertyStorage::DropBlock(block);
    }

    PropertyBlockScope(const PropertyBlockScope&) = delete;
    PropertyBlockScope& operator=(const PropertyBlockScope&) = delete;

private:
    PropertyStorage::Arena previous;
    PropertyStorage::Block* block = nullptr;
};

// Makes the property allocated on this thread during its lifetime come out of
// `bytes` bytes of room at `room` inside `block`, which the caller holds (a
// slot's room in a node's block). The room has space for that one property
// only: anything its value allocates goes elsewhere. The previous arena comes
// back at the end.
class PropertyRoomScope {
public:
    PropertyRoomScope(PropertyStorage::Block* block, unsigned char* room, size_t bytes) noexcept
        : previous(PropertyStorage::CurrentArena())
    {
        PropertyStorage::CurrentArena() = {block, room, room + bytes};
    }
    ~PropertyRoomScope() { PropertyStorage::CurrentArena() = previous; }

    PropertyRoomScope(const PropertyRoomScope&) = delete;
    PropertyRoomScope& operator=(const PropertyRoomScope&) = delete;

private:
    PropertyStorage::Arena previous;
};

}  // namespace ObrinSG
