// Loading material files of growing size: a MaterialX document and an XML
// material file, each a chain of n nodes where every node takes the previous
// one as an input (the MaterialX graph also holds n elements that the loader
// skips). The time per load must grow linearly with n: the
// complexity fit (BigO) reports the exponent, and the "per node" counter
// stays flat from 1k to 40k nodes. The core interface is replaced by calls
// that only hand out handles, so the figures are the loaders' own.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "MatxLoader.h"
#include "XmlMaterialImport.h"

namespace {

// Every call succeeds; creations hand out fresh handles.
class NullCore final : public MaterialToolCoreCalls
{
public:
    kzr_status MaterialSystemCreateNode(kzr_material_system_t, kzr_material_node_type,
                                        kzr_material_node_t* node) override
    {
        *node = reinterpret_cast<kzr_material_node_t>(++m_next);
        return KZR_SUCCESS;
    }
    kzr_status ObjectSetName(void*, const char*) override { return KZR_SUCCESS; }
    kzr_status MaterialNodeSetInputUByKey(kzr_material_node_t, kzr_material_node_input, kzr_uint) override
    {
        return KZR_SUCCESS;
    }
    kzr_status MaterialNodeSetInputFByKey(kzr_material_node_t, kzr_material_node_input, kzr_float, kzr_float,
                                          kzr_float, kzr_float) override
    {
        return KZR_SUCCESS;
    }
    kzr_status MaterialNodeSetInputNByKey(kzr_material_node_t, kzr_material_node_input, kzr_material_node_t) override
    {
        return KZR_SUCCESS;
    }
    kzr_status MaterialNodeSetInputImageDataByKey(kzr_material_node_t, kzr_material_node_input, kzr_image_t) override
    {
        return KZR_SUCCESS;
    }
    kzr_status ObjectDelete(void*) override { return KZR_SUCCESS; }
    kzr_status ContextCreateImageFromFile(kzr_context_t, const char*, kzr_image_t* image) override
    {
        *image = reinterpret_cast<kzr_image_t>(++m_next);
        return KZR_SUCCESS;
    }
    kzr_status MaterialNodeGetInfo(kzr_material_node_t, kzr_material_node_info, size_t, void*, size_t*) override
    {
        return KZR_ERROR_UNSUPPORTED;
    }
    kzr_status MaterialNodeGetInputInfo(kzr_material_node_t, kzr_int, kzr_material_node_input_info, size_t, void*,
                                        size_t*) override
    {
        return KZR_ERROR_UNSUPPORTED;
    }
    kzr_status ImageGetInfo(kzr_image_t, kzr_image_info, size_t, void*, size_t*) override
    {
        return KZR_ERROR_UNSUPPORTED;
    }
    kzr_status ImageSetGamma(kzr_image_t, kzr_float) override { return KZR_SUCCESS; }
    kzr_status FrameBufferGetInfo(kzr_framebuffer_t, kzr_framebuffer_info, size_t, void*, size_t*) override
    {
        return KZR_ERROR_UNSUPPORTED;
    }

private:
    uintptr_t m_next = 0x1000;
};

std::string Name(int64_t i) { return std::string(1, 'n').append(std::to_string(i)); }

// A node graph of n "add" nodes, each adding the previous one, with an
// element of a category that has no translation (skipped) after each.
std::string MatxChain(int64_t n)
{
    std::string text = "<?xml version=\"1.0\"?>\n<materialx version=\"1.36\">\n<nodegraph name=\"g\">\n";
    text += "<add name=\"n0\"/>\n";
    for (int64_t i = 1; i < n; ++i)
        text += "<add name=\"" + Name(i) + "\"><input name=\"in1\" type=\"color3\" nodename=\"" + Name(i - 1) +
                "\"/></add>\n<note name=\"c" + std::to_string(i) + "\"/>\n";
    text += "<output name=\"o\" nodename=\"" + Name(n - 1) + "\"/>\n</nodegraph>\n</materialx>\n";
    return text;
}

// An XML material of n arithmetic nodes, each taking the previous one.
std::string XmlChain(int64_t n)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<material name=\"m\" version_exporter=\"10\" "
                       "version_kzr=\"0x200107\" closure_node=\"" +
                       Name(n - 1) + "\">\n    <description></description>\n";
    text += "    <node name=\"n0\" type=\"arithmetic\">\n    </node>\n";
    for (int64_t i = 1; i < n; ++i)
        text += "    <node name=\"" + Name(i) + "\" type=\"arithmetic\">\n        <param name=\"color0\" "
                "type=\"connection\" value=\"" + Name(i - 1) + "\"/>\n    </node>\n";
    return text + "</material>\n";
}

// A folder of its own for the files a benchmark reads, removed afterwards.
class Folder
{
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kzr-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void BM_MaterialXChain(benchmark::State& state)
{
    const std::string document = MatxChain(state.range(0));
    NullCore core;
    MatxLoadRequest request;
    request.mainDocument = document.c_str();
    request.resourceFolder = "";
    for (auto _ : state) {
        kzr_material_node_t* nodes = nullptr;
        kzr_image_t* images = nullptr;
        kzr_uint nodeCount = 0, imageCount = 0, closure = 0, displacement = 0;
        const kzr_status status =
            LoadMaterialX(core, request, {&nodes, &nodeCount, &images, &imageCount, &closure, &displacement});
        if (status != KZR_SUCCESS || nodeCount != static_cast<kzr_uint>(state.range(0))) {
            state.SkipWithError("the load failed");
            break;
        }
        kzrLoadMaterialX_free(nodes, images);
    }
    state.SetComplexityN(state.range(0));
    state.counters["per node"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_MaterialXChain)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_XmlImportChain(benchmark::State& state)
{
    Folder folder;
    const std::string path = (folder.path() / "chain.xml").string();
    {
        const std::string text = XmlChain(state.range(0));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
            if (file)
                std::fclose(file);
            state.SkipWithError("cannot write the material file");
            return;
        }
        std::fclose(file);
    }
    NullCore core;
    const XmlImportRequest request{reinterpret_cast<kzr_context_t>(1), reinterpret_cast<kzr_material_system_t>(2), "",
                                   path.c_str()};
    for (auto _ : state) {
        int closure = -1, displacement = -1;
        std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED> nodes;
        std::vector<kzr_material_node_t> auxiliary;
        const kzr_status status = ImportXmlMaterial(core, request, {closure, nodes, displacement, auxiliary});
        if (status != KZR_SUCCESS || nodes.size() != static_cast<size_t>(state.range(0))) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
    state.counters["per node"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_XmlImportChain)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
