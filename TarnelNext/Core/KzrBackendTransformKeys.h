#pragma once

// The facade's keyed calls on placed objects (camera, lights, shapes):
// placement at the two motion steps, orientation from a direction or an up
// vector, the visibility flag bits, and a shape's own four-float, integer
// and float keys. Each returns true when the object's kind and the key
// were taken; a refused value throws KzrBackendException before anything
// changes.
#include <cstdint>

namespace TarnelNext
{
class KzrBackendTarnelNext;

namespace BackendTransformKeys
{
// One flag key: its text, the bits it sets or clears, and whether only
// shapes take it.
struct FlagKey
{
    const char* key;
    uint32_t bits;
    bool shapesOnly;
};

// Every visibility and catcher key, in lookup order.
const FlagKey* flagKeys(uint32_t* count);

// The four-float keys of placed objects; a shape key none of them takes
// goes on to `backend.onSetI` with x truncated toward zero.
bool setF4(KzrBackendTarnelNext& backend, void* handle, const char* key, float x, float y, float z, float w);
// Reads of placed objects: "quaternion", "translation", "scale" and
// "rotation" (axis and angle; a turn of 0 gives the axis (1, 0, 0)) of step
// 0, then a light's "intensity"; other light keys write nothing. Outputs
// that may be left out are skipped when null.
bool getF4(const void* handle, const char* key, float* x, float* y, float* z, float* w);
// A shape's integer keys (subdivision level and boundary rule, then the
// shape's own setI) and the scene's "ooc.geom"; other scene keys are
// ignored.
bool setI(void* handle, const char* key, int value);
// A shape's "subdautocapratio" (other shape keys ignored) and a texture's
// "gamma".
bool setF(void* handle, const char* key, float value);
// A scene's background image ("backgroundplane", "backgroundimage") and,
// for any other key, its camera when the value is a camera; other values
// are ignored. An environment light's "texture" read.
bool setN(void* handle, const char* key, void* value);
bool getN(const void* handle, const char* key, void** value);
} // namespace BackendTransformKeys
} // namespace TarnelNext
