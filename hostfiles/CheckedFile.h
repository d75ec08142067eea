#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A file opened for binary writing that remembers whether every byte got
// through. The C library buffers writes, so a full disk often shows only when
// the buffer is flushed or the file closed: Close() reports those failures as
// well, and a writer that ends with Close() never claims a file it did not
// finish. The destructor closes a file that is still open (its result lost).
// The core's frame-buffer writers, the engines' image writers and the image
// filters' tools all write through it.
class CheckedFile
{
public:
    // Creates or truncates the regular file `path` (CreateHostFile: never a
    // FIFO or a device); IsOpen() tells whether that worked.
    explicit CheckedFile(const char* path);
    ~CheckedFile();

    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    bool IsOpen() const noexcept { return m_file != nullptr; }

    // True while the file is open and no write or seek has failed.
    bool Good() const noexcept { return m_file != nullptr && m_good; }

    // Appends `size` bytes at the current position; a short write marks the
    // file failed. Returns Good().
    bool Write(const void* data, size_t size) noexcept;

    // Position for writers that come back to patch earlier bytes.
    bool Seek(uint64_t position) noexcept;
    uint64_t Tell() noexcept; // a failed query marks the file failed

    // Closes the file: true when it was open, every write went through and
    // the close itself succeeded.
    bool Close() noexcept;

    // Write callback of the stb writers; the context is a CheckedFile. A
    // negative size marks the file failed.
    static void StbWrite(void* context, void* data, int size);

private:
    FILE* m_file;
    bool m_good;
};
