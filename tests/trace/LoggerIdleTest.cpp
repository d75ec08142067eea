// With tracing off the writer formats nothing and allocates nothing. This
// program counts every allocation through the global operator new.

#include "Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Constant initialization makes the counter ready before any dynamic initializer runs, so
// allocations made before main are counted correctly too.
std::atomic<long> g_allocations{0};
} // namespace

// Replaces the allocation function for the whole program, the test framework included, so an
// absolute count says nothing about the logger. Only the difference between two reads around the
// calls does.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failed allocation here, so a request for
    // zero bytes asks for one.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Memory from the replaced operator new comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

TEST(TraceIdle, OperationsAllocateNothingWhileTracingIsOff)
{
    Logger logger;
    const void* handle = reinterpret_cast<const void*>(0x10);
    const int64_t properties[] = {1, 2, 0};
    const int32_t mesh[] = {0};
    const int ids[] = {0, 1};
    const float matrix[16] = {};
    struct Desc
    {
        uint32_t w, h;
    } desc{1, 2};
    std::string name;

    // The baseline is read after the logger and the string exist, so whatever their construction
    // allocates stays out of the count.
    const long before = g_allocations.load();
    if (logger.IsTracingRunning())
        ADD_FAILURE();
    logger.FunctionMutexLock();
    logger.printTrace("status = ");
    logger.Trace__FunctionOpen("kzrCall");
    logger.TraceArg__kzr_int(1);
    logger.TraceArg__kzr_float(1.5f);
    logger.TraceArg__kzr_char_P("text");
    logger.TraceArg__kzr_scene(handle);
    logger.TraceArg__kzr_tarnelPluginID(3);
    logger.TraceArg__kzr_context_info(360);
    logger.TraceArg__kzr_creation_flags(0x11);
    logger.TraceArg__kzr_int_hexa(-1);
    logger.TraceArg_Prepare__kzr_context_properties_P(properties);
    logger.TraceArg_Use__kzr_context_properties_P(properties);
    logger.TraceArg_Prepare__kzr_mesh_info_P(mesh);
    logger.TraceArg_Prepare__kzr_tarnelPluginIDlist(ids, 2);
    logger.TraceArg_Prepare__kzr_float_P16(matrix);
    logger.TraceArg_Prepare__kzr_framebuffer_desc_P(&desc);
    logger.TraceArg_Prepare__DATA(matrix, sizeof(matrix), "pData1");
    logger.TraceArg__kzr_undef(handle);
    logger.Trace__NewObObjectCreated(Logger::TRACE_ADDRESS_SCENE, handle);
    logger.ImportFileInTraceFolders("/etc/hostname", name);
    logger.Trace__kzrContextSetAOV(handle, 0, handle);
    logger.Trace__CommentPossibilityExport_contex(handle);
    logger.Trace__FunctionClose();
    logger.Trace__FunctionFailed(handle, "kzrCall", -12);
    logger.FunctionMutexUnlock();
    // One difference covers the whole run of calls above: a failure tells that some call
    // allocated, not which one.
    EXPECT_EQ(g_allocations.load() - before, 0);
}
