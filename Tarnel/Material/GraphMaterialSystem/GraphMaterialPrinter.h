#pragma once

// A diagnostic listing of materials for the engine log: what each material's
// graph computes, written in the vocabulary of the device shading code (one
// statement per value node, one block per leaf closure). Only logged, in the
// material category; nothing compiles or reads it.
#include "Material/GraphMaterialSystem/GraphWalk.h"

#include <cstdint>
#include <map>
#include <string>

namespace Tarnel
{
class TextureSystemBase;

namespace gm
{
class GraphMaterialDesc;
class ShaderNodeBase;
} // namespace gm

class GraphMaterialPrinter
{
public:
    // Logs the material's surface graph; nothing when it has no surface or
    // the log filter keeps the material category out. textures turns texture
    // pointers into texture indices (may be null).
    static void printMat(int materialIndex, const gm::GraphMaterialDesc& material, const TextureSystemBase* textures);
};

class GraphMaterialPrinterImpl
{
public:
    // The ClosureParams member each input slot of a closure is printed into.
    struct ParamNames
    {
        std::string m_names[8];
    };

    explicit GraphMaterialPrinterImpl(const TextureSystemBase* textures) : m_textures(textures) {}

    // Logs a closure-side node, entering closure operations.
    void processShaderNode(int materialIndex, const gm::ShaderNodeBase* node, int depth);
    // Appends the statements of a value subtree to body, children first;
    // name gets the register that holds node's value.
    void processSubtree(const gm::ShaderNodeBase* node, int& counter, std::string& name, std::string& body,
                        const std::string& indent);
    // Appends the expression of one value node and ";\n"; inputNames holds
    // the registers of its six inputs ("" for an unset one).
    void printNode(const gm::ShaderNodeBase* node, const std::string* inputNames, std::string& text) const;

    // Closure node type to its closure kind's text.
    static const std::map<uint32_t, std::string> s_closureBrdfMap;
    // Arithmetic operation to the opening text of its call.
    static const std::map<uint32_t, std::string> s_arithmeticOps;
    // Closure node type to the members its slots are printed into.
    static const std::map<uint32_t, ParamNames> s_closureParamMap;

private:
    const TextureSystemBase* m_textures;
    gm::GraphPath m_path;
};
} // namespace Tarnel
