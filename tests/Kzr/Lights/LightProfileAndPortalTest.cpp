// IES profiles (copies owned by the light, freed on replacement and release)
// and the portal lists of environment and sky lights.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <IesProfile.h>

#include "ObjectTestSupport.h"

namespace {

using N = NodeTypes;

// Checks who owns the data behind two kinds of light property: the profile strings of IES lights
// and the portal shape lists of environment and sky lights. The profile tests set a text or a
// file, then inspect the stored record directly, so they can compare pointers as well as contents
// and see what replacement, release and deletion leave behind. The portal tests run once for each
// row of kPortalKinds, calling attach and detach through the row's function pointers and reading
// the list back through kzrLightGetInfo. Recorded change notifications show which calls really
// altered a list.
class LightProfiles : public ObjectTest
{
protected:
    // Reads the record on the node without going through kzrLightGetInfo. The strings it points to
    // belong to the light, so a pointer taken from it is good only until the profile is replaced
    // or released.
    const kzr_ies_image_desc& Desc(kzr_light_t light) { return Prop<kzr_ies_image_desc>(light, KZR_IES_LIGHT_IMAGE_DESC); }

    std::string WriteFile(const std::string& name, const std::string& text)
    {
        // The process id keeps test processes running side by side from sharing a file. Within one
        // test the names must differ, or the second file overwrites the first.
        const std::string path = (std::filesystem::temp_directory_path() /
                                  (name + "_" + std::to_string(::getpid()) + ".ies")).string();
        // Binary mode keeps line ends as given, so contents can be compared exactly. The temporary
        // stream closes at the end of this statement, so the file is complete before its path is
        // returned.
        std::ofstream(path, std::ios::binary) << text;
        written.push_back(path);
        return path;
    }

    void TearDown() override
    {
        // Removal errors are ignored; the base teardown still has to run afterwards.
        for (const std::string& path : written)
            std::remove(path.c_str());
        ObjectTest::TearDown();
    }

    std::vector<std::string> written;
};

TEST_F(LightProfiles, TextIsCopiedOnceWithoutPath)
{
    kzr_light_t light = MakeLight(N::IESLight);
    std::string text = "IESNA:LM-63-2002\nTILT=NONE\n";
    ASSERT_EQ(kzrIESLightSetImageFromIESdata(light, text.c_str(), 256, -3), KZR_SUCCESS);
    text[0] = 'X'; // later host edits do not show through
    const kzr_ies_image_desc& desc = Desc(light);
    EXPECT_EQ(desc.w, 256);
    // The dimensions are stored as given, even a negative one.
    EXPECT_EQ(desc.h, -3);
    EXPECT_STREQ(desc.data, "IESNA:LM-63-2002\nTILT=NONE\n");
    EXPECT_EQ(desc.filename, nullptr);
    EXPECT_EQ(ChangesOf(KZR_IES_LIGHT_IMAGE_DESC), 1);

    kzr_ies_image_desc queried{};
    ASSERT_EQ(kzrLightGetInfo(light, KZR_IES_LIGHT_IMAGE_DESC, sizeof queried, &queried, nullptr), KZR_SUCCESS);
    // The query copies the record but not the text. The caller receives the light's own pointer
    // and must not free it or keep it past the next replacement.
    EXPECT_EQ(queried.data, desc.data);
}

TEST_F(LightProfiles, FileIsReadWholeAndItsPathKept)
{
    kzr_light_t light = MakeLight(N::IESLight);
    const std::string content = std::string("IESNA91\n") + std::string(40000, 'a') + "\nend";
    const std::string path = WriteFile("profile", content);
    ASSERT_EQ(kzrIESLightSetImageFromFile(light, path.c_str(), 8, 9), KZR_SUCCESS);
    // The comparison stops at the first zero byte in the data, so equality shows both that all
    // 40012 characters were read and that the copy is terminated.
    EXPECT_EQ(std::string(Desc(light).data), content);
    EXPECT_STREQ(Desc(light).filename, path.c_str());
    EXPECT_EQ(Desc(light).w, 8);
}

TEST_F(LightProfiles, MissingFileGivesAnEmptyProfile)
{
    kzr_light_t light = MakeLight(N::IESLight);
    const char* path = "/nonexistent/dir/none.ies";
    // A file that cannot be opened is no error: the text becomes an empty string, not null, and
    // the path is still kept.
    ASSERT_EQ(kzrIESLightSetImageFromFile(light, path, 1, 1), KZR_SUCCESS);
    EXPECT_STREQ(Desc(light).data, "");
    EXPECT_STREQ(Desc(light).filename, path);
}

TEST_F(LightProfiles, ReplacingAndReleasingFreeTheCopies)
{
    kzr_light_t light = MakeLight(N::IESLight);
    ASSERT_EQ(kzrIESLightSetImageFromFile(light, "/nonexistent/first.ies", 1, 1), KZR_SUCCESS);
    // The first copies are freed here (the address sanitizer reports any use
    // or leak of them).
    ASSERT_EQ(kzrIESLightSetImageFromIESdata(light, "second", 2, 2), KZR_SUCCESS);
    EXPECT_STREQ(Desc(light).data, "second");
    // A profile set from text clears the path left by the earlier file.
    EXPECT_EQ(Desc(light).filename, nullptr);

    // What object deletion runs before the engines hear of it.
    ReleaseIesProfile(AsNode(light));
    // Releasing nulls both pointers but keeps the dimensions. The nulls are what allow the second
    // release below.
    EXPECT_EQ(Desc(light).data, nullptr);
    EXPECT_EQ(Desc(light).filename, nullptr);
    EXPECT_EQ(Desc(light).w, 2);
    ReleaseIesProfile(AsNode(light)); // nothing left to free

    // A light still holding a profile frees it when the node goes.
    ASSERT_EQ(kzrIESLightSetImageFromIESdata(MakeLight(N::IESLight), "kept until the end", 1, 1), KZR_SUCCESS);
}

TEST_F(LightProfiles, DeletionFreesTheCopiesBeforeTheEnginesHear)
{
    kzr_light_t light = MakeLight(N::IESLight);
    ASSERT_EQ(kzrIESLightSetImageFromFile(light, "/nonexistent/deleted.ies", 3, 4), KZR_SUCCESS);
    std::vector<kzr_ies_image_desc> seen;
    SGraph::Callback callback;
    callback.onNode = [&](SGNode* node) {
        // The record is copied inside the callback, because the node may no longer be readable
        // once kzrObjectDelete returns.
        seen.push_back(node->properties.GetProperty<kzr_ies_image_desc>(KZR_IES_LIGHT_IMAGE_DESC));
    };
    callback.nodeTypes = {N::IESLight};
    Graph()->nodeDeletedCallbacks.push_back(callback);

    ASSERT_EQ(kzrObjectDelete(light), KZR_SUCCESS);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].data, nullptr);
    EXPECT_EQ(seen[0].filename, nullptr);
    // The width survives, so the callback saw the light's real record with only its strings
    // cleared.
    EXPECT_EQ(seen[0].w, 3);
}

TEST_F(LightProfiles, RefusalsStoreNothing)
{
    kzr_light_t light = MakeLight(N::IESLight);
    ASSERT_EQ(kzrIESLightSetImageFromIESdata(light, "first", 1, 1), KZR_SUCCESS);
    // The address is kept, not the text: an unchanged pointer shows that no refused call freed the
    // copy and made a new one.
    const char* kept = Desc(light).data;

    EXPECT_EQ(kzrIESLightSetImageFromIESdata(light, nullptr, 1, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null object");
    EXPECT_EQ(kzrIESLightSetImageFromFile(light, nullptr, 1, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null object");
    EXPECT_EQ(kzrIESLightSetImageFromIESdata(MakeLight(N::PointLight), "x", 1, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(Desc(light).data, kept);
    // The one change is the successful set at the top; refusals announce nothing.
    EXPECT_EQ(ChangesOf(KZR_IES_LIGHT_IMAGE_DESC), 1);

    // A light that lost its record keeps its profile.
    SGNode* broken = MakeNode(N::PointLight);
    // Called directly and not through a kzr entry, the missing property arrives as an exception
    // instead of a status.
    EXPECT_THROW(ReleaseIesProfile(broken), ObrinSG::property_not_found_error);
}

// One row of the portal tests: a light kind with its list key, count key and entry functions. The
// name becomes part of the test's name, so gtest needs it to be unique and free of spaces and
// punctuation.
struct PortalKind
{
    const char* name;
    NodeTypes lightType;
    uint32_t listKey;
    uint32_t countKey;
    kzr_status (*attach)(kzr_scene_t, kzr_light_t, kzr_shape_t);
    kzr_status (*detach)(kzr_scene_t, kzr_light_t, kzr_shape_t);
};

const PortalKind kPortalKinds[] = {
    {"Environment", N::EnvironmentLight, KZR_ENVIRONMENT_LIGHT_PORTAL_LIST, KZR_ENVIRONMENT_LIGHT_PORTAL_COUNT,
     kzrEnvironmentLightAttachPortal, kzrEnvironmentLightDetachPortal},
    {"Sky", N::SkyLight, KZR_SKY_LIGHT_PORTAL_LIST, KZR_SKY_LIGHT_PORTAL_COUNT, kzrSkyLightAttachPortal,
     kzrSkyLightDetachPortal},
};

class Portals : public ObjectTest, public ::testing::WithParamInterface<PortalKind>
{
protected:
    // Asks for the size, reads that many bytes, and checks that the separate count key agrees. For
    // an empty list, data() may be null and the capacity is 0, so the second call must also
    // succeed with no buffer and no size pointer.
    std::vector<kzr_shape_t> List(kzr_light_t light)
    {
        size_t size = 0;
        EXPECT_EQ(kzrLightGetInfo(light, GetParam().listKey, 0, nullptr, &size), KZR_SUCCESS);
        std::vector<kzr_shape_t> shapes(size / sizeof(kzr_shape_t));
        EXPECT_EQ(kzrLightGetInfo(light, GetParam().listKey, size, shapes.data(), nullptr), KZR_SUCCESS);
        uint64_t count = 0;
        EXPECT_EQ(kzrLightGetInfo(light, GetParam().countKey, sizeof count, &count, nullptr), KZR_SUCCESS);
        EXPECT_EQ(count, shapes.size());
        return shapes;
    }
};

TEST_P(Portals, AscendingSetWithOneNotificationPerChange)
{
    const PortalKind& kind = GetParam();
    kzr_scene_t scene = MakeScene();
    kzr_light_t light = MakeLight(kind.lightType);
    std::vector<kzr_shape_t> shapes = {MakeInstance(), MakeInstance(), MakeInstance()};
    std::vector<kzr_shape_t> sorted = shapes;
    // The expected order is that of the handle values, which need not match the order of creation.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(List(light).empty());
    // Recording starts after the nodes are made, so the indexes below count attach and detach
    // calls only.
    RecordChanges();

    // Attach in descending order; the list comes back ascending.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        ASSERT_EQ(kind.attach(scene, light, *it), KZR_SUCCESS);
    EXPECT_EQ(List(light), sorted);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].node, AsNode(light));
    EXPECT_EQ(changes[0].key, kind.listKey);
    ASSERT_TRUE(changes[0].hasRecord);
    EXPECT_EQ(changes[0].record.op, NodeListChange::Added);
    // The loop ran backwards, so the first record names the largest handle.
    EXPECT_EQ(changes[0].record.node, AsNode(sorted[2]));
    EXPECT_EQ(changes[0].record.scene, AsNode(scene));

    // A second attach and the detach of a stranger change nothing, silently.
    kzr_shape_t stranger = MakeInstance();
    ASSERT_EQ(kind.attach(scene, light, sorted[1]), KZR_SUCCESS);
    ASSERT_EQ(kind.detach(scene, light, stranger), KZR_SUCCESS);
    EXPECT_EQ(changes.size(), 3u);

    ASSERT_EQ(kind.detach(scene, light, sorted[1]), KZR_SUCCESS);
    // Removing the middle shape leaves the other two in order.
    EXPECT_EQ(List(light), (std::vector<kzr_shape_t>{sorted[0], sorted[2]}));
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[3].record.op, NodeListChange::Removed);
    EXPECT_EQ(changes[3].record.node, AsNode(sorted[1]));
    EXPECT_EQ(changes[3].record.scene, AsNode(scene));
}

TEST_P(Portals, HandlesAreTestedInOrder)
{
    const PortalKind& kind = GetParam();
    kzr_scene_t scene = MakeScene();
    kzr_light_t light = MakeLight(kind.lightType);
    kzr_shape_t shape = MakeInstance();
    // The wrong light is itself one that carries portals, so each entry must insist on its own
    // kind and not just on a light with a portal list.
    kzr_light_t otherKind = MakeLight(kind.lightType == N::SkyLight ? N::EnvironmentLight : N::SkyLight);

    // The rows pin the order of the tests: in the second, the light has the wrong kind and the
    // shape is null, and the message is about the light's kind. The light is therefore judged
    // before the shape.
    struct Case
    {
        kzr_light_t light;
        kzr_shape_t shape;
        const char* message;
    } cases[] = {
        {nullptr, shape, "null object"},
        {otherKind, nullptr, "invalid argument type"},
        {light, nullptr, "null object"},
        {light, reinterpret_cast<kzr_shape_t>(otherKind), "invalid argument type"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kind.attach(scene, c.light, c.shape), KZR_ERROR_INVALID_PARAMETER) << c.message;
        EXPECT_EQ(LastMessage(), c.message);
        EXPECT_EQ(kind.detach(scene, c.light, c.shape), KZR_ERROR_INVALID_PARAMETER) << c.message;
        EXPECT_EQ(LastMessage(), c.message);
    }
    // The light and the shape are valid here, so the null scene alone causes the refusal.
    EXPECT_EQ(kind.attach(nullptr, light, shape), KZR_ERROR_INVALID_PARAMETER);
    // None of the refused calls may have reached the list or announced a change.
    EXPECT_TRUE(List(light).empty());
    EXPECT_EQ(ChangesOf(kind.listKey), 0);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Portals, ::testing::ValuesIn(kPortalKinds),
                         [](const ::testing::TestParamInfo<PortalKind>& info) { return info.param.name; });

} // namespace
