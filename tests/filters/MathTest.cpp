// Rectangles, the 3 x 3 helpers, the string hash and the two file helpers.

#include <gtest/gtest.h>

#include "FilterTestSupport.h"

#include <engine/FileUtils.h>
#include <engine/Math.h>

#include <sys/stat.h>

#include <cmath>
#include <string>

namespace {

TEST(FerrowMath, RectangleAreas)
{
    // Both corners belong to the rectangle, so a side is high - low + 1. {0, 0, 9, 4} covers 10 *
    // 5 = 50 pixels, equal corners cover one, and the empty rectangle gets 0 - 1 + 1 = 0 on each
    // side.
    EXPECT_EQ(Math::Rect::Empty, (Math::Rect{1, 1, 0, 0}));
    EXPECT_EQ(Math::Rect::Empty.Area(), 0);
    EXPECT_EQ((Math::Rect{0, 0, 9, 4}).Area(), 50);
    EXPECT_EQ((Math::Rect{5, 5, 5, 5}).Area(), 1);
    // Would wrap to 0 (the whole image) in 32 bits.
    EXPECT_EQ((Math::Rect{0, 0, 65535, 65535}).Area(), int64_t(65536) * 65536);
}

// Taking the arrays by reference fixes their length at nine, so a shorter one does not compile.
void ExpectMatrixNear(const float (&actual)[9], const float (&expected)[9])
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "element " << i;
}

TEST(FerrowMath, InvertsMatrices)
{
    float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float result[9];
    Math::InvertMatrix3x3(result, identity);
    ExpectMatrixNear(result, identity);

    float diagonal[9] = {2, 0, 0, 0, 4, 0, 0, 0, 8};
    Math::InvertMatrix3x3(result, diagonal);
    ExpectMatrixNear(result, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f});

    // A full matrix, checked by m x inverse = identity (row-major products).
    float m[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
    Math::InvertMatrix3x3(result, m);
    float product[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            product[3 * r + c] = m[3 * r] * result[c] + m[3 * r + 1] * result[3 + c] + m[3 * r + 2] * result[6 + c];
    ExpectMatrixNear(product, identity);

    // The second row is twice the first, so the determinant is 0. The inversion reports no error:
    // its first element, with cofactor 4 * 1 - 6 * 0 = 4, just comes out non-finite, which callers
    // have to check for themselves.
    float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    Math::InvertMatrix3x3(result, singular);
    EXPECT_FALSE(std::isfinite(result[0]));
}

TEST(FerrowMath, VectorProducts)
{
    float a[3] = {1, 2, 3};
    float b[3] = {4, 5, 6};
    // Small whole numbers are exact in float, so 4 + 10 + 18 may be compared without a tolerance.
    EXPECT_EQ(Math::Vec3dotProd(a, b), 32.0f);
    float product[3];
    Math::Vec3Mult(product, a, b);
    EXPECT_EQ(product[0], 4.0f);
    EXPECT_EQ(product[1], 10.0f);
    EXPECT_EQ(product[2], 18.0f);

    float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float result[3];
    Math::Vec3MatMult(result, a, identity);
    EXPECT_EQ(result[0], 1.0f);
    EXPECT_EQ(result[1], 2.0f);
    EXPECT_EQ(result[2], 3.0f);
    // Matrix times column vector: row r of m against v.
    float m[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    // The rows pick the second, third and first component of (1, 2, 3). The transposed product
    // would give (3, 1, 2), so this tells the two conventions apart.
    Math::Vec3MatMult(result, a, m);
    EXPECT_EQ(result[0], 2.0f);
    EXPECT_EQ(result[1], 3.0f);
    EXPECT_EQ(result[2], 1.0f);
}

TEST(FerrowMath, OneAtATimeHashFromOneWithSignedBytes)
{
    // With no bytes only the final mixing acts on the start value: 1 + (1 << 3) = 9, the shift
    // right by 11 changes nothing, and 9 + (9 << 15) = 294921. The next line shows that the length
    // decides, not the text.
    EXPECT_EQ(Math::JenkisOneAtTimeHash("", 0), 294921u);
    EXPECT_EQ(Math::JenkisOneAtTimeHash("garbage", 0), 294921u);
    EXPECT_EQ(Math::JenkisOneAtTimeHash("abc", 3), 1307784515u);
    // 0xFF adds -1 to the start value 1 (unsigned bytes would give 1325407671).
    EXPECT_EQ(Math::JenkisOneAtTimeHash("\xff", 1), 0u);
}

TEST(FerrowFiles, ExistsOnlyForDirectories)
{
    const TestFolder folder;
    const std::string file = folder.File("file");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is looked at.
    std::ofstream(file) << "x";
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = folder.File("dir");
    EXPECT_TRUE(create_directory(directory));

    EXPECT_TRUE(exists(directory));
    EXPECT_FALSE(exists(""));
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(fifo));
    EXPECT_FALSE(exists(folder.File("missing")));
}

TEST(FerrowFiles, CreatesOneLevelWithMode0755)
{
    const TestFolder folder;
    // The mask belongs to the whole process and would alter the mode, so it is fixed for this one
    // call and restored right after.
    const mode_t oldMask = umask(022);
    const std::string directory = folder.File("made");
    EXPECT_TRUE(create_directory(directory));
    umask(oldMask);
    struct stat info = {};
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // Existing: false, and nothing changes.
    chmod(directory.c_str(), 0700);
    // The mode was changed to 0700 first, so a call that touched the existing directory would show
    // in the check below.
    EXPECT_FALSE(create_directory(directory));
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // One level only.
    EXPECT_FALSE(create_directory(folder.File("a/b")));
    EXPECT_FALSE(create_directory(""));
}

TEST(FerrowFiles, AppendPathTable)
{
    // A slash is added after a non-empty path or part unless it already ends in either kind of
    // slash. An empty path gets none, so "" with "b" stays relative as "b/" and does not turn into
    // "/b/".
    const struct {
        const char* path;
        const char* part;
        const char* joined;
    } cases[] = {
        {"a", "b", "a/b/"},     {"a/", "b", "a/b/"},  {"a\\", "", "a\\"},  {"", "", ""},
        {"", "b", "b/"},        {"a", "", "a/"},      {"a", "b/", "a/b/"}, {"a", "b\\", "a/b\\"},
        {"/src/", "", "/src/"}, {"/tmp", "kernelsCache", "/tmp/kernelsCache/"},
    };
    for (const auto& c : cases) {
        // AppendPath changes its first argument in place, so each row works on its own copy.
        std::string path = c.path;
        fwx::AppendPath(path, c.part);
        EXPECT_EQ(path, c.joined) << '"' << c.path << "\" + \"" << c.part << '"';
    }
}

} // namespace
