// The texts are tables of lines, each with its number of leading blanks, so
// that the indent of every line is visible and no line can lose its end.
#include "trace/ProjectText.h"

#include <cstddef>

namespace Trace::ProjectText
{
namespace
{
// One output line. An empty text with indent 0 gives a blank line.
struct Line
{
    // Number of blanks, not of tab stops. It must not be negative, as Join casts it to size_t and
    // would ask for an enormous string.
    int indent;
    // Holds no line feed, since Join adds it; a line feed inside would start a line that gets no
    // indent.
    const char* text;
};

// N is deduced from the table, so a line can be added or removed without updating a count. The
// entry {4, ")"} comes out as four blanks, the parenthesis and a line feed, six characters in all.
template <size_t N>
std::string Join(const Line (&lines)[N])
{
    std::string text;
    for (const Line& line : lines)
    {
        text.append(static_cast<size_t>(line.indent), ' ');
        text += line.text;
        text += '\n';
    }
    return text;
}

// "@NAME@" in a line stands for the project's name.
constexpr Line kCMakeLists[] = {
    {0, ""},
    {0, "cmake_minimum_required(VERSION 3.11)"},
    {0, "project(@NAME@ LANGUAGES CXX)"},
    {0, ""},
    {0, "file(GLOB FWX_TRACE_SOURCE  *.cpp)"},
    {0, "set(FWX_TOOLS_SRC"},
    {4, "${PROJECT_SOURCE_DIR}/../../src/tools/ImageTools.cpp"},
    {4, "${PROJECT_SOURCE_DIR}/../../src/tools/ImageTools.h"},
    {0, ")"},
    {0, "if (APPLE)"},
    {4, "list(APPEND FWX_TOOLS_SRC"},
    {8, "${PROJECT_SOURCE_DIR}/../../src/tools/ExternalContext.h"},
    {8, "${PROJECT_SOURCE_DIR}/../../src/tools/ExternalContext.mm"},
    {4, ")"},
    {0, "endif()"},
    {0, ""},
    {0, "add_executable(${PROJECT_NAME} ${FWX_TRACE_SOURCE} ${FWX_TOOLS_SRC})"},
    {0, ""},
    {0, "source_group(\\\\ FILES ${FWX_TRACE_SOURCE})"},
    {0, "source_group(src\\\\tools FILES ${FWX_TOOLS_SRC})"},
    {0, ""},
    {0, "target_compile_features(${PROJECT_NAME} PRIVATE cxx_std_14)"},
    {0, "target_compile_options(${PROJECT_NAME} PRIVATE ${FWX_TRACE_BUILDOPTION})"},
    {0, "target_include_directories(${PROJECT_NAME} PRIVATE ${FWX_TRACE_INCLUDE_DIR})"},
    {0, "target_compile_definitions(${PROJECT_NAME} PRIVATE ${FWX_TRACE_COMPILE_DEFINITION})"},
    {0, "target_compile_definitions(${PROJECT_NAME} PRIVATE ${FWX_COMPILE_DEFINITION})"},
    {0, "target_link_libraries(${PROJECT_NAME} PRIVATE ${FWX_TRACE_INCLUDE_LIB})"},
    {0, "target_link_directories(${PROJECT_NAME} PRIVATE ${FWX_TRACE_SEARCH_LIBPATH})"},
    {0, "target_link_options(${PROJECT_NAME} PRIVATE ${FWX_TRACE_LINK_OPTIONS})"},
    {0, "configure_file(${PROJECT_SOURCE_DIR}/common.h ${PROJECT_SOURCE_DIR}/common.h @ONLY)"},
};

// The @PROJECT_SOURCE_DIR@ marker is not replaced here but by CMake: the last line of kCMakeLists
// runs configure_file over common.h in place, and @ONLY restricts it to markers of this form. The
// macro has to remain a quoted literal, because the load expressions made in Store.cpp put a
// second literal right behind it and rely on the two being joined.
constexpr Line kCommonPrelude[] = {
    {0, ""},
    {0, "#pragma once"},
    {0, ""},
    {0, "#include <array>"},
    {0, "#include <iostream>"},
    {0, "#include <memory>"},
    {0, "#include <cstring>"},
    {0, ""},
    {0, "#define PROJECT_SOURCE_DIR \"@PROJECT_SOURCE_DIR@\""},
    {0, ""},
    {0, "template<typename R, typename ...Args>"},
    {0, "static std::shared_ptr<R> AsPtr(Args... args)"},
    {0, "{"},
    {3, "return std::shared_ptr<R>(new R{ args... });"},
    {0, "}"},
    {0, ""},
    {0, "template<typename R, typename T>"},
    {0, "static R As(T t)"},
    {0, "{"},
    {3, "static_assert(sizeof(R) == sizeof(T), \"Argument/return size mismatch\");"},
    {0, ""},
    {3, "R r;"},
    {3, "if (sizeof(R) == sizeof(T))"},
    {3, "{"},
    {6, "memcpy(&r, &t, sizeof(R));"},
    {3, "}"},
    {3, "return r;"},
    {0, "}"},
    {0, ""},
};

// FWX_CALL prints a failing status and goes on, so one failed call does not end the replay. A line
// ending in two backslashes here yields one, the macro's line continuation; the last macro line
// must have none. OCL creates its context on first use through get(). LoadImage2D and LoadBuffer
// are called by name from texts built in LoadStoreOpenCL, and the Orders and Types tables repeat
// those of Store.cpp, so a change on one side needs the other. Two adjacent literals without a
// comma form a single line.
constexpr Line kCommonText[] = {
    {0, ""},
    {0, "#include \"Ferrow.h\""},
    {0, "#include \"Ferrow_gl.h\""},
    {0, ""},
    {0, "#if defined(__APPLE__)"},
    {0, "#include \"Ferrow_metal.h\""},
    {0, "#else"},
    {0, "#include \"Ferrow_cl.h\""},
    {0, "#if defined(_WIN32)"},
    {0, "#include \"Ferrow_directx12.h\""},
    {0, "#endif"},
    {0, "#endif"},
    {0, ""},
    {0, "#include \"ExternalContext.h\""},
    {0, "#include \"src/tools/ImageTools.h\""},
    {0, ""},
    {0, "#define FWX_CALL(call) \\"},
    {0, "do { \\"},
    {4, "fwx_int error = call; \\"},
    {4, "if (error != FWX_SUCCESS) \\"},
    {4, "{ \\"},
    {8, "std::cerr << #call << \" failed at \" << __FILE__ << \":\" << __LINE__ \\"},
    {18, "<< \" with error: \" << error << std::endl; \\"},
    {4, "} \\"},
    {0, "} while (0)"},
    {0, ""},
    {0, "#if !defined(__APPLE__)"},
    {0, "#define __CL_ENABLE_EXCEPTIONS"},
    {0, "#include <CL/cl.hpp>"},
    {0, ""},
    {0, "struct OCL"},
    {0, "{"},
    {4, "static cl::Context &Context()"},
    {4, "{"},
    {8, "return get().context;"},
    {4, "}"},
    {0, ""},
    {4, "static cl::Device &Device()"},
    {4, "{"},
    {8, "return get().device;"},
    {4, "}"},
    {0, ""},
    {4, "static cl::CommandQueue &Queue()"},
    {4, "{"},
    {8, "return get().queue;"},
    {4, "}"},
    {0, ""},
    {4, "static cl::Memory LoadImage2D(const char* filename, const fwx_image_desc* desc)"},
    {4, "{"},
    {8, "static const cl_channel_order Orders[] = { 0, CL_R, CL_RG, CL_RGB, CL_RGBA, };"},
    {8, "static const cl_channel_type Types[] = { 0, CL_UNSIGNED_INT8, CL_HALF_FLOAT, CL_FLOAT, };"},
    {8, "auto data = Load(filename, desc);"},
    {8, "return cl::Image2D(Context(), CL_MEM_COPY_HOST_PTR, cl::ImageFormat(Orders[desc->num_components], "
        "Types[desc->type]),"},
    {12, "desc->image_width, desc->image_height, 0, data.get(), nullptr);"},
    {4, "}"},
    {0, ""},
    {4, "static cl::Memory LoadBuffer(const char* filename, const fwx_image_desc* desc)"},
    {4, "{"},
    {8, "auto data = Load(filename, desc);"},
    {8, "return cl::Buffer(Context(), CL_MEM_COPY_HOST_PTR, ImageTools::GetByteCountFromImageDescriptor(*desc), "
        "data.get(), nullptr);"},
    {4, "}"},
    {0, ""},
    {0, "private:"},
    {4, "cl::Device device;"},
    {4, "cl::Context context;"},
    {4, "cl::CommandQueue queue;"},
    {0, ""},
    {4, "static OCL &get()"},
    {4, "{"},
    {8, "static OCL instance;"},
    {8, "return instance;"},
    {4, "}"},
    {0, ""},
    {4, "OCL()"},
    {4, "{"},
    {8, "std::vector<cl::Device> devices;"},
    {8, "cl::Platform::get().getDevices(CL_DEVICE_TYPE_GPU, &devices);"},
    {0, ""},
    {8, "device = devices[0];"},
    {8, "context = cl::Context(device);"},
    {8, "queue = cl::CommandQueue(context, device);"},
    {4, "}"},
    {0, "};"},
    {0, "#endif"},
};

// Variables are declared extern unless STORAGE_CLASS is already defined. main.cpp defines it as
// empty before the include, so that the same header defines the variables there and only declares
// them in the play sources.
constexpr Line kVariablesHead[] = {
    {0, ""}, {0, "#include \"common.h\""}, {0, ""}, {0, "#if !defined(STORAGE_CLASS)"},
    {0, "#define STORAGE_CLASS extern"}, {0, "#endif"}, {0, ""},
};

// Ends inside the initializer, so the entries and the closing brace must be written after it.
// `playlist` is an ordinary global defined in a header, so only one source may include it; kMain
// does.
constexpr Line kPlaylistHead[] = {
    {0, ""},
    {0, "#pragma once"},
    {0, "#include <vector>"},
    {0, "#include <functional>"},
    {0, "#include \"functions.h\""},
    {0, ""},
    {0, "auto playlist = std::vector<std::function<void(void)>>"},
    {0, "{"},
};

// The plays run one after another in playlist order, and the exit code is 0 even if some calls
// printed errors. STORAGE_CLASS has to be defined before variables.h is included, or nothing would
// define the variables.
constexpr Line kMain[] = {
    {0, ""},
    {0, "#define STORAGE_CLASS"},
    {0, "#include \"variables.h\""},
    {0, "#undef STORAGE_CLASS"},
    {0, ""},
    {0, "#include \"playlist.h\""},
    {0, ""},
    {0, "int main(int argc, char* argv[])"},
    {0, "{"},
    {3, "for (auto &play : playlist)"},
    {6, "play();"},
    {3, "return 0;"},
    {0, "}"},
};

// Replaces the first occurrence only. With marker "@NAME@" and value "demo", "project(@NAME@
// LANGUAGES CXX)" becomes "project(demo LANGUAGES CXX)".
std::string Substitute(std::string text, const std::string& marker, const std::string& value)
{
    const size_t at = text.find(marker);
    // A text without the marker is returned unchanged; replace() at npos would throw
    // std::out_of_range.
    if (at != std::string::npos)
        text.replace(at, marker.size(), value);
    return text;
}
} // namespace

// One replacement is enough, as the table has the marker once and its later lines use
// ${PROJECT_NAME}.
std::string CMakeLists(const std::string& projectName)
{
    return Substitute(Join(kCMakeLists), "@NAME@", projectName);
}

std::string CommonPrelude()
{
    return Join(kCommonPrelude);
}

// Depends on the prelude for <iostream>, which FWX_CALL needs for std::cerr.
std::string CommonText()
{
    return Join(kCommonText);
}

std::string VariablesHead()
{
    return Join(kVariablesHead);
}

std::string PlaylistHead()
{
    return Join(kPlaylistHead);
}

std::string Main()
{
    return Join(kMain);
}

// Leaves the function body open: the caller writes the statements and the closing brace.
// `playName` goes in unchecked, so it must be a valid C++ identifier.
std::string PlayHead(const std::string& playName)
{
    return "#include \"common.h\"\n#include \"variables.h\"\n\nvoid " + playName + "()\n{\n";
}
} // namespace Trace::ProjectText
