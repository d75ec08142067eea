// The learned passes' loader and tables without a library, and the runs of
// this program as children under each inference library and environment.
#include "ChildProcess.h"
#include "LearnedPassSupport.h"

#include "ai/AICustomModelFilterPass.h"
#include "ai/AIDenoiserFilterPass.h"
#include "ai/ModelFiles.h"
#include "ai/QndLoader.h"
#include "ai/QndTensorInfo.h"
#include "tools/ImageTools.h"
#include "trace/Tracer.h"

#include <Ferrow.h>

#include <thread>

#include <sys/stat.h>

namespace {
using namespace learned;

// The null check on qndInfer holds only while nothing in this process has loaded the library,
// which is why the tests that load it run in children.
TEST(FerrowLearnedLoader, NonZeroFlagDoesNothing)
{
    EXPECT_EQ(qndewInit(1), -2);
    EXPECT_EQ(fwx::ai::Qnd().qndInfer, nullptr);
}

TEST(FerrowLearnedTensorInfo, ComponentTypesAndChannelAxes)
{
    EXPECT_EQ(fwx::ai::Convert(QND_DTYPE_FLOAT32), 3u);
    EXPECT_EQ(fwx::ai::Convert(QND_DTYPE_FLOAT16), 2u);
    // The message ends in the enumerator's numeric value, so this text also pins QND_DTYPE_INT32
    // to 145.
    const fwx::Exception type = Raised([] { fwx::ai::Convert(QND_DTYPE_INT32); });
    EXPECT_EQ(type.code, FWX_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(type.message, "Unexpected data type: 145");

    // In each row 7 stands on the channel axis alone and the other sizes differ from it, so
    // reading a wrong axis gives 0, 1, 2, 5 or 512 instead.
    const struct {
        _qnd_data_layout layout;
        uint32_t shape[5];
    } layouts[] = {
        {QND_LAYOUT_C, {7, 1, 1, 1, 1}},       {QND_LAYOUT_NC, {1, 7, 1, 1, 1}},
        {QND_LAYOUT_CHW, {7, 5, 5, 1, 1}},     {QND_LAYOUT_HWC, {5, 5, 7, 1, 1}},
        {QND_LAYOUT_NCHW, {1, 7, 512, 512, 0}}, {QND_LAYOUT_NHWC, {1, 512, 512, 7, 0}},
        {QND_LAYOUT_NCDHW, {1, 7, 2, 2, 2}},   {QND_LAYOUT_NDHWC, {1, 2, 2, 2, 7}},
    };
    for (const auto& c : layouts) {
        _qnd_tensor_info info{QND_DTYPE_FLOAT32, c.layout, {}};
        // An array member cannot be initialised from another array, so the shape is copied in
        // after the other two fields are set.
        std::copy(c.shape, c.shape + 5, info.shape);
        EXPECT_EQ(fwx::ai::GetComponentsNumber(info), 7u) << c.layout;
    }
    // A scalar and a bare HW image have no channel axis, and the two weight layouts have an input
    // and an output count, so no single number can be returned.
    for (_qnd_data_layout layout : {QND_LAYOUT_SCALAR, QND_LAYOUT_HW, QND_LAYOUT_OIHW, QND_LAYOUT_HWIO}) {
        const fwx::Exception e = Raised([&] { fwx::ai::GetComponentsNumber({QND_DTYPE_FLOAT32, layout, {3, 3, 3, 3, 3}}); });
        EXPECT_EQ(e.code, FWX_ERROR_INTERNAL_ERROR);
        EXPECT_EQ(e.message, "Unexpected QND tensor layout: " + std::to_string(layout));
    }
}

TEST(FerrowLearnedTensorInfo, ByteCounts)
{
    // Only the axes a layout names are multiplied. The NCHW row ignores its trailing 5 and gives 9
    // * 7 * 13 * 4 = 3276, and the INT32 row ignores four zeros and gives 6 * 4 = 24. A scalar
    // names no axis, so it counts as one element of 4 bytes although its whole shape is zero.
    const struct {
        _qnd_tensor_info info;
        uint64_t bytes;
    } rows[] = {
        {{QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 9, 7, 13, 5}}, 9 * 7 * 13 * 4},
        {{QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC, {1, 7, 13, 3, 0}}, 7 * 13 * 3 * 2},
        {{QND_DTYPE_INT32, QND_LAYOUT_C, {6, 0, 0, 0, 0}}, 24},
        {{QND_DTYPE_FLOAT32, QND_LAYOUT_SCALAR, {0, 0, 0, 0, 0}}, 4},
        {{QND_DTYPE_FLOAT32, QND_LAYOUT_NCDHW, {1, 2, 3, 4, 5}}, 480},
        // An unspecified size, an unknown layout or type, 64-bit overflow.
        {{QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 0, 8, 0}}, 0},
        {{QND_DTYPE_FLOAT32, QND_LAYOUT_UNDEFINED, {1, 1, 1, 1, 1}}, 0},
        {{_qnd_dtype(0), QND_LAYOUT_NCHW, {1, 1, 1, 1, 1}}, 0},
        {{QND_DTYPE_FLOAT32, QND_LAYOUT_NCDHW, {~0u, ~0u, ~0u, ~0u, 2}}, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(fwx::ai::GetByteCount(row.info), row.bytes) << row.info.layout << " " << row.info.dtype;
}

TEST(FerrowLearnedTables, EveryDenoiserKeyNamesItsFile)
{
    // (compute type, dynamic range, components) -> file.
    const struct {
        uint32_t compute, range, components;
        const char* file;
    } rows[] = {
        {1, 0, 1, "denoise_c9_hdr_gamma_2.5_f16.onnx"}, {1, 1, 1, "denoise_c9_ldr_f16.onnx"},
        {1, 0, 0, "denoise_c3_hdr_gamma_2.5_f16.onnx"}, {1, 1, 0, "denoise_c3_ldr_float16.onnx"},
        {0, 0, 1, "denoise_c9_hdr_gamma_2.5.pb"},       {0, 1, 1, "denoise_c9_ldr.pb"},
        {0, 0, 0, "denoise_c3_hdr_gamma_2.5.pb"},       {0, 1, 0, "denoise_c3_ldr.pb"},
    };
    // The rows cover all eight combinations of the three two-valued keys. The names are compared
    // in full because they follow no single pattern: (1, 1, 0) ends in float16 where the other
    // three ONNX names end in f16.
    for (const auto& row : rows) {
        const auto type = fwx::ai::DenoiserModelType(row.compute, row.range, row.components);
        // The assertion stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(type.has_value()) << row.file;
        EXPECT_EQ(fwx::ai::ModelInputStrings.at(*type), row.file);
    }
    // An unknown compute type yields no value instead of falling back to some network.
    EXPECT_FALSE(fwx::ai::DenoiserModelType(2, 0, 0).has_value());
    EXPECT_EQ(fwx::ai::ModelInputStrings.at(8), "upscale2x_fast.pb");
    EXPECT_EQ(fwx::ai::ModelInputStrings.at(9), "upscale2x_c3_rt_f16.onnx");
    EXPECT_EQ(fwx::ai::ModelInputStrings.at(10), "esrgan-03x2x32-273866.pb");
    EXPECT_EQ(fwx::ai::ModelInputStrings.at(11), "esrgan-05x3x32-278391.pb");
    // The eight distinct names above and the four at 8 to 11 make 12, so adding a network means
    // changing this count too.
    EXPECT_EQ(fwx::ai::ModelInputStrings.size(), 12u);
    EXPECT_EQ(std::string(fwx::ai::MODEL_PATH_DEFAULT), "./models/");
}

// The suites a child runs, with the folder its library is found in.
std::string ExpectChildPasses(const std::string& filter, const std::string& mode, const std::string& libraryFolder,
                       std::vector<std::pair<std::string, std::string>> variables = {})
{
    // The mode tells the child's fixtures which suite is meant to run. The dynamic loader reads
    // LD_LIBRARY_PATH when a program starts, so setting it inside a running test would be too
    // late, and each library needs a process of its own.
    variables.emplace_back("FERROW_QND_LIB", mode);
    variables.emplace_back("LD_LIBRARY_PATH", libraryFolder);
    const childprocess::ChildRun run = childprocess::RunChild(filter, variables);
    EXPECT_TRUE(run.Succeeded()) << run.out << run.err;
    EXPECT_EQ(run.out.find("[  FAILED  ]"), std::string::npos) << run.out;
    // A skipped test still ends with a successful exit code, so without this line a mode that no
    // fixture recognises would look like a pass.
    EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out << run.err;
    return run.out;
}

// Each test here picks a suite, a mode and a library folder, and hands them to ExpectChildPasses.
// The suites further down skip themselves unless the mode is theirs, and this one skips itself as
// soon as a mode is set, so a child cannot start children in turn.
class FerrowLearnedRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("FERROW_QND_LIB"))
            GTEST_SKIP() << "only the parent runs children";
    }
};

TEST_F(FerrowLearnedRun, UnderTheRecordingStandIn)
{
    const std::string out = ExpectChildPasses("FerrowLearnedStandIn.*", "standin", QND_STANDIN_DIR);
    // Every load is announced at the message level (on by default).
    EXPECT_NE(out.find("[MSG  @FWX]: Loading model: /tmp/ferrow-learned-"), std::string::npos) << out;
}

TEST_F(FerrowLearnedRun, WithoutALibraryOrWithAnIncompleteOne)
{
    // mkdtemp writes the final name over the XXXXXX, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/ferrow-nolib-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The folder is still empty here, so the search path leads to no library. The second call
    // below runs the same suite against an incomplete one, which must fail with the same code and
    // message as a missing one.
    ExpectChildPasses("FerrowLearnedNoLibrary.*", "none", folder);
    rmdir(folder);
    ExpectChildPasses("FerrowLearnedNoLibrary.*", "noinfer", QND_NOINFER_DIR);
}

TEST_F(FerrowLearnedRun, ModelsFolderVariable)
{
    ExpectChildPasses("FerrowLearnedModelsPath.*", "modelspath", QND_STANDIN_DIR, {{"FWX_MODELS_PATH", "/from/env"}});
    // An empty value still counts as set: the child expects the path "/denoise_c3_ldr.pb", not the
    // folder given as the parameter.
    ExpectChildPasses("FerrowLearnedModelsPath.*", "modelspath-empty", QND_STANDIN_DIR, {{"FWX_MODELS_PATH", ""}});
}

TEST_F(FerrowLearnedRun, MinimumMemoryVariable)
{
    // 0 removes the lower bound, 128 sets it to 128 GiB, and 300 is expected to behave exactly
    // like 128.
    for (const char* value : {"0", "128", "300"})
        ExpectChildPasses("FerrowLearnedMinMem.*", std::string("minmem-") + value, QND_STANDIN_DIR,
                          {{"FWX_AI_MIN_MEM", value}});
}

TEST_F(FerrowLearnedRun, TensorDumpsWhileTracing)
{
    char folder[] = "/tmp/ferrow-trace-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ExpectChildPasses("FerrowLearnedTracing.*", "tracing", QND_STANDIN_DIR,
                      {{"FWX_TRACING_ENABLED", "1"}, {"FWX_TRACING_PATH", folder}});
    // The child leaves its trace files behind, so the folder is removed with its contents and only
    // after the child has ended.
    std::filesystem::remove_all(folder);
}

TEST_F(FerrowLearnedRun, FirstLoadFromSeveralThreads)
{
    // A first load can happen only once per process, so this race needs a child in which nothing
    // has touched the library yet.
    ExpectChildPasses("FerrowLearnedFirstLoad.*", "firstload", QND_STANDIN_DIR);
}

TEST_F(FerrowLearnedRun, UnderTheInferenceLibrary)
{
    ExpectChildPasses("FerrowLearnedReal.*", "real", QND_REAL_DIR);
}

// --- children ---------------------------------------------------------------

TEST(FerrowLearnedFirstLoad, EveryThreadSeesTheOneLoadedTable)
{
    if (!RunsUnder("firstload"))
        GTEST_SKIP() << "runs in a child of FerrowLearnedRun";
    std::vector<std::thread> threads;
    // The results start at 1, which is not the expected 0, so a thread that never stored its
    // result is noticed.
    std::vector<int> results(8, 1);
    // One whole element per thread (the bits of a vector<bool> share words,
    // so threads writing neighbouring bits would race).
    std::vector<char> complete(8, 0);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            // The eight threads all arrive at the first load with no earlier call to warm it up.
            // Success may be reported only once the table is filled, because the next line reads
            // two of its entries straight away without any lock.
            results[i] = qndewInit(0);
            complete[i] = fwx::ai::Qnd().qndInfer && fwx::ai::Qnd().qndCreateContextFromClQueue;
        });
    // The joins make the threads' writes visible here, so the vectors may be read below without
    // further synchronisation.
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_TRUE(complete[i]) << i;
    }
}

// One suite serves two modes, so its expectations may not depend on whether the library was absent
// or merely incomplete.
class FerrowLearnedNoLibrary : public LearnedPassFixture
{
protected:
    void SetUp() override
    {
        if (!RunsUnder("none") && !RunsUnder("noinfer"))
            GTEST_SKIP() << "runs in a child of FerrowLearnedRun";
        SetUpUnder(std::getenv("FERROW_QND_LIB"));
    }
};

TEST_F(FerrowLearnedNoLibrary, PassCreationFailsAndTriesAgain)
{
    // The second attempt shows that a failed load is not remembered as done: creating a pass must
    // raise the same error again, not continue with an empty table.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const fwx::Exception e =
            Raised([&] { fwx::ai::CreateDenoiserFilterPass(m_context.get(), Text("modelPath", m_folder)); });
        EXPECT_EQ(e.code, FWX_ERROR_INTERNAL_ERROR);
        EXPECT_EQ(e.message, "Loading Ondrel failed with error: -1");
        // rfind with position 0 tests for a prefix. What follows " at " is left uncompared.
        EXPECT_EQ(fwx::Exception::LastErrorMessage().rfind("Loading Ondrel failed with error: -1 at ", 0), 0u);
    }
    EXPECT_EQ(qndewInit(0), -1);
    // A failed load must leave this entry null as well, also when the library was found but was
    // incomplete.
    EXPECT_EQ(fwx::ai::Qnd().qndReleaseContext, nullptr);
}

class FerrowLearnedModelsPath : public LearnedPassFixture
{
protected:
    void SetUp() override
    {
        if (!RunsUnder("modelspath") && !RunsUnder("modelspath-empty"))
            GTEST_SKIP() << "runs in a child of FerrowLearnedRun";
        SetUpUnder(std::getenv("FERROW_QND_LIB"));
    }
};

TEST_F(FerrowLearnedModelsPath, VariableBeatsTheParameterOfTheBuiltInNetworks)
{
    // For the set variable the expected path is "/from/env/denoise_c3_ldr.pb". For the empty one
    // only the joining slash remains in front of the name.
    const std::string folder = RunsUnder("modelspath") ? "/from/env" : "";
    auto pass = fwx::ai::CreateDenoiserFilterPass(m_context.get(), Text("modelPath", m_folder));
    auto& denoiser = static_cast<fwx::ai::AIDenoiserFilterPass&>(*pass);
    denoiser.GetModelTypeParameter()->SetValue(fwx::ParameterValue(uint32_t(4)));
    // The network is placed in the parameter's folder on purpose: if the parameter won over the
    // variable, the file would be found and no error raised.
    WriteFile("denoise_c3_ldr.pb", "3 135 3 135 1");
    const fwx::Exception e = Raised([&] { denoiser.GetModelFilename(); });
    EXPECT_EQ(e.code, FWX_ERROR_IO_ERROR);
    EXPECT_EQ(e.message, "File not found: " + folder + "/denoise_c3_ldr.pb");
    // The user's own network is named by its path alone.
    const std::string own = WriteFile("own.onnx", "3 135 3 135 1");
    auto custom = fwx::ai::CreateCustomModelFilterPass(m_context.get(), Text("modelPath", own));
    EXPECT_EQ(static_cast<fwx::ai::AIFilterPass&>(*custom).GetModelFilename(), own);
}

class FerrowLearnedMinMem : public LearnedPassFixture
{
protected:
    void SetUp() override
    {
        const char* lib = std::getenv("FERROW_QND_LIB");
        // The null test comes first because building a std::string from a null pointer is
        // undefined. Matching the prefix lets one suite serve all three values.
        if (!lib || std::string(lib).rfind("minmem-", 0) != 0)
            GTEST_SKIP() << "runs in a child of FerrowLearnedRun";
        SetUpUnder(lib);
    }
};

TEST_F(FerrowLearnedMinMem, VariableSetsTheLeastDeviceMemory)
{
    const std::string value = std::getenv("FWX_AI_MIN_MEM");
    const uint64_t minimumGiB = value == "0" ? 0 : 128;
    WriteFile("denoise_c3_ldr_float16.onnx", "3 130 3 130 1");
    auto pass = fwx::ai::CreateDenoiserFilterPass(m_context.get(), Text("modelPath", m_folder));
    auto& denoiser = static_cast<fwx::ai::AIDenoiserFilterPass&>(*pass);
    denoiser.SetComputeType(FWX_COMPUTE_TYPE_HALF);
    auto colour = ImageParameter("colorImg", 8, 8);
    // Only the colour image has content and useHDR is 0, which together with half precision
    // selects the file written above, denoise_c3_ldr_float16.onnx.
    const std::vector<std::shared_ptr<fwx::FilterParameter>> params = {
        colour, EmptyImageParameter("a"), EmptyImageParameter("n"), EmptyImageParameter("d"), Text("modelPath", m_folder),
        Unsigned("useHDR", 0)};
    kvn::Device* device = m_context->GetDevice();
    // With a minimum of 0 there is no smaller amount to refuse, so only the accepting half of the
    // test runs.
    if (minimumGiB > 0) {
        // One byte short of the limit: 128 << 30 is 137438953472, so the device claims
        // 137438953471 bytes.
        device->m_totalMemory = int64_t(minimumGiB << 30) - 1;
        const fwx::Exception e = Raised([&] { denoiser.Update(colour, params); });
        EXPECT_EQ(e.code, FWX_ERROR_OUT_OF_VIDEO_MEMORY);
        EXPECT_EQ(e.message, "FWX_ERROR_OUT_OF_VIDEO_MEMORY");
    }
    // Exactly the minimum is enough. The same pass is updated again with the same parameters, so
    // the refused update must not have left it marked as ready or unusable.
    device->m_totalMemory = int64_t(minimumGiB << 30);
    denoiser.Update(colour, params);
    EXPECT_FALSE(denoiser.NeedsPrepare());
}

class FerrowLearnedTracing : public LearnedPassFixture
{
protected:
    void SetUp() override { SetUpUnder("tracing"); }
};

TEST_F(FerrowLearnedTracing, EachRunDumpsItsTensorsIntoTheTraceProject)
{
    ::Tracer();
    // Without tracing no dump would be written, so the test stops here instead of failing on every
    // file below.
    ASSERT_TRUE(Trace::Tracer::Enabled());
    WriteFile("denoise_c9_ldr_f16.onnx", "9 130 3 130 1");
    auto pass = fwx::ai::CreateDenoiserFilterPass(m_context.get(), Text("modelPath", m_folder));
    auto& denoiser = static_cast<fwx::ai::AIDenoiserFilterPass&>(*pass);
    denoiser.SetComputeType(FWX_COMPUTE_TYPE_HALF);
    const std::vector<std::shared_ptr<fwx::FilterParameter>> params = {
        ImageParameter("colorImg", 64, 48), ImageParameter("a", 64, 48), ImageParameter("n", 64, 48),
        ImageParameter("d", 64, 48),        Text("modelPath", m_folder), Unsigned("useHDR", 0)};
    denoiser.Update(params[0], params);
    kvn::Device* device = m_context->GetDevice();
    kvn::Buffer<char> input, output;
    // Nine channels of 64 x 48 half floats take 9 * 64 * 48 * 2 = 55296 bytes. The three output
    // channels take 18432.
    input.allocate(device, 9 * 64 * 48 * 2);
    output.allocate(device, 3 * 64 * 48 * 2);
    device->clear(&input);
    device->clear(&output);
    denoiser.AttachBuffer(&input, FWX_COMPONENT_TYPE_FLOAT16, 1);
    denoiser.AttachBuffer(&output, FWX_COMPONENT_TYPE_FLOAT16, 1);
    Math::Rect rect{};
    // Two runs on the same buffers show that the number in the dump names advances, so the second
    // run does not overwrite the first.
    denoiser.Enqueue(rect, false, nullptr);
    denoiser.Enqueue(rect, false, nullptr);

    const std::string folder = Trace::Tracer::CurrentDirectoryFullName();
    for (const char* n : {"0", "1"}) {
        SCOPED_TRACE(n);
        // An image holds three components, so the nine input channels are stacked as three
        // pictures of 48 rows, giving a height of 144. The three output channels fit into one.
        const struct {
            std::string name;
            unsigned width, height;
        } images[] = {{std::string("input-tensor-") + n + ".exr", 64, 144},
                      {std::string("output-tensor-") + n + ".exr", 64, 48}};
        for (const auto& image : images) {
            unsigned width = 0, height = 0, components = 0;
            EXPECT_TRUE(ImageTools::LoadImageData((folder + image.name).c_str(), FWX_COMPONENT_TYPE_FLOAT32, width,
                                                  height, components))
                << image.name;
            EXPECT_EQ(width, image.width);
            EXPECT_EQ(height, image.height);
            EXPECT_EQ(components, 3u);
        }
        // The raw names spell the shape as batch, channels, height, width, so 48 comes before 64
        // here while the images above list width first.
        const struct {
            std::string name;
            uintmax_t bytes;
        } raw[] = {{std::string("input-tensor-") + n + "-1x9x48x64-fp16.bin", 9 * 48 * 64 * 2},
                   {std::string("output-tensor-") + n + "-1x3x48x64-fp16.bin", 3 * 48 * 64 * 2}};
        for (const auto& file : raw) {
            std::error_code error;
            // With an error code, file_size returns the largest uintmax_t for a missing file
            // instead of throwing, so the comparison fails and the loop goes on to the next file.
            EXPECT_EQ(std::filesystem::file_size(folder + file.name, error), file.bytes) << file.name;
        }
    }
}
} // namespace
