#pragma once

// TarnelNext::NodeFactory creates the scene nodes by node type and kind and
// hands out the dense per-kind indices (transform nodes, material roots,
// texture nodes) that the renderers use to address per-node device records.
// Indices are drawn by post-increment and never reused, so the counts bound
// the indices in use.
//
// What it creates comes from a table of rows, one per class: a row names a
// node type, a kind (or any kind of that type) and the counter it draws
// from, and makes its node from the drawn index. A type and kind without a
// row give null and draw no index.
#include "Common/Node.h"

#include <cstdint>
#include <span>

namespace TarnelNext
{
class NodeFactory
{
public:
    enum Counter
    {
        COUNTER_XFORM_NODE,
        COUNTER_MATERIAL_ROOT,
        COUNTER_TEXTURE_NODE,
    };

    struct Row
    {
        int32_t m_type;
        // The kind the row makes, or kAnyKind for every kind of its type
        // without a row of its own.
        int32_t m_kind;
        Counter m_counter;
        Node* (*m_create)(unsigned index);
    };
    static constexpr int32_t kAnyKind = INT32_MIN;

    // The engine's rows (NodeFactoryRows.cpp).
    static std::span<const Row> engineRows();

    explicit NodeFactory(std::span<const Row> rows = engineRows()) : m_rows(rows) {}

    // A new node of the type and kind, or null when no row makes it.
    Node* create(int type, int kind);

    // Return the counter's current value and increment it.
    unsigned assignXformNodeCount() { return m_counts[COUNTER_XFORM_NODE]++; }
    unsigned assignMaterialRootCount() { return m_counts[COUNTER_MATERIAL_ROOT]++; }
    unsigned assignTextureNodeCount() { return m_counts[COUNTER_TEXTURE_NODE]++; }

    unsigned getXformNodeCount() const { return m_counts[COUNTER_XFORM_NODE]; }
    unsigned getMaterialRootCount() const { return m_counts[COUNTER_MATERIAL_ROOT]; }
    unsigned getTextureNodeCount() const { return m_counts[COUNTER_TEXTURE_NODE]; }

private:
    const Row* findRow(int type, int kind) const;

    std::span<const Row> m_rows;
    unsigned m_counts[3] = {0, 0, 0};
};
} // namespace TarnelNext
