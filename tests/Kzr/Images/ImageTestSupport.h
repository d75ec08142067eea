#pragma once

// A context with the test engine for the image tests, and what they inspect:
// image-node properties, the images the context lists, the last error, and
// the pixel arrays an engine sees while an image is created.

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <KzrTestSupport.h>

class ImageTest : public KzrTest
{
protected:
    void SetUp() override
    {
        KzrTest::SetUp();
        ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 0);
        owner = CreateContext({0});
        ASSERT_NE(owner, nullptr);
        context = Handle(owner);
    }

    // Deletes every object before the context, as a host must.
    void TearDown() override
    {
        if (owner && owner->GetContextNode()) {
            SGraphPtr graph = Get<SGraphPtr>(owner, KZR_NODE_SCENE_GRAPH);
            std::vector<SGNode*> objects;
            for (const auto& entry : graph->nodes) {
                if (entry.first != owner->GetContextNode())
                    objects.push_back(entry.first);
            }
            for (SGNode* node : objects)
                graph->DeleteNode(node);
        }
        KzrTest::TearDown();
    }

    static SGNode* N(const void* handle) { return static_cast<SGNode*>(const_cast<void*>(handle)); }

    // A property of an object node; a null handle fails the test instead of
    // crashing it.
    template <class T>
    static T& Prop(const void* handle, uint32_t key)
    {
        if (!handle)
            throw std::runtime_error("no object to read");
        return N(handle)->properties.GetProperty<T>(key);
    }

    SGraph& Graph() { return *Get<SGraphPtr>(owner, KZR_NODE_SCENE_GRAPH); }

    // Images listed by the context.
    size_t ListedImages()
    {
        size_t size = 0;
        EXPECT_EQ(kzrContextGetInfo(context, KZR_CONTEXT_LIST_CREATED_IMAGES, 0, nullptr, &size), KZR_SUCCESS);
        return size / sizeof(void*);
    }

    // The message part of the last error (the text before the decoration).
    std::string LastMessage()
    {
        const std::string text = LastError(owner);
        return text.substr(0, text.find("  //// OBEXCEPTION"));
    }

    // A failed call: its status, the message of the last error, the source
    // that raised it (when given), and no image made beyond `images`.
    void ExpectFailure(kzr_status status, kzr_status expected, const std::string& message,
                       const char* source = nullptr, size_t images = 0)
    {
        EXPECT_EQ(status, expected);
        EXPECT_EQ(LastMessage(), message);
        if (source) {
            EXPECT_NE(LastError(owner).find(std::string("FILE=") + source + " "), std::string::npos) << LastError(owner);
        }
        EXPECT_EQ(ListedImages(), images);
    }

    // From now on, acts as an engine that keeps each new image's pixel array
    // (with its byte size) in its node-created callback.
    void KeepPixelsOnCreation()
    {
        SGraph::Callback keep;
        keep.nodeTypes = {NodeTypes::Image};
        keep.onNode = [this](SGNode* image) {
            kept[image] = {image->properties.GetProperty<SGByteArray>(KZR_IMAGE_DATA),
                           image->properties.GetProperty<SGUInt64>(KZR_IMAGE_DATA_SIZEBYTE)};
        };
        Graph().nodeCreatedCallbacks.push_back(keep);
    }

    // The bytes the keeping engine holds for `image` (empty when none).
    std::vector<unsigned char> Kept(const void* image)
    {
        auto it = kept.find(N(image));
        if (it == kept.end() || !it->second.first)
            return {};
        const unsigned char* p = it->second.first.get();
        return std::vector<unsigned char>(p, p + it->second.second);
    }

    // Records every property change of image nodes: (node, key, user pointer).
    struct Change
    {
        SGNode* node;
        uint32_t key;
        void* data;
    };
    void RecordChanges()
    {
        SGraph::Callback record;
        record.nodeTypes = {NodeTypes::Image};
        record.onProperty = [this](SGNode* node, const uint32_t& key, void* data) {
            changes.push_back({node, key, data});
        };
        Graph().propertyChangedCallbacks.push_back(record);
    }

    kzr_image_t MemoryImage(kzr_image_format format = {4, KZR_COMPONENT_TYPE_UINT8},
                            kzr_image_desc desc = {2, 2, 0, 0, 0})
    {
        kzr_image_t image = nullptr;
        EXPECT_EQ(kzrContextCreateImage(context, format, &desc, nullptr, &image), KZR_SUCCESS);
        return image;
    }

    KzrContext* owner = nullptr;
    kzr_context_t context = nullptr;
    std::map<SGNode*, std::pair<SGByteArray, uint64_t>> kept;
    std::vector<Change> changes;
};
