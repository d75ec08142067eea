#pragma once

// TarnelNext::LpeParser: turns the compact light path expression syntax into
// the regular expression over event bytes that Regex::compile builds an
// automaton from. Every event of a recorded path is a pair of bytes (event
// type, scattering), so each letter becomes a parenthesised pair:
//   CDL -> (C.)(.D)(L.)   C<RD>L -> (C.)(RD)(L.)   C[RT]L -> (C.)((R.)|(T.))(L.)
// '<' ... '>' pairs letters of different slots into one event, '[' ... ']'
// lists alternatives, '.' is any event, '(' ')' '|' '*' pass through.
//
// The translation never reads past the text's terminator nor writes past
// its 128-byte buffer: a translation that would not fit 127 characters, or a
// '<' or '[' without its closing character, fails.
#include "Core/LpeConstants.h"

#include <map>

namespace TarnelNext
{
class LpeParser
{
public:
    enum class Result
    {
        Ok,
        TooLong,
        Unterminated,
    };

    // Translates text into out (zero-filled first, NUL-terminated). On a
    // failure out holds an empty text.
    static Result translate(const char* text, char (&out)[MAX_LPE_LENGTH]);

    // Translates the token at p and returns the position after it; after a
    // failure it returns p at the terminator so that callers stop.
    const char* parseOne(const char* p);

private:
    explicit LpeParser(char* buffer);
    void emit(char c);
    // The slot of an event letter: 0 type, 1 scattering, -1 not a letter.
    int slotOf(char c) const;
    // Stops the translation at the end of the text.
    const char* fail(Result result, const char* p);

    std::map<char, int> m_slots;
    char* m_buffer;
    char* m_cursor;
    bool m_inGroup = false;
    Result m_result = Result::Ok;
};
} // namespace TarnelNext
