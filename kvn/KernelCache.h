#pragma once

// Process-wide settings and file helpers of the kernel binary cache.
//
// The cache directory ("cache" by default, "kernelsCache" in the
// image-filter form; relative to the working directory) is set by the owners: the engines to their log or cache folder,
// the image-filter library to its context's cache path.
//
// The kernel root is where program files on disk are looked for. It is empty
// by default, and then no ".cl" file on disk is ever read or consulted:
// programs come from the sources embedded in the libraries only. A relative
// program file name is resolved under the root; an absolute one is accepted
// only when it lies under the root.
#include <cstdint>
#include <string>
#include <vector>

namespace kvn
{
void setCacheDirectory(const std::string& directory);
std::string getCacheDirectory();
void setKernelRoot(const std::string& directory);
std::string getKernelRoot();

namespace cachefile
{
// The disk path of a program file under the kernel root, or the empty
// string when no root is set or the file lies outside it.
std::string resolveSourcePath(const std::string& file);
// Makes the directory and its missing parents with mode 0755 (never
// group- or world-writable; 0700 in the image-filter form, see
// kPrivateCacheFolder); existing directories are left as they are.
void createDirectory(const std::string& path);
// True when path is a directory owned by the effective user that neither
// its group nor others may write to: only then are cached programs in it
// trusted in the image-filter form.
bool isPrivateDirectory(const std::string& path);
// Whether cached programs may be loaded from the cache directory: always in
// the engines' forms, only from a private directory in the image-filter form.
bool mayLoadFrom(const std::string& directory);
// Writes the bytes to a temporary file beside path and renames it over path,
// so that readers see the old file or the whole new one. False on an error.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t n);
// The whole file; false when it cannot be read.
bool readFile(const std::string& path, std::vector<char>& out);
// Replaces characters that would end or change a path component ('/', '\',
// control characters and the like) by '_'; spaces and dots stay.
std::string sanitizeNameComponent(const std::string& text);
} // namespace cachefile
} // namespace kvn
