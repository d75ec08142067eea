#pragma once

// The three moves every wrapper method is made of, written once:
//  - LockAndForward: lock the owning context's mutex and call one C entry,
//    wrapper arguments turned into their handles (null stays null);
//  - GetWrapper: a C getter whose result is handed back as the wrapper bound
//    to it (the object's custom pointer), or null for an unwrapped object;
//  - CreateWrapper / BindNewWrapper: a C creator whose new object gets a new
//    wrapper, bound as the object's custom pointer.
// Arguments are given in the C entry's order; the wrapper whose method runs
// is passed like any other argument (`this`), so each method reads as the
// call it makes.

#include <Kaltor.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace kzr::detail {

// The handle type of each kind of wrapper: overload resolution picks the most
// derived class listed (every light is a kzr_light_t, a MaterialX node a
// material node). Declarations only, never called.
kzr_scene_t HandleTypeOf(const Scene*);
kzr_camera_t HandleTypeOf(const Camera*);
kzr_shape_t HandleTypeOf(const Shape*);
kzr_light_t HandleTypeOf(const Light*);
kzr_hetero_volume_t HandleTypeOf(const HeteroVolume*);
kzr_curve_t HandleTypeOf(const Curve*);
kzr_grid_t HandleTypeOf(const Grid*);
kzr_buffer_t HandleTypeOf(const Buffer*);
kzr_image_t HandleTypeOf(const Image*);
kzr_framebuffer_t HandleTypeOf(const FrameBuffer*);
kzr_post_effect_t HandleTypeOf(const PostEffect*);
kzr_composite_t HandleTypeOf(const Composite*);
kzr_lut_t HandleTypeOf(const Lut*);
kzr_material_node_t HandleTypeOf(const MaterialNode*);

template <class Wrapper>
using HandleType = decltype(HandleTypeOf(static_cast<const Wrapper*>(nullptr)));

// What a kzr::Context shares with every wrapper made for it: the lock of all
// their calls, and the interface objects the context owns. It lives as long
// as the context or any of its wrappers, so destroying them in either order
// is safe: the context's own objects go with the last of them.
struct ContextShared
{
    ContextShared(kzr_context_t c, kzr_material_system_t m)
        : context(c)
        , materialSystem(m)
    {
    }

    // Called with `mutex` held, by the context's destructor and by each
    // wrapper's: deletes the material system and the context once the
    // context object is gone and no wrapper is left. The statuses are
    // ignored; a context the core still refuses to delete (it holds objects
    // that no wrapper owns) stays.
    void ReleaseWhenUnused()
    {
        if (!contextGone || wrappers.load() != 0 || !context)
            return;
        kzrObjectDelete(materialSystem);
        kzrObjectDelete(context);
        context = nullptr;
        materialSystem = nullptr;
    }

    std::mutex mutex;
    // Wrappers alive. Counted without the lock, since a factory constructs
    // its wrapper while holding it.
    std::atomic<size_t> wrappers{0};
    bool contextGone = false; // the kzr::Context has been destroyed
    kzr_context_t context;
    kzr_material_system_t materialSystem;
};

struct WrapperAccess
{
    static const std::shared_ptr<ContextShared>& SharedPtr(const Context& context) { return context.m_shared; }
    static std::mutex& Mutex(Context& context) { return context.m_shared->mutex; }
    static std::mutex& Mutex(const ContextObject& object) { return object.m_shared->mutex; }

    static kzr_context_t Handle(const Context& context) { return context.m_context; }
    static kzr_material_system_t MaterialSystem(const Context& context) { return context.m_materialSystem; }

    template <class Wrapper>
    static HandleType<Wrapper> Handle(const Wrapper& wrapper)
    {
        return static_cast<HandleType<Wrapper>>(static_cast<const ContextObject&>(wrapper).m_handle);
    }
};

// A pointer to a wrapper class (handles point to incomplete structs, which
// convert to nothing).
template <class T>
constexpr bool kIsWrapperPointer = std::is_pointer_v<T> && std::is_convertible_v<T, const ContextObject*>;

// One argument as the C entry takes it: a wrapper or context pointer becomes
// its handle (null stays null); everything else passes unchanged.
template <class Arg>
decltype(auto) ToEntryArgument(Arg&& arg)
{
    using A = std::remove_cvref_t<Arg>;
    if constexpr (kIsWrapperPointer<A>) {
        using H = HandleType<std::remove_const_t<std::remove_pointer_t<A>>>;
        return arg ? WrapperAccess::Handle(*arg) : H(nullptr);
    } else if constexpr (std::is_same_v<A, Context*>) {
        return arg ? WrapperAccess::Handle(*arg) : kzr_context_t(nullptr);
    } else {
        return std::forward<Arg>(arg);
    }
}

// Rule of every method: the owner's lock for the whole call, one entry, its
// status unchanged.
template <class Owner, class Entry, class... Args>
kzr_status LockAndForward(Owner& owner, Entry entry, Args&&... args)
{
    std::lock_guard<std::mutex> lock(WrapperAccess::Mutex(owner));
    return entry(ToEntryArgument(std::forward<Args>(args))...);
}

// What a wrapper stores as its object's custom pointer, and back. Always the
// ContextObject subobject, so that reading it as any wrapper class in between
// is a plain derived-to-base conversion.
inline const void* ToCustomPointer(const ContextObject* wrapper)
{
    return wrapper;
}

template <class Wrapper>
Wrapper* FromCustomPointer(const void* pointer)
{
    return pointer ? static_cast<Wrapper*>(static_cast<ContextObject*>(const_cast<void*>(pointer))) : nullptr;
}

// A getter that hands back a wrapper: the C getter (its out-handle last) under
// the lock; on failure its status, with *out untouched; otherwise the wrapper
// bound to the result, or null when the result is null or unwrapped. A null
// `out` reaches the C getter as a null out-handle, which reports it.
template <class Wrapper, class Owner, class Entry, class... Args>
kzr_status GetWrapper(Owner& owner, Wrapper** out, Entry entry, Args&&... args)
{
    std::lock_guard<std::mutex> lock(WrapperAccess::Mutex(owner));
    HandleType<Wrapper> handle = nullptr;
    const kzr_status status = entry(ToEntryArgument(std::forward<Args>(args))..., out ? &handle : nullptr);
    if (status != KZR_SUCCESS)
        return status;
    const void* custom = nullptr;
    if (out)
        *out = kzrObjectGetCustomPointer(handle, &custom) == KZR_SUCCESS ? FromCustomPointer<Wrapper>(custom) : nullptr;
    return KZR_SUCCESS;
}

inline void ReportStatus(kzr_status* status, kzr_status value)
{
    if (status)
        *status = value;
}

// The end of every factory: binds the new wrapper as its object's custom
// pointer and hands it over. When binding fails, the lock is released, the
// wrapper destroyed (which deletes the object under the lock again) and the
// status reported.
template <class Wrapper>
Wrapper* BindNewWrapper(std::unique_lock<std::mutex>& lock, std::unique_ptr<Wrapper> wrapper, kzr_status* status)
{
    const ContextObject* object = wrapper.get();
    const kzr_status bound = kzrObjectSetCustomPointer(WrapperAccess::Handle(*wrapper), ToCustomPointer(object));
    if (bound == KZR_SUCCESS)
        return wrapper.release();
    lock.unlock();
    wrapper.reset();
    ReportStatus(status, bound);
    return nullptr;
}

// Stands for the creator's out-handle among its arguments.
struct NewHandle
{
};
inline constexpr NewHandle kNewHandle{};

template <class Handle, class Arg>
decltype(auto) ToCreatorArgument(Handle* out, Arg&& arg)
{
    if constexpr (std::is_same_v<std::remove_cvref_t<Arg>, NewHandle>)
        return out;
    else
        return ToEntryArgument(std::forward<Arg>(arg));
}

// A factory: the C creator under the lock (kNewHandle marks where its
// out-handle goes), then a new wrapper of the object, bound. The creator's
// failure is reported and nothing is made. An allocation failure of the
// wrapper throws with the lock released and leaves the object in the context.
template <class Wrapper, class Entry, class... Args>
Wrapper* CreateWrapper(Context& context, kzr_status* status, Entry entry, Args&&... args)
{
    std::unique_lock<std::mutex> lock(WrapperAccess::Mutex(context));
    HandleType<Wrapper> handle = nullptr;
    const kzr_status created = entry(ToCreatorArgument(&handle, std::forward<Args>(args))...);
    if (created != KZR_SUCCESS) {
        ReportStatus(status, created);
        return nullptr;
    }
    return BindNewWrapper(lock, std::make_unique<Wrapper>(context, handle), status);
}

// Deletes every non-null node, then every non-null image of the arrays of a
// MaterialX graph, in index order, ignoring the statuses. The caller holds
// the context's lock.
void DeleteMaterialXGraph(kzr_material_node_t* nodes, unsigned node_count, kzr_image_t* images,
                          unsigned image_count);

} // namespace kzr::detail
