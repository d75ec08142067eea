// The learned filter types of the catalogue (a user's network and the
// upscaler) over the recording stand-in of the inference library, on the
// OpenCL device: the planar conversions around the learned pass, the
// renewal of the planar buffers and the upscaler's output size.
#include "ChildProcess.h"
#include "LearnedPassSupport.h"
#include "OnnxWire.h"
#include "TfWire.h"

#include "ai/AIFilterPass.h"
#include "ai/QndLoader.h"
#include "engine/Filter.h"
#include "engine/InternalParameter.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>

#include <Ferrow.h>

#include <cmath>
#include <cstring>

namespace {
using namespace learned;

// Tests feed known pixels through a filter, wait for the device, then compare the output image and
// the planar buffers with values worked out on the host. The helpers go in that order: Pixels and
// MakeImage build the input, Run binds the images and enqueues, ReadImage and ReadBuffer fetch the
// results. Two derived fixtures reuse these helpers and replace only SetUp. The tests at the end
// start the suites again in child processes, as the library to load is chosen by environment
// variables set before the process begins.
class FerrowLearnedFilters : public LearnedPassFixture
{
protected:
    // The string equals the FERROW_QND_LIB value that the parent test hands to the child process
    // running this suite. A derived fixture has its own string and so repeats these steps instead
    // of calling this method.
    void SetUp() override
    {
        SetUpUnder("standin-filters");
        // A skip or fatal assertion inside SetUpUnder leaves only that function, so its outcome
        // has to be asked for here before the library is initialised.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(qndewInit(0), 0);
    }

    // Expects width * height * components floats in data, interleaved by pixel.
    std::unique_ptr<fwx::Image> MakeImage(uint32_t width, uint32_t height, uint32_t components,
                                          const std::vector<float>& data)
    {
        const fwx_image_desc desc{width, height, 1, 0, 0, components, FWX_COMPONENT_TYPE_FLOAT32};
        auto image = std::make_unique<fwx::Image>(m_context->GetDevice(), &desc);
        image->CreateBuffer(data.data());
        return image;
    }
    // Waits first, so that enqueued work has finished before the memory is looked at. The values
    // are copied out while the image is mapped, so the returned vector stays valid after the
    // unmapping. Callers index it as (y * width + x) * components + c, without row padding.
    std::vector<float> ReadImage(fwx::Image& image)
    {
        m_context->GetDevice()->waitForCompletion();
        void* address = nullptr;
        image.MapBuffer(1, &address);
        std::vector<float> values(image.GetSizeByte() / sizeof(float));
        std::memcpy(values.data(), address, image.GetSizeByte());
        image.UnMapBuffer(address);
        return values;
    }
    // Reads the whole buffer, which may be longer than the planes a test looks at; callers
    // therefore check for a minimum size, not an exact one. The first wait lets the filter's work
    // finish, the second lets the copy finish before the vector is returned.
    std::vector<float> ReadBuffer(kvn::Buffer<char>& buffer)
    {
        kvn::Device* device = m_context->GetDevice();
        device->waitForCompletion();
        std::vector<float> values(size_t(buffer.getByteSize()) / sizeof(float));
        device->copyD2H(values.data(), &buffer, buffer.getByteSize(), 0, nullptr);
        device->waitForCompletion();
        return values;
    }
    // Binds both images on each call, so one filter can be run again with other images. Other
    // parameters keep what the test set before. Exceptions are not caught here, which lets a test
    // wrap the call in Raised and look at the error.
    void Run(fwx::Filter& filter, fwx::Image* input, fwx::Image* output)
    {
        filter.SetParameterImage("srcBuffer", input);
        filter.SetParameterImage("dstBuffer", output);
        Math::Rect rect = Math::Rect::Empty;
        filter.Enqueue(rect, nullptr);
        m_context->GetDevice()->waitForCompletion();
    }
    // Gives a repeating pattern of 11 values from -1.0 to 1.5 in steps of 0.25: -1.0, 0.25, 1.5,
    // 0, 1.25, -0.25 and so on. Negatives are part of it, so the clamping at 0 shows. Multiples of
    // a quarter are exact in float, which is why tests can compare planes and alpha with
    // ASSERT_EQ.
    static std::vector<float> Pixels(uint32_t count)
    {
        std::vector<float> values(count);
        for (uint32_t i = 0; i < count; ++i)
            values[i] = float(int(i * 5 % 11) - 4) * 0.25f;
        return values;
    }
};

TEST_F(FerrowLearnedFilters, ParameterTables)
{
    // The type column holds plain numbers, so a change of the values GetParameterType returns
    // fails here even if the constants' names stay the same.
    const struct {
        unsigned type;
        const char* description;
        std::vector<std::tuple<const char*, uint32_t, const char*>> rows;
    } types[] = {
        {FWX_CUSTOM_AI_MODEL, "Machine learning filter with model provided by user", {{"modelPath", 19, "Path to model"}}},
        {FWX_IMAGE_FILTER_AI_UPSCALE,
         "Machine learning based upscaling (using Brannox library)",
         {{"mode", 6,
           "Upscaling mode (good - fast, but can be blurry a bit; best - slow, but preserve high-frequency details."},
          {"modelPath", 19, "Path to model files."}}},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.type);
        fwx::Filter filter(m_context.get(), t.type);
        EXPECT_STREQ(filter.GetDescription(), t.description);
        // Has to be fatal, since the loop below uses the expected row count to index the filter's
        // parameters.
        ASSERT_EQ(filter.GetParametersCount(), t.rows.size());
        for (size_t i = 0; i < t.rows.size(); ++i) {
            EXPECT_STREQ(filter.GetParameterName(i), std::get<0>(t.rows[i]));
            EXPECT_EQ(filter.GetParameterType(i), std::get<1>(t.rows[i]));
            EXPECT_STREQ(filter.GetParameterDescription(i), std::get<2>(t.rows[i]));
        }
        // The network pass sits in the middle, between the conversion to planes and the conversion
        // back. The count is asserted first because the next line indexes the list.
        ASSERT_EQ(filter.GetPasses().size(), 3u);
        EXPECT_NE(dynamic_cast<fwx::ai::AIFilterPass*>(filter.GetPasses()[1].get()), nullptr);
    }
    // A fresh filter, so the values read next are the defaults. GetParameterValue gives an untyped
    // pointer, and the cast has to match the parameter: an unsigned integer for "mode", characters
    // for "modelPath".
    fwx::Filter upscaler(m_context.get(), FWX_IMAGE_FILTER_AI_UPSCALE);
    EXPECT_EQ(*static_cast<const uint32_t*>(upscaler.GetParameterValue(0)), 3u);
    EXPECT_STREQ(static_cast<const char*>(upscaler.GetParameterValue(1)), "./models/");
    // "mode" is clamped to 1..3.
    upscaler.SetParameter("mode", fwx::ParameterValue(9u));
    // 9 lies above the range and is stored as 3.
    EXPECT_EQ(*static_cast<const uint32_t*>(upscaler.GetParameterValue(0)), 3u);
    fwx::Filter custom(m_context.get(), FWX_CUSTOM_AI_MODEL);
    EXPECT_STREQ(static_cast<const char*>(custom.GetParameterValue(0)), "");
}

TEST_F(FerrowLearnedFilters, CustomModelPlanesClampNegativesAndAlphaFollowsTheInput)
{
    const std::string model = WriteFile("own.onnx", "3 135 3 135 1");
    // One filter serves both component counts, so the second round also shows that a change from
    // four to three components at the same size is followed.
    fwx::Filter filter(m_context.get(), FWX_CUSTOM_AI_MODEL);
    filter.SetParameter("modelPath", fwx::ParameterValue(model));
    const uint32_t w = 5, h = 3;
    for (uint32_t components : {4u, 3u}) {
        SCOPED_TRACE(components);
        const std::vector<float> pixels = Pixels(w * h * components);
        auto input = MakeImage(w, h, components, pixels);
        // The 7.0 fill differs from the expected colour of 0, so an output that was never written
        // is noticed.
        auto output = MakeImage(w, h, 4, std::vector<float>(w * h * 4, 7.0f));
        Run(filter, input.get(), output.get());
        // Planes x, y, z of the input, negatives as 0.
        const std::vector<float> planes = ReadBuffer(*filter.GetPrivateBuffer(0));
        // Guards the indexing below, which reaches up to w * h * 3 - 1.
        ASSERT_GE(planes.size(), size_t(w * h * 3));
        // The planes are stored one after another, while the image is interleaved. For pixel 4 and
        // component 2 of the four-component image, plane index 2 * 15 + 4 = 34 is compared with
        // pixel index 4 * 4 + 2 = 18, whose value -0.5 must have become 0.
        for (uint32_t i = 0; i < w * h; ++i)
            for (uint32_t c = 0; c < 3; ++c)
                ASSERT_EQ(planes[c * w * h + i], std::max(0.0f, pixels[i * components + c])) << i << " " << c;
        // The stand-in writes nothing: the output's colour is the zeroed
        // planes of buffer 1, its alpha the input's (1 without one).
        const std::vector<float> out = ReadImage(*output);
        for (uint32_t i = 0; i < w * h; ++i) {
            EXPECT_EQ(out[i * 4 + 0], 0.0f);
            // Alpha bypasses the network and is not clamped: pixel 2 of the four-component image
            // has alpha -1.0 and must keep it.
            EXPECT_EQ(out[i * 4 + 3], components == 4 ? pixels[i * 4 + 3] : 1.0f) << i;
        }
    }
}

TEST_F(FerrowLearnedFilters, PlanarBuffersAreRenewedOnlyForANewSizeOrComputeType)
{
    const std::string model = WriteFile("own.onnx", "3 135 3 135 1");
    fwx::Filter filter(m_context.get(), FWX_CUSTOM_AI_MODEL);
    filter.SetParameter("modelPath", fwx::ParameterValue(model));
    // a and b agree in size and content but are separate images, so going from one to the other
    // changes nothing but the image bound. c is narrower, with an output of its own size.
    auto a = MakeImage(8, 4, 4, Pixels(8 * 4 * 4));
    auto b = MakeImage(8, 4, 4, Pixels(8 * 4 * 4));
    auto c = MakeImage(6, 4, 4, Pixels(6 * 4 * 4));
    auto out8 = MakeImage(8, 4, 4, std::vector<float>(8 * 4 * 4));
    auto out6 = MakeImage(6, 4, 4, std::vector<float>(6 * 4 * 4));
    Run(filter, a.get(), out8.get());
    // The buffers and the memory count are recorded after a first run, so that they describe a
    // filter already set up for 8 x 4.
    kvn::Buffer<char>* first = filter.GetPrivateBuffer(0);
    kvn::Buffer<char>* second = filter.GetPrivateBuffer(1);
    const int64_t used = m_context->GetDevice()->m_usedMemory;
    // Another image of the same size, the same compute type: nothing new.
    Run(filter, b.get(), out8.get());
    // Sets the compute type to the value it already has, which must not count as a change.
    filter.SetComputeType(filter.ComputeType()->GetValue<uint32_t>());
    EXPECT_EQ(filter.GetPrivateBuffer(0), first);
    EXPECT_EQ(filter.GetPrivateBuffer(1), second);
    // The pointers alone would not show an extra allocation made beside the two buffers; the
    // device's memory count does.
    EXPECT_EQ(m_context->GetDevice()->m_usedMemory, used);
    // A new size: both replaced, and every argument follows.
    Run(filter, c.get(), out6.get());
    kvn::Buffer<char>* renewed = filter.GetPrivateBuffer(0);
    EXPECT_NE(renewed, first);
    EXPECT_NE(filter.GetPrivateBuffer(1), second);
    const auto& passes = filter.GetPasses();
    // Buffer 0 links the first conversion to the network, buffer 1 links the network to the last
    // conversion. An argument left on the old buffer would break the chain, so both ends of each
    // link are compared with the renewed buffers.
    EXPECT_EQ(passes[0]->GetArguments()[1]->GetBuffer(), renewed);
    EXPECT_EQ(passes[1]->GetArguments()[0]->GetBuffer(), renewed);
    EXPECT_EQ(passes[1]->GetArguments()[1]->GetBuffer(), filter.GetPrivateBuffer(1));
    EXPECT_EQ(passes[2]->GetArguments()[0]->GetBuffer(), filter.GetPrivateBuffer(1));
    // 6 x 4 pixels in three planes of 4-byte floats make 288 bytes.
    EXPECT_EQ(renewed->getByteSize(), int64_t(6 * 4 * 3 * 4));
    // Another compute type (as a device with half support takes it): both
    // replaced again; the same one once more: nothing.
    kvn::Buffer<char>* renewed1 = filter.GetPrivateBuffer(1);
    // The value is set on the parameter itself. SetComputeType would not do on a device without
    // half support, where a request for half ends as float. No run follows: the new buffers and
    // the arguments pointing at them must be in place once the value has changed.
    filter.ComputeType()->SetValue(fwx::ParameterValue(uint32_t(FWX_COMPUTE_TYPE_HALF)));
    kvn::Buffer<char>* half0 = filter.GetPrivateBuffer(0);
    kvn::Buffer<char>* half1 = filter.GetPrivateBuffer(1);
    EXPECT_NE(half0, renewed);
    EXPECT_NE(half1, renewed1);
    EXPECT_EQ(passes[1]->GetArguments()[0]->GetBuffer(), half0);
    EXPECT_EQ(passes[2]->GetArguments()[0]->GetBuffer(), half1);
    filter.ComputeType()->SetValue(fwx::ParameterValue(uint32_t(FWX_COMPUTE_TYPE_HALF)));
    EXPECT_EQ(filter.GetPrivateBuffer(0), half0);
    EXPECT_EQ(filter.GetPrivateBuffer(1), half1);
}

TEST_F(FerrowLearnedFilters, UpscalerResizesTheOutputAndScalesAlpha)
{
    WriteFile("upscale2x_fast.pb", "3 135 3 135 2");
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_AI_UPSCALE);
    filter.SetParameter("modelPath", fwx::ParameterValue(m_folder));
    const uint32_t w = 100, h = 50;
    // Colour stays 0 and only alpha varies. Its period of 97 does not divide the width of 100, so
    // neighbouring rows differ: row 0 starts at 0 and row 1 at 3/97. A row that is off by one is
    // therefore caught.
    std::vector<float> pixels(w * h * 4);
    for (uint32_t i = 0; i < w * h; ++i)
        pixels[i * 4 + 3] = float(i % 97) / 97.0f;
    auto input = MakeImage(w, h, 4, pixels);
    // Made at the input's size on purpose for this check: the filter has to bring it to 200 x 100
    // itself.
    auto output = MakeImage(w, h, 4, std::vector<float>(w * h * 4));
    Run(filter, input.get(), output.get());
    // Fatal, as the loops below index the output as 200 x 100.
    ASSERT_EQ(output->GetDesc().width, 200u);
    ASSERT_EQ(output->GetDesc().height, 100u);
    // The last conversion reads alpha from the small input while writing the large output, and it
    // gets the ratio of the two, 200 / 100 and 100 / 50, through its defines.
    const std::string defines = filter.GetPasses()[2]->GetDefines();
    EXPECT_NE(defines.find("SCALE_FACTOR_X=2"), std::string::npos) << defines;
    EXPECT_NE(defines.find("SCALE_FACTOR_Y=2"), std::string::npos) << defines;
    const std::vector<float> out = ReadImage(*output);
    // Both steps are odd, so even and odd coordinates are sampled and all four places within a 2 x
    // 2 block occur. Output pixel (5, 7) maps to input pixel (2, 3), index 302, whose alpha is 302
    // % 97 = 11, that is 11/97.
    for (uint32_t y = 0; y < 100; y += 7)
        for (uint32_t x = 0; x < 200; x += 5)
            ASSERT_EQ(out[(y * 200 + x) * 4 + 3], pixels[((y / 2) * w + x / 2) * 4 + 3]) << x << "," << y;

    // Three components with negatives: the planes hold them clamped at 0,
    // the output's alpha is 1.
    const std::vector<float> rgb = Pixels(w * h * 3);
    auto rgbInput = MakeImage(w, h, 3, rgb);
    // The output is already 200 x 100 at this point, and the filter goes from a four-component to
    // a three-component input.
    Run(filter, rgbInput.get(), output.get());
    const std::vector<float> planes = ReadBuffer(*filter.GetPrivateBuffer(0));
    ASSERT_GE(planes.size(), size_t(w * h * 3));
    for (uint32_t i = 0; i < w * h; ++i)
        for (uint32_t c = 0; c < 3; ++c)
            ASSERT_EQ(planes[c * w * h + i], std::max(0.0f, rgb[i * 3 + c])) << i << " " << c;
    const std::vector<float> opaque = ReadImage(*output);
    for (uint32_t i = 0; i < 200 * 100; ++i)
        ASSERT_EQ(opaque[i * 4 + 3], 1.0f) << i;
}

TEST_F(FerrowLearnedFilters, DenoiserHandsNinePlanesAndRefusesGuidesOfAnotherSize)
{
    // The network file depends on the guides and on useHDR. Only the names for useHDR 0 are
    // written here, so the parameter has to be 0 again before the run.
    WriteFile("denoise_c9_ldr.pb", "9 135 3 135 1");
    WriteFile("denoise_c3_ldr.pb", "3 135 3 135 1");
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_AI_DENOISE);
    EXPECT_STREQ(filter.GetDescription(), "Machine learning based denoiser (using Brannox library)");
    const std::tuple<const char*, uint32_t, const char*> rows[] = {
        {"colorImg", 18, "The image containing color vectors."},
        {"albedoImg", 18, "The image containing albedo vectors."},
        {"normalsImg", 18, "The image containing view shading normal vectors."},
        {"depthImg", 18, "The image containing depth buffer."},
        {"modelPath", 19, "Path to model files."},
        {"useHDR", 6, ""},
    };
    ASSERT_EQ(filter.GetParametersCount(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_STREQ(filter.GetParameterName(i), std::get<0>(rows[i]));
        EXPECT_EQ(filter.GetParameterType(i), std::get<1>(rows[i]));
        EXPECT_STREQ(filter.GetParameterDescription(i), std::get<2>(rows[i]));
    }
    EXPECT_STREQ(static_cast<const char*>(filter.GetParameterValue(4)), "./models/");
    // 4 lies above the range and is stored as 1.
    filter.SetParameter("useHDR", fwx::ParameterValue(4u));
    EXPECT_EQ(*static_cast<const uint32_t*>(filter.GetParameterValue(5)), 1u);
    filter.SetParameter("useHDR", fwx::ParameterValue(0u));
    filter.SetParameter("modelPath", fwx::ParameterValue(m_folder));

    const uint32_t w = 4, h = 3, n = w * h;
    // Builds values that tell image, pixel and component apart. The bases are 10 apart, so at
    // pixel 3 colour starts at 13, albedo at 23, depth at 33 and normal at 43, with 0.125 more for
    // each further component. Two swapped planes thus differ at the same pixel, and eighths are
    // exact in float.
    auto filled = [&](uint32_t components, float base) {
        std::vector<float> v(n * components);
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < components; ++c)
                v[i * components + c] = base + float(i) + 0.125f * float(c);
        return v;
    };
    const std::vector<float> colour = filled(4, 10), albedo = filled(4, 20), normal = filled(4, 40);
    std::vector<float> depth = filled(1, 30);
    // The single negative value here, to show that depth is clamped too: plane 6 at pixel 5, index
    // 6 * 12 + 5 = 77, must hold 0.
    depth[5] = -2.0f;
    auto colourImage = MakeImage(w, h, 4, colour), albedoImage = MakeImage(w, h, 4, albedo),
         normalImage = MakeImage(w, h, 4, normal), depthImage = MakeImage(w, h, 1, depth);
    auto output = MakeImage(w, h, 4, std::vector<float>(n * 4));
    filter.SetParameterImage("colorImg", colourImage.get());
    filter.SetParameterImage("albedoImg", albedoImage.get());
    filter.SetParameterImage("normalsImg", normalImage.get());
    filter.SetParameterImage("depthImg", depthImage.get());
    // The colour image is bound twice, as "colorImg" above and as "srcBuffer" inside Run.
    Run(filter, colourImage.get(), output.get());
    const std::vector<float> planes = ReadBuffer(*filter.GetPrivateBuffer(0));
    ASSERT_GE(planes.size(), size_t(9 * n));
    for (uint32_t i = 0; i < n; ++i) {
        // The order in which the network takes its planes: three of colour, three of albedo, one
        // of depth, two of the normal. The normal's third component and the alpha values are left
        // out.
        const float expected[9] = {colour[i * 4], colour[i * 4 + 1], colour[i * 4 + 2], albedo[i * 4],
                                   albedo[i * 4 + 1], albedo[i * 4 + 2], std::max(0.0f, depth[i]), normal[i * 4],
                                   normal[i * 4 + 1]};
        for (uint32_t p = 0; p < 9; ++p)
            ASSERT_EQ(planes[p * n + i], expected[p]) << "plane " << p << " pixel " << i;
    }

    // A guide of another size than the colour and output: refused.
    auto wide = MakeImage(w + 3, h, 4, std::vector<float>((w + 3) * h * 4));
    filter.SetParameterImage("albedoImg", wide.get());
    // The same filter has just run with guides that fit, so the sizes must be compared again when
    // a guide is replaced. The message has to name the operand and both sizes.
    const fwx::Exception e = Raised([&] { Run(filter, colourImage.get(), output.get()); });
    EXPECT_EQ(e.code, FWX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(e.message, "Operand albedoImg is 7x3, the output 4x3");
}

TEST_F(FerrowLearnedFilters, FewChannelModelsAndInputsStayInsideTheirBuffers)
{
    // A one-channel network still gets three planes each way, since the
    // conversions always write and read three.
    const std::string model = WriteFile("mono.onnx", "1 135 1 135 1");
    fwx::Filter filter(m_context.get(), FWX_CUSTOM_AI_MODEL);
    filter.SetParameter("modelPath", fwx::ParameterValue(model));
    const uint32_t w = 7, h = 5;
    // Neither count fills three planes from the input, and the output has as few components as the
    // input.
    for (uint32_t components : {1u, 2u}) {
        SCOPED_TRACE(components);
        const std::vector<float> pixels = Pixels(w * h * components);
        auto input = MakeImage(w, h, components, pixels);
        auto output = MakeImage(w, h, components, std::vector<float>(w * h * components, 3.0f));
        Run(filter, input.get(), output.get());
        // Three planes of 35 floats take 420 bytes, although the network itself needs only 140
        // each way.
        EXPECT_GE(filter.GetPrivateBuffer(0)->getByteSize(), int64_t(3 * w * h * 4));
        EXPECT_GE(filter.GetPrivateBuffer(1)->getByteSize(), int64_t(3 * w * h * 4));
        // Plane 0 holds the first component (the mean for fewer than three
        // channels is the same value), clamped below at 0.
        const std::vector<float> planes = ReadBuffer(*filter.GetPrivateBuffer(0));
        for (uint32_t i = 0; i < w * h; ++i)
            ASSERT_EQ(planes[i], std::max(0.0f, pixels[i * components])) << i;
        // Only finite values are asked for; the colours written for one or two components are not
        // fixed by this test.
        for (float v : ReadImage(*output))
            ASSERT_TRUE(std::isfinite(v));
    }
}

// The user-network filter over the inference library itself.
class FerrowLearnedFiltersReal : public FerrowLearnedFilters
{
protected:
    // Does not call the base SetUp, which would ask for the other library's name.
    void SetUp() override
    {
        SetUpUnder("real-filters");
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(qndewInit(0), 0);
    }
};

TEST_F(FerrowLearnedFiltersReal, PointwiseNetworkOverTheClampedPlanes)
{
    // Stored by output channel: weights[o * 3 + i] is the factor from input channel i to output
    // channel o.
    const std::vector<float> weights = {0.5f, -1.0f, 0.25f, 2.0f, 0.125f, -0.75f, 1.0f, 1.0f, 1.0f};
    const std::vector<float> bias = {0.1f, -0.3f, 0.0f};
    const std::string model =
        WriteFile("pointwise.onnx", onnxwire::PointwiseConvModel(3, 3, weights, bias, {1, 3, -1, -1}));
    fwx::Filter filter(m_context.get(), FWX_CUSTOM_AI_MODEL);
    filter.SetParameter("modelPath", fwx::ParameterValue(model));
    const uint32_t w = 33, h = 17;
    const std::vector<float> pixels = Pixels(w * h * 4);
    auto input = MakeImage(w, h, 4, pixels);
    // The fill of -9.0 lies far from the values the network can give here, so pixels left
    // unwritten exceed the tolerance.
    auto output = MakeImage(w, h, 4, std::vector<float>(w * h * 4, -9.0f));
    Run(filter, input.get(), output.get());
    const std::vector<float> out = ReadImage(*output);
    double worst = 0;
    for (uint32_t p = 0; p < w * h; ++p) {
        for (uint32_t o = 0; o < 3; ++o) {
            double expected = bias[o];
            // Repeats the network's sum in double on clamped inputs. Pixel 0 is (-1.0, 0.25, 1.5),
            // which becomes (0, 0.25, 1.5); output 0 is 0.1 - 0.25 + 0.375 = 0.225 and output 1 is
            // -0.3 + 0.03125 - 1.125 = -1.39375. The second one shows that only the input is
            // clamped, the result may be negative.
            for (uint32_t i = 0; i < 3; ++i)
                expected += double(weights[o * 3 + i]) * std::max(0.0f, pixels[p * 4 + i]);
            worst = std::max(worst, std::fabs(expected - out[p * 4 + o]));
        }
        // Compared exactly, since alpha does not go through the network's arithmetic.
        ASSERT_EQ(out[p * 4 + 3], pixels[p * 4 + 3]) << p;
    }
    EXPECT_LT(worst, 1e-4);
}

TEST_F(FerrowLearnedFiltersReal, OneChannelNetworkReadsTheFirstOfThreePlanes)
{
    // The planar input buffer holds three planes for a one-channel network;
    // the model's input is bound to its own plane only.
    const std::vector<float> weights = {-1.5f, 0.5f, 2.0f}, bias = {0.75f, -0.25f, 0.125f};
    const std::string model =
        WriteFile("mono.onnx", onnxwire::PointwiseConvModel(1, 3, weights, bias, {1, 1, -1, -1}));
    fwx::Filter filter(m_context.get(), FWX_CUSTOM_AI_MODEL);
    filter.SetParameter("modelPath", fwx::ParameterValue(model));
    const uint32_t w = 9, h = 5;
    const std::vector<float> pixels = Pixels(w * h * 4);
    auto input = MakeImage(w, h, 4, pixels);
    auto output = MakeImage(w, h, 4, std::vector<float>(w * h * 4, -9.0f));
    Run(filter, input.get(), output.get());
    // 540 bytes for three planes of 45 floats, of which the network reads the first 180.
    EXPECT_GE(filter.GetPrivateBuffer(0)->getByteSize(), int64_t(3 * w * h * 4));
    const std::vector<float> out = ReadImage(*output);
    for (uint32_t p = 0; p < w * h; ++p) {
        // All three outputs depend on the first component alone. At pixel 1 it is 1.25, which
        // gives -1.125, 0.375 and 2.625.
        for (uint32_t o = 0; o < 3; ++o)
            EXPECT_NEAR(out[p * 4 + o], bias[o] + weights[o] * std::max(0.0f, pixels[p * 4]), 1e-5) << p;
        ASSERT_EQ(out[p * 4 + 3], pixels[p * 4 + 3]) << p;
    }
}

// The learned denoiser and upscaler over the inference library, their
// networks found by their file names in the folder FWX_MODELS_PATH names
// (set by the parent: the variable is read once per process).
class FerrowLearnedTableNetworksReal : public FerrowLearnedFilters
{
protected:
    void SetUp() override
    {
        SetUpUnder("real-models");
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(qndewInit(0), 0);
    }
};

TEST_F(FerrowLearnedTableNetworksReal, DenoiserNetworksFromTheModelsFolder)
{
    // The parent creates the folder and passes its path; without it there is nowhere to put the
    // networks, so the test stops.
    const char* modelsFolder = std::getenv("FWX_MODELS_PATH");
    ASSERT_TRUE(modelsFolder && *modelsFolder);
    // Pointwise networks under the float names, each with a bias of its own
    // so that the output shows which file was loaded.
    const struct {
        const char* file;
        // Chooses between the nine-channel and the three-channel network, by binding the guide
        // images or leaving them null.
        bool guides;
        uint32_t useHDR;
        float bias;
    } cases[] = {
        {"denoise_c9_ldr.pb", true, 0, 0.5f},
        {"denoise_c9_hdr_gamma_2.5.pb", true, 1, -1.5f},
        {"denoise_c3_ldr.pb", false, 0, 2.25f},
        {"denoise_c3_hdr_gamma_2.5.pb", false, 1, -3.0f},
    };
    // Used to write a network and later to work out what it should give, so both sides agree on
    // the numbers. The values run from -0.75 to 0.75 in steps of 0.125, beginning -0.75, 0.125,
    // -0.625.
    auto weights = [](uint32_t inChannels) {
        std::vector<float> w(3 * inChannels);
        for (uint32_t i = 0; i < w.size(); ++i)
            w[i] = float(int(i * 7 % 13) - 6) * 0.125f;
        return w;
    };
    // Writes the four files before the filter exists. A wrong choice then loads a network that
    // works but has another bias, and shows up as a wrong colour and not as a failed load.
    for (const auto& c : cases) {
        const uint32_t inChannels = c.guides ? 9 : 3;
        const std::string graph = tfwire::PointwiseConvGraph(inChannels, 3, weights(inChannels),
                                                             {c.bias, c.bias + 0.25f, c.bias - 0.75f});
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a filter opens it.
        std::ofstream(std::string(modelsFolder) + "/" + c.file, std::ios::binary) << graph;
    }

    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_AI_DENOISE);
    // Without half support on the device the filter computes in float,
    // which selects the TensorFlow networks.
    filter.SetComputeType(FWX_COMPUTE_TYPE_HALF);
    ASSERT_EQ(filter.ComputeType()->GetValue<uint32_t>(), uint32_t(FWX_COMPUTE_TYPE_FLOAT))
        << "the device computes in half: the float networks are not chosen";
    const uint32_t w = 13, h = 7, n = w * h;
    // Negatives in every image, guides with other component counts.
    const std::vector<float> colour = Pixels(n * 4), rgb = Pixels(n * 3), albedo = Pixels(n * 3 + 2),
                             normal = Pixels(n * 4 + 1), depth = Pixels(n + 3);
    auto colourImage = MakeImage(w, h, 4, colour);
    // The colour-only networks run over a three-component colour image.
    auto rgbImage = MakeImage(w, h, 3, rgb);
    // The extra leading values are dropped, which shifts the pattern by a different amount per
    // image. Pixel 0 then starts with -1.0 in colour, 1.5 in albedo, 0.25 in the normal and 0 in
    // depth, so mixed-up images give other sums. The expectations below index the unshifted
    // vectors and add the same 2, 1 and 3.
    auto albedoImage = MakeImage(w, h, 3, std::vector<float>(albedo.begin() + 2, albedo.end()));
    auto normalImage = MakeImage(w, h, 4, std::vector<float>(normal.begin() + 1, normal.end()));
    auto depthImage = MakeImage(w, h, 1, std::vector<float>(depth.begin() + 3, depth.end()));
    auto output = MakeImage(w, h, 4, std::vector<float>(n * 4, -9.0f));

    // One filter goes through the four cases, so the network has to be chosen anew when the guides
    // or useHDR change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fwx::Image* colourIn = c.guides ? colourImage.get() : rgbImage.get();
        const uint32_t stride = c.guides ? 4 : 3;
        const std::vector<float>& colourPixels = c.guides ? colour : rgb;
        filter.SetParameterImage("colorImg", colourIn);
        // Null takes back the guide bound in an earlier case; otherwise the three-channel networks
        // would not be reached.
        filter.SetParameterImage("albedoImg", c.guides ? albedoImage.get() : nullptr);
        filter.SetParameterImage("normalsImg", c.guides ? normalImage.get() : nullptr);
        filter.SetParameterImage("depthImg", c.guides ? depthImage.get() : nullptr);
        filter.SetParameter("useHDR", fwx::ParameterValue(c.useHDR));
        Run(filter, colourIn, output.get());
        const std::vector<float> out = ReadImage(*output);
        const std::vector<float> wts = weights(c.guides ? 9 : 3);
        const float bias[3] = {c.bias, c.bias + 0.25f, c.bias - 0.75f};
        double worst = 0;
        for (uint32_t p = 0; p < n; ++p) {
            // The planes in the network's order: colour, albedo, depth,
            // normal x and y, each clamped below at 0.
            std::vector<float> planes = {colourPixels[p * stride], colourPixels[p * stride + 1],
                                         colourPixels[p * stride + 2]};
            if (c.guides)
                planes.insert(planes.end(), {albedo[2 + p * 3], albedo[2 + p * 3 + 1], albedo[2 + p * 3 + 2],
                                             depth[3 + p], normal[1 + p * 4], normal[1 + p * 4 + 1]});
            // With "denoise_c3_ldr.pb", pixel 0 has the planes (-1.0, 0.25, 1.5), and output 0 is
            // 2.25 + 0 + 0.125 * 0.25 - 0.625 * 1.5 = 1.34375.
            for (uint32_t o = 0; o < 3; ++o) {
                double expected = bias[o];
                for (size_t i = 0; i < planes.size(); ++i)
                    expected += double(wts[o * planes.size() + i]) * std::max(0.0f, planes[i]);
                // Needed before the next line: std::max(worst, NaN) compares false and returns
                // worst, so a NaN would leave no trace in the maximum.
                ASSERT_TRUE(std::isfinite(out[p * 4 + o])) << p;
                worst = std::max(worst, std::fabs(expected - out[p * 4 + o]));
            }
            // Alpha from a four-component colour image, else 1.
            ASSERT_EQ(out[p * 4 + 3], c.guides ? colour[p * 4 + 3] : 1.0f) << p;
        }
        EXPECT_LT(worst, 1e-4);
    }
}

TEST_F(FerrowLearnedTableNetworksReal, UpscalerNetworkFromTheModelsFolder)
{
    // The filter below is given no modelPath, so the folder named by this variable is what leads
    // it to the file.
    const char* modelsFolder = std::getenv("FWX_MODELS_PATH");
    ASSERT_TRUE(modelsFolder && *modelsFolder);
    // The sizes also go into the graph as the fixed target of its resize, so the input image and
    // the network have to be changed together.
    const uint32_t w = 100, h = 50;
    // A pointwise network, then each pixel repeated over a 2 x 2 block.
    const std::vector<float> weights = {0.5f, -1.0f, 0.25f, 2.0f, 0.125f, -0.75f, 1.0f, 1.0f, 1.0f};
    const std::vector<float> bias = {0.1f, -0.3f, 0.0f};
    std::ofstream(std::string(modelsFolder) + "/upscale2x_fast.pb", std::ios::binary)
        << tfwire::PointwiseConvResizeGraph(3, 3, weights, bias, int32_t(2 * h), int32_t(2 * w));
    // "mode" is left at its default of 3, for which the filter loads "upscale2x_fast.pb".
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_AI_UPSCALE);
    const std::vector<float> pixels = Pixels(w * h * 4);
    auto input = MakeImage(w, h, 4, pixels);
    auto output = MakeImage(w, h, 4, std::vector<float>(w * h * 4, -9.0f));
    Run(filter, input.get(), output.get());
    ASSERT_EQ(output->GetDesc().width, 2 * w);
    ASSERT_EQ(output->GetDesc().height, 2 * h);
    const std::vector<float> out = ReadImage(*output);
    double worst = 0;
    for (uint32_t y = 0; y < 2 * h; ++y)
        for (uint32_t x = 0; x < 2 * w; ++x) {
            // Halving the coordinates finds the input pixel behind a 2 x 2 block: (0, 0), (1, 0),
            // (0, 1) and (1, 1) all lead to input pixel 0. Colour is expected to be constant
            // within a block, with no blending between neighbours.
            const float* source = &pixels[((y / 2) * w + x / 2) * 4];
            const float* pixel = &out[(y * 2 * w + x) * 4];
            for (uint32_t o = 0; o < 3; ++o) {
                double expected = bias[o];
                for (uint32_t i = 0; i < 3; ++i)
                    expected += double(weights[o * 3 + i]) * std::max(0.0f, source[i]);
                worst = std::max(worst, std::fabs(expected - pixel[o]));
            }
            ASSERT_EQ(pixel[3], source[3]) << x << "," << y;
        }
    EXPECT_LT(worst, 1e-4);
}

TEST(FerrowLearnedFiltersRun, UnderTheRecordingStandIn)
{
    // Either variable marks a process that already runs under a chosen library, and such a process
    // must not start further children.
    if (std::getenv("FERROW_QND_LIB") || std::getenv("FERROW_OIDN_LIB"))
        GTEST_SKIP() << "only the parent runs children";
    // A child is needed because the dynamic loader takes LD_LIBRARY_PATH from the environment at
    // program start. The dot in the pattern ends the suite's name, so the suites whose names
    // merely begin the same way are not selected.
    const childprocess::ChildRun run = childprocess::RunChild(
        "FerrowLearnedFilters.*", {{"FERROW_QND_LIB", "standin-filters"}, {"LD_LIBRARY_PATH", QND_STANDIN_DIR}});
    EXPECT_TRUE(run.Succeeded()) << run.out << run.err;
    EXPECT_EQ(run.out.find("[  FAILED  ]"), std::string::npos) << run.out;
    // Skipped tests do not make the process fail, so a child that could not use its library would
    // pass by its exit code alone. The text is searched for that reason.
    EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out << run.err;
}

TEST(FerrowLearnedFiltersRun, UnderTheInferenceLibrary)
{
    if (std::getenv("FERROW_QND_LIB") || std::getenv("FERROW_OIDN_LIB"))
        GTEST_SKIP() << "only the parent runs children";
    // Same scheme as above, with the directory of the inference library itself and the name that
    // the fixture's SetUp asks for.
    const childprocess::ChildRun run = childprocess::RunChild(
        "FerrowLearnedFiltersReal.*", {{"FERROW_QND_LIB", "real-filters"}, {"LD_LIBRARY_PATH", QND_REAL_DIR}});
    EXPECT_TRUE(run.Succeeded()) << run.out << run.err;
    EXPECT_EQ(run.out.find("[  FAILED  ]"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out << run.err;
}
TEST(FerrowLearnedFiltersRun, TableNetworksUnderTheInferenceLibrary)
{
    if (std::getenv("FERROW_QND_LIB") || std::getenv("FERROW_OIDN_LIB"))
        GTEST_SKIP() << "only the parent runs children";
    // Has to be a writable array: mkdtemp replaces the X characters in place, and afterwards the
    // array holds the path of the folder it created.
    char folder[] = "/tmp/ferrow-models-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const childprocess::ChildRun run = childprocess::RunChild(
        "FerrowLearnedTableNetworksReal.*",
        {{"FERROW_QND_LIB", "real-models"}, {"LD_LIBRARY_PATH", QND_REAL_DIR}, {"FWX_MODELS_PATH", folder}});
    // The child has ended and the checks below use only its captured output, so the folder can go
    // first and does not remain when one of them fails.
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(run.Succeeded()) << run.out << run.err;
    EXPECT_EQ(run.out.find("[  FAILED  ]"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out << run.err;
    // Every network came from the variable's folder.
    for (const char* file : {"/denoise_c9_ldr.pb", "/upscale2x_fast.pb"})
        EXPECT_NE(run.out.find(std::string("Loading model: ") + folder + file), std::string::npos) << run.out;
}
} // namespace
