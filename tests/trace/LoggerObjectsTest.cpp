// Object records: variable declarations and resets, untyped object arguments,
// copies of loaded files and the export comments.

#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace tracetest;

namespace
{
// First line of the variables file. The tests append the expected declarations to it and compare
// the whole file, so an extra, missing or reordered declaration fails as well.
const std::string kVariablesHead = "//variables list\r\n";
} // namespace

// The first creation at an address declares a variable in the variables file. The second one of
// the same kind writes an assignment to NULL into the page instead, because a second declaration
// of the same name would not compile.
TEST(TraceObjects, SecondObjectAtAnAddressResetsTheDeclaredVariable)
{
    TracingLogger trace;
    const void* scene = address(0x55D0C3A2F000);
    trace->Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_SCENE, scene);
    // The reset ends with a semicolon and no line break, so the call that follows continues on the
    // same line. The address is padded to 16 digits, 0x55D0C3A2F000 giving 0x000055D0C3A2F000.
    EXPECT_EQ(trace.output(1,
                           [&](Logger& l) {
                               l.Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_SCENE, scene);
                               l.printTrace("status = ");
                           }),
              "scene_0x000055D0C3A2F000 = NULL;status = ");
    // Still one declaration after two creations.
    EXPECT_EQ(trace.file("kzrTrace_variables.h"), kVariablesHead + "kzr_scene scene_0x000055D0C3A2F000 = NULL;\r\n");
}

// An address can be reused by an object of another kind. The older declaration stays, since
// earlier lines of the trace may use it, while the untyped argument takes the name of the latest
// kind.
TEST(TraceObjects, NewKindAtAnAddressAddsADeclarationAndRenamesUntypedArguments)
{
    TracingLogger trace;
    const void* object = address(0x7000);
    trace->Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_SHAPE, object);
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg__kzr_undef(object); }), "shape_0x0000000000007000");
    trace->Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_LIGHT, object);
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg__kzr_undef(object); }), "light_0x0000000000007000");
    // Both variables remain, in the order of creation, although they carry the same digits: the
    // prefix keeps the names apart.
    EXPECT_EQ(trace.file("kzrTrace_variables.h"), kVariablesHead + "kzr_shape shape_0x0000000000007000 = NULL;\r\n" +
                                                      "kzr_light light_0x0000000000007000 = NULL;\r\n");
}

// A typed handle argument always names a declared variable, so that the
// replay compiles whatever the host passed: its own variable for a handle of
// the expected kind, the variable of its real kind cast to the expected type
// for a handle of another kind, and a new variable of the expected kind,
// declared null, for a handle the trace never saw made.
TEST(TraceObjects, TypedHandleArgumentsAlwaysNameADeclaredVariable)
{
    TracingLogger trace;
    const void* camera = address(0x5000);
    const void* stranger = address(0x6000);
    trace->Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_CAMERA, camera);
    trace->Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_CONTEXT, address(0x4000));
    // Expected file content after the two creations. It is compared again after each group of
    // arguments to show which of them add a declaration and which do not.
    const std::string declared = kVariablesHead + "kzr_camera camera_0x0000000000005000 = NULL;\r\n" +
                                 "kzr_context context_0x0000000000004000 = NULL;\r\n";
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg__kzr_camera(camera); }), "camera_0x0000000000005000");
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg__kzr_context(address(0x4000)); }),
              "context_0x0000000000004000");
    // Null is written as a typed constant and needs no variable, so the file below is unchanged.
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg__kzr_context(nullptr); }), "(kzr_context)NULL");
    EXPECT_EQ(trace.file("kzrTrace_variables.h"), declared);

    // The address is known as a camera, so its existing variable is cast and no context variable
    // is declared for it.
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg__kzr_context(camera); }),
              "(kzr_context)camera_0x0000000000005000");
    EXPECT_EQ(trace.file("kzrTrace_variables.h"), declared);

    // The first use of the unknown handle declares the variable and the second finds it, so both
    // give the same name and the file gains one line, not two.
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg__kzr_light(stranger); }), "light_0x0000000000006000");
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg__kzr_light(stranger); }), "light_0x0000000000006000");
    EXPECT_EQ(trace.file("kzrTrace_variables.h"), declared + "kzr_light light_0x0000000000006000 = NULL;\r\n");
}

TEST(TraceObjects, EveryKindIsDeclaredWithItsTypeAndPrefix)
{
    // Pairs a kind with the start of its declaration, up to the point where the 16 address digits
    // follow.
    struct Kind
    {
        Logger::TRACE_ADDRESS_TYPE type;
        const char* declaration;
    };
    const Kind kinds[] = {
        {Logger::TRACE_ADDRESS_LIGHT, "kzr_light light_0x"},
        {Logger::TRACE_ADDRESS_IMAGE, "kzr_image image_0x"},
        {Logger::TRACE_ADDRESS_CAMERA, "kzr_camera camera_0x"},
        {Logger::TRACE_ADDRESS_FRAMEBUFFER, "kzr_framebuffer framebuffer_0x"},
        {Logger::TRACE_ADDRESS_SCENE, "kzr_scene scene_0x"},
        {Logger::TRACE_ADDRESS_SHAPE, "kzr_shape shape_0x"},
        {Logger::TRACE_ADDRESS_MATERIAL_SYSTEM, "kzr_material_system materialsystem_0x"},
        {Logger::TRACE_ADDRESS_MATERIAL_NODE, "kzr_material_node materialnode_0x"},
        {Logger::TRACE_ADDRESS_CONTEXT, "kzr_context context_0x"},
        {Logger::TRACE_ADDRESS_POST_EFFECT, "kzr_post_effect posteffect_0x"},
        {Logger::TRACE_ADDRESS_COMPOSITE, "kzr_composite composite_0x"},
        {Logger::TRACE_ADDRESS_BUFFER, "kzr_buffer buffer_0x"},
        {Logger::TRACE_ADDRESS_HETERO_VOLUME, "kzr_hetero_volume heterovolume_0x"},
        {Logger::TRACE_ADDRESS_CURVE, "kzr_curve curve_0x"},
        {Logger::TRACE_ADDRESS_LUT, "kzr_lut lut_0x"},
        {Logger::TRACE_ADDRESS_GRID, "kzr_grid grid_0x"},
    };
    TracingLogger trace;
    std::string expected = kVariablesHead;
    // Each kind gets an address of its own, 0x1000, 0x1010 and so on, so that no creation replaces
    // the record of an earlier one.
    uintptr_t next = 0x1000;
    for (const Kind& kind : kinds)
    {
        const void* object = address(next);
        trace->Trace__NewObObjectCreated(kind.type, object);
        // The digits come from the logger's own helper, with 16 as the width: 0x1000 becomes
        // 0000000000001000.
        const std::string digits = Logger::n2hexstr<uint64_t>(next, 16);
        expected += std::string(kind.declaration) + digits + " = NULL;\r\n";
        // The variable name is what follows the space: in "kzr_light light_0x" the space is at
        // index 9, so the name starts at 10 and reads "light_0x".
        const std::string name = std::string(kind.declaration).substr(std::string(kind.declaration).find(' ') + 1);
        EXPECT_EQ(trace.output(1, [&](Logger& l) { l.TraceArg__kzr_undef(object); }), name + digits);
        next += 0x10;
    }
    // Compared once after the loop, so it also checks that the declarations keep the order of
    // creation.
    EXPECT_EQ(trace.file("kzrTrace_variables.h"), expected);
}

// Covers the values that do not fit the usual naming: plug-in ids, a kind outside the known ones
// and addresses without a record.
TEST(TraceObjects, PluginIdsAndUnknownAddresses)
{
    TracingLogger trace;
    // Id 0 is written with four digits, while any other id here, such as 5 on the next line, gets
    // the full 16.
    trace->Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_PLUGIN_ID, address(0));
    trace->Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_PLUGIN_ID, address(5));
    // The value 42 matches no known kind. The creation is still recorded, with question marks in
    // place of the type and the prefix.
    trace->Trace__NewObObjectCreated(static_cast<Logger::TRACE_ADDRESS_TYPE>(42), address(0x30));
    EXPECT_EQ(trace.file("kzrTrace_variables.h"), kVariablesHead + "kzr_int tarnelPluginID_0x0000 = NULL;\r\n" +
                                                      "kzr_int tarnelPluginID_0x0000000000000005 = NULL;\r\n" +
                                                      "kzr_??? ???_0x0000000000000030 = NULL;\r\n");
    // A plug-in id is not an address: the untyped form does not know it.
    EXPECT_EQ(trace.output(1, [](Logger& l) { l.TraceArg__kzr_undef(address(5)); }), "(??]????_0x0000000000000005");
    // This address has a record, but of an unknown kind, and so gets a shorter run of question
    // marks than the address without a record above. The two cases can be told apart in a trace.
    EXPECT_EQ(trace.output(1, [](Logger& l) { l.TraceArg__kzr_undef(address(0x30)); }), "(?]???_0x0000000000000030");
    EXPECT_EQ(trace.output(1, [](Logger& l) { l.TraceArg__kzr_undef(nullptr); }), "NULL");
}

// Fills three kinds of state in the first trace, namely object kinds, the frame buffer of a
// context and the image number, then checks that the second trace starts without them.
TEST(TraceObjects, RecordsAreForgottenAtTheNextStart)
{
    TracingLogger trace;
    const void* scene = address(0x40);
    trace->Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_SCENE, scene);
    trace->Trace__kzrContextSetAOV(address(0xC0), 0, address(0xF0));
    // Uses up image number 0 in the first trace, so that seeing img_00000 again further down
    // proves the number was reset.
    trace->Trace__CommentPossibilityExport_contex(address(0xC0));
    trace->StopTrace();
    trace->StartTrace();
    // The restart has moved the output on to page 2, and the scene from the first trace is now an
    // unknown address.
    EXPECT_EQ(trace.output(2, [&](Logger& l) { l.TraceArg__kzr_undef(scene); }), "(??]????_0x0000000000000040");
    // With the old record gone this counts as a first creation, so it writes a declaration and not
    // a reset. The file holds one head and one line, which shows that it was begun anew and not
    // appended to.
    trace->Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_SCENE, scene);
    EXPECT_EQ(trace.file("kzrTrace_variables.h"), kVariablesHead + "kzr_scene scene_0x0000000000000040 = NULL;\r\n");
    EXPECT_EQ(trace.output(2, [](Logger& l) { l.Trace__CommentPossibilityExport_contex(address(0xC0)); }),
              "//kzrFrameBufferSaveToFile(unknownFrameBuffer, \"img_00000.png\"); // <-- uncomment if you want "
              "export image\r\n\r\n");
}

// The comment names the frame buffer last set for output 0 of the context. The image number is
// shared by all contexts and rises with each comment, whether or not a frame buffer is known.
TEST(TraceObjects, ExportCommentsNameTheColourFrameBuffer)
{
    TracingLogger trace;
    const void* context = address(0xC0);
    const std::string tail = "); // <-- uncomment if you want export image\r\n\r\n";
    // No output has been set for this context yet, hence the placeholder name. The comment still
    // takes number 0, so the next one starts at 1.
    EXPECT_EQ(trace.output(1, [&](Logger& l) { l.Trace__CommentPossibilityExport_contex(context); }),
              "//kzrFrameBufferSaveToFile(unknownFrameBuffer, \"img_00000.png\"" + tail);

    trace->Trace__kzrContextSetAOV(context, 0, address(0xF0));
    trace->Trace__kzrContextSetAOV(context, 1, address(0xF8)); // not the colour output: ignored
    // A null frame buffer is recorded as such: it later gives a typed NULL and not the placeholder
    // for a context that was never seen.
    trace->Trace__kzrContextSetAOV(address(0xD0), 0, nullptr);
    EXPECT_EQ(trace.output(1,
                           [&](Logger& l) {
                               l.Trace__CommentPossibilityExport_contex(context);
                               l.Trace__CommentPossibilityExport_contex(context);
                               l.Trace__CommentPossibilityExport_contex(address(0xD0));
                           }),
              "//kzrFrameBufferSaveToFile(framebuffer_0x00000000000000F0, \"img_00001.png\"" + tail +
                  "//kzrFrameBufferSaveToFile(framebuffer_0x00000000000000F0, \"img_00002.png\"" + tail +
                  "//kzrFrameBufferSaveToFile((kzr_framebuffer)NULL, \"img_00003.png\"" + tail);
}

TEST(TraceObjects, LoadedFilesAreCopiedIntoTheTraceFolder)
{
    TempFolder sources;
    // A dot in the folder name, to show that the extension is looked for in the last path
    // component only.
    fs::create_directories(sources.path() / "tex.old");
    // Carriage return, line feed, the 0x1A byte and the null byte added next would be changed or
    // cut off by a text mode or C string copy.
    std::string binary = "PNG\r\n\x1a\n";
    // Appended by count, because a null byte inside a literal would end the string there.
    binary += std::string(1, '\0');
    binary += std::string(200000, 'z'); // more than one copy buffer
    writeFile(sources.path() / "wood.png", binary);
    writeFile(sources.path() / "tex.old" / "wood", "plain");

    TracingLogger trace;
    // A source path and the name the copy must get.
    struct CopyCase
    {
        std::string path;
        std::string name;
    };
    // The order matters: the number in each name is the position in this table. The extension is
    // kept from the last dot on, dot included, if it comes after the last slash or backslash. So
    // "ab." keeps a bare dot, ".abc" is kept whole, and "dir.d\\file" has none.
    const CopyCase cases[] = {
        {(sources.path() / "wood.png").string(), "kzrTrace_dataFile_0.png"},
        {(sources.path() / "tex.old" / "wood").string(), "kzrTrace_dataFile_1"},
        {"ab", "kzrTrace_dataFile_2"},
        {"ab.", "kzrTrace_dataFile_3."},
        {"x.y", "kzrTrace_dataFile_4.y"},
        {".abc", "kzrTrace_dataFile_5.abc"},
        {"dir.d\\file", "kzrTrace_dataFile_6"},
    };
    for (const CopyCase& c : cases)
    {
        // Starts from a marker value, so a call that fails to set the name cannot pass by chance.
        std::string name = "unchanged";
        trace->ImportFileInTraceFolders(c.path.c_str(), name);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_TRUE(fs::exists(trace.folder.path() / name)) << c.path; // a missing source gives an empty copy
    }
    EXPECT_EQ(trace.file("kzrTrace_dataFile_0.png"), binary);
    EXPECT_EQ(trace.file("kzrTrace_dataFile_1"), "plain");
    EXPECT_EQ(trace.file("kzrTrace_dataFile_2"), "");

    std::string name = "unchanged";
    // A null path leaves the name alone and takes no number: the seven cases used 0 to 6, and the
    // next copy below gets 7.
    trace->ImportFileInTraceFolders(nullptr, name);
    EXPECT_EQ(name, "unchanged");

    // The numbering runs on across traces, and a destination that cannot be
    // created uses its number up.
    trace->StopTrace();
    trace->StartTrace();
    // This folder does not exist, so the destination cannot be opened, yet the name is still
    // handed out.
    trace->SetTracingFolder((trace.folder.path() / "missing").c_str());
    trace->ImportFileInTraceFolders((sources.path() / "wood.png").c_str(), name);
    EXPECT_EQ(name, "kzrTrace_dataFile_7.png");
    // The folder can be changed while a trace runs, and the next copy goes to the new place.
    trace->SetTracingFolder(trace.folder.path().c_str());
    trace->ImportFileInTraceFolders((sources.path() / "wood.png").c_str(), name);
    EXPECT_EQ(name, "kzrTrace_dataFile_8.png");
    EXPECT_EQ(trace.file("kzrTrace_dataFile_8.png"), binary);
    // The failed copy was not made up for later in the valid folder.
    EXPECT_FALSE(fs::exists(trace.folder.path() / "kzrTrace_dataFile_7.png"));
}

// Only regular files are copied, and only up to the cap: a device never ends
// and a pipe without writer never opens, and both once hung the copy. Such a
// source leaves an empty copy, as a missing one does.
TEST(TraceObjects, OnlyRegularFilesUpToTheCapAreCopied)
{
    TempFolder sources;
    const fs::path pipe = sources.path() / "pipe.png";
    // Asserted, because without the pipe the case would only repeat the one of a missing source.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path large = sources.path() / "large.exr";
    {
        // The temporary stream is closed at the end of this statement, so the file exists and is
        // complete before it is resized.
        std::ofstream(large, std::ios::binary).put('x');
        // One byte over the cap is the smallest size that must be refused.
        fs::resize_file(large, Logger::kMaxCopiedFileBytes + 1); // sparse: no disk space used
    }
    const fs::path capped = sources.path() / "capped.hdr";
    writeFile(capped, "fits");

    TracingLogger trace;
    // A device, a pipe, a folder and an oversized file. Their order fixes the numbers in the
    // expected names, and each refused source still takes one.
    const std::pair<fs::path, std::string> cases[] = {
        {"/dev/zero", "kzrTrace_dataFile_0"},
        {pipe, "kzrTrace_dataFile_1.png"},
        {sources.path(), "kzrTrace_dataFile_2"},
        {large, "kzrTrace_dataFile_3.exr"},
    };
    for (const auto& [path, expected] : cases)
    {
        std::string name;
        trace->ImportFileInTraceFolders(path.c_str(), name);
        EXPECT_EQ(name, expected) << path;
        EXPECT_EQ(trace.file(expected), "") << path;
    }
    std::string name;
    // A small regular file is still copied in full after the four refused ones.
    trace->ImportFileInTraceFolders(capped.c_str(), name);
    EXPECT_EQ(trace.file(name), "fits");
}

// Calls made before the start must leave no trace later, neither as a file nor as state that shows
// up once tracing runs.
TEST(TraceObjects, NothingIsRecordedWhileTracingIsOff)
{
    TempFolder folder;
    // A plain logger, since tracing has to be off at first.
    Logger logger;
    logger.SetTracingFolder(folder.path().c_str());
    std::string name = "unchanged";
    logger.ImportFileInTraceFolders("/etc/hostname", name);
    // If this were recorded, the export comment written after the start would name
    // framebuffer_0x00000000000000F0 and not the placeholder.
    logger.Trace__kzrContextSetAOV(address(0xC0), 0, address(0xF0));
    logger.StartTrace();
    logger.Trace__CommentPossibilityExport_contex(address(0xC0));
    // The trace is still running, so the page must be flushed before it is read from disk.
    logger.Trace__FlushAllFiles();
    EXPECT_EQ(name, "unchanged");
    const std::string page = readFile(folder.path() / "kzrTrace_play1.cpp");
    EXPECT_NE(page.find("unknownFrameBuffer"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.path() / "kzrTrace_dataFile_0"));
}
