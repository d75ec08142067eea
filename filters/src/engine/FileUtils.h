#pragma once

// Path joining and the two file-system helpers of the library.
#include <string>

namespace fwx
{
// Appends `part` to `path`, with a '/' between them unless path is empty or
// already ends with '/' or '\', and a '/' after them unless the result is
// empty or ends with a separator: a + b gives a/b/, a\ + "" stays a\, and
// "" + "" stays "".
void AppendPath(std::string& path, const std::string& part);
// AppendPath on a copy of path.
std::string JoinPath(std::string path, const std::string& part);
} // namespace fwx

// True when path is not empty and names an existing directory.
bool exists(const std::string& path);
// Makes one directory level with mode 0755 (less the process's file mode
// mask); false when it cannot, also when it exists already.
bool create_directory(const std::string& path);
