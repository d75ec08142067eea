#pragma once

// The base of the four objects the C interface hands out as handles. The
// interface tells handles apart by `kind` and destroys any of them through
// the virtual destructor; filters use it to tell a joined filter from an
// image when a parameter holds an object.
#include <cstdint>

namespace fwx
{
class Object
{
public:
    enum class Kind : int32_t
    {
        Context = 0,
        Queue = 1,
        Image = 2,
        Filter = 3,
    };

    explicit Object(Kind kind) : kind(kind) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // Set by each derived constructor; never changes.
    const Kind kind;
};
} // namespace fwx
