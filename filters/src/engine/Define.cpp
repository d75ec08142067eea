/*
 * Turns the present value of a filter parameter into compiler options. GetDefine chooses the form
 * by the parameter's type: numbers are printed, strings pass through DefineValueText, and images
 * become size and component entries. Nothing is cached, so a later call reflects a changed
 * parameter.
 */
#include "engine/Define.h"

#include "engine/FilterParameter.h"
#include "engine/Image.h"
#include "engine/KernelText.h"
#include "interface/Exception.h"

#include <Ferrow.h>

#include <locale>
#include <sstream>

namespace fwx
{
namespace
{
// An empty comment separates tokens as a blank does, but contains no blank at which the option
// text could be split.
constexpr const char* kBreak = "/**/";

// Takes an unsigned char so that bytes from 0x80 up, as in UTF-8 text, do not compare as negative
// and fall below 0x20.
bool IsRefused(unsigned char c) { return c == '"' || c == '\'' || c == '\\' || c < 0x20 || c == 0x7F; }

[[noreturn]] void RaiseCharacter(const std::string& what, unsigned char c)
{
    FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Define %s: character 0x%02x cannot be passed to the compiler",
              what.c_str(), static_cast<unsigned>(c));
}

std::string NullImageDefs(const std::string& name)
{
    // A missing image still gets its three defines, with a size of 1 by 1, so kernel text that
    // mentions them keeps compiling.
    return " -D " + name + "_COMP_NUM=none -D " + name + "_COMP_TYPE=none" + " -D " + name + "_Res=make_int2(1,1)";
}

// The define text of one object: an image's defines, the null text, or
// nothing for a joined filter.
std::string ObjectDefs(const std::string& name, Object* object)
{
    if (!object)
        return NullImageDefs(name);
    if (object->kind == Object::Kind::Image)
        return GetImageTypeDefs(name.c_str(), static_cast<Image*>(object));
    return {};
}

// A float as a standard stream writes it by default (six significant
// digits), whatever the process locale.
std::string FloatText(float value)
{
    // The classic locale keeps the decimal point a point; a comma would change the meaning of the
    // define. 0.1f gives 0.1, and 1.0f gives 1, without a point.
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << static_cast<double>(value);
    return stream.str();
}
} // namespace

std::string DefineValueText(const std::string& text, const std::string& what)
{
    std::string value;
    value.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Tested first, because a lone backslash is refused below. A backslash followed by a
        // carriage return does not match here and is refused.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n')
        {
            value += kBreak; // a line continuation
            ++i;
        }
        else if (c == ' ' || (c >= '\t' && c <= '\r'))
            value += kBreak;
        else if (IsRefused(c))
            RaiseCharacter(what, c);
        else
            value += static_cast<char>(c);
    }
    return value;
}

void CheckDefineName(const std::string& name)
{
    // The blank needs its own test since IsRefused lets it pass; tabs and newlines fall under its
    // control characters.
    for (const char c : name)
        if (c == ' ' || IsRefused(static_cast<unsigned char>(c)))
            RaiseCharacter(name, static_cast<unsigned char>(c));
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    ReplaceStringInPlace(text, from, to);
}

std::string GetImageTypeDefs(const char* name, Image* image)
{
    const std::string n = name ? name : "";
    CheckDefineName(n);
    if (!image)
        FWX_RAISE_CODE(FWX_ERROR_INVALID_IMAGE);
    const fwx_image_desc& desc = image->GetDesc();
    // A 640 by 480 buffer image named src with three components of type 3 gives
    // src_Res=make_int2(640,480), src_COMP_NUM=3 and src_COMP_TYPE=float. The size is written
    // without blanks so that it stays one option.
    std::string text = " -D " + n + "_Res=make_int2(" + std::to_string(static_cast<int>(desc.width)) + "," +
                       std::to_string(static_cast<int>(desc.height)) + ")";
    const bool texture = image->IsTexture();
    text += " -D " + n + "_COMP_NUM=" + (texture ? std::string("4") : std::to_string(desc.num_components));
    text += " -D " + n + "_COMP_TYPE=";
    if (texture)
        return text + "sampler";
    switch (desc.type)
    {
    case 1:
        return text + "uint";
    case 2:
        return text + "half";
    case 3:
        return text + "float";
    default:
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected component type: %u", static_cast<unsigned>(desc.type));
    }
}

Define::Define(std::string name, std::shared_ptr<FilterParameter> source)
    : m_name(std::move(name)), m_source(std::move(source))
{
}

void Define::SetSource(std::shared_ptr<FilterParameter> source) { m_source = std::move(source); }

std::string Define::GetDefine()
{
    if (!m_source)
        return {};
    CheckDefineName(m_name);
    const FilterParameter& source = *m_source;
    switch (source.type)
    {
    case ParameterTypeOf<float>:
        return " -D " + m_name + "=" + FloatText(source.GetValue<float>());
    case ParameterTypeOf<uint32_t>:
        return " -D " + m_name + "=" + std::to_string(source.GetValue<uint32_t>());
    case ParameterTypeOf<Object*>:
        return ObjectDefs(m_name, source.GetValue<Object*>());
    case ParameterTypeOf<std::string>:
        return " -D " + m_name + "=" + DefineValueText(source.GetValue<std::string>(), m_name);
    case ParameterTypeOf<ObjectList>:
    {
        const ObjectList objects = source.GetValue<ObjectList>();
        std::string text;
        // Elements are numbered by position, so a list named img yields img0, img1 and so on. A
        // null element keeps its number and gets the null defines.
        for (size_t i = 0; i < objects.size(); ++i)
            text += ObjectDefs(m_name + std::to_string(i), objects[i]);
        return text;
    }
    default:
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Unexpected define source parameter type: %u", source.type);
    }
}
} // namespace fwx
