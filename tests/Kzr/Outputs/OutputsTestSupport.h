#pragma once

// A context on test engine A, a scratch folder per test, and the makers and
// readers that the frame-buffer, composite and post-effect tests share.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "../KzrTestSupport.h"

class OutputsTest : public KzrTest
{
protected:
    void SetUp() override;
    // Deletes every object made in the test's contexts (each holds its
    // graph), then the contexts and the scratch folder.
    void TearDown() override;

    kzr_context_t Ctx() const { return Handle(context); }

    kzr_framebuffer_t NewFrameBuffer(uint32_t width, uint32_t height, uint32_t components = 4,
                                     uint32_t type = KZR_COMPONENT_TYPE_FLOAT32);
    kzr_composite_t NewComposite(uint32_t type);
    kzr_post_effect_t NewPostEffect(uint32_t type);
    kzr_lut_t NewLut();

    static SGNode* NodeOf(const void* handle) { return static_cast<SGNode*>(const_cast<void*>(handle)); }
    static std::string UniqueId(const void* handle) { return IdOf(NodeOf(handle)); }

    // The last-error text without the decoration appended to an exception's
    // message, and the whole text.
    std::string LastMessage() const;
    std::string FullLastError() const { return LastError(context); }

    // Engine A's log from `mark` on, optionally only the lines that start
    // with `prefix`.
    size_t Mark() const { return engineA.GetLogCount(); }
    std::vector<std::string> LogSince(size_t mark, const std::string& prefix = "") const;

    // The line engine A logs when property `key` of a node of `nodeType`
    // changes: "A1 PropertyChanged type=<nodeType> key=0x<KEY> data=0".
    static std::string ChangeLine(uint32_t nodeType, uint32_t key);

    // Replaces the context's engine holder by one that holds no engine
    // (a plug-in id that is not registered), as after the engine went away.
    void DropEngine();

    // The pixels the engine hands over for every frame buffer: four floats
    // per pixel, row after row.
    void SetEnginePixels(const std::vector<float>& rgba);

    std::string PathOf(const std::string& name) const { return (scratch / name).string(); }

    KzrContext* context = nullptr;
    std::filesystem::path scratch;
};

// The decoration that every stored exception text carries for `source`.
bool NamesSource(const std::string& fullText, const std::string& source);
