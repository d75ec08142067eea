#pragma once

// The state of a principled material: its description, the fixed lobe nodes,
// the parameter values and every node it has made.
#include "Material/GraphMaterialSystem/PrincipledMaterial.h"
#include "Math/VectorTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tarnel
{
class MaterialSystemBase;
namespace gm
{
class GraphMaterialDesc;
}

class PrincipledMaterialImpl
{
public:
    // A parameter value: 16 bytes of payload and their kind.
    struct Value
    {
        enum Kind : uint32_t
        {
            KIND_FLOAT4 = 0,
            KIND_UINT = 1,
            KIND_NODE = 2,
            KIND_UNSET = 3,
        };

        static Value ofFloats(float x, float y, float z, float w);
        static Value ofUnsigned(unsigned value);
        static Value ofNode(Node* node);

        float4 floats() const;
        Node* node() const;
        // The first 32-bit word of the payload, whatever the kind.
        uint32_t firstWord() const;
        bool isSet() const { return m_kind != KIND_UNSET; }
        // Kind 0 with all four components exactly v.
        bool isAll(float v) const;
        // Floats whose sum of squares is below 1e-5, the integer 0, or no
        // node; an unset value is not zero.
        bool isZero() const;
        // As isZero, but floats count only when every component is exactly 0,
        // and an unset value counts as not zero.
        bool isExactlyZero() const;

        alignas(8) unsigned char m_payload[16] = {};
        uint32_t m_kind = KIND_UNSET;
    };

    static const char* const m_paramNames[MATERIAL_PARAM_COUNT];

    // Makes the description, constants, lobes and roots; on failure releases
    // what it made and rethrows.
    PrincipledMaterialImpl(Api* api, const char* name);
    ~PrincipledMaterialImpl();
    PrincipledMaterialImpl(const PrincipledMaterialImpl&) = delete;
    PrincipledMaterialImpl& operator=(const PrincipledMaterialImpl&) = delete;

    // The value stored for an identifier; std::runtime_error "Input not
    // found" for an identifier without a name in the map.
    Value getInput(MaterialParams id) const;
    // Overwrites the value of the identifier's name; false when it has none.
    bool setInput(MaterialParams id, const Value& value);
    // The node a value gives to a shader input: a new constant for floats, an
    // image-texture node around a texture, a shader node itself; null for
    // unsigned values, unset values and no node. name is only a label.
    gm::ShaderNodeBase* applyInput(const char* name, const Value& value);
    // Builds the graph of the current values (see PrincipledCompile.cpp).
    void compile();

    // Connects value to the named input of node; an absent value (or node)
    // sets s_error code 1 and leaves the input as it was.
    static void connect(gm::ShaderNodeBase* node, const char* input, const gm::ShaderNodeBase* value);
    // A new node of the type, owned by this material.
    gm::ShaderNodeBase* make(uint32_t type);
    gm::ShaderNodeBase* makeConstant(float x, float y, float z, float w);

    Api* m_api;
    gm::GraphMaterialDesc* m_desc = nullptr;
    const char* m_name;
    gm::ShaderNodeBase* m_diffuse = nullptr;
    gm::ShaderNodeBase* m_backscatter = nullptr;
    gm::ShaderNodeBase* m_refraction = nullptr;
    gm::ShaderNodeBase* m_reflection = nullptr;
    gm::ShaderNodeBase* m_transparent = nullptr;
    gm::ShaderNodeBase* m_coating = nullptr;
    gm::ShaderNodeBase* m_emission = nullptr;
    gm::ShaderNodeBase* m_twoSidedEmission = nullptr;
    gm::ShaderNodeBase* m_sss = nullptr;
    gm::ShaderNodeBase* m_absorption = nullptr;
    gm::ShaderNodeBase* m_zero = nullptr;
    gm::ShaderNodeBase* m_one = nullptr;
    gm::ShaderNodeBase* m_oo8 = nullptr;
    std::map<std::string, Value> m_params;
    std::vector<gm::ShaderNodeBase*> m_ownedNodes;
    gm::ShaderNodeBase* m_surfaceRoot = nullptr;
    gm::ShaderNodeBase* m_volumeRoot = nullptr;

private:
    void release();
};
} // namespace Tarnel
