// Model files and buffers reach the importer their extension or format
// names; missing files, directories, unknown extensions and formats are
// refused before any importer runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "graph/LoadGraph.h"
#include "Thrown.h"

namespace {

using QND::AbstractOp;
using QND::Graph;
using QndTest::Thrown;

// What the recording importers saw: which entry ran and with what.
struct Call
{
    // One of the kName texts below, which tells the importers apart.
    std::string entry;
    // The path for a file importer, the content for a buffer or string importer.
    std::string argument;
};
// Shared by all the recorders, which are plain functions and have no object to write to. SetUp
// empties it, and loops empty it again before each case that counts calls.
std::vector<Call> g_calls;

// The name is a template argument, so each name makes a separate function with the plain signature
// the importer table needs.
template <const char* kName>
Graph<AbstractOp> RecordFile(const char* path)
{
    g_calls.push_back({kName, path});
    return {};
}

template <const char* kName>
Graph<AbstractOp> RecordBuffer(const void* data, unsigned long size)
{
    // Built from pointer and size, so zero bytes inside the data do not cut the record short.
    g_calls.push_back({kName, std::string(static_cast<const char*>(data), size)});
    return {};
}

template <const char* kName>
Graph<AbstractOp> RecordString(const std::string& text)
{
    g_calls.push_back({kName, text});
    return {};
}

// Named arrays at namespace scope, because a string literal cannot be a template argument.
constexpr char kTfBinary[] = "TF binary file", kTfText[] = "TF text file", kOnnxBinary[] = "ONNX binary file",
               kOnnxText[] = "ONNX text file", kTfBuffer[] = "TF buffer", kTfString[] = "TF string",
               kOnnxBuffer[] = "ONNX buffer", kOnnxString[] = "ONNX string";

// Filled by position: files before buffers, TF before ONNX, binary before text. Entries of equal
// signature could be swapped without a compile error, and the tests below would then report the
// wrong importer.
constexpr QND::GraphImporters kRecording = {
    &RecordFile<kTfBinary>,    &RecordFile<kTfText>,      &RecordFile<kOnnxBinary>,    &RecordFile<kOnnxText>,
    &RecordBuffer<kTfBuffer>, &RecordString<kTfString>, &RecordBuffer<kOnnxBuffer>, &RecordString<kOnnxString>,
};

// Gives each test an empty call list and a scratch directory that is removed afterwards.
class QndLoadGraph : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_calls.clear();
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        m_dir = std::filesystem::temp_directory_path() / ("qnd_load_graph_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string File(const std::string& name)
    {
        const std::string path = (m_dir / name).string();
        // The temporary stream closes at the end of this statement, so the byte is on disk before
        // a loader opens the file.
        std::ofstream(path) << "x";
        return path;
    }

    std::filesystem::path m_dir;
};

TEST_F(QndLoadGraph, FilesGoToTheImporterOfTheirExtension)
{
    const struct
    {
        // The text after the last dot decides, so "a.b.onnx" is ONNX. The name ".pb" counts as an
        // extension too, although std::filesystem would see none in it.
        const char* name;
        const char* entry;
    } cases[] = {{"net.pb", kTfBinary},        {"net.pbtxt", kTfText}, {"net.onnx", kOnnxBinary},
                 {"net.onnxtxt", kOnnxText}, {"a.b.onnx", kOnnxBinary}, {".pb", kTfBinary}};
    for (const auto& c : cases) {
        g_calls.clear();
        const std::string path = File(c.name);
        QND::LoadGraphFromFile(path.c_str(), kRecording);
        ASSERT_EQ(g_calls.size(), 1u) << c.name;
        EXPECT_EQ(g_calls[0].entry, c.entry);
        EXPECT_EQ(g_calls[0].argument, path);
    }
}

TEST_F(QndLoadGraph, MissingDirectoriesAndUnknownExtensionsAreRefused)
{
    // A directory with a known extension, which shows that the name alone is not enough.
    std::filesystem::create_directories(m_dir / "net.pb");
    const std::string directory = (m_dir / "net.pb").string();
    // Never created, and its extension is unknown too. The expected error is the missing file, so
    // existence is checked before the extension.
    const std::string missing = (m_dir / "net.xyz").string();
    // These files exist and fail on the extension: it is case-sensitive, and in net.pb.gz the last
    // part counts.
    const std::string upper = File("net.PB"), gz = File("net.pb.gz"), bare = File("net");
    const struct
    {
        std::string path;
        _qnd_status status;
        std::string text;
    } cases[] = {
        {directory, QND_ERROR_FILE, "Model file not found: " + directory},
        {missing, QND_ERROR_FILE, "Model file not found: " + missing},
        {"", QND_ERROR_FILE, "Model file not found: "},
        {upper, QND_ERROR_BAD_PARAMETER, "Unsupported file type: " + upper},
        {gz, QND_ERROR_BAD_PARAMETER, "Unsupported file type: " + gz},
        {bare, QND_ERROR_BAD_PARAMETER, "Unsupported file type: " + bare},
    };
    for (const auto& c : cases) {
        const auto [status, text] = Thrown([&] { QND::LoadGraphFromFile(c.path.c_str(), kRecording); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(text, c.text);
    }
    // Checked once after the loop, since no case may have reached an importer.
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(QndLoadGraph, BuffersGoToTheImporterOfTheirFormat)
{
    // The zero bytes would end a C string after 'a', so a text importer fed without the size would
    // get one byte of six.
    const char data[] = {'a', 0, 'b', 0, 0, 'c'};
    const struct
    {
        // Raw numbers, so the values of the format enumeration are pinned as well.
        int format;
        const char* entry;
    } cases[] = {{400, kTfBuffer}, {410, kTfString}, {420, kOnnxBuffer}, {430, kOnnxString}};
    for (const auto& c : cases) {
        g_calls.clear();
        QND::LoadGraphFromBuffer(data, sizeof data, static_cast<_qnd_graph_format>(c.format), kRecording);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].entry, c.entry);
        // Exactly `size` bytes, NULs included.
        EXPECT_EQ(g_calls[0].argument, std::string(data, sizeof data));
    }
    g_calls.clear();
    // An empty buffer is not refused by the loader; it goes on to the importer, which has to judge
    // it.
    QND::LoadGraphFromBuffer(nullptr, 0, QND_GRAPH_FORMAT_ONNX_TEXT, kRecording);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].argument, "");

    // Numbers beside and between the valid ones, since 401 must not be rounded to its neighbour
    // 400. The message gives the number as passed.
    for (int format : {0, 401, 440, -400}) {
        const auto [status, text] = Thrown(
            [&] { QND::LoadGraphFromBuffer(data, sizeof data, static_cast<_qnd_graph_format>(format), kRecording); });
        EXPECT_EQ(status, QND_ERROR_BAD_PARAMETER);
        EXPECT_EQ(text, "Unsupported buffer type: " + std::to_string(format));
    }
}

// The default importers: the ONNX importer reads the file (one byte that
// is no model), the TensorFlow importer the empty buffer (no nodes).
TEST_F(QndLoadGraph, DefaultImporters)
{
    // The file exists and has a known extension, so the error must come from the importer itself.
    const std::string path = File("net.onnx");
    EXPECT_EQ(Thrown([&] { QND::LoadGraphFromFile(path.c_str()); }),
              std::make_pair(QND_ERROR_PARSE, "Error reading file: " + path));
    EXPECT_EQ(Thrown([] { QND::LoadGraphFromBuffer("", 0, QND_GRAPH_FORMAT_TF_BINARY); }),
              std::make_pair(QND_ERROR_PARSE, std::string("The graph has no nodes")));
}

} // namespace
