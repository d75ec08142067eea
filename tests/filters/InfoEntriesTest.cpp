// The info queries of images, filters and filter parameters, and the
// descriptor of an image over an OpenGL texture read through a fake table
// of OpenGL calls.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "FilterDeviceSupport.h"
#include "InterfaceFixture.h"

#include <engine/Filter.h>
#include <interface/Exception.h>
#include <interface/GlTexture.h>
#include <interface/ObjectRegistry.h>

#include <Ferrow.h>
#include <Ferrow_cl.h>
#include <Ferrow_gl.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace infoentries {

// Drives the texture descriptor code and the C info functions with fixed inputs and checks the
// status, the bytes written and the error text. The texture tests load one case into the global
// g_gl, pass kFakeTable to DescribeGlTexture, and then read back both the descriptor and the calls
// g_gl recorded. The info tests run on a real context whose fixture swaps the builders of two
// filter types before a test creates its filters. Failures there come back as status codes, so the
// message is fetched through this helper directly after the failing call, before another failure
// can replace it.
std::string LastError()
{
    return fwx::Exception::LastErrorMessage();
}

// ---- Fake OpenGL ---------------------------------------------------------------

constexpr unsigned kTexture2d = 0x0DE1;

// One texture level as the fake reports it, and what the calls did.
struct FakeGl {
    // The first five values are inputs set by a test and answered by the query call; error is what
    // getError returns. The two vectors below are outputs, filled as the calls come in.
    int width = 0, height = 0, internalFormat = 0, redSize = 0, redType = 0;
    unsigned error = 0;
    std::vector<std::pair<unsigned, unsigned>> binds;
    std::vector<unsigned> queried;
};
// Global because the table's lambdas capture nothing, as conversion to plain function pointers
// requires, so they can share state only this way. Each texture test must reset it before use.
FakeGl g_gl;

// Target and level are ignored by the query, and each queried name is recorded before it is looked
// up. A name outside the map makes at() throw std::out_of_range, which the descriptor test does
// not catch as fwx::Exception, so an unexpected query fails the test.
const fwx::api::GlFunctions kFakeTable = {
    [](unsigned target, unsigned texture) { g_gl.binds.emplace_back(target, texture); },
    [](unsigned, int, unsigned name, int* out) {
        g_gl.queried.push_back(name);
        const std::map<unsigned, int> values = {{0x1000, g_gl.width},       {0x1001, g_gl.height},
                                                {0x1003, g_gl.internalFormat}, {0x805C, g_gl.redSize},
                                                {0x8C10, g_gl.redType}};
        *out = values.at(name);
    },
    [] { return g_gl.error; },
};

// Inputs come first, in the order FakeGl takes them, then the expected outcome. Only one of desc
// and message is compared, chosen by status.
struct TextureCase {
    const char* what;
    int width, height, internalFormat, redSize, redType;
    unsigned error;
    fwx_int status;
    fwx_image_desc desc;  // when status is FWX_SUCCESS
    const char* message;  // else
};

TEST(FerrowGlTexture, DescriptorFromTheTexturesQueries)
{
    // Row pitch is width times channels times bytes per channel, and slice pitch is row pitch
    // times height: RGB16F at 100 x 10 gives 100 * 3 * 2 = 600 and 600 * 10 = 6000. The last
    // descriptor field is 1, 2 or 3 for channels of 8, 16 or 32 bits. In the 70000 x 70000 case
    // the row pitch of 1120000 still fits 32 bits, but the slice pitch of 78400000000 does not.
    // Messages print the codes in decimal, so 0x8C17 appears as 35863 and 0x501 as 1281.
    const TextureCase cases[] = {
        {"RGBA8", 640, 480, 0x8058, 8, 0x8C17, 0, FWX_SUCCESS, {640, 480, 1, 2560, 2560 * 480, 4, 1}, nullptr},
        {"RGBA unsigned int", 2, 3, 0x1908, 8, 0x1405, 0, FWX_SUCCESS, {2, 3, 1, 8, 24, 4, 1}, nullptr},
        {"RGB16F", 100, 10, 0x881B, 16, 0x1406, 0, FWX_SUCCESS, {100, 10, 1, 600, 6000, 3, 2}, nullptr},
        {"RGBA32F", 5, 7, 0x8814, 32, 0x1406, 0, FWX_SUCCESS, {5, 7, 1, 80, 560, 4, 3}, nullptr},
        // Channels from the format, type from the red channel alone.
        {"RGB8 with 16-bit float red", 4, 4, 0x8051, 16, 0x1406, 0, FWX_SUCCESS, {4, 4, 1, 24, 96, 3, 2}, nullptr},
        {"16 bits not float", 4, 4, 0x881A, 16, 0x8C17, 0, FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT, {},
         "Texture (channel size 16, type 35863) not supported"},
        {"two channels (RG8)", 4, 4, 0x822B, 8, 0x8C17, 0, FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT, {},
         "Texture format 33323 not supported"},
        // Sizes whose pitches do not fit the descriptor's 32 bits are refused.
        {"pitches beyond 32 bits", 70000, 70000, 0x8814, 32, 0x1406, 0, FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT, {},
         "Texture size 70000 x 70000 not supported"},
        {"negative width", -1, 4, 0x8058, 8, 0x8C17, 0, FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT, {},
         "Texture size -1 x 4 not supported"},
        {"GL error", 0, 0, 0, 0, 0, 0x501, FWX_ERROR_INVALID_GL_TEXTURE, {},
         "Binding texture failed with GL error 1281"},
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh value per case also empties the recorded calls; otherwise the checks on binds
        // and queried would count those of earlier cases.
        g_gl = FakeGl{c.width, c.height, c.internalFormat, c.redSize, c.redType, c.error, {}, {}};
        // Only a caught exception changes this, so a call that returns normally counts as success.
        fwx_int status = FWX_SUCCESS;
        fwx_image_desc desc{};
        std::string message;
        try {
            desc = fwx::api::DescribeGlTexture(kFakeTable, kTexture2d, 0, 7);
        } catch (const fwx::Exception& e) {
            status = e.code;
            message = e.message;
        }
        EXPECT_EQ(status, c.status);
        // Every texture, accepted or not, is queried whole and left unbound.
        const std::vector<std::pair<unsigned, unsigned>> binds = {{kTexture2d, 7u}, {kTexture2d, 0u}};
        // Binding texture 0 must follow even when the call throws. The GL error case has to meet
        // this and the five queries too, so the error may not cut the sequence short.
        EXPECT_EQ(g_gl.binds, binds);
        EXPECT_EQ(g_gl.queried.size(), 5u);
        // Comparing raw bytes works because the descriptor is seven 32-bit fields, 28 bytes
        // without padding. After a refusal desc is not looked at.
        if (c.status == FWX_SUCCESS)
            EXPECT_EQ(std::memcmp(&desc, &c.desc, sizeof(desc)), 0)
                << desc.width << " " << desc.height << " " << desc.row_pitch << " " << desc.slice_pitch << " "
                << desc.num_components << " " << desc.type;
        else
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(FerrowGlTexture, TableWithoutACallIsRefusedBeforeAnyCall)
{
    g_gl = FakeGl{};
    fwx::api::GlFunctions table = kFakeTable;
    // Just one entry is removed and the bind call still works, so an empty binds list shows that
    // the whole table is checked up front and not as each call is needed.
    table.getError = nullptr;
    EXPECT_THROW(fwx::api::DescribeGlTexture(table, kTexture2d, 0, 1), fwx::Exception);
    EXPECT_TRUE(g_gl.binds.empty());
}

// ---- Info queries through the C interface -------------------------------------

constexpr unsigned kInfoType = 3;  // catalogue types, their builders replaced: described, with parameters
constexpr unsigned kEmptyType = 1; // no parameters
constexpr char kDescription[] = "Twenty chars of text";
// Twenty characters plus the terminator. The size checks below rely on this 21.
static_assert(sizeof(kDescription) == 21);

// The order of the calls fixes the index used by the parameter queries: colour 0, steps 1, weights
// 2, empty 3. Between them they cover a null description, an empty one, and a list without
// elements.
void BuildInfo(fwx::Filter& filter)
{
    filter.description = kDescription;
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("colour", fwx::float3{1, 2, 3}, "A colour"));
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("steps", fwx_int(-5), nullptr));
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("weights", fwx::FloatList{4, 5}, ""));
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("empty", fwx::FloatList{}, ""));
}
void BuildEmpty(fwx::Filter& filter)
{
    filter.description = "Nothing";
}

class FerrowInfo : public FerrowContextFixture {
protected:
    // The builders must be in place before a test calls Filter(). They are set even if the base
    // set-up returned early, which does no harm because TearDown runs in that case as well and
    // clears them.
    void SetUp() override
    {
        FerrowContextFixture::SetUp();
        fwx::SetFilterBuilder(kInfoType, BuildInfo);
        fwx::SetFilterBuilder(kEmptyType, BuildEmpty);
    }
    // The base goes first and deletes the registered objects, so the filters made with these
    // builders are gone before the builders are cleared. Left set, they would carry over into
    // later tests that create the same types.
    void TearDown() override
    {
        FerrowContextFixture::TearDown();
        fwx::SetFilterBuilder(kInfoType, nullptr);
        fwx::SetFilterBuilder(kEmptyType, nullptr);
    }
};

TEST_F(FerrowInfo, ImageInfoCutsValuesAndChecksArgumentsFirst)
{
    const fwx_image_desc desc = Desc(5, 3, 4, FWX_COMPONENT_TYPE_FLOAT32);
    fwx_image image = nullptr;
    ASSERT_EQ(fwxContextCreateImage(m_ctx, &desc, nullptr, &image), FWX_SUCCESS) << LastError();

    size_t size = 0;
    // Zero size with null data is the way to ask for the size alone; zero size with a buffer is
    // refused further down.
    EXPECT_EQ(fwxImageGetInfo(image, FWX_IMAGE_DESC, 0, nullptr, &size), FWX_SUCCESS);
    EXPECT_EQ(size, 28u);
    fwx_image_desc whole{};
    EXPECT_EQ(fwxImageGetInfo(image, FWX_IMAGE_DESC, sizeof(whole), &whole, nullptr), FWX_SUCCESS);
    EXPECT_EQ(std::memcmp(&whole, &desc, sizeof(desc)), 0);

    uint32_t words[7];
    // The fill pattern shows where writing stops. A size of 12 covers three words, so the fourth
    // must keep 0xABABABAB while the reported size is still the full 28.
    std::memset(words, 0xAB, sizeof(words));
    EXPECT_EQ(fwxImageGetInfo(image, FWX_IMAGE_DESC, 12, words, &size), FWX_SUCCESS);
    EXPECT_EQ(size, 28u);
    EXPECT_EQ(words[0], 5u);
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(words[2], desc.depth);
    EXPECT_EQ(words[3], 0xABABABABu);

    // Starting from all ones, a cut to 4 bytes replaces just the low half on a little-endian
    // machine: 5 * 3 * 4 channels * 4 bytes = 240 there, and the high half stays 0xFFFFFFFF.
    uint64_t bytes = ~0ull;
    EXPECT_EQ(fwxImageGetInfo(image, FWX_IMAGE_DATA_SIZEBYTE, 4, &bytes, &size), FWX_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(bytes, 0xFFFFFFFF00000000ull | (5u * 3 * 4 * 4));

    struct Failure {
        fwx_uint key;
        size_t size;
        bool data, sizeRet;
        fwx_int status;
        const char* message;
    };
    // The first two rows share an unknown key, 0x303 or 771. With both pointers null the answer is
    // the pointer error, which proves that check runs before the key is examined.
    const Failure failures[] = {
        {0x303, 8, true, true, FWX_ERROR_INVALID_PARAMETER_TYPE, "Unexpected value of image_info: 771"},
        {0x303, 8, false, false, FWX_ERROR_INVALID_PARAMETER, "Argument data and size_ret are null"},
        {FWX_IMAGE_DESC, 0, true, true, FWX_ERROR_INVALID_PARAMETER, "Argument size is zero"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.message);
        uint64_t buffer = 0;
        EXPECT_EQ(fwxImageGetInfo(image, f.key, f.size, f.data ? &buffer : nullptr, f.sizeRet ? &size : nullptr),
                  f.status);
        EXPECT_NE(LastError().find(f.message), std::string::npos) << LastError();
    }
    // Live handles of another kind, a filter and then the context, are cast to an image. Both must
    // be recognised as not being images and answered with a status.
    fwx_image_filter filter = Filter(kEmptyType);
    EXPECT_EQ(fwxImageGetInfo(reinterpret_cast<fwx_image>(filter), FWX_IMAGE_DESC, 0, nullptr, &size), FWX_ERROR_INVALID_IMAGE);
    EXPECT_EQ(fwxImageGetInfo(reinterpret_cast<fwx_image>(m_ctx), FWX_IMAGE_DESC, 0, nullptr, &size), FWX_ERROR_INVALID_IMAGE);
}

TEST_F(FerrowInfo, FilterInfoCopiesNumbersAndTextsCut)
{
    fwx_image_filter filter = Filter(kInfoType);
    size_t size = 0;
    EXPECT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_DESCRIPTION, 0, nullptr, &size), FWX_SUCCESS);
    EXPECT_EQ(size, 21u);
    char text[32];
    EXPECT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_DESCRIPTION, 21, text, nullptr), FWX_SUCCESS);
    EXPECT_STREQ(text, kDescription);
    std::memset(text, 'x', sizeof(text));
    // A cut text still ends in a terminator: 8 bytes hold the seven characters of "Twenty " and a
    // zero, and the ninth byte keeps its 'x'.
    EXPECT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_DESCRIPTION, 8, text, &size), FWX_SUCCESS);
    EXPECT_EQ(std::string(text, 9), std::string("Twenty ") + '\0' + 'x');

    // Numbers are cut bytewise, unlike texts. Two bytes of the value 3 replace the low half,
    // giving 0xABAB0003.
    uint32_t type = 0xABABABAB;
    EXPECT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_TYPE, 2, &type, &size), FWX_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, 0xABAB0000u | kInfoType);
    uint32_t count = 0;
    EXPECT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_PARAMETER_COUNT, 4, &count, nullptr), FWX_SUCCESS);
    EXPECT_EQ(count, 4u);

    EXPECT_EQ(fwxImageFilterGetInfo(filter, 3, 4, &count, nullptr), FWX_ERROR_INVALID_PARAMETER_TYPE);
    EXPECT_NE(LastError().find("Unexpected value of filter_info: 3"), std::string::npos) << LastError();
    // The same unknown key as above, now with both pointers null, gives the parameter error, so
    // filters follow the same order of checks as images.
    EXPECT_EQ(fwxImageFilterGetInfo(filter, 3, 0, nullptr, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_TYPE, 0, &count, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_NE(LastError().find("Argument size is zero"), std::string::npos) << LastError();
    EXPECT_EQ(fwxImageFilterGetInfo(reinterpret_cast<fwx_image_filter>(m_ctx), FWX_IMAGE_FILTER_TYPE, 4, &count, nullptr), FWX_ERROR_INVALID_FILTER);
}

TEST_F(FerrowInfo, ParameterInfoByIndex)
{
    fwx_image_filter filter = Filter(kInfoType);
    size_t size = 0;
    char text[16];
    EXPECT_EQ(fwxParameterGetInfo(filter, 0, FWX_PARAMETER_NAME_STRING, sizeof(text), text, &size), FWX_SUCCESS);
    EXPECT_STREQ(text, "colour");
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(fwxParameterGetInfo(filter, 0, FWX_PARAMETER_DESCRIPTION, sizeof(text), text, nullptr), FWX_SUCCESS);
    EXPECT_STREQ(text, "A colour");
    // Made without a description: the empty text, never a null one.
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(fwxParameterGetInfo(filter, 1, FWX_PARAMETER_DESCRIPTION, sizeof(text), text, &size), FWX_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(text[0], '\0');

    // Types and value addresses: 3 floats (2), signed (12), float list (20).
    struct Case {
        fwx_uint index, type;
    };
    const Case cases[] = {{0, 2}, {1, 12}, {2, 20}, {3, 20}};
    // A value query yields the address of the stored value and not the value itself, hence 8 bytes
    // for each type. The pointers are kept and read after the loop.
    const void* addresses[4] = {};
    for (const Case& c : cases) {
        uint32_t type = 0;
        EXPECT_EQ(fwxParameterGetInfo(filter, c.index, FWX_PARAMETER_TYPE, 4, &type, &size), FWX_SUCCESS);
        EXPECT_EQ(type, c.type) << c.index;
        EXPECT_EQ(fwxParameterGetInfo(filter, c.index, FWX_PARAMETER_VALUE, 8, &addresses[c.index], &size),
                  FWX_SUCCESS);
        EXPECT_EQ(size, 8u);
    }
    ASSERT_NE(addresses[0], nullptr);
    const float* colour = static_cast<const float*>(addresses[0]);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[2], 3.0f);
    // Setting the parameter must write into the storage already handed out: the address fetched
    // earlier is read again without a new query and has to show 7, 8, 9.
    ASSERT_EQ(fwxImageFilterSetParameter3f(filter, "colour", 7, 8, 9), FWX_SUCCESS) << LastError();
    EXPECT_EQ(colour[0], 7.0f);
    EXPECT_EQ(colour[1], 8.0f);
    EXPECT_EQ(colour[2], 9.0f);
    ASSERT_NE(addresses[1], nullptr);
    EXPECT_EQ(*static_cast<const fwx_int*>(addresses[1]), -5);
    ASSERT_NE(addresses[2], nullptr);
    EXPECT_EQ(static_cast<const float*>(addresses[2])[1], 5.0f);
    EXPECT_EQ(addresses[3], nullptr);  // an empty list

    // Index checked before the key; the last index is accepted.
    uint32_t type = 0;
    EXPECT_EQ(fwxParameterGetInfo(filter, 3, FWX_PARAMETER_TYPE, 4, &type, nullptr), FWX_SUCCESS);
    // Index 4 equals the parameter count, the first one out of range. The key 0x1206 is also
    // unknown, yet the index error wins; with index 0 the same key gives the type error, printed
    // as 4614.
    EXPECT_EQ(fwxParameterGetInfo(filter, 4, 0x1206, 4, &type, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_NE(LastError().find("FWX_ERROR_INVALID_PARAMETER"), std::string::npos) << LastError();
    EXPECT_EQ(fwxParameterGetInfo(filter, 0, 0x1206, 4, &type, nullptr), FWX_ERROR_INVALID_PARAMETER_TYPE);
    EXPECT_NE(LastError().find("Unexpected value of param_info: 4614"), std::string::npos) << LastError();
}

TEST_F(FerrowInfo, FilterWithoutParametersAnswersEveryParameterQueryWithAnError)
{
    fwx_image_filter filter = Filter(kEmptyType);
    // Starts at a value the query cannot leave by accident, so reading 0 proves that the count was
    // written.
    uint32_t count = 99;
    EXPECT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_PARAMETER_COUNT, 4, &count, nullptr), FWX_SUCCESS);
    EXPECT_EQ(count, 0u);
    // Stepping through the keys relies on their values being consecutive from name to value. Index
    // 0 is already out of range here because the count is 0.
    for (fwx_uint key = FWX_PARAMETER_NAME_STRING; key <= FWX_PARAMETER_VALUE; ++key) {
        uint64_t buffer = 0;
        EXPECT_EQ(fwxParameterGetInfo(filter, 0, key, 8, &buffer, nullptr), FWX_ERROR_INVALID_PARAMETER) << key;
    }
}

// Catalogue types as a host discovers them: texts byte for byte, a parameter
// declared without a description answering "", an empty list a null value.
TEST_F(FerrowInfo, CatalogueTypesAnswerTheirOwnTexts)
{
    struct Case {
        unsigned type;
        const char* description;
        fwx_uint index;
        const char* name;
        const char* parameterDescription;
    };
    // These types keep their catalogue builders, since the fixture replaces only types 1 and 3.
    // Index is the parameter's place in the order its builder adds them, so reordering parameters
    // there breaks this table.
    const Case cases[] = {
        {19, "Calculates production of the images.", 1, "inputsNum", ""},
        {49, "Calculates multiplation of an image per a scalar.", 0, "scalar", "multiplicator parameter"},
        {80, "Add images.", 2, "LHS", "Left hand side parameter (BUFFER/VECTOR)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        fwx_image_filter filter = Filter(c.type);
        ASSERT_NE(filter, nullptr);
        char text[128];
        size_t size = 0;
        EXPECT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_DESCRIPTION, sizeof(text), text, &size), FWX_SUCCESS);
        EXPECT_STREQ(text, c.description);
        // The size counts the terminator, so the empty parameter description of type 19 is
        // reported as 1 and not 0.
        EXPECT_EQ(size, std::strlen(c.description) + 1);
        EXPECT_EQ(fwxParameterGetInfo(filter, c.index, FWX_PARAMETER_NAME_STRING, sizeof(text), text, nullptr),
                  FWX_SUCCESS);
        EXPECT_STREQ(text, c.name);
        EXPECT_EQ(fwxParameterGetInfo(filter, c.index, FWX_PARAMETER_DESCRIPTION, sizeof(text), text, &size),
                  FWX_SUCCESS);
        EXPECT_STREQ(text, c.parameterDescription);
        EXPECT_EQ(size, std::strlen(c.parameterDescription) + 1);
    }
    fwx_image_filter mult = Filter(19);
    const void* inputs = reinterpret_cast<const void*>(0x1);
    // A list of handles answers differently from a float list: empty, it still gives a non-null
    // address, where the empty float list in the index test gives null.
    EXPECT_EQ(fwxParameterGetInfo(mult, 0, FWX_PARAMETER_VALUE, sizeof(inputs), &inputs, nullptr), FWX_SUCCESS);
    EXPECT_NE(inputs, nullptr);  // the (empty) list of handles itself
}

TEST_F(FerrowInfo, TextureImageChecksArgumentsAndNeedsACurrentOpenGlContext)
{
    // A recognisable non-null value, so that the check after the last call can tell that a failed
    // creation leaves the output handle untouched.
    fwx_image image = reinterpret_cast<fwx_image>(0x1);
    EXPECT_EQ(fwxContextCreateImageFromOpenGlTexture(nullptr, kTexture2d, 0, 1, &image), FWX_ERROR_INVALID_CONTEXT);
    // There is no current OpenGL context here either, yet the answer is the parameter error, so
    // arguments are checked before the context is looked for.
    EXPECT_EQ(fwxContextCreateImageFromOpenGlTexture(m_ctx, kTexture2d, 0, 1, nullptr), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_NE(LastError().find("Argument out_image is null"), std::string::npos) << LastError();
    // No OpenGL context on this thread: refused before any OpenGL call.
    const size_t objects = fwx::g_fwxObjects.size();
    EXPECT_EQ(fwxContextCreateImageFromOpenGlTexture(m_ctx, kTexture2d, 0, 1, &image), FWX_ERROR_INVALID_GL_TEXTURE);
    EXPECT_EQ(image, reinterpret_cast<fwx_image>(0x1));
    // An unchanged count means the refused call left no partly made image in the registry.
    EXPECT_EQ(fwx::g_fwxObjects.size(), objects);
}

} // namespace infoentries
