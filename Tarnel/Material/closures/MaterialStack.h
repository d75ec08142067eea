#pragma once

// The CPU path tracer's stack of nested media, one per path.
#include "ClKernels/MaterialStack.h"

namespace Tarnel
{
class MaterialStack
{
public:
    using StackData = MaterialStackData;

    MaterialStack() { clear(); }

    void clear() { clearMaterialStack(&m_data); }
    void add(int materialIdx, float ior) { addToMaterialStack(&m_data, materialIdx, ior); }
    void remove(int materialIdx, float ior) { removeFromMaterialStack(&m_data, materialIdx, ior); }
    // isNotTop is only ever set to true.
    bool isInsideOf(float ior, bool& isNotTop) const { return isInsideOfMaterial(&m_data, ior, &isNotTop); }
    void topIor(float& top, float& secondTop) const { topIorOfMaterialStack(&m_data, &top, &secondTop); }
    void updateInputInfo(int materialIdx, float ior, ShaderInputs& inputs) const
    {
        updateInputInfoWithMaterialStack(&m_data, materialIdx, ior, &inputs);
    }

    StackData& data() { return m_data; }
    const StackData& data() const { return m_data; }

private:
    StackData m_data{};
};
} // namespace Tarnel
