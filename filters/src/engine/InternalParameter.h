#pragma once

// One kernel argument of a filter pass: a filter parameter that is followed
// (number, vector, image, joined filter or list), a device buffer (a
// scratch buffer of the filter or of its context), or a 32-bit constant. At
// every launch the pass binds its arguments to a launcher in list order;
// one argument may take no argument index, one, or several.
#include "engine/FilterParameter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kvn
{
template <typename T>
class Buffer;
class Launcher;
} // namespace kvn

namespace fwx
{
class Image;

class InternalParameter
{
public:
    enum Kind : uint32_t
    {
        KindParameter = 0,
        KindBuffer = 1,
        KindConstant = 2,
        KindComputedConstant = 3,
    };

    explicit InternalParameter(std::shared_ptr<FilterParameter> parameter);
    explicit InternalParameter(unsigned value);
    explicit InternalParameter(float value);
    // A buffer argument (buffer may be null: it then binds nothing) with the
    // texel format of its contents.
    explicit InternalParameter(kvn::Buffer<char>* buffer, uint32_t format = 0);
    // A computed float (kind 3): function's result, evaluated now and again
    // after every change of a source, so nothing is computed at launch.
    // FWX_ERROR_INTERNAL_ERROR for an empty function.
    InternalParameter(const std::vector<std::shared_ptr<FilterParameter>>& sources, std::function<float()> function);
    InternalParameter(const InternalParameter&) = delete;
    InternalParameter& operator=(const InternalParameter&) = delete;
    virtual ~InternalParameter() = default;

    // Binds the argument. FWX_ERROR_INTERNAL_ERROR for a value it cannot
    // bind, FWX_ERROR_INVALID_PARAMETER for a value that does not hold the
    // parameter's type, FWX_ERROR_INVALID_FILTER for joined filters nested
    // deeper than any chain the joins accept.
    virtual void AttachToExecutable(kvn::Launcher& launcher);

    // Appends the images the argument binds: the image of an object
    // parameter, those of an object list, and through a joined filter those
    // its first pass binds in place; depth counts the joins around it.
    void CollectImages(std::vector<Image*>& images, int depth) const;

    // A buffer argument's whole memory mapped for the host.
    void MapBuffer(void** out);
    void UnMapBuffer(void* ptr);

    const std::shared_ptr<FilterParameter>& GetParameter() const { return m_parameter; }
    kvn::Buffer<char>* GetBuffer() const { return m_buffer; }
    // A buffer argument pointed at another buffer, or given another texel
    // format (kind 1 only; nothing changes for other kinds).
    void SetBuffer(kvn::Buffer<char>* buffer)
    {
        if (m_kind == KindBuffer)
            m_buffer = buffer;
    }
    void SetBufferFormat(uint32_t format)
    {
        if (m_kind == KindBuffer)
            m_value = format;
    }
    // A new value of an unsigned constant (kind 2 only).
    void SetConstValue(uint32_t value)
    {
        if (m_kind == KindConstant && m_valueType == 6)
            m_value = value;
    }
    uint32_t GetKind() const { return m_kind; }
    uint32_t GetConstValue() const { return m_value; }
    uint32_t GetValueType() const { return m_valueType; }
    // The value of a float constant or computed float.
    float GetFloatValue() const;

protected:
    std::shared_ptr<FilterParameter> m_parameter;
    kvn::Buffer<char>* m_buffer = nullptr;
    uint32_t m_kind;
    // The constant (kinds 2 and 3) or the buffer's texel format (kind 1).
    uint32_t m_value = 0;
    // Parameter type of the constant: 0 float, 6 unsigned.
    uint32_t m_valueType = 6;

    std::function<float()> m_compute;
    std::vector<Subscription> m_sources;

    // Binds a joined filter's first pass in place of the argument.
    static void AttachJoined(kvn::Launcher& launcher, class Object* filter);
};
} // namespace fwx
