#include "interface/ObjectRegistry.h"

#include "engine/Context.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "engine/Queue.h"
#include "interface/Exception.h"

#include <Ferrow.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace fwx
{
std::vector<Object*> g_fwxObjects;

namespace
{
// Contexts whose handle was deleted while objects made in them lived on.
std::vector<Context*> g_retiredContexts;

// Guards the two lists. Hosts may use the interface from several threads,
// each with a context of its own: the lists are what they share.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

// The device an object works on.
const kvn::Device* DeviceOf(const Object* object)
{
    switch (object->kind)
    {
    case Object::Kind::Context:
        return static_cast<const Context*>(object)->GetDevice();
    case Object::Kind::Filter:
        return static_cast<const Filter*>(object)->GetContext()->GetDevice();
    case Object::Kind::Queue:
        return static_cast<const Queue*>(object)->GetDevice();
    case Object::Kind::Image:
        return static_cast<const Image*>(object)->GetDevice();
    }
    return nullptr;
}

Object* FindLocked(const void* handle)
{
    if (!handle)
        return nullptr;
    const auto found = std::find(g_fwxObjects.begin(), g_fwxObjects.end(), handle);
    return found == g_fwxObjects.end() ? nullptr : *found;
}

template <class T>
T* Valid(const void* handle, Object::Kind kind, int code)
{
    Object* object = FindObject(handle);
    if (!object || object->kind != kind)
        FWX_RAISE_CODE(code);
    return static_cast<T*>(object);
}

// True when `object` was made in `context` and needs its device.
bool DependsOn(const Object* object, const Context* context)
{
    return object->kind != Object::Kind::Context && DeviceOf(object) == context->GetDevice();
}

bool InUse(const Context* context)
{
    return std::any_of(g_fwxObjects.begin(), g_fwxObjects.end(),
                       [context](const Object* object) { return DependsOn(object, context); });
}

// Drops every reference that the live filters and queues of gone's device
// hold to `gone` (objects of other devices cannot use it).
void ForgetReferences(Object* gone)
{
    const kvn::Device* device = DeviceOf(gone);
    for (Object* object : g_fwxObjects)
    {
        if (object == gone || DeviceOf(object) != device)
            continue;
        if (object->kind == Object::Kind::Filter)
            static_cast<Filter*>(object)->ForgetObject(gone);
        else if (object->kind == Object::Kind::Queue && gone->kind == Object::Kind::Filter)
            static_cast<Queue*>(object)->ForgetFilter(static_cast<Filter*>(gone));
    }
}

// Destroys the retired contexts that nothing uses any more.
void DestroyUnusedRetired()
{
    for (size_t i = 0; i < g_retiredContexts.size();)
    {
        if (InUse(g_retiredContexts[i]))
        {
            ++i;
            continue;
        }
        std::unique_ptr<Context> context(g_retiredContexts[i]);
        g_retiredContexts.erase(g_retiredContexts.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
} // namespace

Object* FindObject(const void* handle)
{
    const std::lock_guard<std::mutex> guard(RegistryLock());
    return FindLocked(handle);
}

void RegisterObject(Object* object)
{
    std::unique_ptr<Object> owned(object);
    const std::lock_guard<std::mutex> guard(RegistryLock());
    g_fwxObjects.push_back(object);
    owned.release();
}

Context* ValidContext(const void* handle)
{
    return Valid<Context>(handle, Object::Kind::Context, FWX_ERROR_INVALID_CONTEXT);
}

Queue* ValidQueue(const void* handle)
{
    return Valid<Queue>(handle, Object::Kind::Queue, FWX_ERROR_INVALID_QUEUE);
}

Image* ValidImage(const void* handle)
{
    return Valid<Image>(handle, Object::Kind::Image, FWX_ERROR_INVALID_IMAGE);
}

Filter* ValidFilter(const void* handle)
{
    return Valid<Filter>(handle, Object::Kind::Filter, FWX_ERROR_INVALID_FILTER);
}

void DeleteObject(void* obj)
{
    if (!obj)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument obj is null");
    const std::lock_guard<std::mutex> guard(RegistryLock());
    const auto found = std::find(g_fwxObjects.begin(), g_fwxObjects.end(), obj);
    if (found == g_fwxObjects.end())
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Object not found");
    Object* object = *found;

    if (object->kind == Object::Kind::Context && InUse(static_cast<Context*>(object)))
    {
        g_retiredContexts.push_back(static_cast<Context*>(object));
        g_fwxObjects.erase(found);
        return;
    }
    if (object->kind == Object::Kind::Filter || object->kind == Object::Kind::Image)
        ForgetReferences(object);
    // Out of the registry first, so that a retired context sees it gone.
    g_fwxObjects.erase(std::find(g_fwxObjects.begin(), g_fwxObjects.end(), object));
    delete object;
    DestroyUnusedRetired();
}

size_t RetiredContextCount()
{
    const std::lock_guard<std::mutex> guard(RegistryLock());
    return g_retiredContexts.size();
}
} // namespace fwx
