/*
 * Keeps entries in order of insertion, with an index from node to position so that a lookup needs
 * no walk. The index stores iterators into the entries, so a change must update both, and those
 * iterators must survive other insertions and erasures. A missing node gives end from find, an
 * exception from at and a new entry from operator[].
 */
#include "Core/AovList.h"

#include <stdexcept>

namespace TarnelNext
{
AovList::iterator AovList::find(const Node* node)
{
    const auto it = m_index.find(node);
    return it == m_index.end() ? m_entries.end() : it->second;
}

AovList::const_iterator AovList::find(const Node* node) const
{
    const auto it = m_index.find(node);
    return it == m_index.end() ? m_entries.cend() : const_iterator(it->second);
}

std::unique_ptr<AovInfo>& AovList::at(const Node* node)
{
    const auto it = m_index.find(node);
    if (it == m_index.end())
        throw std::out_of_range("the frame buffer is not in the AOV list");
    return it->second->second;
}

const std::unique_ptr<AovInfo>& AovList::at(const Node* node) const
{
    const auto it = m_index.find(node);
    if (it == m_index.end())
        throw std::out_of_range("the frame buffer is not in the AOV list");
    return it->second->second;
}

std::unique_ptr<AovInfo>& AovList::operator[](const Node* node)
{
    // A new node gets a null info, which the caller must fill before using it.
    return emplace(node, nullptr).first->second;
}

// An existing entry is kept and the info passed in is destroyed; the returned bool tells whether
// an insertion took place.
std::pair<AovList::iterator, bool> AovList::emplace(const Node* node, std::unique_ptr<AovInfo> info)
{
    if (const auto it = m_index.find(node); it != m_index.end())
        return {it->second, false};
    // The index entry first: when it cannot be made, the list is unchanged.
    const auto slot = m_index.emplace(node, m_entries.end()).first;
    try
    {
        slot->second = m_entries.emplace(m_entries.end(), node, std::move(info));
    }
    catch (...)
    {
        m_index.erase(slot);
        throw;
    }
    return {slot->second, true};
}

AovList::iterator AovList::erase(const_iterator at)
{
    // at must not be end. Its key is read here, while the entry still exists.
    m_index.erase(at->first);
    return m_entries.erase(at);
}

size_t AovList::erase(const Node* node)
{
    const auto it = m_index.find(node);
    if (it == m_index.end())
        return 0;
    m_entries.erase(it->second);
    m_index.erase(it);
    return 1;
}

void AovList::clear()
{
    m_index.clear();
    m_entries.clear();
}
} // namespace TarnelNext
