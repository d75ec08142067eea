#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "FakeMaterialToolCore.h"

// A file under a fresh temporary folder, removed with the folder.
class TempFolder
{
public:
    TempFolder()
    {
        char pattern[] = "/tmp/kzr_xml_XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// A canonical text of the graph a node reaches: its type, then its inputs
// sorted by identifier with their values, connected nodes written out in
// full and images by name and gamma. Two graphs are equivalent when their
// texts are equal.
inline std::string DescribeGraph(const FakeMaterialToolCore& core, const void* object, int depth = 0)
{
    if (depth > 32)
        return "<too deep>";
    std::ostringstream out;
    if (core.IsImage(object)) {
        const auto& image = *static_cast<const FakeMaterialToolCore::Image*>(object);
        out << "image(" << image.name << ", " << image.gamma << ")";
        return out.str();
    }
    const auto& node = *static_cast<const FakeMaterialToolCore::Node*>(object);
    auto inputs = node.inputs;
    std::sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    out << "node(type " << node.type;
    for (const auto& input : inputs) {
        if (input.type != KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4 && input.type != KZR_MATERIAL_NODE_INPUT_TYPE_UINT) {
            void* handle;
            std::memcpy(&handle, input.value.data(), sizeof handle);
            if (input.type == KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER || !handle)
                continue; // the file holds no buffers and no empty connections
        }
        out << "; " << input.id << "=";
        if (input.type == KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4) {
            float v[4];
            std::memcpy(v, input.value.data(), sizeof v);
            out << v[0] << "," << v[1] << "," << v[2] << "," << v[3];
        } else if (input.type == KZR_MATERIAL_NODE_INPUT_TYPE_UINT) {
            kzr_uint u;
            std::memcpy(&u, input.value.data(), sizeof u);
            out << u;
        } else {
            void* handle;
            std::memcpy(&handle, input.value.data(), sizeof handle);
            out << DescribeGraph(core, handle, depth + 1);
        }
    }
    out << ")";
    return out.str();
}
