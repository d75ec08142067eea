// Kernel keys, cache file names, the binary cache and the kernel manager.
#include "KvnTestSupport.h"

#include "Base/TestSupport.h"
#include "kvn/BuildFailures.h"
#include "kvn/Checksum.h"
#include "kvn/KernelBuilderCL.h"
#include "kvn/KernelManager.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utime.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kvn::KernelBuilderCLImpl;
using kvn::KernelManager;
using kvntest::ClFixture;

// The usual program of these tests. Other texts below keep the kernel name fillIndex, so that two
// queries can differ in the text alone.
constexpr const char* kSource = "__kernel void fillIndex(__global int* out, int n)\n"
                                "{\n"
                                "    int i = get_global_id(0);\n"
                                "    if (i < n) out[i] = i * 3;\n"
                                "}\n";

TEST(KernelChecksum, Vectors)
{
    // The value has its top bit set and still compares as positive, so the 32-bit sum is widened
    // to 64 bits without its sign.
    EXPECT_EQ(kvn::checksum("abc", 3), 0xed131f5bLL);
    EXPECT_EQ(kvn::checksum("\x80" "abc", 4), 0x3b46f558LL); // bytes count as signed
    EXPECT_EQ(kvn::checksum("\xff", 1), 0xae65a494LL);
    // An empty or negative length gives 0 and reads no bytes.
    EXPECT_EQ(kvn::checksum("abc", 0), 0);
    EXPECT_EQ(kvn::checksum("abc", -1), 0);
    EXPECT_EQ(KernelBuilderCLImpl::hashBin("abc", 3), 0xed131f5bu);
    EXPECT_EQ(KernelBuilderCLImpl::hashBin("abc", 0), 0u);
    // Eight hexadecimal digits and the terminator.
    char text[9];
    KernelBuilderCLImpl::hashString("abc", 3, text);
    EXPECT_STREQ(text, "ed131f5b");
}

// Counts the builds a device starts (state 1 of its build callback).
struct BuildCounter
{
    // Atomic because several threads may query kernels on one device and so report builds at the
    // same time.
    std::atomic<int> starts{0};
    std::atomic<int> ends{0};
    static void callback(int32_t state, void* data)
    {
        // Any state other than 1 is counted as an end, so starts and ends match once each build
        // has reported both.
        auto* self = static_cast<BuildCounter*>(data);
        (state == 1 ? self->starts : self->ends)++;
    }
    void attach(kvn::Device& device)
    {
        // The device is given a bare pointer to this counter, so no build may run on it after the
        // counter is gone.
        device.m_buildCallback = callback;
        device.m_callbackData = this;
    }
};

// Gives each test an OpenCL device, an empty cache folder and a counter of the builds made on that
// device. The count is how the tests tell a compile from a kernel that came from the map or from
// disk.
class KernelCache : public ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        // A skip inside the base SetUp only returns from that function, so it has to be checked
        // here before the device is used.
        if (IsSkipped()) return;
        // These cases look at cache files themselves: a folder of their own.
        kvn::setCacheDirectory(m_cache.path());
        m_counter.attach(*m_device);
    }
    // The cache folder is a setting of the whole process, so it goes back to the shared one for
    // the tests that follow.
    void TearDown() override { kvn::setCacheDirectory(KVN_TEST_KERNEL_CACHE); }

    // Kernel name and options are fixed, so the program name, its text and useCache are what can
    // make two queries differ.
    const kvn::Kernel* query(kvn::Device& device, const char* file, const char* source = kSource,
                             bool useCache = true)
    {
        const char* sources[] = {source};
        return device.getKernel(file, "fillIndex", "-cl-fast-relaxed-math", sources, 1, nullptr, 0, useCache);
    }
    // Must use the same options as query, because they go into the file name; with others the
    // tests would look for a file that no build writes.
    std::string binaryName(const char* file, const char* source = kSource)
    {
        const char* sources[] = {source};
        std::string name;
        KernelBuilderCLImpl::getBinaryFileName(&cl(), file, "-cl-fast-relaxed-math", sources, 1, name);
        return name;
    }
    std::vector<std::string> cacheFiles() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_cache.path())) out.push_back(e.path().filename().string());
        return out;
    }

    TarnelTest::TempDir m_cache;
    BuildCounter m_counter;
};

TEST_F(KernelCache, KeysAndNames)
{
    // The key begins with the low 32 bits of the context pointer, printed as a signed number.
    const std::string context = std::to_string(static_cast<int32_t>(reinterpret_cast<intptr_t>(cl().getContext())));
    // File name, ".cl" and kernel name follow, and then the checksum of the options. Null options
    // add nothing, while empty ones add the checksum 0, so the two give different keys.
    EXPECT_EQ(KernelManager::makeKey(&cl(), "Kernels/Foo", "k", nullptr), context + "Kernels/Foo.clk");
    EXPECT_EQ(KernelManager::makeKey(&cl(), "Kernels/Foo", "k", ""), context + "Kernels/Foo.clk0");
    EXPECT_EQ(KernelManager::makeKey(&cl(), "Kernels/Foo", "k", "abc"), context + "Kernels/Foo.clked131f5b");
    // Null options do not stay empty when resolved: the include path is still there.
    EXPECT_EQ(KernelManager::resolveOptions(&cl(), nullptr), " -I ..\\..\\");

    // The version and driver text are set by hand to make the file name predictable. The driver
    // text holds a slash, a backslash and a colon, which must each become an underscore.
    cl().m_version = 3;
    std::snprintf(cl().m_driverVersion, sizeof(cl().m_driverVersion), "%s", "1.2/x\\y:z");
    char device[kvn::Device::kNameSize];
    cl().getDeviceName(device);
    const std::string name = binaryName("a\\b/c");
    // Of the program name "a\b/c" the part after the last separator is kept, whichever kind of
    // separator it is.
    const std::string prefix = m_cache.path() + "/c-";
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    const std::string tail = ".v.0000000000000003." + kvn::cachefile::sanitizeNameComponent(device) + ".1.2_x_y_z_64.bin";
    // The eight characters skipped are the hash, which depends on the program. The rest must match
    // exactly, with version 3 written as sixteen hexadecimal digits.
    EXPECT_EQ(name.substr(prefix.size() + 8), tail);
    // The search starts behind the folder's own separator: another slash would name a subfolder
    // that may not exist.
    EXPECT_EQ(name.find('/', m_cache.path().size() + 1), std::string::npos);

    // A version of -1 fills all sixteen digits with F, so it is printed as a 64-bit number.
    cl().m_version = -1;
    EXPECT_NE(binaryName("c").find(".v.FFFFFFFFFFFFFFFF."), std::string::npos);
    // The program hash covers the embedded source: a changed kernel has
    // another binary.
    EXPECT_NE(binaryName("c"), binaryName("c", "__kernel void other() {}"));
}

TEST_F(KernelCache, SecondDeviceLoadsTheBinaryWithoutCompiling)
{
    // The log goes to the cache folder, so that the messages about created and loaded files can be
    // read back below.
    Tarnel::LogWriter& log = Tarnel::LogWriter::getInstance();
    log.reset();
    log.setLogPath(m_cache.path().c_str());
    log.addFilter(Tarnel::LOG_ALL);

    const kvn::Kernel* kernel = query(*m_device, "Kernels/Cached");
    ASSERT_NE(kernel, nullptr);
    EXPECT_STREQ(kernel->m_name, "fillIndex");
    EXPECT_EQ(m_counter.starts, 1);
    EXPECT_EQ(m_counter.ends, 1);
    EXPECT_EQ(query(*m_device, "Kernels/Cached"), kernel); // from the map
    EXPECT_TRUE(m_device->isKernelBuilt("Kernels/Cached", "fillIndex", "-cl-fast-relaxed-math"));
    const std::string binary = binaryName("Kernels/Cached");
    // The binary is written when the owner asks for it, not by the build.
    EXPECT_FALSE(fs::exists(binary));
    EXPECT_EQ(cl().getKernelManager()->pendingBinaries(), 1u);
    // With true the call returns after the files are written, which the checks right below rely
    // on.
    m_device->writeProgramBinaries(true);
    EXPECT_EQ(cl().getKernelManager()->pendingBinaries(), 0u);
    ASSERT_TRUE(fs::exists(binary));
    // The check value is stored beside the binary as eight raw bytes.
    ASSERT_EQ(fs::file_size(binary + ".check"), 8u);

    // The second device has no kernels in its own map yet, so a kernel without a build must have
    // come from the file.
    kvntest::DevicePtr second = openSecondDevice();
    BuildCounter secondCounter;
    secondCounter.attach(*second);
    EXPECT_NE(query(*second, "Kernels/Cached"), nullptr);
    EXPECT_EQ(secondCounter.starts, 0); // nothing compiled

    const std::string text = TarnelTest::readFile(m_cache.file("tarnel.log"));
    // The writer is shared by the process, so it is reset before the checks, once the text is in
    // hand.
    log.reset();
    EXPECT_NE(text.find("Cached file created " + binary), std::string::npos) << text;
    EXPECT_NE(text.find("Cached file loaded " + binary), std::string::npos) << text;
}

TEST_F(KernelCache, DamagedOrUnloadableBinariesAreRebuiltAndRewritten)
{
    ASSERT_NE(query(*m_device, "Kernels/Damaged"), nullptr);
    m_device->writeProgramBinaries(true);
    const std::string binary = binaryName("Kernels/Damaged");
    std::vector<char> good;
    ASSERT_TRUE(kvn::cachefile::readFile(binary, good));

    // A flipped byte: the check value no longer matches.
    std::vector<char> bad = good;
    // Exclusive or with a value other than 0 always changes the byte. The check file is left
    // alone, so the two no longer agree.
    bad[bad.size() / 2] ^= 0x5a;
    TarnelTest::writeFile(binary, std::string(bad.begin(), bad.end()));
    kvntest::DevicePtr second = openSecondDevice();
    BuildCounter counter;
    counter.attach(*second);
    ASSERT_NE(query(*second, "Kernels/Damaged"), nullptr);
    // The damaged file costs one compile and the caller still gets its kernel.
    EXPECT_EQ(counter.starts, 1);
    second->writeProgramBinaries(true);
    // The cache holds a sound binary again: not the damaged bytes, and a fresh
    // device loads it without compiling. (A recompile need not reproduce the
    // first binary byte for byte: the driver may stamp it.)
    std::vector<char> rewritten;
    ASSERT_TRUE(kvn::cachefile::readFile(binary, rewritten));
    EXPECT_NE(rewritten, bad);
    {
        kvntest::DevicePtr third = openSecondDevice();
        BuildCounter thirdCounter;
        thirdCounter.attach(*third);
        EXPECT_NE(query(*third, "Kernels/Damaged"), nullptr);
        EXPECT_EQ(thirdCounter.starts, 0);
    }

    // Garbage with a matching check value: the binary does not load, the
    // source is compiled and the cache written again.
    const std::string garbage = "not a program binary";
    TarnelTest::writeFile(binary, garbage);
    // The sum is cut to 32 bits and widened without its sign, the form the cache compares with. A
    // sign carried into the upper half would make the check fail before the binary was even tried.
    const uint64_t check = static_cast<uint32_t>(kvn::checksum(garbage.data(), static_cast<int64_t>(garbage.size())));
    TarnelTest::writeFile(binary + ".check", std::string(reinterpret_cast<const char*>(&check), 8));
    kvntest::DevicePtr third = openSecondDevice();
    BuildCounter thirdCounter;
    thirdCounter.attach(*third);
    ASSERT_NE(query(*third, "Kernels/Damaged"), nullptr);
    EXPECT_EQ(thirdCounter.starts, 1);
    third->writeProgramBinaries(true);
    ASSERT_TRUE(kvn::cachefile::readFile(binary, rewritten));
    // The garbage is 20 bytes long, so a larger file shows that it was replaced.
    EXPECT_GT(rewritten.size(), garbage.size());

    // A check value of 0 means no entry.
    TarnelTest::writeFile(binary + ".check", std::string(8, '\0'));
    // Asked directly, because a query would hide the miss by compiling the source.
    EXPECT_EQ(KernelBuilderCLImpl::loadFromCache(&cl(), binary, "-cl-fast-relaxed-math"), nullptr);
}

TEST_F(KernelCache, ProgramFilesAreReadAndComparedOnlyUnderTheKernelRoot)
{
    TarnelTest::TempDir root;
    TarnelTest::writeFile(root.file("Disk.cl"), kSource);
    // No root: no program file is read, whatever the working directory holds.
    EXPECT_EQ(m_device->getKernel(root.file("Disk").c_str(), "fillIndex", nullptr, nullptr, 0, nullptr, 0, true),
              nullptr);
    kvn::setKernelRoot(root.path());
    // Under the root a program can be named relative to it or, as on the next line, by its full
    // path.
    EXPECT_NE(m_device->getKernel("Disk", "fillIndex", nullptr, nullptr, 0, nullptr, 0, true), nullptr);
    EXPECT_NE(m_device->getKernel(root.file("Disk").c_str(), "fillIndex", nullptr, nullptr, 0, nullptr, 0, true),
              nullptr);
    // A name that climbs out of the root is refused, even if a file were there.
    EXPECT_EQ(m_device->getKernel("../Disk", "fillIndex", nullptr, nullptr, 0, nullptr, 0, true), nullptr);
    // An empty path is how a refused name is reported.
    EXPECT_EQ(kvn::cachefile::resolveSourcePath("/etc/passwd"), "");

    // A program file as new as its binary makes the binary stale.
    ASSERT_NE(query(*m_device, "Stale"), nullptr);
    m_device->writeProgramBinaries(true);
    const std::string binary = binaryName("Stale");
    TarnelTest::writeFile(root.file("Stale.cl"), "// newer than the binary\n");
    struct stat st = {};
    ASSERT_EQ(stat(binary.c_str(), &st), 0);
    // Both files get the same time to the second. Equal times must count as stale, since a source
    // saved within the second of the build could not be told from an older one.
    const struct utimbuf same = {st.st_mtime, st.st_mtime};
    ASSERT_EQ(utime(root.file("Stale.cl").c_str(), &same), 0);
    EXPECT_FALSE(KernelBuilderCLImpl::isFileUpToDate(binary, root.file("Stale.cl")));
    kvntest::DevicePtr second = openSecondDevice();
    BuildCounter counter;
    counter.attach(*second);
    // The file on disk holds just a comment, yet the kernel is found: the text passed in is what
    // gets compiled, and the file only decides whether the binary is still good.
    ASSERT_NE(query(*second, "Stale"), nullptr);
    EXPECT_EQ(counter.starts, 1);
    // The root is shared by the process as well, and other tests expect none to be set.
    kvn::setKernelRoot("");
}

TEST_F(KernelCache, WithoutFileNothingIsCachedAndFailuresGiveNull)
{
    const char* sources[] = {kSource};
    // A program without a file name still builds from its text, but has no name to be cached
    // under.
    EXPECT_NE(m_device->getKernel(nullptr, "fillIndex", nullptr, sources, 1, nullptr, 0, true), nullptr);
    EXPECT_TRUE(cacheFiles().empty());
    EXPECT_EQ(m_device->getKernel(nullptr, "noSuchKernel", nullptr, sources, 1, nullptr, 0, true), nullptr);
    const char* broken[] = {"__kernel void broken( { }"};
    EXPECT_EQ(m_device->getKernel("Broken", "broken", nullptr, broken, 1, nullptr, 0, true), nullptr);
    // Failed builds must report their end too, or a host that shows progress from the callback
    // would wait forever.
    EXPECT_EQ(m_counter.starts, m_counter.ends);
    EXPECT_EQ(cl().getKernelManager()->size(), 1u); // failures leave no record
}

TEST_F(KernelCache, RemoveAndRebuildDropTheRecord)
{
    ASSERT_NE(query(*m_device, "Kernels/Removed"), nullptr);
    EXPECT_EQ(cl().getKernelManager()->size(), 1u);
    // Removing drops the kernel's entry but not the compiled program, which is why the next query
    // needs no build.
    m_device->removeKernel("Kernels/Removed", "fillIndex", "-cl-fast-relaxed-math");
    EXPECT_EQ(cl().getKernelManager()->size(), 0u);
    ASSERT_NE(query(*m_device, "Kernels/Removed"), nullptr); // from the program kept
    EXPECT_EQ(m_counter.starts, 1);
    // With useCache false the query compiles again, although a kernel is there, and the new record
    // takes the place of the old one.
    ASSERT_NE(query(*m_device, "Kernels/Removed", kSource, false), nullptr); // forced rebuild
    EXPECT_EQ(m_counter.starts, 2);
    EXPECT_EQ(cl().getKernelManager()->size(), 1u);
}

// The same program name built from other texts is another kernel; find and
// remove by name cover every form.
TEST_F(KernelCache, KernelsOfOtherTextsAreOtherEntries)
{
    // These texts are never compiled; they are used just to form keys.
    const char* one[] = {"a"};
    const char* two[] = {"b"};
    const std::string base = KernelManager::makeKey(&cl(), "Kernels/Same", "k", "o");
    EXPECT_EQ(KernelManager::makeKey(&cl(), "Kernels/Same", "k", "o", nullptr, 0), base);
    const std::string keyOne = KernelManager::makeKey(&cl(), "Kernels/Same", "k", "o", one, 1);
    // Texts add a "#" and more to the plain key, so an entry can still be found by the part in
    // front of it when the caller has no text to give.
    EXPECT_EQ(keyOne.rfind(base + "#", 0), 0u);
    EXPECT_NE(keyOne, KernelManager::makeKey(&cl(), "Kernels/Same", "k", "o", two, 1));

    const char* other = "__kernel void fillIndex(__global int* out, int n)\n"
                        "{ int i = get_global_id(0); if (i < n) out[i] = 7; }\n";
    const kvn::Kernel* first = query(*m_device, "Kernels/Same");
    const kvn::Kernel* second = query(*m_device, "Kernels/Same", other);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Asking with the first text again must give the first kernel, so the second one did not
    // replace it.
    EXPECT_EQ(query(*m_device, "Kernels/Same"), first);
    EXPECT_EQ(cl().getKernelManager()->size(), 2u);
    EXPECT_TRUE(m_device->isKernelBuilt("Kernels/Same", "fillIndex", "-cl-fast-relaxed-math"));
    // One call without any text removes both entries, taking the count from 2 to 0.
    m_device->removeKernel("Kernels/Same", "fillIndex", "-cl-fast-relaxed-math");
    EXPECT_EQ(cl().getKernelManager()->size(), 0u);
}

// A program that does not build is compiled once: later queries of any of
// its kernels give null from the remembered failure, with the compiler's log.
TEST_F(KernelCache, FailedBuildIsRememberedWithItsLog)
{
    // Failures are remembered for the process and not per device, so they are forgotten here and
    // again at the end to keep tests apart.
    kvn::BuildFailures::forget();
    const char* broken[] = {"__kernel void broken( { }"};
    EXPECT_EQ(m_device->getKernel("Kernels/Broken", "broken", nullptr, broken, 1, nullptr, 0, true), nullptr);
    // The number is noted instead of fixed at 1, as one failing query may try more than one build.
    // What matters is that it does not rise below.
    const int builds = m_counter.starts;
    EXPECT_GE(builds, 1);
    const std::string log = kvn::BuildFailures::lastLog();
    EXPECT_FALSE(log.empty());

    // Cleared so that the log compared below must have been set by the second query.
    kvn::BuildFailures::clearLastLog();
    // Another kernel name of the same program: the failure belongs to the program, so this is
    // answered without a compile.
    EXPECT_EQ(m_device->getKernel("Kernels/Broken", "other", nullptr, broken, 1, nullptr, 0, true), nullptr);
    EXPECT_EQ(m_counter.starts, builds);
    // The remembered log comes back with a prefix that tells it from the log of a fresh build.
    EXPECT_EQ(kvn::BuildFailures::lastLog(), kvn::BuildFailures::kEarlierFailure + log);

    // Other texts under the same name are another program, and build.
    const char* fixed[] = {kSource};
    EXPECT_NE(m_device->getKernel("Kernels/Broken", "fillIndex", nullptr, fixed, 1, nullptr, 0, true), nullptr);
    EXPECT_EQ(m_counter.starts, builds + 1);
    kvn::BuildFailures::forget();
}

TEST_F(KernelCache, DifferentKernelsOfOneProgramAskedForAtOnceBuildItOnce)
{
    // The first thread compiles the program; the others wait for it and make
    // their kernels from the program it built.
    const char* sources[] = {"__kernel void fillIndex(__global int* out, int n)\n"
                             "{ int i = get_global_id(0); if (i < n) out[i] = i; }\n"
                             "__kernel void fillTwice(__global int* out, int n)\n"
                             "{ int i = get_global_id(0); if (i < n) out[i] = 2 * i; }\n"};
    const char* names[] = {"fillIndex", "fillTwice"};
    // Sized before the threads start, and each thread writes its own slot, so the vector needs no
    // lock.
    std::vector<const kvn::Kernel*> kernels(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kernels.size(); ++t)
        threads.emplace_back([&, t] {
            // Even threads ask for one kernel and odd ones for the other, four threads each.
            kernels[t] = m_device->getKernel("Kernels/Pair", names[t % 2], nullptr, sources, 1, nullptr, 0, true);
        });
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < kernels.size(); ++t)
    {
        ASSERT_NE(kernels[t], nullptr) << t;
        EXPECT_STREQ(kernels[t]->m_name, names[t % 2]);
    }
    // Eight queries end in two entries, one per kernel name, and a single compile.
    EXPECT_EQ(cl().getKernelManager()->size(), 2u);
    EXPECT_EQ(m_counter.starts, 1);
}

// Binaries still waiting when a device goes are written, from a background
// write begun by the owner or by the device's release itself.
TEST_F(KernelCache, BinariesWaitingWhenTheDeviceGoesAreWritten)
{
    const char* other = "__kernel void fillIndex(__global int* out, int n)\n"
                        "{ int i = get_global_id(0); if (i < n) out[i] = 3; }\n";
    {
        kvntest::DevicePtr second = openSecondDevice();
        ASSERT_NE(query(*second, "Kernels/Kept"), nullptr);
        ASSERT_NE(query(*second, "Kernels/Begun", other), nullptr);
        // With false the call only begins the write. The two programs built so far belong to it,
        // while the one queried next is left for the release of the device.
        second->writeProgramBinaries(false);
        ASSERT_NE(query(*second, "Kernels/Late"), nullptr);
    }
    // The device is gone at this point, so its release must have waited for the writes; otherwise
    // these files could still be missing or incomplete.
    for (const char* name : {"Kernels/Kept", "Kernels/Late"})
    {
        EXPECT_TRUE(fs::exists(binaryName(name))) << name;
        EXPECT_EQ(fs::file_size(binaryName(name) + ".check"), 8u) << name;
    }
    EXPECT_TRUE(fs::exists(binaryName("Kernels/Begun", other)));
    // A file that exists could still be unusable, so a fresh device has to load it without
    // compiling.
    kvntest::DevicePtr third = openSecondDevice();
    BuildCounter counter;
    counter.attach(*third);
    EXPECT_NE(query(*third, "Kernels/Late"), nullptr);
    EXPECT_EQ(counter.starts, 0);
}

// A list of kernels built together: each program once, failures counted.
TEST_F(KernelCache, KernelListsBuildTogether)
{
    const char* pair[] = {"__kernel void fillIndex(__global int* out, int n)\n"
                          "{ int i = get_global_id(0); if (i < n) out[i] = i; }\n"
                          "__kernel void fillTwice(__global int* out, int n)\n"
                          "{ int i = get_global_id(0); if (i < n) out[i] = 2 * i; }\n"};
    const char* single[] = {kSource};
    const char* broken[] = {"__kernel void broken( { }"};
    // Five requests over three programs. The fourth does not compile, and the fifth names a kernel
    // that its sound program does not have.
    const kvn::KernelRequest requests[] = {
        {"Kernels/ListPair", "fillIndex", nullptr, pair, 1},
        {"Kernels/ListPair", "fillTwice", nullptr, pair, 1},
        {"Kernels/ListOne", "fillIndex", nullptr, single, 1},
        {"Kernels/ListBroken", "broken", nullptr, broken, 1},
        {"Kernels/ListOne", "noSuchKernel", nullptr, single, 1},
    };
    // The result is the number of requests that failed, here the last two.
    EXPECT_EQ(m_device->buildKernels(requests, 5), 2);
    EXPECT_EQ(m_counter.starts, 3); // one compile per program
    // The first three were built above, so asking again fails nowhere and compiles nothing.
    EXPECT_EQ(m_device->buildKernels(requests, 3), 0);
    EXPECT_EQ(m_counter.starts, 3);
    // A null list counts as empty, whatever count comes with it.
    EXPECT_EQ(m_device->buildKernels(nullptr, 3), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_device->isKernelBuilt(requests[i].file, requests[i].kernelName, nullptr)) << i;
    // Leaves no remembered failure of the broken program behind for later tests.
    kvn::BuildFailures::forget();
}

using KernelThreads = ClFixture;

TEST_F(KernelThreads, SixteenThreadsMakeOneEntry)
{
    BuildCounter counter;
    counter.attach(*m_device);
    const char* sources[] = {kSource};
    std::vector<const kvn::Kernel*> kernels(16, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kernels.size(); ++t)
    {
        threads.emplace_back([&, t] {
            kernels[t] = m_device->getKernel("kvntest/Threads", "fillIndex", nullptr, sources, 1, nullptr, 0, true);
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_NE(kernels[0], nullptr);
    // All sixteen threads must hold the same kernel object: a thread that lost the race has to
    // take the entry already made instead of adding its own.
    for (const kvn::Kernel* k : kernels) EXPECT_EQ(k, kernels[0]);
    EXPECT_EQ(cl().getKernelManager()->size(), 1u);
    EXPECT_LE(counter.starts, 1); // compiled at most once (not at all when cached)
}
} // namespace
