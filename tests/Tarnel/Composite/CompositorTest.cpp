// The compositor: resource walk, program building and its refusals, and
// execution into host frame buffers and, on PoCL, device frame buffers
// against the host evaluator.
#include "CompositeTestSupport.h"

#include "../ExpectFloat4.h"
#include "../FrameBufferTestSupport.h"
#include "../TarnelTestSupport.h"

#include <FrameBuffer/FrameBufferHost.h>

#include <cmath>
#include <functional>

using namespace compositetest;
using TarnelTest::expectNear;
using tarneltest::FrameBufferPtr;
using tarneltest::makeDeviceFrameBuffer;
using tarneltest::makeHostFrameBuffer;
using tarneltest::readAll;
using tarneltest::writeAll;
using Tarnel::Compositor;
using Tarnel::CompositorImpl;
using Tarnel::FrameBufferBase;

namespace
{
constexpr int kCmpW = 7, kCmpH = 5;

// A kCmpW x kCmpH image whose pixel (x, y) is (x, y, x + y, 1) * scale + offset.
std::vector<float> cmpImage(float scale = 1, float offset = 0)
{
    // Pixels are stored row by row, with four floats to a pixel. The fourth lane starts as 1, so
    // it comes out as scale + offset: cmpImage(0.1, -0.2) has alpha -0.1 throughout, and its pixel
    // (3, 2) is (0.1, 0, 0.3, -0.1).
    std::vector<float> p;
    for (int y = 0; y < kCmpH; ++y)
        for (int x = 0; x < kCmpW; ++x)
            for (float v : {float(x), float(y), float(x + y), 1.f}) p.push_back(v * scale + offset);
    return p;
}

FrameBufferPtr cmpHost(const std::vector<float>& pixels, int w = kCmpW, int h = kCmpH)
{
    // The default size matches cmpImage() and the sentinel. The refusal test passes another width
    // to get an input that does not fit its output.
    FrameBufferPtr fb = makeHostFrameBuffer(FrameBufferBase::PIXEL_FLOAT4, w, h);
    writeAll(*fb, pixels);
    return fb;
}

// Reads one pixel out of a flat row-major float vector. The width must be that of the image the
// vector came from, since it sets the row stride: with w = 7, pixel (2, 1) starts at float (1 * 7
// + 2) * 4 = 36.
float4 cmpPixel(const std::vector<float>& p, int x, int y, int w = kCmpW)
{
    const size_t i = (static_cast<size_t>(y) * w + x) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

// Outputs start filled with -9, a value that none of these tests expects from an evaluated tree,
// so a pixel still holding it was not written.
const std::vector<float> kCmpSentinel(kCmpW * kCmpH * 4, -9.f);

// uv image whose pixel (x, y) points at (kCmpW - 1 - x, kCmpH - 1 - y).
std::vector<float> cmpMirrorUv()
{
    // Coordinates are whole pixel positions held in the first two lanes, not fractions of the
    // image. The mirror runs over both axes: pixel (0, 0) points at (6, 4), and the middle pixel
    // (3, 2) points at itself.
    std::vector<float> uv;
    for (int y = 0; y < kCmpH; ++y)
        for (int x = 0; x < kCmpW; ++x)
            for (float v : {float(kCmpW - 1 - x), float(kCmpH - 1 - y), 0.f, 0.f}) uv.push_back(v);
    return uv;
}

// The frame buffer mirrored in place, through a tree that reads it.
void cmpExpectMirroredInPlace(Compositor& compositor, FrameBufferBase& image, FrameBufferBase& coords)
{
    Tree t;
    // The same buffer is source and destination here. If results went straight into it, pixel (0,
    // 0) would first take the value of (6, 4), and (6, 4) would later read that new value back
    // instead of the original (0, 0, 0, 1).
    compositor.execute(t.frameBuffer(&image, t.frameBuffer(&coords)), &image);
    // The expected pixels are built afresh because the run has overwritten the source, so a caller
    // must hand over an image that holds cmpImage() with its default scale and offset.
    const std::vector<float> in = cmpImage(), out = readAll(image);
    for (int y = 0; y < kCmpH; ++y)
        for (int x = 0; x < kCmpW; ++x)
            expectNear(cmpPixel(out, x, y), cmpPixel(in, kCmpW - 1 - x, kCmpH - 1 - y), 0);
}
} // namespace

// Builds a tree with repeated buffers, a repeated table and a shared subtree, then checks the two
// steps apart: gathering, which removes duplicates, and program building, which does not. Programs
// refer to resources by their position in the gathered lists, so gathering has to come first.
TEST(CompositorWalk, ListsEachFrameBufferAndTableOnceInFirstSeenOrder)
{
    FrameBufferPtr a = cmpHost(cmpImage()), b = cmpHost(cmpImage());
    auto lut = makeLut(2, [](float r, float g, float bl) { return float4{r, g, bl, 0}; });
    Tree t;
    // Two separate nodes over one buffer show that duplicates are found by the buffer and not by
    // the node.
    CompositeNodeBase* fa1 = t.frameBuffer(a.get());
    CompositeNodeBase* fa2 = t.frameBuffer(a.get());
    // b is reached only through the uv input of a frame-buffer node.
    CompositeNodeBase* fb = t.frameBuffer(a.get(), t.frameBuffer(b.get()));
    CompositeNodeBase* shared = t.lut(lut.get(), fa1);
    // The root's first child and the inner addition both use the shared table node, so its two
    // instructions appear twice in the program. The last table has no input, which must neither
    // stop the walk nor drop its instruction.
    CompositeNodeBase* root =
        t.arithmetic(Tarnel::OP_ADD, {shared, t.arithmetic(Tarnel::OP_ADD, {fa2, shared}), fb, t.lut(lut.get(), nullptr)});

    Tarnel::CompResources res;
    CompositorImpl::gatherResources(root, res);
    ASSERT_EQ(res.m_frameBuffers.getSize(), 2u);
    EXPECT_EQ(res.m_frameBuffers[0], a.get());
    EXPECT_EQ(res.m_frameBuffers[1], b.get());
    ASSERT_EQ(res.m_luts.getSize(), 1u);

    Tarnel::Array<Tarnel::uint4> program;
    // Building takes the gathered resources as input and returns the position of the root's
    // instruction, which the depth check below needs as its starting point.
    const int32_t rootIdx = CompositorImpl::processChild(root, program, res);
    // Post-order, children in slot order, a shared node emitted per use.
    std::vector<int> types;
    // Some instructions take more than one word. A word whose x is all ones is not the start of an
    // instruction and is skipped; in the others the low 16 bits of x give the node type, here 14
    // for a frame buffer, 13 for a table and 0 for arithmetic.
    for (const Tarnel::uint4& w : program)
        if (w.x != 0xFFFFFFFFu) types.push_back(int(w.x & 0xFFFF));
    EXPECT_EQ(types, (std::vector<int>{14, 13, 14, 14, 13, 0, 14, 14, 13, 0}));
    // The root comes last in post-order, and its instruction starts two words before the end, so
    // the index is the size less two and not less one.
    EXPECT_EQ(rootIdx, int32_t(program.getSize()) - 2);
    for (const Tarnel::uint4& w : program)
    {
        // For a frame-buffer instruction y is the index into the gathered list. With two buffers
        // gathered, an index above 1 would point past the end.
        if ((w.x & 0xFFFF) == 14 && w.x != 0xFFFFFFFFu)
        {
            EXPECT_LE(w.y, 1u);
        }
    }
    EXPECT_EQ(program[0].y, 0u) << "both nodes of frame buffer a refer to index 0";
    // The peak comes just before the root is evaluated: the shared table, the inner addition and
    // the frame-buffer lookup each hold one finished value while the last table adds a fourth. The
    // inner addition needs three at most.
    EXPECT_EQ(CompositorImpl::stackDepth(program, uint32_t(rootIdx)), 4);
}

TEST(CompositorHost, EvaluatesEveryPixelOverTheRowBlocks)
{
    const std::vector<float> in = cmpImage();
    FrameBufferPtr src = cmpHost(in);
    FrameBufferPtr dst = cmpHost(kCmpSentinel);
    Tree t;
    Compositor compositor(nullptr);
    // The constant differs in every lane, so a swapped or dropped lane shows up. Pixel (3, 2) is
    // (3, 2, 5, 1) and becomes (6, 6, 20, 5); small whole numbers multiply exactly, which allows a
    // tolerance of zero.
    compositor.execute(t.arithmetic(Tarnel::OP_MUL, {t.frameBuffer(src.get()), t.constant(2, 3, 4, 5)}), dst.get());
    const std::vector<float> out = readAll(*dst);
    for (int y = 0; y < kCmpH; ++y)
        for (int x = 0; x < kCmpW; ++x)
            expectNear(cmpPixel(out, x, y), {2.f * x, 3.f * y, 4.f * (x + y), 5}, 0);
}

TEST(CompositorHost, FrameBufferReadThroughUvOfAnotherFrameBuffer)
{
    // Every pixel points at (6 - x, 4 - y); an out-of-range uv reads (0, 0, 0, 0).
    std::vector<float> uv = cmpMirrorUv();
    uv[0] = 7.f; // pixel (0, 0) looks at column 7, outside
    uv[5] = -1.f; // pixel (1, 0) looks at row -1, outside
    FrameBufferPtr colour = cmpHost(cmpImage()), coords = cmpHost(uv), dst = cmpHost(kCmpSentinel);
    Tree t;
    Compositor compositor(nullptr);
    compositor.execute(t.frameBuffer(colour.get(), t.frameBuffer(coords.get())), dst.get());
    const std::vector<float> out = readAll(*dst);
    expectNear(cmpPixel(out, 0, 0), {0, 0, 0, 0}, 0);
    expectNear(cmpPixel(out, 1, 0), {0, 0, 0, 0}, 0);
    // Pixel (2, 3) holds the untouched coordinates (6 - 2, 4 - 3) = (4, 1), and the colour image
    // has (4, 1, 5, 1) there.
    expectNear(cmpPixel(out, 2, 3), {4, 1, 5, 1}, 0);
}

TEST(CompositorHost, AnOutputThatIsReadKeepsItsOldPixelsUntilTheEnd)
{
    FrameBufferPtr image = cmpHost(cmpImage()), coords = cmpHost(cmpMirrorUv());
    Compositor compositor(nullptr);
    cmpExpectMirroredInPlace(compositor, *image, *coords);
}

TEST(CompositorHost, ComputesATreeWithoutFrameBuffersAndLeavesTheOutputAloneWithoutARoot)
{
    FrameBufferPtr dst = cmpHost(kCmpSentinel);
    Tree t;
    Compositor compositor(nullptr);
    // This run has to come first, while the output still holds the sentinel, because the later
    // runs in this test write to the same buffer.
    compositor.execute(nullptr, dst.get());
    EXPECT_EQ(readAll(*dst), kCmpSentinel);
    // Constants, and a frame-buffer node with nothing bound (zero), read
    // no frame buffer: the value is still written, pixel by pixel.
    compositor.execute(t.arithmetic(Tarnel::OP_ADD, {t.constant(1, 2, 3, 4), t.frameBuffer(nullptr)}), dst.get());
    std::vector<float> out = readAll(*dst);
    for (int y = 0; y < kCmpH; ++y)
        for (int x = 0; x < kCmpW; ++x) expectNear(cmpPixel(out, x, y), {1, 2, 3, 4}, 0);
    compositor.execute(t.node(7, {t.constant(1, 1, 1, 1), t.constant(2, 2, 2, 2)}), dst.get()); // side by side
    out = readAll(*dst);
    // The split uses integer division: 7 / 2 = 3, so columns 0 to 2 come from the first input and
    // columns 3 to 6 from the second. The middle column of an odd width goes to the right side.
    for (int y = 0; y < kCmpH; ++y)
        for (int x = 0; x < kCmpW; ++x) expectNear(cmpPixel(out, x, y), x < kCmpW / 2 ? float4{1, 1, 1, 1} : float4{2, 2, 2, 2}, 0);
    // Outputs of other formats are not written.
    FrameBufferPtr src = cmpHost(cmpImage());
    FrameBufferPtr half = makeHostFrameBuffer(FrameBufferBase::PIXEL_HALF4, kCmpW, kCmpH);
    writeAll(*half, kCmpSentinel);
    // An output in another format is passed over without an error, unlike an input in that format,
    // which is refused with kErrorInvalid. The value -9 is exact in half precision, so the
    // comparison after the round trip can be strict.
    compositor.execute(t.frameBuffer(src.get()), half.get());
    EXPECT_EQ(readAll(*half), kCmpSentinel);
}

// Six buffers and two tables are each one more than the device tests below accept, so this covers
// trees that the host alone evaluates.
TEST(CompositorHost, SixFrameBuffersAndTwoTablesAreEvaluated)
{
    std::vector<FrameBufferPtr> inputs;
    Tree t;
    CompositeNodeBase* sum = nullptr;
    for (int i = 0; i < 6; ++i)
    {
        inputs.push_back(cmpHost(cmpImage(0.01f, 0.01f * i)));
        CompositeNodeBase* n = t.frameBuffer(inputs.back().get());
        // The first input starts the sum and later ones are added on the right, giving a
        // left-leaning tree whose first child is the sum so far.
        sum = sum ? t.arithmetic(Tarnel::OP_ADD, {sum, n}) : n;
    }
    auto halve = makeLut(4, [](float r, float g, float b) { return float4{r * 0.5f, g * 0.5f, b * 0.5f, 0}; });
    auto swap = makeLut(4, [](float r, float g, float b) { return float4{b, g, r, 0}; });
    FrameBufferPtr dst = cmpHost(kCmpSentinel);
    Compositor compositor(nullptr);
    // The inner table runs first. Both table functions return 0 in the fourth lane, yet the
    // expected alpha is the plain sum 6 * 0.01 + 0.15 = 0.21: a table changes the colour lanes and
    // passes alpha through.
    compositor.execute(t.lut(swap.get(), t.lut(halve.get(), sum)), dst.get());
    const std::vector<float> out = readAll(*dst);
    // Pixel (2, 1): each input is (0.02, 0.01, 0.03) + 0.01 i; the sum
    // (0.27, 0.21, 0.33) is halved and its red and blue lanes swapped.
    expectNear(cmpPixel(out, 2, 1), {0.165f, 0.105f, 0.135f, 0.21f}, 2e-3f);
}

TEST(CompositorHost, RefusesInputsItCannotRead)
{
    FrameBufferPtr dst = cmpHost(kCmpSentinel);
    FrameBufferPtr small = cmpHost(cmpImage(), kCmpW - 1, kCmpH);
    FrameBufferPtr half = makeHostFrameBuffer(FrameBufferBase::PIXEL_HALF4, kCmpW, kCmpH);
    Compositor compositor(nullptr);
    // One input is a column narrower than the output and the other has the right size but the
    // wrong pixel format. A fresh tree per input keeps the two refusals independent.
    for (FrameBufferBase* input : {small.get(), half.get()})
    {
        Tree t;
        expectEngineCode([&] { compositor.execute(t.frameBuffer(input), dst.get()); }, CompositorImpl::kErrorInvalid);
    }
    // Checked after both refusals: the inputs must be tested before the first pixel is written, or
    // an error would leave a half-finished output.
    EXPECT_EQ(readAll(*dst), kCmpSentinel);
}

TEST(CompositorHost, CyclesDeepAndHugeProgramsAreRefused)
{
    FrameBufferPtr src = cmpHost(cmpImage()), dst = cmpHost(kCmpSentinel);
    Compositor compositor(nullptr);
    {
        Tree t;
        CompositeNodeBase* a = t.make(Tarnel::CNODE_INVERSE);
        CompositeNodeBase* b = t.arithmetic(Tarnel::OP_ADD, {a, t.frameBuffer(src.get())});
        // The addition already has the inverse node as a child, so this link closes the loop b, a,
        // b. Connecting accepts it, and it is execute that must notice the cycle; a plain walk
        // would not end.
        ASSERT_TRUE(a->connectInput(0, b));
        expectEngineCode([&] { compositor.execute(b, dst.get()); }, CompositorImpl::kErrorInvalid);
    }
    // add(1, add(1, ... add(1, frame buffer))): n levels need n + 1 entries.
    auto chain = [&](Tree& t, int levels) {
        CompositeNodeBase* n = t.frameBuffer(src.get());
        // The constant goes in the first slot on purpose. It waits on the stack while the whole
        // chain below is evaluated, so each level costs one more entry. With the slots swapped,
        // the chain would shrink to one value before the constant came, and two entries would do
        // at any length.
        for (int i = 0; i < levels; ++i) n = t.arithmetic(Tarnel::OP_ADD, {t.constant(1, 1, 1, 1), n});
        return n;
    };
    {
        Tree t;
        // 32 levels need 33 entries and are refused, while the 31 levels below need 32 and pass,
        // which pins the limit at exactly 32. The refused run comes first so that the sentinel
        // check still means something.
        expectEngineCode([&] { compositor.execute(chain(t, 32), dst.get()); }, CompositorImpl::kErrorInvalid);
        EXPECT_EQ(readAll(*dst), kCmpSentinel);
        compositor.execute(chain(t, 31), dst.get());
        // Pixel (3, 2) starts as (3, 2, 5, 1) and each of the 31 levels adds 1 to every lane.
        expectNear(cmpPixel(readAll(*dst), 3, 2), {34, 33, 36, 32}, 0);
    }
    {
        // Each level uses the one below twice: 2^24 uses of the frame buffer.
        Tree t;
        CompositeNodeBase* n = t.frameBuffer(src.get());
        // Although the tree has just 25 nodes, a shared node is emitted once per use, so the
        // program would grow to 2^24 reads and 2^24 - 1 additions. Its stack need is 25 entries,
        // under the limit of 32, so it is the size and not the depth that gets it refused.
        for (int i = 0; i < 24; ++i) n = t.arithmetic(Tarnel::OP_ADD, {n, n});
        expectEngineCode([&] { compositor.execute(n, dst.get()); }, CompositorImpl::kErrorInvalid);
    }
    {
        // A long chain that needs one stack entry is built without recursion.
        Tree t;
        CompositeNodeBase* n = t.frameBuffer(src.get());
        // Each of these nodes takes one value and leaves one, so the depth stays at 1 however long
        // the chain is. A walk that recursed per node would risk running out of call stack here.
        for (int i = 0; i < 100000; ++i) n = t.node(Tarnel::CNODE_TONEMAP_ACES, {n});
        compositor.execute(n, dst.get());
        // The exact colour after so many passes is not of interest; the check asks for a
        // non-negative number, and a NaN would fail it as well.
        EXPECT_GE(cmpPixel(readAll(*dst), 1, 1).x, 0.f);
    }
}

TEST(CompositorHost, KeepsAndReleasesItsTables)
{
    Compositor compositor(nullptr);
    auto kept = makeLut(2, [](float r, float g, float b) { return float4{r, g, b, 0}; });
    auto dropped = makeLut(2, [](float r, float g, float b) { return float4{r, g, b, 0}; });
    // Without this extra owner, removing the table from the compositor would destroy it, and the
    // count read at the end would touch freed memory.
    kept->addReference(); // the test keeps one owner of its own
    // pushBack returns the length of the list after the insertion, hence 1 and then 2.
    EXPECT_EQ(compositor.pushBack(kept.get()), 1);
    // release() gives up the test's ownership, which leaves the compositor as the one owner. The
    // pointer must not be used through dropped after this.
    EXPECT_EQ(compositor.pushBack(dropped.release()), 2);
    compositor.remove(compositor.getLuts()[1]); // its last owner: destroyed
    // Removing null is accepted and leaves the list as it is, which the size check below confirms.
    compositor.remove(nullptr);
    ASSERT_EQ(compositor.getLuts().getSize(), 1u);
    EXPECT_EQ(compositor.getLuts()[0], kept.get());
    compositor.remove(kept.get());
    // The count reads 0 while the test still owns the table, so it counts the owners beyond the
    // first.
    EXPECT_EQ(kept->getRefCount(), 0) << "the compositor gave its reference back";
}

// ---- On the device ----------------------------------------------------------------------

namespace
{
using CmpBuild = std::function<CompositeNodeBase*(Tree&, CompositeNodeBase* input)>;

// One tree to compare between host and device. The builder is called twice per case, with a
// different tree and input node each time, so it must give the same shape on both calls and keep
// no nodes of its own. The name labels failures and also selects the one exemption in the
// comparison.
struct CmpParityCase
{
    std::string name;
    CmpBuild build;
};

std::vector<CmpParityCase> cmpParityCases()
{
    std::vector<CmpParityCase> cases;
    // Covers operations 0 to 41. All four operand slots are filled, whatever number an operation
    // reads, and the operands mix negative, fractional and larger values. The lambda copies op
    // because it runs long after the loop has ended.
    for (uint32_t op = 0; op < 42; ++op)
        cases.push_back({"op " + std::to_string(op), [op](Tree& t, CompositeNodeBase* in) {
                             return t.arithmetic(op, {in, t.constant(0.3f, -0.7f, 2, 0.5f), t.constant(1, 2, 3, 4),
                                                      t.constant(-1, 0.5f, 0.25f, 1)});
                         }});
    auto add = [&](const char* name, CmpBuild b) { cases.push_back({name, std::move(b)}); };
    add("lerp", [](Tree& t, CompositeNodeBase* in) { return t.node(1, {t.constant(0.25f, 0, 0, 0), in, t.constant(1, 2, 3, 4)}); });
    add("inverse", [](Tree& t, CompositeNodeBase* in) { return t.node(2, {in}); });
    for (uint32_t aov : {0u, 7u, 11u})
        add(aov == 0 ? "normalise" : aov == 7 ? "normalise depth" : "normalise shadow",
            [aov](Tree& t, CompositeNodeBase* in) {
                // The product changes w alone: the parity image has alpha -0.1, so the node sees
                // -0.05. The AOV is not an input node but a value stored in the node's slot 1, and
                // it must be set before the tree is run.
                CompositeNodeBase* n = t.node(3, {t.arithmetic(Tarnel::OP_MUL, {in, t.constant(1, 1, 1, 0.5f)})});
                n->setValue(1, aov);
                return n;
            });
    add("gamma", [](Tree& t, CompositeNodeBase* in) { return t.node(4, {in}); });
    add("side by side", [](Tree& t, CompositeNodeBase* in) { return t.node(7, {in, t.constant(9, 9, 9, 9)}); });
    // The values 0 to 3 are followed by 9, to check that host and device also agree on a number
    // outside that run.
    for (float space : {0.f, 1.f, 2.f, 3.f, 9.f})
        add("colour space", [space](Tree& t, CompositeNodeBase* in) {
            return t.node(8, {in, t.constant(space, 0, 0, 0)});
        });
    add("vignette", [](Tree& t, CompositeNodeBase* in) { return t.node(9, {in}); });
    add("ACES", [](Tree& t, CompositeNodeBase* in) { return t.node(10, {in}); });
    add("Reinhard", [](Tree& t, CompositeNodeBase* in) { return t.node(11, {in, t.constant(0.3f, 0, 0, 0)}); });
    // The null leaves the second slot unconnected so that the constant lands in the third.
    // Dropping it would shift the constant into the wrong slot.
    add("linear", [](Tree& t, CompositeNodeBase* in) { return t.node(12, {in, nullptr, t.constant(2, 0, 0, 0)}); });
    add("uv lookup", [](Tree& t, CompositeNodeBase* in) {
        // A frame-buffer node with nothing bound gives zero, so the sum should return the input
        // unchanged on both sides.
        return t.arithmetic(Tarnel::OP_ADD, {t.frameBuffer(nullptr), in});
    });
    return cases;
}

// Fixture for the tests that run on the OpenCL device held in m_device. Its helper makes float4
// buffers of the common test size on that same device, which a device compositor needs, since it
// refuses host buffers as input.
class CompositorDevice : public kvntest::ClFixture
{
protected:
    FrameBufferPtr device(const std::vector<float>& pixels)
    {
        FrameBufferPtr fb = makeDeviceFrameBuffer(m_device.get(), FrameBufferBase::PIXEL_FLOAT4, kCmpW, kCmpH);
        writeAll(*fb, pixels);
        return fb;
    }
};
} // namespace

TEST_F(CompositorDevice, ProgramsGiveTheHostResults)
{
    // Scaled so that lanes fall on both sides of zero: x runs from -0.2 to 0.4, the third lane
    // reaches 0.8 and alpha is -0.1. Operations then meet arguments outside their domain, where
    // NaN and infinity have to agree too.
    const std::vector<float> pixels = cmpImage(0.1f, -0.2f);
    FrameBufferPtr hostIn = cmpHost(pixels), hostOut = cmpHost(kCmpSentinel);
    FrameBufferPtr devIn = device(pixels), devOut = device(kCmpSentinel);
    // A null device selects evaluation on the host, which serves as the reference.
    Compositor onHost(nullptr), onDevice(m_device.get());
    for (const CmpParityCase& c : cmpParityCases())
    {
        SCOPED_TRACE(c.name);
        // Each side gets its own tree because the nodes point at frame buffers, and those live on
        // different sides.
        Tree th, td;
        onHost.execute(c.build(th, th.frameBuffer(hostIn.get())), hostOut.get());
        onDevice.execute(c.build(td, td.frameBuffer(devIn.get())), devOut.get());
        const std::vector<float> want = readAll(*hostOut), got = readAll(*devOut);
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i)
        {
            // Just the fourth lane of this operation is exempt from the comparison with the host;
            // its other three lanes still go through the checks below.
            if (c.name == "op 16" && i % 4 == 3)
            {
                EXPECT_EQ(got[i], 0.f) << "the device's normalize3 gives w = 0";
                continue;
            }
            // NaN and infinity are handled before the tolerance check, which would fail on them
            // even when both sides agree: NaN compares false, and infinity minus infinity is NaN.
            if (std::isnan(want[i]))
                EXPECT_TRUE(std::isnan(got[i])) << "lane " << i;
            else if (std::isinf(want[i]))
                EXPECT_EQ(got[i], want[i]) << "lane " << i;
            else
                EXPECT_NEAR(got[i], want[i], 2e-5f * std::max(1.f, std::fabs(want[i]))) << "lane " << i;
        }
    }
}

TEST_F(CompositorDevice, AnOutputThatIsReadKeepsItsOldPixelsUntilTheEnd)
{
    FrameBufferPtr image = device(cmpImage()), coords = device(cmpMirrorUv());
    Compositor compositor(m_device.get());
    cmpExpectMirroredInPlace(compositor, *image, *coords);
}

TEST_F(CompositorDevice, ATreeWithoutFrameBuffersIsWrittenAsOnTheHost)
{
    FrameBufferPtr hostOut = cmpHost(kCmpSentinel), devOut = device(kCmpSentinel);
    Compositor onHost(nullptr), onDevice(m_device.get());
    Tree t;
    // No frame buffer is bound, so one tree can serve both compositors. The left three columns
    // take (0.5, 1, 2, 3) and the rest (2, 4, 6, 8), all exact in binary, so the results can be
    // compared for equality.
    CompositeNodeBase* tree = t.node(7, {t.constant(0.5f, 1, 2, 3), t.arithmetic(Tarnel::OP_MUL, {t.constant(2, 2, 2, 2), t.constant(1, 2, 3, 4)})});
    onHost.execute(tree, hostOut.get());
    onDevice.execute(tree, devOut.get());
    // Needed next to the comparison below: if neither side wrote anything, both outputs would
    // still hold the sentinel and would match.
    EXPECT_NE(readAll(*devOut), kCmpSentinel);
    EXPECT_EQ(readAll(*devOut), readAll(*hostOut));
}

TEST_F(CompositorDevice, MoreThanFiveInputsWriteNothing)
{
    std::vector<FrameBufferPtr> inputs;
    Tree t;
    CompositeNodeBase* sum = nullptr;
    for (int i = 0; i < 6; ++i)
    {
        inputs.push_back(device(cmpImage(1, float(i))));
        CompositeNodeBase* n = t.frameBuffer(inputs.back().get());
        sum = sum ? t.arithmetic(Tarnel::OP_ADD, {sum, n}) : n;
    }
    FrameBufferPtr out = device(kCmpSentinel);
    Compositor compositor(m_device.get());
    // The sixth input is one too many for the device. No error is raised; the output simply stays
    // as it was.
    compositor.execute(sum, out.get());
    EXPECT_EQ(readAll(*out), kCmpSentinel);
    // Five are evaluated: pixel (x, y) of input i is (x + i, y + i, x + y + i, 1 + i).
    compositor.execute(sum->getChild(0), out.get());
    // The first child of the last addition is the sum of inputs 0 to 4. At (3, 2) that is five
    // times (3, 2, 5, 1) plus 0 + 1 + 2 + 3 + 4 = 10 in each lane, giving (25, 20, 35, 15).
    expectNear(cmpPixel(readAll(*out), 3, 2), {25, 20, 35, 15}, 0);
}

TEST_F(CompositorDevice, TablesAreUploadedOnceAndTwoAreRefused)
{
    const std::vector<float> pixels = cmpImage(0.1f);
    FrameBufferPtr in = device(pixels), out = device(kCmpSentinel);
    auto scale = makeLut(8, [](float r, float g, float b) { return float4{r * 0.5f, g, b * b, 0}; });
    auto other = makeLut(2, [](float r, float g, float b) { return float4{r, g, b, 0}; });
    Compositor compositor(m_device.get());
    CompositorImpl& impl = *compositor.getImpl();
    Tree t;
    CompositeNodeBase* one = t.lut(scale.get(), t.frameBuffer(in.get()));
    compositor.execute(one, out.get());
    // The second run of the same tree must find the table already on the device, so the count
    // stays at 1.
    compositor.execute(one, out.get());
    EXPECT_EQ(impl.getUploadCount(), 1);
    const std::vector<float> got = readAll(*out);
    for (int y = 0; y < kCmpH; ++y)
        for (int x = 0; x < kCmpW; ++x)
            expectNear(cmpPixel(got, x, y), scale->lookup(cmpPixel(pixels, x, y)), 2e-3f);

    FrameBufferPtr untouched = device(kCmpSentinel);
    // Wrapping the first tree in another table gives two tables in one program, which the device
    // path reports as not implemented. The refusal must come before anything is written or the
    // uploaded table is replaced.
    expectEngineCode([&] { compositor.execute(t.lut(other.get(), one), untouched.get()); },
                      CompositorImpl::kErrorNotImplemented);
    EXPECT_EQ(readAll(*untouched), kCmpSentinel);
    compositor.execute(one, out.get());
    EXPECT_EQ(impl.getUploadCount(), 1) << "the refused list kept the uploaded table";
    EXPECT_EQ(readAll(*out), got);

    // Another table where the uploaded one lived (another node id, other
    // entries) is uploaded, not mistaken for the old one.
    auto replacement = makeLut(4, [](float r, float g, float b) { return float4{g, b, r, 0}; });
    std::vector<float4> entries;
    // A table of edge length 4 has 4 * 4 * 4 = 64 entries. They are copied out as floats because
    // load takes float4 data.
    for (int i = 0; i < 64; ++i)
        entries.push_back({float(replacement->m_table[i].x), float(replacement->m_table[i].y),
                           float(replacement->m_table[i].z), 0});
    ASSERT_TRUE(scale->load(entries.data(), 4));
    // Together with the reload above, the new id makes the same object stand for a different table
    // at the same address. A cache that compared the pointer alone would keep using the old
    // upload.
    scale->m_id = Tarnel::Node::s_nodeCount++;
    compositor.execute(one, out.get());
    EXPECT_EQ(impl.getUploadCount(), 2);
    // Pixel (3, 2) is about (0.3, 0.2, 0.5) and the new table rotates it to about (0.2, 0.5, 0.3).
    // The old entries would give about (0.15, 0.2, 0.25), far outside the tolerance.
    expectNear(cmpPixel(readAll(*out), 3, 2), replacement->lookup(cmpPixel(pixels, 3, 2)), 2e-3f);
}

TEST_F(CompositorDevice, RefusesHostInputsAndOtherDevicesBuffers)
{
    FrameBufferPtr hostIn = cmpHost(cmpImage()), out = device(kCmpSentinel);
    Compositor compositor(m_device.get());
    Tree t;
    expectEngineCode([&] { compositor.execute(t.frameBuffer(hostIn.get()), out.get()); },
                      CompositorImpl::kErrorInvalid);
    Compositor hostOnly(nullptr);
    FrameBufferPtr devIn = device(cmpImage());
    // The reverse mismatch raises no error: with a device output and no device to run on, execute
    // returns and leaves the pixels alone.
    hostOnly.execute(t.frameBuffer(devIn.get()), out.get());
    EXPECT_EQ(readAll(*out), kCmpSentinel) << "a compositor without a device writes no device output";
}
