#pragma once

// The library's reading of process environment variables: a small value type
// over the text of one variable, read as a boolean, an integer or a string,
// and a process-wide cache through which most variables are looked up once.
#include <string>

namespace Environment
{
class EnvironmentVariable
{
public:
    // `value` is the variable's text, or null when it is not set; an empty
    // text is a value, not the unset state. Nothing is owned or copied.
    explicit EnvironmentVariable(const char* value = nullptr) : m_value(value) {}

    const char* Value() const { return m_value; }

    // True when the lower-cased text is "1", "y", "yes", "on" or "true";
    // the default when unset or for any other text (even "0" or "false").
    bool AsBoolean(bool defaultValue) const;
    // The text parsed in base 10 as strtol parses it (leading blanks and a
    // sign accepted, parsing stops at the first non-digit, no digits give 0),
    // held to [minimum, maximum]; the default, unclamped, when unset.
    int AsInteger(int defaultValue, int minimum, int maximum) const;
    // The text, or the default when unset; an empty text stays empty.
    std::string AsString(const std::string& defaultValue) const;

private:
    const char* m_value;
};

// The variable as the process environment held it at the first lookup of
// this name pointer; later lookups with the same pointer return the same
// entry, so a later change of the environment is not seen. The entry keeps
// its own copy of the text and stays valid for the life of the process.
const EnvironmentVariable& GetVariable(const char* name);

// The variable as the process environment holds it now, not cached. The
// text belongs to the environment: read it at once.
EnvironmentVariable Fetch(const char* name);
} // namespace Environment
