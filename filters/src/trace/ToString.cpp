/*
 * Turns call arguments into C++ source text for the replay project. Value texts depend on their
 * argument alone, while object references go through the registry, which links an address to a
 * stem and an index. The Declare functions register an address and write its variable to the
 * header stream; the reference functions later look the same address up and print the matching
 * name. A declaration therefore has to come before any reference to its address, or the reference
 * reads "nullptr".
 */
#include "trace/ToString.h"

#include "trace/Registry.h"
#include "trace/Tracer.h"
#include "tools/StringUtils.h"

#include <cstring>
#include <ostream>
#include <sstream>

namespace Trace
{
std::string ToString(int32_t value)
{
    return "(int32_t)(" + std::to_string(value) + ")";
}

std::string ToString(uint32_t value)
{
    return "(uint32_t)(" + std::to_string(value) + ")";
}

std::string ToString(uint64_t value)
{
    return "(uint64_t)(" + std::to_string(value) + ")";
}

std::string ToString(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    std::ostringstream text;
    text << "As<float>((uint32_t)(";
    StringUtils::PrintHex(text, bits, '0', 0);
    text << ")/*" << static_cast<double>(value) << "*/)";
    return text.str();
}

std::string ToString(const fwx_image_desc* desc)
{
    if (!desc)
        return "nullptr";
    return ImageDescExpression(*desc) + ".get()";
}

std::string ToString(Callback callback)
{
    // A function address means nothing in another process, so a non-null callback is also replayed
    // as null, with a note left in the text.
    return callback ? "(void*(*)(void*))(nullptr/*tracing callbacks not supported*/)" : "(void*(*)(void*))(nullptr)";
}

std::string AddressText(const void* pointer)
{
    if (!pointer)
        return "nullptr";
    std::ostringstream text;
    StringUtils::PrintHex(text, reinterpret_cast<uintptr_t>(pointer), '0', 0);
    return text.str();
}

std::string PointerText(const char* pointee, const void* pointer)
{
    return std::string("(") + pointee + "*)(" + AddressText(pointer) + ")";
}

std::string TextLiteral(const char* text)
{
    if (!text)
        return "nullptr";
    const std::string value = text;
    // A raw literal ends at the first ")delimiter\"": the delimiter is chosen
    // so that this sequence does not occur inside the text.
    std::string delimiter;
    // For the text a)"b the empty delimiter fails because )" occurs, so fwx0 is tried and gives
    // R"fwx0(a)"b)fwx0". The loop ends because a finite text can hold only finitely many of these
    // sequences.
    for (unsigned n = 0; value.find(")" + delimiter + "\"") != std::string::npos; ++n)
        delimiter = "fwx" + std::to_string(n);
    return "R\"" + delimiter + "(" + value + ")" + delimiter + "\"";
}

void PrintImageDescSharedPtr(std::ostream& stream, const fwx_image_desc& desc)
{
    const uint32_t fields[] = {desc.image_width, desc.image_height, desc.depth,
                               desc.row_pitch,   desc.slice_pitch,  desc.num_components};
    stream << "AsPtr<fwx_image_desc>(";
    for (const uint32_t field : fields)
        stream << ToString(field) << ", ";
    // A type without a known name is written as its number, so the argument list keeps its length.
    if (const char* name = StringUtils::ComponentTypeName(desc.type))
        stream << name;
    else
        stream << desc.type;
    stream << ")";
}

std::string ImageDescExpression(const fwx_image_desc& desc)
{
    std::ostringstream text;
    PrintImageDescSharedPtr(text, desc);
    return text.str();
}

std::string VariableOf(const void* address)
{
    const std::optional<std::string> stem = NameOf(address);
    // Passing true keeps the registration, since an object may be named by many later calls.
    const uint64_t index = IndexOf(address, true);
    if (!stem || index == kNoIndex)
        return {};
    return *stem + "_" + std::to_string(index);
}

std::string ToInAPIObject(const char* type, const void* handle)
{
    const std::string variable = handle ? VariableOf(handle) : std::string();
    return std::string("(") + type + ")(" + (variable.empty() ? "nullptr" : variable) + ")";
}

namespace
{
std::string Consumed(const char* prefix, const void* pointer)
{
    // Passing false consumes the registration, so ask once per declaration: a second request for
    // the same pointer yields "nullptr".
    const uint64_t index = IndexOf(pointer, false);
    return index == kNoIndex ? "nullptr" : prefix + std::to_string(index);
}

void Declare(const std::string& line)
{
    // The leading :: picks the global accessor function; inside this namespace plain Tracer names
    // the class.
    std::ostream& header = ::Tracer()->GetHeaderStream();
    header << line << '\n';
    header.flush();
}
} // namespace

std::string ToOutVariable(const void* pointer)
{
    return Consumed("&object_", pointer);
}

std::string ToOutDescriptor(const void* pointer)
{
    return Consumed("&desc_", pointer);
}

std::string ToOutArray(const void* pointer)
{
    return Consumed("array_", pointer);
}

std::string ToOutAPIObject(const void* handle)
{
    const std::string variable = VariableOf(handle);
    return variable.empty() ? "nullptr" : "&" + variable;
}

uint64_t DeclareObject(const void* address, const char* type, const std::string& stem)
{
    // Registration comes first because the index it returns is part of the declared name.
    const uint64_t index = RegisterIndex(address, stem);
    Declare(std::string("STORAGE_CLASS ") + type + " " + stem + "_" + std::to_string(index) + ";");
    return index;
}

void DeclareOutValue(const void* address, const char* type)
{
    // The stem has to agree with the prefix in ToOutVariable: index 7 is declared as object_7 and
    // later referenced as &object_7.
    const uint64_t index = RegisterIndex(address, ToObject(address));
    Declare(std::string("STORAGE_CLASS ") + type + " object_" + std::to_string(index) + ";");
}

void DeclareOutDescriptor(const void* address)
{
    const uint64_t index = RegisterIndex(address, "desc");
    Declare("STORAGE_CLASS fwx_image_desc desc_" + std::to_string(index) + ";");
}

void DeclareOutArray(const void* address, const char* type, uint64_t size)
{
    const uint64_t index = RegisterIndex(address, ToArray());
    Declare(std::string("STORAGE_CLASS ") + type + " array_" + std::to_string(index) + "[" + std::to_string(size) +
            "];");
}

void DeclareAbsent(const char* type, const char* stem)
{
    // The whole line is a C++ comment and nothing is registered, so no index is used up.
    Declare(std::string("/*") + type + "* " + stem + "_unused = nullptr;*/");
}
} // namespace Trace
