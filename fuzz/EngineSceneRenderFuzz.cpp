// libFuzzer target: a scene stream loaded through the engine interface into
// a fresh CPU render context, compiled and rendered at 8 x 8. A stream the
// reader accepts must also be accepted again once written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "EngineRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EngineRender engine;
    Tarnel::Api& api = engine.api();
    // Subdivision read from a stream stays well inside the fuzzer's memory.
    api.set1u(engine.context(), "subdivision.budgetmb", 256);
    api.deserialize(engine.context(), data, size);
    if (Tarnel::Api::getError() != 0)
        return 0;

    unsigned long long written = 0;
    uint8_t* stream = api.serialize(engine.context(), &written);
    if (!stream)
        std::abort();
    {
        EngineRender again;
        again.api().deserialize(again.context(), stream, written);
        if (Tarnel::Api::getError() != 0)
        {
            fprintf(stderr, "reread failed: %s\n", Tarnel::Api::getErrorMsg());
            std::abort();
        }
    }
    delete[] stream;
    engine.render();
    return 0;
}
