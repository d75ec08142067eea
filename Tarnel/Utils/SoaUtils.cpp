/*
 * Zeroes what follows the header of a device buffer with a single kernel launch. soaClearPlan
 * turns the byte size into an element count, a start index and matching build options, and
 * soaClear hands these to the kernel and launcher. Count and offset are in units of the element
 * type that the options select, so all three must come from one plan.
 */
#include "Utils/SoaUtils.h"

#include <Base/Error.h>

#include "ClKernels/KernelSources.h"
#include "kvn/BufferBase.h"
#include "kvn/Launcher.h"

#include <cstdint>

namespace Tarnel
{
namespace
{
constexpr int kSoaClearGroup = 64;
}

SoaClearPlan soaClearPlan(int64_t bytes)
{
    // A buffer of no more than a header has nothing behind it; the
    // subtraction below would have no meaning.
    if (bytes <= kSoaHeaderBytes) return {0, 0, nullptr};
    // 1056 bytes leave 1024, so 16-byte elements: offset 2, count 64. 44 bytes leave 12, so 4-byte
    // elements: offset 8, count 3.
    const int64_t payload = bytes - kSoaHeaderBytes;
    int64_t size = 0;
    SoaClearPlan plan{0, 0, nullptr};
    if (payload % 16 == 0)
    {
        size = 16;
        plan.m_options = "-I ../ -D TYPE=int4";
    }
    else if (payload % 4 == 0)
    {
        size = 4;
        plan.m_options = "-I ../ -D TYPE=int";
    }
    else
        ErrorStruct::processError("Utils/SoaUtils", 0, "0", "unimplemented", 5);
    const int64_t offset = kSoaHeaderBytes / size;
    const int64_t count = payload / size;
    // Keeps offset + count within 32 bits, so both casts below preserve their values.
    if (count > INT32_MAX - offset)
        ErrorStruct::processError("Utils/SoaUtils", 0, "count <= INT_MAX", "unimplemented", 5);
    plan.m_count = static_cast<int32_t>(count);
    plan.m_offset = static_cast<int32_t>(offset);
    return plan;
}

bool soaClear(kvn::Device* device, kvn::BufferBase* buffer)
{
    if (!device || !buffer || !buffer->m_ptr) return false;
    const SoaClearPlan plan = soaClearPlan(buffer->getByteSize());
    // Returning before the kernel lookup keeps the null m_options of an empty plan out of it.
    if (plan.m_count == 0) return true;
    const kvn::Kernel* kernel =
        ClKernels::getProgramKernel(device, ClKernels::KernelProgram::BuiltinKernels, "_soaclear4", plan.m_options);
    if (!kernel) return false;
    kvn::Launcher launcher(device, kernel);
    if (!launcher.m_impl) return false;
    const kvn::BufferInfo target{buffer, 0};
    launcher.setBuffers(&target, 1);
    launcher.setConst(plan.m_count);
    launcher.setConst(plan.m_offset);
    float ms = 0;
    return launcher.launch2D(plan.m_count, 1, kSoaClearGroup, 1, nullptr, ms) == 0;
}
} // namespace Tarnel
