// The process-wide registry of custom operation types. Its own program: the
// first registration of the process must get 9001.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/ErrorCache.h"
#include "common/RunSafe.h"
#include "graph/GraphRegister.h"
#include "common/OpTypes.h"

namespace {

_qnd_status IgnoreOperation(const _qnd_custom_op_info*)
{
    return QND_OK;
}

_qnd_custom_op_type_spec MakeSpec(const char* name)
{
    _qnd_custom_op_type_spec spec = {};
    std::memcpy(spec.name, name, std::min(std::strlen(name), sizeof(spec.name) - 1));
    spec.callback = IgnoreOperation;
    return spec;
}

class QndRegistry : public ::testing::Test
{
protected:
    void SetUp() override { qndSetLoggingEnabled(QND_FALSE); }
    void TearDown() override { qndSetLoggingEnabled(QND_TRUE); }
};

// The numbering depends on what the process registered before: this test
// runs first (and alone under ctest).
TEST_F(QndRegistry, CodesCountUpFrom9001AndEmptyNamesGetADefault)
{
    EXPECT_FALSE(QND::IsRegisteredGraphOp(static_cast<_qnd_op_type>(9001)));

    _qnd_custom_op_type_spec unnamed = MakeSpec("");
    EXPECT_EQ(QND::RegisterGraphOp(unnamed), 9001);
    EXPECT_STREQ(unnamed.name, "Custom_9001");
    const _qnd_custom_op_type_spec stored = QND::GetGraphOpSpec(static_cast<_qnd_op_type>(9001));
    EXPECT_STREQ(stored.name, "Custom_9001");
    EXPECT_EQ(stored.callback, &IgnoreOperation);
    EXPECT_EQ(QND::APIOpTypeToString(static_cast<_qnd_op_type>(9001)), "Custom_9001");

    _qnd_custom_op_type_spec twice = MakeSpec("Twice");
    const _qnd_custom_op_type_spec before = twice;
    EXPECT_EQ(QND::RegisterGraphOp(twice), 9002);
    EXPECT_EQ(std::memcmp(&twice, &before, sizeof(twice)), 0);
    EXPECT_EQ(QND::RegisterGraphOp(twice), 9003);
    for (int code : {9001, 9002, 9003})
        EXPECT_TRUE(QND::IsRegisteredGraphOp(static_cast<_qnd_op_type>(code))) << code;
    EXPECT_EQ(QND::APIOpTypeToString(static_cast<_qnd_op_type>(9003)), "Twice");
    std::ostringstream printed;
    printed << static_cast<_qnd_op_type>(9002);
    EXPECT_EQ(printed.str(), "Twice");
    // The first code registered under a name is the one the name gives.
    EXPECT_EQ(QND::StringToAPIOpType("Twice"), 9002);

    // Refused records use up no code.
    _qnd_custom_op_type_spec noCallback = MakeSpec("NoCallback");
    noCallback.callback = nullptr;
    EXPECT_EQ(QND::RunSafe([&] { QND::RegisterGraphOp(noCallback); }), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(QND::GetErrorMessage(), "Bad spec.callback parameter");
    _qnd_custom_op_type_spec unterminated = MakeSpec("");
    std::memset(unterminated.name, 'x', sizeof(unterminated.name));
    EXPECT_EQ(QND::RunSafe([&] { QND::RegisterGraphOp(unterminated); }), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(QND::GetErrorMessage(), "Bad spec.name parameter");
    EXPECT_EQ(unterminated.name[0], 'x');
    _qnd_custom_op_type_spec next = MakeSpec("");
    EXPECT_EQ(QND::RegisterGraphOp(next), 9004);
    EXPECT_STREQ(next.name, "Custom_9004");

    // A full 31-character name is kept whole.
    _qnd_custom_op_type_spec longest = MakeSpec("abcdefghijklmnopqrstuvwxyz01234");
    const _qnd_op_type longCode = QND::RegisterGraphOp(longest);
    EXPECT_EQ(QND::APIOpTypeToString(longCode), "abcdefghijklmnopqrstuvwxyz01234");
}

TEST_F(QndRegistry, BuiltInAndUnknownCodesAreNotRegistered)
{
    for (int code : {1030, 1010, 2100, 9000, 0, -9001, 99999})
        EXPECT_FALSE(QND::IsRegisteredGraphOp(static_cast<_qnd_op_type>(code))) << code;

    EXPECT_EQ(QND::RunSafe([] { QND::GetGraphOpSpec(QND_OP_ADD); }), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(QND::GetErrorMessage(), "Graph operation is not registered: Add");
    // A code without a name fails while its message is built.
    EXPECT_EQ(QND::RunSafe([] { QND::GetGraphOpSpec(static_cast<_qnd_op_type>(1130)); }), QND_ERROR_INTERNAL);
}

TEST_F(QndRegistry, CustomNamesNeverTakeBuiltInNames)
{
    _qnd_custom_op_type_spec relu = MakeSpec("Relu");
    const _qnd_op_type code = QND::RegisterGraphOp(relu);
    EXPECT_EQ(QND::StringToAPIOpType("Relu"), QND_OP_RELU);
    EXPECT_EQ(QND::APIOpTypeToString(code), "Relu");
    EXPECT_EQ(QND::APIOpTypeToString(QND_OP_RELU), "Relu");

    // A custom name registered after the first look-up is found all the same.
    EXPECT_EQ(QND::StringToAPIOpType("Add"), QND_OP_ADD);
    _qnd_custom_op_type_spec late = MakeSpec("LateCustomType");
    EXPECT_EQ(QND::StringToAPIOpType("LateCustomType"), QND::RegisterGraphOp(late));
}

TEST_F(QndRegistry, PrintingWhileAnotherThreadRegisters)
{
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    auto printer = [&] {
        while (!done.load()) {
            std::ostringstream stream;
            stream << QND_OP_ADD << QND_OP_CONV_2D_TRANSPOSE;
            if (stream.str() != "AddConv2dTranspose" || QND::StringToAPIOpType("Relu") != QND_OP_RELU)
                failures.fetch_add(1);
        }
    };
    std::thread first(printer), second(printer);
    std::vector<_qnd_op_type> codes;
    for (int i = 0; i < 200; ++i) {
        _qnd_custom_op_type_spec spec = MakeSpec(("Threaded" + std::to_string(i)).c_str());
        codes.push_back(QND::RegisterGraphOp(spec));
        std::ostringstream stream;
        stream << codes.back();
        EXPECT_EQ(stream.str(), "Threaded" + std::to_string(i));
    }
    done.store(true);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    for (size_t i = 1; i < codes.size(); ++i)
        EXPECT_EQ(codes[i], codes[i - 1] + 1);
}

} // namespace
