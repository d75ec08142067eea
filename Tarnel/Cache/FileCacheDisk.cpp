/*
 * Stores each registered texture in a file of its own and reads cache lines back on demand;
 * m_paths leads from file index to path. request reads one line into the host line storage and
 * raises an error when that fails, whereas requestBatch reads into a staging buffer, logs a
 * failure and goes on. After a batch the headers describe lines whose bytes are not in
 * m_cacheStorage, so fetch must not be mixed with batches on one cache.
 */
#include "Cache/FileCacheDisk.h"

#include "Cache/CacheFileIo.h"
#include "Texture/TextureBase.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

namespace Tarnel
{
namespace
{
constexpr const char* kSource = "Cache/FileCacheDisk";
constexpr uint64_t kMaxFileIndex = 1ull << 28; // what a line header can carry

std::string ioMessage(const char* what, const std::string& path, int error)
{
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// A failed I/O call of a batch: logged like an engine assertion of code 3,
// without stopping the batch.
void logIoError(const char* what, const std::string& path, int error)
{
    LogWriter::getInstance().print(LOG_ERROR, "%s: %s (code 3)\n", kSource,
                                   ioMessage(what, path, error).c_str());
}
} // namespace

FileCacheDisk::FileCacheDisk() { m_paths.reserve(128); }

FileCacheDisk::~FileCacheDisk() = default;

void FileCacheDisk::configure(uint64_t bytes, const char* path, uint64_t lineSize)
{
    if (!path || !path[0]) cacheError(kSource, "!m_storagePath.empty()", "storage path is empty", 4);
    FileCache::configure(bytes, path, lineSize);
}

const FileCache::Path* FileCacheDisk::pathOf(uint32_t index) const
{
    // An entry is empty when resize made it to fill a gap or when its write failed. The pointer
    // lasts until m_paths is resized.
    if (index >= m_paths.size() || m_paths[index].empty()) return nullptr;
    return &m_paths[index];
}

uint32_t FileCacheDisk::createDiskCache(uint64_t index, const char* name, const void* data,
                                        uint64_t size)
{
    // The base configure empties the path when it turns a folder down; the file would then be
    // placed in the root folder.
    if (m_storagePath.empty()) cacheError(kSource, "!m_storagePath.empty()", "storage path is empty", 4);
    TN_ASSERT(name, "cache file name is null", 14);
    TN_ASSERT(index < kMaxFileIndex, "cache file index out of range", 4);
    if (m_paths.size() <= index) m_paths.resize(index + 1);
    Path path = m_storagePath + "/" + name + kExtension;
    if (data)
    {
        if (!CacheFileIo::writeFile(path.c_str(), data, size))
        {
            const int error = errno;
            // Makes pathOf answer null, so the incomplete file is not read later.
            m_paths[index].clear();
            cacheError(kSource, "written == size", ioMessage("cannot write", path, error).c_str(), 3);
        }
    }
    m_paths[index] = std::move(path);
    return static_cast<uint32_t>(size);
}

bool FileCacheDisk::request(const Request& r)
{
    const uint32_t slot = getTargetCacheLine(r);
    // A line already present keeps its old stamp, so age counts from loading and not from the last
    // use.
    if (slot == kNoLine) return false;
    const uint64_t lineStart = r.m_offset - r.m_offset % m_cacheLineSize;
    const Path* path = pathOf(r.m_fileIndex);
    if (!path) cacheError(kSource, "path", "no cache file for this file index", 3);
    const ssize_t n = CacheFileIo::readLine(path->c_str(), m_cacheStorage + getCacheLineOffset(slot),
                                            m_cacheLineSize, lineStart, false);
    // A short count passes, as at the end of a file: of 1000 bytes in 112-byte lines, the line at
    // 896 has 104. A count of 0 is no system error with an errno of its own, hence EIO.
    if (n <= 0)
    {
        // The slot's bytes may be half overwritten: it holds no line now.
        const int error = n < 0 ? errno : EIO;
        getHeader(slot) = 0;
        cacheError(kSource, "read > 0", ioMessage("cannot read", *path, error).c_str(), 3);
    }
    // Written after the bytes have arrived, so the header does not vouch for a line still unread.
    getHeader(slot) = getHeader(r.m_fileIndex, r.m_offset);
    return true;
}

// All three outputs are packed: entry i belongs to the i-th issued line, not to requests[i]. The
// arrays need room for count entries, staging for count lines.
uint32_t FileCacheDisk::requestBatch(const Request* requests, int count, uint32_t* lineSlots,
                                     const uint8_t* staging, uint64_t* headers)
{
    if (count <= 0) return 0;
    uint8_t* out = const_cast<uint8_t*>(staging);
    std::vector<uint32_t> chosen;
    chosen.reserve(128);
    std::vector<LineRead> pending;
    pending.reserve(128);
    uint32_t issued = 0;
    for (int k = 0; k < count; ++k)
    {
        const Request& r = requests[k];
        const uint32_t slot = getTargetCacheLine(r);
        if (slot == kNoLine) continue;
        if (std::find(chosen.begin(), chosen.end(), slot) != chosen.end())
            LogWriter::getInstance().print(LOG_ERROR, "Cache line conflict\n");
        else
            chosen.push_back(slot);
        const uint64_t header = getHeader(r.m_fileIndex, r.m_offset);
        // Claims the slot before its bytes are read: a repeat of this line now finds it present,
        // and the current stamp keeps it from being picked as a victim. readGroup takes the claim
        // back if the read fails.
        getHeader(slot) = header;
        headers[issued] = header;
        lineSlots[issued] = slot;
        pending.push_back({slot, issued, r.m_offset - r.m_offset % m_cacheLineSize, r.m_fileIndex});
        ++issued;
        if (pending.size() == kBatchSize)
        {
            readGroup(pending.data(), pending.size(), out, headers);
            pending.clear();
        }
    }
    if (!pending.empty()) readGroup(pending.data(), pending.size(), out, headers);
    return issued;
}

void FileCacheDisk::readGroup(const LineRead* lines, size_t count, uint8_t* staging, uint64_t* headers)
{
    for (size_t k = 0; k < count; ++k)
    {
        const LineRead& line = lines[k];
        // Placed by issue number, not by position in the group: with 112-byte lines, number 130
        // goes to offset 14560.
        uint8_t* dst = staging + static_cast<uint64_t>(line.m_issued) * m_cacheLineSize;
        const Path* path = pathOf(line.m_fileIndex);
        ssize_t n = -1;
        int error = ENOENT;
        if (path)
        {
            n = CacheFileIo::readLine(path->c_str(), dst, m_cacheLineSize, line.m_lineStart, true);
            error = n < 0 ? errno : EIO;
        }
        if (n <= 0)
        {
            logIoError("cannot read", path ? *path : std::string("(unregistered file)"), error);
            getHeader(line.m_slot) = 0;
            // Clearing the caller's copy too makes the device slot empty once the headers are
            // uploaded.
            headers[line.m_issued] = 0;
        }
    }
}

void FileCacheDisk::deleteDiskCache(const TextureBase* texture)
{
    if (!texture || texture->m_cacheFileIndex == -1) return;
    const uint64_t index = static_cast<uint64_t>(texture->m_cacheFileIndex);
    const uint64_t size = texture->getRawSize();
    // The files after this one move down by its size; its own entry keeps
    // its start (lowering it too would wrap below zero).
    for (uint64_t i = index + 1; i < m_fileOffsets.getSize(); ++i)
        m_fileOffsets[i] -= std::min(size, m_fileOffsets[i]);
    // Sizes 100, 50 and 30 start at 0, 100 and 150; deleting the second leaves 0, 100 and 100 and
    // a total of 130. No entry is removed, so the other file indices stay valid.
    m_totalFileSize -= std::min(size, m_totalFileSize);
    // A file taken over from an earlier cache lives where it was recorded.
    const std::string name = fileName(texture) + kExtension;
    std::string path = m_storagePath + "/" + name;
    // The recorded path counts only if it ends in this texture's file name; an index that now
    // stands for another texture must not delete that one's file.
    if (const Path* recorded = pathOf(static_cast<uint32_t>(index));
        recorded && recorded->size() > name.size() &&
        recorded->compare(recorded->size() - name.size(), name.size(), name) == 0)
        path = *recorded;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) logIoError("cannot delete", path, errno);
}

bool FileCacheDisk::adoptDiskCache(const FileCacheDisk& previous, uint32_t index, uint64_t size)
{
    const Path* path = previous.pathOf(index);
    if (!path || index >= kMaxFileIndex) return false;
    if (m_paths.size() <= index) m_paths.resize(static_cast<size_t>(index) + 1);
    m_paths[index] = *path;
    // Skipped indices become files of length 0: with one entry and a total of 100, adopting index
    // 3 of size 50 sets entries 1 to 3 to 100 and the total to 150.
    while (m_fileOffsets.getSize() <= index)
        if (!m_fileOffsets.pushBack(m_totalFileSize)) throw std::bad_alloc();
    m_totalFileSize += size;
    return true;
}

void FileCacheDisk::loadDiskCache(uint32_t index, uint8_t* buffer, uint32_t size)
{
    const Path* path = pathOf(index);
    if (!path) cacheError(kSource, "path", "no cache file for this file index", 3);
    CacheFileIo::FileHandle fd(CacheFileIo::openRead(path->c_str(), false));
    if (!fd.isOpen())
        cacheError(kSource, "file", ioMessage("cannot open", *path, errno).c_str(), 3);
    const int64_t fileSize = CacheFileIo::fileSize(fd.get());
    // Checked before reading, so buffer is untouched when the stored file has another size.
    if (fileSize != static_cast<int64_t>(size))
        cacheError(kSource, "fsize == fileSize", "Ooc texture cache inconsistent", 3);
    const ssize_t n = CacheFileIo::readAt(fd.get(), buffer, size, 0);
    if (n != static_cast<ssize_t>(size))
        cacheError(kSource, "read == fileSize",
                   ioMessage("cannot read", *path, n < 0 ? errno : EIO).c_str(), 3);
}
} // namespace Tarnel
