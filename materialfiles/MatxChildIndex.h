#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "MatxNode.h"

// Constant-time searches among the children of an element record: by name,
// by tag and name, the "nodedef" that defines a node category and the
// "nodegraph" that implements a definition. Each answers the first child in
// document order that matches, as a linear search would. The children of a
// record with more than a few are indexed the first time the record is
// searched (a few are simply scanned); the records must not
// change while the index is in use (a load reads its documents first and
// only then translates them).
class MatxChildIndex
{
public:
    nodeXPtr ByName(const nodeX* parent, std::string_view name);
    nodeXPtr ByTagAndName(const nodeX* parent, std::string_view tag, std::string_view name);
    // The first "nodedef" child whose "node" is `category`.
    nodeXPtr DefinitionOf(const nodeX* parent, std::string_view category);
    // The first "nodegraph" child whose "nodedef" is `definition`.
    nodeXPtr ImplementationOf(const nodeX* parent, std::string_view definition);

    // Children indexed so far, over all records: the work the index did.
    size_t IndexedChildren() const noexcept { return m_indexedChildren; }

private:
    struct Entry
    {
        std::unordered_map<std::string_view, size_t> byName;
        std::unordered_map<std::string, size_t> byTagAndName;
        std::unordered_map<std::string_view, size_t> definitionOf;
        std::unordered_map<std::string_view, size_t> implementationOf;
    };

    const Entry& EntryOf(const nodeX& parent);
    static nodeXPtr Child(const nodeX* parent, const std::unordered_map<std::string_view, size_t>& map,
                          std::string_view key);

    std::unordered_map<const nodeX*, Entry> m_entries;
    size_t m_indexedChildren = 0;
};
