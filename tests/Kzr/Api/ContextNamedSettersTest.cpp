// The context-parameter setters by name: the lowered name selects the key and
// the by-key setter does the rest, trace included; unknown names touch nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <Kaltor.h>

#include "../Materials/MaterialTestSupport.h"
#include "../TraceFolder.h"

namespace {

class ContextNamedSetters : public MaterialTest
{
protected:
    kzr_context_t Handle() const { return ContextHandle(context); }
};

// One call by name and the same call by key: same status, same trace record,
// same stored value.
struct NamedCase {
    const char* label;
    std::function<kzr_status(kzr_context_t)> byName;
    std::function<kzr_status(kzr_context_t)> byKey;
};

} // namespace

TEST_F(ContextNamedSetters, EachSetterTakesTheKeyOfTheLoweredName)
{
    const NamedCase cases[] = {
        {"1u", [](kzr_context_t c) { return kzrContextSetParameter1u(c, "Iterations", 8); },
         [](kzr_context_t c) { return kzrContextSetParameterByKey1u(c, KZR_CONTEXT_ITERATIONS, 8); }},
        {"1f", [](kzr_context_t c) { return kzrContextSetParameter1f(c, "DisplayGAMMA", 2.2f); },
         [](kzr_context_t c) { return kzrContextSetParameterByKey1f(c, KZR_CONTEXT_DISPLAY_GAMMA, 2.2f); }},
        {"3f", [](kzr_context_t c) { return kzrContextSetParameter3f(c, "displaygamma", 1, 2, 3); },
         [](kzr_context_t c) { return kzrContextSetParameterByKey3f(c, KZR_CONTEXT_DISPLAY_GAMMA, 1, 2, 3); }},
        {"4f", [](kzr_context_t c) { return kzrContextSetParameter4f(c, "ClippingPlane", 1, 2, 3, 4); },
         [](kzr_context_t c) { return kzrContextSetParameterByKey4f(c, KZR_CONTEXT_CLIPPING_PLANE, 1, 2, 3, 4); }},
        {"string", [](kzr_context_t c) { return kzrContextSetParameterString(c, "OOCCachePath", "/tmp/x"); },
         [](kzr_context_t c) {
             return kzrContextSetParameterByKeyString(c, KZR_CONTEXT_OOC_CACHE_PATH, "/tmp/x");
         }},
    };
    TraceFolder trace;
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string start = trace.Pages();
        const kzr_status named = c.byName(Handle());
        const std::string middle = trace.Pages();
        const kzr_status keyed = c.byKey(Handle());
        const std::string end = trace.Pages();
        EXPECT_EQ(named, keyed);
        EXPECT_FALSE(end.substr(middle.size()).empty());
        EXPECT_EQ(middle.substr(start.size()), end.substr(middle.size()));
    }
    kzr_uint iterations = 0;
    ASSERT_EQ(kzrContextGetInfo(Handle(), KZR_CONTEXT_ITERATIONS, sizeof iterations, &iterations, nullptr),
              KZR_SUCCESS);
    EXPECT_EQ(iterations, 8u);
}

// Names not in the table (a trailing blank, no name at all) answer -12 before
// the handle is looked at: no trace record and the last error left as it was.
TEST_F(ContextNamedSetters, UnknownNamesAnswerMinus12AndTouchNothing)
{
    EXPECT_NE(kzrContextSetParameterByKey1u(Handle(), 0x7FFFFFFF, 1), KZR_SUCCESS);
    const std::string lastError = FullLastError();
    ASSERT_FALSE(lastError.empty());

    TraceFolder trace;
    const std::string pages = trace.Pages();
    for (const char* name : {"iterations ", "", "no.such.parameter", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(kzrContextSetParameter1u(Handle(), name, 1), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(kzrContextSetParameter1f(Handle(), name, 1), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(kzrContextSetParameter3f(Handle(), name, 1, 1, 1), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(kzrContextSetParameter4f(Handle(), name, 1, 1, 1, 1), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(kzrContextSetParameterString(Handle(), name, "x"), KZR_ERROR_INVALID_PARAMETER);
        // An unknown name is refused before the (garbage) handle is looked at.
        EXPECT_EQ(kzrContextSetParameter1u(reinterpret_cast<kzr_context_t>(0x10), name, 1),
                  KZR_ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(trace.Pages(), pages);
    EXPECT_EQ(FullLastError(), lastError);
}

// A known name with a null context reaches the by-key entry, which records the
// call and answers -12.
TEST_F(ContextNamedSetters, KnownNameWithNullContextIsRecordedAndRefused)
{
    TraceFolder trace;
    EXPECT_EQ(kzrContextSetParameter1u(nullptr, "iterations", 8), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_NE(trace.Pages().find("kzrContextSetParameterByKey1u("), std::string::npos) << trace.Pages();
}

// The tracing switches need no context, by name as by key.
TEST_F(ContextNamedSetters, TracingSwitchesWorkWithoutAContext)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kzrnamed-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;

    EXPECT_EQ(kzrContextSetParameterString(nullptr, "TracingFolder", folder.c_str()), KZR_SUCCESS);
    EXPECT_EQ(kzrContextSetParameter1u(nullptr, "TRACING", 1), KZR_SUCCESS);
    EXPECT_EQ(kzrContextSetParameter1u(Handle(), "iterations", 4), KZR_SUCCESS);
    EXPECT_EQ(kzrContextSetParameter1u(nullptr, "tracing", 0), KZR_SUCCESS);

    const std::string page = TraceFolder::PagesOf(folder);
    EXPECT_NE(page.find("kzrContextSetParameterByKey1u("), std::string::npos) << page;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
