#include "Common/NodeFactory.h"

namespace TarnelNext
{
const NodeFactory::Row* NodeFactory::findRow(int type, int kind) const
{
    const Row* any = nullptr;
    for (const Row& row : m_rows)
    {
        if (row.m_type != type) continue;
        if (row.m_kind == kind) return &row;
        if (row.m_kind == kAnyKind && !any) any = &row;
    }
    return any;
}

Node* NodeFactory::create(int type, int kind)
{
    const Row* row = findRow(type, kind);
    if (!row) return nullptr;
    // The index is drawn only once the node is made, so a failed
    // construction leaves the counter as it was.
    Node* node = row->m_create(m_counts[row->m_counter]);
    if (node) ++m_counts[row->m_counter];
    return node;
}
} // namespace TarnelNext
