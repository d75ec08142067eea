// The kernel binary cache on disk: file names, the file format, misses for
// every file that does not describe exactly the caller's devices, folders
// and files private to the user, writes that never leave half a file, and
// the home folder when HOME is missing.
//
// The cache folder is computed once per process, so this program sets HOME
// to a folder of its own before the first test and removes it afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/KernelsCache.h"

// Drives the cache against a real folder: the helpers build exact byte images of cache files,
// plant or store them under a temporary home, and compare what `Load` gives back. `Word` and
// `Concat` spell out the layout on disk, while `SetOf` and `EntriesOf` convert between `Binaries`
// and plain vectors. The tests share one folder, so each uses its own kernel names, and those that
// change modes or owners put them back. The store into a read-only folder runs in a forked child,
// and the lookup without HOME in a freshly spawned copy of the program, because both need a
// process state that this one cannot take on.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using QND::Binaries;
using QND::KernelsCache;
using Bytes = std::vector<unsigned char>;

// Set in the environment of the child this program starts of itself.
const char* const kChildMarker = "QND_KERNELS_CACHE_CHILD";

class CacheHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The marked child must keep HOME unset for `ChildWithoutHome`. `s_home` then stays empty,
        // so `TearDown` removes nothing there.
        if (std::getenv(kChildMarker))
            return;
        // `mkdtemp` overwrites the six X's in place, so this has to be a mutable string;
        // afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "qnd_kernels_cache_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        s_home = pattern;
        ::setenv("HOME", pattern.c_str(), 1);
    }
    void TearDown() override
    {
        if (!s_home.empty())
            fs::remove_all(s_home);
    }
    static fs::path s_home;
};
fs::path CacheHome::s_home;
// Registered during static initialization, before any test can run. GoogleTest takes ownership of
// the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CacheHome);

// `GetKernelsDir` also makes the folder when it is missing and throws when it cannot, so calling
// this has the same effects.
fs::path FileOf(const std::string& kernel, uint64_t key)
{
    return KernelsCache::GetKernelsDir() / KernelsCache::GetFilename(kernel, key);
}

Bytes ReadFile(const fs::path& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    // Truncating keeps the mode of an existing file, while a new one gets its mode from the umask.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Eight bytes, lowest first: 3 becomes 03 followed by seven zeros, and 2^60 becomes seven zeros
// followed by 10 hex.
Bytes Word(uint64_t value)
{
    Bytes bytes(8);
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Binaries SetOf(const std::vector<Bytes>& entries)
{
    // The constructor is told only the count, so every length is filled in before the addresses
    // are asked for.
    Binaries set(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        set.GetLengths()[i] = entries[i].size();
    const auto addresses = set.GetAddresses();
    // An empty entry may have a null address, which `memcpy` must not be given even for zero
    // bytes.
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].empty())
            std::memcpy(addresses[i], entries[i].data(), entries[i].size());
    return set;
}

std::vector<Bytes> EntriesOf(const Binaries& set)
{
    std::vector<Bytes> entries;
    const auto addresses = set.GetAddresses();
    // For an empty entry this is null plus zero, a valid empty range. The bytes are copied, so the
    // result may outlive `set`.
    for (uint64_t i = 0; i < set.Count(); ++i)
        entries.emplace_back(addresses[i], addresses[i] + set.GetLength(i));
    return entries;
}

mode_t ModeOf(const fs::path& path)
{
    struct stat status{};
    // `lstat` reports on a link itself, not its target. On failure the zeroed `status` makes the
    // result 0.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Runs `body` in a child process, as the user nobody when `as_nobody`;
// gives its exit status and what it wrote on standard error.
std::pair<int, std::string> InChild(const std::function<bool()>& body, bool as_nobody)
{
    // Exit status 0 means `body` returned true, 1 false, 2 that it threw, and 3 that the user
    // could not be changed; -1 stands for no pipe or a child ended by a signal.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return {-1, "no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], 2);
        ::close(pipe_fds[0]);
        // The group goes first: once `setuid` has given up root, the process may no longer change
        // its group.
        if (as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        bool ok = false;
        // An exception must not leave the child, or GoogleTest would catch it and go on running
        // the remaining tests in a second process. `_exit` also skips exit handlers and the
        // flushing of buffers copied from the parent.
        try {
            ok = body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char chunk[256];
    ssize_t got;
    // Reads to the end before waiting, since a child that fills the pipe would otherwise block for
    // good. The end is seen only because the parent has closed its own write end.
    while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(QndKernelsCache, FileNames)
{
    // The key is padded to sixteen uppercase hex digits, so 0x1F gives fourteen zeros and then 1F.
    EXPECT_EQ(KernelsCache::GetFilename("Softplus", 0x1F), "Softplus-000000000000001F.bin");
    EXPECT_EQ(KernelsCache::GetFilename("k", 0), "k-0000000000000000.bin");
    EXPECT_EQ(KernelsCache::GetFilename("k", ~uint64_t(0)), "k-FFFFFFFFFFFFFFFF.bin");
    EXPECT_EQ(KernelsCache::GetFilename("Conv", 0xABCDEF0123456789), "Conv-ABCDEF0123456789.bin");
}

TEST(QndKernelsCache, StoreWritesTheFormatAndLoadReadsItBack)
{
    const fs::path dir = KernelsCache::GetKernelsDir();
    EXPECT_EQ(dir, CacheHome::s_home / ".qnd" / "kernels");
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(ModeOf(dir.parent_path()), 0700u);

    KernelsCache::Store("Format", 7, SetOf({{'a', 'b', 'c'}, {}}));
    const fs::path file = FileOf("Format", 7);
    // The count, one length per entry, then the bytes back to back: 8 + 8 + 8 + 3 = 27 bytes, with
    // nothing after them.
    EXPECT_EQ(ReadFile(file), Concat({Word(2), Word(3), Word(0), {'a', 'b', 'c'}}));
    EXPECT_EQ(ModeOf(file), 0600u);

    const Binaries loaded = KernelsCache::Load("Format", 7, 2);
    ASSERT_EQ(loaded.Count(), 2u);
    EXPECT_EQ(loaded.GetLength(0), 3u);
    EXPECT_EQ(loaded.GetLength(1), 0u);
    const auto addresses = loaded.GetAddresses();
    EXPECT_EQ(addresses[1], nullptr);
    EXPECT_EQ(std::memcmp(addresses[0], "abc", 3), 0);

    // A later store replaces the file; nothing else is left in the folder.
    const std::vector<Bytes> bigger = {Bytes(1000, 1), Bytes(1, 2), Bytes(70000, 3)};
    KernelsCache::Store("Format", 7, SetOf(bigger));
    EXPECT_EQ(EntriesOf(KernelsCache::Load("Format", 7, 3)), bigger);
    EXPECT_EQ(KernelsCache::Load("Format", 7, 2).Count(), 0u); // another device count
    EXPECT_EQ(KernelsCache::Load("Format", 8, 3).Count(), 0u); // no file
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().extension(), ".bin") << entry.path();

    KernelsCache::Store("Empty", 0, Binaries());
    // A set without entries is still written, as the eight bytes of a zero count.
    EXPECT_EQ(ReadFile(FileOf("Empty", 0)), Word(0));
}

TEST(QndKernelsCache, DamagedFilesAreMisses)
{
    const struct
    {
        const char* what;
        Bytes file;
        // The count passed to `Load`. For the huge counts it equals the one in the file, so a
        // comparison of counts alone would not reject them. In "lengths that wrap", 2^64 - 1 plus
        // 2 wraps to 1, just the number of bytes present, so an unchecked sum would accept the
        // file.
        uint64_t devices;
    } cases[] = {
        {"empty", {}, 1},
        {"count cut short", Bytes(7, 0), 0},
        {"count 2^60", Concat({Word(uint64_t(1) << 60), Word(1)}), uint64_t(1) << 60},
        {"count of all bits", Concat({Word(~uint64_t(0)), Word(1)}), ~uint64_t(0)},
        {"other count", Concat({Word(3), Word(0), Word(0), Word(0)}), 2},
        {"lengths cut short", Concat({Word(2), Word(1)}), 2},
        {"bytes cut short", Concat({Word(2), Word(2), Word(2), {1, 2, 3}}), 2},
        {"trailing byte", Concat({Word(1), Word(2), {1, 2, 3}}), 1},
        {"length 2^63", Concat({Word(1), Word(uint64_t(1) << 63), {1}}), 1},
        {"lengths that wrap", Concat({Word(2), Word(~uint64_t(0)), Word(2), {1}}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is set to 0600 after writing, so that the miss comes from the contents and not
        // from a file that is too open.
        WriteFile(FileOf("Damaged", 1), c.file);
        ::chmod(FileOf("Damaged", 1).c_str(), 0600);
        // Starts as the opposite of the expected answer, here and below, so `Load` has to set it
        // itself. With 0 devices a count of 0 proves nothing, and this flag is the real check.
        bool corrupt = false;
        EXPECT_EQ(KernelsCache::Load("Damaged", 1, c.devices, corrupt).Count(), 0u);
        EXPECT_TRUE(corrupt);
    }
    // The same reader takes a whole file; a missing file is no damage.
    WriteFile(FileOf("Damaged", 1), Concat({Word(2), Word(2), Word(1), {1, 2, 3}}));
    bool corrupt = true;
    EXPECT_EQ(EntriesOf(KernelsCache::Load("Damaged", 1, 2, corrupt)), (std::vector<Bytes>{{1, 2}, {3}}));
    EXPECT_FALSE(corrupt);
    corrupt = true;
    EXPECT_EQ(KernelsCache::Load("Absent", 1, 2, corrupt).Count(), 0u);
    EXPECT_FALSE(corrupt);
}

TEST(QndKernelsCache, WhatIsNotPrivateIsNotUsed)
{
    const fs::path dir = KernelsCache::GetKernelsDir();
    // The last check of this test asks for this same file through "../kernels/Private". The path
    // leads to a valid entry, so that miss can only come from the name.
    KernelsCache::Store("Private", 1, SetOf({{9}}));
    const fs::path file = FileOf("Private", 1);
    // A hit before anything is spoiled, which ties the misses below to the change each case makes.
    ASSERT_EQ(KernelsCache::Load("Private", 1, 1).Count(), 1u);

    const struct
    {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
    } cases[] = {
        {"file writable by others", [&] { ::chmod(file.c_str(), 0666); }, [&] { ::chmod(file.c_str(), 0600); }},
        {"folder writable by the group", [&] { ::chmod(dir.c_str(), 0770); }, [&] { ::chmod(dir.c_str(), 0700); }},
        {".qnd writable by others", [&] { ::chmod(dir.parent_path().c_str(), 0707); },
         [&] { ::chmod(dir.parent_path().c_str(), 0700); }},
        {"file of another user", [&] { ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(file.c_str(), ::geteuid(), ::getegid()), 0); }},
        {"folder of another user", [&] { ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(dir.c_str(), ::geteuid(), ::getegid()), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases to skip are picked by their text, so a new case that changes owners needs
        // "another user" in its name.
        if (::geteuid() != 0 && std::strstr(c.what, "another user"))
            continue; // only root can give a file away
        c.spoil();
        testing::internal::CaptureStderr();
        const uint64_t count = KernelsCache::Load("Private", 1, 1).Count();
        const std::string log = testing::internal::GetCapturedStderr();
        // Mended before the checks, so the next case starts from a private file and folder again.
        c.mend();
        EXPECT_EQ(count, 0u);
        EXPECT_NE(log.find("WARN: Kernel cache "), std::string::npos) << log;
    }

    // A folder writable by others is not written to either.
    ::chmod(dir.c_str(), 0777);
    testing::internal::CaptureStderr();
    KernelsCache::Store("Private", 2, SetOf({{1}}));
    const std::string log = testing::internal::GetCapturedStderr();
    ::chmod(dir.c_str(), 0700);
    EXPECT_FALSE(fs::exists(FileOf("Private", 2)));
    EXPECT_NE(log.find("WARN: Unable to write kernel cache \"" + FileOf("Private", 2).string() + "\""),
              std::string::npos)
        << log;

    // Links, FIFOs and folders in the file's place are misses, without a hang.
    const fs::path other = dir / "elsewhere.bin";
    // The copy keeps the contents and the permissions, so the link's target would be a hit by
    // itself and only the link explains the miss.
    fs::copy_file(file, other);
    fs::create_symlink(other, FileOf("Link", 1));
    // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(FileOf("Fifo", 1).c_str(), 0600), 0);
    fs::create_directory(FileOf("Folder", 1));
    for (const char* kernel : {"Link", "Fifo", "Folder"}) {
        EXPECT_EQ(KernelsCache::Load(kernel, 1, 1).Count(), 0u) << kernel;
        fs::remove(FileOf(kernel, 1));
    }
    fs::remove(other);
    // A name that would leave the folder is never used.
    EXPECT_EQ(KernelsCache::Load("../kernels/Private", 1, 1).Count(), 0u);
}

TEST(QndKernelsCache, UnwritableFolderWarnsWithoutThrowing)
{
    const fs::path dir = KernelsCache::GetKernelsDir();
    const fs::path file = FileOf("ReadOnly", 1);
    const bool root = ::geteuid() == 0;
    // Root writes anywhere: the store runs as nobody, in a home of nobody's.
    if (root) {
        // The home folder is included because `mkdtemp` makes it 0700, and nobody could not pass
        // through it while root owns it.
        for (const fs::path& p : {CacheHome::s_home, dir.parent_path(), dir})
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
    ::chmod(dir.c_str(), 0500);
    // Mode 0500 lets the owner enter and list the folder but not create files in it. The warning
    // comes back through the child's standard error.
    const auto [status, log] = InChild([&] {
        KernelsCache::Store("ReadOnly", 1, SetOf({{1, 2, 3}}));
        return true;
    }, root);
    ::chmod(dir.c_str(), 0700);
    if (root) {
        for (const fs::path& p : {CacheHome::s_home, dir.parent_path(), dir})
            ASSERT_EQ(::chown(p.c_str(), ::geteuid(), ::getegid()), 0);
    }
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("WARN: Unable to write kernel cache \"" + file.string() + "\""), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(file));
}

TEST(QndKernelsCache, AFolderThatCannotBeMadeIsAMiss)
{
    const fs::path dir = KernelsCache::GetKernelsDir();
    const fs::path qnd = dir.parent_path();
    fs::remove_all(qnd);
    WriteFile(qnd, {1}); // a file where the .qnd folder belongs
    // Called directly it throws, whereas `Store` and `Load` below turn the same condition into a
    // warning and a miss.
    EXPECT_THROW(KernelsCache::GetKernelsDir(), fs::filesystem_error);
    testing::internal::CaptureStderr();
    KernelsCache::Store("NoFolder", 1, SetOf({{1}}));
    const uint64_t count = KernelsCache::Load("NoFolder", 1, 1).Count();
    const std::string log = testing::internal::GetCapturedStderr();
    fs::remove(qnd);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(log.find("WARN: Unable to write kernel cache"), std::string::npos) << log;

    // Made again on the next call; an existing folder keeps its mode.
    EXPECT_EQ(KernelsCache::GetKernelsDir(), dir);
    EXPECT_EQ(ModeOf(qnd), 0700u);
    ::chmod(dir.c_str(), 0750);
    KernelsCache::CreateDirectoryRecursively(dir);
    EXPECT_EQ(ModeOf(dir), 0750u);
    ::chmod(dir.c_str(), 0700);
}

TEST(QndKernelsCache, RacingStoresLeaveAWholeFile)
{
    constexpr int kWriters = 6;
    constexpr size_t kEntryBytes = 200000;
    std::atomic<bool> torn{false};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const Binaries set = KernelsCache::Load("Race", 1, 2);
            // Before the first store has finished there is no file, so a miss is expected and
            // tells nothing about tearing.
            if (set.Count() == 0)
                continue;
            const auto entries = EntriesOf(set);
            const unsigned char id = entries[0].empty() ? 0 : entries[0][0];
            // Both entries are tied to one writer: for id 3 they are 200000 bytes of 3 and three
            // bytes of 3. A mix of two writers' data breaks the match. `Bytes(id, id)` needs its
            // parentheses; braces would make a vector of two elements.
            if (entries[0] != Bytes(kEntryBytes, id) || entries[1] != Bytes(id, id))
                torn = true;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 1; w <= kWriters; ++w)
        writers.emplace_back([w] {
            const unsigned char id = static_cast<unsigned char>(w);
            const Binaries set = SetOf({Bytes(kEntryBytes, id), Bytes(id, id)});
            for (int round = 0; round < 10; ++round)
                KernelsCache::Store("Race", 1, set);
        });
    for (auto& writer : writers)
        writer.join();
    // Set only after every writer has been joined, so the reader keeps loading throughout the
    // stores.
    done = true;
    reader.join();
    EXPECT_FALSE(torn);
    const auto entries = EntriesOf(KernelsCache::Load("Race", 1, 2));
    ASSERT_EQ(entries.size(), 2u);
    // Any writer may come last, so the check takes the id from the file and asks only that the
    // entry is uniform.
    EXPECT_EQ(entries[0], Bytes(kEntryBytes, entries[0][0]));
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(KernelsCache::GetKernelsDir()))
        files += entry.path().filename().string().rfind("Race-", 0) == 0;
    EXPECT_EQ(files, 1u); // no temporary file left
}

TEST(QndKernelsCache, HomeFolderWithoutHome)
{
    struct passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    // Copied into a path at once, because a later `getpwuid` call may overwrite the record that
    // `account` points to.
    const fs::path own = account->pw_dir;
    // Null, empty and relative values all fall back to the account's home; an absolute path is
    // taken as it is.
    EXPECT_EQ(QND::Details::KernelsCacheHome(nullptr), own);
    EXPECT_EQ(QND::Details::KernelsCacheHome(""), own);
    EXPECT_EQ(QND::Details::KernelsCacheHome("relative/home"), own);
    EXPECT_EQ(QND::Details::KernelsCacheHome("/some/home"), fs::path("/some/home"));

    // A fresh process without HOME: the account's home, kept for the
    // process whatever HOME later says.
    std::vector<std::string> env_text;
    // GoogleTest reads its settings from GTEST_ variables too; inherited sharding, for one, could
    // leave out the child's only test and still exit with 0.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "GTEST_", 6) != 0)
            env_text.emplace_back(*e);
    env_text.emplace_back(std::string(kChildMarker) + "=1");
    // The pointers are taken only once `env_text` is complete, since a growing vector may move its
    // strings and leave them dangling.
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    // The program is started anew rather than just forked, because a fork would inherit the folder
    // path already computed here.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=QndKernelsCache.ChildWithoutHome";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // A skipped test also exits with 0, so this result means something only because the marker was
    // put into the child's environment.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs only in the child that HomeFolderWithoutHome starts.
TEST(QndKernelsCache, ChildWithoutHome)
{
    if (!std::getenv(kChildMarker))
        GTEST_SKIP() << "started by HomeFolderWithoutHome";
    ASSERT_EQ(std::getenv("HOME"), nullptr);
    const fs::path expected = fs::path(::getpwuid(::geteuid())->pw_dir) / ".qnd" / "kernels";
    // This first call fixes the path; the second, after HOME has changed, must still give the same
    // one.
    EXPECT_EQ(QND::Details::KernelsDirPath(), expected);
    ::setenv("HOME", "/elsewhere", 1);
    EXPECT_EQ(QND::Details::KernelsDirPath(), expected);
}

} // namespace
