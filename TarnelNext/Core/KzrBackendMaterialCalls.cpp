/*
 * Routes the facade's material calls by the handle's node kind. Text keys go to the
 * MaterialSystem, while numeric keys and compile go straight to a PrincipledMaterial. Except for
 * create, each call returns true once it has claimed the handle, even if it then changed nothing,
 * and false to let the caller try another group or throw. No state is kept here.
 */
#include "Core/KzrBackendMaterialCalls.h"

#include "Common/KeyHash.h"
#include "Core/KzrBackendException.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/PrincipledMaterial.h"

#include <Base/Node.h>
#include <Base/NodeType.h>

namespace TarnelNext
{
namespace BackendMaterialCalls
{
namespace
{
int32_t kindOf(const void* handle)
{
    return handle ? static_cast<const Tarnel::Node*>(handle)->getType() : -1;
}

bool isMaterialKind(const void* handle)
{
    const int32_t kind = kindOf(handle);
    return kind == Tarnel::NODE_MATERIAL || kind == Tarnel::NODE_MATERIAL_DESC;
}

// Null stops at the kind test, because kindOf gives -1 for it. The dynamic cast then yields null
// for a description node of another class, which the numeric setters and compile report as false.
PrincipledMaterial* principled(void* handle)
{
    if (kindOf(handle) != Tarnel::NODE_MATERIAL_DESC) return nullptr;
    return dynamic_cast<PrincipledMaterial*>(static_cast<Tarnel::Node*>(handle));
}
} // namespace

// The handled flag tells a kind that is not made here from a creation that itself returned null.
// The type argument matters for MaterialNode alone.
void* create(MaterialSystem& system, KzrBackend* backend, KzrBackend::NodeType kind, int type, bool& handled)
{
    handled = true;
    switch (kind)
    {
    case KzrBackend::MaterialNode: return system.createMaterialNode(static_cast<uint32_t>(type));
    case KzrBackend::MaterialRoot: return system.createMaterialRoot();
    case KzrBackend::Principled: return new PrincipledMaterial(backend, "principled");
    default: handled = false; return nullptr;
    }
}

bool setN(MaterialSystem& system, void* handle, const char* key, void* value)
{
    if (!isMaterialKind(handle)) return false;
    system.setInput(handle, key, value);
    return true;
}

// The "id" key takes a different system call for each of the two kinds. A description node ignores
// an id of 0 and every other key, but still claims the call, so the caller does not throw.
bool setI(MaterialSystem& system, void* handle, const char* key, int value)
{
    const int32_t kind = kindOf(handle);
    const bool isId = keyHash(key) == keyHash("id");
    if (kind == Tarnel::NODE_MATERIAL)
    {
        if (isId)
            system.setMaterialUserId(handle, static_cast<uint32_t>(value));
        else
            system.setInputI(handle, key, value);
        return true;
    }
    if (kind == Tarnel::NODE_MATERIAL_DESC)
    {
        if (isId && value != 0) system.setUserId(handle, static_cast<uint32_t>(value));
        return true;
    }
    return false;
}

// A description node is claimed too, but its value is dropped; only a material node passes it on.
bool setF4(MaterialSystem& system, void* handle, const char* key, float x, float y, float z, float w)
{
    const int32_t kind = kindOf(handle);
    if (kind == Tarnel::NODE_MATERIAL) system.setInputF(handle, key, x, y, z, w);
    return kind == Tarnel::NODE_MATERIAL || kind == Tarnel::NODE_MATERIAL_DESC;
}

bool getN(MaterialSystem& system, void* handle, const char* key, void** value)
{
    if (!isMaterialKind(handle)) return false;
    system.getInput(handle, key, value);
    return true;
}

bool getI(const MaterialSystem& system, void* handle, const char* key, int* value)
{
    if (kindOf(handle) != Tarnel::NODE_MATERIAL) return false;
    system.getInputI(handle, key, value);
    return true;
}

// The system writes through references, so all four outputs must be present. If one is null
// nothing is written, though the call still counts as answered.
bool getF4(MaterialSystem& system, void* handle, const char* key, float* x, float* y, float* z, float* w)
{
    if (kindOf(handle) != Tarnel::NODE_MATERIAL) return false;
    if (x && y && z && w) system.getInputF(handle, key, *x, *y, *z, *w);
    return true;
}

// The key is the MaterialParams number itself, not a hash of a text.
bool setKeyF4(void* handle, uint32_t key, float x, float y, float z, float w)
{
    PrincipledMaterial* m = principled(handle);
    if (m) m->setParamF(static_cast<MaterialParams>(key), x, y, z, w);
    return m != nullptr;
}

bool setKeyU(void* handle, uint32_t key, uint32_t value)
{
    PrincipledMaterial* m = principled(handle);
    if (m) m->setParamU(static_cast<MaterialParams>(key), value);
    return m != nullptr;
}

bool setKeyN(void* handle, uint32_t key, void* value)
{
    PrincipledMaterial* m = principled(handle);
    if (m) m->setParamN(static_cast<MaterialParams>(key), value);
    return m != nullptr;
}

bool compile(void* handle)
{
    PrincipledMaterial* m = principled(handle);
    if (m) m->compileMaterial();
    return m != nullptr;
}
} // namespace BackendMaterialCalls
} // namespace TarnelNext
