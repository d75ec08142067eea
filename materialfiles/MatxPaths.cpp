/*
 * Joins paths by plain concatenation, so the folder must be normalised before joining.
 */
#include "MatxPaths.h"

std::string NormaliseMatxResourceFolder(const char* folder)
{
    std::string path(folder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path.push_back('/');
    return path;
}

std::string JoinMatxImagePath(const std::string& resourceFolder, const std::string& fileName)
{
    // Needs a third character: "C:/a.png" stays as it is, "C:" gets the folder prefixed.
    const bool driveLetter = fileName.size() > 2 && fileName[1] == ':';
    const bool rooted = !fileName.empty() && fileName[0] == '/';
    if (driveLetter || rooted)
        return fileName;
    return resourceFolder + fileName;
}
