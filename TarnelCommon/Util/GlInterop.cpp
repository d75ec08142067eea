/*
 * Reaches OpenGL and GLX through symbols already loaded into the process, looked up by name at run
 * time. Lookups are repeated on each call and no state is kept between calls. readTextureLevel()
 * goes through currentContext() before it touches a texture.
 */
#include "Util/GlInterop.h"

#include <dlfcn.h>

namespace Tarnel::GlInterop
{
namespace
{
constexpr unsigned kTexture2d = 0x0DE1;
constexpr unsigned kTextureWidth = 0x1000;
constexpr unsigned kTextureHeight = 0x1001;
constexpr unsigned kTextureInternalFormat = 0x1003;

// Gives null when no loaded library exports the name, so test the result before calling it.
template <class Function>
Function lookUp(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}
} // namespace

void currentContext(void*& context, void*& display)
{
    using Getter = void* (*)();
    auto getContext = lookUp<Getter>("glXGetCurrentContext");
    auto getDisplay = lookUp<Getter>("glXGetCurrentDisplay");
    context = getContext ? getContext() : nullptr;
    display = getDisplay ? getDisplay() : nullptr;
}

TextureFunctions textureFunctions()
{
    // Each entry is null on its own when its symbol is absent.
    TextureFunctions table;
    table.bindTexture = lookUp<decltype(table.bindTexture)>("glBindTexture");
    table.getTexLevelParameteriv = lookUp<decltype(table.getTexLevelParameteriv)>("glGetTexLevelParameteriv");
    table.getError = lookUp<decltype(table.getError)>("glGetError");
    return table;
}

bool readTextureLevel(uint32_t texture, int level, TextureLevel& out)
{
    using BindTexture = void (*)(unsigned target, unsigned texture);
    using GetTexLevelParameteriv = void (*)(unsigned target, int level, unsigned name, int* out);
    auto bind = lookUp<BindTexture>("glBindTexture");
    auto get = lookUp<GetTexLevelParameteriv>("glGetTexLevelParameteriv");
    // Both early returns leave out untouched.
    if (!bind || !get)
        return false;
    // OpenGL calls without a current context are undefined: ask GLX first.
    void* context = nullptr;
    void* display = nullptr;
    currentContext(context, display);
    if (!context)
        return false;
    // The level queries take no texture name and read whatever is bound to the target, so the bind
    // must come first.
    bind(kTexture2d, texture);
    get(kTexture2d, level, kTextureWidth, &out.width);
    get(kTexture2d, level, kTextureHeight, &out.height);
    get(kTexture2d, level, kTextureInternalFormat, &out.internalFormat);
    bind(kTexture2d, 0);
    return true;
}
} // namespace Tarnel::GlInterop
