#pragma once

// Compile-time define objects of a filter pass. A define follows a filter
// parameter (its source): a number, a text, an image (whose size, channel
// count and component type become defines) or a list of images; its text is
// made afresh each time a pass builds or joins.
//
// Host text reaches the compile options only through define values, and
// only in a form that cannot start another option: every white-space
// character becomes "/**/" (a backslash before a newline goes with it), and
// quotes, other backslashes and other control characters are refused with
// FWX_ERROR_INVALID_PARAMETER. Names must be free of all of these.
#include <memory>
#include <string>

namespace fwx
{
class FilterParameter;
class Image;

class Define
{
public:
    Define(std::string name, std::shared_ptr<FilterParameter> source);
    Define(const Define&) = delete;
    Define& operator=(const Define&) = delete;

    // The define text, each entry with a blank in front of its "-D".
    virtual std::string GetDefine();
    // Replaces the source.
    virtual void SetSource(std::shared_ptr<FilterParameter> source);
    virtual ~Define() = default;

    const std::string& GetName() const { return m_name; }
    const std::shared_ptr<FilterParameter>& GetSource() const { return m_source; }

protected:
    std::string m_name;
    std::shared_ptr<FilterParameter> m_source;
};

// The defines of one image argument named `name`: its size, channel count
// (4 for texture storage) and component type ("sampler" for texture
// storage). FWX_ERROR_INTERNAL_ERROR "Unexpected component type: %u" for a
// component type outside 1 to 3 in other storage.
std::string GetImageTypeDefs(const char* name, Image* image);

// Replaces every occurrence of `from` by `to`, resuming after each inserted
// `to`. An empty `from` replaces nothing.
void replaceAll(std::string& text, const std::string& from, const std::string& to);

// A host text as a define value: white space (and a backslash before a
// newline) turned into "/**/"; FWX_ERROR_INVALID_PARAMETER for quotes,
// other backslashes and other control characters. `what` names the define
// in the message.
std::string DefineValueText(const std::string& text, const std::string& what);
// FWX_ERROR_INVALID_PARAMETER unless `name` can stand as a define name:
// no white space, quote, backslash or other control character.
void CheckDefineName(const std::string& name);
} // namespace fwx
