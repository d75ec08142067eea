// Data types, dimension ranges and the printed forms of data types, layouts
// and tensor descriptions.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/DataTypes.h"
#include "common/Exception.h"
#include "common/RunSafe.h"
#include "common/LogStream.h"

namespace {

template <class T>
std::string Streamed(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

TEST(QndDataTypes, SizesAndNames)
{
    const struct
    {
        int dtype;
        uint64_t size;
        const char* name;
    } cases[] = {{130, 2, "float16"}, {135, 4, "float32"}, {145, 4, "int32"}};
    for (const auto& c : cases) {
        const auto dtype = static_cast<_qnd_dtype>(c.dtype);
        EXPECT_EQ(QND::DataTypeSize(dtype), c.size);
        EXPECT_EQ(Streamed(dtype), c.name);
    }
    EXPECT_EQ(Streamed(static_cast<_qnd_dtype>(7)), "unknown dtype 7");
    EXPECT_EQ(Streamed(static_cast<_qnd_dtype>(-3)), "unknown dtype -3");
    EXPECT_EQ(Streamed(static_cast<_qnd_dtype>(0)), "unknown dtype 0");
}

TEST(QndDataTypes, UnsupportedSizeFailsThroughTheFrame)
{
    qndSetLoggingEnabled(QND_FALSE);
    for (int dtype : {7, 0, 131, -1}) {
        EXPECT_EQ(QND::RunSafe([&] { QND::DataTypeSize(static_cast<_qnd_dtype>(dtype)); }), QND_ERROR_INTERNAL);
        EXPECT_EQ(std::string(qndGetLastError(nullptr)),
                  "Unsupported tensor data type: unknown dtype " + std::to_string(dtype));
    }
    qndSetLoggingEnabled(QND_TRUE);
}

TEST(QndDataTypes, LayoutNames)
{
    const struct
    {
        int layout;
        const char* name;
    } cases[] = {{0, "Undefined"}, {200, "Scalar"},  {210, "C"},          {220, "HW"},         {221, "NC"},
                 {230, "CHW"},      {231, "HWC"},     {240, "NCHW"},       {241, "NHWC"},       {242, "OIHW"},
                 {243, "HWIO"},     {250, "NCDHW"},   {251, "NDHWC"},      {999, "Unknown(999)"}, {-2, "Unknown(-2)"}};
    for (const auto& c : cases)
        EXPECT_EQ(Streamed(static_cast<_qnd_data_layout>(c.layout)), c.name);
}

TEST(QndDataTypes, TensorDescriptions)
{
    const struct
    {
        _qnd_tensor_info info;
        const char* text;
    } cases[] = {
        {{QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 0, 0, 77}}, "(float32, NCHW, [1, 3, ?, ?])"},
        {{QND_DTYPE_INT32, QND_LAYOUT_SCALAR, {5, 5, 5, 5, 5}}, "(int32, Scalar, [])"},
        {{QND_DTYPE_FLOAT32, static_cast<_qnd_data_layout>(999), {}}, "(float32, Unknown(999), [?, ?, ?, ?, ?])"},
        {{QND_DTYPE_FLOAT16, QND_LAYOUT_UNDEFINED, {1, 2, 3, 4, 5}}, "(float16, Undefined, [])"},
        {{static_cast<_qnd_dtype>(7), QND_LAYOUT_C, {4294967295u}}, "(unknown dtype 7, C, [4294967295])"},
        {{QND_DTYPE_FLOAT16, QND_LAYOUT_NDHWC, {1, 2, 3, 4, 5}}, "(float16, NDHWC, [1, 2, 3, 4, 5])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Streamed(c.info), c.text);
        try {
            throw QND::Exception(QND_ERROR_BAD_SHAPE) << "Bad shape: " << c.info;
        } catch (const QND::Exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Bad shape: ") + c.text);
        }
    }
}

TEST(QndDataTypes, DimensionRanges)
{
    _qnd_tensor_info info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 4, 6, 3, 9}};
    auto range = QND::GetDimRange(info);
    EXPECT_EQ((std::vector<unsigned int>(range.begin(), range.end())), (std::vector<unsigned int>{1, 4, 6, 3}));
    // The range writes through to the description.
    for (unsigned int& size : QND::GetDimRange(info, 2))
        size *= 10;
    EXPECT_EQ((std::vector<unsigned int>(info.shape, info.shape + 5)), (std::vector<unsigned int>{10, 40, 6, 3, 9}));

    const _qnd_tensor_info scalar = {QND_DTYPE_INT32, QND_LAYOUT_SCALAR, {1, 2, 3, 4, 5}};
    EXPECT_EQ(QND::GetDimRange(scalar).begin(), QND::GetDimRange(scalar).end());
    const _qnd_tensor_info unknown = {QND_DTYPE_INT32, static_cast<_qnd_data_layout>(999), {}};
    EXPECT_EQ(QND::GetDimRange(unknown).end() - QND::GetDimRange(unknown).begin(), 5);
}

} // namespace
