#pragma once

// The untyped part of every device buffer and the two-dimensional device
// image. The device operations take these objects and read or write their
// fields; kvn::Buffer<T> (Buffer.h) adds the element type and the growth rules.
#include <cstdint>

namespace kvn
{
class Device;

class BufferBase
{
public:
    // How the device makes the memory (OpenCL device / host device):
    // 0 and every unlisted value read-write / host memory; 1 read-write / none;
    // 4 write-only / host memory; 8 read-write in host-accessible memory /
    // host memory.
    enum BufferType : int32_t
    {
        BUFFER_DEFAULT = 0,
        BUFFER_NO_HOST_MEMORY = 1,
        BUFFER_WRITE_ONLY = 4,
        BUFFER_HOST_ACCESSIBLE = 8,
    };

    // Texel formats of images: channels and bytes per channel (see
    // componentChannels / componentBytes). Two-channel formats are R + A.
    enum ComponentType : int32_t
    {
        COMPONENT_U8_R = 0,
        COMPONENT_U8_RA = 1,
        COMPONENT_U8_RGB = 2,
        COMPONENT_U8_RGBA = 3,
        COMPONENT_F16_R = 4,
        COMPONENT_F16_RA = 5,
        COMPONENT_F16_RGB = 6,
        COMPONENT_F16_RGBA = 7,
        COMPONENT_F32_R = 8,
        COMPONENT_F32_RA = 9,
        COMPONENT_F32_RGB = 10,
        COMPONENT_F32_RGBA = 11,
    };
    static constexpr int kComponentTypeCount = 12;
    // Channels and bytes per channel of a texel format; 0 outside the table.
    static int componentChannels(ComponentType type);
    static int componentBytes(ComponentType type);

    // Memory tags are 0..31; the device keeps one counter per tag.
    static constexpr int kTagCount = 32;

    BufferBase() = default;
    BufferBase(const BufferBase&) = delete;
    BufferBase& operator=(const BufferBase&) = delete;
    virtual ~BufferBase();

    // Gives the memory back to the device and uncounts it; the tag stays.
    void release();

    bool isAllocated() const { return m_allocated; }
    int64_t getByteSize() const { return m_size; }
    void* getHandle() const { return m_ptr; }

    // The device that holds the memory; null after release.
    Device* m_device = nullptr;
    // Size of the allocation in bytes.
    int64_t m_size = 0;
    // OpenCL memory object on an OpenCL device, the host memory itself on the
    // host device.
    void* m_ptr = nullptr;
    // Host memory behind a host-memory OpenCL buffer, null otherwise.
    void* m_hostPtr = nullptr;
    // The buffer holds memory and its bytes are counted on the device.
    bool m_allocated = false;
    // Memory tag 0..31 under which the bytes are counted.
    int32_t m_tag = 0;

protected:
    // Shared steps of Buffer<T>: see Buffer.h. Byte counts are checked for
    // overflow against the element size before anything is allocated.
    void allocateBytes(Device* device, int64_t count, int64_t elementSize, BufferType type, int32_t tag, bool logFailure);
    bool setSizeBytes(int64_t count, int64_t elementSize, bool keepContents);
    bool growBytes(int64_t count, int64_t elementSize, bool keepContents);

private:
    // Moves the allocation of `from` into this empty object.
    void takeAllocation(BufferBase& from);
    void countBytes();
    void uncountBytes();
};

// A two-dimensional device image. The owner fills m_width, m_height and
// m_componentType, then asks the device to allocate it.
class Texture
{
public:
    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // An image still held is given back through its device.
    ~Texture();

    Device* m_device = nullptr;
    void* m_image = nullptr;
    int64_t m_size = 0;
    uint64_t m_width = 0;
    uint64_t m_height = 0;
    bool m_allocated = false;
    int32_t m_tag = 0;
    BufferBase::ComponentType m_componentType = BufferBase::COMPONENT_U8_R;
};
} // namespace kvn
