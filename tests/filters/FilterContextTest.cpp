// The filter context: its kernel source and cache folders, its shared
// scratch buffer and the order in which it lets go of them.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include "FilterTestSupport.h"
#include "RecordingDevice.h"

#include <engine/Context.h>
#include <engine/SharedBuffer.h>
#include <interface/Exception.h>

#include <Ferrow.h>

#include <memory>
#include <string>

namespace {

using Calls = std::vector<std::string>;

// A context over a recording device; the device's calls are copied out
// when the device is deleted, so the test can read them afterwards.
class CountedContext : public ::testing::Test {
protected:
    // The context takes over the device and deletes it at its own end, so m_device may be used
    // only while the returned context lives. A further call overwrites the pointer.
    std::unique_ptr<fwx::Context> MakeContext(const char* cachePath = nullptr)
    {
        m_device = new RecordingDevice();
        return std::make_unique<fwx::Context>(m_device, cachePath, 0);
    }
    RecordingDevice* m_device = nullptr;
};

TEST_F(CountedContext, CachePathAtCreationIsUsedAsGiven)
{
    // The temporary context lives until the end of the full statement, so the returned text can
    // still be compared. A path given at creation gets no folder check, no slash and no subfolder.
    EXPECT_STREQ(MakeContext("abc")->GetCachePath(), "abc");
    EXPECT_STREQ(MakeContext(nullptr)->GetCachePath(), "kernelsCache");
    EXPECT_EQ(MakeContext()->GetDeviceIndex(), 0);
    EXPECT_EQ(MakeContext()->kind, fwx::Object::Kind::Context);
}

TEST_F(CountedContext, SettingTheCacheFolderPutsKernelsCacheInsideIt)
{
    const TestFolder folder;
    const std::string directory = folder.File("");
    // File("") ends in a slash; dropping that character gives the bare folder, so both spellings
    // can be tried and must lead to the same result.
    const std::string base = directory.substr(0, directory.size() - 1);
    auto context = MakeContext("abc");
    context->SetKernelsCachePath(base.c_str());
    EXPECT_EQ(std::string(context->GetCachePath()), base + "/kernelsCache/");
    context->SetKernelsCachePath((base + "/").c_str());
    EXPECT_EQ(std::string(context->GetCachePath()), base + "/kernelsCache/");
    context->SetKernelsCachePath("/tmp");
    EXPECT_STREQ(context->GetCachePath(), "/tmp/kernelsCache/");
    // Nothing is made here: the device layer makes the folder when it builds.
    context->SetKernelsCachePath(base.c_str());
    EXPECT_FALSE(std::filesystem::exists(base + "/kernelsCache"));
    // Null goes back to the default relative folder instead of the "abc" given at creation.
    context->SetKernelsCachePath(nullptr);
    EXPECT_STREQ(context->GetCachePath(), "kernelsCache");
}

TEST_F(CountedContext, FolderSettersRefuseFilesAndMissingPathsAndKeepTheOldValue)
{
    const TestFolder folder;
    const std::string file = folder.File("file");
    std::ofstream(file) << "x";
    const std::string missing = folder.File("missing");
    auto context = MakeContext("abc");
    context->SetKernelsSourcePath(folder.File("").c_str());
    const std::string source = context->GetKernelsPath();

    using Setter = void (fwx::Context::*)(const char*);
    // Both setters share two refusals: a path that exists but is a file gives the parameter error,
    // a missing one the I/O error with its path. Neither may change the stored value.
    for (Setter setter : {&fwx::Context::SetKernelsSourcePath, &fwx::Context::SetKernelsCachePath}) {
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { (context.get()->*setter)(file.c_str()); }),
                  "FWX_ERROR_INVALID_PARAMETER");
        EXPECT_EQ(RaisedMessage(FWX_ERROR_IO_ERROR, [&] { (context.get()->*setter)(missing.c_str()); }),
                  "Directory not found: " + missing);
        EXPECT_STREQ(context->GetCachePath(), "abc");
        // When FWX_KERNELS_PATH is set it hides the context's own source folder, so the getter
        // could not show whether the old value was kept.
        if (fwx::Context::KernelsPathEnv().empty()) {
            EXPECT_EQ(context->GetKernelsPath(), source);
        }
    }
    // A path longer than the message keeps its first characters only.
    const std::string longPath = "/" + std::string(400, 'x');
    // The 21 characters of fixed words leave room for 234 of the path's 401.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_IO_ERROR, [&] { context->SetKernelsSourcePath(longPath.c_str()); }),
              ("Directory not found: " + longPath).substr(0, 255));
}

TEST_F(CountedContext, SourceFolderPrecedence)
{
    // The variable outranks both the setter and the built-in default, so the order between those
    // two shows only without it.
    if (!fwx::Context::KernelsPathEnv().empty())
        GTEST_SKIP() << "FWX_KERNELS_PATH is set for this run";
    const TestFolder folder;
    const std::string directory = folder.File("");
    const std::string base = directory.substr(0, directory.size() - 1);
    auto context = MakeContext();
    EXPECT_EQ(context->GetKernelsPath(), fwx::Context::DefaultKernelsPath());
    EXPECT_EQ(fwx::Context::DefaultKernelsPath(), FERROW_DEFAULT_KERNELS_PATH);
    context->SetKernelsSourcePath(base.c_str());
    EXPECT_EQ(context->GetKernelsPath(), base + "/");
    context->SetKernelsSourcePath((base + "/").c_str());
    EXPECT_EQ(context->GetKernelsPath(), base + "/");
    context->SetKernelsSourcePath(nullptr);
    EXPECT_EQ(context->GetKernelsPath(), fwx::Context::DefaultKernelsPath());
}

TEST(FerrowContextEnvironment, KernelsPathVariableReadAtLoadWinsOverEveryContext)
{
    // The variable is read once at load, so it has to be in the environment before the process
    // starts.
    EXPECT_FRESH_PROCESS_PASSED(RunFreshProcess("FerrowFreshProcess.DISABLED_KernelsPathVariable", {{"FWX_KERNELS_PATH", "/k"}}));
}

TEST(FerrowFreshProcess, DISABLED_KernelsPathVariable)
{
    if (!InFreshProcess())
        GTEST_SKIP() << "runs in a process of its own";
    // Changing the environment after load changes nothing.
    setenv("FWX_KERNELS_PATH", "/other", 1);
    // The stored value is the one from the start of the process, with a slash added to "/k".
    EXPECT_EQ(fwx::Context::KernelsPathEnv(), "/k/");
    fwx::Context context(new RecordingDevice(), nullptr, 0);
    EXPECT_EQ(context.GetKernelsPath(), "/k/");
    // The setter accepts this existing folder without an error, yet the getter goes on giving the
    // variable's path.
    context.SetKernelsSourcePath("/tmp");
    EXPECT_EQ(context.GetKernelsPath(), "/k/");
}

TEST(FerrowSharedBuffer, GrowsOnlyAndWaitsForTheDeviceBeforeFreeing)
{
    RecordingDevice device;
    fwx::SharedBuffer shared(&device);
    ASSERT_NE(shared.GetBuffer(), nullptr);
    // A request for zero bytes succeeds without a device call: the buffer object exists but has no
    // storage.
    EXPECT_TRUE(shared.Resize(0));
    EXPECT_EQ(device.Calls(), Calls{});
    EXPECT_FALSE(shared.GetBuffer()->isAllocated());

    EXPECT_TRUE(shared.Resize(100));
    EXPECT_EQ(device.Calls(), Calls{"allocate 100"});
    EXPECT_EQ(device.getUsedMemory(), 100);
    void* memory = shared.GetBuffer()->getHandle();

    device.Calls().clear();
    // A smaller request is met by the memory already held, so size and address stay the same and
    // the device is not called.
    EXPECT_TRUE(shared.Resize(50));
    EXPECT_EQ(device.Calls(), Calls{});
    EXPECT_EQ(shared.GetBuffer()->getByteSize(), 100);
    EXPECT_EQ(shared.GetBuffer()->getHandle(), memory);

    // The old 100 bytes are given up before the 200 are requested, so the two are not counted
    // together and the old contents are not carried over.
    EXPECT_TRUE(shared.Resize(200));
    EXPECT_EQ(device.Calls(), (Calls{"free 100", "wait", "allocate 200"}));
    EXPECT_EQ(shared.GetBuffer()->getByteSize(), 200);
    EXPECT_EQ(device.getUsedMemory(), 200);
}

TEST(FerrowSharedBuffer, ReportsAFailedGrowthAndStaysWithoutMemory)
{
    RecordingDevice device;
    // The limit admits 100 bytes but not 200. As the old memory goes first, the failed growth
    // leaves nothing allocated, and the later 120 fit again.
    device.m_limit = 150;
    fwx::SharedBuffer shared(&device);
    EXPECT_TRUE(shared.Resize(100));
    EXPECT_FALSE(shared.Resize(200));
    EXPECT_FALSE(shared.GetBuffer()->isAllocated());
    EXPECT_EQ(device.getUsedMemory(), 0);
    // A later request the device can serve succeeds.
    EXPECT_TRUE(shared.Resize(120));
    EXPECT_EQ(device.getUsedMemory(), 120);

    // Reset drops the buffer object as well as its memory. Until Reinit makes a new one, GetBuffer
    // gives null and even a small Resize fails.
    shared.Reset();
    EXPECT_EQ(shared.GetBuffer(), nullptr);
    EXPECT_EQ(device.getUsedMemory(), 0);
    EXPECT_FALSE(shared.Resize(10));
    shared.Reinit();
    ASSERT_NE(shared.GetBuffer(), nullptr);
    EXPECT_TRUE(shared.Resize(10));
}

TEST(FerrowContextLifetime, FreesTheScratchBufferThenReleasesAndDeletesTheDevice)
{
    auto* device = new RecordingDevice();
    // The call list is held apart from the device, because it is read after the context has
    // deleted the device.
    const auto calls = device->SharedCalls();
    {
        fwx::Context context(device, nullptr, 3);
        EXPECT_EQ(context.GetDevice(), device);
        EXPECT_EQ(context.GetDeviceIndex(), 3);
        ASSERT_TRUE(context.GetSharedBuffer().Resize(64));
        calls->clear();
    }
    // The scratch memory must go back while the device is still open; released first, the device
    // could no longer take it.
    EXPECT_EQ(*calls, (Calls{"free 64", "release", "delete"}));
}

} // namespace
