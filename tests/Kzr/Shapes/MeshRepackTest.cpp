// Repacking of strided arrays and the corner count of a mesh.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include <MeshRepack.h>
#include <ObException.h>

namespace {

TEST(MeshRepack, CopiesEachElementFromItsStride)
{
    // Element sizes with a fixed-size path and one without; strides equal to
    // the element (one copy) and wider.
    for (size_t element : {4u, 8u, 12u, 16u, 20u}) {
        for (size_t stride : {element, element + 4, 2 * element + 8}) {
            SCOPED_TRACE(testing::Message() << "element " << element << " stride " << stride);
            const size_t count = 7;
            std::vector<unsigned char> source(count * stride);
            std::iota(source.begin(), source.end(), 0);
            std::vector<unsigned char> packed(count * element + 1, 0xEE);
            RepackStrided(packed.data(), source.data(), count, element, stride);
            for (size_t i = 0; i < count; ++i)
                for (size_t b = 0; b < element; ++b)
                    ASSERT_EQ(packed[i * element + b], source[i * stride + b]);
            EXPECT_EQ(packed.back(), 0xEE); // nothing beyond the packed bytes
        }
    }
    RepackStrided(nullptr, nullptr, 0, 12, 16); // nothing to copy
}

TEST(MeshRepack, CornerCount)
{
    const int32_t corners[] = {3, 4, 5, 100};
    EXPECT_EQ(CornerCount(corners, 3), 12u);
    EXPECT_EQ(CornerCount(nullptr, 3), 0u);
    EXPECT_EQ(CornerCount(corners, 0), 0u);
    const int32_t negative[] = {3, -1};
    EXPECT_THROW(CornerCount(negative, 2), ObException);
}

} // namespace
