// Text forms of material graphs for people: the DOT drawing (one box per
// node, one labelled edge per connection) and the nested-brace form.
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace Tarnel::gm
{
namespace
{
// One formatted piece of at most size - 1 characters.
template <size_t size>
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

template <size_t size>
std::string format(const char* fmt, ...)
{
    char buffer[size];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, size, fmt, args);
    va_end(args);
    return buffer;
}

const char* typeText(uint32_t type)
{
    const auto it = GraphMaterialSystem::s_nodeTable.find(type);
    return it == GraphMaterialSystem::s_nodeTable.end() ? "" : it->second.c_str();
}

// Writes each piece of the nested form to standard output and to the file.
class NestedPrinter
{
public:
    explicit NestedPrinter(FILE* file) : m_file(file) {}

    void print(const ShaderNodeBase* node, int depth, uint32_t mask)
    {
        const std::string indent(depth > 1 ? static_cast<size_t>(depth) : 0, ' ');
        const char* I = indent.c_str();
        if (!node)
        {
            out(format<512>("%s{\"name\":\"NULL\"}", I));
            return;
        }
        PathScope scope(m_path, node);
        out(format<512>("%s{\n", I));
        out(format<512>("%s\"name\":\"%s\"", I, typeText(node->m_type)));
        const int n = node->getNConnections();
        bool hasChildren = false;
        for (int i = 0; i < n; ++i)
        {
            if (node->connectable(i))
            {
                hasChildren = true;
                continue;
            }
            if (node->isTexturePointer(i))
                out(format<512>(",\n%s\"path\":\"%s\"", I, "texture data"));
            else if (node->m_type == NODE_ARITHMETIC || node->m_type == NODE_INPUT_LOOKUP)
                out(format<512>(",\n%s\"op\":\"%s\"", I, GraphMaterialSystemImpl::opName(node->getInputCode(i))));
            else if (node->m_type == NODE_CONSTANT_TEXTURE)
            {
                out(format<512>(",\n%s\"color\":[%3.2f, %3.2f, %3.2f, %3.2f]", I, node->getInputFloat(0),
                                node->getInputFloat(1), node->getInputFloat(2), node->getInputFloat(3)));
                out(format<512>("%s}\n", I));
                return;
            }
            else
                out(format<512>(",\n%s\"name\":\"NULL\"", I));
        }
        if (node->m_type > NODE_CONSTANT_TEXTURE - 1 || !hasChildren)
        {
            out(format<512>("%s}\n", I));
            return;
        }
        out(format<512>(",\n%s\"child\":\n%s[\n", I, I));
        const uint32_t childMask = mask | (depth >= 0 && depth < 32 ? 1u << depth : 0u);
        for (int k = 0; k < n; ++k)
        {
            if (k > 0) out(", \n");
            if (node->connectable(k))
                print(node->getInputNode(k), depth + 1, childMask);
            else
                out(format<512>("%s{\"name\":\"NULL\"}", I));
        }
        out(format<512>("\n%s]\n", I));
        out(format<512>("%s}\n", I));
    }

    void out(const std::string& piece)
    {
        std::fputs(piece.c_str(), stdout);
        if (m_file) std::fputs(piece.c_str(), m_file);
    }

private:
    FILE* m_file;
    GraphPath m_path;
};
} // namespace

void GraphMaterialSystemImpl::visualizeMaterial(const ShaderNodeBase* root, std::string& text,
                                                PointerToSequencialIndex& ids)
{
    struct Entry
    {
        const ShaderNodeBase* node;
        uint64_t depth;
    };
    std::vector<Entry> stack{{root, 0}};
    GraphPath path;
    while (!stack.empty())
    {
        const Entry entry = stack.back();
        stack.pop_back();
        const ShaderNodeBase* node = entry.node;
        if (!node) continue;
        path.enter(node, entry.depth);
        const int id = ids(node);
        if (node->m_type == NODE_ARITHMETIC)
            text += format<256>("P%d[label=%s];\n", id, opName(node->getInputCode(4)));
        else if (node->m_type == NODE_CONSTANT_TEXTURE)
            text += format<256>("P%d[label=\"%.2f, %.2f, %.2f, %.2f\"];\n", id, node->getInputFloat(0),
                                node->getInputFloat(1), node->getInputFloat(2), node->getInputFloat(3));
        else
            text += format<256>("P%d[label=%s];\n", id, node->getNodeName());
        if (node->m_type >= NODE_CONSTANT_TEXTURE) continue;
        for (int i = node->getNConnections() - 1; i >= 0; --i)
        {
            const ShaderNodeBase* child = followedInput(node, i);
            if (!child) continue;
            text += format<256>("P%d->P%d [label=%d];\n", ids(child), id, i);
            stack.push_back({child, entry.depth + 1});
        }
    }
}

void GraphMaterialSystemImpl::printGraph(const ShaderNodeBase* node, FILE* file, int depth, uint32_t mask)
{
    NestedPrinter(file).print(node, depth, mask);
}
} // namespace Tarnel::gm

namespace Tarnel
{
void GraphMaterialSystem::dumpMaterialGraph(const gm::GraphMaterialDesc* desc) const
{
    if (!desc) return;
    // The volume block carries the same heading as the surface block.
    const gm::ShaderNodeBase* roots[] = {desc->m_surface, dynamic_cast<const gm::ShaderNodeBase*>(desc->m_volume)};
    for (const gm::ShaderNodeBase* root : roots)
    {
        if (!root) continue;
        std::string text = "--surface graph--\n\ndigraph G {\nrankdir=\"RL\";\nnode[shape = box, style = \"rounded\"];\n";
        gm::GraphMaterialSystemImpl::PointerToSequencialIndex ids;
        gm::GraphMaterialSystemImpl::visualizeMaterial(root, text, ids);
        text += "}\n\n";
        std::fputs(text.c_str(), stdout);
    }
}

void GraphMaterialSystem::dumpMaterialInfo(const void* description) const
{
    const auto* desc = dynamic_cast<const gm::GraphMaterialDesc*>(static_cast<const Node*>(description));
    if (!desc) return;
    std::printf(">> %s---\n", desc->getName());
    std::fputs("{\n\"surfaceshader\":\n", stdout);
    gm::GraphMaterialSystemImpl::printGraph(desc->m_surface, nullptr, 0, 0);
    if (desc->m_volume)
    {
        std::fputs(",\"volumeshader\":\n", stdout);
        gm::GraphMaterialSystemImpl::printGraph(dynamic_cast<const gm::ShaderNodeBase*>(desc->m_volume), nullptr, 0, 0);
    }
    std::fputs("}\n", stdout);
}
} // namespace Tarnel
