/*
 * Builds folder paths that end in a separator, so that callers can append a file name directly,
 * and wraps the directory test and creation.
 */
#include "engine/FileUtils.h"

#include <sys/stat.h>

namespace fwx
{
namespace
{
bool EndsWithSeparator(const std::string& text)
{
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}
} // namespace

void AppendPath(std::string& path, const std::string& part)
{
    // Without the empty test, joining an empty path and the relative folder a would give the
    // absolute /a/.
    if (!path.empty() && !EndsWithSeparator(path))
        path += '/';
    path += part;
    if (!path.empty() && !EndsWithSeparator(path))
        path += '/';
}

std::string JoinPath(std::string path, const std::string& part)
{
    AppendPath(path, part);
    return path;
}
} // namespace fwx

bool exists(const std::string& path)
{
    struct stat info = {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool create_directory(const std::string& path)
{
    return !path.empty() && mkdir(path.c_str(), 0755) == 0;
}
