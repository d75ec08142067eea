#pragma once

// TarnelNext::PrincipledMaterialImpl: the parameters of a principled
// material and the shader-node graph they compile into. Every node is made,
// connected and deleted through the back end, as any client of the engine
// would. The fixed nodes (the material root, the layer closures, the
// surface and volume blends and three constants) live as long as the
// material; each compile first clears what the last one connected and
// deletes the nodes it made, then builds the layers the parameters call for.
#include "Material/MaterialSystem/PrincipledMaterialParams.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

class KzrBackend;

namespace TarnelNext
{
class PrincipledMaterialImpl
{
public:
    // One parameter value: a float4 (kind 0), an unsigned (kind 1), a node
    // or texture (kind 2) or nothing (kind 3, unset).
    struct Value
    {
        enum Kind : uint32_t
        {
            KIND_FLOAT4 = 0,
            KIND_UNSIGNED = 1,
            KIND_NODE = 2,
            KIND_UNSET = 3,
        };
        union
        {
            float m_f[4];
            uint32_t m_u;
            void* m_node;
            uint8_t m_bytes[16];
        };
        uint32_t m_kind;

        Value() : m_bytes{}, m_kind(KIND_UNSET) {}
        static Value makeF4(float x, float y, float z, float w);
        static Value makeU(uint32_t u);
        static Value makeN(void* node);

        // Float4: the sum of squares below 1e-5 (a NaN sum is not zero);
        // unsigned: 0; node: null; unset: never zero.
        bool isZero() const;
        bool isNonZero() const { return !isZero(); }
        // The first four payload bytes as an unsigned, whatever the kind.
        uint32_t getU32() const
        {
            uint32_t u;
            std::memcpy(&u, m_bytes, sizeof u);
            return u;
        }
    };

    // A node with the back end and list it was made for: products of such
    // records are new multiplication nodes in the same list.
    struct MaterialNode
    {
        KzrBackend* m_backend = nullptr;
        void* m_node = nullptr;
        std::vector<void*>* m_ownedNodes = nullptr;
        MaterialNode operator*(const MaterialNode& other) const;
    };

    static const char* const m_paramNames[MATERIAL_PARAM_COUNT];

    explicit PrincipledMaterialImpl(KzrBackend* backend);
    ~PrincipledMaterialImpl();
    PrincipledMaterialImpl(const PrincipledMaterialImpl&) = delete;
    PrincipledMaterialImpl& operator=(const PrincipledMaterialImpl&) = delete;

    void setDefaults();
    // Ignores parameter numbers outside the table.
    void set(uint32_t param, const Value& value);
    // Throws std::runtime_error ("Input not found") for a name not in the map.
    const Value& getInput(uint32_t param) const;
    void compile();

    const std::vector<void*>& getOwnedNodes() const { return m_ownedNodes; }
    const std::vector<void*>& getCompileNodes() const { return m_compileNodes; }

    KzrBackend* m_backend;
    void* m_materialRoot = nullptr;
    void* m_diffuse = nullptr;
    void* m_backscatter = nullptr;
    void* m_refraction = nullptr;
    void* m_reflection = nullptr;
    void* m_transparent = nullptr;
    void* m_coating = nullptr;
    void* m_emissionClosure = nullptr;
    void* m_emissionSides = nullptr;
    void* m_sssVolume = nullptr;
    void* m_absorptionVolume = nullptr;
    void* m_constZero = nullptr;
    void* m_constOne = nullptr;
    void* m_constF0 = nullptr;
    std::map<std::string, Value> m_params;
    // The fixed nodes, in creation order.
    std::vector<void*> m_ownedNodes;
    void* m_surfaceRoot = nullptr;
    void* m_volumeRoot = nullptr;

private:
    void build();
    void release() noexcept;
    void clearLastCompile();

    void* create(int kind, uint32_t type, std::vector<void*>& list);
    void* make(uint32_t type) { return create(3, type, m_compileNodes); }
    void* constant(float x, float y, float z, float w, std::vector<void*>& list);
    void* constant(float x, float y, float z, float w) { return constant(x, y, z, w, m_compileNodes); }
    void* nodeOf(uint32_t param);
    bool nonZero(uint32_t param) const { return getInput(param).isNonZero(); }
    void connect(void* node, const char* name, void* value);
    void setFlag(void* node, const char* name, int value);
    void* arithmetic(uint32_t op, void* a, void* b);
    void* mul(void* a, void* b);
    void* lerp(void* a, void* b, void* w);
    void* blend(void* c0, void* c1, void* w);
    void* schlick(void* f);
    void* fresnel(void* ior);

    // The nodes the last compile made, deleted by the next one.
    std::vector<void*> m_compileNodes;
};
} // namespace TarnelNext
