/*
 * Holds two process-wide paths behind one mutex and supplies the disk steps around them: resolving
 * a source path under the root, making folders, checking who may write to a folder, and reading or
 * replacing whole files. The getters return copies made under the lock, so a caller keeps a stable
 * value while another thread changes the setting. Only resolveSourcePath reads a setting itself;
 * the other helpers work from their arguments.
 */
#include "kvn/KernelCache.h"

#include "kvn/Flavour.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn
{
namespace
{
std::mutex s_settingsMutex;
std::string s_cacheDirectory = kDefaultCacheDirectory;
std::string s_kernelRoot;

std::atomic<uint64_t> s_tempCounter{0};
} // namespace

void setCacheDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(s_settingsMutex);
    s_cacheDirectory = directory;
}

std::string getCacheDirectory()
{
    std::lock_guard<std::mutex> lock(s_settingsMutex);
    return s_cacheDirectory;
}

void setKernelRoot(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(s_settingsMutex);
    s_kernelRoot = directory;
}

std::string getKernelRoot()
{
    std::lock_guard<std::mutex> lock(s_settingsMutex);
    return s_kernelRoot;
}

namespace cachefile
{
namespace fs = std::filesystem;

std::string resolveSourcePath(const std::string& file)
{
    const std::string root = getKernelRoot();
    if (root.empty() || file.empty()) return {};
    const fs::path rootPath = fs::path(root).lexically_normal();
    const fs::path filePath(file);
    const fs::path full = (filePath.is_absolute() ? filePath : rootPath / filePath).lexically_normal();
    // Inside the root: the relative path from the root does not climb out.
    const fs::path relative = full.lexically_relative(rootPath);
    // With root "/k", the file "../x.cl" normalises to "/x.cl", whose relative path "../x.cl"
    // starts with ".." and is refused. The relative path is empty when one path is absolute and
    // the other is not.
    if (relative.empty() || *relative.begin() == "..") return {};
    return full.string();
}

void createDirectory(const std::string& path)
{
    if (path.empty()) return;
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos)
    {
        // Each pass extends the prefix to the next slash: "/a/b" makes "/a", then "/a/b" once find
        // returns npos. The result of mkdir is ignored because a parent often exists already.
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (!partial.empty() && partial != "/") mkdir(partial.c_str(), kPrivateCacheFolder ? 0700 : 0755);
    }
}

bool isPrivateDirectory(const std::string& path)
{
    struct stat info = {};
    if (path.empty() || stat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool mayLoadFrom(const std::string& directory)
{
    if constexpr (!kPrivateCacheFolder) return true;
    return isPrivateDirectory(directory);
}

bool writeFileAtomically(const std::string& path, const void* bytes, size_t n)
{
    // The temporary file lies in the target's folder so that rename stays within one file system;
    // the process id and the counter keep concurrent writers apart.
    const std::string temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(s_tempCounter++);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(bytes);
    size_t written = 0;
    while (written < n)
    {
        const ssize_t r = write(fd, p + written, n - written);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        written += static_cast<size_t>(r);
    }
    // close comes first in the condition so that the descriptor is released after a short write
    // too.
    const bool ok = close(fd) == 0 && written == n;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0)
    {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool readFile(const std::string& path, std::vector<char>& out)
{
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) out.insert(out.end(), chunk, chunk + n);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    // After an error, out may hold the part already read.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string sanitizeNameComponent(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
    {
        // As a signed char, a UTF-8 byte such as 0xC3 would be negative and count as a control
        // character.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            c = '_';
    }
    return out;
}
} // namespace cachefile
} // namespace kvn
