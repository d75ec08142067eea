// Catalogue filters joined into one another on the OpenCL device: a filter
// set as the input of another runs inside the other's kernel and gives the
// image that running the two one after the other gives; the joins the
// engine cannot make are refused with their status.

#include <gtest/gtest.h>

#include "FilterRunSupport.h"

#include <interface/Exception.h>

#include <Ferrow.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// A filter type with the parameter values it runs with, and the name of the
// image input that a joined filter replaces.
struct JoinSetup {
    unsigned type;
    std::vector<std::pair<const char*, fwx::ParameterValue>> parameters;
    const char* input = "srcBuffer";
};

std::string Describe(const JoinSetup& setup)
{
    std::string text = "type " + std::to_string(setup.type);
    for (const auto& [name, value] : setup.parameters)
        text += std::string(" ") + name;
    return text;
}

bool IsBinaryOperation(unsigned type) { return type >= FWX_IMAGE_FILTER_ADD && type <= FWX_IMAGE_FILTER_MIN; }

class JoinedCatalogueCl : public FilterRunCl
{
protected:
    static constexpr uint32_t kWidth = 24;
    static constexpr uint32_t kHeight = 10;

    fwx::Filter& Make(const JoinSetup& setup)
    {
        fwx::Filter& filter = FilterRunCl::Make(setup.type);
        for (const auto& [name, value] : setup.parameters)
            filter.SetParameter(name, value);
        // The second operand of a binary operation is always an image.
        if (IsBinaryOperation(setup.type))
            filter.SetParameterImage("rhsImg", Operand());
        return filter;
    }
    fwx::Image* Operand()
    {
        if (!m_operand)
            m_operand = MakeImage(kWidth, kHeight, RandomPixels(kWidth * kHeight, 0.5f, 1.5f, 11).data());
        return m_operand;
    }

    // The chain (outermost first) as one run per filter, innermost first,
    // through images in between.
    Pixels OneAfterTheOther(const std::vector<JoinSetup>& chain, const Pixels& input)
    {
        fwx::Image* image = MakeImage(kWidth, kHeight, input.data());
        for (auto setup = chain.rbegin(); setup != chain.rend(); ++setup) {
            fwx::Filter& filter = Make(*setup);
            filter.SetParameterImage(setup->input, image);
            image = MakeImage(kWidth, kHeight);
            filter.SetParameterImage("dstBuffer", image);
            Enqueue(filter);
        }
        return Read(*image);
    }
    // The same chain with each filter joined into the next outer one: the
    // innermost gets the input image, the outermost the output, and only
    // the outermost runs.
    Pixels Joined(const std::vector<JoinSetup>& chain, const Pixels& input)
    {
        std::vector<fwx::Filter*> filters;
        for (const JoinSetup& setup : chain)
            filters.push_back(&Make(setup));
        filters.back()->SetParameterImage(chain.back().input, MakeImage(kWidth, kHeight, input.data()));
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            filters[i]->SetParameterJoinedFilter(chain[i].input, filters[i + 1]);
        fwx::Image* output = MakeImage(kWidth, kHeight);
        filters.front()->SetParameterImage("dstBuffer", output);
        Enqueue(*filters.front());
        return Read(*output);
    }

    fwx::Image* m_operand = nullptr;
};

const JoinSetup kGamma{FWX_IMAGE_FILTER_GAMMA_CORRECTION, {{"gamma", 2.2f}}};
const JoinSetup kHueSaturation{FWX_IMAGE_FILTER_HUE_SATURATION, {{"saturation", 0.7f}, {"hue", 30.0f}, {"value", 1.2f}}};
const JoinSetup kPosterize{FWX_IMAGE_FILTER_POSTERIZE, {{"levels", 4u}}};

// Per-pixel filters of every kernel program joined into each other: each
// chain (outermost first) run as one combined kernel gives the image of
// its filters run one after the other.
TEST_F(JoinedCatalogueCl, JoinedChainsGiveTheImageOfTheFiltersRunInTurn)
{
    const Pixels input = RandomPixels(kWidth * kHeight, 0.05f, 1.0f);
    const std::vector<std::vector<JoinSetup>> chains = {
        {kGamma, kGamma},
        {kHueSaturation, kGamma},
        // A by-value matrix argument of a type of the common header.
        {kGamma, {FWX_IMAGE_FILTER_COLOR_SPACE, {{"dstColorSpace", 3u}}}},
        // Helpers and compile-time switches of the joined kernel carried
        // along, the switch under its renamed define.
        {kPosterize, {FWX_IMAGE_FILTER_ACES_TONEMAP, {{"exposure", 0.5f}}}},
        {kGamma, {FWX_IMAGE_FILTER_PHOTO_TONEMAP, {{"vignette", 0.5f}, {"useISO", 1u}}}},
        // Kernels that size their work by their source: a joined source
        // stands for an image of the output's size.
        {{FWX_IMAGE_FILTER_PHOTO_TONEMAP, {{"vignette", 0.5f}}}, kGamma},
        {{FWX_IMAGE_FILTER_FILMIC_UNCHARTED_TONEMAP, {}}, kPosterize},
        {{FWX_IMAGE_FILTER_NDC_DEPTH, {}}, kGamma},
        // Reads at other pixels: the joined kernel computes each of them.
        {{FWX_IMAGE_FILTER_SPREAD, {}}, kGamma},
        {kGamma, {FWX_IMAGE_FILTER_SPREAD, {}}},
        // An output not named dstBuffer is left out of the joined kernel's
        // bound arguments as it is left out of its parameters.
        {kGamma, {FWX_IMAGE_FILTER_NDC_DEPTH, {}}},
        {{FWX_IMAGE_FILTER_REMAP_RANGE, {{"srcRangeAuto", 0u}, {"srcLo", 0.1f}, {"dstHi", 2.0f}}}, kGamma},
        {{FWX_IMAGE_FILTER_CONVERT, {}}, kGamma},
        {kGamma, {FWX_IMAGE_FILTER_CONVERT, {}}},
        // Binary operations, joined into an operand other than srcBuffer.
        {{FWX_IMAGE_FILTER_ADD, {}, "lhsImg"}, kGamma},
        {kGamma, {FWX_IMAGE_FILTER_DIV, {}, "lhsImg"}},
        {{FWX_IMAGE_FILTER_USER_DEFINED,
          {{"code", "int2 coord; GET_COORD(coord); "
                    "WritePixel(outputImage, coord.x, coord.y, 2.0f * ReadPixel(inputImage, coord.x, coord.y));"}},
          "srcBuffer"},
         kGamma},
        // Three levels: every joined kernel under its own suffix.
        {{FWX_IMAGE_FILTER_LINEAR_TONEMAP, {{"key", 2.0f}}}, kHueSaturation, kGamma},
    };
    for (const auto& chain : chains) {
        std::string what;
        for (const JoinSetup& setup : chain)
            what += (what.empty() ? "" : " <- ") + Describe(setup);
        SCOPED_TRACE(what);
        try {
            const Pixels expected = OneAfterTheOther(chain, input);
            ASSERT_NE(expected, input);
            ExpectNear(Joined(chain, input), expected, 1e-5);
        } catch (const fwx::Exception& e) {
            ADD_FAILURE() << "status " << e.code << ": " << e.message;
        }
    }
}

// Joins that the engine refuses, with their status.
TEST_F(JoinedCatalogueCl, RefusedJoinsReportTheirStatus)
{
    fwx::Filter& a = Make(kGamma);
    fwx::Filter& b = Make(kGamma);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_FILTER, [&] { a.SetParameterJoinedFilter("srcBuffer", &a); }).rfind(
                  "Cannot combine filter", 0),
              0u);
    b.SetParameterJoinedFilter("srcBuffer", &a);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_FILTER, [&] { a.SetParameterJoinedFilter("srcBuffer", &b); })
                  .rfind("Circullar dependency detected", 0),
              0u);
    fwx::Filter& c = Make(kGamma);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { c.SetParameterJoinedFilter("dstBuffer", &a); })
                  .rfind("dstBuffer parameter cannot be set to filter", 0),
              0u);
    // A number parameter takes no filter.
    RaisedMessage(FWX_ERROR_INVALID_PARAMETER_TYPE, [&] { c.SetParameterJoinedFilter("gamma", &a); });

    // A joined filter's own pre-execution callbacks do not run, so one whose
    // passes they build has none to join before it has run on its own.
    fwx::Filter& remap = Make({FWX_IMAGE_FILTER_REMAP_RANGE, {}});
    remap.SetParameterImage("srcBuffer", MakeImage(kWidth, kHeight));
    fwx::Filter& receiver = Make(kGamma);
    receiver.SetParameterJoinedFilter("srcBuffer", &remap);
    receiver.SetParameterImage("dstBuffer", MakeImage(kWidth, kHeight));
    char expected[64];
    std::snprintf(expected, sizeof(expected), "Joined filter 0x%lx has no pass to run",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&remap)));
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_FILTER,
                            [&] {
                                Math::Rect rect = Math::Rect::Empty;
                                receiver.Enqueue(rect, nullptr);
                            }),
              expected);

    // The image arguments a host adds to a user-defined filter are not in
    // its kernel's parameter list, so no filter can be joined into them:
    // the run fails and writes nothing.
    fwx::Filter& user = Make({FWX_IMAGE_FILTER_USER_DEFINED, {}});
    const Pixels input = RandomPixels(kWidth * kHeight, 0.05f, 1.0f);
    user.SetParameterImage("srcBuffer", MakeImage(kWidth, kHeight, input.data()));
    user.SetParameterImage("mask", MakeImage(kWidth, kHeight));
    user.SetParameterJoinedFilter("mask", &c);
    c.SetParameterImage("srcBuffer", MakeImage(kWidth, kHeight, input.data()));
    const Pixels zeros(input.size(), 0.0f);
    fwx::Image* output = MakeImage(kWidth, kHeight, zeros.data());
    user.SetParameterImage("dstBuffer", output);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER_TYPE,
                            [&] {
                                Math::Rect rect = Math::Rect::Empty;
                                user.Enqueue(rect, nullptr);
                            }),
              "Argument  should be of type srcBufferType");
    EXPECT_EQ(Read(*output), zeros);
}

// Joins whose combined kernel would not give the image of the filters run
// one after the other: refused with the status of the filter that cannot
// take part, when the join is made if that is already known then (the
// filter's type, its passes), else when it runs, before anything writes to
// the output.
TEST_F(JoinedCatalogueCl, JoinsTheCombinedKernelCannotRunAreRefused)
{
    const uint2 size{kWidth, kHeight};
    const JoinSetup weighted{
        FWX_IMAGE_FILTER_WEIGHTED_SUM, {{"inputsNum", 2u}, {"weights", fwx::FloatList{0.25f, 2.0f}}}, "inputs"};
    const JoinSetup product{FWX_IMAGE_FILTER_MULT, {{"inputsNum", 2u}}, "inputs"};
    enum When { kAtAttach, kAtRun };
    struct RefusedJoin {
        JoinSetup receiver;
        JoinSetup joined;
        // Whether the message names the receiver (else the joined filter).
        bool receiverNamed;
        When when;
        const char* text;
    };
    const std::vector<RefusedJoin> cases = {
        // A joined filter contributes one pass; a receiver runs only its
        // first, also when its callbacks build its passes for the run.
        {kGamma, {FWX_IMAGE_FILTER_GAUSSIAN_BLUR, {}}, false, kAtAttach,
         "has 2 passes; only a filter of one pass can be joined"},
        {kGamma, {FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC, {{"outSize", size}}}, false, kAtAttach,
         "has 4 passes; only a filter of one pass can be joined"},
        {{FWX_IMAGE_FILTER_GAUSSIAN_BLUR, {}}, kGamma, true, kAtRun,
         "runs 2 passes; with a joined input only its first pass would run"},
        {{FWX_IMAGE_FILTER_AUTOLINEAR_TONEMAP, {}}, kGamma, true, kAtRun,
         "runs 2 passes; with a joined input only its first pass would run"},
        // Writes at another pixel and sizes of their own; a kernel held as
        // the text of a parameter; windows read into local memory.
        {kGamma, {FWX_IMAGE_FILTER_FLIP_VERT, {}}, false, kAtAttach,
         "of type 33 cannot run inside another filter's kernel"},
        {kGamma, {FWX_IMAGE_FILTER_ROTATE, {}}, false, kAtAttach, "of type 35 cannot run inside another filter's kernel"},
        {{FWX_IMAGE_FILTER_FLIP_HOR, {}}, kGamma, true, kAtAttach, "of type 34 cannot take a joined filter as input"},
        {kGamma,
         {FWX_IMAGE_FILTER_USER_DEFINED,
          {{"code", "int2 coord; GET_COORD(coord); "
                    "WritePixel(outputImage, coord.x, coord.y, ReadPixel(inputImage, coord.x, coord.y));"}}},
         false, kAtAttach, "of type 24 cannot run inside another filter's kernel"},
        {kGamma, {FWX_IMAGE_FILTER_SOBEL, {}}, false, kAtAttach, "of type 16 cannot run inside another filter's kernel"},
        {kGamma, {FWX_IMAGE_FILTER_MEDIAN_DENOISE, {}}, false, kAtAttach,
         "of type 30 cannot run inside another filter's kernel"},
        {kGamma, {FWX_IMAGE_FILTER_DILATE_ERODE, {}}, false, kAtAttach,
         "of type 26 cannot run inside another filter's kernel"},
        {kGamma, {FWX_IMAGE_FILTER_BILATERAL_DENOISE, {}}, false, kAtAttach,
         "of type 12 cannot run inside another filter's kernel"},
        // Lists: a float list is declared as one name, and the images of a
        // joined filter's list lose their formats to the renaming.
        {kGamma, weighted, false, kAtRun, "takes the float list weight, which a joined kernel cannot declare"},
        {weighted, kGamma, true, kAtRun, "takes the float list weight, which a joined kernel cannot declare"},
        {kGamma, product, false, kAtRun, "reads the image inputImage10, which a joined kernel cannot name"},
    };
    const Pixels input = RandomPixels(kWidth * kHeight, 0.05f, 1.0f);
    const Pixels before = RandomPixels(kWidth * kHeight, 2.0f, 3.0f, 5);
    // Sets source as the input of filter; a list filter takes it as the
    // first of its two images.
    auto feed = [&](fwx::Filter& filter, const JoinSetup& setup, fwx::Object* source) {
        if (std::string(setup.input) == "inputs") {
            fwx::Object* inputs[] = {source, Operand()};
            filter.SetParameterImageArray("inputs", inputs, 2);
            filter.SetParameterImage("srcBuffer", Operand());
        } else if (source->kind == fwx::Object::Kind::Filter) {
            filter.SetParameterJoinedFilter(setup.input, static_cast<fwx::Filter*>(source));
        } else {
            filter.SetParameterImage(setup.input, static_cast<fwx::Image*>(source));
        }
    };
    for (const RefusedJoin& refused : cases) {
        SCOPED_TRACE(Describe(refused.receiver) + " <- " + Describe(refused.joined));
        fwx::Filter& receiver = Make(refused.receiver);
        fwx::Filter& joined = Make(refused.joined);
        feed(joined, refused.joined, MakeImage(kWidth, kHeight, input.data()));
        char expected[160];
        std::snprintf(expected, sizeof(expected), "%s 0x%lx %s", refused.receiverNamed ? "Filter" : "Joined filter",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(
                          refused.receiverNamed ? &receiver : &joined)),
                      refused.text);
        if (refused.when == kAtAttach) {
            EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_FILTER, [&] { feed(receiver, refused.receiver, &joined); }),
                      expected);
            EXPECT_FALSE(receiver.IsJoined());
            continue;
        }
        feed(receiver, refused.receiver, &joined);
        fwx::Image* output = MakeImage(kWidth, kHeight, before.data());
        receiver.SetParameterImage("dstBuffer", output);
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_FILTER, [&] { Enqueue(receiver); }), expected);
        EXPECT_EQ(Read(*output), before);
    }
}

// An image list whose first element is a joined filter and whose second is
// an image: the product filter reads the filter's pixels and the image's.
TEST_F(JoinedCatalogueCl, AnImageListMixesAJoinedFilterWithAnImage)
{
    const Pixels input = RandomPixels(kWidth * kHeight, 0.05f, 1.0f);
    auto product = [&](fwx::Object* first) {
        fwx::Filter& filter = Make({FWX_IMAGE_FILTER_MULT, {{"inputsNum", 2u}}});
        fwx::Object* inputs[] = {first, Operand()};
        filter.SetParameterImageArray("inputs", inputs, 2);
        filter.SetParameterImage("srcBuffer", Operand());
        fwx::Image* output = MakeImage(kWidth, kHeight);
        filter.SetParameterImage("dstBuffer", output);
        Enqueue(filter);
        return Read(*output);
    };
    fwx::Filter& gamma = Make(kGamma);
    gamma.SetParameterImage("srcBuffer", MakeImage(kWidth, kHeight, input.data()));
    fwx::Image* corrected = MakeImage(kWidth, kHeight);
    gamma.SetParameterImage("dstBuffer", corrected);
    Enqueue(gamma);
    const Pixels expected = product(corrected);

    fwx::Filter& joined = Make(kGamma);
    joined.SetParameterImage("srcBuffer", MakeImage(kWidth, kHeight, input.data()));
    ExpectNear(product(&joined), expected, 1e-5);
}

} // namespace
