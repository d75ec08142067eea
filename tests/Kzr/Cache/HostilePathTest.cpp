// Paths that are no readable regular file (a FIFO, a device behind an image
// name, a folder, ...) through every reader of the core's image cache and of
// the engines' common library: each fails as a missing file does, at once,
// without blocking on the FIFO or reading the device without end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "Base/Allocator.h"
#include "HostFile.h"
#include "HostilePaths.h"
#include "CheckedFile.h"
#include "Ies/IESLightData.h"
#include "Image/ImageIo.h"
#include "ImageFixtures.h"
#include "Lut/CubeIoFunc.h"
#include "MappedFile.h"

namespace {

using HostilePaths::Row;

struct ReaderPixelsDeleter
{
    void operator()(Tarnel::float4* p) const { Tarnel::DefaultAllocator::getInstance().deallocate(p); }
};

TEST(HostilePaths, HostFileOpensOnlyRegularFilesWithinTheBound)
{
    HostilePaths::Folder folder;
    for (const Row& row : folder.Rows(".bin")) {
        HostFile file(row.path);
        EXPECT_FALSE(file.IsOpen()) << row.what;
        std::string bytes = "left over";
        EXPECT_FALSE(file.ReadAll(bytes)) << row.what;
        EXPECT_TRUE(bytes.empty()) << row.what;
        EXPECT_FALSE(MappedFile(row.path).IsOpen()) << row.what;
    }
    EXPECT_FALSE(HostFile(nullptr).IsOpen());
    EXPECT_FALSE(HostFile("").IsOpen());

    const std::string path = folder.Write("six.bin", "abcdef");
    std::string bytes;
    EXPECT_TRUE(ReadHostFile(path.c_str(), bytes));
    EXPECT_EQ(bytes, "abcdef");
    EXPECT_TRUE(ReadHostFile(path.c_str(), bytes, 6));
    EXPECT_FALSE(ReadHostFile(path.c_str(), bytes, 5)); // above the bound
    EXPECT_TRUE(bytes.empty());

    // An empty file opens and reads as nothing; a symbolic link counts as
    // the regular file it names.
    const std::string empty = folder.Write("empty.bin", "");
    EXPECT_TRUE(ReadHostFile(empty.c_str(), bytes));
    const std::string link = folder.Path() + "/link.bin";
    std::filesystem::create_symlink(path, link);
    EXPECT_TRUE(ReadHostFile(link.c_str(), bytes));
    EXPECT_EQ(bytes, "abcdef");

    // The descriptor handed over as a stream reads the file.
    HostFile file(path);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(file.ReleaseToStream(), &std::fclose);
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(file.IsOpen());
    char first = 0;
    EXPECT_EQ(std::fread(&first, 1, 1, stream.get()), 1u);
    EXPECT_EQ(first, 'a');
}

TEST(HostilePaths, CoreDecodersFailAsForAMissingFile)
{
    HostilePaths::Folder folder;
    for (const char* extension : {".png", ".jpg", ".hdr", ".exr", ".tif", ".dds", ".ktx"}) {
        const ImageFixtures::Outcome missing = ImageFixtures::DecodeFile(folder.Missing(extension));
        ASSERT_EQ(missing.status, KZR_ERROR_IO_ERROR) << extension;
        for (const Row& row : folder.Rows(extension)) {
            const ImageFixtures::Outcome outcome = ImageFixtures::DecodeFile(row.path);
            EXPECT_EQ(outcome.status, KZR_ERROR_IO_ERROR) << extension << ", " << row.what;
            // The texture containers name the path in their message.
            if (std::string(extension) != ".dds" && std::string(extension) != ".ktx") {
                EXPECT_EQ(outcome.message, missing.message) << extension << ", " << row.what;
            }
        }
    }
}

TEST(HostilePaths, EngineReadersFailAsForAMissingFile)
{
    HostilePaths::Folder folder;
    Tarnel::ImageIo::init();
    for (const char* extension : {".png", ".hdr", ".exr", ".ies", ".cube"}) {
        for (const Row& row : folder.Rows(extension)) {
            Tarnel::int2 size{16, 16};
            const std::unique_ptr<Tarnel::float4, ReaderPixelsDeleter> pixels(
                Tarnel::ImageIo::getInstance()->load(row.path.c_str(), size));
            EXPECT_EQ(pixels, nullptr) << extension << ", " << row.what;
        }
    }
    Tarnel::ImageIo::quit();

    for (const Row& row : folder.Rows(".cube")) {
        Tarnel::int2 size{0, 0};
        const std::unique_ptr<Tarnel::float4, ReaderPixelsDeleter> table(Tarnel::CubeIoFunc().load(row.path.c_str(), size));
        EXPECT_EQ(table, nullptr) << row.what;
    }
    for (const Row& row : folder.Rows(".ies")) {
        Tarnel::IESLightData profile;
        EXPECT_THROW(profile.load(row.path), std::runtime_error) << row.what;
    }
}

TEST(HostilePaths, EngineWritersRefuseAnythingButARegularFile)
{
    HostilePaths::Folder folder;
    Tarnel::ImageIo::init();
    const Tarnel::float4 pixels[4] = {};
    const Tarnel::int2 size{2, 2};
    for (const char* extension : {".png", ".jpg", ".exr"}) {
        for (const Row& row : folder.Rows(extension)) {
            EXPECT_FALSE(CheckedFile(row.path.c_str()).IsOpen()) << extension << ", " << row.what;
            Tarnel::ImageIo::getInstance()->write(row.path.c_str(), pixels, size); // returns, writes nothing
        }
        const std::string written = folder.Path() + "/written" + extension;
        Tarnel::ImageIo::getInstance()->write(written.c_str(), pixels, size);
        EXPECT_GT(std::filesystem::file_size(written), 0u) << extension;
    }
    // The FIFO and the device are still what they were.
    for (const Row& row : folder.Rows(".png")) {
        std::error_code unreachable;
        EXPECT_FALSE(std::filesystem::is_regular_file(row.path, unreachable)) << row.what;
    }
    Tarnel::ImageIo::quit();
}

} // namespace
