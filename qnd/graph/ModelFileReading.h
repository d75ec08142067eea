#pragma once

// What both model importers do before they look at a model: open the file
// (regular files only), refuse sizes the protobuf parsers cannot count, and
// parse protobuf text quietly with a bound on nesting.

#include <cstdint>
#include <fstream>

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

namespace QND {

// A regular file opened for reading in binary mode; anything else (a
// missing path, a directory, a FIFO or device that could block or never
// end) fails with QND_ERROR_FILE "Unable to open file: " + path.
std::ifstream OpenModelFile(const char* path);

// The protobuf parsers count bytes in signed 32 bits: a larger size fails
// with QND_ERROR_BAD_PARAMETER before anything is read or copied.
void CheckParserSize(uint64_t size);

// Parses protobuf text into `message` without printing the parser's
// complaints; nesting deeper than any model has is refused. Fields the
// message does not know are skipped when `allow_unknown_fields` is set.
bool ParseModelText(google::protobuf::io::ZeroCopyInputStream* input, google::protobuf::Message& message,
                    bool allow_unknown_fields = false);

} // namespace QND
