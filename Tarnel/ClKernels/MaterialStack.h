#ifndef TARNEL_CLKERNELS_MATERIALSTACK_H
#define TARNEL_CLKERNELS_MATERIALSTACK_H

// The stack of nested refracting media a path is inside, in the order it
// entered them. One text for both builds: the host wraps the functions in
// Tarnel::MaterialStack, device programs call them on the path's data.
// Entries are identified by their index of refraction (exact equality); the
// material index is stored but never compared.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "Material/closures/ShaderInputs.h"
#endif

#define MATERIAL_STACK_SIZE 8
#define MATERIAL_NULL_INDEX (-1)

TARNEL_NS_BEGIN

typedef struct
{
    int m_materialIdxStack[MATERIAL_STACK_SIZE];
    float m_materialIorStack[MATERIAL_STACK_SIZE];
} MaterialStackData;

GM_FUNC void clearMaterialStack(MaterialStackData* s)
{
    for (int i = 0; i < MATERIAL_STACK_SIZE; ++i) s->m_materialIdxStack[i] = MATERIAL_NULL_INDEX;
}

// Writes the medium into the first empty entry; a ninth medium is not recorded.
GM_FUNC void addToMaterialStack(MaterialStackData* s, int materialIdx, float ior)
{
    for (int i = 0; i < MATERIAL_STACK_SIZE; ++i)
    {
        if (s->m_materialIdxStack[i] != MATERIAL_NULL_INDEX) continue;
        s->m_materialIdxStack[i] = materialIdx;
        s->m_materialIorStack[i] = ior;
        return;
    }
}

// Removes the first entry of this ior and shifts the later ones down.
GM_FUNC void removeFromMaterialStack(MaterialStackData* s, int materialIdx, float ior)
{
    (void)materialIdx;
    int found = 0;
    for (int i = 0; i < MATERIAL_STACK_SIZE; ++i)
    {
        if (!found && s->m_materialIdxStack[i] != MATERIAL_NULL_INDEX && s->m_materialIorStack[i] == ior) found = 1;
        if (!found) continue;
        if (i + 1 < MATERIAL_STACK_SIZE)
        {
            s->m_materialIdxStack[i] = s->m_materialIdxStack[i + 1];
            s->m_materialIorStack[i] = s->m_materialIorStack[i + 1];
        }
        else
        {
            s->m_materialIdxStack[i] = MATERIAL_NULL_INDEX;
            s->m_materialIorStack[i] = 0.f;
        }
    }
}

// True when the path is inside a medium of this ior; isNotTop is set when a
// medium entered later surrounds it.
GM_FUNC bool isInsideOfMaterial(const MaterialStackData* s, float ior, bool* isNotTop)
{
    bool inside = false;
    for (int i = 0; i < MATERIAL_STACK_SIZE; ++i)
    {
        if (s->m_materialIdxStack[i] == MATERIAL_NULL_INDEX) continue;
        if (inside)
            *isNotTop = true;
        else if (s->m_materialIorStack[i] == ior)
            inside = true;
    }
    return inside;
}

// Index of the top medium and of the one below it; 1 (vacuum) when absent.
GM_FUNC void topIorOfMaterialStack(const MaterialStackData* s, float* top, float* secondTop)
{
    int last = -1, before = -1;
    for (int i = 0; i < MATERIAL_STACK_SIZE; ++i)
    {
        if (s->m_materialIdxStack[i] == MATERIAL_NULL_INDEX) continue;
        before = last;
        last = i;
    }
    *top = last >= 0 ? s->m_materialIorStack[last] : 1.f;
    *secondTop = before >= 0 ? s->m_materialIorStack[before] : 1.f;
}

// Fills the nested-media fields of a hit on a material of the given ior.
GM_FUNC void updateInputInfoWithMaterialStack(const MaterialStackData* s, int materialIdx, float ior,
                                              ShaderInputs* inputs)
{
    (void)materialIdx;
    // isInsideOfMaterial and topIorOfMaterialStack in one walk over the
    // entries: every vertex asks both.
    bool isNotTop = false;
    bool isInside = false;
    int last = -1, before = -1;
    // Most paths are inside no medium: an empty stack is told by one
    // branch-free pass over the entries.
    int occupied = 0;
    for (int i = 0; i < MATERIAL_STACK_SIZE; ++i) occupied |= s->m_materialIdxStack[i] != MATERIAL_NULL_INDEX;
    for (int i = 0; occupied && i < MATERIAL_STACK_SIZE; ++i)
    {
        if (s->m_materialIdxStack[i] == MATERIAL_NULL_INDEX) continue;
        if (isInside)
            isNotTop = true;
        else if (s->m_materialIorStack[i] == ior)
            isInside = true;
        before = last;
        last = i;
    }
    const float top = last >= 0 ? s->m_materialIorStack[last] : 1.f;
    const float secondTop = before >= 0 ? s->m_materialIorStack[before] : 1.f;
    inputs->m_isEntering = isInside ? 0 : 1;
    inputs->m_outsideIor = isInside ? secondTop : top;
    inputs->m_ignoringIor = isNotTop ? 1 : 0;
    float cosTheta = -(inputs->m_ng.x * inputs->m_inVec.x + inputs->m_ng.y * inputs->m_inVec.y +
                       inputs->m_ng.z * inputs->m_inVec.z);
    bool entering = !isInside;
    inputs->m_normalIsInverted = ((entering && cosTheta <= 0.f) || (!entering && cosTheta > 0.f)) ? 1 : 0;
}

TARNEL_NS_END

#endif
