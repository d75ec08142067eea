#pragma once

// TarnelNext::INodeBase: one node of the material compiler's intermediate
// tree. It points at its source shader node (null for a constant the
// compiler made) and holds either ten input pointers or, for constants, the
// value. The thirteen subclasses differ only in how they emit their program
// records (MaterialExecutionData.cpp).
#include "Common/VectorTypes.h"
#include "Core/KernelTypes.h"
#include "Material/MaterialSystem/ShaderNodeBase.h"

#include <cstdint>

namespace TarnelNext
{
class ExecDataEmitter;
struct GenerateExecDataContext;

class INodeBase
{
public:
    static constexpr int kInputCount = ShaderNodeBase::kInputCount;
    // generateExecDataPre's answer when the generic emission is to run.
    static constexpr int kNotHandled = -1;

    INodeBase() : m_inputs{} {}
    virtual ~INodeBase() = default;
    INodeBase(const INodeBase&) = delete;
    INodeBase& operator=(const INodeBase&) = delete;

    // Emits the node's whole sub-program through out (returning 0), or
    // returns kNotHandled for the generic emission. record holds the type
    // and second-stack slot already.
    virtual int generateExecDataPre(MaterialBits& record, ExecDataEmitter& out,
                                    const GenerateExecDataContext& context) const;
    // On the generic path, after the inputs and the child mask: the kind's
    // own fields of the record.
    virtual void generateExecDataPost(MaterialBits& record, const GenerateExecDataContext& context) const;

    static INodeBase* create() { return new INodeBase(); }

    // The source node; a constant node also takes the constant's value.
    void set(const ShaderNodeBase* node);
    // A pure constant of the compiler's own.
    void set(const float4& value);

    uint32_t getShaderNodeType() const { return m_node ? m_node->m_shaderNodeType : NODE_CONSTANT_TEXTURE; }
    int getNInputs() const { return m_node ? m_node->getNConnections() : 0; }
    float4 getValue() const { return m_value; }
    bool isConstant() const { return getShaderNodeType() == NODE_CONSTANT_TEXTURE; }
    bool isConnectable(int index) const { return m_node && m_node->connectable(index); }
    // The input at index when the source reports it connectable, else null.
    INodeBase* getInput(int index) const
    {
        return index >= 0 && index < kInputCount && isConnectable(index) ? m_inputs[index] : nullptr;
    }
    void setInput(INodeBase* node, int index)
    {
        if (index >= 0 && index < kInputCount && !isConstant()) m_inputs[index] = node;
    }
    // The colour input of a closure: input 1 of the MaterialX closures, 0
    // otherwise.
    static int colorInputIndex(uint32_t closureType) { return closureType >= 5 && closureType <= 12 ? 1 : 0; }
    INodeBase* getColorInput(uint32_t closureType) const { return getInput(colorInputIndex(closureType)); }
    void setColorInput(INodeBase* node, uint32_t closureType) { setInput(node, colorInputIndex(closureType)); }

    static bool isUvLookUp(const ShaderNodeBase* node) { return TarnelNext::isUvLookUp(node); }
    // Constants, leaves and image textures on the plain uv coordinates: what
    // the material hash counts as one word.
    bool isTerminal() const;

    const ShaderNodeBase* m_node = nullptr;
    union
    {
        float4 m_value;
        INodeBase* m_inputs[kInputCount];
    };
    // Position in the compiler's list of nodes, which its walks index their
    // per-node state by.
    uint32_t m_serial = 0;
};

#define TNN_INODE_CLASS(Class, Overrides)                                                                  \
    class Class final : public INodeBase                                                                     \
    {                                                                                                        \
    public:                                                                                                  \
        static INodeBase* create() { return new Class(); }                                                   \
        Overrides                                                                                            \
    };
#define TNN_INODE_PRE                                                                                        \
    int generateExecDataPre(MaterialBits& record, ExecDataEmitter& out, const GenerateExecDataContext& context) \
        const override;
#define TNN_INODE_POST                                                                                       \
    void generateExecDataPost(MaterialBits& record, const GenerateExecDataContext& context) const override;

TNN_INODE_CLASS(INodeConstant, TNN_INODE_PRE)
TNN_INODE_CLASS(INodeInputLookup, TNN_INODE_PRE)
TNN_INODE_CLASS(INodeAddClosure, TNN_INODE_PRE)
TNN_INODE_CLASS(INodeBlendClosure, TNN_INODE_PRE)
TNN_INODE_CLASS(INodeSelectSideClosure, TNN_INODE_PRE)
TNN_INODE_CLASS(INodeMatxDielectricBrdf, TNN_INODE_PRE)
TNN_INODE_CLASS(INodeMatxGeneralizedSchlick, TNN_INODE_PRE)
TNN_INODE_CLASS(INodeMatxSheenBrdf, TNN_INODE_PRE)
TNN_INODE_CLASS(INodeImageTexture, TNN_INODE_POST)
TNN_INODE_CLASS(INodeCustomTexture, TNN_INODE_POST)
TNN_INODE_CLASS(INodeArithmetic, TNN_INODE_POST)
TNN_INODE_CLASS(INodeUvProcedural, TNN_INODE_POST)
TNN_INODE_CLASS(INodeEmissive, TNN_INODE_POST)
#undef TNN_INODE_CLASS
#undef TNN_INODE_PRE
#undef TNN_INODE_POST
} // namespace TarnelNext
