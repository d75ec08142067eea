#pragma once

// The texts a call record writes: the type text of each C type of the
// interface (signature comments, declarations), the value text of each
// argument (values comments, replay arguments) and the object references of
// the replay statements. All run inside a traced call.
#include <Ferrow.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace Trace
{
// ---- Type texts ------------------------------------------------------------

using Callback = void* (*)(void*);

template <class T>
struct TypeName;

#define FWX_TRACE_TYPE_NAME(type, text)                                                                                \
    template <>                                                                                                        \
    struct TypeName<type>                                                                                              \
    {                                                                                                                  \
        static constexpr const char* value = text;                                                                     \
    };
FWX_TRACE_TYPE_NAME(int32_t, "int32_t")
FWX_TRACE_TYPE_NAME(uint32_t, "uint32_t")
FWX_TRACE_TYPE_NAME(uint64_t, "uint64_t")
FWX_TRACE_TYPE_NAME(float, "float")
FWX_TRACE_TYPE_NAME(char, "char")
FWX_TRACE_TYPE_NAME(char*, "char*")
FWX_TRACE_TYPE_NAME(const char*, "const char*")
FWX_TRACE_TYPE_NAME(void, "void")
FWX_TRACE_TYPE_NAME(const void, "const void")
FWX_TRACE_TYPE_NAME(void*, "void*")
FWX_TRACE_TYPE_NAME(const void*, "const void*")
FWX_TRACE_TYPE_NAME(void**, "void**")
FWX_TRACE_TYPE_NAME(uint64_t*, "uint64_t*")
FWX_TRACE_TYPE_NAME(uint32_t*, "uint32_t*")
FWX_TRACE_TYPE_NAME(const uint32_t*, "uint32_t*")
FWX_TRACE_TYPE_NAME(int32_t*, "int32_t*")
FWX_TRACE_TYPE_NAME(const int32_t*, "int32_t*")
FWX_TRACE_TYPE_NAME(float*, "float*")
FWX_TRACE_TYPE_NAME(const float*, "float*")
FWX_TRACE_TYPE_NAME(fwx_context, "fwx_context")
FWX_TRACE_TYPE_NAME(fwx_command_queue, "fwx_command_queue")
FWX_TRACE_TYPE_NAME(fwx_image_filter, "fwx_image_filter")
FWX_TRACE_TYPE_NAME(fwx_image, "fwx_image")
FWX_TRACE_TYPE_NAME(fwx_context*, "fwx_context*")
FWX_TRACE_TYPE_NAME(fwx_command_queue*, "fwx_command_queue*")
FWX_TRACE_TYPE_NAME(fwx_image_filter*, "fwx_image_filter*")
FWX_TRACE_TYPE_NAME(fwx_image*, "fwx_image*")
FWX_TRACE_TYPE_NAME(const fwx_image*, "fwx_image*")
FWX_TRACE_TYPE_NAME(fwx_image_desc, "fwx_image_desc")
FWX_TRACE_TYPE_NAME(const fwx_image_desc*, "const fwx_image_desc*")
FWX_TRACE_TYPE_NAME(fwx_image_filter_type, "uint32_t")
FWX_TRACE_TYPE_NAME(Callback, "void*(*)(void*)")
#undef FWX_TRACE_TYPE_NAME

// The type text of T (size_t is the 64-bit unsigned type here).
template <class T>
const char* ToString()
{
    return TypeName<T>::value;
}

// ---- Value texts -----------------------------------------------------------

std::string ToString(int32_t value);
std::string ToString(uint32_t value);
std::string ToString(uint64_t value);
std::string ToString(float value);
// The descriptor expression + ".get()", or "nullptr".
std::string ToString(const fwx_image_desc* desc);
std::string ToString(Callback callback);
inline std::string ToString(fwx_image_filter_type value)
{
    return ToString(static_cast<uint32_t>(value));
}

// "(pointee*)(0x<hex>)" or "(pointee*)(nullptr)".
std::string PointerText(const char* pointee, const void* pointer);
// "0x<hex>" or "nullptr".
std::string AddressText(const void* pointer);

// A C string as a raw string literal whose delimiter occurs nowhere in the
// text (empty when ")\"" does not occur), or "nullptr".
std::string TextLiteral(const char* text);

// The descriptor construction expression (without ".get()").
void PrintImageDescSharedPtr(std::ostream& stream, const fwx_image_desc& desc);
std::string ImageDescExpression(const fwx_image_desc& desc);

// The text written verbatim (the interface version's constant name).
inline std::string ToUnquottedString(const char* text)
{
    return text ? text : "";
}

// ---- Values comment ---------------------------------------------------------

// '(', the handle's type text, ")(", its address or "nullptr", ')'.
template <class Handle>
void PrintAPIArgValue(std::ostream& stream, Handle handle)
{
    stream << '(' << TypeName<Handle>::value << ")(" << AddressText(handle) << ')';
}

// A value as the values comment shows it: handles and pointers as typed
// addresses, texts as literals, numbers, descriptors and callbacks as their
// value texts.
template <class T>
std::string ValueText(T value)
{
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
        return TextLiteral(value);
    else if constexpr (std::is_same_v<T, const fwx_image_desc*> || std::is_same_v<T, Callback>)
        return ToString(value);
    else if constexpr (std::is_same_v<T, fwx_context> || std::is_same_v<T, fwx_command_queue> ||
                       std::is_same_v<T, fwx_image> || std::is_same_v<T, fwx_image_filter>)
    {
        std::ostringstream text;
        PrintAPIArgValue(text, value);
        return text.str();
    }
    else if constexpr (std::is_pointer_v<T>)
    {
        using Pointee = std::remove_pointer_t<T>;
        if constexpr (std::is_same_v<Pointee, const void>)
            return PointerText(ToString<const void>(), value);
        else
            return PointerText(ToString<std::remove_const_t<Pointee>>(), value);
    }
    else
        return ToString(value);
}

// The stems of out-values and of text buffers.
inline std::string ToObject(const void*)
{
    return "object";
}
// The stem of a new filter: "filter_" and its type's short name.
std::string ToObject(fwx_image_filter filter);
inline std::string ToArray()
{
    return "array";
}

// ---- Object references ----------------------------------------------------------

// stem + "_" + index of a registered address (kept registered); empty when
// it has none.
std::string VariableOf(const void* address);
// "(type)(variable)"; "(type)(nullptr)" for a null or unregistered handle.
std::string ToInAPIObject(const char* type, const void* handle);
template <class Handle>
std::string ToInAPIObject(Handle handle)
{
    return ToInAPIObject(ToString<Handle>(), handle);
}
// "&object_<i>" for a registered out-value (consumed), else "nullptr".
std::string ToOutVariable(const void* pointer);
// "&desc_<i>" for a registered out-descriptor (consumed), else "nullptr".
std::string ToOutDescriptor(const void* pointer);
// "array_<i>" for a registered text buffer (consumed), else "nullptr".
std::string ToOutArray(const void* pointer);
// "&" + the new object's variable.
std::string ToOutAPIObject(const void* handle);

// "std::array<T, n>{ v, v, }.data()" or "nullptr".
template <class T>
std::string ToInArray(const T* values, uint64_t count)
{
    if (!values)
        return "nullptr";
    std::string text = std::string("std::array<") + ToString<std::remove_const_t<T>>() + ", " + std::to_string(count) + ">{ ";
    for (uint64_t i = 0; i < count; ++i)
        text += ToString(values[i]) + ", ";
    return text + "}.data()";
}

// ---- Declarations in variables.h -----------------------------------------------

// Registers `address` under `stem` and declares "STORAGE_CLASS type stem_i;".
uint64_t DeclareObject(const void* address, const char* type, const std::string& stem);
// An out-value: "STORAGE_CLASS type object_i;".
void DeclareOutValue(const void* address, const char* type);
// An out-descriptor: "STORAGE_CLASS fwx_image_desc desc_i;".
void DeclareOutDescriptor(const void* address);
// A text buffer: "STORAGE_CLASS type array_i[size];".
void DeclareOutArray(const void* address, const char* type, uint64_t size);
// "/*type* stem_unused = nullptr;*/" for a null out-pointer.
void DeclareAbsent(const char* type, const char* stem);
} // namespace Trace
