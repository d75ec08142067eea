#pragma once

// The registry of textures: a texture's position in it is its texture index,
// which materials, lights and the device texture table use.
#include "Base/ReferencedObject.h"

#include <cstdint>

namespace Tarnel
{
class TextureBase;

class TextureSystemBase : public ReferencedObject
{
public:
    // Forward iterator over the registered textures; obtained from begin()
    // and deleted by the caller.
    class IteratorBase
    {
    public:
        virtual ~IteratorBase() = default;
        virtual const TextureBase* operator*() const = 0;
        virtual IteratorBase& operator++() = 0;
        virtual bool isValid() const = 0;
    };

    ~TextureSystemBase() override = default;

    // Registers the texture when it is new, and in every case takes one
    // reference on it; returns its index.
    virtual uint32_t pushBack2(const TextureBase* texture) = 0;
    // Index of the texture, or 0xFFFFFFFF (-1) when it is not registered.
    virtual uint32_t indexOf(const TextureBase* texture) const = 0;
    // Takes the texture out of the registry.
    virtual void remove(TextureBase* texture) = 0;
    // The texture at an index, or null.
    virtual const TextureBase* get(int index) const = 0;
    virtual IteratorBase* begin() const = 0;
};
} // namespace Tarnel
