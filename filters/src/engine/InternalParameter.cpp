/*
 * Turns one kernel argument of a pass into calls on a launcher. AttachToExecutable chooses by
 * kind, then by the parameter's type number, and reads the parameter's value at each bind, while
 * constants are kept as 32 raw bits in m_value. A joined filter is handled by recursion:
 * AttachJoined binds the arguments of its first pass in place of this one. CollectImages walks the
 * same objects without a launcher, so a change to what one of them follows usually has to be made
 * in the other too.
 */
#include "engine/InternalParameter.h"

#include "engine/Filter.h"
#include "engine/FilterParameter.h"
#include "engine/FilterPass.h"
#include "engine/Image.h"
#include "engine/ImageFormat.h"
#include "interface/Exception.h"

#include <kvn/Buffer.h>
#include <kvn/Launcher.h>

#include <Ferrow.h>

#include <array>
#include <cstring>
#include <vector>

namespace fwx
{
namespace
{
// Joined filters bound inside one another; the joins refuse every cycle, so
// a chain this deep can only come from a corrupted graph.
constexpr int kMaxJoinDepth = 64;
// Counts the AttachJoined calls now active on this thread, so binding on one thread does not use
// up the limit of another.
thread_local int t_joinDepth = 0;

template <class T>
void BindFixed(kvn::Launcher& launcher, const FilterParameter& parameter)
{
    const T value = parameter.GetValue<T>();
    launcher.setConst(&value, sizeof(T));
}

template <class T>
void BindEach(kvn::Launcher& launcher, const FilterParameter& parameter)
{
    // Each element becomes an argument of its own: a list of three takes three indices, an empty
    // list none.
    const T list = parameter.GetValue<T>();
    for (const auto& element : list)
        launcher.setConst(&element, sizeof(element));
}

void BindImage(kvn::Launcher& launcher, Image* image, bool textures)
{
    // The kernel buffer comes first, so a staged image is bound through its packed copy. The
    // texture is a fallback that the caller must allow; with neither, nothing is bound.
    if (kvn::Buffer<char>* buffer = image->GetKernelBuffer()) {
        const kvn::BufferInfo info{buffer, 0};
        launcher.setBuffers(&info, 1);
    } else if (textures && image->GetTexture()) {
        const kvn::TextureInfo info{image->GetTexture()};
        launcher.setTextures(&info, 1);
    }
}

void BindZero(kvn::Launcher& launcher)
{
    // A null object still takes one argument, four zero bytes, so the arguments after it keep
    // their places.
    const uint32_t zero = 0;
    launcher.setConst(&zero, sizeof(zero));
}
} // namespace

InternalParameter::InternalParameter(std::shared_ptr<FilterParameter> parameter)
    : m_parameter(std::move(parameter)), m_kind(KindParameter)
{
}

InternalParameter::InternalParameter(unsigned value) : m_kind(KindConstant), m_value(value), m_valueType(6) {}

InternalParameter::InternalParameter(float value) : m_kind(KindConstant), m_valueType(0)
{
    // Keeps the float's bits, not its rounded value: 1.0f is stored as 0x3F800000. GetFloatValue
    // reverses this, whereas GetConstValue returns the raw bits.
    std::memcpy(&m_value, &value, sizeof(value));
}

InternalParameter::InternalParameter(kvn::Buffer<char>* buffer, uint32_t format)
    : m_buffer(buffer), m_kind(KindBuffer), m_value(format)
{
}

InternalParameter::InternalParameter(const std::vector<std::shared_ptr<FilterParameter>>& sources,
                                     std::function<float()> function)
    : m_kind(KindComputedConstant), m_valueType(0), m_compute(std::move(function))
{
    if (!m_compute)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Computed parameter without a function");
    // The callback captures this, so the object must stay at its address; the deleted copy
    // operations keep it there. m_sources is declared after m_compute, so the subscriptions are
    // destroyed before the function they call.
    auto update = [this] {
        const float value = m_compute();
        std::memcpy(&m_value, &value, sizeof(value));
    };
    // Evaluated once before subscribing, so m_value is valid even if no source ever changes or the
    // list is empty.
    update();
    for (const auto& source : sources)
        m_sources.push_back(Subscription::Subscribe(source, update));
}

float InternalParameter::GetFloatValue() const
{
    float value;
    std::memcpy(&value, &m_value, sizeof(value));
    return value;
}

void InternalParameter::AttachJoined(kvn::Launcher& launcher, Object* object)
{
    auto* filter = static_cast<Filter*>(object);
    // A filter without passes binds nothing and takes no argument index.
    if (filter->GetPasses().empty())
        return;
    if (t_joinDepth >= kMaxJoinDepth)
        FWX_RAISE(FWX_ERROR_INVALID_FILTER, "Joined filters nested deeper than %d", kMaxJoinDepth);
    // Raised only after the limit test, so a refused call leaves the count as it was. 64 nested
    // calls pass, and the 65th finds the count at 64 and raises.
    ++t_joinDepth;
    struct Leave
    {
        // Runs on an exception from AttachArgs too; otherwise one failed bind would leave the
        // thread's count too high for later launches.
        ~Leave() { --t_joinDepth; }
    } leave;
    filter->GetPasses().front()->AttachArgs(launcher, true);
}

void InternalParameter::CollectImages(std::vector<Image*>& images, int depth) const
{
    if (m_kind != KindParameter || !m_parameter)
        return;
    // Null objects and other kinds add nothing. Images are appended without a search for
    // duplicates, so one used twice appears twice; ImageStaging::Stage drops the repeats.
    auto collect = [&](Object* object) {
        if (!object)
            return;
        if (object->kind == Object::Kind::Image) {
            images.push_back(static_cast<Image*>(object));
        } else if (object->kind == Object::Kind::Filter) {
            auto* filter = static_cast<Filter*>(object);
            if (filter->GetPasses().empty())
                return;
            // The depth travels as an argument here instead of in t_joinDepth, but the limit is
            // the same as for binding.
            if (depth >= kMaxJoinDepth)
                FWX_RAISE(FWX_ERROR_INVALID_FILTER, "Joined filters nested deeper than %d", kMaxJoinDepth);
            filter->GetPasses().front()->CollectImages(images, true, depth + 1);
        }
    };
    if (m_parameter->type == 18) {
        collect(m_parameter->GetValue<Object*>());
    } else if (m_parameter->type == 23) {
        for (Object* object : m_parameter->GetValue<ObjectList>())
            collect(object);
    }
}

void InternalParameter::AttachToExecutable(kvn::Launcher& launcher)
{
    switch (m_kind) {
    case KindBuffer:
        if (m_buffer) {
            const kvn::BufferInfo info{m_buffer, 0};
            launcher.setBuffers(&info, 1);
        }
        return;
    case KindConstant:
    case KindComputedConstant:
        // Both accepted types are 32 bits wide, so the same four bytes of m_value serve a float
        // and an unsigned value.
        if (m_valueType != 0 && m_valueType != 6)
            FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected constant parameter type: %u", m_valueType);
        launcher.setConst(&m_value, sizeof(m_value));
        return;
    case KindParameter:
        break;
    default:
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected internal parameter type: %d", int(m_kind));
    }

    const FilterParameter& p = *m_parameter;
    // The type selects the C++ type asked of GetValue and with it the byte count given to the
    // launcher. A number without a case, such as 8 or 14, ends in the default and raises.
    switch (p.type) {
    case 0: BindFixed<float>(launcher, p); return;
    case 1: BindFixed<float2>(launcher, p); return;
    case 2: {
        // A float3 kernel parameter has the size of four floats.
        const float3 value = p.GetValue<float3>();
        const float4 padded{value[0], value[1], value[2], 0.0f};
        launcher.setConst(padded.data(), sizeof(padded));
        return;
    }
    case 3: BindFixed<float4>(launcher, p); return;
    case 4: BindFixed<float8>(launcher, p); return;
    case 5: BindFixed<float16>(launcher, p); return;
    case 6: BindFixed<uint32_t>(launcher, p); return;
    case 7: BindFixed<uint2>(launcher, p); return;
    case 9: BindFixed<uint4>(launcher, p); return;
    case 10: BindFixed<uint8>(launcher, p); return;
    case 11: BindFixed<uint16>(launcher, p); return;
    case 12: BindFixed<int32_t>(launcher, p); return;
    case 13: BindFixed<int2>(launcher, p); return;
    case 15: BindFixed<int4>(launcher, p); return;
    case 16: BindFixed<int8>(launcher, p); return;
    case 17: BindFixed<int16>(launcher, p); return;
    case 18: {
        Object* object = p.GetValue<Object*>();
        // The null test must come first because the other branches read object->kind. An object
        // that is neither image nor filter binds nothing.
        if (!object)
            BindZero(launcher);
        else if (object->kind == Object::Kind::Image)
            BindImage(launcher, static_cast<Image*>(object), true);
        else if (object->kind == Object::Kind::Filter)
            AttachJoined(launcher, object);
        return;
    }
    case 20: BindEach<FloatList>(launcher, p); return;
    case 21: BindEach<UintList>(launcher, p); return;
    case 22: BindEach<IntList>(launcher, p); return;
    case 23: {
        // Elements are bound in list order, each as a single object would be, except that images
        // do not fall back to their texture.
        const ObjectList list = p.GetValue<ObjectList>();
        for (Object* object : list) {
            if (!object)
                BindZero(launcher);
            else if (object->kind == Object::Kind::Image)
                BindImage(launcher, static_cast<Image*>(object), false);
            else if (object->kind == Object::Kind::Filter)
                AttachJoined(launcher, object);
        }
        return;
    }
    default:
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected parameter type: %u", p.type);
    }
}

void InternalParameter::MapBuffer(void** out)
{
    *out = nullptr;
    // The caller's pointer stays null when there is no buffer or the buffer has no device, so null
    // means nothing was mapped.
    if (m_buffer && m_buffer->m_device)
        *out = m_buffer->m_device->getHostPtr(m_buffer, m_buffer->getByteSize(), 1);
}

void InternalParameter::UnMapBuffer(void* ptr)
{
    // Accepts the null that MapBuffer may have given, so callers can pair the two calls without a
    // test of their own.
    if (m_buffer && m_buffer->m_device && ptr)
        m_buffer->m_device->returnHostPtr(m_buffer, ptr);
}
} // namespace fwx
