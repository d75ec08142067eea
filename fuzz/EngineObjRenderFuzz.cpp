// libFuzzer target: the engine's OBJ import rendered. The input is an OBJ
// file, optionally followed by a zero byte and the material library "a.mtl"
// it may name; the mesh made from it is put before the camera and rendered
// at 8 x 8 on the CPU.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "EngineRender.h"
#include "FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t objBytes = split ? static_cast<size_t>(split - data) : size;
    FuzzInputFile obj("mesh.obj");
    obj.Write(data, objBytes);
    const std::string mtl = obj.Folder() + "/a.mtl";
    if (split)
    {
        std::FILE* out = std::fopen(mtl.c_str(), "wb");
        if (!out)
            return 0;
        std::fwrite(split + 1, 1, size - objBytes - 1, out);
        std::fclose(out);
    }

    EngineRender engine;
    Tarnel::Api& api = engine.api();
    api.set1u(engine.context(), "subdivision.budgetmb", 256);
    Tarnel::Node* mesh = api.createMesh("mesh", obj.Path().c_str(), 1.0f);
    if (mesh)
    {
        api.addToScene(engine.scene(), mesh);
        Tarnel::Api::removeReference(mesh);
        engine.addCamera();
        engine.render();
    }
    std::remove(mtl.c_str());
    return 0;
}
