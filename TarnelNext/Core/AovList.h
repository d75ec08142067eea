#pragma once

// TarnelNext::AovList: the render options' AOVs, one descriptor per attached
// frame buffer, kept in the order the frame buffers were attached. The
// integrators walk it in that order (one fill or upload per entry), so that
// a render does the same work in the same order every time; a frame buffer
// attached again keeps its place. Lookups by frame buffer go through a hash
// index beside the list.
#include "Core/AovInfo.h"

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

namespace TarnelNext
{
class Node;

class AovList
{
public:
    using value_type = std::pair<const Node* const, std::unique_ptr<AovInfo>>;
    using iterator = std::list<value_type>::iterator;
    using const_iterator = std::list<value_type>::const_iterator;

    AovList() = default;
    AovList(const AovList&) = delete;
    AovList& operator=(const AovList&) = delete;

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    iterator find(const Node* node);
    const_iterator find(const Node* node) const;
    size_t count(const Node* node) const { return m_index.count(node); }
    // The descriptor of a listed frame buffer; std::out_of_range for another.
    std::unique_ptr<AovInfo>& at(const Node* node);
    const std::unique_ptr<AovInfo>& at(const Node* node) const;
    // The descriptor slot of the frame buffer, appended empty when it is not
    // listed.
    std::unique_ptr<AovInfo>& operator[](const Node* node);
    // Appends the frame buffer with its descriptor; a listed frame buffer
    // keeps its entry (and the descriptor given is dropped).
    std::pair<iterator, bool> emplace(const Node* node, std::unique_ptr<AovInfo> info);
    iterator erase(const_iterator at);
    size_t erase(const Node* node);
    void clear();

private:
    std::list<value_type> m_entries;
    std::unordered_map<const Node*, iterator> m_index;
};
} // namespace TarnelNext
