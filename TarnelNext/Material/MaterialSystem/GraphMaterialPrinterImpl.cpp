/*
 * Turns material graphs into dot node and edge lines by walking them depth first with an explicit
 * stack. The indexer passed in gives each object its number and links the label lines to the edge
 * lines, so one indexer has to serve a whole text. The two walks end on loops in different ways:
 * the shader-node walk checks the current path, the compiled walk remembers which nodes it has
 * expanded. Both stop early with partial text when the stack cannot grow.
 */
#include "Material/MaterialSystem/GraphMaterialPrinterImpl.h"

#include "Common/LogWriter.h"
#include "Material/MaterialSystem/INodeBase.h"
#include "Material/MaterialSystem/ShaderNodeBase.h"

#include <Base/Array.h>

#include <cstdio>
#include <unordered_set>
#include <vector>

namespace TarnelNext
{
// The operation code is the index, so the order must follow the codes; the assertion below pins
// only the last one.
const char* const GraphMaterialPrinterImpl::s_opTable[42] = {
    "OP_ADD",       "OP_SUB",        "OP_MUL",        "OP_DIV",       "OP_SIN",       "OP_COS",
    "OP_TAN",       "OP_BC_X",       "OP_BC_Y",       "OP_BC_Z",      "OP_BC_W",      "OP_COMBINE",
    "OP_DOT3",      "OP_DOT4",       "OP_CROSS3",     "OP_LENGTH3",   "OP_NORMALIZE3", "OP_POW",
    "OP_ACOS",      "OP_ASIN",       "OP_ATAN",       "OP_AVERAGE_XYZ", "OP_AVERAGE", "OP_MIN",
    "OP_MAX",       "OP_FLOOR",      "OP_MOD",        "OP_ABS",       "OP_SHUFFLE_YZWX", "OP_SHUFFLE_ZWXY",
    "OP_SHUFFLE_WXYZ", "OP_MAT_MUL", "OP_LOG",        "LE_OP",        "LT_OP",        "GE_OP",
    "GT_OP",        "EQ_OP",         "NE_OP",         "AND_OP",       "OR_OP",        "TERNARY_OP"};
static_assert(TERNARY_OP == 41);

namespace
{
// One line, at most 255 characters, appended.
template <typename... Args>
void appendLine(std::string& text, const char* format, Args... args)
{
    char line[256];
    // snprintf returns the length the whole line would need: a 300 character line is cut to the
    // 255 that fit, losing its line feed, and a negative result adds nothing.
    const int n = std::snprintf(line, sizeof(line), format, args...);
    if (n > 0) text.append(line, size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1);
}
} // namespace

uint32_t GraphMaterialPrinterImpl::PointerToSequencialIndex::operator()(const void* object)
{
    const auto [it, added] = m_indices.emplace(object, m_next);
    // Only a new address uses up a number: the first object gets 0, the second 1, and the first
    // asked again still 0.
    if (added) ++m_next;
    return it->second;
}

void GraphMaterialPrinterImpl::appendLabel(const ShaderNodeBase* node, uint32_t number, std::string& text)
{
    const int p = int(number);
    switch (node->getShaderNodeType())
    {
    case NODE_IMAGE_TEXTURE: appendLine(text, "P%d[label=IMAGE];\n", p); break;
    case NODE_CONSTANT_TEXTURE:
        appendLine(text, "P%d[label=\"%.2f, %.2f, %.2f, %.2f\"];\n", p, double(node->getInputFloat(0)),
                   double(node->getInputFloat(1)), double(node->getInputFloat(2)), double(node->getInputFloat(3)));
        break;
    case NODE_ARITHMETIC:
    {
        // The operation sits in input code 4; the range check below keeps a code of 42 or more
        // from reading past the table.
        const uint32_t op = node->getInputCode(4);
        appendLine(text, "P%d[label=%s];\n", p, op < 42 ? s_opTable[op] : "OP_UNKNOWN");
        break;
    }
    default:
    {
        const char* name = node->getNodeName();
        appendLine(text, "P%d[label=%s];\n", p, name ? name : "");
        break;
    }
    }
}

void GraphMaterialPrinterImpl::visualizeMaterial(const ShaderNodeBase* root, std::string& text,
                                                 PointerToSequencialIndex& indexer)
{
    // Each stack entry remembers the entry it was reached from, so that an
    // input leading back onto the current path is seen and not followed.
    struct Entry
    {
        const ShaderNodeBase* node;
        int64_t parent;
    };
    // Popped entries stay in the vector because their descendants still walk through them to the
    // root. The stack holds indices, which remain valid when push_back moves the vector.
    std::vector<Entry> entries{{root, -1}};
    Tarnel::Array<int64_t> stack;
    if (!stack.pushBack(0)) return;
    while (!stack.isEmpty())
    {
        const int64_t e = stack.back();
        stack.popBack();
        const ShaderNodeBase* node = entries[size_t(e)].node;
        if (!node) continue;
        const uint32_t number = indexer(node);
        appendLabel(node, number, text);
        if (node->isLeaf()) continue;
        for (int i = node->getNConnections() - 1; i >= 0; --i)
        {
            if (!node->connectable(i)) continue;
            const ShaderNodeBase* child = node->getInputNode(i);
            if (!child) continue;
            bool onPath = false;
            // Where A uses B and B uses A, entry 0 is A (parent -1) and entry 1 is B (parent 0).
            // At B the walk goes from 1 to 0, meets A and the edge is skipped.
            for (int64_t a = e; a >= 0 && !onPath; a = entries[size_t(a)].parent) onPath = entries[size_t(a)].node == child;
            if (onPath)
            {
                LogWriter::getInstance().print(LOG_ERROR, "  Material graph cycle at %s; input %d not followed.\n",
                                               node->getNodeName() ? node->getNodeName() : "", i);
                continue;
            }
            appendLine(text, "P%d->P%d [label=%d];\n", int(indexer(child)), int(number), i);
            entries.push_back({child, e});
            if (!stack.pushBack(int64_t(entries.size() - 1))) return;
        }
    }
}

void GraphMaterialPrinterImpl::visualizeCompiledMaterial(const INodeBase* root, std::string& text,
                                                         PointerToSequencialIndex& indexer)
{
    Tarnel::Array<const INodeBase*> stack;
    if (!stack.pushBack(root)) return;
    std::unordered_set<const INodeBase*> expanded;
    while (!stack.isEmpty())
    {
        const INodeBase* node = stack.back();
        stack.popBack();
        // A constant the compiler made has no source node, so it gets no label line and appears
        // only by its number in the edge to its user.
        if (!node || !node->m_node) continue;
        const uint32_t number = indexer(node);
        appendLabel(node->m_node, number, text);
        if (node->m_node->isLeaf()) continue;
        // A node reached again repeats its label but not its edges, which also ends the walk on a
        // loop.
        if (!expanded.insert(node).second) continue;
        for (int i = node->getNInputs() - 1; i >= 0; --i)
        {
            const INodeBase* input = node->getInput(i);
            if (!input) continue;
            appendLine(text, "P%d->P%d [label=%d];\n", int(indexer(input)), int(number), i);
            if (!stack.pushBack(input)) return;
        }
    }
}
} // namespace TarnelNext
