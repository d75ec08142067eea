#pragma once

#include <string>

// The resource folder of a load: empty stays empty; a folder that does not
// end in a slash or backslash gets a slash.
std::string NormaliseMatxResourceFolder(const char* folder);

// The file an image element names: an absolute name (beginning with a
// slash, or a drive letter and colon) as it stands, any other name inside
// the resource folder.
std::string JoinMatxImagePath(const std::string& resourceFolder, const std::string& fileName);
