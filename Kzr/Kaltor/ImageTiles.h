#pragma once

// The UDIM tile tables of a context's images hold plain pointers to their tile
// images. This index answers the reverse question, which tables name a given
// image under which tile indices, so that deleting an image costs in
// proportion to the tables that name it rather than to the images of the
// context. Each context keeps one, and every change of a tile table goes
// through it.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <ObrinSG.h>

// The user pointer of a tile-table notification: the tile index itself.
inline void* TileIndexAsPointer(uint32_t index) noexcept
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(index));
}

class UdimTileIndex
{
public:
    // Records that entry `tile` of `table` names `image`. May throw
    // std::bad_alloc, before anything changes.
    void Add(SGNode* image, SGNode* table, uint32_t tile);

    // Forgets that entry `tile` of `table` names `image` (null: nothing).
    void Remove(SGNode* image, SGNode* table, uint32_t tile) noexcept;

    // Before `image` is deleted: removes it from the tile table of every
    // other image that names it, under whatever indices, forgets the entries
    // of its own table, and then announces each removal the way
    // kzrImageSetUDIM announces one (the table's image, key KZR_IMAGE_UDIM and
    // the tile index as the user pointer). All tables are consistent before
    // the first announcement; an engine failure during the announcements
    // propagates.
    void RemoveImage(SGNode* image);

private:
    struct Use
    {
        SGNode* table;
        uint32_t tile;
    };

    std::unordered_map<const SGNode*, std::vector<Use>> m_uses;
};
