/*
 * Routes generic create, set, get and delete calls into a material system that it owns, so tests
 * can drive materials with no device behind them. Creation picks the material system call by node
 * type, setters and getters pass handle and key straight through, and deletion gives up one
 * reference. The counters track only what passes through onCreate and onDelete; calls made
 * directly on m_system leave them alone.
 */
#pragma once

// A back end for the material tests: the generic node operations go to a
// material system the way the engine facade routes them, every other
// operation is refused. It counts the objects it makes and deletes.
#include "Common/NodeFactory.h"
#include "Core/KzrBackend.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/ShaderNodeBase.h"

#include <Base/Node.h>

#include <stdexcept>
#include <vector>

namespace materialtest
{
class MaterialBackend : public KzrBackend
{
public:
    // m_created and m_deleted are declared after m_system, so neither is initialised yet while the
    // material system's constructor runs with this pointer.
    MaterialBackend() : m_system(&m_factory, this) {}

    void* onCreate(NodeType type, int subtype) override
    {
        void* made = nullptr;
        if (type == MaterialNode) made = m_system.createMaterialNode(static_cast<uint32_t>(subtype));
        if (type == MaterialRoot) made = m_system.createMaterialRoot();
        // Reached for other node types and when the material system returns null. It throws before
        // the count goes up, so m_created counts successes only.
        if (!made) throw std::runtime_error("not made");
        ++m_created;
        return made;
    }
    void onDelete(void* handle) override
    {
        if (!handle) return;
        // Recorded before the release, which may destroy the object. Entries are for comparing
        // addresses, not for dereferencing.
        m_deleted.push_back(handle);
        // The handle comes back as void* and is cast straight to Node*, so Node has to sit at the
        // start of each object that onCreate hands out.
        static_cast<Tarnel::Node*>(handle)->removeReference();
    }
    void onSetF4(void* h, const char* key, float x, float y, float z, float w) override
    {
        m_system.setInputF(h, key, x, y, z, w);
    }
    void onSetI(void* h, const char* key, int value) override { m_system.setInputI(h, key, value); }
    void onSetN(void* h, const char* key, void* value) override { m_system.setInput(h, key, value); }
    int onGetType(void* h) const override { return h ? static_cast<Tarnel::Node*>(h)->getType() : -1; }
    void onGetN(void* h, const char* key, void** value) const override
    {
        // This override is const, which makes m_system const here; the cast lets getInput be
        // called on it.
        const_cast<TarnelNext::MaterialSystem&>(m_system).getInput(h, key, value);
    }

    void init(uint32_t) override { refuse(); }
    const char* getDeviceInfo(uint32_t, DeviceInfoType) override { refuse(); }
    int update(const UpdateInputs&, uint32_t) override { refuse(); }
    void render(void*, const RenderTarget&) override { refuse(); }
    void resolve(void*, void*, void*, uint32_t, bool) override { refuse(); }
    void onSetRenderUpdateNotificationCallback_func(void*, ProgressFunction) override { refuse(); }
    void onSetRenderUpdateNotificationCallback_userdata(void*, void*) override { refuse(); }
    void onCreateInstanceBatch(void*, const float*, const float*, const float*, int, void**) override { refuse(); }
    void onSetPtrSet(void*, const char*, const void**, const int*) override { refuse(); }
    void onSetN(void*, uint32_t, void*) override { refuse(); }
    void onSetFromFile(void*, void*, const char*) override { refuse(); }
    void frameBufferClear(void*) override { refuse(); }
    void frameBufferRead(void*, float*) override { refuse(); }
    void onGetInt2(void*, const char*, int*, int*) const override { refuse(); }
    void onGetUint64(void*, const char*, uint64_t*) const override { refuse(); }
    void onGetF4(void*, const char*, float*, float*, float*, float*) const override { refuse(); }
    void onGetPtrSet(void*, const char*, void*, int*) const override { refuse(); }
    void onGetI(void*, const char*, int*) const override { refuse(); }
    void onSetKeyN(void*, uint32_t, void*) override { refuse(); }
    void onSetKeyF4(void*, uint32_t, float, float, float, float) override { refuse(); }
    void onSetKeyU(void*, uint32_t, uint32_t) override { refuse(); }
    void onCompile(void*) override { refuse(); }
    void* createMtlx(const char*, const char*) override { refuse(); }
    void onSetCustomTexture(uint32_t, CustomTextureFunction, const char*) override { refuse(); }
    void* get(const char*) const override { refuse(); }

    // Declared before m_system, which holds its address: members are built in this order and
    // destroyed in reverse, so the factory outlives the system.
    TarnelNext::NodeFactory m_factory;
    TarnelNext::MaterialSystem m_system;
    size_t m_created = 0;
    std::vector<void*> m_deleted;

private:
    // Being noreturn lets the overrides that return a value end in this call without a return
    // statement.
    [[noreturn]] static void refuse() { throw std::logic_error("not a material operation"); }
};
} // namespace materialtest
