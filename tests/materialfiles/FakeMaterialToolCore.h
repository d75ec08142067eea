/*
 * Holds material nodes, images and frame buffers in memory and answers the core calls of the
 * material tools from them. A handle is the address of the stored entry, cast to the handle type.
 * Each overridden call first passes through Enter, which logs it and may end it with a chosen
 * status; setters of node inputs then store through Put, and queries reply through Answer. Tests
 * can also build a graph with the Add methods and Put, which skip both the log and the chosen
 * failures.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "MaterialToolCoreCalls.h"

// An in-memory stand-in for the core interface as the XML material tools and
// the combining tool see it: material nodes with typed inputs, images with a
// name and gamma, frame buffers with float pixels. Queries follow the core's
// size-first rule; any call can be made to fail by name.
class FakeMaterialToolCore : public MaterialToolCoreCalls
{
public:
    struct Input
    {
        // The key the input was set under; type says how the raw bytes in value are to be read,
        // and the length of value is the size that queries report.
        kzr_uint id = 0;
        kzr_uint type = 0;
        std::vector<unsigned char> value;
    };
    struct Node
    {
        kzr_uint type = 0;
        std::string name;
        std::vector<Input> inputs;
    };
    struct Image
    {
        std::string path;
        std::string name;
        float gamma = 1.0f;
        // Counts the calls that set the gamma, so a test can tell an image that was left alone
        // from one set to the value it already had.
        int gammaSets = 0;
    };
    struct FrameBuffer
    {
        kzr_framebuffer_desc desc{};
        std::vector<float> data;
        // Counts requests for the pixels themselves, not those that only ask for their size.
        int dataReads = 0;
    };

    // Deques, because appending to one never moves the entries already there. In a vector, growth
    // could move them and leave every handle given out so far dangling.
    std::deque<Node> nodes;
    std::deque<Image> images;
    std::deque<FrameBuffer> frameBuffers;
    // Lets a handle be checked by its address alone, before anything is read through it.
    std::unordered_set<const void*> nodeAddresses;
    std::unordered_set<const void*> imageAddresses;
    std::map<std::string, kzr_status> failing; // call name -> status it answers
    std::vector<std::string> calls;           // every call, in order

    // --- building graphs in tests ---------------------------------------
    kzr_material_node_t AddNode(kzr_uint type, const std::string& name)
    {
        nodes.push_back({type, name, {}});
        // The address is taken after the append, when the entry is at its final place. A node
        // missing from this set would be refused by the calls that check their handle.
        nodeAddresses.insert(&nodes.back());
        return reinterpret_cast<kzr_material_node_t>(&nodes.back());
    }
    kzr_image_t AddImage(const std::string& name, float gamma)
    {
        // The name serves as the path too, and the starting gamma does not count as a set.
        images.push_back({name, name, gamma, 0});
        imageAddresses.insert(&images.back());
        return reinterpret_cast<kzr_image_t>(&images.back());
    }
    kzr_framebuffer_t AddFrameBuffer(kzr_uint width, kzr_uint height, std::vector<float> data)
    {
        // The pixels are kept as given, so the length of the vector, not width times height,
        // decides the size reported for them.
        frameBuffers.push_back({{width, height}, std::move(data), 0});
        return reinterpret_cast<kzr_framebuffer_t>(&frameBuffers.back());
    }
    // Stores the value as raw bytes, so T must be a type that can be copied with memcpy. The size
    // follows from T: a float[4] takes 16 bytes, a handle the size of a pointer.
    template <typename T>
    static void Put(Node& node, kzr_uint id, kzr_uint type, const T& value)
    {
        Input input{id, type, std::vector<unsigned char>(sizeof value)};
        std::memcpy(input.value.data(), &value, sizeof value);
        for (auto& existing : node.inputs)
            if (existing.id == id) {
                // Replacing in place keeps the input's index, by which MaterialNodeGetInputInfo
                // finds it, and leaves one input per id.
                existing = input;
                return;
            }
        node.inputs.push_back(input);
    }

    // A bare cast without a check: the calls that may get a foreign handle ask IsNode or IsImage
    // first.
    static Node* NodeOf(kzr_material_node_t handle) { return reinterpret_cast<Node*>(handle); }
    static Image* ImageOf(kzr_image_t handle) { return reinterpret_cast<Image*>(handle); }
    // Found in constant time: graphs of many thousand nodes are walked.
    bool IsNode(const void* p) const { return nodeAddresses.count(p) != 0; }
    bool IsImage(const void* p) const { return imageAddresses.count(p) != 0; }

    // --- the core calls --------------------------------------------------
    kzr_status MaterialSystemCreateNode(kzr_material_system_t, kzr_material_node_type type,
                                        kzr_material_node_t* node) override
    {
        // A chosen failure returns before the output is written or a node is added, so the
        // caller's handle keeps its old value.
        if (kzr_status s = Enter("MaterialSystemCreateNode"))
            return s;
        *node = AddNode(static_cast<kzr_uint>(type), "");
        return 0;
    }
    kzr_status ObjectSetName(void* object, const char* name) override
    {
        if (kzr_status s = Enter("ObjectSetName"))
            return s;
        // The object comes untyped, so its address decides which type it may be cast to; an
        // address in neither set is refused.
        if (IsNode(object))
            static_cast<Node*>(object)->name = name;
        else if (IsImage(object))
            static_cast<Image*>(object)->name = name;
        else
            return KZR_ERROR_INVALID_PARAMETER;
        return 0;
    }
    kzr_status MaterialNodeSetInputUByKey(kzr_material_node_t node, kzr_material_node_input key,
                                          kzr_uint value) override
    {
        return Set("MaterialNodeSetInputUByKey", node, key, KZR_MATERIAL_NODE_INPUT_TYPE_UINT, value);
    }
    kzr_status MaterialNodeSetInputFByKey(kzr_material_node_t node, kzr_material_node_input key, kzr_float x,
                                          kzr_float y, kzr_float z, kzr_float w) override
    {
        // Passed on as an array, not as a pointer, so that Put sees all 16 bytes.
        const float v[4] = {x, y, z, w};
        return Set("MaterialNodeSetInputFByKey", node, key, KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4, v);
    }
    kzr_status MaterialNodeSetInputNByKey(kzr_material_node_t node, kzr_material_node_input key,
                                          kzr_material_node_t source) override
    {
        // Only the receiving node is checked. The source is stored as the bytes of its handle,
        // which a query for the value gives back.
        return Set("MaterialNodeSetInputNByKey", node, key, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, source);
    }
    kzr_status MaterialNodeSetInputImageDataByKey(kzr_material_node_t node, kzr_material_node_input key,
                                                  kzr_image_t image) override
    {
        return Set("MaterialNodeSetInputImageDataByKey", node, key, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE, image);
    }
    // Nothing is removed, so handles remain usable after a delete; the log shows only that the
    // call was made, not for which object.
    kzr_status ObjectDelete(void*) override { return Enter("ObjectDelete"); }
    kzr_status ContextCreateImageFromFile(kzr_context_t, const char* path, kzr_image_t* image) override
    {
        if (kzr_status s = Enter("ContextCreateImageFromFile"))
            return s;
        *image = AddImage("", 1.0f);
        // Set afterwards because AddImage copies the name into the path, and an image loaded from
        // a file starts without a name.
        ImageOf(*image)->path = path;
        return 0;
    }
    kzr_status MaterialNodeGetInfo(kzr_material_node_t node, kzr_material_node_info key, size_t size, void* data,
                                   size_t* sizeRet) override
    {
        if (kzr_status s = Enter("MaterialNodeGetInfo"))
            return s;
        if (!IsNode(node))
            return KZR_ERROR_INVALID_PARAMETER;
        const Node& n = *NodeOf(node);
        if (key == KZR_MATERIAL_NODE_TYPE)
            return Answer(&n.type, sizeof n.type, size, data, sizeRet);
        if (key == KZR_MATERIAL_NODE_INPUT_COUNT) {
            // Widened to 64 bits, so the reported size is 8 bytes on every platform.
            const uint64_t count = n.inputs.size();
            return Answer(&count, sizeof count, size, data, sizeRet);
        }
        // The size includes the closing zero: the name "wood" is reported as 5 bytes.
        if (key == KZR_OBJECT_NAME)
            return Answer(n.name.c_str(), n.name.size() + 1, size, data, sizeRet);
        return KZR_ERROR_INVALID_PARAMETER;
    }
    kzr_status MaterialNodeGetInputInfo(kzr_material_node_t node, kzr_int index, kzr_material_node_input_info key,
                                        size_t size, void* data, size_t* sizeRet) override
    {
        if (kzr_status s = Enter("MaterialNodeGetInputInfo"))
            return s;
        // Valid indices run from 0 to one below the number of inputs, so with 3 inputs index 3 is
        // refused.
        if (!IsNode(node) || index < 0 || size_t(index) >= NodeOf(node)->inputs.size())
            return KZR_ERROR_INVALID_PARAMETER;
        const Input& in = NodeOf(node)->inputs[size_t(index)];
        if (key == KZR_MATERIAL_NODE_INPUT_NAME)
            return Answer(&in.id, sizeof in.id, size, data, sizeRet);
        if (key == KZR_MATERIAL_NODE_INPUT_TYPE)
            return Answer(&in.type, sizeof in.type, size, data, sizeRet);
        // The size differs from input to input, so a caller has to ask for it before reading.
        if (key == KZR_MATERIAL_NODE_INPUT_VALUE)
            return Answer(in.value.data(), in.value.size(), size, data, sizeRet);
        return KZR_ERROR_INVALID_PARAMETER;
    }
    kzr_status ImageGetInfo(kzr_image_t image, kzr_image_info key, size_t size, void* data, size_t* sizeRet) override
    {
        if (kzr_status s = Enter("ImageGetInfo"))
            return s;
        if (!IsImage(image))
            return KZR_ERROR_INVALID_PARAMETER;
        const Image& i = *ImageOf(image);
        if (key == KZR_OBJECT_NAME)
            return Answer(i.name.c_str(), i.name.size() + 1, size, data, sizeRet);
        if (key == KZR_IMAGE_GAMMA)
            return Answer(&i.gamma, sizeof i.gamma, size, data, sizeRet);
        return KZR_ERROR_INVALID_PARAMETER;
    }
    kzr_status ImageSetGamma(kzr_image_t image, kzr_float gamma) override
    {
        if (kzr_status s = Enter("ImageSetGamma"))
            return s;
        ImageOf(image)->gamma = gamma;
        ++ImageOf(image)->gammaSets;
        return 0;
    }
    kzr_status FrameBufferGetInfo(kzr_framebuffer_t frameBuffer, kzr_framebuffer_info key, size_t size, void* data,
                                  size_t* sizeRet) override
    {
        if (kzr_status s = Enter("FrameBufferGetInfo"))
            return s;
        if (!frameBuffer)
            return KZR_ERROR_INVALID_PARAMETER;
        FrameBuffer& fb = *reinterpret_cast<FrameBuffer*>(frameBuffer);
        if (key == KZR_FRAMEBUFFER_DESC)
            return Answer(&fb.desc, sizeof fb.desc, size, data, sizeRet);
        if (key == KZR_FRAMEBUFFER_DATA) {
            // Counted before the size check in Answer, so a read into a buffer that is too small
            // counts as well.
            if (data)
                ++fb.dataReads;
            // Sizes are in bytes: 8 floats are reported as 32.
            return Answer(fb.data.data(), fb.data.size() * sizeof(float), size, data, sizeRet);
        }
        return KZR_ERROR_INVALID_PARAMETER;
    }

private:
    kzr_status Enter(const std::string& call)
    {
        // Logged before the status is looked up, so calls that are made to fail appear in the log
        // too. An entry in failing applies to every later call of that name until the test removes
        // it.
        calls.push_back(call);
        const auto it = failing.find(call);
        return it == failing.end() ? 0 : it->second;
    }
    // The shared path of the four input setters: log, check, then store. On a failure or a refusal
    // the node's inputs stay as they were.
    template <typename T>
    kzr_status Set(const char* call, kzr_material_node_t node, kzr_material_node_input key, kzr_uint type,
                   const T& value)
    {
        if (kzr_status s = Enter(call))
            return s;
        if (!IsNode(node) || key == 0xFFFFFFFFu)
            return KZR_ERROR_INVALID_PARAMETER;
        Put(*NodeOf(node), key, type, value);
        return 0;
    }
    // Serves both steps of a query. For the name "wood", a call with null data only reports 5; a
    // second call with room for 5 bytes or more copies exactly 5. With room for 4 it fails, copies
    // nothing and leaves sizeRet unwritten.
    static kzr_status Answer(const void* value, size_t valueSize, size_t size, void* data, size_t* sizeRet)
    {
        if (data) {
            if (size < valueSize)
                return KZR_ERROR_INVALID_PARAMETER;
            std::memcpy(data, value, valueSize);
        }
        if (sizeRet)
            *sizeRet = valueSize;
        return 0;
    }
};
