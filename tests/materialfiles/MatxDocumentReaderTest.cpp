/*
 * Checks how XML texts become a tree of records: which attributes are copied, how type names and
 * values are converted, how several documents are joined and which inputs are refused. The tests
 * pass text through a small wrapper and inspect the returned root, or turn a raised failure into a
 * status code and compare that. Attributes are handled in the order they are written, and children
 * keep document order, so both orders are part of what is tested.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "MatxDocumentReader.h"
#include "MatxTestSupport.h"

namespace {

// The pointer array borrows the characters of the strings in "more", which the caller keeps alive
// until the reader returns. The main document is passed separately because it is numbered
// differently from the additional ones.
nodeXPtr Read(const std::string& main, const std::vector<std::string>& more = {})
{
    std::vector<const char*> texts;
    for (const std::string& t : more)
        texts.push_back(t.c_str());
    return ReadMatxDocuments(main.c_str(), texts.data(), static_cast<int32_t>(texts.size()));
}

// Returns the status raised by a read, or 0 when the read succeeds, so it also serves the cases
// that are expected to load.
kzr_status ReadFails(const std::string& main, const std::vector<std::string>& more = {})
{
    return RaisedStatus([&] { Read(main, more); });
}

TEST(MatxDocumentReader, CopiesElementsAttributesAndChildrenInDocumentOrder)
{
    const nodeXPtr root = Read(MatxDocument(R"(
  <!-- a comment is skipped -->
  <nodegraph name="NG" nodedef="ND_x">
    <diffuse_brdf name="d" type="BSDF" uiadvanced="true">
      text is never read
      <input name="color" type="color3" value="0.1, 0.2, 0.3"/>
      <input name="roughness" type="float" value="0.25"/>
      <input name="normal" type="vector3" nodename="nm"/>
      <input name="tangent" type="vector3" defaultgeomprop="Tworld"/>
      <input name="base" type="float" interfacename="base_if"/>
      <input name="weight" type="float" nodegraph="other"/>
    </diffuse_brdf>
    <image name="img" type="color3">
      <parameter name="file" type="filename" value="maps/a.png"/>
      <parameter name="label" type="string" value="hello"/>
    </image>
    <output name="out" type="BSDF" nodename="d"/>
  </nodegraph>
  <nodedef name="ND_x" node="x"/>)"));

    EXPECT_EQ(root->tag, "materialx");
    // The main document has index -1 and additional documents count from 0, so a record always
    // tells which text it came from.
    EXPECT_EQ(root->documentIndex, -1);
    ASSERT_EQ(root->children.size(), 2u);
    const nodeX& graph = *root->children[0];
    EXPECT_EQ(graph.tag, "nodegraph");
    EXPECT_EQ(graph.name, "NG");
    EXPECT_EQ(graph.nodeDef, "ND_x");
    EXPECT_EQ(root->children[1]->node, "x");
    ASSERT_EQ(graph.children.size(), 3u);

    const nodeX& d = *graph.children[0];
    EXPECT_EQ(d.tag, "diffuse_brdf");
    EXPECT_EQ(d.valueType, MATX_TYPE_BSDF);
    // Reading only fills in the attributes. The index of -1 shows that no material node belongs to
    // the element yet.
    EXPECT_EQ(d.materialNodeIndex, -1);
    // Six inputs and nothing else: the text between the tags leaves no child record.
    ASSERT_EQ(d.children.size(), 6u);
    const nodeX& color = *d.children[0];
    EXPECT_EQ(color.valueType, MATX_TYPE_COLOR3);
    EXPECT_FLOAT_EQ(color.values[0], 0.1f);
    EXPECT_FLOAT_EQ(color.values[1], 0.2f);
    EXPECT_FLOAT_EQ(color.values[2], 0.3f);
    EXPECT_EQ(color.values[3], 0.0f);
    EXPECT_FLOAT_EQ(d.children[1]->values[0], 0.25f);
    EXPECT_EQ(d.children[2]->nodeName, "nm");
    EXPECT_EQ(d.children[3]->defaultGeomProp, "Tworld");
    EXPECT_EQ(d.children[4]->interfaceName, "base_if");
    EXPECT_EQ(d.children[5]->nodeGraph, "other");

    const nodeX& image = *graph.children[1];
    EXPECT_EQ(image.children[0]->tag, "parameter");
    EXPECT_EQ(image.children[0]->valueType, MATX_TYPE_FILENAME);
    EXPECT_EQ(image.children[0]->text, "maps/a.png");
    EXPECT_EQ(image.children[1]->text, "hello");
    EXPECT_EQ(graph.children[2]->nodeName, "d");
}

TEST(MatxDocumentReader, TypeCodes)
{
    // Names match in exact case, so "bsdf" and "Float" give 0, the same code as an unknown or
    // empty name. EDF also has no code of its own.
    const std::pair<const char*, int32_t> cases[] = {
        {"float", 1},    {"color2", 2},    {"color3", 3},         {"color4", 4},
        {"BSDF", 5},     {"surfaceshader", 6}, {"filename", 7},   {"vector2", 8},
        {"vector3", 9},  {"vector4", 10},  {"string", 11},        {"EDF", 0},
        {"bsdf", 0},     {"Float", 0},     {"integer", 0},        {"", 0},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(MatxValueTypeCode(text), code) << text;
}

TEST(MatxDocumentReader, NumericValues)
{
    struct Case
    {
        const char* type;
        const char* value;
        kzr_status status;
        float expected[4];
    };
    // A single float takes the leading number, ignores what follows and falls back to 0. The types
    // with several parts must yield exactly their own count: "1 2" is too short for a color3 and
    // "1 2 3 4" too long. In "1,,2,3" no number follows the first comma, so the list ends after
    // one value and the count is wrong.
    const Case cases[] = {
        {"float", "0.25", 0, {0.25f}},
        {"float", "  -2.5e1xyz", 0, {-25.0f}},
        {"float", "abc", 0, {0.0f}},              // not a number: 0, no failure
        {"color2", "1 2", 0, {1, 2}},
        {"vector2", "1,2", 0, {1, 2}},
        {"color3", "0.5, 0.25, 1", 0, {0.5f, 0.25f, 1}},
        {"color3", "0.5 0.25 1", 0, {0.5f, 0.25f, 1}}, // spaces alone read like commas
        {"color3", "1,2,3,", 0, {1, 2, 3}},       // a trailing comma ends the list
        {"vector3", "1 2 3 junk", 0, {1, 2, 3}},  // reading stops where no number follows
        {"color4", "1,2,3,4", 0, {1, 2, 3, 4}},
        {"vector4", "1 2 3 4", 0, {1, 2, 3, 4}},
        {"color3", "1 2", KZR_ERROR_INTERNAL_ERROR, {}},
        {"color3", "1 2 3 4", KZR_ERROR_INTERNAL_ERROR, {}},
        {"color3", "1,,2,3", KZR_ERROR_INTERNAL_ERROR, {}},
        {"color3", "1 ,2, 3", KZR_ERROR_INTERNAL_ERROR, {}},
        {"vector2", "x", KZR_ERROR_INTERNAL_ERROR, {}},
        {"color4", "1 2 3", KZR_ERROR_INTERNAL_ERROR, {}},
        {"color3", "", 0, {}},                    // an empty value is ignored
    };
    for (const Case& c : cases) {
        const std::string doc = MatxDocument(std::string("<constant name=\"c\" type=\"") + c.type +
                                             "\" value=\"" + c.value + "\"/>");
        nodeXPtr root;
        // The root is assigned inside the lambda and stays null when the read raises.
        const kzr_status status = RaisedStatus([&] { root = Read(doc); });
        EXPECT_EQ(status, c.status) << c.type << " '" << c.value << "'";
        // A failed read leaves no root to look into, and a case that expects failure has no values
        // to compare.
        if (status != 0 || c.status != 0)
            continue;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(root->children[0]->values[static_cast<size_t>(i)], c.expected[i])
                << c.type << " '" << c.value << "' [" << i << "]";
    }
}

TEST(MatxDocumentReader, ValueBeforeItsTypeIsDropped)
{
    // A value is converted by the type known at that moment. In "a" and "b" the type comes too
    // late, so the value is lost although the type itself is kept. In "c" the type comes first but
    // takes no numbers.
    const nodeXPtr root = Read(MatxDocument(R"(<input name="a" value="0.5" type="float"/>
<input name="b" value="maps/x.png" type="filename"/>
<input name="c" type="BSDF" value="1 2 3"/>)"));
    EXPECT_EQ(root->children[0]->valueType, MATX_TYPE_FLOAT);
    EXPECT_EQ(root->children[0]->values[0], 0.0f);
    EXPECT_EQ(root->children[1]->text, "");
    EXPECT_EQ(root->children[2]->values[0], 0.0f);
}

TEST(MatxDocumentReader, NumbersIgnoreTheHostLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied before the locale is changed, because a later setlocale call may
    // overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    // The second locale is tried only if the first can't be set. When both fail the locale is
    // still unchanged, so skipping needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    const nodeXPtr root = Read(MatxDocument(R"(<input name="a" type="float" value="0.5"/>
<input name="b" type="color3" value="0.5, 1.5, 2.5"/>)"));
    // The locale belongs to the whole process, so it is put back before the results are checked
    // and other tests run.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(root->children[0]->values[0], 0.5f);
    EXPECT_EQ(root->children[1]->values[2], 2.5f);
}

TEST(MatxDocumentReader, DocumentsAreJoinedUnderOneRoot)
{
    const nodeXPtr root = Read(MatxDocument(R"(<nodegraph name="main"/>)"),
                               {MatxDocument(R"(<nodedef name="a"/><nodegraph name="a_graph"><add name="x"/></nodegraph>)"),
                                MatxDocument(R"(<nodedef name="b"/>)")});
    // Additional documents come first, in their given order, and the main document's elements come
    // last. That makes two children from the first text, one from the second and one from the main
    // text.
    ASSERT_EQ(root->children.size(), 4u);
    EXPECT_EQ(root->children[0]->name, "a");
    EXPECT_EQ(root->children[0]->documentIndex, 0);
    EXPECT_EQ(root->children[1]->documentIndex, 0);
    EXPECT_EQ(root->children[1]->children[0]->documentIndex, 0);
    EXPECT_EQ(root->children[2]->name, "b");
    EXPECT_EQ(root->children[2]->documentIndex, 1);
    EXPECT_EQ(root->children[3]->name, "main");
    EXPECT_EQ(root->children[3]->documentIndex, -1);
    EXPECT_EQ(root->documentIndex, -1);
}

TEST(MatxDocumentReader, RootElementFailures)
{
    const std::string good = MatxDocument("<add name=\"a\"/>");
    struct Case
    {
        std::string text;
        kzr_status status;
    };
    // The root must be named "materialx" in lower case and sit at the top level. It is looked for
    // at the first node or at the element after it, which is why an unrelated element before it is
    // accepted, while one behind it is taken instead and fails.
    const Case cases[] = {
        {good, 0},
        {"<materialx><add name=\"a\"/></materialx>", 0}, // no declaration: the first element is the root
        {"<?xml version=\"1.0\"?><!-- c --><materialx/>", 0},
        {"<!-- c --><materialx/>", 0},
        {"<other/><materialx/>", 0},                     // the element after the first node
        {"<materialx/><other/>", KZR_ERROR_INTERNAL_ERROR},
        {"<?xml version=\"1.0\"?><MaterialX/>", KZR_ERROR_INTERNAL_ERROR},
        {"<?xml version=\"1.0\"?><other><materialx/></other>", KZR_ERROR_INTERNAL_ERROR},
        {"<!-- c --><other/>", KZR_ERROR_INTERNAL_ERROR},
        {"<?xml version=\"1.0\"?>", KZR_ERROR_INTERNAL_ERROR},
        {"", KZR_ERROR_INTERNAL_ERROR},
        {"<?xml version=\"1.0\"?><materialx><add></materialx>", KZR_ERROR_INTERNAL_ERROR},
        {"not xml at all", KZR_ERROR_INTERNAL_ERROR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadFails(c.text), c.status) << c.text;
    // A bad additional document fails the whole read, as does a null text.
    EXPECT_EQ(ReadFails(good, {good, "<?xml version=\"1.0\"?><x/>"}), KZR_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(RaisedStatus([] { ReadMatxDocuments(nullptr, nullptr, 0); }), KZR_ERROR_INTERNAL_ERROR);
    const char* none[] = {nullptr};
    EXPECT_EQ(RaisedStatus([&] { ReadMatxDocuments(good.c_str(), none, 1); }), KZR_ERROR_INTERNAL_ERROR);
    // A missing array with a positive count is a bad parameter, while a negative count is treated
    // as no additional documents and the main text loads alone.
    EXPECT_EQ(RaisedStatus([&] { ReadMatxDocuments(good.c_str(), nullptr, 2); }), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RaisedStatus([&] { ReadMatxDocuments(good.c_str(), nullptr, -3); }), 0);
}

TEST(MatxDocumentReader, EntitiesAreExpandedAndNestingIsBounded)
{
    const nodeXPtr root = Read(MatxDocument(R"(<add name="a&amp;b"/>)"));
    EXPECT_EQ(root->children[0]->name, "a&b");

    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<n>";
    // The closing tags keep the text well formed, so the failure comes from the 5000 levels of
    // nesting and not from a syntax error.
    for (int i = 0; i < 5000; ++i)
        deep += "</n>";
    EXPECT_EQ(ReadFails(MatxDocument(deep)), KZR_ERROR_INTERNAL_ERROR);
}

} // namespace
