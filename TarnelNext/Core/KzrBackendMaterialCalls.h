#pragma once

// The facade's calls on material objects (shader nodes, material roots and
// principled materials), routed to the context's material system. Each
// returns true when the handle was a material object and the call is done.
#include "Core/KzrBackend.h"

#include <cstdint>

namespace TarnelNext
{
class MaterialSystem;

namespace BackendMaterialCalls
{
// Null when kind is no material kind (handled is then false).
void* create(MaterialSystem& system, KzrBackend* backend, KzrBackend::NodeType kind, int type, bool& handled);
bool setN(MaterialSystem& system, void* handle, const char* key, void* value);
bool setI(MaterialSystem& system, void* handle, const char* key, int value);
bool setF4(MaterialSystem& system, void* handle, const char* key, float x, float y, float z, float w);
bool getN(MaterialSystem& system, void* handle, const char* key, void** value);
bool getI(const MaterialSystem& system, void* handle, const char* key, int* value);
bool getF4(MaterialSystem& system, void* handle, const char* key, float* x, float* y, float* z, float* w);
// Principled materials only: parameters by number, and compiling them.
bool setKeyF4(void* handle, uint32_t key, float x, float y, float z, float w);
bool setKeyU(void* handle, uint32_t key, uint32_t value);
bool setKeyN(void* handle, uint32_t key, void* value);
bool compile(void* handle);
} // namespace BackendMaterialCalls
} // namespace TarnelNext
