// The learned passes over the recording stand-in of the inference library
// (tests/fixtures/qndstandin): what is loaded, made, prepared and released
// when, and how the library's failures come back.
#include "LearnedPassSupport.h"
#include "QndStandIn.h"

#include "ai/AICustomModelFilterPass.h"
#include "ai/AIDenoiserFilterPass.h"
#include "ai/AIUpscaleFilterPass.h"
#include "ai/QndLoader.h"
#include "engine/InternalParameter.h"

#include <kvn/Buffer.h>
#include <kvn/DeviceCL.h>

#include <Ferrow.h>

namespace {
using namespace learned;
using fwx::ai::AIDenoiserFilterPass;
using fwx::ai::AIFilterPass;
using fwx::ai::AIUpscaleFilterPass;

// The stand-in's control functions, looked up in the loaded library.
struct StandIn {
    // F is taken from the declaration in QndStandIn.h through decltype, so a changed signature
    // there reaches these calls without a second copy to maintain.
    template <class F>
    static F* Get(const char* name)
    {
        return reinterpret_cast<F*>(dlsym(RTLD_DEFAULT, name));
    }
    static int Calls(const char* name) { return Get<decltype(qndStandInCalls)>("qndStandInCalls")(name); }
    // Arms a single failure: the tests count on the next call of that name using it up, so that a
    // retry succeeds without a reset.
    static void FailNext(const char* name, const std::string& message)
    {
        Get<decltype(qndStandInFailNext)>("qndStandInFailNext")(name, message.c_str());
    }
    static void Reset() { Get<decltype(qndStandInReset)>("qndStandInReset")(); }
    // Counts the handles not yet released. A prepared pass accounts for three: its context, its
    // graph and its model.
    static int Live() { return Get<decltype(qndStandInLiveHandles)>("qndStandInLiveHandles")(); }
    static void* LastQueue() { return Get<decltype(qndStandInLastQueue)>("qndStandInLastQueue")(); }
    static std::string LastGraphPath() { return Get<decltype(qndStandInLastGraphPath)>("qndStandInLastGraphPath")(); }
    static _qnd_tensor_info LastInputInfo()
    {
        _qnd_tensor_info info{};
        Get<decltype(qndStandInLastInputInfo)>("qndStandInLastInputInfo")(&info);
        return info;
    }
    static size_t TensorCount() { return Get<decltype(qndStandInTensorCount)>("qndStandInTensorCount")(); }
    static void TensorAt(size_t i, void** buffer, int* mode, _qnd_tensor_info* info)
    {
        Get<decltype(qndStandInTensorAt)>("qndStandInTensorAt")(i, buffer, mode, info);
    }
};

// The part after the last slash. Without a slash rfind gives npos, and npos + 1 wraps to 0, so the
// whole string comes back.
std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class FerrowLearnedStandIn : public LearnedPassFixture
{
protected:
    void SetUp() override
    {
        SetUpUnder("standin");
        // A skip or fatal failure inside SetUpUnder returns only from that function. Without this
        // check the setup would go on with no context, no folder and possibly another library
        // loaded.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Loading comes before any StandIn call, because those look their functions up in the
        // loaded library.
        ASSERT_EQ(qndewInit(0), 0);
        ASSERT_NE(StandIn::Get<void>("qndStandInCalls"), nullptr);
        StandIn::Reset();
        // m_folder exists only once SetUpUnder has run. The passes share this parameter object, so
        // a later SetValue on it is seen by passes already made.
        m_modelPath = Text("modelPath", m_folder);
    }

    // Creating a pass makes its library context at once, while the graph and model wait for the
    // first Update.
    std::shared_ptr<AIDenoiserFilterPass> Denoiser()
    {
        return std::static_pointer_cast<AIDenoiserFilterPass>(
            fwx::ai::CreateDenoiserFilterPass(m_context.get(), m_modelPath));
    }

    // The denoiser's user parameters in catalogue order: colour of the
    // size and, when guides is set, albedo, normals and depth.
    std::vector<std::shared_ptr<fwx::FilterParameter>> DenoiserParams(uint32_t width, uint32_t height, bool guides,
                                                                      uint32_t useHdr)
    {
        // A missing guide still takes its place in the list as a parameter holding a null image.
        // This keeps useHDR at index 5, where the tests change it.
        auto guide = [&](const char* name) {
            return guides ? ImageParameter(name, width, height) : EmptyImageParameter(name);
        };
        return {ImageParameter("colorImg", width, height), guide("albedoImg"), guide("normalsImg"), guide("depthImg"),
                m_modelPath, Unsigned("useHDR", useHdr)};
    }

    std::shared_ptr<fwx::FilterParameter> m_modelPath;
};

TEST_F(FerrowLearnedStandIn, LoadsOnceAndEveryPassOwnsAContextOnTheDeviceQueue)
{
    EXPECT_EQ(qndewInit(0), 0);
    // Once loaded, asking again with the same argument succeeds, but another argument is turned
    // down with -2.
    EXPECT_EQ(qndewInit(1), -2);
    // The optional switch is absent from the stand-in, the called ones are there.
    EXPECT_EQ(fwx::ai::Qnd().qndSetBrannoxAutoTuningOn, nullptr);
    EXPECT_NE(fwx::ai::Qnd().qndInfer, nullptr);
    EXPECT_EQ(fwx::ai::QndFunctionCount(), 41u);
    cl_command_queue queue = static_cast<kvn::DeviceCL*>(m_context->GetDevice())->m_commandQueue;
    auto references = [queue] {
        cl_uint count = 0;
        __clewGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof(count), &count, nullptr);
        return count;
    };
    // Other holders also count, so the checks compare against this starting value and not against
    // a fixed number.
    const cl_uint before = references();
    {
        // The inner block ends both passes' lives before the release counts are checked.
        auto first = Denoiser();
        auto second = Denoiser();
        // Each wrapper holds the queue once more while it lives.
        EXPECT_EQ(references(), before + 2);
        EXPECT_EQ(StandIn::Calls("qndCreateContextFromClQueue"), 2);
        EXPECT_EQ(StandIn::LastQueue(), static_cast<kvn::DeviceCL*>(m_context->GetDevice())->m_commandQueue);
        EXPECT_EQ(StandIn::Live(), 2);
        // Nothing is loaded before the first run.
        EXPECT_EQ(StandIn::Calls("qndLoadGraph"), 0);
    }
    EXPECT_EQ(StandIn::Calls("qndReleaseContext"), 2);
    EXPECT_EQ(StandIn::Live(), 0);
    EXPECT_EQ(references(), before);
}

TEST_F(FerrowLearnedStandIn, LoadsAndPreparesOnlyWhatChanged)
{
    for (const char* name : {"denoise_c3_ldr.pb", "denoise_c3_hdr_gamma_2.5.pb", "denoise_c3_hdr_gamma_2.5_f16.onnx"})
        WriteFile(name, "3 135 3 135 1");
    // Made once and used by all the steps, since what it remembers from the previous Update is
    // under test.
    auto pass = Denoiser();
    auto params = DenoiserParams(64, 48, false, 0);
    // loads and prepares are running totals since the reset, not amounts for one step.
    struct Step {
        const char* what;
        std::function<void()> change;
        int loads, prepares;
        const char* file;
    };
    // The changes add up, so the order matters. A new size keeps the graph and model and only
    // prepares again (1 load, 2 prepares), while a new model file raises both totals. The lambdas
    // hold pass and params by reference, so each acts on what the earlier steps left.
    const Step steps[] = {
        {"first run", [] {}, 1, 1, "denoise_c3_ldr.pb"},
        {"same size again", [] {}, 1, 1, "denoise_c3_ldr.pb"},
        {"new size", [&] { params[0] = ImageParameter("colorImg", 32, 16); }, 1, 2, "denoise_c3_ldr.pb"},
        {"useHDR", [&] { params[5]->SetValue(fwx::ParameterValue(uint32_t(1))); }, 2, 3, "denoise_c3_hdr_gamma_2.5.pb"},
        {"compute type alone", [&] { pass->SetComputeType(FWX_COMPUTE_TYPE_HALF); }, 3, 4,
         "denoise_c3_hdr_gamma_2.5_f16.onnx"},
        {"nothing", [] {}, 3, 4, "denoise_c3_hdr_gamma_2.5_f16.onnx"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // params[0] is read anew in each round, so the image put in by the "new size" step reaches
        // the pass as input too.
        pass->Update(params[0], params);
        EXPECT_EQ(StandIn::Calls("qndLoadGraph"), step.loads);
        EXPECT_EQ(StandIn::Calls("qndCreateModelFromGraph"), step.loads);
        EXPECT_EQ(StandIn::Calls("qndPrepareModel"), step.prepares);
        EXPECT_EQ(Name(StandIn::LastGraphPath()), step.file);
        EXPECT_FALSE(pass->NeedsPrepare());
    }
    // The old graphs and models went when they were replaced.
    EXPECT_EQ(StandIn::Calls("qndReleaseGraph"), 2);
    // Three models were created and one is still in use, which leaves two released.
    EXPECT_EQ(StandIn::Calls("qndReleaseModel"), 2);
    const _qnd_tensor_info input = StandIn::LastInputInfo();
    EXPECT_EQ(input.dtype, QND_DTYPE_FLOAT32);
    EXPECT_EQ(input.layout, QND_LAYOUT_NCHW);
    // NCHW puts height before width: the 32 x 16 image becomes 1, 3, 16, 32, and the fifth entry
    // stays 0.
    EXPECT_EQ(std::vector<uint32_t>(input.shape, input.shape + 5), (std::vector<uint32_t>{1, 3, 16, 32, 0}));
    // Dropping the pass must give back the last context, graph and model.
    pass.reset();
    EXPECT_EQ(StandIn::Live(), 0);
}

TEST_F(FerrowLearnedStandIn, AFailingCallRaisesItsLastErrorAndIsTriedAgain)
{
    WriteFile("denoise_c3_ldr.pb", "3 135 3 135 1");
    auto pass = Denoiser();
    auto params = DenoiserParams(8, 8, false, 0);
    // Long enough to push each message past the 255 characters that are kept.
    const std::string longText(300, 'x');
    // Each round fails one call and expects the same pass to stay unprepared. The following Update
    // then has to get past the call that failed before, so the retries are tested along the way.
    for (const char* call : {"qndLoadGraph", "qndCreateModelFromGraph", "qndGetModelInputInfo", "qndSetModelInputInfo",
                             "qndPrepareModel"}) {
        SCOPED_TRACE(call);
        StandIn::FailNext(call, std::string(call) + " refused " + longText);
        const fwx::Exception e = Raised([&] { pass->Update(params[0], params); });
        EXPECT_EQ(e.code, FWX_ERROR_INTERNAL_ERROR);
        // The text is cut, not dropped: "qndLoadGraph refused " takes 21 characters, so 234 of the
        // 300 x's remain.
        EXPECT_EQ(e.message, (std::string(call) + " refused " + longText).substr(0, 255));
        EXPECT_TRUE(pass->NeedsPrepare());
    }
    // With no failure armed the pass completes. Of the two qndPrepareModel calls counted below,
    // one was the forced failure and one is this success.
    pass->Update(params[0], params);
    EXPECT_FALSE(pass->NeedsPrepare());
    // The failed load kept nothing; the failed model creation kept its new graph.
    EXPECT_EQ(StandIn::Calls("qndPrepareModel"), 2);
    // One context, one graph and one model: five failed attempts left no extra handles behind.
    EXPECT_EQ(StandIn::Live(), 3);

    // Here the failure strikes while the pass is being made, so the exception comes out of the
    // factory. The first pass still holds its three handles, and the failed one must add none.
    StandIn::FailNext("qndCreateContextFromClQueue", "no context today");
    const fwx::Exception e = Raised([&] { Denoiser(); });
    EXPECT_EQ(e.code, FWX_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(e.message, "no context today");
    EXPECT_EQ(StandIn::Live(), 3);
}

TEST_F(FerrowLearnedStandIn, DenoiserChoosesByImagesRangeAndComputeType)
{
    // GetModelType works from the parameters and the compute type alone, so no model files are
    // written for this test.
    auto pass = Denoiser();
    auto params = DenoiserParams(8, 8, true, 1);
    pass->SetComputeType(FWX_COMPUTE_TYPE_HALF);
    // The number is an index into ModelInputStrings. With guides and HDR the compute type decides
    // between 3 (half) and 2 (float); switching HDR off then gives 0.
    EXPECT_EQ(pass->GetModelType(params), 3u);
    EXPECT_EQ(fwx::ai::ModelInputStrings.at(3), "denoise_c9_hdr_gamma_2.5_f16.onnx");
    pass->SetComputeType(FWX_COMPUTE_TYPE_FLOAT);
    EXPECT_EQ(pass->GetModelType(params), 2u);
    params[5]->SetValue(fwx::ParameterValue(uint32_t(0)));
    EXPECT_EQ(pass->GetModelType(params), 0u);
    // Having no guides at all is a valid choice with models of its own; only a partial set is
    // refused below.
    auto colourOnly = DenoiserParams(8, 8, false, 0);
    EXPECT_EQ(pass->GetModelType(colourOnly), 4u);
    EXPECT_EQ(fwx::ai::ModelInputStrings.at(4), "denoise_c3_ldr.pb");

    // Which of colour, albedo, normals and depth hold images, and the text.
    const struct {
        bool images[4];
        const char* message;
    } missing[] = {
        {{false, true, true, true}, "Color input missing"},
        {{true, true, false, false}, "Normal input missing"},
        {{true, false, true, true}, "Albedo input missing"},
        {{true, true, true, false}, "Depth input missing"},
        {{true, false, false, true}, "Albedo input missing"},
    };
    // Where two images are missing, the text shows the order of the checks: albedo is reported
    // before normals, and normals before depth.
    for (const auto& c : missing) {
        SCOPED_TRACE(c.message);
        // Built anew for each case, so images removed for one case do not stay missing in the
        // next.
        auto p = DenoiserParams(8, 8, true, 0);
        for (int i = 0; i < 4; ++i)
            if (!c.images[i])
                p[size_t(i)] = EmptyImageParameter("none");
        const fwx::Exception e = Raised([&] { pass->GetModelType(p); });
        EXPECT_EQ(e.code, FWX_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(e.message, c.message);
    }
    // The images are complete here, so the unknown compute type is what leaves no matching model,
    // and the message differs from those for missing images.
    pass->SetComputeType(2);
    const fwx::Exception e = Raised([&] { pass->GetModelType(params); });
    EXPECT_EQ(e.code, FWX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(e.message, "Cannot find denoise model for images and image formats provided");
    // A list shorter than the catalogue's, or a value of another type.
    EXPECT_EQ(Raised([&] { pass->GetModelType({params[0]}); }).code, FWX_ERROR_INVALID_PARAMETER);
    // The text "1" is not converted to a number: a value of the wrong type counts as not set.
    params[5] = Text("useHDR", "1");
    // Back to a supported compute type, so that the error can only come from the useHDR value.
    pass->SetComputeType(FWX_COMPUTE_TYPE_FLOAT);
    EXPECT_EQ(Raised([&] { pass->GetModelType(params); }).message, "Parameter was not set, or type mismatch");
}

TEST_F(FerrowLearnedStandIn, UpscalerChoosesByModeAndDoublesTheSize)
{
    auto pass = std::static_pointer_cast<AIUpscaleFilterPass>(
        fwx::ai::CreateUpscalerFilterPass(m_context.get(), m_modelPath));
    // Only mode 3 has a model for each compute type, 8 for 0 and 9 for 1. Modes 1 and 2 give 10
    // and 11 whatever the compute type is.
    const struct {
        uint32_t mode, computeType, model;
    } cases[] = {{3, 1, 9}, {3, 0, 8}, {1, 0, 10}, {1, 1, 10}, {2, 0, 11}, {2, 1, 11}};
    for (const auto& c : cases) {
        pass->SetComputeType(c.computeType);
        EXPECT_EQ(pass->GetModelType({Unsigned("mode", c.mode), m_modelPath}), c.model) << c.mode << " " << c.computeType;
    }
    // The values just outside the accepted modes 1 to 3.
    for (uint32_t mode : {0u, 4u}) {
        const fwx::Exception e = Raised([&] { pass->GetModelType({Unsigned("mode", mode), m_modelPath}); });
        EXPECT_EQ(e.code, FWX_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(e.message, "Unexpected model type parameter value: " + std::to_string(mode));
    }
    // The only model file in the folder, so a wrong choice would end in a missing file instead of
    // passing unnoticed.
    WriteFile("upscale2x_fast.pb", "3 135 3 135 2");
    // The loop above left compute type 1 set; with mode 3 that would choose model 9 instead of 8.
    pass->SetComputeType(0);
    auto input = ImageParameter("srcImg", 640, 360);
    pass->Update(input, {Unsigned("mode", 3), m_modelPath});
    // The output size is there after Update, before anything is enqueued: 640 x 360 doubles to
    // 1280 x 720.
    EXPECT_EQ(pass->GetOutputWidthParameter()->GetValue<uint32_t>(), 1280u);
    EXPECT_EQ(pass->GetOutputHeightParameter()->GetValue<uint32_t>(), 720u);
    EXPECT_EQ(Name(StandIn::LastGraphPath()), "upscale2x_fast.pb");
}

TEST_F(FerrowLearnedStandIn, RunWithoutBothBuffersIsRefused)
{
    // This name is what guides, no HDR and half precision select, so the three settings below must
    // stay in step with it.
    WriteFile("denoise_c9_ldr_f16.onnx", "9 130 3 130 1");
    auto pass = Denoiser();
    pass->SetComputeType(FWX_COMPUTE_TYPE_HALF);
    auto params = DenoiserParams(64, 48, true, 0);
    // Before any run the output queries have no prepared model to ask.
    WriteFile("early.onnx", "9 130 3 130 1");
    {
        // Created but never updated, so it has a context and no model. The block ends its life,
        // which keeps its context out of the live count at the end of the test.
        auto custom = fwx::ai::CreateCustomModelFilterPass(m_context.get(), Text("modelPath", m_folder + "/early.onnx"));
        const fwx::Exception e = Raised([&] { static_cast<AIFilterPass&>(*custom).GetOutputComponentsNumber(); });
        EXPECT_EQ(e.code, FWX_ERROR_INTERNAL_ERROR);
        EXPECT_EQ(e.message, "Model is not prepared for inference");
    }
    // Prepares the model first, so that the refusals below can only be about the buffers.
    pass->Update(params[0], params);
    EXPECT_EQ(pass->GetInputComponentsNumber(), 9u);
    EXPECT_EQ(pass->GetOutputComponentsNumber(), 3u);
    EXPECT_EQ(pass->GetInputComponentsType(), unsigned(FWX_COMPONENT_TYPE_FLOAT16));
    EXPECT_EQ(pass->GetOutputComponentsType(), unsigned(FWX_COMPONENT_TYPE_FLOAT16));

    kvn::Device* device = m_context->GetDevice();
    kvn::Buffer<char> input, output;
    // Nine channels of 64 x 48 two-byte values, 55296 bytes; the output's three channels take
    // 18432.
    input.allocate(device, 9 * 64 * 48 * 2);
    output.allocate(device, 3 * 64 * 48 * 2);
    Math::Rect rect{};

    // Without both buffers nothing is run.
    EXPECT_EQ(Raised([&] { pass->Enqueue(rect, false, nullptr); }).code, FWX_ERROR_INVALID_PARAMETER);
    // Fills the input place only, so the output is still missing.
    pass->AttachBuffer(&input, FWX_COMPONENT_TYPE_FLOAT16, 1);
    EXPECT_EQ(Raised([&] { pass->Enqueue(rect, false, nullptr); }).code, FWX_ERROR_INVALID_PARAMETER);
    // A null pointer in the output place counts as no buffer at all.
    pass->AttachBuffer(nullptr, FWX_COMPONENT_TYPE_FLOAT16, 1);
    EXPECT_EQ(Raised([&] { pass->Enqueue(rect, false, nullptr); }).code, FWX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(StandIn::Calls("qndInfer"), 0);
    // Context, graph and model only: the refused runs left no tensors behind.
    EXPECT_EQ(StandIn::Live(), 3);
}

TEST_F(FerrowLearnedStandIn, RunInfersOverTheAttachedBuffers)
{
    WriteFile("denoise_c9_ldr.pb", "9 135 3 135 1");
    auto pass = Denoiser();
    auto params = DenoiserParams(64, 48, true, 0);
    kvn::Device* device = m_context->GetDevice();
    kvn::Buffer<char> input, output;
    // Full float takes four bytes a value, twice what the half precision test allocates.
    input.allocate(device, 9 * 64 * 48 * 4);
    output.allocate(device, 3 * 64 * 48 * 4);
    // Attached before the first Update, which must leave the attachments in place for the runs
    // that follow.
    pass->AttachBuffer(&input, FWX_COMPONENT_TYPE_FLOAT32, 1);
    pass->AttachBuffer(&output, FWX_COMPONENT_TYPE_FLOAT32, 1);

    // A disabled pass asks the library nothing, not even to load.
    pass->enabled = 0;
    Math::Rect rect{};
    // No Update has run yet, so an enabled pass would have no model here. That nothing is raised
    // shows the disabled check comes first.
    pass->Enqueue(rect, false, nullptr);
    EXPECT_EQ(StandIn::Calls("qndLoadGraph"), 0);
    EXPECT_EQ(StandIn::Calls("qndGetModelInputInfo"), 0);
    pass->enabled = 1;

    pass->Update(params[0], params);
    pass->Enqueue(rect, false, nullptr);
    // The second run attaches nothing new: the buffers stay attached after a run, and neither load
    // nor prepare is repeated.
    pass->Enqueue(rect, false, nullptr);
    EXPECT_EQ(StandIn::Calls("qndInfer"), 2);
    EXPECT_EQ(StandIn::Calls("qndLoadGraph"), 1);
    EXPECT_EQ(StandIn::Calls("qndPrepareModel"), 1);
    // Two runs with an input and an output tensor each. This is an ASSERT because the loop below
    // reads indices 0 to 3.
    ASSERT_EQ(StandIn::TensorCount(), 4u);
    // One entry for the input and one for the output. The mode passed to the library differs
    // between them, 320 against 300.
    const struct {
        void* buffer;
        int mode;
        uint32_t channels;
    } expected[] = {{input.getHandle(), 320, 9}, {output.getHandle(), 300, 3}};
    // Tensors are recorded in the order input, output for each run, so i % 2 picks the expected
    // entry: index 2 is the second run's input.
    for (size_t i = 0; i < 4; ++i) {
        void* buffer = nullptr;
        int mode = 0;
        _qnd_tensor_info info{};
        StandIn::TensorAt(i, &buffer, &mode, &info);
        EXPECT_EQ(buffer, expected[i % 2].buffer) << i;
        EXPECT_EQ(mode, expected[i % 2].mode) << i;
        EXPECT_EQ(info.layout, QND_LAYOUT_NCHW);
        // Height comes before width, so the 64 x 48 image gives 1, 9, 48, 64 for the input.
        EXPECT_EQ(std::vector<uint32_t>(info.shape, info.shape + 4),
                  (std::vector<uint32_t>{1, expected[i % 2].channels, 48, 64}));
    }
    // The tensors lived for their run only.
    EXPECT_EQ(StandIn::Calls("qndReleaseTensor"), 4);
    EXPECT_EQ(StandIn::Live(), 3);

    // The tensors exist by the time the inference fails, so the live count afterwards shows that
    // they are released on the error path too.
    StandIn::FailNext("qndInfer", "infer refused");
    const fwx::Exception e = Raised([&] { pass->Enqueue(rect, false, nullptr); });
    EXPECT_EQ(e.message, "infer refused");
    EXPECT_EQ(StandIn::Live(), 3);
}

TEST_F(FerrowLearnedStandIn, DeviceMemoryBelowTheDefaultMinimumIsRefused)
{
    WriteFile("denoise_c3_ldr.pb", "3 135 3 135 1");
    WriteFile("denoise_c3_ldr_float16.onnx", "3 130 3 130 1");
    auto pass = Denoiser();
    auto params = DenoiserParams(8, 8, false, 0);
    // Sets the device's reported memory to 3 GiB, 3221225472 bytes. The cast comes before the
    // shift because the result does not fit in a 32-bit int.
    m_context->GetDevice()->m_totalMemory = int64_t(3) << 30;
    const fwx::Exception e = Raised([&] { pass->Update(params[0], params); });
    EXPECT_EQ(e.code, FWX_ERROR_OUT_OF_VIDEO_MEMORY);
    EXPECT_EQ(e.message, "FWX_ERROR_OUT_OF_VIDEO_MEMORY");
    // The memory check comes before preparation, so the library is never asked to prepare a model
    // that is refused.
    EXPECT_EQ(StandIn::Calls("qndPrepareModel"), 0);
    // Half precision chooses the other file, and the same 3 GiB is then enough.
    pass->SetComputeType(FWX_COMPUTE_TYPE_HALF);
    pass->Update(params[0], params);
    EXPECT_EQ(StandIn::Calls("qndPrepareModel"), 1);
}

TEST_F(FerrowLearnedStandIn, CustomModelFollowsItsPath)
{
    const std::string a = WriteFile("a.onnx", "3 135 3 135 1");
    const std::string b = WriteFile("b.onnx", "4 135 4 135 1");
    // Starts empty. The test keeps this object and later changes its value in place, which the
    // pass has to notice.
    auto path = Text("modelPath", "");
    auto pass = std::static_pointer_cast<AIFilterPass>(fwx::ai::CreateCustomModelFilterPass(m_context.get(), path));
    auto input = ImageParameter("srcImg", 16, 16);
    const fwx::Exception e = Raised([&] { pass->Update(input, {path}); });
    EXPECT_EQ(e.code, FWX_ERROR_IO_ERROR);
    // The message ends in the path, which is empty here, so nothing follows the colon and space.
    EXPECT_EQ(e.message, "File not found: ");
    // A custom model has the fixed number 12 whatever the path says, even when no file can be
    // found.
    EXPECT_EQ(pass->GetModelType({path}), 12u);
    path->SetValue(fwx::ParameterValue(a));
    pass->Update(input, {path});
    // Neither path nor size has changed, so this call must not load again.
    pass->Update(input, {path});
    EXPECT_EQ(StandIn::Calls("qndLoadGraph"), 1);
    EXPECT_EQ(StandIn::LastGraphPath(), a);
    path->SetValue(fwx::ParameterValue(b));
    // The image size is the same as before, so the second load and prepare come from the path
    // alone.
    pass->Update(input, {path});
    EXPECT_EQ(StandIn::Calls("qndLoadGraph"), 2);
    EXPECT_EQ(StandIn::Calls("qndPrepareModel"), 2);
    // b.onnx has 4 input channels where a.onnx has 3, so the answer comes from the new model.
    EXPECT_EQ(pass->GetInputComponentsNumber(), 4u);
}

TEST_F(FerrowLearnedStandIn, ModelPathIsTheFolderSlashAndTheFileName)
{
    auto pass = Denoiser();
    // Chooses the model directly, as no Update runs here; 4 stands for denoise_c3_ldr.pb.
    pass->GetModelTypeParameter()->SetValue(fwx::ParameterValue(uint32_t(4)));
    // The slash is added without looking at the folder's end, so "/data/nets/" becomes
    // "/data/nets//denoise_c3_ldr.pb" in the message.
    for (const std::string folder : {"/data/nets/", "/data/nets", "./models/"}) {
        m_modelPath->SetValue(fwx::ParameterValue(folder));
        const fwx::Exception e = Raised([&] { pass->GetModelFilename(); });
        EXPECT_EQ(e.code, FWX_ERROR_IO_ERROR);
        EXPECT_EQ(e.message, "File not found: " + folder + "/denoise_c3_ldr.pb");
    }
    // With a real folder the same joining gives a file that exists, and the path is returned
    // instead of raised.
    m_modelPath->SetValue(fwx::ParameterValue(m_folder));
    WriteFile("denoise_c3_ldr.pb", "3 135 3 135 1");
    EXPECT_EQ(pass->GetModelFilename(), m_folder + "/denoise_c3_ldr.pb");
    // No model chosen yet: no file to name.
    auto fresh = Denoiser();
    // This is a standard exception and not a fwx::Exception, so Raised would not catch it and
    // EXPECT_THROW is used.
    EXPECT_THROW(fresh->GetModelFilename(), std::out_of_range);
}
} // namespace
