#pragma once

// The interface through which a scene holds its material system: a registry
// of material nodes and descriptions, observed by the scenes that use it.
#include "Material/MaterialNode.h"
#include "Notify/Observable.h"

#include <cstdint>

namespace Tarnel
{
class MaterialSystemBase : public Observable
{
public:
    // Forward iterator over the system's nodes; obtained from begin() and
    // deleted by the caller.
    class IteratorBase
    {
    public:
        virtual ~IteratorBase() = default;
        virtual MaterialNode* operator*() const = 0;
        virtual IteratorBase& operator++() = 0;
        virtual bool isValid() const = 0;
    };

    // Change kind sent to the observers: materials changed.
    static constexpr unsigned kChangeKind = 8;
    // A material system is no scene node of its own kind.
    static constexpr int32_t kNodeKind = 0xFFFF;

    explicit MaterialSystemBase(uint32_t systemType) : Observable(kChangeKind), m_systemType(systemType)
    {
        m_type = kNodeKind;
    }
    ~MaterialSystemBase() override = default;

    // Position of a description in the system, 0xFFFFFFFF when absent.
    virtual uint32_t indexOf(const void* description) const = 0;
    // True when the description carries a volume shader.
    virtual bool hasVolume(const void* description) const = 0;
    // Takes a node or description out of the system; the base keeps it.
    virtual void remove(const MaterialNode*) {}
    virtual IteratorBase* begin() const = 0;

    // 2 for the graph material system, 0 for the simple ones.
    uint32_t m_systemType;
};
} // namespace Tarnel
