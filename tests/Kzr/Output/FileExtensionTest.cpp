/*
 * Pins down how a path's extension is cut out and lowered, and that a path counts as layered by
 * its ending alone, whatever the case of its letters.
 */
#include <gtest/gtest.h>

#include "FrameBufferFile.h"

namespace {

struct ExtensionCase
{
    const char* path;
    const char* extension;
};

TEST(FileExtension, TailFromTheLastDotLowered)
{
    const ExtensionCase cases[] = {
        {"out.png", ".png"},
        {"out.PNG", ".png"},
        {"dir/render.JpEg", ".jpeg"},
        {"layers.v2.EXR", ".exr"},
        {"archive.d/noext", ".d/noext"}, // the scan does not stop at separators
        {".hidden", ".hidden"},
        {"noext", ""},
        {"ends.", ""},
        {"", ""},
    };
    for (const ExtensionCase& c : cases)
    {
        // Starts non-empty, so the cases without an extension prove that the old text is cleared.
        std::string extension = "stale";
        GetFileExtension(c.path, extension);
        EXPECT_EQ(extension, c.extension) << c.path;
    }
    EXPECT_EQ(GetFileExtension(nullptr), "");
}

TEST(FileExtension, OnlyOpenExrHoldsLayers)
{
    EXPECT_TRUE(IsLayeredFilePath("a/layers.exr"));
    EXPECT_TRUE(IsLayeredFilePath("LAYERS.EXR"));
    EXPECT_FALSE(IsLayeredFilePath("layers.png"));
    // The last ending decides, and here that is .tmp.
    EXPECT_FALSE(IsLayeredFilePath("layers.exr.tmp"));
    EXPECT_FALSE(IsLayeredFilePath("exr"));
    EXPECT_FALSE(IsLayeredFilePath(nullptr));
}

} // namespace
