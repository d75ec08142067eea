#pragma once

// Shared set-up of the shape tests: a context on test engine A, meshes made
// through the engine's CreateMesh, instances through kzrContextCreateInstance,
// and material and other nodes made straight through the context's graph.

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <ChangeRecords.h>
#include <TestEngineMesh.h>

#include "../EngineAContextTest.h"

class ShapeTest : public EngineAContextTest
{
protected:
    // A mesh whose faces have the given corner counts, every corner with a
    // vertex of its own at (i, 2i, 3i).
    kzr_shape_t MakeMesh(const std::vector<int>& corners = {3, 3, 4, 4})
    {
        const int n = std::accumulate(corners.begin(), corners.end(), 0);
        std::vector<float> vertices;
        std::vector<int> indices;
        for (int i = 0; i < n; ++i) {
            vertices.insert(vertices.end(), {float(i), float(2 * i), float(3 * i)});
            indices.push_back(i);
        }
        kzr_shape_t mesh = nullptr;
        EXPECT_EQ(kzrContextCreateMesh(context, vertices.data(), n, 12, nullptr, 0, 0, nullptr, 0, 0,
                                       indices.data(), 4, nullptr, 0, nullptr, 0, corners.data(), corners.size(),
                                       &mesh),
                  KZR_SUCCESS);
        return mesh;
    }

    kzr_material_node_t MakeMaterial() { return reinterpret_cast<kzr_material_node_t>(MakeNode(NodeTypes::MaterialNode)); }

    // The engine's log lines since `mark` that start with `prefix`, without
    // the notifications of the context node (its last error).
    std::vector<std::string> LogSince(size_t mark, const std::string& prefix = "A1 PropertyChanged")
    {
        std::vector<std::string> lines;
        const std::vector<std::string> log = engineA.Log();
        for (size_t i = mark; i < log.size(); ++i) {
            if (log[i].compare(0, prefix.size(), prefix) == 0 && log[i].find(" type=0 ") == std::string::npos)
                lines.push_back(log[i]);
        }
        return lines;
    }

    // A node's unique id, as the engine's log writes it.
    static std::string UniqueId(const void* handle) { return std::to_string(Prop<SGUInt>(handle, KZR_OBJECT_UNIQUE_ID)); }

    size_t Mark() { return engineA.GetLogCount(); }

    static std::string Changed(NodeTypes type, uint32_t key, bool data = false)
    {
        char line[96];
        std::snprintf(line, sizeof line, "A1 PropertyChanged type=%u key=0x%X data=%d", unsigned(type), key,
                      data ? 1 : 0);
        return line;
    }

    // Calls `listener` for every property change of the graph, with the data
    // pointer, while the notification runs.
    void Listen(std::function<void(SGNode*, uint32_t, void*)> listener)
    {
        SGraph::Callback callback;
        callback.onProperty = [listener](SGNode* node, const uint32_t& key, void* data) { listener(node, key, data); };
        Graph()->propertyChangedCallbacks.push_back(callback);
    }

    // The number of shapes the context lists.
    size_t ListedShapes()
    {
        size_t size = 0;
        EXPECT_EQ(kzrContextGetInfo(context, KZR_CONTEXT_LIST_CREATED_SHAPES, 0, nullptr, &size), KZR_SUCCESS);
        return size / sizeof(void*);
    }

    // What the engine's last CreateMesh received.
    TestEngineMeshCall LastMeshCall()
    {
        void* library = dlopen(TEST_ENGINE_A, RTLD_LAZY);
        auto get = reinterpret_cast<void (*)(TestEngineMeshCall*)>(dlsym(library, "TestEngine_GetLastMeshCall"));
        TestEngineMeshCall call{};
        if (get)
            get(&call);
        dlclose(library);
        return call;
    }

};

// Bytes of a value list, for comparing query blocks byte for byte.
class Bytes
{
public:
    template <class T>
    Bytes& operator<<(const T& value)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        data.insert(data.end(), p, p + sizeof(T));
        return *this;
    }
    std::vector<unsigned char> data;
};
