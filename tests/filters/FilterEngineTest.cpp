// Kernel arguments, filter setters and joins, launch sizes, scratch
// buffers, dumps and queues, over a recording host device (no kernels run).

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "FilterDeviceSupport.h"
#include "FilterTestSupport.h"
#include "GainFilterSupport.h"
#include "RecordingDevice.h"

#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/FilterPass.h>
#include <engine/Image.h>
#include <engine/InternalParameter.h>
#include <engine/Queue.h>
#include <interface/Exception.h>
#include <tools/StringUtils.h>

#include <kvn/Buffer.h>

#include <Ferrow.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using gainfilter::Recorder;

// Writes an address as the library's messages do, in lower-case hexadecimal without padding. A
// 64-bit address needs 19 characters with its prefix and terminator, so 32 are enough.
std::string Hex(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// Filters of a context over a recording host device; the images that need
// device storage come from the OpenCL fixture below.
class FilterHost : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_device must stay declared before m_context,
    // which is built from it. The context deletes the device; the fixture must not.
    FilterHost() : m_device(new RecordingDevice()), m_context(m_device, nullptr, 0) {}

    std::unique_ptr<fwx::Filter> Gain() { return std::make_unique<fwx::Filter>(&m_context, gainfilter::kGainType); }
    std::shared_ptr<fwx::FilterParameter> Param(const char* name, fwx::ParameterValue value)
    {
        return std::make_shared<fwx::FilterParameter>(name, std::move(value), "");
    }

    // Declared first, so that it is constructed before the context and destroyed after it.
    gainfilter::GainRegistration m_registration;
    RecordingDevice* m_device;
    fwx::Context m_context;
};

class FilterEngine : public FerrowClFixture {
protected:
    void SetUp() override
    {
        FerrowClFixture::SetUp();
        // A skip or failure in the base SetUp returns from that function only. Without this check
        // the code below would go on with a device that may not exist.
        if (IsSkipped() || HasFailure())
            return;
        // The pointer has to be read before the next statement, where release() empties the base
        // fixture's owner and hands the device to the context.
        m_device = m_device_ptr();
        m_context = std::make_unique<fwx::Context>(FerrowClFixture::m_device.release(), nullptr, 0);
    }
    // This class has its own m_device, which hides the base member of the same name, so the base
    // one must be named with its class.
    kvn::Device* m_device_ptr() { return FerrowClFixture::m_device.get(); }

    std::unique_ptr<fwx::Filter> Gain() { return std::make_unique<fwx::Filter>(m_context.get(), gainfilter::kGainType); }
    std::unique_ptr<fwx::Image> MakeImage(uint32_t width, uint32_t height, uint32_t components, uint32_t type)
    {
        const fwx_image_desc desc = Desc(width, height, components, type);
        auto image = std::make_unique<fwx::Image>(m_device, &desc);
        image->CreateBuffer(nullptr);
        return image;
    }
    std::shared_ptr<fwx::FilterParameter> Param(const char* name, fwx::ParameterValue value)
    {
        return std::make_shared<fwx::FilterParameter>(name, std::move(value), "");
    }
    // Attaches one argument to a fresh recorder and gives back a tag for each binding: "b" for a
    // buffer, "c" and the byte count for a constant, so "c16" is a constant of 16 bytes.
    std::vector<std::string> Bind(fwx::InternalParameter& argument)
    {
        Recorder recorder;
        argument.AttachToExecutable(recorder.launcher);
        return recorder.record->bound;
    }

    gainfilter::GainRegistration m_registration;
    kvn::Device* m_device = nullptr;
    std::unique_ptr<fwx::Context> m_context;
};

using Bound = std::vector<std::string>;

TEST_F(FilterEngine, ArgumentsBindByTypeWithThreeFloatsAsSixteenBytes)
{
    struct Case {
        fwx::ParameterValue value;
        Bound bound;
    };
    // A list binds one constant for each element, and an empty list binds none. A null object
    // still takes a 4-byte constant, so the kernel arguments after it keep their positions.
    const std::vector<Case> cases = {
        {1.0f, {"c4"}},
        {fwx::float2{}, {"c8"}},
        {fwx::float3{1, 2, 3}, {"c16"}},
        {fwx::float4{}, {"c16"}},
        {fwx::float16{}, {"c64"}},
        {7u, {"c4"}},
        {fwx::uint2{}, {"c8"}},
        {fwx::int16{}, {"c64"}},
        {fwx::FloatList{1, 2, 3}, {"c4", "c4", "c4"}},
        {fwx::UintList{}, {}},
        {static_cast<fwx::Object*>(nullptr), {"c4"}},
    };
    for (const Case& c : cases) {
        fwx::InternalParameter argument(Param("p", c.value));
        EXPECT_EQ(Bind(argument), c.bound) << "type " << c.value.Type();
    }
    // The padding lane of a float3 is zero.
    Recorder recorder;
    fwx::InternalParameter(Param("p", fwx::float3{1, 2, 3})).AttachToExecutable(recorder.launcher);
    float lanes[4];
    std::memcpy(lanes, recorder.record->constants[0].data(), sizeof(lanes));
    EXPECT_EQ(lanes[3], 0.0f);

    // Three floats are accepted above, but three integers of either sign are not, and neither is
    // text. The refusal comes when the argument is attached, not when the parameter is made.
    for (fwx::ParameterValue refused : {fwx::ParameterValue(fwx::uint3{}), fwx::ParameterValue(fwx::int3{}),
                                        fwx::ParameterValue("text")}) {
        fwx::InternalParameter argument(Param("p", refused));
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { Bind(argument); }),
                  "Unexpected parameter type: " + std::to_string(refused.Type()));
    }
}

TEST_F(FilterEngine, BuffersConstantsAndImagesBind)
{
    // The cast picks the constructor for buffers. A null buffer binds nothing at all, unlike a
    // null object parameter, which binds a 4-byte constant.
    fwx::InternalParameter none(static_cast<kvn::Buffer<char>*>(nullptr));
    EXPECT_EQ(Bind(none), Bound{});
    kvn::Buffer<char> buffer;
    fwx::InternalParameter some(&buffer);
    EXPECT_EQ(Bind(some), Bound{"b"});
    fwx::InternalParameter constant(5u), real(2.5f);
    EXPECT_EQ(Bind(constant), Bound{"c4"});
    EXPECT_EQ(Bind(real), Bound{"c4"});

    auto image = MakeImage(4, 4, 4, 2);
    fwx::InternalParameter imageArgument(Param("p", static_cast<fwx::Object*>(image.get())));
    Recorder recorder;
    imageArgument.AttachToExecutable(recorder.launcher);
    // This must stop the test on a mismatch, since the next line reads the first recorded buffer.
    ASSERT_EQ(recorder.record->bound, Bound{"b"});
    EXPECT_EQ(recorder.record->buffers[0], image->GetBuffer());
}

TEST_F(FilterEngine, AttachBufferCarriesTheTexelFormatAndRefusesBadFormats)
{
    auto filter = Gain();
    fwx::FilterPass& pass = *filter->GetPasses().front();
    EXPECT_EQ(pass.AttachBuffer(filter->GetPrivateBuffer(0), 2, 4)->GetConstValue(), 7u); // half RGBA
    // The count shows that the component type is checked before anything is added: a refused call
    // must not leave half an argument pair in the pass.
    const size_t before = pass.GetArguments().size();
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { pass.AttachBuffer(nullptr, 4, 4); }),
              "Unexpected component type: 4");
    EXPECT_EQ(pass.GetArguments().size(), before);
    // The scratch argument refers to the context's own buffer object, so a later growth of that
    // buffer reaches it without attaching again.
    EXPECT_EQ(pass.AttachSharedBuffer(3, 1)->GetBuffer(), m_context->GetSharedBuffer().GetBuffer());
}

TEST_F(FilterEngine, ImageArgumentsBringDefinesNamedAfterTheKernelArgument)
{
    auto filter = Gain();
    const auto& defines = filter->GetPasses().front()->GetDefineObjects();
    ASSERT_EQ(defines.size(), 2u); // srcBuffer and dstBuffer; gain is a float
    EXPECT_EQ(defines[0]->GetName(), "srcBuffer");
    EXPECT_EQ(defines[1]->GetName(), "dstBuffer");
}

TEST_F(FilterEngine, JoinedFilterBindsItsInputsButNotItsOutput)
{
    auto a = Gain();
    auto b = Gain();
    auto image = MakeImage(8, 8, 4, 3);
    auto other = MakeImage(8, 8, 4, 3);
    // Both filters get the same destination, and two buffer bindings are expected in all: b's
    // source and a's destination. A third would mean that the joined filter's output was bound
    // too.
    b->SetParameterImage("srcBuffer", image.get());
    b->SetParameterImage("dstBuffer", other.get());
    b->SetParameter("gain", 3.0f);
    a->SetParameterJoinedFilter("srcBuffer", b.get());
    a->SetParameterImage("dstBuffer", other.get());
    EXPECT_TRUE(a->IsJoined());

    Recorder recorder;
    a->GetPasses().front()->AttachArgs(recorder.launcher, false);
    // b's srcBuffer and gain in place of a's srcBuffer, then a's dstBuffer and gain.
    EXPECT_EQ(recorder.record->bound, (Bound{"b", "c4", "b", "c4"}));
    EXPECT_EQ(recorder.record->buffers[0], image->GetBuffer());
    EXPECT_EQ(recorder.record->buffers[1], other->GetBuffer());
    // The constants are recorded as raw bytes in binding order, so the first is the gain of b,
    // which stands where a's source would be.
    float gain;
    std::memcpy(&gain, recorder.record->constants[0].data(), 4);
    EXPECT_EQ(gain, 3.0f);
}

TEST_F(FilterEngine, ObjectListBindsImageZeroAndFilterInOrder)
{
    auto a = Gain();
    auto b = Gain();
    auto image = MakeImage(8, 8, 4, 3);
    b->SetParameterImage("srcBuffer", image.get());
    // The parameter has to exist first, because the array setter refuses a name the filter does
    // not have.
    a->AddUserParameter(Param("inputs", fwx::ObjectList{}));
    fwx::Object* list[] = {image.get(), nullptr, b.get()};
    a->SetParameterImageArray("inputs", list, 3);
    EXPECT_TRUE(a->IsJoined());
    fwx::InternalParameter argument(a->FindUserParameter("inputs"));
    // The image gives "b", the null entry "c4", and the filter its source and gain, "b" and "c4".
    // The filter's destination is left out, as in a direct join.
    EXPECT_EQ(Bind(argument), (Bound{"b", "c4", "b", "c4"}));
}

TEST_F(FilterEngine, SettersFindNamesAndRefuseUnknownOnes)
{
    auto filter = Gain();
    filter->SetParameter("gain", 2.0f);
    EXPECT_EQ(filter->FindUserParameter("gain")->GetValue<float>(), 2.0f);
    // The built-in size parameters are reached by name like the user's own, but only with the
    // matching type: the single integer tried below is reported as a name not found.
    filter->SetParameter("srcBufferSize", fwx::uint2{3, 4});
    EXPECT_EQ(filter->SrcBufferSize()->GetValue<fwx::uint2>(), (fwx::uint2{3, 4}));
    const std::string expected = "Filter parameter nope not found for filter " + Hex(filter.get());
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME, [&] { filter->SetParameter("nope", 1.0f); }),
              expected);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME,
                            [&] { filter->SetParameter("srcBufferSize", 1u); }),
              "Filter parameter srcBufferSize not found for filter " + Hex(filter.get()));
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME,
                            [&] { filter->SetParameterImageArray("nope", nullptr, 0); }),
              expected);

    auto image = MakeImage(20, 10, 4, 3);
    // Setting an image also writes its width and height into the matching size parameter,
    // replacing the 3 by 4 set by hand above.
    filter->SetParameterImage("srcBuffer", image.get());
    EXPECT_EQ(filter->SrcBufferSize()->GetValue<fwx::uint2>(), (fwx::uint2{20, 10}));
    EXPECT_EQ(filter->SrcBuffer()->GetImage(), image.get());

    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { filter->SetComputeType(2); }),
              "Unexpected compute type: 2");
    // An unsupported precision is not an error: the request falls back to 0, and the pass takes
    // the same value as the filter.
    filter->SetComputeType(1); // the host device has no half precision
    EXPECT_EQ(filter->ComputeType()->GetValue<uint32_t>(), 0u);
    EXPECT_EQ(filter->GetPasses().front()->GetComputeType(), 0u);
}

TEST_F(FilterHost, UserDefinedFilterTakesNewNamesAsArguments)
{
    // The builder is needed only while the filter is constructed, so the entry is cleared right
    // afterwards and does not reach other tests.
    fwx::SetFilterBuilder(24, gainfilter::BuildGain);
    fwx::Filter filter(&m_context, 24);
    fwx::SetFilterBuilder(24, nullptr);
    fwx::FilterPass& pass = *filter.GetPasses().front();
    const size_t arguments = pass.GetArguments().size();
    // With a single pass, a name the filter does not know becomes a new parameter and a new kernel
    // argument. Other filter types raise an error for such a name.
    filter.SetParameter("offset", 0.5f);
    filter.SetParameter("mask", static_cast<fwx::Object*>(nullptr));
    EXPECT_EQ(pass.GetArguments().size(), arguments + 2);
    // The index agrees with the place among the image arguments, after srcBuffer 0 and dstBuffer
    // 1; the floats gain and offset are not counted.
    EXPECT_EQ(filter.GetArgIndex("mask"), 2);
    EXPECT_EQ(pass.GetDefineObjects().back()->GetName(), "mask");
    // A name that could not stand as a define is refused.
    RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { filter.SetParameter("a b", 1.0f); });
    // With two passes a new name cannot become an argument.
    filter.AddPass("Gain", "Gain", {{gainfilter::HeaderText(), 1}, {gainfilter::GainText(), 1}}, nullptr,
                   fwx::FilterPass::GROUP_DIM_1D);
    // This raise carries no text of its own, so its message is the name of the code.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { filter.SetParameter("late", 1.0f); }),
              "FWX_ERROR_INTERNAL_ERROR");
}

TEST_F(FilterHost, SourcesAreReadWholeFromRegularFilesOnly)
{
    TestFolder folder;
    const std::string file = folder.File("k.cl");
    const std::string fifo = folder.File("fifo");
    { std::ofstream(file, std::ios::binary) << std::string("a\0b", 3); }
    // The length 3 is given explicitly on both sides, because a plain literal would end at the
    // zero byte. The reader must likewise go by file size and not stop there.
    EXPECT_EQ(fwx::GetSource(file.c_str()), std::string("a\0b", 3));
    // Opening a pipe that has no writer would block, so the kind of file must be checked before it
    // is opened. A pipe, a missing file and a folder give the same message.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, folder.File("missing"), folder.File("")})
        EXPECT_EQ(RaisedMessage(FWX_ERROR_IO_ERROR, [&] { fwx::GetSource(path.c_str()); }), "File not found: " + path);
}

TEST_F(FilterHost, UnknownTypeIsNotBuilt)
{
    EXPECT_EQ(RaisedMessage(FWX_ERROR_UNSUPPORTED, [&] { fwx::Filter(&m_context, 99); }),
              "Filter type 99 is either invalid or not implemented");
    // This number does not fit in a signed 32-bit integer; printed as one it would read
    // -294967296.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_UNSUPPORTED, [&] { fwx::Filter(&m_context, 4000000000u); }),
              "Filter type 4000000000 is either invalid or not implemented");
}

TEST_F(FilterHost, JoinsRefuseSelfCyclesAndOutputs)
{
    auto a = Gain();
    auto b = Gain();
    auto c = Gain();
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_FILTER, [&] { a->SetParameterJoinedFilter("srcBuffer", a.get()); }),
              "Cannot combine filter " + Hex(a.get()) + " with itself");
    // From here on a takes b as input, so any way of making a an input of b closes a loop.
    a->SetParameterJoinedFilter("srcBuffer", b.get());
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_FILTER, [&] { b->SetParameterJoinedFilter("srcBuffer", a.get()); }),
              "Circullar dependency detected (filters " + Hex(b.get()) + " and " + Hex(a.get()) +
                  " already connected)");
    // Here c has no joins, so no loop is involved: an output parameter refuses any filter.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { c->SetParameterJoinedFilter("dstBuffer", a.get()); }),
              "dstBuffer parameter cannot be set to filter " + Hex(a.get()));

    // A loop closed through an object list, or through a plain handle
    // value, is refused as well.
    b->AddUserParameter(Param("inputs", fwx::ObjectList{}));
    fwx::Object* loop[] = {a.get()};
    RaisedMessage(FWX_ERROR_INVALID_FILTER, [&] { b->SetParameterImageArray("inputs", loop, 1); });
    b->AddUserParameter(Param("other", static_cast<fwx::Object*>(nullptr)));
    RaisedMessage(FWX_ERROR_INVALID_FILTER, [&] { b->SetParameter("other", static_cast<fwx::Object*>(a.get())); });
    // The refused attempts must leave no trace: a still has b as input, while b has not gained a
    // through the list or the handle.
    EXPECT_TRUE(a->FindFilterAsInput(b.get()));
    EXPECT_FALSE(b->FindFilterAsInput(a.get()));
}

TEST_F(FilterHost, RectangleWithoutSupportRaisesBeforeAnyCallback)
{
    auto filter = Gain();
    // Support is switched off by hand, so a non-empty rectangle has to be refused before the
    // filter changes its state: the callback does not run and the target rectangle stays empty.
    filter->rectangleSupport = 0;
    int calls = 0;
    filter->AddPreExecCallback(new fwx::CustomCallback([&] { ++calls; }));
    Math::Rect rect{0, 0, 7, 7};
    EXPECT_EQ(RaisedMessage(FWX_ERROR_UNIMPLEMENTED, [&] { filter->Enqueue(rect, nullptr); }),
              "Rectangle processing not supported by filter " + Hex(filter.get()));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(filter->targetRect, Math::Rect::Empty);
}

TEST_F(FilterEngine, CheckInOutImages)
{
    auto filter = Gain();
    auto a = MakeImage(8, 8, 4, 3);
    auto b = MakeImage(8, 8, 4, 3);
    auto small = MakeImage(4, 8, 4, 3);
    EXPECT_TRUE(filter->CheckInOutImages(a.get(), a.get()));
    EXPECT_TRUE(filter->CheckInOutImages(a.get(), b.get()));
    EXPECT_FALSE(filter->CheckInOutImages(a.get(), small.get()));
    // In-place use is a separate condition: the same image passed on both sides above and is
    // refused now, though its descriptor still matches itself.
    filter->inPlaceAllowed = 0;
    EXPECT_FALSE(filter->CheckInOutImages(a.get(), a.get()));
    // With the check skipped, the 8 by 8 and 4 by 8 images that were refused above are accepted.
    filter->descriptorCheckSkipped = 1;
    EXPECT_TRUE(filter->CheckInOutImages(a.get(), small.get()));
}

TEST_F(FilterEngine, LaunchSizes)
{
    auto filter = Gain();
    fwx::FilterPass& pass = *filter->GetPasses().front();
    auto image = MakeImage(1000, 500, 4, 3);
    auto byImage = Param("size", static_cast<fwx::Object*>(image.get()));
    struct Case {
        float factor;
        Math::Rect rect;
        int32_t w, h;
    };
    // A factor scales the image, so 1000 by 500 at 0.3 gives 300 by 150. A rectangle replaces that
    // result and is not scaled; its corners are inclusive, so 8 to 71 is 64 wide and 8 to 39 is 32
    // high.
    for (const Case& c : {Case{0.5f, Math::Rect::Empty, 500, 250}, Case{0.3f, Math::Rect::Empty, 300, 150},
                          Case{0.3f, Math::Rect{8, 8, 71, 39}, 64, 32}}) {
        pass.SetGroupSize(byImage, c.factor);
        int32_t sizes[4];
        ASSERT_TRUE(pass.LaunchSize(c.rect, sizes));
        EXPECT_EQ(sizes[0], c.w);
        EXPECT_EQ(sizes[1], c.h);
        EXPECT_EQ(sizes[2], 8);
    }
    int32_t sizes[4];
    pass.SetGroupSize(byImage, 1e10f); // held at the launcher's range, not wrapped
    ASSERT_TRUE(pass.LaunchSize(Math::Rect::Empty, sizes));
    EXPECT_EQ(sizes[0], INT32_MAX);
    // A single number cannot give this pass a width and a height. LaunchSize then returns false
    // instead of raising, and the sizes must not be used.
    pass.SetGroupSize(Param("size", 5u), 1.0f);
    EXPECT_FALSE(pass.LaunchSize(Math::Rect::Empty, sizes));

    fwx::FilterPass linear("Gain", "Gain", {{gainfilter::HeaderText(), 1}, {gainfilter::GainText(), 1}}, m_context.get(),
                           Param("size", fwx::uint2{640, 480}), fwx::FilterPass::GROUP_DIM_1D);
    // A one-dimensional pass launches the product, 640 * 480 = 307,200, in groups of 64, and does
    // not narrow it to the rectangle.
    ASSERT_TRUE(linear.LaunchSize(Math::Rect{0, 0, 3, 3}, sizes));
    EXPECT_EQ(sizes[0], 307200);
    EXPECT_EQ(sizes[2], 64);
    // Having no size parameter counts as success with a launch size of zero, unlike the unsuitable
    // parameter above.
    linear.SetGroupSize(nullptr, 1.0f);
    ASSERT_TRUE(linear.LaunchSize(Math::Rect::Empty, sizes));
    EXPECT_EQ(sizes[0], 0);
}

TEST_F(FilterEngine, SharedScratchGrowsToTheLargestBinding)
{
    auto filter = Gain();
    auto image = MakeImage(100, 100, 4, 3);
    filter->SetParameterImage("srcBuffer", image.get());
    filter->ResizeSharedBuffer(filter->SrcBuffer(), 2.0f);
    filter->UpdateSharedBufferSize();
    // The image has 10,000 pixels of 16 bytes, and the factor 2 makes 320,000.
    EXPECT_EQ(m_context->GetSharedBuffer().GetBuffer()->getByteSize(), 320000);
    // The buffer is shared, so the largest binding decides and sizes are not added: 1,000 more
    // bytes fit into what is there.
    filter->ResizeSharedBuffer(Param("n", 1000u), 1.0f);
    filter->UpdateSharedBufferSize();
    EXPECT_EQ(m_context->GetSharedBuffer().GetBuffer()->getByteSize(), 320000);

}

TEST_F(FilterHost, ProcessingRectangleScalesTheSharedSizeRoundedUp)
{
    auto filter = Gain();
    filter->SetParameter("dstBufferSize", fwx::uint2{256, 256});
    // The rectangle covers 64 * 64 = 4,096 of the 65,536 destination pixels, one sixteenth, and
    // the shared size is scaled by the same share.
    filter->processingRect = {0, 0, 63, 63};
    filter->ResizeSharedBuffer(Param("n", 65536u + 1), 1.0f);
    filter->UpdateSharedBufferSize();
    EXPECT_EQ(m_context.GetSharedBuffer().GetBuffer()->getByteSize(), 4097); // 4,096.0625 rounded up
    // Without rectangle support the filter needs the full size. This case must come second,
    // because the shared buffer does not shrink and would hide the smaller size.
    filter->rectangleSupport = 0;
    filter->UpdateSharedBufferSize();
    EXPECT_EQ(m_context.GetSharedBuffer().GetBuffer()->getByteSize(), 65537);
}

TEST_F(FilterEngine, ScratchSizesAreSixtyFourBitAndRoundedUp)
{
    // 65,536 x 65,536 pixels would wrap in 32 bits.
    EXPECT_EQ(fwx::Filter::BindingBytes(Param("n", fwx::uint2{65536, 65536}).get(), 2.0f, true), 8589934592ull);
    // Half of 3 is 1.5; rounding down would leave the buffer a byte short.
    EXPECT_EQ(fwx::Filter::BindingBytes(Param("n", 3u).get(), 0.5f, true), 2u);
    // A float parameter is not a size and counts as zero bytes rather than raising.
    EXPECT_EQ(fwx::Filter::BindingBytes(Param("n", 3.0f).get(), 1.0f, true), 0u);
    auto image = MakeImage(640, 480, 4, 3);
    // With this flag an image counts by its pixels, not their storage: 640 * 480 * 16 = 4,915,200,
    // where the 16 is the factor.
    EXPECT_EQ(fwx::Filter::BindingBytes(Param("n", static_cast<fwx::Object*>(image.get())).get(), 16.0f, true),
              4915200u);
}

TEST_F(FilterHost, PrivateScratchGrowsZeroedAndRefusesWithoutMemory)
{
    auto filter = Gain();
    auto size = Param("n", fwx::uint2{64, 32});
    // The binding keeps the parameter, not its present value, so the SetValue calls below take
    // effect at the next update. Here 64 * 32 * 0.5 gives 1,024 bytes.
    filter->ResizePrivateBuffer(size, 0.5f, 1);
    filter->UpdatePrivateBufferSize();
    kvn::Buffer<char>* buffer = filter->GetPrivateBuffer(1);
    EXPECT_EQ(buffer->getByteSize(), 1024);
    // This asks for 512 bytes, less than is held, so the buffer keeps its 1,024.
    size->SetValue(fwx::uint2{32, 32});
    filter->UpdatePrivateBufferSize();
    EXPECT_EQ(buffer->getByteSize(), 1024);
    // The old contents are made non-zero, so that the count of 8,192 zero bytes after the growth
    // proves the whole new buffer was cleared.
    std::memset(buffer->m_ptr, 0x5a, 1024);
    size->SetValue(fwx::uint2{128, 128});
    filter->UpdatePrivateBufferSize();
    ASSERT_EQ(buffer->getByteSize(), 8192);
    const auto* bytes = static_cast<const unsigned char*>(buffer->m_ptr);
    EXPECT_EQ(std::count(bytes, bytes + 8192, 0), 8192);

    std::vector<std::string>& calls = m_device->Calls();
    calls.clear();
    // The next sizes are 524,288 bytes for the private buffer and 1,048,576 for the shared one,
    // both far above the limit, so both updates must raise.
    m_device->m_limit = 10000;
    size->SetValue(fwx::uint2{1024, 1024});
    RaisedMessage(FWX_ERROR_OUT_OF_VIDEO_MEMORY, [&] { filter->UpdatePrivateBufferSize(); });
    filter->ResizeSharedBuffer(size, 1.0f);
    RaisedMessage(FWX_ERROR_OUT_OF_VIDEO_MEMORY, [&] { filter->UpdateSharedBufferSize(); });
}

TEST_F(FilterHost, PrivateBufferDataWritesOnlyItsBytes)
{
    auto filter = Gain();
    // Without data the call still creates the buffer at the given size and fills it with zeros.
    filter->SetPrivateBufferData(nullptr, 256, 0);
    kvn::Buffer<char>* buffer = filter->GetPrivateBuffer(0);
    ASSERT_EQ(buffer->getByteSize(), 256);
    auto* bytes = static_cast<unsigned char*>(buffer->m_ptr);
    EXPECT_EQ(std::count(bytes, bytes + 256, 0), 256);
    std::memset(bytes, 0x11, 256);
    const std::vector<unsigned char> data(16, 0x22);
    // A shorter write into the existing 256 bytes neither shrinks nor clears them: byte 15 is new
    // and byte 16 keeps its old value. The pointer taken above is read again, so the storage must
    // not move.
    filter->SetPrivateBufferData(data.data(), 16, 0);
    EXPECT_EQ(bytes[15], 0x22);
    EXPECT_EQ(bytes[16], 0x11);
}

TEST_F(FilterHost, DumpNamesKeepOnlySafeCharacters)
{
    // Dots, slashes and spaces are dropped, so a parameter name cannot add a folder to the path of
    // the dump file.
    EXPECT_EQ(fwx::Filter::DumpNamePart("../../etc/pass wd"), "etcpasswd");
    EXPECT_EQ(fwx::Filter::DumpNamePart("mask_1-b"), "mask_1-b");
}

TEST_F(FilterEngine, DumpsWriteThreeFilesPerEightBitImage)
{
    TestFolder folder;
    const std::string path = folder.File("");
    // The variables are set only around the construction, yet the dump happens later in Enqueue:
    // the filter reads them when it is made and keeps the result.
    setenv("FWX_DUMP_ENABLED", "on", 1);
    setenv("FWX_DUMP_PATH", path.c_str(), 1);
    auto filter = Gain();
    unsetenv("FWX_DUMP_ENABLED");
    unsetenv("FWX_DUMP_PATH");
    auto mask = MakeImage(4, 4, 4, 1);
    auto skipped = MakeImage(4, 4, 4, 1);
    filter->AddUserParameter(Param("../mask", static_cast<fwx::Object*>(mask.get())));
    // This second image would add three more files; the count of three below shows that a
    // parameter with such a name is left out of the dump.
    filter->AddUserParameter(Param("outputdstBufferCopy", static_cast<fwx::Object*>(skipped.get())));
    // With its only pass disabled, Enqueue launches no kernel but still writes the dumps.
    filter->GetPasses().front()->enabled = 0;
    Math::Rect rect = Math::Rect::Empty;
    filter->Enqueue(rect, nullptr);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // The order of a directory listing is unspecified, so the names are sorted before the first
    // one is used.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    const std::string stem = names[0].substr(0, names[0].rfind('.'));
    // The short name of the type, the parameter name without "../", the counter.
    const std::string type = StringUtils::ToFilterType(gainfilter::kGainType).substr(17);
    EXPECT_EQ(stem.rfind(type + "_mask_", 0), 0u) << stem;
    for (const char* extension : {".bin", ".exr", ".png"})
        EXPECT_TRUE(std::filesystem::exists(path + "/" + stem + extension)) << extension;
}

TEST_F(FilterHost, QueueRunsEntriesAndDetachesAllOfAFilter)
{
    auto filter = Gain();
    std::vector<Math::Rect> seen;
    // The callback runs once for each queue entry and notes the rectangle the filter holds at that
    // moment, which shows that the queue hands over each entry's own.
    filter->AddPreExecCallback(new fwx::CustomCallback([&] { seen.push_back(filter->targetRect); }));
    filter->GetPasses().front()->enabled = 0;
    fwx::Queue queue(m_device);
    queue.EnqueueFilters(nullptr); // empty: nothing
    queue.AttachFilter(filter.get(), Math::Rect::Empty);
    // The same filter may be attached more than once; entries are run in the order they were
    // added.
    queue.AttachFilter(filter.get(), Math::Rect{0, 0, 3, 3});
    queue.EnqueueFilters(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (Math::Rect{0, 0, 3, 3}));
    // One call removes both entries of the filter, which is why the second call finds nothing and
    // raises.
    queue.DetachFilter(filter.get());
    EXPECT_TRUE(queue.Entries().empty());
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { queue.DetachFilter(filter.get()); }),
              "Filter " + Hex(filter.get()) + " was not attached to queue " + Hex(&queue));
}
} // namespace
