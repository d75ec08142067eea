#pragma once

// A material system for tests whose operations do nothing: Base is the
// material-system class under test (the interface or the graph system), and
// a test overrides only what it observes.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/MaterialSystemBase.h"

namespace TarnelTest
{
template <class Base>
class StubMaterialSystem : public Base
{
public:
    using Base::Base;
    using Base::pushBack;
    void pushBack(const Tarnel::Material*, Tarnel::TextureSystemBase*) override {}
    Tarnel::MaterialNode* query(const char*) override { return nullptr; }
    uint32_t indexOf(const void*) const override { return 0xFFFFFFFFu; }
    uint32_t getSizeOfMaterialDesc() const override { return 0; }
    bool hasEmissive(const void*) const override { return false; }
    void evaluateEmissive(const Tarnel::MaterialNode*, int, const Tarnel::float4*, const Tarnel::float4*,
                          const Tarnel::float2*, Tarnel::float4*) override
    {
    }
    bool hasVolume(const void*) const override { return false; }
    Tarnel::MaterialNode* createMaterial(const char*, Tarnel::BrdfType) override { return nullptr; }
    void set(Tarnel::MaterialNode*, const char*, const Tarnel::float4&) override {}
    void set(Tarnel::MaterialNode*, const char*, Tarnel::Node*) override {}
    typename Base::IteratorBase* begin() const override { return nullptr; }
    typename Base::IteratorBase* end() const override { return nullptr; }
};

// The graph system with its node registration stubbed as well.
class StubGraphSystem : public StubMaterialSystem<Tarnel::GraphMaterialSystem>
{
public:
    using StubMaterialSystem<Tarnel::GraphMaterialSystem>::pushBack;
    void pushBack(Tarnel::gm::ShaderNodeBase*) override {}
};
} // namespace TarnelTest
