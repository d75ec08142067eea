/*
 * Pins down how exceptions become status codes at the API boundary, and which context parameters
 * count as read-only. RunCatchContract runs a body and, if it throws, hands the error text to a
 * store callback and returns the matching status. RunCreationContract takes no callback and tells
 * fewer exceptions apart.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CatchContract.h>
#include <ContextParameterIsConstantValue.h>

namespace {

struct Case
{
    const char* name;
    std::function<kzr_status()> body;
    kzr_status status;
    std::string lastError; // "" with `stored` false: nothing stored
    bool stored;
};

} // namespace

TEST(CatchContract, MapsEveryExceptionToStatusAndText)
{
    // The exception is made outside the table so that its decorated text can also serve as the
    // expected value; the lambda that refers to it runs while it still exists.
    const ObException ob("x.cpp", 7, -5, "bad expression", nullptr);
    // A body that returns a failure status stores no text; only a throw does. The property errors
    // and std::bad_alloc are standard exceptions as well, so their handlers have to come before
    // the general one, or -23, -22 and -2 would turn into -18.
    const std::vector<Case> cases = {
        {"success", [] { return KZR_SUCCESS; }, 0, "", false},
        {"own status", [] { return KZR_ERROR_INVALID_LIGHT; }, -14, "", false},
        {"ObException", [&]() -> kzr_status { throw ob; }, -5, ob.GetDecoratedText(), true},
        {"engine code outside the table", []() -> kzr_status { throw ObException("e", 1, -1000, "m", nullptr); },
         -1000, "m  //// OBEXCEPTION : FILE=e LINE=1 ERROR=-1000 ////", true},
        {"missing property", []() -> kzr_status { throw ObrinSG::property_not_found_error(); }, -23,
         "Property not found", true},
        {"type mismatch", []() -> kzr_status { throw ObrinSG::property_type_error(); }, -22,
         "Property type does not match", true},
        {"duplicate key", []() -> kzr_status { throw ObrinSG::property_key_exists_error(); }, -18,
         "Property key already exists", true},
        {"out of memory", []() -> kzr_status { throw std::bad_alloc(); }, -2, "std::bad_alloc", true},
        {"standard error", []() -> kzr_status { throw std::length_error("vector too long"); }, -18,
         "vector too long", true},
        {"anything else", []() -> kzr_status { throw 42; }, -18, "unknown exception", true},
    };
    for (const Case& c : cases) {
        // The starting text tells a callback that never ran from one that stored an empty string.
        std::string lastError = "previous";
        const kzr_status status =
            RunCatchContract([&](const std::string& text) { lastError = text; }, c.body);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(lastError, c.stored ? c.lastError : std::string("previous")) << c.name;
    }
}

TEST(CatchContract, FailingToStoreTheTextKeepsTheStatus)
{
    // The callback throws while the first exception is being handled. The result has to be -6 from
    // the body, not -7 from the callback.
    const auto throwingStore = [](const std::string&) { throw ObException("s", 1, -7, "store failed", nullptr); };
    EXPECT_EQ(RunCatchContract(throwingStore, []() -> kzr_status { throw ObException("b", 2, -6, "m", nullptr); }),
              -6);
    EXPECT_EQ(RunCatchContract([](const std::string&) { throw std::bad_alloc(); },
                               []() -> kzr_status { throw ObrinSG::property_type_error(); }),
              -22);
}

TEST(CatchContract, CreationHandlerStoresNothingAndMapsTheRestToInternalError)
{
    EXPECT_EQ(RunCreationContract([]() -> kzr_status { throw ObException("c", 1, -17, "v", nullptr); }), -17);
    // The same exception gives -23 under RunCatchContract; here it falls in with the other
    // standard errors, and only std::bad_alloc keeps a code of its own.
    EXPECT_EQ(RunCreationContract([]() -> kzr_status { throw ObrinSG::property_not_found_error(); }), -18);
    EXPECT_EQ(RunCreationContract([]() -> kzr_status { throw std::runtime_error("x"); }), -18);
    EXPECT_EQ(RunCreationContract([]() -> kzr_status { throw std::bad_alloc(); }), -2);
    EXPECT_EQ(RunCreationContract([] { return KZR_SUCCESS; }), 0);
}

TEST(ContextParameterIsConstantValue, ExactlyTheReadOnlyKeys)
{
    std::vector<unsigned> readOnly = {293, 310, 311, 321, 330, 338, 359, 363};
    for (unsigned k = 295; k <= 303; ++k)
        readOnly.push_back(k);
    for (unsigned k = 322; k <= 329; ++k)
        readOnly.push_back(k);
    for (unsigned k = 343; k <= 357; ++k)
        readOnly.push_back(k);
    // The 8 single keys and the ranges of 9, 8 and 15 add up to 40, which guards the list against
    // a slip in its bounds.
    ASSERT_EQ(readOnly.size(), 40u);

    // The scan also covers the neighbours of each range, such as 294 and 304, which have to be
    // writable.
    for (unsigned key = 0; key < 0x2000; ++key) {
        const bool expected = std::find(readOnly.begin(), readOnly.end(), key) != readOnly.end();
        EXPECT_EQ(ContextParameterIsConstantValue(key), expected) << key;
    }
    EXPECT_FALSE(ContextParameterIsConstantValue(0xFFFFFFFFu));
    EXPECT_FALSE(ContextParameterIsConstantValue(KZR_OBJECT_NAME));
}
