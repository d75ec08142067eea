// Abstract base of every typed property.
//
// The layout (virtual table, then `replaceable`) and the order of the virtual
// operations are shared by every library that compiles the scene graph:
// nodes made by one library are read and written by the others.
#pragma once

#include "ObrinSGExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ObrinSG {

class OBRINSG_API IProperty {
public:
    IProperty() = default;
    IProperty(const IProperty&) = delete;
    IProperty& operator=(const IProperty&) = delete;

    // 1. Destroys the property and whatever its value owns.
    virtual ~IProperty();
    // 2. A new property of the same type, value, dirty flag and type id; the
    //    clone is never replaceable.
    virtual std::unique_ptr<IProperty> Clone() const = 0;
    // 3.-5. The dirty flag.
    virtual bool IsDirty() const = 0;
    virtual void SetDirty() = 0;
    virtual void ClearDirty() = 0;
    // 6. The 64-bit id of the value type (TypeId.h).
    virtual uint64_t GetTypeId() const = 0;
    // 7. The byte size of the value object itself (for containers and shared
    //    pointers, of the container or pointer object).
    virtual size_t GetTypeSize() const = 0;

    // When true, SetProperty with a value of another type replaces this
    // property instead of failing.
    bool replaceable = false;
};

} // namespace ObrinSG
