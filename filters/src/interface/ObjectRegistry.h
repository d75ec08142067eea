#pragma once

// The registry of the objects the C interface hands out as handles: every
// context, queue, image and filter a creator made and fwxObjectDelete has
// not yet destroyed, in creation order. A handle is valid when it is listed
// and of the kind its parameter asks for.
//
// Deleting an object leaves nothing pointing at it: a filter is detached
// from every queue that lists it, every parameter that holds an image or
// filter about to go is cleared, and a context whose queues, images or
// filters are still alive leaves the registry at once (its handle is no
// longer valid) but keeps its device until the last of them is deleted.
//
// The lists are guarded by a lock of their own, so that hosts may use the
// interface from several threads, each with its own context: a deletion
// only touches the objects of the deleted object's device.
#include "engine/Object.h"

#include <cstddef>
#include <vector>

namespace kvn
{
class Device;
}

namespace fwx
{
class Context;
class Filter;
class Image;
class Queue;

// The live handles, in creation order (read it only while no other thread
// uses the interface).
extern std::vector<Object*> g_fwxObjects;

// The first listed object at `handle`, or null.
Object* FindObject(const void* handle);
// Appends a newly made object (taking ownership).
void RegisterObject(Object* object);

// The object behind a handle of the kind; otherwise raises the kind's code
// (context -15, queue -16, image -6, filter -17) with its name.
Context* ValidContext(const void* handle);
Queue* ValidQueue(const void* handle);
Image* ValidImage(const void* handle);
Filter* ValidFilter(const void* handle);

// fwxObjectDelete's work: FWX_ERROR_INVALID_PARAMETER "Argument obj is
// null" or "Object not found"; otherwise the object is destroyed (or, for a
// context still in use, retired) and leaves the registry.
void DeleteObject(void* obj);

// Contexts deleted by their handle whose objects are still alive.
size_t RetiredContextCount();
} // namespace fwx
