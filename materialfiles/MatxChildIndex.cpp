#include "MatxChildIndex.h"

namespace {

// The key of a (tag, name) pair: neither part holds a NUL byte, since both
// come from XML text.
std::string TagAndName(std::string_view tag, std::string_view name)
{
    std::string key;
    key.reserve(tag.size() + 1 + name.size());
    key.append(tag).push_back('\0');
    key.append(name);
    return key;
}

// Records with this many children or fewer are searched in place: a scan of a
// few children is cheaper than an index, and costs a bounded time all the same.
constexpr size_t kScannedChildren = 16;

template <typename Match>
nodeXPtr Scan(const nodeX& parent, Match match)
{
    for (const nodeXPtr& child : parent.children)
        if (match(*child))
            return child;
    return nullptr;
}

} // namespace

const MatxChildIndex::Entry& MatxChildIndex::EntryOf(const nodeX& parent)
{
    auto [it, added] = m_entries.try_emplace(&parent);
    if (!added)
        return it->second;
    Entry& entry = it->second;
    const auto& children = parent.children;
    // try_emplace keeps the first child under each key: the one a search in
    // document order finds.
    for (size_t i = 0; i < children.size(); ++i) {
        const nodeX& child = *children[i];
        entry.byName.try_emplace(child.name, i);
        entry.byTagAndName.try_emplace(TagAndName(child.tag, child.name), i);
        if (child.tag == "nodedef")
            entry.definitionOf.try_emplace(child.node, i);
        else if (child.tag == "nodegraph")
            entry.implementationOf.try_emplace(child.nodeDef, i);
    }
    m_indexedChildren += children.size();
    return entry;
}

nodeXPtr MatxChildIndex::Child(const nodeX* parent, const std::unordered_map<std::string_view, size_t>& map,
                               std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : parent->children[found->second];
}

nodeXPtr MatxChildIndex::ByName(const nodeX* parent, std::string_view name)
{
    if (!parent)
        return nullptr;
    if (parent->children.size() <= kScannedChildren)
        return Scan(*parent, [&](const nodeX& c) { return c.name == name; });
    const Entry& entry = EntryOf(*parent);
    return Child(parent, entry.byName, name);
}

nodeXPtr MatxChildIndex::ByTagAndName(const nodeX* parent, std::string_view tag, std::string_view name)
{
    if (!parent)
        return nullptr;
    if (parent->children.size() <= kScannedChildren)
        return Scan(*parent, [&](const nodeX& c) { return c.tag == tag && c.name == name; });
    const Entry& entry = EntryOf(*parent);
    const auto found = entry.byTagAndName.find(TagAndName(tag, name));
    return found == entry.byTagAndName.end() ? nullptr : parent->children[found->second];
}

nodeXPtr MatxChildIndex::DefinitionOf(const nodeX* parent, std::string_view category)
{
    if (!parent)
        return nullptr;
    if (parent->children.size() <= kScannedChildren)
        return Scan(*parent, [&](const nodeX& c) { return c.tag == "nodedef" && c.node == category; });
    const Entry& entry = EntryOf(*parent);
    return Child(parent, entry.definitionOf, category);
}

nodeXPtr MatxChildIndex::ImplementationOf(const nodeX* parent, std::string_view definition)
{
    if (!parent)
        return nullptr;
    if (parent->children.size() <= kScannedChildren)
        return Scan(*parent, [&](const nodeX& c) { return c.tag == "nodegraph" && c.nodeDef == definition; });
    const Entry& entry = EntryOf(*parent);
    return Child(parent, entry.implementationOf, definition);
}
