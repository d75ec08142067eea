// The call trace as processes leave it: each case runs one child of this
// program with the tracing variables it needs (tracing is decided once per
// process) and looks at what the child left in its base folder. The last
// case builds the project with CMake and replays it.
#include "ChildProcess.h"

#include "trace/ProjectText.h"
#include "trace/Registry.h"
#include "trace/Store.h"
#include "trace/Tracer.h"

#include <Ferrow.h>
#include <Ferrow_cl.h>
#include <kvn/Clew.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, so a missing
// file shows up as a failed comparison in the caller.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces an existing file and reports no error; the parent notices a bad write when it checks
// the size of what it reads back.
void WriteFile(const fs::path& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Splits at newlines and drops them. Blank lines inside the text stay as empty strings, but a
// final newline adds no extra item: "a\n\nb\n" gives three lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    // The length is tested first because the subtraction is unsigned and would wrap around for a
    // text shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A list given with '|' between its items, as CMake takes it.
std::string CMakeList(std::string items)
{
    for (char& c : items)
        if (c == '|')
            c = ';';
    return items;
}

// Counts matches that do not overlap, since the search resumes behind each one. `part` must not be
// empty, or the search would stay at the same place.
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A uniquely named folder that lives as long as the object. Its path stays empty when the folder
// could not be made, which the parent fixture checks before using it.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the
        // result is kept only on success.
        std::string pattern = (fs::temp_directory_path() / "ferrow-trace-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder()
    {
        // The overload with an error code keeps the destructor from throwing when something in the
        // folder cannot be removed.
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Parent and child tests are in the same program, and this decides which half runs: each fixture
// skips itself on the other side. Only the presence of the variable counts, not its value.
bool IsChild()
{
    return std::getenv("FERROW_TRACE_CHILD") != nullptr;
}

// Runs the child test `name` with `variables` set; the child removes the
// variables listed in FERROW_TRACE_UNSET before its first call.
childprocess::ChildRun RunTraced(const std::string& name, std::vector<std::pair<std::string, std::string>> variables)
{
    // The mark that makes IsChild true in the new process. Without it the child would skip its
    // test and leave no trace.
    variables.emplace_back("FERROW_TRACE_CHILD", "1");
    return childprocess::RunChild("FerrowTraceChild." + name, variables);
}

// The project folders in `base`.
std::vector<fs::path> Projects(const fs::path& base)
{
    std::vector<fs::path> found;
    // With an error code, a base folder that cannot be opened gives an empty list instead of an
    // exception. The folders come in no particular order.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(base, error))
        if (entry.path().filename().string().rfind("fwx-trace-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

fwx_image_desc Desc(uint32_t width, uint32_t height, uint32_t components, uint32_t type, uint32_t rowPitch = 0)
{
    // Fields that are not set stay zero, and the traced text of a descriptor is expected to show
    // those zeros.
    fwx_image_desc desc{};
    desc.image_width = width;
    desc.image_height = height;
    desc.row_pitch = rowPitch;
    desc.num_components = components;
    desc.type = type;
    return desc;
}

// The C++ text the tracer is expected to write for the descriptor of the GammaCorrection child. It
// appears in both image creations and inside the Load expression, so it must follow any change to
// that child's image.
const char* const kDescription640 = "AsPtr<fwx_image_desc>((uint32_t)(640), (uint32_t)(480), (uint32_t)(0), "
                                    "(uint32_t)(0), (uint32_t)(0), (uint32_t)(4), FWX_COMPONENT_TYPE_UINT8).get()";

// ---- The children ------------------------------------------------------------

class FerrowTraceChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!IsChild())
            GTEST_SKIP() << "run by the FerrowTraceProject cases";
        // Setting a variable to some value is not the same as not having it, and the environment
        // of the parent may contain one, so names are removed here. It happens before the test
        // body because tracing is decided once per process.
        if (const char* names = std::getenv("FERROW_TRACE_UNSET"))
        {
            std::istringstream list(names);
            for (std::string name; std::getline(list, name, ',');)
                unsetenv(name.c_str());
        }
    }
};

// One traced call; the parent says whether tracing must be on.
TEST_F(FerrowTraceChild, OneCall)
{
    // A call with a null queue fails, yet it is enough to bring up the tracer. The comparison then
    // holds in both directions: tracing must be on when the parent said so, and off when it did
    // not.
    EXPECT_EQ(fwxFlushQueue(nullptr), FWX_ERROR_INVALID_QUEUE);
    EXPECT_EQ(Trace::Tracer::Enabled(), std::getenv("FERROW_TRACE_EXPECT_ON") != nullptr);
}

// The eight calls of a gamma correction, then a call that fails.
TEST_F(FerrowTraceChild, GammaCorrection)
{
    // The order of the calls is part of the expectation. Objects are numbered in the order they
    // are created, which gives context_0, command_queue_1, image_2, image_3 and two filters, 4 and
    // 5, and the parent looks up statements by their position.
    fwx_context context = nullptr;
    ASSERT_EQ(fwxCreateContext(FWX_API_VERSION, FWX_BACKEND_API_OPENCL, 0, KVN_TEST_KERNEL_CACHE, &context), 0);
    fwx_command_queue queue = nullptr;
    ASSERT_EQ(fwxContextCreateCommandQueue(context, &queue), 0);
    const fwx_image_desc desc = Desc(640, 480, 4, FWX_COMPONENT_TYPE_UINT8);
    std::vector<uint8_t> pixels(640 * 480 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    fwx_image input = nullptr, output = nullptr;
    ASSERT_EQ(fwxContextCreateImage(context, &desc, pixels.data(), &input), 0);
    ASSERT_EQ(fwxContextCreateImage(context, &desc, nullptr, &output), 0);
    fwx_image_filter filter = nullptr;
    ASSERT_EQ(fwxContextCreateImageFilter(context, FWX_IMAGE_FILTER_GAMMA_CORRECTION, &filter), 0);
    ASSERT_EQ(fwxImageFilterSetParameter1f(filter, "gamma", 2.2f), 0);
    ASSERT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, input, output), 0);
    ASSERT_EQ(fwxContextExecuteCommandQueue(context, queue, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(fwxSyncronizeQueue(queue), 0);
    // A type the catalogue builds that has no enumeration name.
    fwx_image_filter unnamed = nullptr;
    ASSERT_EQ(fwxContextCreateImageFilter(context, static_cast<fwx_image_filter_type>(0), &unnamed), 0);
    // The context goes last, after everything made from it. The parent expects the deletion of the
    // gamma filter as the twelfth statement and that of the context as the sixteenth.
    for (void* object : {static_cast<void*>(unnamed), static_cast<void*>(filter), static_cast<void*>(input),
                         static_cast<void*>(output), static_cast<void*>(queue), static_cast<void*>(context)})
        EXPECT_EQ(fwxObjectDelete(object), 0);
    // The null name makes this call fail. It is the last call, so the parent can find its record
    // at the end of the source.
    EXPECT_NE(fwxImageFilterSetParameter1f(filter, nullptr, 1.0f), 0);
}

// Unmapping what is not an open mapping of the image, while tracing: the
// tracer reads nothing through the address, and the unmap is refused.
TEST_F(FerrowTraceChild, RefusedUnmaps)
{
    fwx_context context = nullptr;
    ASSERT_EQ(fwxCreateContext(FWX_API_VERSION, FWX_BACKEND_API_OPENCL, 0, KVN_TEST_KERNEL_CACHE, &context), 0);
    const fwx_image_desc desc = Desc(64, 64, 4, FWX_COMPONENT_TYPE_FLOAT32);
    fwx_image image = nullptr;
    ASSERT_EQ(fwxContextCreateImage(context, &desc, nullptr, &image), 0);
    // Sixteen bytes, where the image has 64 * 64 * 16 = 65536. Storing the contents of an image
    // from this address would read far past the array.
    float small[4] = {};
    EXPECT_EQ(fwxImageUnmap(image, small), FWX_ERROR_INVALID_PARAMETER);
    void* mapped = nullptr;
    ASSERT_EQ(fwxImageMap(image, FWX_IMAGE_MAP_WRITE, &mapped), 0);
    ASSERT_EQ(fwxImageUnmap(image, mapped), 0);
    // The same address was accepted one line earlier; its mapping is closed now. Together with the
    // array above this makes two refused unmaps and one accepted, which the parent counts.
    EXPECT_EQ(fwxImageUnmap(image, mapped), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(fwxObjectDelete(image), 0);
    EXPECT_EQ(fwxObjectDelete(context), 0);
}

TEST_F(FerrowTraceChild, ManyCalls)
{
    // One call more than the 1000 that fit into a source, so that the last one opens a second
    // source.
    for (int i = 0; i < 1001; ++i)
        ASSERT_EQ(fwxFlushQueue(nullptr), FWX_ERROR_INVALID_QUEUE);
}

// Failing calls from four threads at once.
TEST_F(FerrowTraceChild, FourThreads)
{
    std::vector<std::thread> threads;
    // 4 * 200 = 800 calls stay below the 1000 that fill a source, so the parent finds all of them
    // in play_0.cpp. The results are not checked here; the written records are what counts.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                fwxFlushQueue(nullptr);
        });
    for (std::thread& thread : threads)
        thread.join();
}

// An image over an OpenCL buffer of the host's own, read by a filter; then
// the read-back of buffers of other sizes and an unmap of an address no map
// returned, straight through the store.
TEST_F(FerrowTraceChild, OpenClInput)
{
    // Loads the OpenCL entry points; the calls through the __clew pointers below need it to have
    // run.
    ASSERT_EQ(clewInit_tarnel(), 0);
    cl_platform_id platform = nullptr;
    ASSERT_EQ(__clewGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    cl_device_id device = nullptr;
    ASSERT_EQ(__clewGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr), CL_SUCCESS);
    cl_int status = CL_SUCCESS;
    cl_context clContext = __clewCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue clQueue = __clewCreateCommandQueue(clContext, device, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const fwx_image_desc desc = Desc(16, 8, 4, FWX_COMPONENT_TYPE_UINT8);
    // A single byte value for the whole buffer lets the replay case compare what it reads with a
    // constant string of 512 bytes.
    std::vector<uint8_t> pixels(16 * 8 * 4, 0x5a);
    cl_mem buffer = __clewCreateBuffer(clContext, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, pixels.size(),
                                       pixels.data(), &status);
    ASSERT_EQ(status, CL_SUCCESS);

    fwx_context context = nullptr;
    ASSERT_EQ(fwxCreateContextFromOpenClContext(FWX_API_VERSION, clContext, device, clQueue, KVN_TEST_KERNEL_CACHE,
                                                &context),
              0);
    fwx_image input = nullptr, output = nullptr;
    ASSERT_EQ(fwxContextCreateImageFromOpenClMemory(context, &desc, buffer, &input), 0);
    ASSERT_EQ(fwxContextCreateImage(context, &desc, nullptr, &output), 0);
    fwx_command_queue queue = nullptr;
    ASSERT_EQ(fwxContextCreateCommandQueue(context, &queue), 0);
    fwx_image_filter filter = nullptr;
    ASSERT_EQ(fwxContextCreateImageFilter(context, FWX_IMAGE_FILTER_GAMMA_CORRECTION, &filter), 0);
    ASSERT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, input, output), 0);
    ASSERT_EQ(fwxContextExecuteCommandQueue(context, queue, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(fwxSyncronizeQueue(queue), 0);

    // Straight through the store, as a traced call would, under the lock.
    Trace::Tracer* tracer = Tracer();
    // Held until the last probe is written, because the stream and the store functions are used
    // directly here, without a traced call that would take the lock itself.
    tracer->lock();
    std::ostream& source = tracer->GetSourceStream();
    // The descriptor describes 512 bytes, so the buffers of 256 and 1024 miss it in both
    // directions. Each must still give a load expression, with the mismatch noted in the source.
    for (const size_t size : {pixels.size() / 2, pixels.size() * 2})
    {
        cl_mem other = __clewCreateBuffer(clContext, CL_MEM_READ_WRITE, size, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        // The marks let the parent cut the source into one section per probe and count the error
        // lines in each. They are written as comments because the replay case compiles this same
        // source.
        source << "//probe buffer " << size << "\n";
        const std::string expression = Trace::LoadStoreOpenCL(other, desc);
        source << "//=" << expression << "\n";
        EXPECT_EQ(expression.rfind("OCL::LoadBuffer(PROJECT_SOURCE_DIR\"/image_", 0), 0u) << expression;
        __clewReleaseMemObject(other);
    }
    // 2D images: one in the descriptor's format, one in another.
    for (const cl_channel_order order : {cl_channel_order(CL_RGBA), cl_channel_order(CL_R)})
    {
        // RGBA with 8-bit integers has the four bytes per pixel of the descriptor, so it must be
        // stored without an error line. The single-channel image has the right size and the wrong
        // format.
        const cl_image_format format = {order, CL_UNSIGNED_INT8};
        cl_mem image = __clewCreateImage2D(clContext, CL_MEM_READ_WRITE, &format, 16, 8, 0, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        source << "//probe image " << (order == CL_RGBA ? "RGBA" : "R") << "\n";
        const std::string expression = Trace::LoadStoreOpenCL(image, desc);
        EXPECT_EQ(expression.rfind("OCL::LoadImage2D(PROJECT_SOURCE_DIR\"/image_", 0), 0u) << expression;
        __clewReleaseMemObject(image);
    }
    // Neither a buffer nor a 2D image: nothing is read or stored.
    {
        const cl_image_format format = {CL_RGBA, CL_UNSIGNED_INT8};
        cl_mem volume = __clewCreateImage3D(clContext, CL_MEM_READ_WRITE, &format, 4, 4, 2, 0, 0, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        source << "//probe volume\n";
        EXPECT_EQ(Trace::LoadStoreOpenCL(volume, desc), "(void*)(nullptr)");
        __clewReleaseMemObject(volume);
    }
    // The address of a local variable, which no map has returned. The store has to answer with a
    // null pointer expression and must not read 512 bytes from it.
    int unmapped = 0;
    source << "//probe unmap\n";
    EXPECT_EQ(Trace::LoadStoreAPIObject(&unmapped, desc), "(void*)(nullptr)");
    source.flush();
    tracer->unlock();

    // The library objects go first, as they were made over the OpenCL buffer, queue and context
    // released after them.
    EXPECT_EQ(fwxObjectDelete(filter), 0);
    EXPECT_EQ(fwxObjectDelete(queue), 0);
    EXPECT_EQ(fwxObjectDelete(input), 0);
    EXPECT_EQ(fwxObjectDelete(output), 0);
    EXPECT_EQ(fwxObjectDelete(context), 0);
    __clewReleaseMemObject(buffer);
    __clewReleaseCommandQueue(clQueue);
    __clewReleaseContext(clContext);
}

// A gamma correction of an image with padded rows, whose output the child
// maps and writes to FERROW_TRACE_OUTPUT.
TEST_F(FerrowTraceChild, ReplayedRun)
{
    const char* outputPath = std::getenv("FERROW_TRACE_OUTPUT");
    ASSERT_NE(outputPath, nullptr);
    fwx_context context = nullptr;
    ASSERT_EQ(fwxCreateContext(FWX_API_VERSION, FWX_BACKEND_API_OPENCL, 0, KVN_TEST_KERNEL_CACHE, &context), 0);
    fwx_command_queue queue = nullptr;
    ASSERT_EQ(fwxContextCreateCommandQueue(context, &queue), 0);
    // 192 bytes of pixels and 32 of padding make 224 per row, or 7168 for the image. The padding
    // tests that the row pitch survives storing and loading.
    const uint32_t pitch = 48 * 4 + 32;
    const fwx_image_desc inputDesc = Desc(48, 32, 4, FWX_COMPONENT_TYPE_UINT8, pitch);
    const fwx_image_desc outputDesc = inputDesc;
    std::vector<uint8_t> pixels(pitch * 32, 0);
    // The inner loop stops before the padding, which stays zero. Row 0 holds 3 * i modulo 256, and
    // the parent uses that to tell the filtered output from a copy of the input.
    for (size_t y = 0; y < 32; ++y)
        for (size_t i = 0; i < 48 * 4; ++i)
            pixels[y * pitch + i] = static_cast<uint8_t>(y * 5 + i * 3);
    fwx_image input = nullptr, output = nullptr;
    ASSERT_EQ(fwxContextCreateImage(context, &inputDesc, pixels.data(), &input), 0);
    ASSERT_EQ(fwxContextCreateImage(context, &outputDesc, nullptr, &output), 0);
    fwx_image_filter filter = nullptr;
    ASSERT_EQ(fwxContextCreateImageFilter(context, FWX_IMAGE_FILTER_GAMMA_CORRECTION, &filter), 0);
    ASSERT_EQ(fwxImageFilterSetParameter1f(filter, "gamma", 1.8f), 0);
    ASSERT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, input, output), 0);
    ASSERT_EQ(fwxContextExecuteCommandQueue(context, queue, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(fwxSyncronizeQueue(queue), 0);
    // Every query form: the replay must compile and pass them all.
    fwx_int devices = 0;
    ASSERT_EQ(fwxGetDeviceCount(FWX_BACKEND_API_OPENCL, &devices), 0);
    char text[256] = {};
    size_t textSize = 0;
    uint64_t memory = 0;
    // The queries mix a given size pointer with a null one, because the tracer writes different
    // declarations for the two.
    ASSERT_EQ(fwxGetDeviceInfo(FWX_BACKEND_API_OPENCL, 0, FWX_DEVICE_NAME, sizeof(text), text, &textSize), 0);
    ASSERT_EQ(fwxGetDeviceInfo(FWX_BACKEND_API_OPENCL, 0, FWX_DEVICE_MEMORY_SIZE, sizeof(memory), &memory, nullptr),
              0);
    ASSERT_EQ(fwxContextSetInfo(context, FWX_CONTEXT_KERNELS_CACHE_DIR, const_cast<char*>(KVN_TEST_KERNEL_CACHE)), 0);
    ASSERT_EQ(fwxContextGetInfo(context, FWX_CONTEXT_KERNELS_CACHE_DIR, sizeof(text), text, &textSize), 0);
    fwx_image_desc queried{};
    ASSERT_EQ(fwxImageGetInfo(input, FWX_IMAGE_DESC, sizeof(queried), &queried, &textSize), 0);
    uint32_t number = 0;
    void* value = nullptr;
    ASSERT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_TYPE, sizeof(number), &number, nullptr), 0);
    ASSERT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_PARAMETER_COUNT, sizeof(number), &number, &textSize), 0);
    ASSERT_EQ(fwxImageFilterGetInfo(filter, FWX_IMAGE_FILTER_DESCRIPTION, sizeof(text), text, &textSize), 0);
    ASSERT_EQ(fwxParameterGetInfo(filter, 0, FWX_PARAMETER_NAME_STRING, sizeof(text), text, &textSize), 0);
    ASSERT_EQ(fwxParameterGetInfo(filter, 0, FWX_PARAMETER_TYPE, sizeof(number), &number, nullptr), 0);
    ASSERT_EQ(fwxParameterGetInfo(filter, 0, FWX_PARAMETER_VALUE, sizeof(value), &value, nullptr), 0);
    ASSERT_EQ(fwxImageFilterSetComputeType(filter, FWX_COMPUTE_TYPE_FLOAT), 0);

    size_t size = 0;
    ASSERT_EQ(fwxImageGetInfo(output, FWX_IMAGE_DATA_SIZEBYTE, sizeof(size), &size, nullptr), 0);
    void* mapped = nullptr;
    ASSERT_EQ(fwxImageMap(output, FWX_IMAGE_MAP_READ, &mapped), 0);
    // The bytes are saved while the image is still mapped, as the address is not valid after the
    // unmap. The padding is written along with the pixels, and the parent leaves it out of its
    // comparison.
    WriteFile(outputPath, mapped, size);
    ASSERT_EQ(fwxImageUnmap(output, mapped), 0);
    EXPECT_EQ(fwxObjectDelete(filter), 0);
    EXPECT_EQ(fwxObjectDelete(input), 0);
    EXPECT_EQ(fwxObjectDelete(output), 0);
    EXPECT_EQ(fwxObjectDelete(queue), 0);
    EXPECT_EQ(fwxObjectDelete(context), 0);
}

// ---- The parent's cases --------------------------------------------------------

class FerrowTraceProject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (IsChild())
            GTEST_SKIP() << "only the parent runs children";
        ASSERT_FALSE(m_root.path().empty());
        // A subfolder, so that a project lies two levels below the root. The replay cases put a
        // src/tools link at the root, where the build of the project looks for it.
        m_base = m_root.path() / "traces";
        fs::create_directories(m_base);
    }

    // Runs the child and answers its one project folder.
    fs::path TracedRun(const std::string& name, std::vector<std::pair<std::string, std::string>> variables = {})
    {
        // Adds the switch and the base folder to the caller's variables, runs the child and
        // returns the project. Each test has its own base folder, so exactly one project is
        // expected. The checks are non-fatal because a function returning a value cannot use the
        // fatal ones; callers test for an empty path instead.
        variables.emplace_back("FWX_TRACING_ENABLED", "1");
        variables.emplace_back("FWX_TRACING_PATH", m_base.string());
        variables.emplace_back("FERROW_TRACE_EXPECT_ON", "1");
        const childprocess::ChildRun run = RunTraced(name, variables);
        EXPECT_TRUE(run.Succeeded()) << run.out << run.err;
        const std::vector<fs::path> projects = Projects(m_base);
        EXPECT_EQ(projects.size(), 1u);
        return projects.empty() ? fs::path() : projects.front();
    }

    // Removes everything the test has made, projects and builds included, when the fixture is
    // destroyed.
    TempFolder m_root;
    fs::path m_base;
};

TEST_F(FerrowTraceProject, OffCasesMakeNoFolder)
{
    const fs::path file = m_base / "a-file";
    WriteFile(file, "x", 1);
    const std::string base = m_base.string();
    // Each row breaks one condition for tracing and leaves the others met where it can, so a
    // folder that appears points at the condition that was ignored. The unset lists protect the
    // rows from variables set in the environment of the parent.
    const struct
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> variables;
    } rows[] = {
        {"switch unset", {{"FWX_TRACING_PATH", base}, {"FERROW_TRACE_UNSET", "FWX_TRACING_ENABLED"}}},
        {"switch not a true word", {{"FWX_TRACING_ENABLED", "off"}, {"FWX_TRACING_PATH", base}}},
        {"generic names only",
         {{"TRACING_ENABLED", "1"}, {"TRACING_PATH", base}, {"FERROW_TRACE_UNSET", "FWX_TRACING_ENABLED,FWX_TRACING_PATH"}}},
        {"path is a file", {{"FWX_TRACING_ENABLED", "1"}, {"FWX_TRACING_PATH", file.string()}}},
        {"path is missing", {{"FWX_TRACING_ENABLED", "1"}, {"FWX_TRACING_PATH", base + "/missing/deeper"}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        const childprocess::ChildRun run = RunTraced("OneCall", row.variables);
        EXPECT_TRUE(run.Succeeded()) << run.out << run.err;
        EXPECT_TRUE(Projects(m_base).empty());
        // The tracer must not create a missing base folder on its way; this matters for the last
        // row, whose path has two missing levels.
        EXPECT_FALSE(fs::exists(m_base / "missing"));
    }
    // HOME is the base folder when the path is unset.
    const childprocess::ChildRun run = RunTraced(
        "OneCall", {{"FWX_TRACING_ENABLED", "yes"}, {"HOME", base}, {"FERROW_TRACE_UNSET", "FWX_TRACING_PATH"},
                    {"FERROW_TRACE_EXPECT_ON", "1"}});
    EXPECT_TRUE(run.Succeeded()) << run.out << run.err;
    // The base folder is shared with the rows above, so a count of one also confirms that none of
    // them left a project behind.
    EXPECT_EQ(Projects(m_base).size(), 1u);
}

TEST_F(FerrowTraceProject, GammaCorrectionRecords)
{
    const fs::path project = TracedRun("GammaCorrection");
    ASSERT_FALSE(project.empty());
    const std::string name = project.filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(fwx-trace-\d+-1\.6\.1\.0x[0-9a-f]{8})"))) << name;
    EXPECT_TRUE(fs::is_directory(project));
    // Made with 0755 (the umask may take more away, never add).
    const fs::perms perms = fs::status(project).permissions();
    EXPECT_EQ(perms & fs::perms::owner_all, fs::perms::owner_all);
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);

    // All kinds of objects share one counter, so the number in a name is the order of creation.
    // The filter of type 0 has no enumeration name and is declared as UNKNOWN.
    EXPECT_EQ(ReadFile(project / "variables.h"),
              "\n#include \"common.h\"\n\n#if !defined(STORAGE_CLASS)\n#define STORAGE_CLASS extern\n#endif\n\n"
              "STORAGE_CLASS fwx_context context_0;\n"
              "STORAGE_CLASS fwx_command_queue command_queue_1;\n"
              "STORAGE_CLASS fwx_image image_2;\n"
              "STORAGE_CLASS fwx_image image_3;\n"
              "STORAGE_CLASS fwx_image_filter filter_GAMMA_CORRECTION_4;\n"
              "STORAGE_CLASS fwx_image_filter filter_UNKNOWN_5;\n");
    EXPECT_EQ(ReadFile(project / "functions.h"), "void play_0();\n");
    EXPECT_EQ(ReadFile(project / "playlist.h"), Trace::ProjectText::PlaylistHead() + "play_0,\n\n};\n");
    EXPECT_EQ(ReadFile(project / "CMakeLists.txt"), Trace::ProjectText::CMakeLists(name));
    EXPECT_EQ(ReadFile(project / "main.cpp"), Trace::ProjectText::Main());
    EXPECT_EQ(ReadFile(project / "common.h"), Trace::ProjectText::CommonPrelude() + Trace::ProjectText::CommonText());
    // Stored pictures have a counter of their own: image_2 is loaded from image_0.png. The output
    // image was created without data, so there is no second picture.
    EXPECT_TRUE(fs::is_regular_file(project / "image_0.png"));
    EXPECT_FALSE(fs::exists(project / "image_1.png"));

    const std::string play = ReadFile(project / "play_0.cpp");
    ASSERT_EQ(play.rfind("#include \"common.h\"\n#include \"variables.h\"\n\nvoid play_0()\n{\n", 0), 0u);
    EXPECT_TRUE(EndsWith(play, "\n}\n"));
    const std::string cache = std::string("R\"(") + KVN_TEST_KERNEL_CACHE + ")\"";
    const std::string load = std::string("Load(PROJECT_SOURCE_DIR\"/image_0.png\", ") + kDescription640 + ").get()";
    // The expected statements in call order. A float is written as its bit pattern, 0x400ccccd for
    // 2.2, so the replay gets exactly the recorded value, and the decimal form in the comment is
    // for the reader.
    const std::vector<std::string> statements = {
        "FWX_CALL(fwxCreateContext(FWX_API_VERSION, FWX_BACKEND_API_OPENCL, (int32_t)(0), " + cache +
            ", &context_0));",
        "FWX_CALL(fwxContextCreateCommandQueue((fwx_context)(context_0), &command_queue_1));",
        std::string("FWX_CALL(fwxContextCreateImage((fwx_context)(context_0), ") + kDescription640 + ", " + load +
            ", &image_2));",
        std::string("FWX_CALL(fwxContextCreateImage((fwx_context)(context_0), ") + kDescription640 +
            ", (void*)(nullptr), &image_3));",
        "FWX_CALL(fwxContextCreateImageFilter((fwx_context)(context_0), FWX_IMAGE_FILTER_GAMMA_CORRECTION, "
        "&filter_GAMMA_CORRECTION_4));",
        "FWX_CALL(fwxImageFilterSetParameter1f((fwx_image_filter)(filter_GAMMA_CORRECTION_4), R\"(gamma)\", "
        "As<float>((uint32_t)(0x400ccccd)/*2.2*/)));",
        "FWX_CALL(fwxCommandQueueAttachImageFilter((fwx_command_queue)(command_queue_1), "
        "(fwx_image_filter)(filter_GAMMA_CORRECTION_4), (fwx_image)(image_2), (fwx_image)(image_3)));",
        "FWX_CALL(fwxContextExecuteCommandQueue((fwx_context)(context_0), (fwx_command_queue)(command_queue_1), "
        "(void*(*)(void*))(nullptr), (void*)(nullptr), nullptr));",
    };
    // Keeps the lines that start with the macro. The other lines of a record start with comment
    // signs and are passed over.
    std::vector<std::string> found;
    for (const std::string& line : Lines(play))
        if (line.rfind("FWX_CALL(", 0) == 0)
            found.push_back(line);
    // Eight calls up to the execution, the wait, the unnamed filter and six deletions make 16. The
    // check is fatal because the positions are used as indices below.
    ASSERT_EQ(found.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(found.begin(), found.begin() + 8), statements);
    // Without an enumeration name the type is written as a plain number.
    EXPECT_EQ(found[9], "FWX_CALL(fwxContextCreateImageFilter((fwx_context)(context_0), 0, &filter_UNKNOWN_5));");
    EXPECT_EQ(found[11], "FWX_CALL(fwxObjectDelete((void*)(filter_GAMMA_CORRECTION_4)));");
    EXPECT_EQ(found[15], "FWX_CALL(fwxObjectDelete((void*)(context_0)));");

    // One whole record, and the failed call at the end: its opening block,
    // its error line, no statement and no closing line.
    const std::string opening = "\n//" + std::string(53, '>') + "\n";
    const std::string closing = "//" + std::string(53, '<') + "\n";
    EXPECT_NE(play.find(opening + "//int32_t fwxContextCreateCommandQueue(fwx_context, fwx_command_queue*);\n"
                                  "//fwxContextCreateCommandQueue((fwx_context)(0x"),
              std::string::npos);
    // Every call opens a record, the failed one too, but only a call that succeeds closes it: 17
    // against 16.
    EXPECT_EQ(Count(play, opening), 17u);
    EXPECT_EQ(Count(play, closing), 16u);
    const size_t failed = play.rfind(opening);
    // The opening text starts with a newline, and the offset of 1 skips it. Index 0 is then the
    // line of angle brackets, 1 the signature, 2 the call with its values and 3 the error.
    const std::vector<std::string> last = Lines(play.substr(failed + 1));
    ASSERT_GE(last.size(), 6u);
    EXPECT_EQ(last[1], "//int32_t fwxImageFilterSetParameter1f(fwx_image_filter, const char*, float);");
    EXPECT_EQ(last[2].rfind("//fwxImageFilterSetParameter1f((fwx_image_filter)(0x", 0), 0u) << last[2];
    EXPECT_NE(last[2].find(", nullptr, As<float>((uint32_t)(0x3f800000)/*1*/));"), std::string::npos) << last[2];
    EXPECT_EQ(last[3].rfind("//ERROR: ", 0), 0u) << last[3];
    // An error line ends with the negative code in brackets, then the source file and the line
    // that reported it.
    EXPECT_TRUE(std::regex_search(last[3], std::regex(R"( \(-\d+\) at [A-Za-z]+\.cpp:\d+$)"))) << last[3];
    EXPECT_EQ(last[4], "");
    EXPECT_EQ(last[5], "}");
}

TEST_F(FerrowTraceProject, RefusedUnmapsAreTracedAsErrors)
{
    const fs::path project = TracedRun("RefusedUnmaps");
    ASSERT_FALSE(project.empty());
    const std::string play = ReadFile(project / "play_0.cpp");
    // Two refused unmaps leave error lines, and the one accepted unmap is the only one the replay
    // will repeat.
    EXPECT_EQ(Count(play, "//ERROR: Argument ptr 0x"), 2u) << play;
    EXPECT_EQ(Count(play, "FWX_CALL(fwxImageUnmap("), 1u) << play;
}

TEST_F(FerrowTraceProject, ThousandCallsFillOneSource)
{
    const fs::path project = TracedRun("ManyCalls");
    ASSERT_FALSE(project.empty());
    EXPECT_EQ(ReadFile(project / "functions.h"), "void play_0();\nvoid play_1();\n");
    EXPECT_TRUE(EndsWith(ReadFile(project / "playlist.h"), "{\nplay_0,\nplay_1,\n\n};\n"));
    const std::string first = ReadFile(project / "play_0.cpp");
    const std::string second = ReadFile(project / "play_1.cpp");
    // Failed calls count too.
    EXPECT_EQ(Count(first, "//ERROR: "), 1000u);
    EXPECT_EQ(Count(second, "//ERROR: "), 1u);
    // A failed call leaves no statement, so the replay of this project would call nothing,
    // although the calls still count towards the size of a source.
    EXPECT_EQ(Count(first + second, "FWX_CALL("), 0u);
    EXPECT_TRUE(EndsWith(first, "\n}\n"));
    // The second source must repeat the full opening of the first, since each source is compiled
    // by itself.
    EXPECT_EQ(second.rfind("#include \"common.h\"\n#include \"variables.h\"\n\nvoid play_1()\n{\n\n//>", 0), 0u);
    EXPECT_TRUE(EndsWith(second, "\n}\n"));
    EXPECT_FALSE(fs::exists(project / "play_2.cpp"));
}

// The records of calls from several threads never interleave.
TEST_F(FerrowTraceProject, RecordsOfThreadsStayWhole)
{
    const fs::path project = TracedRun("FourThreads");
    ASSERT_FALSE(project.empty());
    const std::vector<std::string> lines = Lines(ReadFile(project / "play_0.cpp"));
    const std::string opening = "//" + std::string(53, '>');
    size_t records = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // Looks for the opening lines and checks the four lines around each. If another thread
        // wrote in between, one of the neighbours would not match. Reading the line before is
        // within bounds because the source starts with its includes.
        if (lines[i] != opening)
            continue;
        ++records;
        ASSERT_LT(i + 3, lines.size());
        EXPECT_EQ(lines[i - 1], "");
        EXPECT_EQ(lines[i + 1], "//int32_t fwxFlushQueue(fwx_command_queue);");
        EXPECT_EQ(lines[i + 2], "//fwxFlushQueue((fwx_command_queue)(nullptr));");
        EXPECT_EQ(lines[i + 3].rfind("//ERROR: ", 0), 0u) << lines[i + 3];
    }
    // 4 threads with 200 calls each; a lost record would pass the checks in the loop and is caught
    // here.
    EXPECT_EQ(records, 800u);
}

TEST_F(FerrowTraceProject, OpenClInputIsCapturedAtExecution)
{
    const fs::path project = TracedRun("OpenClInput");
    ASSERT_FALSE(project.empty());
    // The number in a variable name and the number in a picture name are separate: the wrapped
    // input is image_1, and its contents at creation are in image_0.png. The contents stored at
    // the execution go to image_1.png.
    const std::string play = ReadFile(project / "play_0.cpp");
    const std::string created = "FWX_CALL(fwxContextCreateImageFromOpenClMemory((fwx_context)(context_0), "
                                "AsPtr<fwx_image_desc>((uint32_t)(16), (uint32_t)(8), (uint32_t)(0), (uint32_t)(0), "
                                "(uint32_t)(0), (uint32_t)(4), FWX_COMPONENT_TYPE_UINT8).get(), "
                                "OCL::LoadBuffer(PROJECT_SOURCE_DIR\"/image_0.png\", ";
    EXPECT_NE(play.find(created), std::string::npos);
    EXPECT_NE(play.find("FWX_CALL(fwxCreateContextFromOpenClContext(FWX_API_VERSION, OCL::Context()(), "
                        "OCL::Device()(), OCL::Queue()(), "),
              std::string::npos);
    // Inside the execution's record: one map and one unmap of the wrapped
    // input, the unmap storing its contents, before the execution's
    // statement.
    const size_t execute = play.find("//int32_t fwxContextExecuteCommandQueue(");
    // The signature comes before the statement within a record, so the text between the two holds
    // whatever the tracer wrote while the execution was running.
    const size_t statement = play.find("FWX_CALL(fwxContextExecuteCommandQueue(");
    ASSERT_NE(execute, std::string::npos);
    ASSERT_NE(statement, std::string::npos);
    const std::string inside = play.substr(execute, statement - execute);
    EXPECT_EQ(Count(inside, "FWX_CALL(fwxImageMap((fwx_image)(image_1), FWX_IMAGE_MAP_READ, &object_"), 1u) << inside;
    EXPECT_EQ(Count(inside, "FWX_CALL(fwxImageUnmap((fwx_image)(image_1), Load(PROJECT_SOURCE_DIR\"/image_1.png\", "),
              1u)
        << inside;
    // Counted over the whole source this time, to show that no map was written outside the
    // execution.
    EXPECT_EQ(Count(play, "FWX_CALL(fwxImageMap("), 1u);
    // Two buffers of the wrong size, one image of the wrong format, the volume and the unknown
    // address.
    EXPECT_EQ(Count(play, "//ERROR: "), 5u) << play;
    EXPECT_TRUE(fs::is_regular_file(project / "image_1.png"));

    // The read-back of the right size wrote no error line; the other sizes
    // did, and were stored at the descriptor's size.
    const size_t smaller = play.find("//probe buffer 256\n");
    const size_t larger = play.find("//probe buffer 1024\n");
    const size_t unmap = play.find("//probe unmap\n");
    ASSERT_NE(smaller, std::string::npos);
    ASSERT_NE(larger, std::string::npos);
    ASSERT_NE(unmap, std::string::npos);
    // Everything before the first probe, including the read-backs at creation and at execution,
    // where the buffer has the size of the descriptor.
    EXPECT_EQ(Count(play.substr(0, smaller), "Memory object size mismatch"), 0u);
    EXPECT_EQ(Count(play.substr(smaller, larger - smaller), "//ERROR: Memory object size mismatch (-21) at "), 1u);
    const size_t rgba = play.find("//probe image RGBA\n");
    const size_t red = play.find("//probe image R\n");
    ASSERT_NE(rgba, std::string::npos);
    ASSERT_NE(red, std::string::npos);
    EXPECT_EQ(Count(play.substr(larger, rgba - larger), "//ERROR: Memory object size mismatch (-21) at "), 1u);
    EXPECT_EQ(Count(play.substr(rgba, red - rgba), "//ERROR: "), 0u);
    const size_t volume = play.find("//probe volume\n");
    ASSERT_NE(volume, std::string::npos);
    EXPECT_EQ(Count(play.substr(red, volume - red), "//ERROR: Memory object format mismatch (-21) at "), 1u);
    EXPECT_EQ(Count(play.substr(volume, unmap - volume), "//ERROR: Unsupported memory object (-21) at "), 1u);
    EXPECT_EQ(Count(play.substr(unmap), "was not returned by a traced map (-21) at "), 1u);
    // The two buffers take pictures 2 and 3 and the two images 4 and 5. The volume and the unknown
    // address store nothing, so there is no picture 6.
    EXPECT_TRUE(fs::is_regular_file(project / "image_2.png"));
    EXPECT_TRUE(fs::is_regular_file(project / "image_5.png"));
    EXPECT_FALSE(fs::exists(project / "image_6.png"));
    EXPECT_NE(play.find("FWX_CALL(fwxObjectDelete((void*)(image_1)));"), std::string::npos);
}

// Sends both output streams to the log and returns the exit code, or -1 if the command did not end
// normally. The log is overwritten each time, so it holds the output of the latest command.
int RunCommand(const std::string& command, const fs::path& log)
{
    const int status = std::system((command + " > '" + log.string() + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep the shell from splitting at spaces and at the semicolons of a CMake list. The
// text itself must not contain a single quote.
std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

// Builds the project with CMake in `root`/build and runs its replay with
// the probe writing what the replay maps to `probe`; the replay must finish
// without a failed call.
void BuildAndReplay(const fs::path& root, const fs::path& project, const fs::path& probe)
{
    // The checks are fatal and end just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    const fs::path build = root / "build";
    const std::string configure = std::string(CMAKE_PROGRAM) + " -S " + Quote(project.string()) + " -B " +
                                  Quote(build.string()) + " -G " + Quote(REPLAY_GENERATOR) +
                                  " -DCMAKE_MAKE_PROGRAM=" + Quote(MAKE_PROGRAM) +
                                  " -DCMAKE_CXX_COMPILER=" + Quote(REPLAY_CXX) + " -DCMAKE_BUILD_TYPE=Release" +
                                  " -DFWX_TRACE_INCLUDE_DIR=" + Quote(CMakeList(REPLAY_INCLUDE_DIRS)) +
                                  " -DFWX_TRACE_INCLUDE_LIB=" + Quote(CMakeList(REPLAY_LIBRARIES)) +
                                  " -DFWX_TRACE_LINK_OPTIONS=" + Quote(CMakeList(REPLAY_LINK_FLAGS));
    const fs::path log = root / "log.txt";
    ASSERT_EQ(RunCommand(configure, log), 0) << ReadFile(log);
    ASSERT_EQ(RunCommand(std::string(CMAKE_PROGRAM) + " --build " + Quote(build.string()), log), 0) << ReadFile(log);
    // The build names the program after the project folder.
    const fs::path replay = build / project.filename();
    ASSERT_TRUE(fs::is_regular_file(replay));
    EXPECT_NE(ReadFile(project / "common.h").find("#define PROJECT_SOURCE_DIR \"" + project.string() + "\""),
              std::string::npos);
    // The switch is removed so that the replay is not traced in turn. Leak detection is turned off
    // because a leak report would change the exit code that is checked next.
    const std::string command = "env -u FWX_TRACING_ENABLED FERROW_REPLAY_PROBE=" + Quote(probe.string()) +
                                " ASAN_OPTIONS=detect_leaks=0 " + Quote(replay.string());
    ASSERT_EQ(RunCommand(command, log), 0) << ReadFile(log);
    // Looks at the output as well as the exit code, so that a failed call reported in the text is
    // noticed too.
    EXPECT_EQ(ReadFile(log).find("failed at"), std::string::npos) << ReadFile(log);
}

// The project a traced run leaves builds with CMake against libFerrow and
// the tool sources two folders above it, and its replay computes the same
// output as the recorded run.
TEST_F(FerrowTraceProject, ProjectBuildsAndReplaysTheRun)
{
    fs::create_directories(m_root.path() / "src");
    // A project lies at traces/<name> below the root, so two folders up is the root itself, and
    // the link makes the tool sources appear at src/tools there.
    fs::create_directory_symlink(FERROW_TOOLS_DIR, m_root.path() / "src" / "tools");
    const fs::path recorded = m_root.path() / "recorded.bin";
    const fs::path project = TracedRun("ReplayedRun", {{"FERROW_TRACE_OUTPUT", recorded.string()}});
    ASSERT_FALSE(project.empty());
    // Queries declare their out-values, text buffers and descriptors; a null
    // size out-pointer is noted as absent.
    const std::string variables = ReadFile(project / "variables.h");
    // The numbers after the prefixes are left open, because they depend on how many objects were
    // declared before. The last entry is the note for a size pointer that was null.
    for (const char* declaration : {"STORAGE_CLASS int32_t object_", "STORAGE_CLASS char array_", "[256];\n",
                                    "STORAGE_CLASS char* array_", "STORAGE_CLASS fwx_image_desc desc_",
                                    "STORAGE_CLASS void* object_", "STORAGE_CLASS uint32_t object_",
                                    "\n/*uint64_t* object_unused = nullptr;*/\n"})
        EXPECT_NE(variables.find(declaration), std::string::npos) << declaration;
    const std::string play = ReadFile(project / "play_0.cpp");
    EXPECT_NE(play.find("//int32_t fwxContextSetInfo(fwx_context, uint32_t, const void*);\n"
                        "//fwxContextSetInfo((fwx_context)(0x"),
              std::string::npos);
    EXPECT_NE(play.find("), (uint32_t)(2), (const void*)(0x"), std::string::npos);
    EXPECT_NE(play.find("FWX_CALL(fwxContextSetInfo((fwx_context)(context_0), FWX_CONTEXT_KERNELS_CACHE_DIR, "
                        "(void*)(R\"("),
              std::string::npos);
    const std::string recordedBytes = ReadFile(recorded);
    ASSERT_EQ(recordedBytes.size(), (48u * 4u + 32u) * 32u);

    const fs::path probe = m_root.path() / "replayed";
    ASSERT_NO_FATAL_FAILURE(BuildAndReplay(m_root.path(), project, probe));
    const std::string replayed = ReadFile(probe.string() + "_0");
    // The sizes must agree before the loop below, which indexes both strings with the same
    // offsets.
    ASSERT_EQ(replayed.size(), recordedBytes.size());
    // The pixels, not the padding of the rows, which no call writes.
    const size_t pitch = 48 * 4 + 32;
    size_t differing = 0;
    std::string where;
    for (size_t y = 0; y < 32; ++y)
        for (size_t i = 0; i < 48 * 4; ++i)
            if (replayed[y * pitch + i] != recordedBytes[y * pitch + i]) {
                // The loop leaves the row after its first difference, so this counts differing
                // rows, not bytes, and the message stays at one entry per row.
                ++differing;
                where += " (row " + std::to_string(y) + ", byte " + std::to_string(i) + ": recorded " +
                         std::to_string(uint8_t(recordedBytes[y * pitch + i])) + ", replayed " +
                         std::to_string(uint8_t(replayed[y * pitch + i])) + ")";
                break;
            }
    EXPECT_EQ(differing, 0u) << "rows of the replay's output differ from the recorded run's; first bytes:" << where;
    // The output is the filtered input, not a copy of it (the child's first
    // input row holds 3 x i).
    std::string firstInputRow;
    // The cast wraps at 256 just as the child's pixels do, so the row can be compared byte for
    // byte with the recorded output.
    for (size_t i = 0; i < 48 * 4; ++i)
        firstInputRow += static_cast<char>(i * 3);
    EXPECT_NE(recordedBytes.substr(0, 48 * 4), firstInputRow);
    // The recorded run maps one image once, so the probe must have written a single file.
    EXPECT_FALSE(fs::exists(probe.string() + "_1"));
}
// A project whose context and input come from the host's OpenCL objects
// builds too: its replay makes them with its own OpenCL context (the OCL
// structure of common.h) from the stored buffer, and reaches the input
// again at the execution's nested map.
TEST_F(FerrowTraceProject, OpenClProjectBuildsAndReplays)
{
    fs::create_directories(m_root.path() / "src");
    fs::create_directory_symlink(FERROW_TOOLS_DIR, m_root.path() / "src" / "tools");
    const fs::path project = TracedRun("OpenClInput");
    ASSERT_FALSE(project.empty());
    // The recorded source maps one image, the input during the execution, so the first file of the
    // probe holds the input and not the filter's output.
    const fs::path probe = m_root.path() / "replayed";
    ASSERT_NO_FATAL_FAILURE(BuildAndReplay(m_root.path(), project, probe));
    // The input the replay's execution found is the host's buffer.
    EXPECT_EQ(ReadFile(probe.string() + "_0"), std::string(16 * 8 * 4, '\x5a'));
}
} // namespace
