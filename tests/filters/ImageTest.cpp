// Images on the OpenCL device: own storage, wrapped OpenCL buffers and
// images, OpenGL textures (only their failure here), mapping, resizing and
// copies.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include "FilterDeviceSupport.h"
#include "RecordingDevice.h"

#include <engine/Image.h>
#include <interface/Exception.h>

#include <Ferrow.h>

#include <chrono>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

// Test bytes that differ from one 256-byte block to the next: i * 7 alone repeats after 256 bytes,
// and i / 251 shifts it. Byte 0 is 0 and byte 256 is (1792 + 1) & 0xFF = 1, so data displaced by a
// block shows up in a comparison.
std::vector<unsigned char> Pattern(size_t bytes)
{
    std::vector<unsigned char> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return data;
}

// Commands still queued hold references of their own: the queue is drained
// first (all tests use the fixture's one device queue).
cl_uint ReferenceCount(kvn::Device* device, void* mem)
{
    device->waitForCompletion();
    cl_uint count = 0;
    // If the query fails, count stays 0, which no test here expects, so the failure shows in the
    // caller's comparison.
    __clewGetMemObjectInfo(static_cast<cl_mem>(mem), CL_MEM_REFERENCE_COUNT, sizeof(count), &count, nullptr);
    return count;
}

// A count that is to fall once the queue drains: the runtime can retire the
// finished commands, and drop the references they hold, a moment after the
// queue reports them done, so it is read until it reaches expected (for at
// most two seconds). A reference that is never given back still fails.
cl_uint SettledReferenceCount(kvn::Device* device, void* mem, cl_uint expected)
{
    cl_uint count = ReferenceCount(device, mem);
    for (int i = 0; i < 2000 && count != expected; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = ReferenceCount(device, mem);
    }
    // The last count read is returned even when it is not the expected one, so the caller's
    // EXPECT_EQ can print it.
    return count;
}

// The image's mapped bytes, compared and unmapped.
void ExpectMappedBytes(fwx::Image& image, const std::vector<unsigned char>& expected)
{
    void* mapped = nullptr;
    image.MapBuffer(FWX_IMAGE_MAP_READ, &mapped);
    // A failed ASSERT leaves this helper alone; the calling test goes on after it.
    ASSERT_NE(mapped, nullptr);
    // The length comes from expected, so for a pitched image the padding between rows is compared
    // as well.
    EXPECT_EQ(std::memcmp(mapped, expected.data(), expected.size()), 0);
    image.UnMapBuffer(mapped);
}

TEST(FerrowImageWithoutOpenCl, NeedsAnOpenClDevice)
{
    // A device that is not an OpenCL one. Constructing the image and asking for its size (4 * 4 *
    // 4 = 64) work without storage; the calls that need the device's memory raise.
    RecordingDevice host;
    const fwx_image_desc desc = Desc(4, 4, 4, FWX_COMPONENT_TYPE_UINT8);
    fwx::Image image(&host, &desc);
    EXPECT_EQ(image.kind, fwx::Object::Kind::Image);
    EXPECT_EQ(image.GetSizeByte(), 64u);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { image.CreateBuffer(nullptr); }), "Unsupported device type");
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { image.CreateBufferFromOpenCLMemory(nullptr); }),
              "Unexpected device type: 10");
    // Copy reports its own status here, unimplemented, where creating and mapping report an
    // internal error.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_UNIMPLEMENTED, [&] { image.Copy(image.GetBuffer(), image.GetBuffer()); }),
              "FWX_ERROR_UNIMPLEMENTED");
    void* mapped = &host;
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { image.MapBuffer(FWX_IMAGE_MAP_READ, &mapped); }),
              "Image mapping failed");
    // The constructor itself refuses a missing descriptor, before storage comes into play.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [] { fwx::Image(nullptr, nullptr); }),
              "Argument desc is null");
}

// Adds raw OpenCL objects to the device fixture, standing for memory a host already owns. Both
// makers hand the caller one reference, which the test must release itself, after the images that
// wrap the object are gone. They check with EXPECT because gtest's ASSERT macros cannot be used in
// a function that returns a value.
class FerrowImage : public FerrowClFixture {
protected:
    cl_mem MakeClBuffer(size_t bytes)
    {
        cl_int status = CL_SUCCESS;
        cl_mem mem = __clewCreateBuffer(cl().m_context, CL_MEM_READ_WRITE, bytes, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        return mem;
    }
    cl_mem MakeClImage(size_t width, size_t height, cl_channel_type type)
    {
        const cl_image_format format = {CL_RGBA, type};
        // Zeroed so that the pitches stay 0, as OpenCL demands when an image is created without
        // host memory.
        cl_image_desc desc = {};
        desc.image_type = CL_MEM_OBJECT_IMAGE2D;
        desc.image_width = width;
        desc.image_height = height;
        cl_int status = CL_SUCCESS;
        cl_mem mem = __clewCreateImage(cl().m_context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        return mem;
    }
};

TEST_F(FerrowImage, UploadsAndMapsExactly)
{
    for (uint32_t type : {FWX_COMPONENT_TYPE_UINT8, FWX_COMPONENT_TYPE_FLOAT32}) {
        const fwx_image_desc desc = Desc(640, 480, 4, type);
        fwx::Image image(device(), &desc);
        const std::vector<unsigned char> data = Pattern(image.GetSizeByte());
        // Read before the storage is made, so that the difference below is this image's memory
        // alone, whatever the device held already.
        const int64_t before = device()->getUsedMemory();
        image.CreateBuffer(data.data());
        EXPECT_EQ(image.GetSizeByte(), type == FWX_COMPONENT_TYPE_UINT8 ? 1228800u : 4915200u);
        // The device's accounting must grow by the exact byte size: 640 * 480 * 4 = 1228800 for
        // bytes, 640 * 480 * 16 = 4915200 for floats.
        EXPECT_EQ(device()->getUsedMemory() - before, int64_t(image.GetSizeByte()));
        EXPECT_EQ(image.GetStorageType(), fwx::Storage::ClBuffer);
        EXPECT_FALSE(image.IsInterop());
        EXPECT_EQ(image.GetPixelsCount(), 640u * 480u);
        ExpectMappedBytes(image, data);

        // Writes through a mapping reach the device.
        void* mapped = nullptr;
        image.MapBuffer(FWX_IMAGE_MAP_WRITE, &mapped);
        // The pattern holds 5 * 7 = 35 at this place, so 0xAB is a visible change. The write
        // reaches the device through the unmap that follows.
        static_cast<unsigned char*>(mapped)[5] = 0xAB;
        image.UnMapBuffer(mapped);
        std::vector<unsigned char> back(image.GetSizeByte());
        // Reads the OpenCL buffer directly and not through another mapping, so that the check does
        // not rest on the code under test. CL_TRUE makes the call wait until back is filled.
        ASSERT_EQ(__clewEnqueueReadBuffer(cl().m_commandQueue, static_cast<cl_mem>(image.GetBuffer()->getHandle()),
                                          CL_TRUE, 0, back.size(), back.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(back[5], 0xAB);
        // The bytes after the changed one must still be the uploaded ones: a write mapping keeps
        // what the host does not touch.
        EXPECT_EQ(std::memcmp(back.data() + 6, data.data() + 6, back.size() - 6), 0);
    }
}

TEST_F(FerrowImage, PitchedRowsAreStoredWithTheirPadding)
{
    const fwx_image_desc desc = Desc(640, 480, 4, FWX_COMPONENT_TYPE_UINT8, 4096);
    fwx::Image image(device(), &desc);
    // 4096 * 480 bytes, against 1228800 for packed rows. CreateBuffer reads the source with the
    // same pitch, so the data must include the 1536 padding bytes of each row.
    const std::vector<unsigned char> data = Pattern(1966080);
    image.CreateBuffer(data.data());
    EXPECT_EQ(image.GetSizeByte(), 1966080u);
    ExpectMappedBytes(image, data);
}

// An image made without pixels reads as zeros, also where the device hands
// out memory an earlier image left with data in it.
TEST_F(FerrowImage, ImageWithoutPixelsReadsAsZeros)
{
    const fwx_image_desc desc = Desc(64, 32, 4, FWX_COMPONENT_TYPE_UINT8);
    {
        // The inner scope destroys this image before the next one is created, which gives the
        // device the chance to hand out the same memory again. 0xCD leaves no byte zero, so
        // leftovers would be seen.
        fwx::Image earlier(device(), &desc);
        const std::vector<unsigned char> data(earlier.GetSizeByte(), 0xCD);
        earlier.CreateBuffer(data.data());
    }
    fwx::Image image(device(), &desc);
    image.CreateBuffer(nullptr);
    ExpectMappedBytes(image, std::vector<unsigned char>(image.GetSizeByte(), 0));
}

TEST_F(FerrowImage, EmptyAndUnusableDescriptors)
{
    // Type 0 has no byte size: no memory, and mapping fails.
    const fwx_image_desc typeZero = Desc(640, 480, 4, 0);
    fwx::Image none(device(), &typeZero);
    none.CreateBuffer(nullptr);
    // A buffer object exists although it has no memory, so a null check on GetBuffer does not tell
    // whether there is storage; isAllocated does.
    ASSERT_NE(none.GetBuffer(), nullptr);
    EXPECT_FALSE(none.GetBuffer()->isAllocated());
    void* mapped = nullptr;
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { none.MapBuffer(FWX_IMAGE_MAP_READ, &mapped); }),
              "Image mapping failed");
    EXPECT_EQ(mapped, nullptr);

    // More than the device has: refused at once, with or without data.
    const fwx_image_desc huge = Desc(60000, 60000, 4, FWX_COMPONENT_TYPE_FLOAT32);
    fwx::Image tooLarge(device(), &huge);
    const int64_t before = device()->getUsedMemory();
    EXPECT_EQ(RaisedMessage(FWX_ERROR_OUT_OF_VIDEO_MEMORY, [&] { tooLarge.CreateBuffer(nullptr); }),
              "Failed to allocate 57600000000 bytes of device memory");
    // One byte stands in for the pixels: the size must be refused before the source is read, or
    // the upload would run far past this variable.
    const char data = 0;
    EXPECT_EQ(RaisedMessage(FWX_ERROR_OUT_OF_VIDEO_MEMORY, [&] { tooLarge.CreateBuffer(&data); }),
              "Failed to allocate 57600000000 bytes of device memory");
    // After a refusal the image has no buffer and the device's memory count is back where it was.
    EXPECT_EQ(tooLarge.GetBuffer(), nullptr);
    EXPECT_EQ(device()->getUsedMemory(), before);

    const fwx_image_desc overflowing = Desc(0xFFFFFFFFu, 0xFFFFFFFFu, 4, FWX_COMPONENT_TYPE_FLOAT32);
    fwx::Image wrapped(device(), &overflowing);
    // The constructor accepts the descriptor and reports a size of 0; the error is raised when
    // storage is asked for. The type 0 image above also has size 0, yet its CreateBuffer succeeds.
    EXPECT_EQ(wrapped.GetSizeByte(), 0u);
    RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { wrapped.CreateBuffer(nullptr); });
}

TEST_F(FerrowImage, WrapsACallerBufferInPlaceAndGivesItsReferenceBack)
{
    const fwx_image_desc desc = Desc(640, 480, 4, FWX_COMPONENT_TYPE_UINT8);
    cl_mem mem = MakeClBuffer(1228800);
    const std::vector<unsigned char> data = Pattern(1228800);
    ASSERT_EQ(__clewEnqueueWriteBuffer(cl().m_commandQueue, mem, CL_TRUE, 0, data.size(), data.data(), 0, nullptr,
                                       nullptr),
              CL_SUCCESS);
    // Taken after the caller's buffer was made, so the check below shows that wrapping adds
    // nothing to the device's own count.
    const int64_t before = device()->getUsedMemory();
    {
        auto image = fwx::Image::CreateFromOpenClMemory(device(), &desc, mem);
        EXPECT_TRUE(image->IsInterop());
        EXPECT_EQ(image->GetStorageType(), fwx::Storage::ClBuffer);
        // The wrapped handle is the caller's own, so no copy of the pixels was made.
        EXPECT_EQ(image->GetBuffer()->getHandle(), mem);
        // One reference is the test's and one the image's. The image keeping its own is what lets
        // the host release its handle while the image lives.
        EXPECT_EQ(ReferenceCount(device(), mem), 2u);
        EXPECT_EQ(device()->getUsedMemory(), before);
        ExpectMappedBytes(*image, data);
    }
    // The unmap's command holds the buffer until it has run.
    ASSERT_EQ(__clewFinish(cl().m_commandQueue), CL_SUCCESS);
    EXPECT_EQ(SettledReferenceCount(device(), mem, 1u), 1u);
    // Gives back the test's reference, the last one according to the count just checked.
    __clewReleaseMemObject(mem);
}

TEST_F(FerrowImage, RefusesATooSmallCallerBuffer)
{
    const fwx_image_desc desc = Desc(640, 480, 4, FWX_COMPONENT_TYPE_UINT8);
    // 1000000 bytes, less than the 640 * 480 * 4 = 1228800 the descriptor needs.
    cl_mem mem = MakeClBuffer(1000000);
    fwx::Image image(device(), &desc);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { image.CreateBufferFromOpenCLMemory(mem); }),
              "GPU memory object is too small (required 1228800 bytes, allocated 1000000 bytes)");
    // A refused object must leave no trace: the image stays without a buffer and the reference
    // count returns to the caller's one.
    EXPECT_EQ(image.GetBuffer(), nullptr);
    EXPECT_EQ(SettledReferenceCount(device(), mem, 1u), 1u);
    __clewReleaseMemObject(mem);

    // A null handle goes to the OpenCL query, and the message carries the failed call and its
    // error code.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { image.CreateBufferFromOpenCLMemory(nullptr); }),
              "clGetMemObjectInfo((cl_mem)mem, CL_MEM_TYPE, sizeof(clMemType), &clMemType, nullptr) returned " +
                  std::to_string(CL_INVALID_MEM_OBJECT));
}

TEST_F(FerrowImage, WrapsACallerImageAsTextureStorage)
{
    // The row pitch counts the component size: 64 RGBA floats are 1024 bytes.
    const fwx_image_desc desc = Desc(64, 32, 4, FWX_COMPONENT_TYPE_FLOAT32);
    cl_mem mem = MakeClImage(64, 32, CL_FLOAT);
    // 16 bytes per RGBA float texel, 32768 in all. The rows are packed, as the zero pitches of the
    // write below require.
    const std::vector<unsigned char> data = Pattern(64 * 32 * 16);
    const size_t origin[3] = {0, 0, 0};
    // For a 2D image OpenCL requires a depth of 1 in the region and an origin of 0 in that
    // dimension.
    const size_t region[3] = {64, 32, 1};
    ASSERT_EQ(__clewEnqueueWriteImage(cl().m_commandQueue, mem, CL_TRUE, origin, region, 0, 0, data.data(), 0,
                                      nullptr, nullptr),
              CL_SUCCESS);
    {
        auto image = fwx::Image::CreateFromOpenClMemory(device(), &desc, mem);
        EXPECT_EQ(image->GetStorageType(), fwx::Storage::ClImage);
        EXPECT_TRUE(image->IsTexture());
        // The descriptor was passed with a pitch of 0 and the wrapped image filled it in: 64 * 16
        // = 1024, and 1024 * 32 rows = 32768 bytes.
        EXPECT_EQ(image->GetDesc().row_pitch, 1024u);
        EXPECT_EQ(image->GetSizeByte(), 32768u);
        EXPECT_EQ(ReferenceCount(device(), mem), 2u);
        ExpectMappedBytes(*image, data);

        void* mapped = nullptr;
        image->MapBuffer(FWX_IMAGE_MAP_WRITE, &mapped);
        // Float 3 is the alpha of the first texel.
        static_cast<float*>(mapped)[3] = 0.5f;
        image->UnMapBuffer(mapped);
        std::vector<float> back(64 * 32 * 4);
        // Read through the caller's handle while the wrapper is still alive: after UnMapBuffer the
        // host must see the change in its own image.
        ASSERT_EQ(__clewEnqueueReadImage(cl().m_commandQueue, mem, CL_TRUE, origin, region, 0, 0, back.data(), 0,
                                         nullptr, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(back[3], 0.5f);
    }
    EXPECT_EQ(SettledReferenceCount(device(), mem, 1u), 1u);
    __clewReleaseMemObject(mem);
}

TEST_F(FerrowImage, OpenGlTexturesFailWithoutSharing)
{
    // No OpenGL sharing on this device: the failure comes back as a status,
    // and the image holds nothing.
    const fwx_image_desc desc = Desc(3, 2, 3, FWX_COMPONENT_TYPE_UINT8);
    fwx::Image image(device(), &desc);
    const std::string message = RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] {
        image.CreateBufferFromOpenGLTexture(0x0DE1 /* GL_TEXTURE_2D */, 0, 1);
    });
    // Tests that the message starts with this text. The minus sign shows a negative status; its
    // value is left open because it depends on the runtime.
    EXPECT_EQ(message.rfind("status returned -", 0), 0u) << message;
    EXPECT_EQ(image.GetBuffer(), nullptr);
    EXPECT_FALSE(image.IsInterop());
    // The failed call must not leave a computed pitch in the descriptor either.
    EXPECT_EQ(image.GetDesc().row_pitch, 0u);
    EXPECT_THROW(fwx::Image::CreateFromOpenGlTexture(device(), &desc, 0x0DE1, 0, 1), fwx::Exception);
}

TEST_F(FerrowImage, OnlyTextureStorageIsAligned)
{
    const fwx_image_desc desc = Desc(3, 2, 3, FWX_COMPONENT_TYPE_UINT8);
    fwx::Image own(device(), &desc);
    // A packed row is 3 * 3 = 9 bytes, which texture storage of kind 4 would round up to 12. For
    // the image's own storage the pitch stays 0, meaning packed.
    own.AlignDesc();
    EXPECT_EQ(own.GetDesc().row_pitch, 0u);
    cl_mem mem = MakeClImage(3, 2, CL_UNSIGNED_INT8);
    const fwx_image_desc rgba = Desc(3, 2, 4, FWX_COMPONENT_TYPE_UINT8);
    auto image = fwx::Image::CreateFromOpenClMemory(device(), &rgba, mem);
    // 3 * 4 = 12 bytes, already a multiple of 4. Both wrappers in this test hold the same OpenCL
    // image at the same time.
    EXPECT_EQ(image->GetDesc().row_pitch, 12u);
    // A pitch of the caller's own is kept.
    const fwx_image_desc given = Desc(3, 2, 4, FWX_COMPONENT_TYPE_UINT8, 12);
    auto kept = fwx::Image::CreateFromOpenClMemory(device(), &given, mem);
    EXPECT_EQ(kept->GetDesc().row_pitch, 12u);
    // Both wrappers let go of their references before the test releases the handle.
    kept.reset();
    image.reset();
    __clewReleaseMemObject(mem);
}

TEST_F(FerrowImage, ResizeKeepsStorageOfTheSameByteSize)
{
    const fwx_image_desc desc = Desc(640, 480, 4, FWX_COMPONENT_TYPE_UINT8);
    fwx::Image image(device(), &desc);
    image.CreateBuffer(nullptr);
    void* memory = image.GetBuffer()->getHandle();
    // 320 * 960 is as many pixels as 640 * 480, so the byte size is unchanged and the handle must
    // stay the same, while the descriptor takes the new shape.
    image.Resize(320, 960);
    EXPECT_EQ(image.GetBuffer()->getHandle(), memory);
    EXPECT_EQ(image.GetDesc().width, 320u);
    EXPECT_EQ(image.GetSizeByte(), 1228800u);
    // A smaller size is not served from the larger buffer: the buffer itself must report 320 * 240
    // * 4 = 307200 bytes.
    image.Resize(320, 240);
    EXPECT_EQ(image.GetSizeByte(), 307200u);
    EXPECT_EQ(image.GetBuffer()->getByteSize(), 307200);

    // With a row pitch the pixel count is not the measure: 480 rows of 4096
    // bytes do not hold 960.
    const fwx_image_desc pitched = Desc(640, 480, 4, FWX_COMPONENT_TYPE_UINT8, 4096);
    fwx::Image padded(device(), &pitched);
    padded.CreateBuffer(nullptr);
    // Again the same number of pixels, but the bytes grow from 4096 * 480 = 1966080 to 4096 * 960
    // = 3932160, so keeping the old storage would leave it too small.
    padded.Resize(320, 960);
    EXPECT_EQ(padded.GetSizeByte(), 4096u * 960u);
    EXPECT_EQ(padded.GetBuffer()->getByteSize(), 4096 * 960);
    // A given pitch must still hold a row.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { padded.Resize(1100, 10); }),
              "Row pitch of 4096 bytes is shorter than a row of 4400 bytes");
    // The refused resize leaves the earlier width in place; descriptor and storage must go on
    // matching after an error.
    EXPECT_EQ(padded.GetDesc().width, 320u);
}

TEST_F(FerrowImage, ResizeOfAWrappedObjectChecksItsSize)
{
    const fwx_image_desc desc = Desc(640, 480, 4, FWX_COMPONENT_TYPE_UINT8);
    cl_mem mem = MakeClBuffer(1228800);
    {
        auto image = fwx::Image::CreateFromOpenClMemory(device(), &desc, mem);
        // Wrapped memory cannot be replaced, so a smaller image stays in the caller's buffer. The
        // limit is what the caller allocated, 1228800 bytes, not the image's current size.
        image->Resize(320, 240);
        EXPECT_EQ(image->GetSizeByte(), 307200u);
        EXPECT_EQ(image->GetBuffer()->getHandle(), mem);
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { image->Resize(1000, 1000); }),
                  "GPU memory object is too small (required 4000000 bytes, allocated 1228800 bytes)");
        // The size is checked before the descriptor changes, so the image still describes 320 x
        // 240.
        EXPECT_EQ(image->GetDesc().width, 320u);
        EXPECT_EQ(image->GetSizeByte(), 307200u);
    }
    EXPECT_EQ(SettledReferenceCount(device(), mem, 1u), 1u);

    // A wrapped image's computed pitch follows the width.
    cl_mem texture = MakeClImage(64, 32, CL_FLOAT);
    const fwx_image_desc floats = Desc(64, 32, 4, FWX_COMPONENT_TYPE_FLOAT32);
    auto image = fwx::Image::CreateFromOpenClMemory(device(), &floats, texture);
    image->Resize(32, 32);
    // 32 * 16 = 512. This pitch was computed by the image, so it is computed again for the new
    // width; one given by the caller, as in the padded case above, is kept.
    EXPECT_EQ(image->GetDesc().row_pitch, 512u);
    EXPECT_EQ(image->GetSizeByte(), 16384u);
    image.reset();
    __clewReleaseMemObject(mem);
    __clewReleaseMemObject(texture);
}

TEST_F(FerrowImage, CopiesBuffersAndTexturesOnTheDevice)
{
    const fwx_image_desc desc = Desc(64, 16, 4, FWX_COMPONENT_TYPE_UINT8);
    fwx::Image source(device(), &desc);
    const std::vector<unsigned char> data = Pattern(4096);
    source.CreateBuffer(data.data());
    // The copy constructor gives storage of its own, not the pixels.
    fwx::Image target(source);
    ASSERT_NE(target.GetBuffer(), nullptr);
    // A shared handle would make the copy below succeed without moving a byte.
    EXPECT_NE(target.GetBuffer()->getHandle(), source.GetBuffer()->getHandle());
    EXPECT_EQ(target.GetSizeByte(), source.GetSizeByte());
    target.Copy(source.GetBuffer(), target.GetBuffer());
    ExpectMappedBytes(target, data);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { target.Copy(source.GetBuffer(), nullptr); }),
              "Copy between images without storage");

    kvn::Texture from, to;
    // allocate is handed a size but no format, so the texel format is set in the texture first.
    for (kvn::Texture* t : {&from, &to}) {
        t->m_width = 8;
        t->m_height = 4;
        t->m_componentType = kvn::BufferBase::COMPONENT_U8_RGBA;
        device()->allocate(t, 8, 4);
        ASSERT_NE(t->m_image, nullptr);
    }
    const std::vector<unsigned char> texels = Pattern(8 * 4 * 4);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {8, 4, 1};
    ASSERT_EQ(__clewEnqueueWriteImage(cl().m_commandQueue, static_cast<cl_mem>(from.m_image), CL_TRUE, origin, region,
                                      0, 0, texels.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // Copy works on the buffers it is handed: neither texture belongs to target, and here it
    // copies texture to texture where before it copied buffer to buffer.
    target.Copy(&from, &to);
    std::vector<unsigned char> back(texels.size());
    ASSERT_EQ(__clewEnqueueReadImage(cl().m_commandQueue, static_cast<cl_mem>(to.m_image), CL_TRUE, origin, region, 0,
                                     0, back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(back, texels);
}

} // namespace
