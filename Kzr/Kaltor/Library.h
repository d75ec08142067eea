#pragma once

// One shared library opened through the platform's dynamic loader. It is
// closed again when the last shared owner lets go of it.
class Library
{
public:
    Library() = default;
    virtual ~Library();

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Opens `path` with lazy symbol binding; true when the library was opened.
    // A library already held is closed first.
    bool LoadFile(const char* path);

    // The address of the exported symbol `name`, or null.
    void* GetEntryPoint(const char* name) const;

private:
    void* m_handle = nullptr;
};
