// Property type ids: the hash rule itself and agreement between two
// separately linked libraries.
#include <ObrinSG.h>
#include <TypeIdFixture.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using ObrinSG::ComputeTypeId;
using ObrinSG::Property;
using ObrinSG::TypeIdOf;

// Types nobody has asked the id of before their test.
struct TypeIdFirstUseProbe {};
struct TypeIdQualifiedProbe {};

TEST(TypeId, HashOfTheTypeName)
{
    // h = 5381; h = h * 33 ^ c over the bytes of the name.
    EXPECT_EQ(ComputeTypeId(""), 5381u);
    EXPECT_EQ(ComputeTypeId("f"), 0x2B5C3u);
    EXPECT_EQ(ComputeTypeId("N6Kaltor6matrixE"), 0xDB632DBC893EF59Aull);
    // A leading '*' is not part of the name; any later one is.
    EXPECT_EQ(ComputeTypeId("*f"), ComputeTypeId("f"));
    EXPECT_NE(ComputeTypeId("f*"), ComputeTypeId("f"));
    EXPECT_EQ(Property<float>(0.0f).GetTypeId(), 0x2B5C3u);
}

TEST(TypeId, SameInASeparatelyBuiltLibrary)
{
    EXPECT_EQ(typeid_fixture_float(), Property<float>(0.0f).GetTypeId());
    EXPECT_EQ(typeid_fixture_string(), Property<std::string>(std::string()).GetTypeId());
    EXPECT_EQ(typeid_fixture_matrix(), Property<Kaltor::matrix>(Kaltor::matrix()).GetTypeId());
    EXPECT_EQ(typeid_fixture_node_pointer(), Property<SGNode*>(nullptr).GetTypeId());
    EXPECT_NE(typeid_fixture_float(), typeid_fixture_string());
}

// The id is worked out on first use and cached: threads that ask first all
// at once, and every later call, get the hash of the type's name; top-level
// const and volatile do not change it.
TEST(TypeId, CachedIdMatchesTheNameFromEveryThread)
{
    const uint64_t expected = ComputeTypeId(typeid(TypeIdFirstUseProbe).name());
    std::vector<uint64_t> seen(8, 0);
    {
        std::vector<std::jthread> threads;
        for (uint64_t& id : seen)
            threads.emplace_back([&id] { id = TypeIdOf<TypeIdFirstUseProbe>(); });
    }
    for (uint64_t id : seen) EXPECT_EQ(id, expected);
    EXPECT_EQ(TypeIdOf<TypeIdFirstUseProbe>(), expected);

    const uint64_t qualified = TypeIdOf<const volatile TypeIdQualifiedProbe>();
    EXPECT_EQ(qualified, ComputeTypeId(typeid(TypeIdQualifiedProbe).name()));
    EXPECT_EQ(TypeIdOf<TypeIdQualifiedProbe>(), qualified);
    EXPECT_EQ(TypeIdOf<const TypeIdQualifiedProbe>(), qualified);
    EXPECT_NE(qualified, expected);
}

} // namespace

// The getters' fast paths take an id not yet worked out (0) for "matches no
// property", which holds as long as no type they read has the id 0.
TEST(TypeId, TypesReadByTheQuickAnswersHaveNonZeroIds)
{
    for (uint64_t id : {ObrinSG::TypeIdOf<float>(), ObrinSG::TypeIdOf<Kaltor::float2>(), ObrinSG::TypeIdOf<Kaltor::float3>(),
                        ObrinSG::TypeIdOf<Kaltor::matrix>(), ObrinSG::TypeIdOf<SGUInt>(), ObrinSG::TypeIdOf<kzr_camera_mode>()})
        EXPECT_NE(id, 0u);
}
