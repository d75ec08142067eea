// Bad arguments through the C interface, one table: each is refused by the
// call that receives it (or, for an image deleted while a filter holds it,
// by the execution that would use it) with a status and a last-error text
// that names the argument; nothing succeeds, nothing is left to fail later
// as a kernel that does not compile, nothing is written. And allocation
// failures anywhere in a call, also in the first call of a process, end as
// a status with the library still usable.

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "EngineTestSupport.h"
#include "InterfaceFixture.h"

#include <engine/Filter.h>
#include <interface/Exception.h>
#include <interface/ObjectRegistry.h>

#include <kvn/DeviceCL.h>

#include <Ferrow.h>
#include <Ferrow_cl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

// Allocation failure injection, for the calling thread only: while armed,
// the n-th allocation of operator new on that thread and every one after it
// throw std::bad_alloc. (Threads of the OpenCL runtime are never affected.)
namespace {
// Three states: negative means disarmed, a positive n lets n more allocations through, and 0
// fails. With 2, two allocations succeed and the third throws, as does each later one until the
// test sets the value again.
thread_local long t_allocationsBeforeFailure = -1;
// Counts only injected failures, not a malloc that ran out by itself. The allocation test resets
// it before each round and reads it afterwards to learn whether the countdown was reached at all.
thread_local long t_failedAllocations = 0;

// Single point through which the replaced forms of operator new below allocate, so one countdown
// covers scalar, array and nothrow requests alike.
void* Allocate(std::size_t size)
{
    // Tested before the countdown is lowered, and the value is left at 0. That is what makes the
    // failure last: code that catches the exception and tries again fails again, instead of
    // slipping through on the second attempt.
    if (t_allocationsBeforeFailure == 0) {
        ++t_failedAllocations;
        throw std::bad_alloc();
    }
    // Only positive values are lowered. Lowering the disarmed -1 as well would lose its fixed
    // meaning, and the step from 1 to 0 lets this allocation pass and fails the next one.
    if (t_allocationsBeforeFailure > 0)
        --t_allocationsBeforeFailure;
    // malloc may return null for a size of 0, while operator new has to return a non-null pointer;
    // asking for one byte instead keeps an empty request from looking like exhausted memory.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    // Real exhaustion throws the same type but leaves the injected count alone.
    throw std::bad_alloc();
}
} // namespace

// Defining these replaces the global operators for the program, so allocations made by library
// code linked into it count as well, not just those written in this file.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Every plain form, so that each allocation is freed the way it was made.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so an exception leaving it would end the process through
    // std::terminate. An injected failure therefore reaches nothrow callers as the null pointer
    // they test for.
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Goes through the scalar nothrow form above, so the change from exception to null is made in one
// place.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// Memory from the forms above comes from malloc, so each delete form has to end in free; leaving
// one to the standard library could pair malloc with a different deallocator.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace badarguments {

// Gives the caller a string of its own, so text kept from one failure does not change when a later
// call records another error.
std::string LastError()
{
    return fwx::Exception::LastErrorMessage();
}

// Adds to the context fixture the small steps that the table's cases share. The helpers use EXPECT
// rather than ASSERT because they return values, and a fatal assertion can only be used in a
// function returning void.
class FerrowBadArguments : public FerrowContextFixture {
protected:
    // Makes a four-channel float image with every value 0.5. If creation fails, the expectation is
    // recorded and the handle is returned as the call left it, starting from null, so the calling
    // case goes on with that.
    fwx_image Image(uint32_t width = kSide, uint32_t height = kSide)
    {
        const fwx_image_desc desc = Desc(width, height, 4, FWX_COMPONENT_TYPE_FLOAT32);
        // Widening the first factor makes the whole product a size_t calculation. For the default
        // size it is 32 * 32 * 4 = 4096 floats.
        const std::vector<float> pixels(size_t(width) * height * 4, 0.5f);
        fwx_image image = nullptr;
        EXPECT_EQ(fwxContextCreateImage(m_ctx, &desc, pixels.data(), &image), FWX_SUCCESS) << LastError();
        return image;
    }
    // Hands back only the status and drops the handle, which suits descriptors that are expected
    // to be refused. No pixels are passed, so the descriptor is the only thing that differs
    // between these cases.
    fwx_int CreateImage(fwx_image_desc desc)
    {
        fwx_image image = nullptr;
        return fwxContextCreateImage(m_ctx, &desc, nullptr, &image);
    }
    // A queue that runs `filter` from `input` into `output`, the one image
    // that the case deletes already deleted.
    fwx_int ExecuteAfterDeleting(fwx_image_filter filter, fwx_image input, fwx_image output, fwx_image deleted)
    {
        // Attaching comes before deleting on purpose: the attach must succeed with live images, so
        // that the returned status can only come from the execution. The deleted handle has to be
        // the same one that was passed as input or output.
        fwx_command_queue queue = Queue();
        EXPECT_EQ(fwxCommandQueueAttachImageFilter(queue, filter, input, output), FWX_SUCCESS) << LastError();
        EXPECT_EQ(fwxObjectDelete(deleted), FWX_SUCCESS);
        return fwxContextExecuteCommandQueue(m_ctx, queue, nullptr, nullptr, nullptr);
    }
    // Looks behind the opaque handle at the stored value, which the status of a setter alone does
    // not show. The name must belong to a parameter of the filter, as the lookup result is
    // dereferenced at once.
    float Float(fwx_image_filter filter, const char* name)
    {
        return reinterpret_cast<fwx::Filter*>(filter)->FindUserParameter(name)->GetValue<float>();
    }

    // Several expected messages are worked out from this side: a row takes 32 pixels * 4
    // components * 4 bytes = 512 bytes, and the rectangle cases quote an output of 32 x 32.
    // Changing it means changing those texts too.
    static constexpr uint32_t kSide = 32;
};

TEST_F(FerrowBadArguments, EachIsRefusedWhereItIsGivenWithAStatusAndAMessage)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const fwx_image_desc good = Desc(kSide, kSide, 4, FWX_COMPONENT_TYPE_FLOAT32);
    // Each use starts from a fresh copy of the valid descriptor and alters one field, so a refusal
    // can be put down to that field alone.
    auto with = [&good](auto change) {
        fwx_image_desc desc = good;
        change(desc);
        return desc;
    };
    struct Case {
        const char* what;
        fwx_int status;
        // Text that the last error must hold (before its " at FILE line N").
        std::string message;
        // Stored and run later by the loop, not while the table is built. The object count and the
        // trace for a case are therefore in place before the case creates anything.
        std::function<fwx_int()> call;
    };
    // The lambdas capture the fixture and the test's locals by reference, so the table must not
    // outlive this function.
    const std::vector<Case> cases = {
        // Image descriptors.
        {"width 0", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of image_desc->width: 0",
         [&] { return CreateImage(with([](auto& d) { d.width = 0; })); }},
        {"height 0", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of image_desc->height: 0",
         [&] { return CreateImage(with([](auto& d) { d.height = 0; })); }},
        {"0 components", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of image_desc->num_components: 0",
         [&] { return CreateImage(with([](auto& d) { d.num_components = 0; })); }},
        {"5 components", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of image_desc->num_components: 5",
         [&] { return CreateImage(with([](auto& d) { d.num_components = 5; })); }},
        {"component type 0", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of image_desc->type: 0",
         [&] { return CreateImage(with([](auto& d) { d.type = 0; })); }},
        {"component type 9", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of image_desc->type: 9",
         [&] { return CreateImage(with([](auto& d) { d.type = 9; })); }},
        {"depth 7", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of image_desc->depth: 7",
         [&] { return CreateImage(with([](auto& d) { d.depth = 7; })); }},
        {"row pitch shorter than a row", FWX_ERROR_INVALID_PARAMETER,
         "Row pitch of 16 bytes is shorter than a row of 512 bytes",
         [&] { return CreateImage(with([](auto& d) { d.row_pitch = 16; })); }},
        {"OpenCL memory with 5 components", FWX_ERROR_INVALID_PARAMETER,
         "Unexpected value of image_desc->num_components: 5",
         [&] {
             cl_int status = CL_SUCCESS;
             // The buffer holds 65536 bytes, more than the 32 * 32 * 5 * 4 = 20480 that five float
             // components would need. Its size thus gives no reason for a refusal, and the
             // component count is what remains.
             cl_mem mem = __clewCreateBuffer(cl().m_context, CL_MEM_READ_WRITE, 1 << 16, nullptr, &status);
             const fwx_image_desc desc = with([](auto& d) { d.num_components = 5; });
             fwx_image image = nullptr;
             const fwx_int result = fwxContextCreateImageFromOpenClMemory(m_ctx, &desc, mem, &image);
             // The buffer was made by this case, which drops its own reference whatever the
             // library answered; the status is kept in a variable until then.
             __clewReleaseMemObject(mem);
             return result;
         }},
        // Mappings.
        {"map type 0x77", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of map_type: 119",
         [&] {
             void* mapped = nullptr;
             // The message prints the value in decimal: 0x77 is 7 * 16 + 7 = 119.
             return fwxImageMap(Image(), 0x77, &mapped);
         }},
        {"unmapping what no map returned", FWX_ERROR_INVALID_PARAMETER, "is not an open mapping of image",
         [&] {
             // A valid address, but one that no map call handed out, so the refusal depends on the
             // record of open mappings and not on the pointer being null.
             float elsewhere[4] = {};
             return fwxImageUnmap(Image(), elsewhere);
         }},
        {"unmapping twice", FWX_ERROR_INVALID_PARAMETER, "is not an open mapping of image",
         [&] {
             // The same pointer is right for the first unmap and wrong for the second, because the
             // first call closed the mapping.
             fwx_image image = Image();
             void* mapped = nullptr;
             EXPECT_EQ(fwxImageMap(image, FWX_IMAGE_MAP_READ, &mapped), FWX_SUCCESS);
             EXPECT_EQ(fwxImageUnmap(image, mapped), FWX_SUCCESS);
             return fwxImageUnmap(image, mapped);
         }},
        {"unmapping another image's mapping", FWX_ERROR_INVALID_PARAMETER, "is not an open mapping of image",
         [&] {
             fwx_image image = Image();
             void* mapped = nullptr;
             EXPECT_EQ(fwxImageMap(image, FWX_IMAGE_MAP_WRITE, &mapped), FWX_SUCCESS);
             // The pointer is an open mapping, only of a different image, so a lookup by pointer
             // alone would wrongly accept it.
             const fwx_int result = fwxImageUnmap(Image(), mapped);
             // Unmapping through the owner shows that the refused call left the mapping open. This
             // success also comes before the loop reads the last error, so the case relies on a
             // successful call leaving the earlier text in place.
             EXPECT_EQ(fwxImageUnmap(image, mapped), FWX_SUCCESS);
             return result;
         }},
        // Numbers that are not finite, on ranged and unranged parameters and
        // on every kind of float setter.
        {"gamma NaN (range 0 to 5)", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter gamma: nan",
         [&] { return fwxImageFilterSetParameter1f(Filter(FWX_IMAGE_FILTER_GAMMA_CORRECTION), "gamma", kNaN); }},
        {"key infinite", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter key: inf",
         [&] { return fwxImageFilterSetParameter1f(Filter(FWX_IMAGE_FILTER_LINEAR_TONEMAP), "key", kInf); }},
        {"sharpness -infinite", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter sharpness: -inf",
         [&] { return fwxImageFilterSetParameter1f(Filter(FWX_IMAGE_FILTER_SHARPEN), "sharpness", -kInf); }},
        {"direction y NaN", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter direction[1]: nan",
         [&] {
             // The x value is valid, so the message has to point at index 1, counted from 0,
             // rather than at the parameter as a whole.
             return fwxImageFilterSetParameter2f(Filter(FWX_IMAGE_FILTER_MOTION_BLUR), "direction", 1.0f, kNaN);
         }},
        {"vector w NaN", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter lhsVec[3]: nan",
         [&] { return fwxImageFilterSetParameter4f(Filter(FWX_IMAGE_FILTER_ADD), "lhsVec", 0, 0, 0, kNaN); }},
        {"matrix element NaN", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter viewProjMatrix[10]: nan",
         [&] {
             float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             // Element 10 is row 2, column 2 of the 4 x 4 matrix (2 * 4 + 2). The other fifteen
             // are finite, so the index in the message shows that the check walks the array
             // instead of looking at its first element.
             matrix[10] = kNaN;
             return fwxImageFilterSetParameter16f(Filter(FWX_IMAGE_FILTER_MOTION_BUFFER), "viewProjMatrix", matrix);
         }},
        {"weight list element infinite", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter weights[1]: inf",
         [&] {
             const float weights[] = {0.5f, kInf};
             return fwxImageFilterSetParameterFloatArray(Filter(FWX_IMAGE_FILTER_WEIGHTED_SUM), "weights", weights,
                                                         2);
         }},
        {"new parameter of the user-defined filter NaN", FWX_ERROR_INVALID_PARAMETER,
         "Unexpected value of parameter scale: nan",
         [&] { return fwxImageFilterSetParameter1f(Filter(FWX_IMAGE_FILTER_USER_DEFINED), "scale", kNaN); }},
        // The Gaussian's sigma.
        {"sigma NaN", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter sigma: nan",
         [&] { return fwxImageFilterSetParameter1f(Filter(FWX_IMAGE_FILTER_GAUSSIAN_BLUR), "sigma", kNaN); }},
        {"sigma 0", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter sigma: 0 (must be above 0)",
         [&] { return fwxImageFilterSetParameter1f(Filter(FWX_IMAGE_FILTER_GAUSSIAN_BLUR), "sigma", 0.0f); }},
        {"sigma -2", FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter sigma: -2 (must be above 0)",
         [&] { return fwxImageFilterSetParameter1f(Filter(FWX_IMAGE_FILTER_GAUSSIAN_BLUR), "sigma", -2.0f); }},
        // Null texts and paths.
        {"null code", FWX_ERROR_INVALID_PARAMETER, "Argument value is null",
         [&] { return fwxImageFilterSetParameterString(Filter(FWX_IMAGE_FILTER_USER_DEFINED), "code", nullptr); }},
        {"null kernels folder", FWX_ERROR_INVALID_PARAMETER, "Argument data is null",
         [&] { return fwxContextSetInfo(m_ctx, FWX_CONTEXT_KERNELS_SOURCE_DIR, nullptr); }},
        {"null cache folder", FWX_ERROR_INVALID_PARAMETER, "Argument data is null",
         [&] { return fwxContextSetInfo(m_ctx, FWX_CONTEXT_KERNELS_CACHE_DIR, nullptr); }},
        // Rectangles outside the output, also where 32-bit sums would wrap.
        {"rectangle at x = 2^32 - 8", FWX_ERROR_INVALID_PARAMETER,
         "Rectangle x=4294967288 y=0 width=8 height=8 lies outside the output image of 32 x 32",
         [&] {
             // In 32 bits 4294967288 + 8 wraps to 0, which would pass a plain test of x + width
             // against 32. The case holds only if the bounds check avoids that sum or computes it
             // in a wider type.
             return fwxCommandQueueAttachImageFilterRect(Queue(), Filter(FWX_IMAGE_FILTER_GAMMA_CORRECTION), Image(),
                                                         Image(), 4294967288u, 0, 8, 8);
         }},
        {"rectangle past the bottom", FWX_ERROR_INVALID_PARAMETER,
         "Rectangle x=0 y=24 width=16 height=16 lies outside the output image of 32 x 32",
         [&] {
             // Here nothing wraps: 24 + 16 = 40 simply exceeds the height of 32, while the
             // horizontal extent of 16 fits.
             return fwxCommandQueueAttachImageFilterRect(Queue(), Filter(FWX_IMAGE_FILTER_GAMMA_CORRECTION), Image(),
                                                         Image(), 0, 24, 16, 16);
         }},
        // Joins that no combined kernel can run, refused when they are made.
        {"Sobel joined into gamma", FWX_ERROR_INVALID_FILTER, "of type 16 cannot run inside another filter's kernel",
         [&] {
             // A filter is joined by passing its handle where an image is expected, hence the
             // cast. The setter has to recognise the handle as a filter and refuse it there,
             // before any queue is involved.
             fwx_image_filter sobel = Filter(FWX_IMAGE_FILTER_SOBEL);
             return fwxImageFilterSetParameterImage(Filter(FWX_IMAGE_FILTER_GAMMA_CORRECTION), "srcBuffer",
                                                    reinterpret_cast<fwx_image>(sobel));
         }},
        {"median attached as gamma's input", FWX_ERROR_INVALID_FILTER,
         "of type 30 cannot run inside another filter's kernel",
         [&] {
             // The same kind of join made through the input argument of the attach call instead of
             // a parameter setter, so both routes have to carry the check.
             fwx_image_filter median = Filter(FWX_IMAGE_FILTER_MEDIAN_DENOISE);
             return fwxCommandQueueAttachImageFilter(Queue(), Filter(FWX_IMAGE_FILTER_GAMMA_CORRECTION),
                                                     reinterpret_cast<fwx_image>(median), Image());
         }},
        {"Gaussian (two passes) joined into gamma", FWX_ERROR_INVALID_FILTER,
         "has 2 passes; only a filter of one pass can be joined",
         [&] {
             fwx_image_filter blur = Filter(FWX_IMAGE_FILTER_GAUSSIAN_BLUR);
             return fwxImageFilterSetParameterImage(Filter(FWX_IMAGE_FILTER_GAMMA_CORRECTION), "srcBuffer",
                                                    reinterpret_cast<fwx_image>(blur));
         }},
        // Images deleted while a filter holds them, and a required image
        // never given: refused before any kernel is built or launched.
        {"input deleted after attaching", FWX_ERROR_INVALID_IMAGE, "An image of parameter srcBuffer of filter",
         [&] {
             // The handle is passed twice, once as the filter's input and once as the image to
             // delete between attaching and executing.
             fwx_image input = Image();
             return ExecuteAfterDeleting(Filter(FWX_IMAGE_FILTER_GAMMA_CORRECTION), input, Image(), input);
         }},
        {"output deleted after attaching", FWX_ERROR_INVALID_IMAGE, "An image of parameter dstBuffer of filter",
         [&] {
             fwx_image output = Image();
             return ExecuteAfterDeleting(Filter(FWX_IMAGE_FILTER_SOBEL), Image(), output, output);
         }},
        {"temporal accumulator without positions", FWX_ERROR_INVALID_IMAGE, "has no image in parameter positionsImg",
         [&] {
             fwx_command_queue queue = Queue();
             // Attaching is expected to succeed although an image is still absent, since a caller
             // may set parameters after it. The gap is reported by the execution.
             EXPECT_EQ(fwxCommandQueueAttachImageFilter(queue, Filter(FWX_IMAGE_FILTER_TEMPORAL_ACCUMULATOR),
                                                        Image(), Image()),
                       FWX_SUCCESS)
                 << LastError();
             return fwxContextExecuteCommandQueue(m_ctx, queue, nullptr, nullptr, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the call, so that the comparison below measures only what this case added
        // to the registry.
        const size_t objects = fwx::g_fwxObjects.size();
        EXPECT_EQ(c.call(), c.status) << LastError();
        // Read right after the call, before the following checks, and used for both the argument's
        // text and the location part.
        const std::string text = LastError();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find(" at "), std::string::npos) << text;
        // Refused creators make nothing (the cases' own objects aside).
        if (std::string(c.what).find("component") != std::string::npos ||
            std::string(c.what).rfind("width", 0) == 0 || std::string(c.what).rfind("height", 0) == 0 ||
            std::string(c.what).rfind("depth", 0) == 0) {
            // Applies to the cases whose label contains "component" or begins with width, height
            // or depth. They only attempt one image, so the count must not move; other cases
            // create filters, queues and images of their own and would change it legitimately.
            EXPECT_EQ(fwx::g_fwxObjects.size(), objects);
        }
    }
}

// A refused value leaves the parameter as it was, so no later run computes
// with it; a finite value out of range is still clamped.
TEST_F(FerrowBadArguments, RefusedNumbersLeaveTheParameterAndFiniteOnesAreClamped)
{
    fwx_image_filter gamma = Filter(FWX_IMAGE_FILTER_GAMMA_CORRECTION);
    // A value is set first so that the check after the NaN can tell "kept" from "reset to the
    // default".
    ASSERT_EQ(fwxImageFilterSetParameter1f(gamma, "gamma", 2.2f), FWX_SUCCESS);
    EXPECT_EQ(fwxImageFilterSetParameter1f(gamma, "gamma", std::nanf("")), FWX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Float(gamma, "gamma"), 2.2f);
    // Out of range is not an error here: 9 lies above the range of 0 to 5, the call reports
    // success, and the stored value becomes the nearest bound, 5.
    EXPECT_EQ(fwxImageFilterSetParameter1f(gamma, "gamma", 9.0f), FWX_SUCCESS);
    EXPECT_EQ(Float(gamma, "gamma"), 5.0f);

    fwx_image_filter blur = Filter(FWX_IMAGE_FILTER_GAUSSIAN_BLUR);
    EXPECT_EQ(fwxImageFilterSetParameter1f(blur, "sigma", 0.0f), FWX_ERROR_INVALID_PARAMETER);
    // No sigma was set on this new filter before the refused call, so 1 is the value it started
    // with.
    EXPECT_EQ(Float(blur, "sigma"), 1.0f);
    // The smallest positive sigma is a sigma: its weights are those of no
    // blur at all, not 0 / 0.
    EXPECT_EQ(fwxImageFilterSetParameter1f(blur, "sigma", std::numeric_limits<float>::denorm_min()), FWX_SUCCESS);
}

// Deleting an image that a filter holds is told at the next run; setting a
// new image (or clearing an optional one) makes the filter whole again.
TEST_F(FerrowBadArguments, ADeletedImageIsForgottenOnceReplaced)
{
    fwx_image_filter gamma = Filter(FWX_IMAGE_FILTER_GAMMA_CORRECTION);
    fwx_image input = Image();
    fwx_image output = Image();
    fwx_command_queue queue = Queue();
    ASSERT_EQ(fwxCommandQueueAttachImageFilter(queue, gamma, input, output), FWX_SUCCESS);
    ASSERT_EQ(fwxObjectDelete(input), FWX_SUCCESS);
    EXPECT_EQ(fwxContextExecuteCommandQueue(m_ctx, queue, nullptr, nullptr, nullptr), FWX_ERROR_INVALID_IMAGE);
    EXPECT_NE(LastError().find("An image of parameter srcBuffer of filter"), std::string::npos) << LastError();
    // This parameter needs an image, so null is refused with an error and does not count as
    // clearing it.
    ASSERT_EQ(fwxImageFilterSetParameterImage(gamma, "srcBuffer", nullptr), FWX_ERROR_INVALID_IMAGE);
    // The refused null must not wipe the mark either; otherwise the filter would forget that its
    // input was deleted without having received a new one.
    EXPECT_TRUE(reinterpret_cast<fwx::Filter*>(gamma)->SrcBuffer()->HeldObjectDeleted());
    // A live image is what ends the state: it replaces the deleted one and the mark goes with it.
    ASSERT_EQ(fwxImageFilterSetParameterImage(gamma, "srcBuffer", Image()), FWX_SUCCESS);
    EXPECT_FALSE(reinterpret_cast<fwx::Filter*>(gamma)->SrcBuffer()->HeldObjectDeleted());
}

// The child's part of the next test: a fresh process, whose first call also
// makes the call tracer.
TEST(FerrowAllocationFailureChild, EveryCallEndsAsAStatus)
{
    // In an ordinary run of the test program the variable is unset and this test skips itself,
    // because earlier tests would already have made the first library call of the process.
    if (!std::getenv("FERROW_ALLOCATION_CHILD"))
        GTEST_SKIP() << "run by FerrowAllocationFailure.EveryCallEndsAsAStatus";
    // The first call of the process fails its first allocation.
    t_allocationsBeforeFailure = 0;
    // A null queue is itself an error, as the next call shows. Getting the internal error instead
    // proves that the allocation failed before the argument was even looked at.
    const fwx_int first = fwxFlushQueue(nullptr);
    // Disarmed before the expectation, because the test framework allocates as well and would
    // otherwise be hit by the injected failure.
    t_allocationsBeforeFailure = -1;
    EXPECT_EQ(first, FWX_ERROR_INTERNAL_ERROR);
    // Whatever the failed first call was setting up must be possible on the second one, which now
    // gets as far as checking its argument.
    EXPECT_EQ(fwxFlushQueue(nullptr), FWX_ERROR_INVALID_QUEUE);

    fwx_context context = nullptr;
    ASSERT_EQ(fwxCreateContext(FWX_API_VERSION, FWX_BACKEND_API_OPENCL, 0, KVN_TEST_KERNEL_CACHE, &context),
              FWX_SUCCESS)
        << fwxGetLastErrorMessage();
    const fwx_image_desc desc = Desc(16, 16, 4, FWX_COMPONENT_TYPE_FLOAT32);
    // Every allocation of a chain of calls, failed in turn: each failure is
    // a status, and what the chain made stays deletable.
    for (long n = 0; n < 400; ++n) {
        fwx_image image = nullptr;
        fwx_image_filter filter = nullptr;
        fwx_command_queue queue = nullptr;
        t_failedAllocations = 0;
        // From here until the countdown is disarmed only library calls run; an expectation in
        // between could use up the count or throw.
        t_allocationsBeforeFailure = n;
        // Each following step runs only while the status is success, so the first failing status
        // is kept and the handles made up to that point stay set for the clean-up below.
        fwx_int status = fwxContextCreateImage(context, &desc, nullptr, &image);
        if (status == FWX_SUCCESS)
            status = fwxContextCreateImageFilter(context, FWX_IMAGE_FILTER_GAMMA_CORRECTION, &filter);
        if (status == FWX_SUCCESS)
            status = fwxImageFilterSetParameter1f(filter, "gamma", 2.0f);
        if (status == FWX_SUCCESS)
            status = fwxContextCreateCommandQueue(context, &queue);
        if (status == FWX_SUCCESS)
            status = fwxCommandQueueAttachImageFilter(queue, filter, image, image);
        t_allocationsBeforeFailure = -1;
        const bool failed = t_failedAllocations > 0;
        if (failed) {
            // Catches a failure that the library swallowed while still reporting success.
            EXPECT_NE(status, FWX_SUCCESS) << n;
        }
        // Deletes the queue first, then the filter, then the image, the reverse of their creation,
        // so that a holder goes before what it holds. Handles of steps that were not reached are
        // still null and are skipped.
        for (void* made : {static_cast<void*>(queue), static_cast<void*>(filter), static_cast<void*>(image)}) {
            if (made) {
                EXPECT_EQ(fwxObjectDelete(made), FWX_SUCCESS) << n;
            }
        }
        // A round without an injected failure means the chain needs no more than n allocations, so
        // larger values would only repeat it.
        if (!failed)
            break;
    }
    // The library still works.
    fwx_image image = nullptr;
    EXPECT_EQ(fwxContextCreateImage(context, &desc, nullptr, &image), FWX_SUCCESS) << fwxGetLastErrorMessage();
    EXPECT_EQ(fwxObjectDelete(image), FWX_SUCCESS);
    // The context goes last, after the image that was made from it.
    EXPECT_EQ(fwxObjectDelete(context), FWX_SUCCESS);
}

TEST(FerrowAllocationFailure, EveryCallEndsAsAStatus)
{
    // Keeps a child process, which inherits the variable, from starting children of its own if it
    // came to run this test.
    if (std::getenv("FERROW_ALLOCATION_CHILD"))
        GTEST_SKIP() << "only the parent runs children";
    // A separate process is needed because the first library call happens only once per process.
    // The variable passed here is the one that lets the child's test run instead of skipping.
    const childprocess::ChildRun run = childprocess::RunChild("FerrowAllocationFailureChild.EveryCallEndsAsAStatus",
                                                              {{"FERROW_ALLOCATION_CHILD", "1"}, {"KVN_CPU_AS_GPU", "1"}});
    // Keeps the last 4000 characters, so 5000 characters start at 1000. The comparison comes first
    // because subtracting from a shorter, unsigned size would wrap to a huge offset.
    auto tail = [](const std::string& text) { return text.substr(text.size() > 4000 ? text.size() - 4000 : 0); };
    EXPECT_TRUE(run.Succeeded()) << "status " << run.status << "\n" << tail(run.out) << "\n" << tail(run.err);
}

} // namespace badarguments
