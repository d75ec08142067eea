// The compositing helpers of the engine interface: nodes by type, inputs by
// name and value, graph runs, lookup tables and the shadow-catcher resolve.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Lut/Lut.h>

#include "Composite/CompositeNode.h"
#include "Composite/Compositor.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "PostEffect/NormalizationFilter.h"
#include "Tarnel/ApiNodes.h"
#include "Tarnel/ApiTestSupport.h"
#include "Tarnel/CompositeHelpers.h"
#include "Tarnel/ResolveImpl.h"

namespace
{
using Tarnel::CompositeNodeBase;

using CmpHelpHold = Tarnel::NodeRef<Tarnel::Node>;

// The cast is unchecked, so it may only be used on holds whose node is known to be a composite
// node, not on one that holds a table or a compositor.
CompositeNodeBase* cmpHelpNode(const CmpHelpHold& hold) { return static_cast<CompositeNodeBase*>(hold.get()); }

// ".cube" text of an edge-2 identity table.
std::string cmpHelpCube()
{
    std::string text = "TITLE \"identity\"\nLUT_3D_SIZE 2\n";
    // Red runs fastest and blue slowest, the order of a .cube file, so the second data line reads
    // "1 0 0".
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
    return text;
}

class CompositeHelpers : public tarneltest::ApiCpuFixture
{
protected:
    // The resolution has to be set before the tests write or read pixels. Width and height fill
    // the first two of the four floats. A node of another class would come back as null from the
    // dynamic_cast.
    Tarnel::FrameBufferBase* frameBuffer(int width, int height)
    {
        Tarnel::Node* node = m_api->createFrameBuffer("fb", Tarnel::FRAMEBUFFER_FLOAT4);
        m_api->set(node, "resolution", float(width), float(height), 0.0f, 0.0f);
        return dynamic_cast<Tarnel::FrameBufferBase*>(node);
    }
};

TEST_F(CompositeHelpers, NodesAndTheirInputNames)
{
    // Exposure and contrast are arithmetic nodes without named inputs.
    for (int type : {Tarnel::CNODE_EXPOSURE, Tarnel::CNODE_CONTRAST})
    {
        CmpHelpHold node(Tarnel::createCompNode("", type));
        ASSERT_NE(node, nullptr);
        EXPECT_NE(dynamic_cast<Tarnel::CNodeArithmetic*>(node.get()), nullptr);
        // A node taken straight from the factory table reports type 0 for these two types, whereas
        // createCompNode must leave the requested type on it.
        EXPECT_EQ(cmpHelpNode(node)->getNodeType(), type);
        CmpHelpHold child(Tarnel::createCompNode("", Tarnel::CNODE_CONSTANT));
        // "color0" and "op" are valid names on a plain arithmetic node, so this shows that sharing
        // its class does not bring its names along. An unknown name is ignored without an error
        // and leaves every slot empty.
        for (const char* name : {"color0", "op", "color"})
            Tarnel::setCompInput(node.get(), name, child.get());
        EXPECT_EQ(Tarnel::Api::getError(), 0);
        for (int s = 0; s < CompositeNodeBase::kNumSlots; ++s)
            EXPECT_EQ(cmpHelpNode(node)->getChild(s), nullptr);
    }
    EXPECT_EQ(Tarnel::createCompNode("", Tarnel::CNODE_NULL), nullptr);

    struct Name
    {
        int type, index;
        const char* name;
    };
    // The inverse node names only slot 0. Slot 1 still exists, so its answer is an empty string
    // and not null.
    for (const Name& n : {Name{Tarnel::CNODE_ARITHMETIC, 4, "op"}, Name{Tarnel::CNODE_TONEMAP_LINEAR, 4, "gamma"},
                          Name{Tarnel::CNODE_LUT, 0, "lut"}, Name{Tarnel::CNODE_LUT, 1, "color"},
                          Name{Tarnel::CNODE_INVERSE, 1, ""}})
    {
        CmpHelpHold node(Tarnel::createCompNode("", n.type));
        EXPECT_STREQ(Tarnel::getCompInput(node.get(), n.index), n.name) << n.type;
    }
    CmpHelpHold lerp(Tarnel::createCompNode("", Tarnel::CNODE_LERP_VALUE));
    // Index 6 is one past the last slot. Null marks an index out of range, in contrast to the
    // empty string of an unnamed slot.
    EXPECT_EQ(Tarnel::getCompInput(lerp.get(), 6), nullptr);
    EXPECT_EQ(Tarnel::getNumCompInputs(lerp.get()), 3);

    Tarnel::Lut table;
    // A table is a node but not a composite one, which counts as an error, just as a null node
    // does below.
    EXPECT_EQ(Tarnel::getCompInput(&table, 0), nullptr);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
    EXPECT_EQ(Tarnel::getNumCompInputs(nullptr), 0);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
}

TEST_F(CompositeHelpers, InputsByNameAndValue)
{
    CmpHelpHold lerp(Tarnel::createCompNode("", Tarnel::CNODE_LERP_VALUE));
    CmpHelpHold constant(Tarnel::createCompNode("", Tarnel::CNODE_CONSTANT));
    // Slot 0 of the lerp node is "weight", so "color1" lands in slot 2 and "color0" would land in
    // slot 1.
    Tarnel::setCompInput(lerp.get(), "color1", constant.get());
    EXPECT_EQ(cmpHelpNode(lerp)->getChild(2), constant.get());
    // Names are case-sensitive, and a miss is silent: no error, and slot 1 stays empty.
    Tarnel::setCompInput(lerp.get(), "Color0", constant.get());
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    EXPECT_EQ(cmpHelpNode(lerp)->getChild(1), nullptr);
    // A null child is an error here even with a valid name, unlike connectInput, where null clears
    // the slot.
    Tarnel::setCompInput(lerp.get(), "color0", nullptr);
    EXPECT_EQ(Tarnel::Api::getError(), 1);

    // Frame buffers reach frame-buffer nodes only, tables the table node's "lut".
    Tarnel::FrameBufferBase* fb = frameBuffer(2, 2);
    Tarnel::setCompInput(lerp.get(), "color0", fb);
    EXPECT_EQ(cmpHelpNode(lerp)->getChild(1), nullptr);
    CmpHelpHold read(Tarnel::createCompNode("", Tarnel::CNODE_FRAMEBUFFER));
    Tarnel::setCompInput(read.get(), "node", fb);
    EXPECT_EQ(cmpHelpNode(read)->getPointer(0), fb);
    Tarnel::Lut table;
    CmpHelpHold lut(Tarnel::createCompNode("", Tarnel::CNODE_LUT));
    // "color" is a child slot, so a table offered there is dropped. Only "lut", slot 0, holds a
    // table pointer.
    Tarnel::setCompInput(lut.get(), "color", &table);
    EXPECT_EQ(cmpHelpNode(lut)->getPointer(1), nullptr);
    Tarnel::setCompInput(lut.get(), "lut", &table);
    EXPECT_EQ(cmpHelpNode(lut)->getPointer(0), &table);

    // Values go to the one node type that reads each.
    CmpHelpHold normalize(Tarnel::createCompNode("", Tarnel::CNODE_NORMALIZE));
    // The value reaches slot 1, the AOV type, although the name is empty. On the lerp node below,
    // slot 1 is a child link, so the same call must leave it empty.
    Tarnel::setCompInput1u(normalize.get(), "", 5u);
    EXPECT_EQ(cmpHelpNode(normalize)->getLow32(1), 5u);
    Tarnel::setCompInput1u(lerp.get(), "", 5u);
    EXPECT_EQ(cmpHelpNode(lerp)->getChild(1), nullptr);
    Tarnel::setCompInput(constant.get(), 1.0f, 2.0f, 3.0f, 4.0f);
    // The slot keeps the bits of the float, not the number 4: 4.0f is 2^2, with a biased exponent
    // of 129, which gives 0x40800000.
    EXPECT_EQ(cmpHelpNode(constant)->getLow32(3), 0x40800000u);
    CmpHelpHold arithmetic(Tarnel::createCompNode("", Tarnel::CNODE_ARITHMETIC));
    // The operation number goes to slot 4, behind the four colour inputs.
    Tarnel::setCompInput(arithmetic.get(), 2u);
    EXPECT_EQ(cmpHelpNode(arithmetic)->getLow32(4), 2u);
    Tarnel::setCompInput(&table, 2u);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
}

TEST_F(CompositeHelpers, GraphRunsOnTheCpuWithoutDevices)
{
    Tarnel::FrameBufferBase* src = frameBuffer(2, 1);
    Tarnel::FrameBufferBase* dst = frameBuffer(2, 1);
    const float pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The arguments are an x range and a y range with the end excluded, so 2 x 1 pixels of four
    // floats take exactly the 8 values of the array.
    src->write(0, 2, 0, 1, pixels);
    CmpHelpHold read(Tarnel::createCompNode("", Tarnel::CNODE_FRAMEBUFFER));
    Tarnel::setCompInput(read.get(), "node", src);
    // The read node is the whole graph, so the run amounts to a copy and the result can be
    // compared exactly.
    Tarnel::executeComp(m_api.get(), read.get(), dst);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    float out[8] = {};
    dst->read(0, 2, 0, 1, out);
    EXPECT_EQ(std::vector<float>(out, out + 8), std::vector<float>(pixels, pixels + 8));

    // The same through a compositor of the interface.
    CmpHelpHold compositor(Tarnel::createCompCtxt(m_api.get()));
    ASSERT_NE(dynamic_cast<Tarnel::Compositor*>(compositor.get()), nullptr);
    // Without clearing, the pixels of the first run would satisfy the check below even if the
    // second run wrote nothing.
    dst->clear();
    Tarnel::executeCompNew(compositor.get(), read.get(), dst);
    dst->read(0, 2, 0, 1, out);
    EXPECT_EQ(out[7], 8.0f);
    // The target has to be a frame buffer. A composite node in its place is reported as an error.
    Tarnel::executeCompNew(compositor.get(), read.get(), read.get());
    EXPECT_EQ(Tarnel::Api::getError(), 1);
    EXPECT_EQ(Tarnel::createCompCtxt(nullptr), nullptr);
}

TEST_F(CompositeHelpers, LookupTablesFromTextAndFiles)
{
    CmpHelpHold compositorHold(Tarnel::createCompCtxt(m_api.get()));
    auto* compositor = static_cast<Tarnel::Compositor*>(compositorHold.get());
    std::istringstream text(cmpHelpCube());
    CmpHelpHold lut(Tarnel::createLutFromData(compositor, text));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(static_cast<Tarnel::Lut*>(lut.get())->getSize(), 2);
    // A table that loads is entered in the compositor's list, which the count further down relies
    // on.
    EXPECT_EQ(compositor->getLuts().getSize(), 1u);

    // An edge of 2 promises 2^3 = 8 entries and only one follows, so no table is made.
    std::istringstream garbage("LUT_3D_SIZE 2\n0 0 0\n");
    EXPECT_EQ(Tarnel::createLutFromData(compositor, garbage), nullptr);
    // The first stream has been read already, so the call gets a new one. It must then fail
    // because a table is passed where the compositor belongs, not because the text has run out.
    std::istringstream again(cmpHelpCube());
    EXPECT_EQ(Tarnel::createLutFromData(lut.get(), again), nullptr);
    EXPECT_EQ(Tarnel::Api::getError(), 1);

    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "cmphelp-lut";
    std::filesystem::create_directories(dir);
    // A missing file yields null but no error code, unlike the wrong kind of node above.
    EXPECT_EQ(Tarnel::createLut(compositor, (dir / "missing.cube").c_str()), nullptr);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // createLut opens it.
    std::ofstream(dir / "id.cube") << cmpHelpCube();
    CmpHelpHold fromFile(Tarnel::createLut(compositor, (dir / "id.cube").c_str()));
    EXPECT_NE(fromFile, nullptr);
    // Two tables from five attempts: the short text, the wrong node and the missing file must not
    // have added an entry.
    EXPECT_EQ(compositor->getLuts().getSize(), 2u);
    std::filesystem::remove_all(dir);
}

TEST_F(CompositeHelpers, ShadowResolveNeedsOneSize)
{
    Tarnel::FrameBufferBase* src = frameBuffer(640, 480);
    Tarnel::FrameBufferBase* dst = frameBuffer(640, 481);
    const float marker[4] = {9, 9, 9, 9};
    // Pixel (0, 0) is marked so that the check below can tell that the refused resolve left the
    // target untouched. The heights differ by a single row.
    dst->write(0, 1, 0, 1, marker);
    Tarnel::resolveImpl<Tarnel::NormalizationFilterShadow>(src, dst, m_api->getImpl(), Tarnel::AOV_MAX);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
    float out[4] = {};
    dst->read(0, 1, 0, 1, out);
    EXPECT_EQ(out[0], 9.0f);

    Tarnel::FrameBufferBase* same = frameBuffer(640, 480);
    Tarnel::resolveImpl<Tarnel::NormalizationFilterShadow>(src, same, m_api->getImpl(), Tarnel::AOV_MAX);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    // The sizes match here, so the error comes from the null engine alone.
    Tarnel::resolveImpl<Tarnel::NormalizationFilterShadow>(src, same, nullptr, Tarnel::AOV_MAX);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
}
} // namespace
