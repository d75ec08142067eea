// What the call recorders write into a trace: the record of every entry when
// its first handle is null, exact records of creations and of the context,
// plug-in registration, data sizes of arrays, by-name setters, and the faults
// the recorders guard against (null arrays and out-parameters, data blobs of
// another thread, deleting a null object).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include <Kaltor.h>

#include "../EntryCalls.h"
#include "../Materials/MaterialTestSupport.h"
#include "../TraceFolder.h"
#include "TraceRecordShape.h"

namespace {

namespace fs = std::filesystem;

// Gives a handle as sixteen hex digits without the 0x, as the trace uses them in its variable
// names: the shape at 0x10 appears as shape_0x0000000000000010. The tests add the type prefix and
// the 0x themselves.
std::string Hex(const void* handle) { return Logger::n2hexstr(reinterpret_cast<uintptr_t>(handle), 16); }

// Each search resumes one character after the last hit, so overlapping matches count too. It
// serves where a plain find would not notice that a line was written twice.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// ---- Every entry with a null first handle ---------------------------------------------------

struct NullCase {
    // Shown in failure messages, and used as the expected name when the entry's spec has no
    // written name of its own.
    const char* name;
    TraceRecord::EntryId id;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    kzr_status (*call)();
};

// One table row made from a single token, which serves as text, as enumerator and as function, so
// the three cannot disagree. The row ends in its own comma; entries that expand to nothing
// therefore leave no stray comma in the table.
#define KZR_NULL_CASE_FOR_STANDARD(name) \
    NullCase{#name, TraceRecord::EntryId::name, [] { return CallWithNulls(&::name); }},
#define KZR_NULL_CASE_FOR_SPECIAL KZR_NULL_CASE_FOR_STANDARD
#define KZR_NULL_CASE_FOR_DELETE KZR_NULL_CASE_FOR_STANDARD
// Entries of these two frames expand to nothing: they get no row, and the test below says nothing
// about them.
#define KZR_NULL_CASE_FOR_UNTRACED(name)
#define KZR_NULL_CASE_FOR_PLUGIN(name)
// These two kinds drop their entries whatever the frame is.
#define KZR_NULL_CASE_KIND_None(frame, name)
#define KZR_NULL_CASE_KIND_FrameBufferList(frame, name)
// The second choice, made by frame: the frame is pasted onto KZR_NULL_CASE_FOR_, which either
// gives a row or drops the entry.
#define KZR_NULL_CASE_KIND_HANDLE(frame, name) KZR_NULL_CASE_FOR_##frame(name)
// The handle kinds are aliases without parameters: once replaced, the HANDLE macro takes the
// argument list that follows. A kind that is new in KzrEntries.inc needs a line in this group, or
// the table does not compile.
#define KZR_NULL_CASE_KIND_Context KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_Scene KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_Camera KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_Image KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_FrameBuffer KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_Shape KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_Light KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_MaterialSystem KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_MaterialNode KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_PostEffect KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_Composite KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_Buffer KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_HeteroVolume KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_Curve KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_Grid KZR_NULL_CASE_KIND_HANDLE
#define KZR_NULL_CASE_KIND_Object KZR_NULL_CASE_KIND_HANDLE

// KZR_ENTRY is defined just for this include, so the table follows the entry list by itself. Of
// its parameters only the name, the frame and the kind matter here: the kind picks the first
// macro, the frame the second.
const NullCase kNullCases[] = {
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) KZR_NULL_CASE_KIND_##kind(frame, name)
#include "KzrEntries.inc"
#undef KZR_ENTRY
};

TEST(TraceRecorders, NullFirstHandleLeavesOnlyTheStartRecordOfEachEntry)
{
    using TraceRecord::Start;
    TraceFolder trace;
    for (const NullCase& entry : kNullCases) {
        SCOPED_TRACE(entry.name);
        // One trace serves all entries, so the record of a single call is what the pages gained
        // during it. This relies on the pages only growing.
        const std::string before = trace.Pages();
        EXPECT_EQ(entry.call(), KZR_ERROR_INVALID_PARAMETER);
        const std::string record = trace.Pages().substr(before.size());
        const TraceRecord::Spec& spec = TraceRecord::SpecOf(entry.id);
        // Some entries are recorded under another name than the one called; the spec then gives
        // the name to look for.
        const std::string written = spec.writtenName ? spec.writtenName : entry.name;

        // The call has just returned an error, yet its record must carry no failure line when the
        // first handle is null.
        EXPECT_EQ(record.find("FAILED"), std::string::npos) << record;
        switch (spec.start) {
        case Start::Call:
        case Start::CallUnlessTracingSwitch:
        case Start::Hand:
            // An entry whose end is written by hand may leave no call line at all, and then
            // nothing more is asked of it. In all other cases the line must stand exactly once,
            // which also catches a start and an end that both write it.
            if (spec.end != TraceRecord::End::Hand || record.find("status = ") != std::string::npos) {
                EXPECT_EQ(Count(record, "status = " + written + "("), 1u) << record;
                EXPECT_NE(record.find(");  KZRTRACE_CHECK\r\n"), std::string::npos) << record;
            }
            break;
        case Start::Commented:
            // Searching backwards from position 0 can match only at the very beginning, so this
            // asks that the record starts with the text. The three commented forms differ just in
            // what precedes the name, down to the space after the slashes in the last one.
            EXPECT_EQ(record.rfind("//" + written + "(", 0), 0u) << record;
            break;
        case Start::CommentedStatus:
            EXPECT_EQ(record.rfind("//status = " + written + "(", 0), 0u) << record;
            break;
        case Start::CommentedRaw:
            EXPECT_EQ(record.rfind("// status = " + written + "(", 0), 0u) << record;
            break;
        case Start::CreationComment:
            // Compared as a whole: the creation comment must be there, and no call line may follow
            // it.
            EXPECT_EQ(record, spec.comment);
            break;
        case Start::Empty:
            EXPECT_EQ(record, "");
            break;
        }
        // The first handle is written in the null form of its type.
        if (spec.start == Start::Call || spec.start == Start::CallUnlessTracingSwitch) {
            // Asked of these two forms only; the commented, hand-written and empty ones are not
            // held to it.
            EXPECT_NE(record.find("NULL"), std::string::npos) << record;
        }
    }
}

TEST(TraceRecorders, NullArraysAndMatricesAreWrittenInTheirNullForms)
{
    TraceFolder trace;
    // The hooks are called directly on the global recorder, so these tests choose the status and
    // the arguments freely and need no engine.
    KzrTrace2& t = KzrContext::g_trace2;
    // A handle made from a number. It points to no object; the test needs it only for the 0x10 in
    // the expected names.
    const auto shape = reinterpret_cast<kzr_shape_t>(uintptr_t{0x10});
    t.kzrShapeSetTransform_trace_start(shape, 1, nullptr);
    // The counts here and in the next two calls are not zero while the arrays are null, so a hook
    // that trusted the count alone would read through a null pointer.
    t.kzrShapeSetMaterialFaces_trace_end(0, shape, nullptr, nullptr, 3);
    t.kzrShapeSetVertexValue_trace_end(0, shape, 0, nullptr, nullptr, 4);
    t.kzrContextCreateMeshEx_trace_end(0, nullptr, nullptr, 3, 12, nullptr, 0, 0, nullptr, 0, 0, 2, nullptr, nullptr,
                                       nullptr, nullptr, 4, nullptr, 4, nullptr, nullptr, nullptr, 1, nullptr);
    const std::string pages = trace.Pages();
    EXPECT_NE(pages.find("status = kzrShapeSetTransform(shape_0x0000000000000010,true,(kzr_float*)0);"),
              std::string::npos);
    // A given matrix would be declared as an array first; a null one must leave no such
    // declaration.
    EXPECT_EQ(pages.find("float_P16_"), std::string::npos);
    EXPECT_NE(pages.find("// pData1 not used - null argument.\r\n"), std::string::npos);
    EXPECT_NE(pages.find("// pData2 not used - null argument.\r\n"), std::string::npos);
    EXPECT_NE(pages.find("// ppData1 not used - null argument.\r\n"), std::string::npos);
    // No out-parameter: nothing is declared, the replay passes none.
    EXPECT_NE(pages.find(",(kzr_shape*)NULL);  KZRTRACE_CHECK\r\n"), std::string::npos);
    // Creations normally add a line that names the new object. Without an out-parameter there is
    // no handle to name.
    EXPECT_EQ(pages.find("kzrObjectSetName"), std::string::npos);
    // Only the shape that the trace never saw made is declared (null), so
    // that the replay compiles.
    EXPECT_EQ(trace.Variables(), "//variables list\r\nkzr_shape shape_0x0000000000000010 = NULL;\r\n");
}

TEST(TraceRecorders, DeletingANullObjectWritesOnlyItsCall)
{
    TraceFolder trace;
    EXPECT_EQ(kzrObjectDelete(nullptr), KZR_ERROR_INVALID_PARAMETER);
    const std::string pages = trace.Pages();
    EXPECT_NE(pages.find("status = kzrObjectDelete(NULL);  KZRTRACE_CHECK\r\n"), std::string::npos);
    // The call line ends in (NULL); and so does not match this text. What must be missing is an
    // assignment that resets the variable of a deleted object, since a null handle has no
    // variable.
    EXPECT_EQ(pages.find("=NULL;"), std::string::npos);
}

// ---- Exact records with the test engine ----------------------------------------------------------

class TraceRecordsWithEngine : public MaterialTest
{
};

TEST_F(TraceRecordsWithEngine, SceneCreationAndMaterialNodeCreation)
{
    // Opened after the fixture has made its context and material system, so the trace knows these
    // two only as arguments of the calls below.
    TraceFolder trace;
    const kzr_context_t ctx = ContextHandle(context);
    kzr_scene_t scene = nullptr;
    ASSERT_EQ(kzrContextCreateScene(ctx, &scene), KZR_SUCCESS);
    kzr_material_node_t node = nullptr;
    ASSERT_EQ(kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, &node), KZR_SUCCESS);
    trace.Stop();

    // The expected text holds addresses, which differ from run to run, so they are taken from the
    // handles just made.
    const std::string s = Hex(scene), n = Hex(node);
    // One search for the whole text, not one per line: both creations must follow each other
    // directly, each with its naming line right behind it. A record written in between would fail
    // the test.
    EXPECT_NE(trace.Pages().find("//Scene creation\r\n"
                                 "status = kzrContextCreateScene(context_0x" + Hex(ctx) + ",&scene_0x" + s +
                                 ");  KZRTRACE_CHECK\r\n"
                                 "status = kzrObjectSetName (scene_0x" + s + ",\"scene_0x" + s +
                                 "\"); KZRTRACE_CHECK// added by tracing for debug\r\n"
                                 "status = kzrMaterialSystemCreateNode(materialsystem_0x" + Hex(system) +
                                 ",KZR_MATERIAL_NODE_DIFFUSE,&materialnode_0x" + n + ");  KZRTRACE_CHECK\r\n"
                                 "status = kzrObjectSetName (materialnode_0x" + n + ",\"materialnode_0x" + n +
                                 "\"); KZRTRACE_CHECK// added by tracing for debug\r\n"),
              std::string::npos)
        << trace.Pages();
    // The call lines take the address of these variables, so the replay compiles only if each one
    // is declared in the variables list.
    const std::string variables = trace.Variables();
    EXPECT_NE(variables.find("kzr_scene scene_0x" + s + " = NULL;\r\n"), std::string::npos);
    EXPECT_NE(variables.find("kzr_material_node materialnode_0x" + n + " = NULL;\r\n"), std::string::npos);
    kzrObjectDelete(node);
    kzrObjectDelete(scene);
}

// A failing call on an object whose context holds a last-error text: its
// failure line names the call and the status, and nothing of the context.
TEST_F(TraceRecordsWithEngine, FailureLineCarriesNoContextText)
{
    // Made before the trace opens, so that the pages do not contain the creation of the scene.
    kzr_scene_t scene = nullptr;
    ASSERT_EQ(kzrContextCreateScene(ContextHandle(context), &scene), KZR_SUCCESS);
    TraceFolder trace;
    ASSERT_EQ(kzrSceneAttachLight(scene, nullptr), KZR_ERROR_INVALID_PARAMETER);
    trace.Stop();
    const std::string pages = trace.Pages();
    // The call line and its failure line are searched as one text, so the failure must come
    // straight after the call it belongs to.
    EXPECT_NE(pages.find("status = kzrSceneAttachLight(scene_0x" + Hex(scene) +
                         ",(kzr_light)NULL);  KZRTRACE_CHECK\r\n"
                         "// WARNING : kzrSceneAttachLight FAILED with error : KZR_ERROR_INVALID_PARAMETER\r\n"),
              std::string::npos)
        << pages;
    EXPECT_EQ(pages.find("CONTEXT_LAST_ERROR_MESSAGE"), std::string::npos) << pages;
    kzrObjectDelete(scene);
}

TEST_F(TraceRecordsWithEngine, ContextRecordInBothVariants)
{
    // The current version is recorded by its macro name and with the property list; the older
    // number 0x200106 is recorded as a number and, as the call below passes null, without
    // properties.
    for (const kzr_int version : {kzr_int{KZR_API_VERSION}, kzr_int{0x200106}}) {
        SCOPED_TRACE(version);
        TraceFolder trace;
        const kzr_int ids[] = {0};
        // A list that holds nothing but its terminating null. It is still recorded, as an array of
        // one element.
        const kzr_context_properties_t* const props[] = {nullptr};
        kzr_context_t made = nullptr;
        const kzr_status status = kzrCreateContext(version, ids, 1, KZR_CREATION_FLAGS_ENABLE_CPU,
                                                   version == KZR_API_VERSION ? props : nullptr, "cache", &made);
        trace.Stop();
        const std::string c = Hex(made);
        // Used in the KZRTRACE_DEV branch only. The other branch always spells the version as a
        // number, 0x200107 for the current one, so that part of the record does not change with
        // the header it is compiled against.
        const std::string versionText = version == KZR_API_VERSION ? "(kzr_int)KZR_API_VERSION,"
                                                                   : "(kzr_int)0x0000000000200106,";
        const std::string props1 = version == KZR_API_VERSION ? "(kzr_context_properties*)context_properties1"
                                                              : "(kzr_context_properties*)0";
        // The two branches differ in more than the version: the first passes 0 for the cache path,
        // the second the recorded text. Their plug-in lists carry the suffixes 0 and 1, while the
        // property array stands once and serves both. The last line depends on the status, so a
        // refused creation is expected to add its warning after the shared check.
        const std::string expected =
            "\r\n//Context creation\r\n#if defined(KZRTRACE_DEV)\r\n" +
            std::string(version == KZR_API_VERSION ? "kzr_context_properties context_properties1[1];\r\n"
                                                     "context_properties1[0] =  (kzr_context_properties)0 ;\r\n"
                                                   : "") +
            "kzr_int tarnelPluginIDlist_0[1] = { tarnelPluginID_0x0000};\r\n"
            "status = kzrCreateContext(" + versionText +
            "(kzr_int*)&tarnelPluginIDlist_0,(size_t)1,KZR_CREATION_FLAGS_ENABLE_CPU | 0," + props1 +
            ",0,&context_0x" + c + ");\r\n"
            "#else\r\n"
            "kzr_int tarnelPluginIDlist_1[1] = { tarnelPluginID_0x0000};\r\n"
            "status = kzrCreateContext(" +
            (version == KZR_API_VERSION ? "(kzr_int)0x0000000000200107," : "(kzr_int)0x0000000000200106,") +
            "(kzr_int*)&tarnelPluginIDlist_1,(size_t)1,KZR_CREATION_FLAGS_ENABLE_CPU | 0," + props1 +
            ",(kzr_char*)\"cache\",&context_0x" + c + ");\r\n"
            "#endif\r\nKZRTRACE_CHECK\r\n\r\n" +
            (status == KZR_SUCCESS ? "" : "// WARNING : kzrCreateContext FAILED with error : KZR_ERROR_INVALID_API_VERSION\r\n");
        const std::string pages = trace.Pages();
        EXPECT_NE(pages.find(expected), std::string::npos) << pages << "\n---- expected\n" << expected;
        // A refused creation may leave no context, and deleting null would be an error of its own.
        if (made)
            kzrObjectDelete(made);
    }
}

TEST(TraceRecorders, PluginRegistrationOnSuccessAndOnFailure)
{
    {
        // Ids are given out by this shared manager. Emptying it makes the next plug-in number 0,
        // whatever earlier tests registered. The block ends the lock before the registration
        // calls.
        std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
        KzrContext::g_pluginManager.Clear();
    }
    TraceFolder trace;
    const int id = kzrRegisterPlugin(TEST_ENGINE_A);
    // Asserted, because the id is part of the variable name expected below, tarnelPluginID_0x0000.
    ASSERT_EQ(id, 0);
    EXPECT_EQ(kzrRegisterPlugin("/no/such/plugin.so"), -1);
    trace.Stop();
    const std::string pages = trace.Pages();
    EXPECT_NE(pages.find(std::string("tarnelPluginID_0x0000 = kzrRegisterPlugin((kzr_char*)\"") + TEST_ENGINE_A +
                         "\");  KZRTRACE_CHECK\r\n"),
              std::string::npos)
        << pages;
    // A failed registration has no kzr_status to report, so its line differs from the usual
    // warning: it gives the return value -1.
    EXPECT_NE(pages.find("kzrRegisterPlugin((kzr_char*)\"/no/such/plugin.so\");  KZRTRACE_CHECK\r\n"
                         "ERROR : kzrRegisterPlugin FAILED : returns -1\r\n"),
              std::string::npos)
        << pages;
    EXPECT_NE(trace.Variables().find("kzr_int tarnelPluginID_0x0000 = NULL;\r\n"), std::string::npos);
    // Leaves the shared manager empty again, so that tests which run later do not find this
    // plug-in registered.
    std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
    KzrContext::g_pluginManager.Clear();
}

TEST_F(TraceRecordsWithEngine, ByNameSettersAreRecordedByKeyAndUnknownNamesNotAtAll)
{
    kzr_material_node_t node = nullptr;
    ASSERT_EQ(kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, &node), KZR_SUCCESS);
    TraceFolder trace;
    EXPECT_EQ(kzrMaterialNodeSetInputF(node, "color", 1, 0.5f, 0, 1), KZR_SUCCESS);
    // A snapshot between the two calls, which separates what the known name wrote from what the
    // unknown one adds.
    const std::string afterKnown = trace.Pages();
    EXPECT_EQ(kzrMaterialNodeSetInputF(node, "no such input", 1, 1, 1, 1), KZR_ERROR_INVALID_PARAMETER);
    trace.Stop();
    EXPECT_NE(afterKnown.find("status = kzrMaterialNodeSetInputFByKey(materialnode_0x" + Hex(node) +
                              ",KZR_MATERIAL_INPUT_COLOR,(kzr_float)1.000000f,(kzr_float)0.500000f,"
                              "(kzr_float)0.000000f,(kzr_float)1.000000f);  KZRTRACE_CHECK\r\n"),
              std::string::npos)
        << afterKnown;
    // The search is case-sensitive: KZR_MATERIAL_INPUT_COLOR does not match, the name passed by
    // the host would.
    EXPECT_EQ(afterKnown.find("color"), std::string::npos);
    // The earlier text must stay as it was, and the next search starts where it ends, so it sees
    // only what the refused call may have written.
    EXPECT_EQ(trace.Pages().substr(0, afterKnown.size()), afterKnown);
    EXPECT_EQ(trace.Pages().find("kzrMaterialNodeSetInputFByKey", afterKnown.size()), std::string::npos);
    kzrObjectDelete(node);
}

// ---- Data sizes ----------------------------------------------------------------------------------

// The size of the blob `name` as the replay allocates it, or "" when none.
std::string BlobSize(const std::string& pages, const std::string& name)
{
    // For pData1 this looks for "pData1 = realloc(pData1," and returns what stands before the
    // closing bracket, such as 48. Searching from the back gives the latest allocation when the
    // same holder was filled more than once.
    const std::string head = name + " = realloc(" + name + ",";
    const size_t at = pages.rfind(head);
    if (at == std::string::npos)
        return "";
    const size_t start = at + head.size();
    return pages.substr(start, pages.find(')', start) - start);
}

// The record stores exactly the packed pixels that creation read, whatever
// the pitches say (a huge row pitch once made the record read far past the
// host's pixels); pitches that do not fit the rows are shown as a comment,
// so the replay still builds. A refused creation stores no pixels.
TEST(TraceRecorders, ImageDataIsWhatCreationRead)
{
    KzrTrace2& t = KzrContext::g_trace2;
    // Far more than the 64 bytes the largest case stores, yet far less than the huge row pitch
    // below would reach.
    const unsigned char pixels[4096] = {};
    const auto ctx = reinterpret_cast<kzr_context_t>(uintptr_t{0x20});
    kzr_image_t out = reinterpret_cast<kzr_image_t>(uintptr_t{0x30});
    struct Case {
        int status;
        kzr_image_desc desc;
        // The expected blob size as text; empty when no blob may be written.
        const char* size;
        // The comment expected for pitches that do not fit; null where the case makes no claim
        // about one.
        const char* warning;
    };
    // The fields are width, height, depth, row pitch and slice pitch, where a pitch of 0 means
    // packed. With 4 one-byte components, a 4 x 2 image has 16 bytes per row and 32 in all. A row
    // pitch of 8 is less than those 16, and a slice pitch of 16 less than the 32, hence the two
    // warnings; the size stored stays 32.
    const Case cases[] = {
        {0, {4, 2, 1, 0, 0}, "32", nullptr},  // 4 x 4 bytes per row, 2 rows
        {0, {4, 2, 1, 20, 0}, "32", nullptr}, // padded rows: creation reads them packed
        {0, {4, 2, 2, 0, 0}, "64", nullptr},  // two slices
        {0, {4, 2, 1, 0xFFFFFFF0u, 0}, "32", nullptr},
        {0, {4, 2, 1, 8, 48}, "32", "// WARNING : WRONG ROW PITCH: image_depth=1 image_row_pitch=8 image_slice_pitch=48"},
        {0, {4, 2, 1, 0, 16}, "32", "// WARNING : WRONG SLICE PITCH: image_depth=1 image_row_pitch=0 image_slice_pitch=16"},
        {KZR_ERROR_INVALID_PARAMETER, {4, 2, 1, 0, 0}, "", nullptr},
    };
    for (const Case& c : cases) {
        // Opened anew for each case, since the data file is compared with the size of a single
        // image.
        TraceFolder trace;
        t.kzrContextCreateImage_trace_end(c.status, ctx, kzr_image_format{4, KZR_COMPONENT_TYPE_UINT8}, &c.desc, pixels,
                                          &out);
        const std::string pages = trace.Pages();
        EXPECT_EQ(BlobSize(pages, "pData1"), c.size) << pages;
        if (c.warning) {
            EXPECT_NE(pages.find(c.warning), std::string::npos) << pages;
        }
        EXPECT_EQ(pages.find("#error"), std::string::npos) << pages;
        EXPECT_NE(pages.find(std::string("//size in data file for this image: ") + (*c.size ? c.size : "0")),
                  std::string::npos);
        // The data file must hold the pixels and nothing else. The size is converted only when it
        // is not empty, as std::stoull throws on an empty string.
        EXPECT_EQ(trace.DataFileSize(), *c.size ? std::stoull(c.size) : 0u);
    }
}

// A refused call has read none of its arrays, whatever sizes it was given:
// its record stores none of the host's bytes (once, a refused image from
// memory given 4 bytes and a size of 2^33 copied the host's stack into the
// data file), and the replay passes null arrays.
TEST(TraceRecorders, RefusedCallsStoreNoHostBytes)
{
    KzrTrace2& t = KzrContext::g_trace2;
    // The only bytes that really exist. The sizes passed below claim far more, so a hook that
    // copied by size would run past this array.
    const unsigned char four[4] = {1, 2, 3, 4};
    const auto ints = reinterpret_cast<const kzr_int*>(four);
    const auto floats = reinterpret_cast<const kzr_float*>(four);
    const auto ctx = reinterpret_cast<kzr_context_t>(uintptr_t{0x20});
    const auto shape = reinterpret_cast<kzr_shape_t>(uintptr_t{0x10});
    // 2^33 does not fit into 32 bits, so a size cut down on its way into the record would show up
    // as 0.
    const size_t huge = size_t{1} << 33;
    TraceFolder trace;
    kzr_image_t image = nullptr;
    t.kzrContextCreateImageFromFileMemory_trace_end(KZR_ERROR_INVALID_IMAGE, ctx, ".png", four, huge, &image);
    t.kzrShapeSetMaterialFaces_trace_end(KZR_ERROR_INVALID_PARAMETER, shape, nullptr, ints, huge);
    t.kzrShapeSetVertexValue_trace_end(KZR_ERROR_INVALID_PARAMETER, shape, 0, ints, floats, 0x7FFFFFFF);
    t.kzrHeteroVolumeSetDensityLookup_trace_end(KZR_ERROR_INVALID_PARAMETER,
                                                reinterpret_cast<kzr_hetero_volume_t>(uintptr_t{0x70}), floats,
                                                0xFFFFFFFFu);
    const kzr_buffer_desc desc = {0xFFFFFFFFu, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 0xFFFF};
    kzr_buffer_t buffer = nullptr;
    t.kzrContextCreateBuffer_trace_end(KZR_ERROR_INVALID_PARAMETER, ctx, &desc, four, &buffer);
    kzr_shape_t mesh = nullptr;
    t.kzrContextCreateMesh_trace_end(KZR_ERROR_INVALID_PARAMETER, ctx, floats, huge, 12, nullptr, 0, 0, nullptr, 0, 0,
                                     ints, 4, nullptr, 0, nullptr, 0, ints, 1, &mesh);
    const std::string pages = trace.Pages();
    EXPECT_EQ(trace.DataFileSize(), 0u);
    EXPECT_EQ(pages.find("realloc"), std::string::npos) << pages;
    EXPECT_NE(pages.find("//size in data file for this image: 0\r\n"), std::string::npos) << pages;
    // The size is recorded as the host gave it, 8589934592, although nothing was stored for it.
    EXPECT_NE(pages.find("(size_t)8589934592,&image_0x"), std::string::npos) << pages;
    // Each call is still recorded, followed by its failure line.
    EXPECT_EQ(Count(pages, "FAILED with error"), 6u) << pages;
    EXPECT_EQ(Count(pages, "status = kzrShapeSetMaterialFaces(shape_0x0000000000000010,"), 1u) << pages;
}

// The context record is written by the end hook in one piece: the start hook
// writes nothing, so no record of another thread and no page change can fall
// between its "#if" and its "#endif".
TEST(TraceRecorders, ContextRecordIsOnePiece)
{
    KzrTrace2& t = KzrContext::g_trace2;
    TraceFolder trace;
    const kzr_int plugins[1] = {0};
    kzr_context_t context = nullptr;
    const std::string before = trace.Pages();
    // The start hook gets the same arguments as the end hook, so it would have everything it needs
    // to write a record too early.
    t.kzrCreateContext_trace_start(KZR_API_VERSION, plugins, 1, 0, nullptr, nullptr, &context);
    EXPECT_EQ(trace.Pages(), before);
    t.kzrCreateContext_trace_end(KZR_ERROR_INVALID_API_VERSION, KZR_API_VERSION, plugins, 1, 0, nullptr, nullptr,
                                 &context);
    const std::string record = trace.Pages().substr(before.size());
    // The record must begin with this text, so nothing may come between the state before the call
    // and the opening of the block.
    EXPECT_EQ(record.rfind("\r\n//Context creation\r\n#if defined(KZRTRACE_DEV)\r\n", 0), 0u) << record;
    EXPECT_NE(record.find("#else\r\n"), std::string::npos);
    // The failure line stands after the #endif, outside both branches, so it is there whichever
    // branch the replay compiles.
    EXPECT_NE(record.find("#endif\r\nKZRTRACE_CHECK\r\n\r\n// WARNING : kzrCreateContext FAILED"), std::string::npos)
        << record;
}

TEST(TraceRecorders, MeshDataSizesIncludingAMeshWithoutFaces)
{
    KzrTrace2& t = KzrContext::g_trace2;
    const float vertices[12] = {};
    const kzr_int indices[6] = {0, 1, 2, 0, 2, 3};
    const kzr_int faces[2] = {3, 3};
    const auto ctx = reinterpret_cast<kzr_context_t>(uintptr_t{0x20});
    kzr_shape_t out = reinterpret_cast<kzr_shape_t>(uintptr_t{0x40});
    {
        TraceFolder trace;
        // No argument gives the number of indices; it is the sum of the face sizes, 3 + 3 = 6. The
        // sizes follow: 4 vertices of 12 bytes are 48, 6 indices 24 and 2 faces 8, together 80.
        t.kzrContextCreateMesh_trace_end(0, ctx, vertices, 4, 12, nullptr, 0, 0, nullptr, 0, 0, indices, 4, nullptr,
                                         0, nullptr, 0, faces, 2, &out);
        const std::string pages = trace.Pages();
        EXPECT_EQ(BlobSize(pages, "pData1"), "48");
        EXPECT_EQ(BlobSize(pages, "pData4"), "24");
        EXPECT_EQ(BlobSize(pages, "pData7"), "8");
        EXPECT_NE(pages.find("//size in data file for this mesh: 80\r\n//number of indices: 6\r\n"), std::string::npos)
            << pages;
    }
    {
        // No faces: no indices; one coordinate layer whose index list is empty.
        TraceFolder trace;
        const float* layers[1] = {vertices};
        const size_t counts[1] = {2};
        const kzr_int strides[1] = {8};
        const kzr_int* layerIndices[1] = {indices};
        // The index and face arrays are given, but the face count is 0, so both have no size. This
        // is reported in other words than a null argument. Stored are 48 bytes of vertices, 2 x 8
        // = 16 of the coordinate layer, 8 for its count and 4 for each of the two strides: 80
        // again, by another sum.
        t.kzrContextCreateMeshEx_trace_end(0, ctx, vertices, 4, 12, nullptr, 0, 0, nullptr, 0, 0, 1, layers, counts,
                                           strides, indices, 4, nullptr, 0, layerIndices, strides, faces, 0, &out);
        const std::string pages = trace.Pages();
        EXPECT_NE(pages.find("ppData1[0] = malloc(16);"), std::string::npos) << pages;
        // The layer's index list was passed as a pointer, but without indices it is replayed as
        // null.
        EXPECT_NE(pages.find("ppData2[0] = NULL;"), std::string::npos) << pages;
        EXPECT_NE(pages.find("// WARNING : pData6 has no size.\r\n"), std::string::npos);
        EXPECT_NE(pages.find("// WARNING : pData9 has no size.\r\n"), std::string::npos);
        EXPECT_EQ(BlobSize(pages, "pData4"), "8");
        EXPECT_EQ(BlobSize(pages, "pData5"), "4");
        EXPECT_EQ(BlobSize(pages, "pData8"), "4");
        EXPECT_NE(pages.find("//number of indices: 0\r\n"), std::string::npos);
        EXPECT_NE(pages.find("//size in data file for this mesh: 80\r\n"), std::string::npos) << pages;
    }
}

TEST(TraceRecorders, CurveGridAndLookupDataSizes)
{
    KzrTrace2& t = KzrContext::g_trace2;
    const float floats[400] = {};
    const kzr_uint indices[300] = {};
    const kzr_int segments[8] = {};
    const auto ctx = reinterpret_cast<kzr_context_t>(uintptr_t{0x20});
    // The flag changes the size of one array only, pData3, so both values run through the same
    // checks.
    for (const kzr_uint flag : {0u, 1u}) {
        TraceFolder trace;
        kzr_curve_t curve = reinterpret_cast<kzr_curve_t>(uintptr_t{0x50});
        // The holders follow the order of the arrays: 8 vertices of 16 bytes are 128, 10 indices
        // 40, and for the 3 curves 8 bytes each give 24 and 4 bytes each 12. pData3 holds 3 floats
        // without the flag and 5 with it.
        t.kzrContextCreateCurve_trace_end(0, ctx, &curve, 8, floats, 16, 10, 3, indices, floats, floats, segments,
                                          flag);
        const std::string pages = trace.Pages();
        EXPECT_EQ(BlobSize(pages, "pData1"), "128");
        EXPECT_EQ(BlobSize(pages, "pData2"), "40");
        EXPECT_EQ(BlobSize(pages, "pData3"), flag ? "20" : "12");
        EXPECT_EQ(BlobSize(pages, "pData4"), "24");
        EXPECT_EQ(BlobSize(pages, "pData5"), "12");
    }
    // The topology decides the size of one index: 100 indices of three 32-bit values take 1200
    // bytes, 100 of one 64-bit value 800. The first case uses up the whole array of 300 values.
    for (const auto& [topology, bytes] : {std::pair{KZR_GRID_INDICES_TOPOLOGY_XYZ_S32, "1200"},
                                          std::pair{KZR_GRID_INDICES_TOPOLOGY_I_U64, "800"}}) {
        TraceFolder trace;
        kzr_grid_t grid = reinterpret_cast<kzr_grid_t>(uintptr_t{0x60});
        t.kzrContextCreateGrid_trace_end(0, ctx, &grid, 4, 4, 4, indices, 100, topology, floats, 400, 0);
        const std::string pages = trace.Pages();
        EXPECT_EQ(BlobSize(pages, "pData1"), bytes);
        // The size of the grid data is given in bytes, not in floats, so 400 stays 400.
        EXPECT_EQ(BlobSize(pages, "pData2"), "400");
    }
    {
        TraceFolder trace;
        t.kzrHeteroVolumeSetDensityLookup_trace_end(0, reinterpret_cast<kzr_hetero_volume_t>(uintptr_t{0x70}), floats,
                                                    5);
        const std::string pages = trace.Pages();
        // 5 entries of three floats take 5 x 3 x 4 = 60 bytes, while the call line keeps the count
        // of 5.
        EXPECT_EQ(BlobSize(pages, "pData1"), "60");
        EXPECT_NE(pages.find(",(const kzr_float*)(pData1),(kzr_uint)5);"), std::string::npos);
    }
}

// A record written by another thread during a curve's creation cannot take
// the data holders the curve's call line reads: the curve's arrays are stored
// with its call line.
TEST(TraceRecorders, CurveArraysStandNextToTheirCallLine)
{
    KzrTrace2& t = KzrContext::g_trace2;
    TraceFolder trace;
    const float floats[64] = {};
    const kzr_uint indices[8] = {};
    const auto ctx = reinterpret_cast<kzr_context_t>(uintptr_t{0x20});
    kzr_curve_t curve = reinterpret_cast<kzr_curve_t>(uintptr_t{0x50});
    t.kzrContextCreateCurve_trace_start(ctx, &curve, 4, floats, 16, 8, 2, indices, floats, floats, nullptr, 0);
    // Stands in for the other thread: a complete record that fills pData1 between the start and
    // the end of the curve's creation.
    t.kzrHeteroVolumeSetDensityLookup_trace_end(0, reinterpret_cast<kzr_hetero_volume_t>(uintptr_t{0x70}), floats, 1);
    t.kzrContextCreateCurve_trace_end(0, ctx, &curve, 4, floats, 16, 8, 2, indices, floats, floats, nullptr, 0);
    const std::string pages = trace.Pages();
    const size_t lookup = pages.find("kzrHeteroVolumeSetDensityLookup(");
    // 4 vertices of 16 bytes are 64. The lookup's single entry takes 12 bytes in the same holder,
    // so this text can only be the curve's.
    const size_t curveBlob = pages.find("pData1 = realloc(pData1,64);");
    const size_t curveCall = pages.find("status = kzrContextCreateCurve(");
    // Must be asserted first: npos is the largest value, and the comparisons below would hold
    // against it.
    ASSERT_NE(curveCall, std::string::npos);
    EXPECT_LT(lookup, curveBlob);
    EXPECT_LT(curveBlob, curveCall);
    // The curve's next array is also stored before the call line, not just the first one.
    EXPECT_EQ(pages.find("realloc", curveBlob + 1) < curveCall, true);
}

} // namespace
