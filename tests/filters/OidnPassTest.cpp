// The external denoiser pass over the recording stand-in of the denoising
// library (tests/fixtures/oidnstandin). Which library a process loads is
// fixed for its life, so each one runs in a child of this program with
// LD_LIBRARY_PATH naming its folder and FERROW_OIDN_LIB naming the mode.
#include "ChildProcess.h"
#include "FilterDeviceSupport.h"
#include "OidnStandIn.h"

#include "ai/OIDNFilterPass.h"
#include "ai/OidnLoader.h"
#include "engine/Context.h"
#include "engine/Filter.h"
#include "engine/FilterParameter.h"
#include "engine/Image.h"
#include "interface/Exception.h"

#include <kvn/Buffer.h>
#include <kvn/DeviceHost.h>

#include <Ferrow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

#include <dlfcn.h>
#include <unistd.h>

namespace {
// False when the variable is unset, so a plain run of the program skips the tests gated on it;
// they run for real only in a child that was started with the matching mode.
bool OidnRunsUnder(const char* mode)
{
    const char* lib = std::getenv("FERROW_OIDN_LIB");
    return lib && std::string(lib) == mode;
}

// Returns a copy of the exception so that a test can check code and message after the throw. If f
// returns normally, the failure is recorded but the test goes on with a blank exception of code 0.
// Exceptions of other types are not caught here.
fwx::Exception RaisedBy(const std::function<void()>& f)
{
    try {
        f();
    } catch (const fwx::Exception& e) {
        return e;
    }
    ADD_FAILURE() << "nothing was raised";
    return fwx::Exception(0, "", 0, "");
}

struct OidnStandIn {
    template <class F>
    static F* Get(const char* name)
    {
        // RTLD_DEFAULT searches the libraries already loaded with global visibility, and dlsym
        // gives null for an unknown name. The result is called unchecked, so the library must be
        // in the process before a helper of this struct is used.
        return reinterpret_cast<F*>(dlsym(RTLD_DEFAULT, name));
    }
    static void Reset() { Get<decltype(oidnStandInReset)>("oidnStandInReset")(); }
    static int Calls(const char* name) { return Get<decltype(oidnStandInCalls)>("oidnStandInCalls")(name); }
    static std::string Log() { return Get<decltype(oidnStandInLog)>("oidnStandInLog")(); }
    static void Note(const std::string& line) { Get<decltype(oidnStandInNote)>("oidnStandInNote")(line.c_str()); }
    // Arms one failure of the named function. The tests rely on it being used up by that call,
    // since they run the same pass again straight afterwards.
    static void FailNext(const char* name, const char* message)
    {
        Get<decltype(oidnStandInFailNext)>("oidnStandInFailNext")(name, message);
    }
    static int LiveDevices() { return Get<decltype(oidnStandInLiveDevices)>("oidnStandInLiveDevices")(); }
    static int LiveFilters() { return Get<decltype(oidnStandInLiveFilters)>("oidnStandInLiveFilters")(); }
    // The log lines that start with prefix.
    static std::vector<std::string> Lines(const std::string& prefix)
    {
        // Lines keep their log order, so a comparison with an expected vector also checks the call
        // order. The match is tested at position 0 only, and an empty prefix therefore returns the
        // entire log.
        std::vector<std::string> lines;
        std::istringstream in(Log());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }
};

// A host device that notes its waits, maps and unmaps in the stand-in's
// log and counts the mappings still open.
class NotingDevice : public kvn::DeviceHost
{
public:
    void waitForCompletion() const override { OidnStandIn::Note("wait"); }
    // The suffix appears only for a non-zero blocking argument, so a test that expects exactly
    // "map 420" also proves that the map did not block.
    void* getHostPtr(kvn::BufferBase* buffer, int64_t bytes, int32_t blocking) override
    {
        OidnStandIn::Note("map " + std::to_string(bytes) + (blocking ? " blocking" : ""));
        ++m_openMaps;
        return kvn::DeviceHost::getHostPtr(buffer, bytes, blocking);
    }
    void returnHostPtr(kvn::BufferBase* buffer, void* ptr) override
    {
        OidnStandIn::Note("unmap");
        --m_openMaps;
        kvn::DeviceHost::returnHostPtr(buffer, ptr);
    }
    // Goes up on each map and down on each unmap. Zero after a run means that they balanced, also
    // when the run ended in an exception; an extra unmap would make it negative.
    int m_openMaps = 0;
};

// Drives one pass directly on a host device, with buffers and parameters laid out by hand. Buffers
// carry the pixels, while the images in m_params only tell the pass which inputs are set and how
// large they are.
class FerrowOidnPass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OidnRunsUnder("standin"))
            GTEST_SKIP() << "runs in a child of FerrowOidnRun";
        ASSERT_EQ(oidnewInit(), 0);
        OidnStandIn::Reset();
        // Handed to the context on the next line. The fixture keeps the plain pointer to read
        // m_openMaps and never deletes it.
        m_device = new NotingDevice();
        m_context = std::make_unique<fwx::Context>(m_device, nullptr, 0);
    }
    // Buffers and images were made on the context's device, so they are dropped while m_context is
    // still alive. After a skipped set-up the vectors are empty and this does nothing.
    void TearDown() override
    {
        m_buffers.clear();
        m_images.clear();
    }

    // The parameter carries a plain pointer, and m_images keeps the image alive until TearDown. No
    // pixel buffer is created for it. The cast to fwx::Object* makes the value an object rather
    // than another parameter type.
    std::shared_ptr<fwx::FilterParameter> Image(const char* name, uint32_t width, uint32_t height)
    {
        const fwx_image_desc desc{width, height, 1, 0, 0, 4, FWX_COMPONENT_TYPE_FLOAT32};
        m_images.push_back(std::make_unique<fwx::Image>(m_context->GetDevice(), &desc));
        return std::make_shared<fwx::FilterParameter>(
            name, fwx::ParameterValue(static_cast<fwx::Object*>(m_images.back().get())), "");
    }
    // The parameter exists and has the object type but holds null, which is how an unset image
    // looks to the pass. The entry still takes its place, so later indices do not shift.
    static std::shared_ptr<fwx::FilterParameter> NoImage(const char* name)
    {
        return std::make_shared<fwx::FilterParameter>(name, fwx::ParameterValue(static_cast<fwx::Object*>(nullptr)),
                                                      "");
    }
    static std::shared_ptr<fwx::FilterParameter> Unsigned(const char* name, uint32_t value)
    {
        return std::make_shared<fwx::FilterParameter>(name, fwx::ParameterValue(value), "");
    }
    static std::shared_ptr<fwx::FilterParameter> Text(const char* name, const char* value)
    {
        return std::make_shared<fwx::FilterParameter>(name, fwx::ParameterValue(std::string(value)), "");
    }
    // The vector owns the buffer through a unique_ptr, so the returned pointer stays valid when
    // later calls make the vector grow.
    kvn::Buffer<char>* Buffer(int64_t bytes)
    {
        m_buffers.push_back(std::make_unique<kvn::Buffer<char>>());
        m_buffers.back()->allocate(m_context->GetDevice(), bytes);
        return m_buffers.back().get();
    }
    // Three floats of four bytes make 12 bytes per pixel, so 7x5 gives 420 and 8x6 gives 576.
    // Widening the width first makes the multiplication 64-bit.
    static int64_t Bytes(uint32_t width, uint32_t height) { return int64_t(width) * height * 12; }

    // The user parameters in catalogue order, the colour image of the size.
    void MakeParams(uint32_t width, uint32_t height)
    {
        // The tests address these entries by position: 0 to 3 are the settings, 4 the colour
        // image, 5 the albedo, 6 the normals, 7 the depth and 8 the model path. Reordering them
        // would silently change what the tests vary.
        m_params = {Unsigned("numThreads", 0), Unsigned("threadsBinding", 1), Unsigned("useHDR", 0),
                    Unsigned("useSRGB", 0),    Image("colorImg", width, height), NoImage("albedoImg"),
                    NoImage("normalsImg"),     NoImage("depthImg"),             Text("modelPath", "")};
    }
    // A pass with the eight arguments the catalogue attaches.
    std::unique_ptr<fwx::ai::OIDNFilterPass> MakePass(kvn::Buffer<char>* colour, kvn::Buffer<char>* albedo,
                                                      kvn::Buffer<char>* normal, kvn::Buffer<char>* output)
    {
        auto pass = std::make_unique<fwx::ai::OIDNFilterPass>(m_context.get());
        // These are the same shared objects that m_params holds. Tests vary a setting with
        // SetValue on them; the one test that puts a new object in the list does so before it
        // makes the pass.
        for (size_t i = 0; i < 4; ++i)
            pass->AttachExternalParameter(m_params[i]);
        // Buffers are told apart by the order in which they are attached. An absent one is
        // attached as null so that the ones after it keep their place, with the output last.
        for (kvn::Buffer<char>* buffer : {colour, albedo, normal})
            pass->AttachBuffer(buffer, FWX_COMPONENT_TYPE_FLOAT32, 3);
        pass->AttachBuffer(output, FWX_COMPONENT_TYPE_FLOAT32, 3);
        return pass;
    }
    // Update passes the current image parameters and settings to the pass, and Enqueue then does
    // the work, so the order matters. The rectangle is smaller than the images on purpose: the box
    // test compares every pixel of a 7x5 image, so the rectangle must not limit the work.
    void Run(fwx::ai::OIDNFilterPass& pass)
    {
        pass.Update(m_params[4], m_params);
        Math::Rect rect{2, 2, 3, 3};
        pass.Enqueue(rect, false, nullptr);
    }

    NotingDevice* m_device = nullptr;
    std::unique_ptr<fwx::Context> m_context;
    std::vector<std::unique_ptr<fwx::Image>> m_images;
    std::vector<std::unique_ptr<kvn::Buffer<char>>> m_buffers;
    std::vector<std::shared_ptr<fwx::FilterParameter>> m_params;
};

TEST_F(FerrowOidnPass, ColourAloneBindsColourAndOutputAndEqualsTheBox)
{
    // Width and height differ, so a swap of the two would show up both in the logged sizes and in
    // the pixel comparison.
    const uint32_t w = 7, h = 5;
    MakeParams(w, h);
    kvn::Buffer<char>* colour = Buffer(Bytes(w, h));
    kvn::Buffer<char>* albedo = Buffer(Bytes(w, h));
    kvn::Buffer<char>* output = Buffer(Bytes(w, h));
    float* in = reinterpret_cast<float*>(colour->getHandle());
    // Gives whole numbers from -3 to 7 in a scattered order. The first three are -3, 1 and 5: for
    // i = 1, 37 % 11 is 4, less 3 is 1. Negative input is thus covered too.
    for (uint32_t i = 0; i < w * h * 3; ++i)
        in[i] = float((i * 37) % 11) - 3.0f;
    // The albedo buffer is attached, but no "albedoImg" is set yet.
    auto pass = MakePass(colour, albedo, nullptr, output);
    // Forgets the calls made while the pass was constructed, so the counts below belong to the run
    // alone.
    OidnStandIn::Reset();
    Run(*pass);

    // After the name come the format, the width and height, then the byte offset and the pixel and
    // row strides. Zero strides mean tightly packed pixels.
    EXPECT_EQ(OidnStandIn::Lines("oidnSetSharedFilterImage"),
              (std::vector<std::string>{"oidnSetSharedFilterImage color 3 7 5 0 0 0",
                                        "oidnSetSharedFilterImage output 3 7 5 0 0 0"}));
    // Thread settings unchanged: the device made at construction serves.
    EXPECT_EQ(OidnStandIn::Calls("oidnNewDevice"), 0);
    EXPECT_EQ(OidnStandIn::Lines("oidnSetFilter1b"),
              (std::vector<std::string>{"oidnSetFilter1b hdr 0", "oidnSetFilter1b srgb 0"}));
    // Maps without waiting, one wait, commit, execute, then the unmaps.
    std::vector<std::string> order;
    for (const std::string& line : OidnStandIn::Lines(""))
        if (line.rfind("map", 0) == 0 || line == "wait" || line == "unmap" || line == "oidnCommitFilter" ||
            line == "oidnExecuteFilter")
            order.push_back(line);
    const std::string map = "map " + std::to_string(Bytes(w, h));
    // Only the two bound buffers are mapped, 420 bytes each; the attached but unused albedo is
    // not. The single wait follows the maps because they do not block, and the unmaps come after
    // the execution because the library works through the mapped pointers.
    EXPECT_EQ(order, (std::vector<std::string>{map, map, "wait", "oidnCommitFilter", "oidnExecuteFilter", "unmap",
                                               "unmap"}));
    EXPECT_EQ(m_device->m_openMaps, 0);

    const float* out = reinterpret_cast<const float*>(output->getHandle());
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                // Rebuilds the expected value: the mean of the 3x3 neighbourhood with coordinates
                // clamped to the image. The divisor stays 9 at the edges because clamped samples
                // repeat. At corner (0,0) the pixel itself counts four times, (1,0) and (0,1)
                // twice each and (1,1) once.
                float sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int sx = std::clamp(int(x) + dx, 0, int(w) - 1);
                        const int sy = std::clamp(int(y) + dy, 0, int(h) - 1);
                        sum += in[(sy * w + sx) * 3 + c];
                    }
                ASSERT_FLOAT_EQ(out[(y * w + x) * 3 + c], sum / 9.0f) << x << "," << y << "," << c;
            }

    // With "albedoImg" set, the albedo is bound from the next run on;
    // "depthImg" and "modelPath" are never read, whatever they hold.
    m_params[5] = Image("albedoImg", w, h);
    // An unsigned value where an image belongs, and a null entry for the model path, would each
    // break a pass that tried to read them.
    m_params[7] = Unsigned("depthImg", 3);
    m_params[8] = nullptr;
    OidnStandIn::Reset();
    Run(*pass);
    EXPECT_EQ(OidnStandIn::Lines("oidnSetSharedFilterImage"),
              (std::vector<std::string>{"oidnSetSharedFilterImage color 3 7 5 0 0 0",
                                        "oidnSetSharedFilterImage albedo 3 7 5 0 0 0",
                                        "oidnSetSharedFilterImage output 3 7 5 0 0 0"}));
    // A third mapped buffer does not add a second wait.
    EXPECT_EQ(OidnStandIn::Lines("wait").size(), 1u);
    EXPECT_EQ(m_device->m_openMaps, 0);
}

TEST_F(FerrowOidnPass, ThreadSettingsRemakeDeviceAndFilterOnlyWhenTheyChange)
{
    MakeParams(4, 4);
    kvn::Buffer<char>* colour = Buffer(Bytes(4, 4));
    kvn::Buffer<char>* output = Buffer(Bytes(4, 4));
    // The pass makes its device here from the settings at hand, 0 threads and binding 1. Those are
    // the values that the later changes are compared with.
    auto pass = MakePass(colour, nullptr, nullptr, output);
    Run(*pass);
    OidnStandIn::Reset();

    // Changed, then back to the device's value before the run: nothing new.
    m_params[0]->SetValue(fwx::ParameterValue(uint32_t(3)));
    // Update alone only marks the difference between 3 and the device's 0. The device is remade in
    // Enqueue, so going back to 0 before the run leaves it untouched.
    pass->Update(m_params[4], m_params);
    EXPECT_TRUE(pass->SettingsChanged());
    m_params[0]->SetValue(fwx::ParameterValue(uint32_t(0)));
    Run(*pass);
    EXPECT_EQ(OidnStandIn::Calls("oidnNewDevice"), 0);

    // Changed between two runs: a new device and filter, filter released
    // before its device, the settings applied before the commit.
    m_params[0]->SetValue(fwx::ParameterValue(uint32_t(3)));
    OidnStandIn::Reset();
    Run(*pass);
    std::vector<std::string> made;
    // Keeps the calls that make, set up or release the device and the filter. Lines starting with
    // "oidnGet" are dropped first, because error queries such as oidnGetDeviceError also contain
    // "Device".
    for (const std::string& line : OidnStandIn::Lines("oidn"))
        if (line.rfind("oidnGet", 0) != 0 && (line.find("Device") != std::string::npos || line == "oidnNewFilter RT" ||
                                               line == "oidnReleaseFilter"))
            made.push_back(line);
    // A filter belongs to its device, so it is released first and made again last, once the new
    // device has been committed.
    EXPECT_EQ(made, (std::vector<std::string>{"oidnReleaseFilter", "oidnReleaseDevice", "oidnNewDevice 0",
                                              "oidnSetDevice1i numThreads 3", "oidnSetDevice1b setAffinity 1",
                                              "oidnCommitDevice", "oidnNewFilter RT"}));
    // One of each left alive shows that the old pair was really freed and not just replaced.
    EXPECT_EQ(OidnStandIn::LiveDevices(), 1);
    EXPECT_EQ(OidnStandIn::LiveFilters(), 1);

    // Binding 0 against a pinning device: a new device without pinning.
    m_params[1]->SetValue(fwx::ParameterValue(uint32_t(0)));
    OidnStandIn::Reset();
    Run(*pass);
    EXPECT_EQ(OidnStandIn::Lines("oidnSetDevice1b"), (std::vector<std::string>{"oidnSetDevice1b setAffinity 0"}));
    // The same settings again: nothing new; useHDR 5 is "hdr" true.
    m_params[2]->SetValue(fwx::ParameterValue(uint32_t(5)));
    OidnStandIn::Reset();
    Run(*pass);
    EXPECT_EQ(OidnStandIn::Calls("oidnNewDevice"), 0);
    EXPECT_EQ(OidnStandIn::Lines("oidnSetFilter1b hdr"), (std::vector<std::string>{"oidnSetFilter1b hdr 1"}));

    // The log was last cleared before a run that released nothing, so the two release lines come
    // from the destructor alone.
    pass.reset();
    EXPECT_EQ(OidnStandIn::Lines("oidnRelease"),
              (std::vector<std::string>{"oidnReleaseFilter", "oidnReleaseDevice"}));
    EXPECT_EQ(OidnStandIn::LiveDevices(), 0);
    EXPECT_EQ(OidnStandIn::LiveFilters(), 0);
}

TEST_F(FerrowOidnPass, LibraryErrorsFailTheRunWithTheirTextAndUnmapEverything)
{
    MakeParams(4, 4);
    // With both guides set, all four buffers take part, so a failed run has the most mappings to
    // give back.
    m_params[5] = Image("albedoImg", 4, 4);
    m_params[6] = Image("normalsImg", 4, 4);
    std::vector<kvn::Buffer<char>*> b;
    for (int i = 0; i < 4; ++i)
        b.push_back(Buffer(Bytes(4, 4)));
    auto pass = MakePass(b[0], b[1], b[2], b[3]);
    // One pass serves every round, so each failure must also leave it fit for the next. The four
    // calls fail at different stages of a run, from setting flags and images to the execution
    // itself.
    for (const char* call : {"oidnCommitFilter", "oidnExecuteFilter", "oidnSetSharedFilterImage", "oidnSetFilter1b"}) {
        SCOPED_TRACE(call);
        // Armed after the pass was made, so the error strikes inside Run. Its text must reach the
        // exception unchanged.
        OidnStandIn::FailNext(call, (std::string(call) + " refused").c_str());
        const fwx::Exception e = RaisedBy([&] { Run(*pass); });
        EXPECT_EQ(e.code, FWX_ERROR_INTERNAL_ERROR);
        EXPECT_EQ(e.message, std::string(call) + " refused");
        EXPECT_EQ(m_device->m_openMaps, 0);
    }
    // The pass runs again after each failure.
    Run(*pass);
    EXPECT_EQ(m_device->m_openMaps, 0);
}

TEST_F(FerrowOidnPass, MissingOrUndersizedBuffersAreRefusedBeforeTheLibraryReads)
{
    MakeParams(8, 6);
    const int64_t whole = Bytes(8, 6);
    // A size of 0 stands for no buffer at all, and a null message means that only the error code
    // is checked. A whole 8x6 buffer has 576 bytes; the small ones fall short by one byte (575),
    // one pixel (564) and one float (572), so the size check must be exact to the byte.
    const struct {
        const char* name;
        int64_t colour, albedo, output;
        uint32_t albedoWidth;
        const char* message;
    } cases[] = {
        {"colour small", whole - 1, whole, whole, 8, nullptr},
        {"albedo small", whole, whole - 12, whole, 8, nullptr},
        {"output small", whole, whole, whole - 4, 8, nullptr},
        {"albedo of another size", whole, whole, whole, 9, "Image \"albedo\" is 9x6, the colour image 8x6"},
        {"no colour", 0, whole, whole, 8, "Color image missing"},
        {"no output", whole, whole, 0, 8, "Output image missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 9x6 albedo would need 648 bytes and its buffer has only 576, yet the expected text
        // is about the image sizes. They must therefore be compared before the bytes are counted.
        m_params[5] = Image("albedoImg", c.albedoWidth, 6);
        auto pass = MakePass(c.colour ? Buffer(c.colour) : nullptr, Buffer(c.albedo), nullptr,
                             c.output ? Buffer(c.output) : nullptr);
        OidnStandIn::Reset();
        const fwx::Exception e = RaisedBy([&] { Run(*pass); });
        // Refused input carries this code, whereas errors from the library itself arrive as
        // FWX_ERROR_INTERNAL_ERROR.
        EXPECT_EQ(e.code, FWX_ERROR_INVALID_PARAMETER);
        if (c.message) {
            EXPECT_EQ(e.message, c.message);
        }
        // Not even the valid images may be bound. As the output is bound last, the "output small"
        // case shows that the checks are complete before the first binding.
        EXPECT_EQ(OidnStandIn::Calls("oidnSetSharedFilterImage"), 0);
        EXPECT_EQ(OidnStandIn::Calls("oidnExecuteFilter"), 0);
        EXPECT_EQ(m_device->m_openMaps, 0);
    }
    // A parameter argument of another type.
    m_params[2] = std::make_shared<fwx::FilterParameter>("useHDR", fwx::ParameterValue(1.5f), "");
    auto pass = MakePass(Buffer(whole), nullptr, nullptr, Buffer(whole));
    const fwx::Exception e = RaisedBy([&] { Run(*pass); });
    EXPECT_EQ(e.code, FWX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(e.message, "Parameter was not set, or type mismatch");
}

TEST_F(FerrowOidnPass, FailedRecreationIsMadeAgainAtTheNextRun)
{
    MakeParams(4, 4);
    auto pass = MakePass(Buffer(Bytes(4, 4)), nullptr, nullptr, Buffer(Bytes(4, 4)));
    m_params[0]->SetValue(fwx::ParameterValue(uint32_t(2)));
    // The device from construction has 0 threads, so 2 forces the next Enqueue to remake it.
    // Update and Enqueue are called apart here to arm the failure between them.
    pass->Update(m_params[4], m_params);
    Math::Rect rect{};
    // The filter cannot be made: the run fails with no filter left.
    OidnStandIn::FailNext("oidnNewFilter", "no filter today");
    EXPECT_EQ(RaisedBy([&] { pass->Enqueue(rect, false, nullptr); }).message, "no filter today");
    EXPECT_EQ(pass->GetOidnFilter(), nullptr);
    // Even with the settings back to what the failed device had, the next
    // run makes device and filter again.
    m_params[0]->SetValue(fwx::ParameterValue(uint32_t(0)));
    OidnStandIn::Reset();
    Run(*pass);
    // Both counts are 1: the device is made again along with the filter, not kept from the failed
    // attempt.
    EXPECT_EQ(OidnStandIn::Calls("oidnNewDevice"), 1);
    EXPECT_EQ(OidnStandIn::Calls("oidnNewFilter"), 1);
    EXPECT_EQ(OidnStandIn::Calls("oidnExecuteFilter"), 1);

    // A device the library refuses reports its process-wide error.
    m_params[0]->SetValue(fwx::ParameterValue(uint32_t(5)));
    pass->Update(m_params[4], m_params);
    OidnStandIn::FailNext("oidnNewDevice", "no device today");
    // With no device to ask, the text can only come from the error that the library keeps for the
    // process.
    EXPECT_EQ(RaisedBy([&] { pass->Enqueue(rect, false, nullptr); }).message, "no device today");
    EXPECT_EQ(pass->GetOidnDevice(), nullptr);
    // The settings are still 5 threads, the same as in the failed attempt. Without a device they
    // must count as changed, or the next run would never make one.
    pass->Update(m_params[4], m_params);
    EXPECT_TRUE(pass->SettingsChanged());
    Run(*pass);
    EXPECT_NE(pass->GetOidnDevice(), nullptr);
    EXPECT_EQ(OidnStandIn::LiveDevices(), 1);
}

// The catalogue's external-denoiser filter on the OpenCL device.
class FerrowOidnFilter : public FerrowClFixture
{
protected:
    void SetUp() override
    {
        if (!OidnRunsUnder("standin"))
            GTEST_SKIP() << "runs in a child of FerrowOidnRun";
        FerrowClFixture::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be checked here before the device is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Taken before release() empties m_device. From then on this is the fixture's only handle
        // to the device that the context was given.
        m_dev = m_device.get();
        m_context = std::make_unique<fwx::Context>(m_device.release(), KVN_TEST_KERNEL_CACHE, 0);
        ASSERT_EQ(oidnewInit(), 0);
        OidnStandIn::Reset();
    }
    // CreateBuffer gets a bare pointer without a length, so data must hold width * height *
    // components floats.
    std::unique_ptr<fwx::Image> MakeImage(uint32_t width, uint32_t height, uint32_t components,
                                          const std::vector<float>& data)
    {
        const fwx_image_desc desc{width, height, 1, 0, 0, components, FWX_COMPONENT_TYPE_FLOAT32};
        auto image = std::make_unique<fwx::Image>(m_dev, &desc);
        image->CreateBuffer(data.data());
        return image;
    }
    // Waits first so that queued writes have reached the image, and copies the values out before
    // the unmap ends the use of the address.
    std::vector<float> Read(fwx::Image& image)
    {
        m_dev->waitForCompletion();
        void* address = nullptr;
        image.MapBuffer(1, &address);
        std::vector<float> values(image.GetSizeByte() / sizeof(float));
        std::memcpy(values.data(), address, image.GetSizeByte());
        image.UnMapBuffer(address);
        return values;
    }
    // Source and destination go in by name and are not among the nine user parameters. The empty
    // rectangle covers the whole image, as the pixel checks show. The final wait lets callers read
    // the output and the log straight away.
    void Run(fwx::Filter& filter, fwx::Image* input, fwx::Image* output)
    {
        filter.SetParameterImage("srcBuffer", input);
        filter.SetParameterImage("dstBuffer", output);
        Math::Rect rect = Math::Rect::Empty;
        filter.Enqueue(rect, nullptr);
        m_dev->waitForCompletion();
    }

    kvn::Device* m_dev = nullptr;
    std::unique_ptr<fwx::Context> m_context;
};

TEST_F(FerrowOidnFilter, ParametersPassesAndTheBoxOfTheInput)
{
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_OPENIMAGE_DENOISE);
    EXPECT_STREQ(filter.GetDescription(), "Machine learning based denoiser (using Intel OpenImage library)");
    // The rows are in index order, and the parameter getters are checked by index, so a reordered
    // catalogue fails here. The first four have the numeric defaults in defaults[], and index 8
    // has an empty text.
    const struct {
        const char* name;
        uint32_t type;
        const char* description;
    } rows[] = {
        {"numThreads", 6, "The number of threads to use."},
        {"threadsBinding", 6, "Software threads to be binded to hardware."},
        {"useHDR", 6, "The image is hdr."},
        {"useSRGB", 6, "The image is sRGB."},
        {"colorImg", 18, "The image containing color vectors."},
        {"albedoImg", 18, "The image containing albedo vectors."},
        {"normalsImg", 18, "The image containing view shading normal vectors."},
        {"depthImg", 18, "Dummy parameter for fallback compatibility with AI_DENOISER."},
        {"modelPath", 19, "Dummy parameter for fallback compatibility with AI_DENOISER."},
    };
    ASSERT_EQ(filter.GetParametersCount(), std::size(rows));
    const uint32_t defaults[] = {0, 1, 0, 0};
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(filter.GetParameterName(i), rows[i].name);
        EXPECT_STREQ(filter.GetParameterDescription(i), rows[i].description);
        EXPECT_EQ(filter.GetParameterType(i), rows[i].type);
        if (i < 4) {
            EXPECT_EQ(*static_cast<const uint32_t*>(filter.GetParameterValue(i)), defaults[i]);
        }
    }
    EXPECT_STREQ(static_cast<const char*>(filter.GetParameterValue(8)), "");
    ASSERT_EQ(filter.GetPasses().size(), 5u);
    // Passes are indexed from 0, so the external denoiser is the fourth of the five. The cast
    // checks the real type behind the pass pointer.
    EXPECT_NE(dynamic_cast<fwx::ai::OIDNFilterPass*>(filter.GetPasses()[3].get()), nullptr);

    // Negative components pass through unchanged; the output is the
    // stand-in's box of the input's colour.
    const uint32_t w = 6, h = 4;
    std::vector<float> pixels(w * h * 4);
    // Gives values from -3 to 3 in steps of 0.5, starting with -3, 0.5 and -2.5. The cast to int
    // is needed before subtracting 6, since size_t is unsigned and would wrap for remainders below
    // 6.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(int(i * 7 % 13) - 6) * 0.5f;
    auto input = MakeImage(w, h, 4, pixels);
    auto output = MakeImage(w, h, 4, std::vector<float>(w * h * 4, 0.0f));
    // Filled with 9 and set as "colorImg". The output must still be the box of srcBuffer, so this
    // image must not take its place as the input.
    auto other = MakeImage(w, h, 4, std::vector<float>(w * h * 4, 9.0f));
    filter.SetParameterImage("colorImg", other.get());
    Run(filter, input.get(), output.get());
    // Without guides only passes 1, the external one and 5 run.
    EXPECT_EQ(filter.GetPasses()[1]->enabled, 0);
    EXPECT_EQ(filter.GetPasses()[2]->enabled, 0);
    EXPECT_EQ(OidnStandIn::Lines("oidnSetSharedFilterImage"),
              (std::vector<std::string>{"oidnSetSharedFilterImage color 3 6 4 0 0 0",
                                        "oidnSetSharedFilterImage output 3 6 4 0 0 0"}));
    const std::vector<float> out = Read(*output);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                float sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int sx = std::clamp(int(x) + dx, 0, int(w) - 1);
                        const int sy = std::clamp(int(y) + dy, 0, int(h) - 1);
                        sum += pixels[(sy * w + sx) * 4 + c];
                    }
                // Only the three colour components are compared. The images have four floats per
                // pixel although the library is given three, hence the stride of 4. The tolerance
                // allows for rounding in the passes on the device.
                ASSERT_NEAR(out[(y * w + x) * 4 + c], sum / 9.0f, 1e-5f) << x << "," << y << "," << c;
            }

    // An albedo of the input's size enables its pass and is bound.
    auto albedo = MakeImage(w, h, 4, std::vector<float>(w * h * 4, 0.25f));
    filter.SetParameterImage("albedoImg", albedo.get());
    OidnStandIn::Reset();
    Run(filter, input.get(), output.get());
    EXPECT_EQ(filter.GetPasses()[1]->enabled, 1);
    EXPECT_EQ(filter.GetPasses()[2]->enabled, 0);
    EXPECT_EQ(OidnStandIn::Lines("oidnSetSharedFilterImage albedo"),
              (std::vector<std::string>{"oidnSetSharedFilterImage albedo 3 6 4 0 0 0"}));
    EXPECT_EQ(Read(*output), out);
}

TEST_F(FerrowOidnFilter, OneComponentInputAndMismatchedGuide)
{
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_OPENIMAGE_DENOISE);
    const uint32_t w = 5, h = 3;
    std::vector<float> pixels(w * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(i);
    auto input = MakeImage(w, h, 1, pixels);
    auto output = MakeImage(w, h, 1, std::vector<float>(w * h, 0.0f));
    // The shared buffer holds the pass's three floats per pixel even for
    // one-component images.
    Run(filter, input.get(), output.get());
    const std::vector<float> out = Read(*output);
    // Checks the middle row, where only the columns need clamping. At x = 0 the samples are 0, 0,
    // 1, then 5, 5, 6, then 10, 10, 11, which sum to 48 and give 48 / 9, about 5.33.
    for (uint32_t x = 0; x < w; ++x) {
        float sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += pixels[std::clamp(1 + dy, 0, int(h) - 1) * w + std::clamp(int(x) + dx, 0, int(w) - 1)];
        EXPECT_NEAR(out[w + x], sum / 9.0f, 1e-5f) << x;
    }
    // A normal image of another size is refused before the library reads.
    auto normals = MakeImage(w + 2, h, 4, std::vector<float>((w + 2) * h * 4, 0.5f));
    filter.SetParameterImage("normalsImg", normals.get());
    OidnStandIn::Reset();
    const fwx::Exception e = RaisedBy([&] { Run(filter, input.get(), output.get()); });
    EXPECT_EQ(e.code, FWX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OidnStandIn::Calls("oidnExecuteFilter"), 0);
}

TEST(FerrowOidnLoader, WithoutTheLibraryOrWithAnIncompleteOne)
{
    if (!OidnRunsUnder("none") && !OidnRunsUnder("noexecute"))
        GTEST_SKIP() << "runs in a child of FerrowOidnRun";
    fwx::Context context(new kvn::DeviceHost(), nullptr, 0);
    // The second attempt shows that a failed load is reported again and not mistaken for a
    // finished one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const fwx::Exception e = RaisedBy([&] { fwx::ai::OIDNFilterPass pass(&context); });
        EXPECT_EQ(e.code, FWX_ERROR_INTERNAL_ERROR);
        EXPECT_EQ(e.message, "Loading OIDN failed with error: -1");
    }
    // Creating the filter fails the same way.
    const fwx::Exception e =
        RaisedBy([&] { fwx::Filter filter(&context, FWX_IMAGE_FILTER_OPENIMAGE_DENOISE); });
    EXPECT_EQ(e.code, FWX_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(e.message, "Loading OIDN failed with error: -1");
    // The function table is left empty even when the library was found but lacked a function, so a
    // partly loaded library cannot be called by accident.
    EXPECT_EQ(fwx::ai::Oidn().oidnNewDevice, nullptr);
}

// Reads only the table of names and formats, so it has no mode check and also runs in the parent.
// The index just past the end gives null.
TEST(FerrowOidnLoader, LooksUpTheTwentyEightFunctionsInOrder)
{
    ASSERT_EQ(fwx::ai::OidnFunctionCount(), 28u);
    EXPECT_STREQ(fwx::ai::OidnFunctionName(0), "oidnNewDevice");
    EXPECT_STREQ(fwx::ai::OidnFunctionName(8), "oidnGetDeviceError");
    EXPECT_STREQ(fwx::ai::OidnFunctionName(20), "oidnSetSharedFilterImage");
    EXPECT_STREQ(fwx::ai::OidnFunctionName(27), "oidnExecuteFilter");
    EXPECT_EQ(fwx::ai::OidnFunctionName(28), nullptr);
    EXPECT_EQ(fwx::ai::SupportedFormats, (std::vector<OIDNFormat>{3, 3, 3, 3}));
}

void ExpectOidnChildPasses(const std::string& filter, const std::string& mode, const std::string& folder)
{
    const childprocess::ChildRun run =
        childprocess::RunChild(filter, {{"FERROW_OIDN_LIB", mode}, {"LD_LIBRARY_PATH", folder}});
    EXPECT_TRUE(run.Succeeded()) << run.out << run.err;
    EXPECT_EQ(run.out.find("[  FAILED  ]"), std::string::npos) << run.out;
    // Skipped tests do not make the program fail, so a child in the wrong mode would otherwise
    // look successful. This also means that a child whose OpenCL set-up skips counts as a failure
    // here.
    EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out << run.err;
}

TEST(FerrowOidnRun, UnderTheStandInWithoutALibraryAndWithAnIncompleteOne)
{
    // The mode variable is set in every child started here, so this check keeps a child from
    // starting children of its own.
    if (std::getenv("FERROW_OIDN_LIB") || std::getenv("FERROW_QND_LIB"))
        GTEST_SKIP() << "only the parent runs children";
    ExpectOidnChildPasses("FerrowOidnPass.*:FerrowOidnFilter.*", "standin", OIDN_STANDIN_DIR);
    // mkdtemp writes the final name over the X's, so this has to be a writable array. The new
    // folder is empty, which makes it a library path with nothing to load.
    char folder[] = "/tmp/ferrow-nooidn-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ExpectOidnChildPasses("FerrowOidnLoader.WithoutTheLibraryOrWithAnIncompleteOne", "none", folder);
    // Removes only an empty folder. It is reached even when the child failed, because the helper
    // uses expectations and not assertions.
    rmdir(folder);
    ExpectOidnChildPasses("FerrowOidnLoader.WithoutTheLibraryOrWithAnIncompleteOne", "noexecute",
                          OIDN_NOEXECUTE_DIR);
}
} // namespace
