#pragma once

// A kernel in parsed form: its name, its arguments, its body, and the two
// lists that kernel fusion fills (compile-time defines and the source of the
// helper functions of joined kernels). A plain value: passes copy it before
// they fuse. Parsing reads the three dialects a pass may load, told apart by
// the device type: 0 OpenCL C, 2 Metal, 4 HLSL (any other value reads as
// OpenCL C).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fwx
{
// The device types that select a kernel dialect.
inline constexpr int32_t kDeviceTypeOpenCl = 0;
inline constexpr int32_t kDeviceTypeMetal = 2;
inline constexpr int32_t kDeviceTypeHlsl = 4;

// One kernel argument: its name as the body uses it, and everything written
// before the name ("float", "const int", "srcBufferType").
class KernelVariable
{
public:
    // Parses one trimmed declaration.
    KernelVariable(const std::string& declaration, int32_t deviceType);
    KernelVariable(std::string name, std::string type) : name(std::move(name)), type(std::move(type)) {}

    void Parse(const std::string& text, int32_t deviceType);
    // The declaration for a kernel parameter list: "type(name)" for image
    // arguments, "constant type &name" in Metal, else "type name".
    std::string Print(int32_t deviceType) const;
    // The argument is an image the kernel writes.
    bool IsOutput() const;

    std::string name;
    std::string type;
};

class KernelCode
{
public:
    KernelCode() = default;

    // Fills name, arguments and (except for HLSL) body from the source.
    // std::range_error when name or source is not UTF-8 (OpenCL C, Metal).
    void Parse(const std::string& kernelName, const std::string& source, int32_t deviceType);
    // Appends the arguments of a parameter-list text, in source order.
    void ParseArgs(const std::string& text, int32_t deviceType);
    // Sets the body from the text that follows a kernel header.
    void GetBody(const std::string& text);
    // The name of argument i; empty when i is out of range.
    std::string GetArgName(size_t i) const;
    // All argument names joined by ", ".
    std::string GetArgNames() const;
    // A diagnostic text: name, body and arguments.
    std::string Print() const;

    // Kernel fusion (positions are those of the kernel as parsed).
    // Appends the "-D " defines of a compile-option text.
    void AddDefinesAsOpt(const std::string& options);
    // Gives the kernel, argument and define names the suffix, in the body too.
    void MakeUniq(const std::string& suffix);
    // Replaces the image argument at `position` by the joined kernel.
    void Join(size_t position, const KernelCode& child);
    // Replaces the image-list argument at `position` by one element per
    // child; a child without a name (an image or null element) stays an
    // image argument of the element's name.
    void Join(size_t position, const KernelCode* children, size_t count);
    // The define that turns reads of image argument n into calls of child.
    static std::pair<std::string, std::string> ParseReadPixel(const std::string& prefix, const std::string& n,
                                                              const KernelCode& child);
    // The kernel as an inline function computing one pixel, after the
    // functions it calls.
    std::string GetAsFunction() const;
    // The complete program text; `commonHeader` is the common kernel header
    // that OpenCL programs carry in front of their functions.
    std::string GetAsKernel(int32_t deviceType, std::string_view commonHeader) const;

    int64_t argumentShift = 0;
    std::string name;
    std::vector<KernelVariable> arguments;
    std::vector<std::pair<std::string, std::string>> defines;
    std::string body;
    std::string functions;

private:
    void InsertChildArguments(int64_t& at, const KernelCode& child);
    void AppendJoinDefines(const std::string& n, const KernelCode& child);
    std::string ArgumentNameAt(int64_t k) const;
};

// Turns the kernel's writes into returns of the written value:
// "WritePixel(dst, x, y, v);" becomes "return v;"; the write's extent
// follows the bracket nesting, so "WritePixel(d, x, y, clamp(v, 0, 1));"
// becomes "return clamp(v, 0, 1);". std::out_of_range when a write is not
// closed or has no top-level ','.
void WriteToReturn(std::string& text, const std::string& marker);
// Turns "GET_COORD_OR_RETURN(coord, limits)" into
// "coord = make_int2(xidx, yidx)". std::out_of_range when the call has no
// ',' inside it.
void GetCoordFromArg(std::string& text);
} // namespace fwx
