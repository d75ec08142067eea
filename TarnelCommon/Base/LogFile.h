#pragma once

// The file side of the engines' log writers: category prefixes and the
// open-write-close of one message. Both engines' writers keep their own
// settings and call these.
#include <cstdarg>
#include <cstdio>

namespace Tarnel
{
// The prefix name of a category value ("Base" .. "Volume" for the single
// bits 0x1 .. 0x200), or null when it names none. The index is the sum of
// the positions of the set bits: for the single bit of a message, its
// position.
const char* logCategoryName(unsigned category);

// Creates or empties the file.
void truncateLogFile(const char* path);

// Appends one message to the file: the "%5s:\t" prefix when the category
// names one, then the formatted text (messages carry their own line ends).
// With echo set the text, without prefix, also goes there. A file that
// cannot be opened drops the message.
void appendLogMessage(const char* path, unsigned category, FILE* echo, const char* format, va_list args);
} // namespace Tarnel
