#include <gtest/gtest.h>

#include <string>

#include "MatxChildIndex.h"

namespace {

nodeXPtr Child(nodeX& parent, const std::string& tag, const std::string& name)
{
    auto child = std::make_shared<nodeX>();
    child->tag = tag;
    child->name = name;
    parent.children.push_back(child);
    return child;
}

} // namespace

// The index answers what a search in document order answers (the first
// match), for records searched in place (a few children) and records indexed
// (many), and for every kind of search.
TEST(MatxChildIndex, FindsTheFirstMatchWhateverTheNumberOfChildren)
{
    for (const int filler : {0, 100}) {
        SCOPED_TRACE(filler);
        nodeX parent;
        for (int i = 0; i < filler; ++i)
            Child(parent, "add", "f" + std::to_string(i));
        const nodeXPtr firstA = Child(parent, "input", "a");
        const nodeXPtr secondA = Child(parent, "add", "a");
        const nodeXPtr definition = Child(parent, "nodedef", "ND");
        definition->node = "custom";
        Child(parent, "nodedef", "ND2")->node = "custom";
        const nodeXPtr graph = Child(parent, "nodegraph", "G");
        graph->nodeDef = "ND";
        Child(parent, "nodegraph", "G2")->nodeDef = "ND";

        MatxChildIndex index;
        EXPECT_EQ(index.ByName(&parent, "a"), firstA);
        EXPECT_EQ(index.ByTagAndName(&parent, "add", "a"), secondA);
        EXPECT_EQ(index.ByTagAndName(&parent, "output", "a"), nullptr);
        EXPECT_EQ(index.ByName(&parent, "missing"), nullptr);
        EXPECT_EQ(index.DefinitionOf(&parent, "custom"), definition);
        EXPECT_EQ(index.DefinitionOf(&parent, "add"), nullptr);
        EXPECT_EQ(index.ImplementationOf(&parent, "ND"), graph);
        EXPECT_EQ(index.ImplementationOf(&parent, "ND2"), nullptr);
        EXPECT_EQ(index.ByName(nullptr, "a"), nullptr);
        // The index is built once: more searches add no work.
        const size_t indexed = index.IndexedChildren();
        EXPECT_EQ(indexed, filler ? parent.children.size() : 0u);
        index.ByName(&parent, "f1");
        EXPECT_EQ(index.IndexedChildren(), indexed);
    }
}
