#pragma once

// Creates a context with the one engine `plugin` on the CPU. The thread limit
// is a creation property: 0 leaves the engine's default (every core).
#include <cstdint>

#include <Kaltor.h>

namespace sample
{
inline kzr_status createCpuContext(int plugin, uint32_t threadLimit, kzr_context_t* out)
{
    // Creation properties are pairs of pointer-sized words ending with a zero key.
    const kzr_context_properties_t* const properties[] = {
        reinterpret_cast<const kzr_context_properties_t*>(uintptr_t{KZR_CONTEXT_CPU_THREAD_LIMIT}),
        reinterpret_cast<const kzr_context_properties_t*>(uintptr_t{threadLimit}), nullptr};
    return kzrCreateContext(KZR_API_VERSION, &plugin, 1, KZR_CREATION_FLAGS_ENABLE_CPU,
                            threadLimit ? properties : nullptr, nullptr, out);
}
} // namespace sample
