/*
 * Checks the shared PathManager, which keeps an ordered list of directory prefixes and finds a
 * file by trying them in turn. The fixture moves the process into a scratch directory and clears
 * the shared manager before and after its tests, so relative prefixes meet only files the test
 * made. The two PathManagerStatic tests touch no files: one splits the directory off a path, the
 * other matches init calls against quit calls.
 */
#include "Util/PathManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using Tarnel::PathManager;

// Loops because init counts its callers: one quit may only drop a reference, and the manager is
// gone only once s_manager is null.
void destroyManager()
{
    while (PathManager::s_manager)
        PathManager::quit();
}

// A fresh manager per test, run inside a scratch directory three levels
// below a root, so that "../../../" reaches the root.
class PathManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        destroyManager();
        m_oldCwd = fs::current_path();
        // A writable array, not a pointer to a literal, since mkdtemp replaces the X characters in
        // place.
        char pattern[] = "/tmp/pathmanager-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_work = m_root / "a" / "b" / "c";
        fs::create_directories(m_work);
        fs::current_path(m_work);
    }
    void TearDown() override
    {
        destroyManager();
        // The scratch tree holds the working directory, so the process leaves it before the tree
        // is removed.
        fs::current_path(m_oldCwd);
        fs::remove_all(m_root);
    }
    // The temporary stream closes at the end of the statement, so the file is complete when touch
    // returns.
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

    fs::path m_oldCwd, m_root, m_work;
};

std::vector<std::string> paths(const PathManager& m)
{
    std::vector<std::string> out;
    for (uint64_t i = 0; i < m.getPathCount(); ++i)
        out.push_back(m.getPath(i));
    return out;
}

TEST_F(PathManagerTest, SearchOrderAndDeduplication)
{
    PathManager* m = PathManager::getInstance();
    EXPECT_EQ(paths(*m), (std::vector<std::string>{"", "../../../"}));

    // Pushing a path already in the list still returns true; only the unchanged list shows that
    // nothing was added.
    EXPECT_TRUE(m->pushBack("../../../"));
    EXPECT_TRUE(m->pushBack("../Resources/Textures/"));
    EXPECT_TRUE(m->pushBack("../resources/textures/")); // case-sensitive: a new path
    EXPECT_TRUE(m->pushBack("../Resources/Textures/"));
    EXPECT_EQ(paths(*m), (std::vector<std::string>{"", "../../../", "../Resources/Textures/",
                                                   "../resources/textures/"}));
}

TEST_F(PathManagerTest, FindsTheFirstCandidateThatOpens)
{
    PathManager* m = PathManager::getInstance();
    // The prefix ends in a slash because the name is expected directly behind it, as in
    // "../../../" plus "root.png".
    m->pushBack((m_root / "extra/").c_str());
    fs::create_directories(m_root / "extra");
    touch(m_work / "both.png");
    touch(m_root / "both.png");
    touch(m_root / "root.png");
    touch(m_root / "extra" / "deep.png");

    char out[PathManager::kPathSize];
    EXPECT_TRUE(m->getFullPath("both.png", out));
    EXPECT_STREQ(out, "both.png"); // the working directory comes first
    EXPECT_TRUE(m->getFullPath("root.png", out));
    EXPECT_STREQ(out, "../../../root.png");
    EXPECT_TRUE(m->getFullPath("deep.png", out));
    EXPECT_EQ(std::string(out), (m_root / "extra" / "deep.png").string());

    EXPECT_FALSE(m->getFullPath("missing.png", out));
    // After a failed search the buffer holds the last candidate tried, here the one under the last
    // prefix pushed.
    EXPECT_EQ(std::string(out), (m_root / "extra" / "missing.png").string());
    EXPECT_FALSE(m->getFullPath(nullptr, out));
}

TEST_F(PathManagerTest, OverLongPathsAreRefused)
{
    PathManager* m = PathManager::getInstance();
    // kPathSize counts the terminating zero, so kPathSize - 1 characters are the longest path
    // accepted.
    const std::string fits(PathManager::kPathSize - 1, 'd');
    const std::string tooLong(PathManager::kPathSize, 'd');
    EXPECT_FALSE(m->pushBack(tooLong.c_str()));
    EXPECT_FALSE(m->pushBack(nullptr));
    EXPECT_EQ(m->getPathCount(), 2u);
    EXPECT_TRUE(m->pushBack(fits.c_str()));
    EXPECT_EQ(m->getPathCount(), 3u);

    // A candidate that does not fit the caller's buffer is skipped, never
    // written past its end; a later one that fits is still found.
    touch(m_work / "name.png");
    char small[12];
    // "name.png" needs 9 bytes with its zero and fits in 12, while "../../../name.png" would need
    // 18. The 22-character name below fits under no prefix, which leaves an empty string.
    EXPECT_TRUE(m->getFullPath("name.png", small, sizeof(small)));
    EXPECT_STREQ(small, "name.png");
    EXPECT_FALSE(m->getFullPath("a-much-longer-name.png", small, sizeof(small)));
    EXPECT_STREQ(small, "");

    // With the full-size buffer, the 511-byte path plus a name cannot fit.
    char out[PathManager::kPathSize];
    EXPECT_FALSE(m->getFullPath("missing.png", out));
    // The first two candidates fit but do not open. The last one does not fit, so the buffer ends
    // up empty instead of keeping an earlier candidate.
    EXPECT_STREQ(out, "");
}

TEST(PathManagerStatic, StripDirectoryName)
{
    // The result runs up to and including the last separator. A path without the separator, or an
    // empty separator, gives an empty string and still counts as success.
    const struct
    {
        const char* path;
        const char* separator;
        const char* expected;
    } cases[] = {
        {"a/b/c.png", "/", "a/b/"},
        {"c.png", "/", ""},
        {"/c.png", "/", "/"},
        {"a\\b\\c.png", "\\", "a\\b\\"},
        {"x::y::z", "::", "x::y::"},
        {"a/b/", "/", "a/b/"},
        {"a/b/c.png", "", ""},
    };
    for (const auto& c : cases)
    {
        char out[PathManager::kPathSize];
        // Filling the buffer first makes a missing terminator, or an empty result that was never
        // written, show up in the comparison.
        std::memset(out, 'q', sizeof(out));
        EXPECT_TRUE(PathManager::stripDirectoryName(c.path, c.separator, out));
        EXPECT_STREQ(out, c.expected) << c.path;
    }

    // The directory part must fit the output buffer.
    char small[4];
    EXPECT_FALSE(PathManager::stripDirectoryName("abc/def/g", "/", small, sizeof(small)));
    EXPECT_STREQ(small, "");
    // "ab/" and its zero fill the 4 bytes exactly; "abc/def/" above would need 9.
    EXPECT_TRUE(PathManager::stripDirectoryName("ab/def", "/", small, sizeof(small)));
    EXPECT_STREQ(small, "ab/");
}

TEST(PathManagerStatic, InitAndQuitCountOwners)
{
    // This test runs without the fixture, so it clears any manager left by earlier code itself.
    destroyManager();
    EXPECT_EQ(PathManager::init(), 0);
    PathManager* first = PathManager::s_manager;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PathManager::init(), 0);
    EXPECT_EQ(PathManager::s_manager, first);
    PathManager::quit();
    EXPECT_EQ(PathManager::s_manager, first);
    EXPECT_EQ(PathManager::getInstance(), first);
    PathManager::quit();
    EXPECT_EQ(PathManager::s_manager, nullptr);
    PathManager::quit(); // nothing left: no effect

    // getInstance creates without taking a reference: one quit ends it.
    PathManager* lazy = PathManager::getInstance();
    ASSERT_NE(lazy, nullptr);
    PathManager::quit();
    EXPECT_EQ(PathManager::s_manager, nullptr);
}
} // namespace
