#pragma once

// The few OpenGL and GLX entry points the first engine and the image-filter
// library use, looked up by name in the host process at call time: neither
// links an OpenGL library, so these work only in a host that has OpenGL
// loaded and a context current on the calling thread, and fail cleanly
// everywhere else.
#include <cstdint>

namespace Tarnel::GlInterop
{
// The calling thread's current GLX context and display; null when the host
// has no GLX loaded or no context is current.
void currentContext(void*& context, void*& display);

// Size and internal format of one level of an OpenGL 2D texture.
struct TextureLevel
{
    int width = 0;
    int height = 0;
    int internalFormat = 0;
};

// Reads level `level` of the 2D texture `texture` (binding it, then binding
// texture 0 again). False, without any OpenGL call, when the entry points are
// missing or no OpenGL context is current.
bool readTextureLevel(uint32_t texture, int level, TextureLevel& out);

// The OpenGL calls that read a texture's level parameters, looked up in the
// host process; a member is null where the host has no such entry point.
struct TextureFunctions
{
    void (*bindTexture)(unsigned target, unsigned texture) = nullptr;
    void (*getTexLevelParameteriv)(unsigned target, int level, unsigned name, int* out) = nullptr;
    unsigned (*getError)() = nullptr;
};
TextureFunctions textureFunctions();

// GL_RGBA16F: frame buffers over such textures hold half floats.
constexpr int kRgba16f = 0x805B;
} // namespace Tarnel::GlInterop
