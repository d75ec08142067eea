// libFuzzer target: a frame buffer's light path expression text, as the
// host hands it over, through the translation into event pairs and the
// automaton compiler. The table must stay within the per-expression state
// limit and every successor must name a state of the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/AovInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TarnelNext::AovInfo info;
    info.set(29, text.c_str());
    const uint64_t n = info.getCompiledSize();
    if (n > static_cast<uint64_t>(TarnelNext::COMPILED_REG_SIZE))
        std::abort();
    if (n == 0)
        return 0;
    if (info.getCompiledStart() < 0 || static_cast<uint64_t>(info.getCompiledStart()) >= n)
        std::abort();
    for (uint64_t i = 0; i < n; ++i)
    {
        const TarnelNext::State& s = info.getCompiled()[i];
        for (int32_t next : {s.m_next0, s.m_next1})
            if (next < -1 || next >= static_cast<int64_t>(n))
                std::abort();
    }
    return 0;
}
