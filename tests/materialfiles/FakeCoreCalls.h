/*
 * Records the nodes, images, inputs and deletions a caller asks for, and hands out invented
 * handles that encode a position in the list of nodes or images. The handles are numbers and must
 * not be dereferenced; naming and input calls decode them back to the recorded entry. Deleting
 * only notes the handle, so the whole graph can still be inspected after the caller has cleaned
 * up, and the order of deletions can be judged at the end.
 */
#pragma once

#include <cstdint>
#include <map>
#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "MatxCoreCalls.h"

// Stands in for the core interface: hands out handles, records what the
// loader asks for, and fails on request.
class FakeCoreCalls : public MatxCoreCalls
{
public:
    struct Input
    {
        // Tells which field below holds the value: f for 'F', u for 'U', and handle for both 'N'
        // and 'I'.
        char kind = 0; // 'F', 'U', 'N' or 'I'
        float f[4] = {};
        kzr_uint u = 0;
        void* handle = nullptr;
    };
    struct Node
    {
        uint32_t type = 0;
        std::string name;
        // Keyed by input, so setting the same input again replaces the earlier value.
        std::map<kzr_material_node_input, Input> inputs;
    };
    struct Image
    {
        std::string path;
        std::string name;
    };

    std::vector<Node> nodes;
    std::vector<Image> images;
    std::set<uint32_t> unsupportedTypes;   // creation answers -23
    std::set<std::string> unreadablePaths; // image creation answers -6
    kzr_status setNameStatus = 0;          // answer of every naming
    kzr_status setNodeInputStatus = 0;     // answer of every node connection
    int setNCalls = 0;
    std::vector<void*> deleted; // in deletion order

    static kzr_material_node_t NodeHandle(size_t i)
    {
        // Index 2 gives 0x100020. Node handles stay below the first image handle, 0x900000, for up
        // to 524288 nodes, and the calls that tell the two kinds apart by value rely on that.
        return reinterpret_cast<kzr_material_node_t>(uintptr_t(0x100000 + 16 * i));
    }
    static kzr_image_t ImageHandle(size_t i) { return reinterpret_cast<kzr_image_t>(uintptr_t(0x900000 + 16 * i)); }

    // Every node and image handed out, each deleted exactly once, newest first.
    bool AllDeletedNewestFirst() const
    {
        if (deleted.size() != nodes.size() + images.size())
            return false;
        // Sorting brings equal handles next to each other, where adjacent_find sees them. It works
        // on a copy because the order of deletion is still needed below.
        std::vector<void*> sorted(deleted);
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return false;
        for (void* d : deleted) {
            const uintptr_t v = reinterpret_cast<uintptr_t>(d);
            // Accepts only the two ranges handed out: with 2 nodes and 1 image, these are 0x100000
            // up to but not including 0x100020, and 0x900000 up to but not including 0x900010.
            if (v < 0x100000 || (v >= 0x100000 + 16 * nodes.size() && v < 0x900000) ||
                v >= 0x900000 + 16 * images.size())
                return false;
        }
        // Handles of one kind grow with creation, so newest first means falling.
        for (size_t i = 1; i < deleted.size(); ++i) {
            // A step from a node to an image or back is not compared, as the handles of different
            // kinds do not tell which was created first.
            const bool sameKind = (reinterpret_cast<uintptr_t>(deleted[i]) >= 0x900000) ==
                                  (reinterpret_cast<uintptr_t>(deleted[i - 1]) >= 0x900000);
            if (sameKind && deleted[i] > deleted[i - 1])
                return false;
        }
        return true;
    }

    Node& NodeOf(kzr_material_node_t handle)
    {
        const uintptr_t v = reinterpret_cast<uintptr_t>(handle);
        // The offset must be a multiple of 16 and within the list, so 0x100008 throws. A null
        // handle or an image handle throws as well.
        if (v < 0x100000 || (v - 0x100000) % 16 || (v - 0x100000) / 16 >= nodes.size())
            throw std::logic_error("not a node handle");
        return nodes[(v - 0x100000) / 16];
    }

    kzr_status MaterialSystemCreateNode(kzr_material_system_t, kzr_material_node_type type,
                                        kzr_material_node_t* node) override
    {
        *node = nullptr;
        // A refused node is not recorded, so no deletion is expected for it.
        if (unsupportedTypes.count(static_cast<uint32_t>(type)))
            return KZR_ERROR_UNSUPPORTED;
        nodes.push_back({static_cast<uint32_t>(type), {}, {}});
        *node = NodeHandle(nodes.size() - 1);
        return 0;
    }
    kzr_status ObjectSetName(void* object, const char* name) override
    {
        const uintptr_t v = reinterpret_cast<uintptr_t>(object);
        if (v >= 0x900000)
            images.at((v - 0x900000) / 16).name = name;
        else
            NodeOf(static_cast<kzr_material_node_t>(object)).name = name;
        // The name has been stored by now, even when the answer is a failure.
        return setNameStatus;
    }
    kzr_status MaterialNodeSetInputUByKey(kzr_material_node_t node, kzr_material_node_input key, kzr_uint value) override
    {
        Input in;
        in.kind = 'U';
        in.u = value;
        NodeOf(node).inputs[key] = in;
        return 0;
    }
    kzr_status MaterialNodeSetInputFByKey(kzr_material_node_t node, kzr_material_node_input key, kzr_float x,
                                          kzr_float y, kzr_float z, kzr_float w) override
    {
        Input in;
        in.kind = 'F';
        in.f[0] = x, in.f[1] = y, in.f[2] = z, in.f[3] = w;
        NodeOf(node).inputs[key] = in;
        return 0;
    }
    kzr_status MaterialNodeSetInputNByKey(kzr_material_node_t node, kzr_material_node_input key,
                                          kzr_material_node_t source) override
    {
        // Counts refused connections too; those leave the node's inputs unchanged.
        ++setNCalls;
        if (setNodeInputStatus)
            return setNodeInputStatus;
        Input in;
        in.kind = 'N';
        in.handle = source;
        NodeOf(node).inputs[key] = in;
        return 0;
    }
    kzr_status MaterialNodeSetInputImageDataByKey(kzr_material_node_t node, kzr_material_node_input key,
                                                  kzr_image_t image) override
    {
        Input in;
        in.kind = 'I';
        in.handle = image;
        NodeOf(node).inputs[key] = in;
        return 0;
    }
    kzr_status ObjectDelete(void* object) override
    {
        // Repeated or unknown handles are accepted here and show up in AllDeletedNewestFirst.
        deleted.push_back(object);
        return 0;
    }
    kzr_status ContextCreateImageFromFile(kzr_context_t, const char* path, kzr_image_t* image) override
    {
        *image = nullptr;
        // As with nodes, a refused image leaves a null handle and no record.
        if (unreadablePaths.count(path))
            return KZR_ERROR_INVALID_IMAGE;
        images.push_back({path, {}});
        *image = ImageHandle(images.size() - 1);
        return 0;
    }
};
