// Kernel fusion: the text operations of fwx::KernelCode that turn joined
// kernels into inline functions of one combined program.
#include "engine/KernelCode.h"
#include "engine/KernelText.h"
#include "interface/Exception.h"

#include <Ferrow.h>

#include <stdexcept>

namespace fwx
{
namespace
{
const char* const kPerImageNames[] = {"_COMP_NUM", "_COMP_TYPE", "_Res"};
} // namespace

void KernelCode::AddDefinesAsOpt(const std::string& options)
{
    static const std::string kDefine = "-D ";
    // Define texts never hold white space (their host parts have it turned
    // into comments), so a define ends at the next white space; values that
    // hold a '-' (negative numbers, exponents) stay whole.
    size_t at = options.find(kDefine);
    while (at != std::string::npos)
    {
        const size_t begin = at + kDefine.size();
        size_t end = begin;
        while (end < options.size() && !IsCSpace(options[end]))
            ++end;
        const std::string text = options.substr(begin, end - begin);
        const size_t equals = text.find('=');
        if (equals == std::string::npos)
            defines.emplace_back(text, text);
        else
            defines.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        at = options.find(kDefine, end);
    }
}

void KernelCode::MakeUniq(const std::string& suffix)
{
    for (KernelVariable& argument : arguments)
    {
        const std::string renamed = argument.name + suffix;
        ReplaceIdentifierInPlace(body, argument.name, renamed);
        argument.name = renamed;
    }
    for (auto& define : defines)
    {
        std::string& defineName = define.first;
        bool perImage = false;
        for (const char* stem : kPerImageNames)
            if (defineName.find(stem) != std::string::npos)
            {
                ReplaceStringInPlace(defineName, stem, suffix + stem);
                perImage = true;
                break;
            }
        if (perImage)
            continue;
        const std::string renamed = defineName + suffix;
        ReplaceIdentifierInPlace(body, defineName, renamed);
        defineName = renamed;
    }
    name += suffix;
}

std::string KernelCode::ArgumentNameAt(int64_t k) const
{
    return k >= 0 ? GetArgName(static_cast<size_t>(k)) : std::string();
}

void KernelCode::InsertChildArguments(int64_t& at, const KernelCode& child)
{
    for (const KernelVariable& argument : child.arguments)
    {
        if (argument.IsOutput())
            continue;
        arguments.insert(arguments.begin() + at, argument);
        ++at;
        ++argumentShift;
    }
}

void KernelCode::AppendJoinDefines(const std::string& n, const KernelCode& child)
{
    defines.push_back(ParseReadPixel("ReadPixel_", n, child));
    defines.push_back(ParseReadPixel("ReadPixelTyped_", n, child));
    defines.emplace_back(n + "_Res", "0");
    defines.insert(defines.end(), child.defines.begin(), child.defines.end());
}

void KernelCode::Join(size_t position, const KernelCode& child)
{
    int64_t k = static_cast<int64_t>(position) + argumentShift;
    const bool inRange = k >= 0 && k < static_cast<int64_t>(arguments.size());
    if (!inRange || arguments[k].type.find("srcBufferType") == std::string::npos)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Argument %s should be of type srcBufferType",
                  ArgumentNameAt(k).c_str());
    const std::string n = arguments[k].name;
    arguments.erase(arguments.begin() + k);
    InsertChildArguments(k, child);
    --argumentShift;
    functions += child.GetAsFunction();
    AppendJoinDefines(n, child);
}

void KernelCode::Join(size_t position, const KernelCode* children, size_t count)
{
    int64_t k = static_cast<int64_t>(position) + argumentShift;
    const bool inRange = k >= 0 && k < static_cast<int64_t>(arguments.size());
    if (!inRange || arguments[k].type.find("IMAGE_ARRAY") == std::string::npos)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Argument %s should be of type IMAGE_ARRAY",
                  ArgumentNameAt(k).c_str());
    const std::string n = arguments[k].name;
    arguments.erase(arguments.begin() + k);
    for (size_t i = 0; i < count; ++i)
    {
        const KernelCode& child = children[i];
        const std::string element = n + std::to_string(i);
        if (child.name.empty())
        {
            // An image (or null) element: bound as an image in its place,
            // read through its own per-image defines.
            arguments.insert(arguments.begin() + k, KernelVariable(element, "srcBufferType"));
            ++k;
            ++argumentShift;
            continue;
        }
        InsertChildArguments(k, child);
        functions += child.GetAsFunction();
        AppendJoinDefines(element, child);
    }
    --argumentShift;
}

std::pair<std::string, std::string> KernelCode::ParseReadPixel(const std::string& prefix, const std::string& n,
                                                               const KernelCode& child)
{
    std::string value = child.name + "(";
    for (const KernelVariable& argument : child.arguments)
        if (!argument.IsOutput())
            value += argument.name + ", ";
    value += "x, y)";
    return {prefix + n + "_COMP_TYPE_" + n + "_COMP_NUM" + "(buffer, bufferSize, x, y)", value};
}

std::string KernelCode::GetAsFunction() const
{
    std::string text = functions + "\ninline vec4 " + name + "(\n";
    for (const KernelVariable& argument : arguments)
        if (!argument.IsOutput())
            text += "   " + argument.Print(kDeviceTypeOpenCl) + ",\n";
    text += "   int xidx, \n   int yidx)\n{\n" + body + "}\n";
    WriteToReturn(text, "WritePixel(");
    WriteToReturn(text, "WritePixelTyped(");
    GetCoordFromArg(text);
    return text;
}

std::string KernelCode::GetAsKernel(int32_t deviceType, std::string_view commonHeader) const
{
    std::string text;
    for (const auto& [defineName, value] : defines)
        text += "#define " + defineName + " " + value + "\n";
    text += "\n";
    if (deviceType == kDeviceTypeOpenCl)
        text += commonHeader;
    text += functions + "\n";
    text += "__kernel\nvoid " + name + "(\n";
    if (deviceType == kDeviceTypeMetal)
        text += "KERNEL_EXTRAS,";
    for (const KernelVariable& argument : arguments)
        text += "   " + argument.Print(deviceType) + ",\n";
    // Drop the separator after the last parameter, and nothing else.
    if (!arguments.empty())
        text.resize(text.size() - 2);
    else if (deviceType == kDeviceTypeMetal)
        text.pop_back();
    text += ")\n{\n" + body + "\n}";
    return text;
}

void WriteToReturn(std::string& text, const std::string& marker)
{
    size_t from = 0;
    for (size_t m = text.find(marker, from); m != std::string::npos; m = text.find(marker, from))
    {
        // The write's own closing ')' and its last top-level ',', along the
        // bracket nesting, so that a value holding calls stays whole.
        size_t depth = 1;
        size_t comma = std::string::npos;
        size_t close = std::string::npos;
        for (size_t i = m + marker.size(); i < text.size(); ++i)
        {
            if (text[i] == '(')
                ++depth;
            else if (text[i] == ')' && --depth == 0)
            {
                close = i;
                break;
            }
            else if (text[i] == ',' && depth == 1)
                comma = i;
        }
        if (close == std::string::npos)
            throw std::out_of_range("WriteToReturn: write without its ')'");
        if (comma == std::string::npos)
            throw std::out_of_range("WriteToReturn: write without a value");
        text.erase(close, 1);
        text.replace(m, comma + 1 - m, "return");
        // Only a marker that overlaps the rewritten place can be new: the
        // text before it is unchanged and held none.
        from = m >= marker.size() ? m - marker.size() + 1 : 0;
    }
}

void GetCoordFromArg(std::string& text)
{
    static const std::string kCall = "GET_COORD_OR_RETURN(";
    static const std::string kAssign = " = make_int2(xidx, yidx)";
    size_t from = 0;
    for (size_t p = text.find(kCall, from); p != std::string::npos; p = text.find(kCall, from))
    {
        text.erase(p, kCall.size());
        const size_t end = findLastBkt(text, p);
        const size_t comma = text.find(',', p);
        if (comma == std::string::npos || comma >= end)
            throw std::out_of_range("GetCoordFromArg: coordinate call without ','");
        text.replace(comma, end - comma, kAssign);
        from = p >= kCall.size() ? p - kCall.size() + 1 : 0;
    }
}
} // namespace fwx
