/*
 * Splits kernel source text into a name, a list of arguments and a body. Parse sends HLSL to a
 * separate declaration parser that fills arguments only; for the other dialects it finds the
 * kernel's header, gives the text in its parentheses to ParseArgs and the text after it to
 * GetBody. Each argument is split by KernelVariable::Parse, and Print puts it together again for a
 * chosen dialect. Arguments are appended, never cleared, so parsing twice into one KernelCode adds
 * to the first list.
 */
#include "engine/KernelCode.h"

#include "engine/KernelPatterns.h"
#include "engine/KernelText.h"

#include <algorithm>

namespace fwx
{
namespace
{
// A declaration containing one of these is read as word(name), and the word itself becomes the
// type. IsOutput and Print later look for the buffer words in that type.
constexpr const char* kBufferWords[] = {"srcBufferType", "dstBufferType", "srcComputeType", "dstComputeType"};

// The text strictly between positions `open` and `close`; empty when the
// two are missing or out of order.
std::string Between(const std::string& text, size_t open, size_t close)
{
    // The order test also protects the subtraction below, which is unsigned and would wrap.
    if (open == std::string::npos || close == std::string::npos || close <= open)
        return {};
    return text.substr(open + 1, close - open - 1);
}

void RemoveAll(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

KernelVariable ParseHlslDeclaration(const std::string& d)
{
    for (const char* word : kBufferWords)
        if (d.find(word) != std::string::npos)
            return KernelVariable(trim(Between(d, d.find('('), d.find(')'))), word);
    const size_t colon = d.find(':');
    const size_t less = d.find('<');
    const size_t greater = d.find('>');
    // For "Buffer<float> src : register(t0)" the type is the element type "float" and the name is
    // "src", the text from '>' to ':'.
    if (less != std::string::npos && greater != std::string::npos)
        return KernelVariable(trim(Between(d, greater, colon)), trim(Between(d, less, greater)));
    const size_t blank = d.find(' ');
    // Without a blank there is no type to split off, so the whole declaration serves as the type
    // and the part before any ':' as the name.
    if (blank == std::string::npos)
        return KernelVariable(trim(d.substr(0, colon)), trim(d));
    return KernelVariable(trim(Between(d, blank, colon)), trim(d.substr(0, blank)));
}
} // namespace

KernelVariable::KernelVariable(const std::string& declaration, int32_t deviceType) { Parse(declaration, deviceType); }

void KernelVariable::Parse(const std::string& text, int32_t deviceType)
{
    const size_t open = text.rfind('(');
    if (open != std::string::npos)
    {
        // A macro declaration: "srcBufferType(srcBuffer)", "IMAGE_ARRAY(input, N)".
        size_t end = text.find(',');
        if (end == std::string::npos)
            end = text.find(')');
        if (end == std::string::npos)
            end = text.size();
        // In "IMAGE_ARRAY(input, N)" the '(' is at 11 and the ',' at 17, which gives the name
        // "input" and the type "IMAGE_ARRAY". A separator that comes before the '(' gives an empty
        // name.
        name = end > open ? text.substr(open + 1, end - open - 1) : std::string();
        type = text.substr(0, open);
        return;
    }
    // Splitting at the last blank keeps qualifiers with the type: "const int width" gives "const
    // int" and "width". A single word becomes both name and type.
    const size_t split = text.find_last_of(" \t\n");
    if (split == std::string::npos)
    {
        name = text;
        type = text;
    }
    else
    {
        name = text.substr(split + 1);
        type = text.substr(0, split);
    }
    // The '&' may stand on either side of the blank, so it is removed from both parts. Print
    // writes "constant" and '&' itself and would otherwise double them.
    if (deviceType == kDeviceTypeMetal)
    {
        RemoveAll(name, '&');
        ReplaceStringInPlace(type, "constant", "");
        RemoveAll(type, '&');
    }
}

bool KernelVariable::IsOutput() const { return type.find("dstBufferType") != std::string::npos; }

std::string KernelVariable::Print(int32_t deviceType) const
{
    if (type.find("dstBufferType") != std::string::npos || type.find("srcBufferType") != std::string::npos)
        return type + "(" + name + ")";
    if (deviceType == kDeviceTypeMetal)
        return "constant " + type + " &" + name;
    return type + " " + name;
}

void KernelCode::Parse(const std::string& kernelName, const std::string& source, int32_t deviceType)
{
    name = kernelName;
    if (deviceType == kDeviceTypeHlsl)
    {
        for (const std::string& declaration : FindHlslDeclarations(source))
            arguments.push_back(ParseHlslDeclaration(declaration));
        return;
    }
    CheckUtf8(kernelName);
    CheckUtf8(source);
    const std::optional<TextRange> header = FindKernelHeader(source, kernelName);
    // When the kernel is not found, only the name has been set; no error is raised, and arguments
    // and body stay as they were.
    if (!header)
        return;
    // Between the header's first '(' and its last ')'; to the end of the
    // header when no ')' follows that '('.
    const size_t open = source.find('(', header->begin);
    size_t close = header->end > open + 1 ? source.rfind(')', header->end - 1) : std::string::npos;
    if (close == std::string::npos || close <= open)
        close = header->end;
    ParseArgs(source.substr(open + 1, close - open - 1), deviceType);
    GetBody(source.substr(header->end));
}

void KernelCode::ParseArgs(const std::string& text, int32_t deviceType)
{
    if (text.empty())
        return;
    // Collected from the last argument to the first over ever shorter
    // prefixes of the text, which is never copied whole.
    std::vector<KernelVariable> collected;
    // For "float a, float b" the first separator is at 7: "float b" is collected, length drops to
    // 7, and the rest, "float a", is handled after the loop. Empty pieces, as after a trailing
    // comma, are skipped.
    ArgSeparatorFinder finder(text);
    size_t length = text.size();
    for (size_t separator = finder.Find(length); separator != std::string::npos; separator = finder.Find(length))
    {
        const std::string declaration = trim(text.substr(separator + 1, length - separator - 1));
        if (!declaration.empty())
            collected.emplace_back(declaration, deviceType);
        length = separator;
    }
    const std::string first = trim(text.substr(0, length));
    // KERNEL_EXTRAS is dropped only as the first entry of a Metal list; elsewhere it would be kept
    // as an argument.
    const bool metalExtras = deviceType == kDeviceTypeMetal && first == "KERNEL_EXTRAS";
    if (!first.empty() && !metalExtras)
        collected.emplace_back(first, deviceType);
    // The reverse iterators restore source order, which matters because callers address arguments
    // by position.
    arguments.insert(arguments.end(), collected.rbegin(), collected.rend());
}

void KernelCode::GetBody(const std::string& text)
{
    const size_t brace = text.find('{');
    const size_t begin = brace == std::string::npos ? 0 : brace + 1;
    // Starts at 1 because begin already lies past the opening brace. From "{ if (x) { y; } }" the
    // inner pair takes the depth to 2 and back, and the last '}' ends the body, which holds
    // neither outer brace.
    size_t depth = 1;
    for (size_t i = begin; i < text.size(); ++i)
    {
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}' && --depth == 0)
        {
            body = text.substr(begin, i - begin);
            return;
        }
    }
    // Not closed: to the end, without the last character.
    body = text.size() > begin + 1 ? text.substr(begin, text.size() - 1 - begin) : std::string();
}

std::string KernelCode::GetArgName(size_t i) const { return i < arguments.size() ? arguments[i].name : std::string(); }

std::string KernelCode::GetArgNames() const
{
    std::string names;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        if (i > 0)
            names += ", ";
        names += arguments[i].name;
    }
    return names;
}

std::string KernelCode::Print() const
{
    // Arguments are printed in OpenCL form whatever dialect they came from, and the defines and
    // joined functions are left out, so this text is not a program to build.
    std::string text = "\nName: " + name + "\nBody:\n" + body + "\nArgs:\n";
    for (const KernelVariable& argument : arguments)
        text += argument.Print(kDeviceTypeOpenCl) + "\n";
    return text;
}
} // namespace fwx
