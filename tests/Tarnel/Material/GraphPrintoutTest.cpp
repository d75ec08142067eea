// The human-readable forms of material graphs: the DOT drawing, the
// nested-brace form and the device-language listing in the engine log.
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialPrinter.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"

#include "Light/LightTestSupport.h"
#include "TarnelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace Tarnel;
using Tarnel::gm::GraphMaterialDesc;
using Tarnel::gm::GraphMaterialSystemImpl;
using Tarnel::gm::ShaderNodeBase;

namespace
{
// The prefix goes before each logged piece, not before each text line: a closure body of several
// lines carries it once, at its opening brace.
const char* const kPrtMat = "  Mat:\t";

// Creates a node and hands it to the system. The returned pointer is for wiring inputs only;
// callers don't release it.
ShaderNodeBase* prtAdd(GraphMaterialSystem& graphs, uint32_t type)
{
    ShaderNodeBase* node = gm::createShaderNode(type);
    graphs.pushBack(node);
    return node;
}

// The engine log of one printMat call.
std::string prtListing(const GraphMaterialDesc& desc, const TextureSystemBase* textures = nullptr)
{
    // The capture has to exist before printMat runs, and its text is copied out before it is
    // destroyed.
    tarneltest::EngineLog log;
    GraphMaterialPrinter::printMat(0, desc, textures);
    return log.text();
}
} // namespace

TEST(GraphDrawing, DefaultMaterialDotText)
{
    GraphMaterialSystem graphs;
    std::string text;
    GraphMaterialSystemImpl::PointerToSequencialIndex ids;
    // With empty text and an empty id map, numbering starts at P0 for the root. The node comes
    // first, then its edge, then the child's label.
    GraphMaterialSystemImpl::visualizeMaterial(graphs.getGraphMaterialDescAt(0)->m_surface, text, ids);
    EXPECT_EQ(text, "P0[label=NODE_CLOSURE_DIFFUSE];\n"
                    "P1->P0 [label=0];\n"
                    "P1[label=\"0.50, 0.50, 0.50, 0.50\"];\n");

    // Capturing starts right before the dump. The expected output reuses the text from above, so
    // the dump must be exactly that body inside the digraph frame.
    testing::internal::CaptureStdout();
    graphs.dumpMaterialGraph(graphs.getGraphMaterialDescAt(0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "--surface graph--\n\ndigraph G {\nrankdir=\"RL\";\n"
                                                      "node[shape = box, style = \"rounded\"];\n" +
                                                          text + "}\n\n");
}

// One constant feeds both inputs of a product. The pointer-to-index map gives it a single id, P1,
// yet its label line appears once for each of the two paths.
TEST(GraphDrawing, SharedInputsAreDrawnOncePerPath)
{
    GraphMaterialSystem graphs;
    ShaderNodeBase* sum = prtAdd(graphs, NODE_ARITHMETIC);
    // Slot 4 of an arithmetic node holds the operation code, and the drawing labels the node with
    // it instead of the type name.
    sum->setInputCode(4, OP_MUL);
    ShaderNodeBase* constant = prtAdd(graphs, NODE_CONSTANT_TEXTURE);
    // Only the first lane is set; the expected label shows the other three as 0.00.
    constant->setInputFloat(0, 1.f);
    sum->connectInput(0, constant);
    sum->connectInput(1, constant);
    std::string text;
    GraphMaterialSystemImpl::PointerToSequencialIndex ids;
    GraphMaterialSystemImpl::visualizeMaterial(sum, text, ids);
    const std::string constantLine = "P1[label=\"1.00, 0.00, 0.00, 0.00\"];\n";
    // Both edges come before the child labels, and input 1 is written before input 0.
    EXPECT_EQ(text, "P0[label=OP_MUL];\nP1->P0 [label=1];\nP1->P0 [label=0];\n" + constantLine + constantLine);
}

TEST(GraphDrawing, NestedForm)
{
    GraphMaterialSystem graphs;
    testing::internal::CaptureStdout();
    // Node 1 of a new system is the grey constant. The null file argument leaves standard output
    // as the only target.
    GraphMaterialSystemImpl::printGraph(graphs.m_nodes[1], nullptr, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "{\n\"name\":\"NODE_CONSTANT_TEXTURE\",\n\"color\":[0.50, 0.50, 0.50, 0.50]}\n");

    testing::internal::CaptureStdout();
    // The depth of 3 becomes three leading spaces, and a null node prints with no newline after
    // it.
    GraphMaterialSystemImpl::printGraph(nullptr, nullptr, 3, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "   {\"name\":\"NULL\"}");

    testing::internal::CaptureStdout();
    // The default diffuse closure has its colour connected and its second input empty, so its
    // child list ends with a NULL entry.
    graphs.dumpMaterialInfo(graphs.getGraphMaterialDescAt(0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ">> DefaultMaterialDesc---\n{\n\"surfaceshader\":\n"
              "{\n\"name\":\"NODE_CLOSURE_DIFFUSE\",\n\"child\":\n[\n"
              "{\n\"name\":\"NODE_CONSTANT_TEXTURE\",\n\"color\":[0.50, 0.50, 0.50, 0.50]}\n"
              ", \n{\"name\":\"NULL\"}\n]\n}\n}\n");

    // Deeper levels indent by their depth; an arithmetic node shows its
    // operation, an image node its texture slot. The file gets the same text.
    ShaderNodeBase* image = prtAdd(graphs, NODE_IMAGE_TEXTURE);
    // The chain built here is select-side at depth 0, diffuse at 1, arithmetic at 2 and image at
    // 3. That is why the searches below expect two spaces before the arithmetic fields and three
    // before the image fields.
    ShaderNodeBase* sum = prtAdd(graphs, NODE_ARITHMETIC);
    sum->setInputCode(4, OP_DOT3);
    sum->connectInput(0, image);
    ShaderNodeBase* blend = prtAdd(graphs, NODE_SELECT_SIDE_CLOSURE);
    ShaderNodeBase* diffuse = prtAdd(graphs, NODE_CLOSURE_DIFFUSE);
    diffuse->connectInput(0, sum);
    blend->connectInput(1, diffuse);
    // A temporary file is opened for both writing and reading and disappears when closed.
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    testing::internal::CaptureStdout();
    GraphMaterialSystemImpl::printGraph(blend, file, 0, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The 16 spare bytes let the read pick up text the file has beyond the printed output. With an
    // exact size such a surplus would be cut off and the comparison would still pass.
    std::string copied(printed.size() + 16, '\0');
    // Repositioning is required between writing to and reading from the same stream.
    std::rewind(file);
    // fread returns the number of bytes it got, and resizing to that drops the unused zero bytes.
    copied.resize(std::fread(copied.data(), 1, copied.size(), file));
    std::fclose(file);
    EXPECT_EQ(copied, printed);
    EXPECT_NE(printed.find("\n  \"name\":\"NODE_ARITHMETIC\",\n  \"op\":\"OP_DOT3\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("\n   \"name\":\"NODE_IMAGE_TEXTURE\",\n   \"path\":\"texture data\""), std::string::npos)
        << printed;
}

TEST(GraphListing, DefaultMaterial)
{
    GraphMaterialSystem graphs;
    // The constant is loaded into a register with six decimals and then passed to setCoeff. The
    // unconnected normal falls back to the surface normal from the inputs.
    EXPECT_EQ(prtListing(*graphs.getGraphMaterialDescAt(0)),
              std::string(kPrtMat) + "//NODE_CLOSURE_DIFFUSE\n" + kPrtMat +
                  "{\nout.m_type = BRDF_LAMBERT;\nout.m_pdf = 1.f;\n"
                  "float4 _reg0 = make_float4(0.500000,0.500000,0.500000,0.500000);\n"
                  "setCoeff( &out, _reg0 );\nsetN( &out, inputs->m_n );\n}\n");
}

TEST(GraphListing, SilentWithoutTheMaterialCategoryOrARoot)
{
    GraphMaterialSystem graphs;
    tarneltest::EngineLog log;
    LogWriter::getInstance().resetFilter();
    // All categories except the material one stay enabled, so an empty log means the listing went
    // to that category alone.
    LogWriter::getInstance().addFilter(LOG_ALL & ~LOG_MAT);
    // Called directly because prtListing would build a log of its own; here the output has to meet
    // the filter just set.
    GraphMaterialPrinter::printMat(0, *graphs.getGraphMaterialDescAt(0), nullptr);
    EXPECT_EQ(log.text(), "");
    // This description has no surface, so there is no root to list.
    EXPECT_EQ(prtListing(GraphMaterialDesc("empty")), "");
}

TEST(GraphListing, ClosureParametersAndRegisters)
{
    GraphMaterialSystem graphs;
    // Unset inputs: the colour and normal defaults, and 1 for a parameter.
    GraphMaterialDesc oren("o");
    oren.m_surface = prtAdd(graphs, NODE_CLOSURE_DIFFUSE_OREN_NAYAR);
    EXPECT_EQ(prtListing(oren), std::string(kPrtMat) + "//NODE_CLOSURE_DIFFUSE_OREN_NAYAR\n" + kPrtMat +
                                    "{\nout.m_type = BRDF_DIFFUSE_ORENNAYAR;\nout.m_pdf = 1.f;\n"
                                    "setCoeff( &out, make_float4(1.f,1.f,1.f,1.f) );\n"
                                    "setN( &out, inputs->m_n );\n"
                                    "out.m_params.m_diffuse.m_roughness = 1.f;\n}\n");

    // An image colour with its uv unset, at the index the texture system gives.
    TarnelTest::ListTextureSystem textures;
    // The unused texture is added first so that the wanted one gets index 1, which can't be
    // confused with a default of 0.
    TarnelTest::ProbeTexture other, texture;
    textures.pushBack2(&other);
    textures.pushBack2(&texture);
    GraphMaterialDesc textured("t");
    textured.m_surface = prtAdd(graphs, NODE_CLOSURE_DIFFUSE);
    ShaderNodeBase* image = prtAdd(graphs, NODE_IMAGE_TEXTURE);
    // An image node keeps the texture itself as a pointer in slot 0. The listing turns it into an
    // index by asking the texture system.
    image->setInputPointer(0, &texture);
    textured.m_surface->connectInput(0, image);
    const std::string listing = prtListing(textured, &textures);
    EXPECT_NE(listing.find("float4 _reg0 = Texture_fetchLod( 1, inputs->m_uv.x, inputs->m_uv.y,0, TEXTURE_ARG_LIST );\n"
                           "setCoeff( &out, _reg0 );\n"),
              std::string::npos)
        << listing;
    // A plain diffuse closure has no parameter line, unlike the Oren-Nayar one above.
    EXPECT_EQ(listing.find("m_params"), std::string::npos);
    // Without a texture system there is nothing to look the pointer up in, and the index is
    // printed as -1.
    EXPECT_NE(prtListing(textured).find("Texture_fetchLod( -1, "), std::string::npos);
    // The textures are locals declared after the list, so they are destroyed before it. Clearing
    // now keeps the list from holding pointers to dead objects.
    textures.clear();

    // Registers leave a gap after every value input; a connected parameter
    // passes its x lane; closure operations nest by two spaces.
    ShaderNodeBase* gloss = prtAdd(graphs, NODE_CLOSURE_MICROFACET);
    ShaderNodeBase* product = prtAdd(graphs, NODE_ARITHMETIC);
    product->setInputCode(4, OP_MUL);
    ShaderNodeBase* uv = prtAdd(graphs, NODE_INPUT_LOOKUP);
    uv->setInputCode(0, INPUT_UV);
    product->connectInput(0, graphs.m_nodes[1]);
    product->connectInput(1, uv);
    // Slot 3 of the microfacet closure is its roughness, which is why the product ends up in
    // m_roughness.
    gloss->connectInput(3, product);
    ShaderNodeBase* add = prtAdd(graphs, NODE_ADD_CLOSURE);
    add->connectInput(1, gloss);
    GraphMaterialDesc layered("l");
    layered.m_surface = add;
    const std::string nested = prtListing(layered);
    EXPECT_NE(nested.find(std::string(kPrtMat) + "{// NODE_ADD_CLOSURE\n" + kPrtMat + "  //NODE_CLOSURE_MICROFACET\n"),
              std::string::npos)
        << nested;
    EXPECT_NE(nested.find("  out.m_params.m_microfacet.m_ior = 1.f;\n"), std::string::npos) << nested;
    // The grey constant takes _reg0, the uv lookup _reg2 and their product _reg4, so the numbers
    // advance by two. The roughness is a scalar and takes _reg4.x.
    EXPECT_NE(nested.find("  float4 _reg2 = inputs->m_uv;\n  float4 _reg4 = _reg0*_reg2;\n"
                          "  out.m_params.m_microfacet.m_roughness = _reg4.x;\n"),
              std::string::npos)
        << nested;
    EXPECT_NE(nested.find(std::string(kPrtMat) + "}\n"), std::string::npos);
}

// A value node straight under a closure operation (the weight of a blend)
// is listed as a subtree; it is on the path once, so the listing does not
// mistake it for a cycle, and a node shared by two inputs is listed twice.
TEST(GraphListing, BlendWeightAndSharedInputs)
{
    GraphMaterialSystem graphs;
    TarnelTest::ListTextureSystem textures;
    TarnelTest::ProbeTexture texture;
    textures.pushBack2(&texture);
    // This image serves both as the blend weight in slot 0 and as the colour of the diffuse
    // closure in slot 1, so one listing reaches it by two paths.
    ShaderNodeBase* image = prtAdd(graphs, NODE_IMAGE_TEXTURE);
    image->setInputPointer(0, &texture);
    ShaderNodeBase* diffuse = prtAdd(graphs, NODE_CLOSURE_DIFFUSE);
    diffuse->connectInput(0, image);
    ShaderNodeBase* blend = prtAdd(graphs, NODE_BLEND_CLOSURE);
    blend->connectInput(0, image);
    blend->connectInput(1, diffuse);
    // The system's default diffuse closure fills the second closure slot.
    blend->connectInput(2, graphs.m_nodes[0]);
    GraphMaterialDesc blended("b");
    blended.m_surface = blend;
    std::string listing;
    // The assignment sits inside the macro so that an exception is reported and ends the test
    // before an empty listing is searched.
    ASSERT_NO_THROW(listing = prtListing(blended, &textures));
    // The weight opens a block of its own, indented by two spaces, before the closures are listed.
    EXPECT_NE(listing.find(std::string(kPrtMat) + "{// NODE_BLEND_CLOSURE\n" + kPrtMat + "  {\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("  float4 _reg0 = Texture_fetchLod( 0, "), std::string::npos) << listing;
    EXPECT_NE(listing.find("  //NODE_CLOSURE_DIFFUSE\n"), std::string::npos) << listing;
    // Emptied before the local texture goes out of scope, which happens ahead of the list's own
    // destruction.
    textures.clear();
}
