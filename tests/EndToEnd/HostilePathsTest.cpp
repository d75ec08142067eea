// Paths that are no readable regular file (a FIFO without a writer, a device
// behind an image name, a folder, ...) through every path-taking entry of the
// core, with the first engine registered as a host registers it: each entry
// fails as it does for a missing file, without blocking on the FIFO or
// reading the device without end.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "HostilePaths.h"
#include "KzrCheck.h"
#include "SampleContext.h"

namespace
{
using HostilePaths::Row;

class HostilePathEntries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
        ASSERT_GE(plugin, 0);
        ASSERT_NO_THROW(owner = std::make_unique<sample::SampleContext>(plugin, 2, false));
        context = owner->get();
    }
    void TearDown() override
    {
        if (owner)
        {
            EXPECT_EQ(owner->release(), KZR_SUCCESS);
        }
    }

    std::unique_ptr<sample::SampleContext> owner;
    kzr_context_t context = nullptr;
    HostilePaths::Folder folder;
};

// One entry: the extension its paths carry and the call, which returns its
// status and whatever it made (null for nothing).
struct Entry
{
    const char* name;
    const char* extension;
    std::function<kzr_status(const std::string& path, void*& made)> call;
};

TEST_F(HostilePathEntries, ReadersFailAsForAMissingFile)
{
    kzr_light_t ies = nullptr;
    KZR_CHECK(context, kzrContextCreateIESLight(context, &ies));
    owner->keep(ies);
    kzr_material_system_t system = nullptr;
    KZR_CHECK(context, kzrContextCreateMaterialSystem(context, 0, &system));
    owner->keep(system);

    auto image = [&](const std::string& path, void*& made) {
        kzr_image_t out = nullptr;
        const kzr_status status = kzrContextCreateImageFromFile(context, path.c_str(), &out);
        made = out;
        return status;
    };
    const Entry entries[] = {
        {"image .png", ".png", image},
        {"image .exr", ".exr", image},
        {"image .hdr", ".hdr", image},
        {"image .tif", ".tif", image},
        {"image .dds", ".dds", image},
        {"IES profile", ".ies",
         [&](const std::string& path, void*&) { return kzrIESLightSetImageFromFile(ies, path.c_str(), 8, 8); }},
        {"LUT", ".cube",
         [&](const std::string& path, void*& made) {
             kzr_lut_t out = nullptr;
             const kzr_status status = kzrContextCreateLUTFromFile(context, path.c_str(), &out);
             made = out;
             return status;
         }},
        {"XML material", ".xml",
         [&](const std::string& path, void*&) {
             int closure = 0, displacement = 0;
             std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED> nodes;
             std::vector<kzr_material_node_t> auxiliary;
             return kzrtools_MaterialXMLImport(context, system, folder.Path().c_str(), path.c_str(), closure, nodes,
                                               displacement, auxiliary);
         }},
        {"plug-in", ".so",
         [&](const std::string& path, void*&) {
             return kzrRegisterPlugin(path.c_str()) == -1 ? KZR_ERROR_INVALID_PARAMETER : KZR_SUCCESS;
         }},
    };
    for (const Entry& entry : entries)
    {
        void* made = nullptr;
        const kzr_status missing = entry.call(folder.Missing(entry.extension), made);
        ASSERT_EQ(made, nullptr) << entry.name;
        // A missing profile file is stored as an empty profile; every other
        // entry fails.
        if (std::string(entry.extension) != ".ies") {
            EXPECT_NE(missing, KZR_SUCCESS) << entry.name;
        }
        for (const Row& row : folder.Rows(entry.extension))
        {
            EXPECT_EQ(entry.call(row.path, made), missing) << entry.name << ", " << row.what;
            EXPECT_EQ(made, nullptr) << entry.name << ", " << row.what;
        }
    }
}

TEST_F(HostilePathEntries, WritersRefuseAnythingButARegularFile)
{
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {4, 4};
    kzr_framebuffer_t fb = nullptr;
    KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &fb));
    owner->keep(fb);
    kzr_material_system_t system = nullptr;
    KZR_CHECK(context, kzrContextCreateMaterialSystem(context, 0, &system));
    owner->keep(system);
    kzr_material_node_t diffuse = nullptr;
    KZR_CHECK(context, kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, &diffuse));
    owner->keep(diffuse);

    auto save = [&](const std::string& path, void*&) { return kzrFrameBufferSaveToFile(fb, path.c_str()); };
    const Entry entries[] = {
        {"frame buffer .png", ".png", save},
        {"frame buffer .jpg", ".jpg", save},
        {"frame buffer .exr", ".exr", save},
        {"XML material", ".xml",
         [&](const std::string& path, void*&) {
             return kzrtools_MaterialXMLExport(diffuse, nullptr, path.c_str(), "m");
         }},
    };
    for (const Entry& entry : entries)
    {
        void* made = nullptr;
        const std::string unreachable = folder.Path() + "/no/such/folder/file" + entry.extension;
        const kzr_status missing = entry.call(unreachable, made);
        EXPECT_EQ(missing, KZR_ERROR_IO_ERROR) << entry.name;
        for (const Row& row : folder.Rows(entry.extension))
            EXPECT_EQ(entry.call(row.path, made), missing) << entry.name << ", " << row.what;
        // A regular file is written.
        EXPECT_EQ(entry.call(folder.Path() + "/written" + entry.extension, made), KZR_SUCCESS) << entry.name;
    }

    // The layered writer replaces what stands at the path by a new regular
    // file (a link is removed, not followed) where it can, and fails where it
    // cannot; it never writes into a FIFO or a device.
    for (const Row& row : folder.Rows(".exr"))
    {
        const kzr_status status = kzrFrameBufferSaveToFileEx(&fb, 1, row.path.c_str(), nullptr);
        if (status == KZR_SUCCESS) {
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(row.path))) << row.what;
        } else {
            EXPECT_EQ(status, KZR_ERROR_IO_ERROR) << row.what;
        }
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero"));
}
} // namespace
