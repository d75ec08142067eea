#include "ImageTiles.h"

#include <utility>

namespace {

// The tile table of `image`, or null for a node without one.
SGUIntNodeMap* TableOf(SGNode* image) noexcept
{
    ObrinSG::IProperty* property = image->properties.Find(KZR_IMAGE_UDIM);
    if (!property || property->GetTypeId() != ObrinSG::TypeIdOf<SGUIntNodeMap>())
        return nullptr;
    return &static_cast<ObrinSG::Property<SGUIntNodeMap>*>(property)->value;
}

} // namespace

void UdimTileIndex::Add(SGNode* image, SGNode* table, uint32_t tile)
{
    m_uses[image].push_back({table, tile});
}

void UdimTileIndex::Remove(SGNode* image, SGNode* table, uint32_t tile) noexcept
{
    if (!image)
        return;
    auto found = m_uses.find(image);
    if (found == m_uses.end())
        return;
    std::vector<Use>& uses = found->second;
    for (size_t i = 0; i < uses.size(); ++i) {
        if (uses[i].table == table && uses[i].tile == tile) {
            uses[i] = uses.back();
            uses.pop_back();
            break;
        }
    }
    if (uses.empty())
        m_uses.erase(found);
}

void UdimTileIndex::RemoveImage(SGNode* image)
{
    // Its own table goes with it: the images it names forget it.
    if (SGUIntNodeMap* own = TableOf(image)) {
        for (const auto& [tile, target] : *own) {
            if (target != image)
                Remove(target, image, tile);
        }
    }

    auto found = m_uses.find(image);
    if (found == m_uses.end())
        return;
    std::vector<Use> removals = std::move(found->second);
    m_uses.erase(found);

    // Erase every entry first, then announce, so that the tables are whole
    // whatever an engine does.
    for (const Use& use : removals) {
        if (use.table == image)
            continue;
        if (SGUIntNodeMap* table = TableOf(use.table))
            table->erase(use.tile);
    }
    for (const Use& use : removals) {
        if (use.table != image)
            use.table->NotifyPropertyChanged(KZR_IMAGE_UDIM, TileIndexAsPointer(use.tile));
    }
}
