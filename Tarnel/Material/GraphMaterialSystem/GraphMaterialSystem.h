#pragma once

// The node-graph material system: the process-wide tables of node types,
// input names and creation functions, and each instance's map from closure
// nodes to closure kinds.
#include "Base/Array.h"
#include "ClKernels/ClosureParams.h"
#include "ClKernels/GraphMaterialDescCmp.h"
#include "ClKernels/KernelSources.h"
#include "Material/BrdfType.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Material/MaterialSystemBase.h"
#include "Material/closures/ShaderInputs.h"
#include "Math/VectorMath.h"
#include "EngineBase/DeviceLayer.h"
#include "EngineBase/PathSampling.h"

#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>

namespace Tarnel
{
namespace gm
{
class GraphMaterialDesc;
}
class DataBuffer;
class MaterialStack;
struct ShaderInputs;
struct ConstantSurfaceClosure;
class GridBase;
class Scene;
class TextureSystemBase;
struct ParamSlot;

// Input names of a node type in slot order ("" for a slot without a name)
// and the function that makes a node of the type (null for none).
struct MaterialParamNames
{
    const char* m_names[gm::ShaderNodeBase::kSlots] = {"", "", "", "", "", ""};
    gm::ShaderNodeBase* (*m_create)() = nullptr;
};

class GraphMaterialSystem : public MaterialSystemBase
{
public:
    static constexpr uint32_t kSystemType = 2;
    static constexpr int32_t kDefaultMaxStackSizeLimit = 160;
    static constexpr int kUserTextureCount = 4;
    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;

    // What a CPU evaluation of a graph reads besides the shading point: the
    // textures image-texture nodes fetch and the data buffers that buffer
    // samplers index. One per render call, passed down by pointer.
    struct EvalInput
    {
        const TextureSystemBase* m_textureSystem = nullptr;
        DataBuffer* const* m_dataBuffers = nullptr;
        // Entries of m_dataBuffers; buffer indices at or past it are refused.
        size_t m_dataBufferCount = 0;
    };

    // Resets the description counter, builds the default material (a grey
    // diffuse closure: nodes 0 and 1, description 0 "DefaultMaterialDesc"),
    // fills the closure map and the four user texture bodies.
    GraphMaterialSystem();
    // Releases the system's reference to every description, then every node.
    ~GraphMaterialSystem() override;
    GraphMaterialSystem(const GraphMaterialSystem&) = delete;
    GraphMaterialSystem& operator=(const GraphMaterialSystem&) = delete;

    // The graph material system for a device list (the engine's default
    // material-system factory).
    static MaterialSystemBase* create(const DeviceList& devices);
    // Fills s_mpMap from the node catalogue; a second call changes nothing.
    static void initialize();

    // --- registration ---------------------------------------------------
    // Registers a shader node, taking over one reference to it; a node
    // already present is logged (material category) and not added again.
    virtual void pushBack(gm::ShaderNodeBase* node);
    // Converts a simple material into a fixed graph under a new description
    // named like it (GraphSimpleConversion.cpp); a constant exponent of the
    // material is replaced by the roughness it gives. Textures are not used.
    void pushBack(const Material* material, TextureSystemBase* textures) override;
    // Whether a simple material is to be skipped; never.
    virtual bool pushBackTest(const Material* material, TextureSystemBase* textures);
    // A value node for a simple material's parameter slot, not registered
    // itself (the auxiliary nodes of a uv scale are).
    gm::ShaderNodeBase* createSn(const ParamSlot& slot);
    // The same for descriptions.
    void pushBackDesc(gm::GraphMaterialDesc* desc);
    // Unregisters without releasing (graphs may still use the node); the
    // last entry takes the freed place. Absent pointers are ignored.
    void removeNode(const gm::ShaderNodeBase* node);
    // As removeNode; a removed description's volume is also unlinked from
    // every remaining description that shares it.
    void removeDesc(const gm::GraphMaterialDesc* desc);
    uint64_t getMaterialNodeSize() const { return m_nodes.getSize(); }
    uint64_t getGraphMaterialDescCount() const { return m_descs.getSize(); }
    // The caller keeps index below the count.
    gm::GraphMaterialDesc* getGraphMaterialDescAt(uint64_t index) const { return m_descs[index]; }

    // --- queries ----------------------------------------------------------
    static gm::ShaderNodeBase* findClosure(const gm::ShaderNodeBase* root, uint32_t type);
    MaterialNode* query(const char* name) override;
    uint32_t indexOf(const void* description) const override;
    uint32_t getSizeOfMaterialDesc() const override;
    // CPU shading: the closure the material's program selects at a shading
    // point, its value and pdf for (m_inVec, m_outVec), and a sampled
    // continuation. A material index past the records (a description removed
    // while still bound) shades as material 0.
    static gm::ClosureParams execute(ShaderInputs& inputs, uint64_t materialIdx, const Array<uint4>& program,
                                     const Array<gm::GraphMaterialDescCmp>& descs, const EvalInput* evalInput,
                                     int rayDepth, float roughnessClamp, bool surface, float4* throughputMul);
    static float4 eval(const gm::ClosureParams& record, const ShaderInputs& inputs, float* pdf, float4* normal,
                       int* type, bool* transmission);
    // Pi as the closures take it (a diffuse density is |cos| / pi), and a
    // diffuse closure's value c / pi, which does not depend on the
    // directions.
    static constexpr float kPi = 3.1415927f;
    static float4 diffuseValue(const gm::ClosureParams& record)
    {
        constexpr float invPi = 1.f / kPi;
        return make_float4(record.m_coeffx * invPi, record.m_coeffy * invPi, record.m_coeffz * invPi, 0.f * invPi);
    }
    // The same for the pair (inVec, outVec) given apart from the inputs.
    // Inline for a diffuse closure chosen with certainty (most light
    // connections): its constant value c / pi and the density |cos| / pi,
    // as the dispatcher gives them (times 1), without a call.
    static float4 eval(const gm::ClosureParams& record, const float4& inVec, const float4& outVec, float* pdf,
                       float4* normal, int* type, bool* transmission)
    {
        if (normal) *normal = make_float4(record.m_nx, record.m_ny, record.m_nz, 0.f);
        if (type) *type = record.m_type;
        if ((record.m_type == BRDF_LAMBERT || record.m_type == BRDF_LAMBERT_REFRACTION) && record.m_pdf == 1.f)
        {
            if (transmission) *transmission = record.m_type == BRDF_LAMBERT_REFRACTION;
            if (pdf)
            {
                const float q =
                    std::fabs(dot3(outVec, make_float4(record.m_nx, record.m_ny, record.m_nz, 0.f))) / kPi;
                *pdf = q >= 0.f ? q : 0.f;
            }
            return diffuseValue(record);
        }
        return evalByDispatch(record, inVec, outVec, pdf, transmission);
    }
    // eval of every other record, through the closure dispatcher.
    static float4 evalByDispatch(const gm::ClosureParams& record, const float4& inVec, const float4& outVec, float* pdf,
                                 bool* transmission);
    // Inline for a diffuse record (most path vertices): the steps of the
    // dispatcher's Lambert case (a cosine-weighted direction about the normal
    // or, refracting, its reverse, density |cos| / pi, value c / pi) and of
    // sampleByDispatch after it, without the call around them.
    [[gnu::always_inline]] static float4 sampleSurface(const gm::ClosureParams& record, const ShaderInputs& inputs,
                                                       float4& direction, float& pdf, uint32_t& type, float4* normal)
    {
        if (normal) *normal = make_float4(record.m_nx, record.m_ny, record.m_nz, 0.f);
        type = uint32_t(record.m_type);
        if (type != BRDF_LAMBERT && type != BRDF_LAMBERT_REFRACTION) return sampleByDispatch(record, inputs, direction, pdf);
        const float4 n = make_float4(record.m_nx, record.m_ny, record.m_nz, 0.f);
        const float4 up = type == BRDF_LAMBERT ? n : -n;
        // In line, so that the normal stays in registers (a call hands it
        // over through memory, and the callee's first load waits on it).
        direction = sampleCosineHemisphere(up, inputs.m_rng);
        const float q = std::fabs(dot3(up, direction)) / kPi;
        // The closures' finite, non-negative density, times the choice.
        const float scaled = ((std::isfinite(q) && q > 0.f) ? q : 0.f) * record.m_pdf;
        pdf = scaled > 0.f ? scaled : 0.f;
        // A reflection that leaves on the side the view arrives from
        // (below the geometric surface) carries nothing.
        if (type == BRDF_LAMBERT && dot3(inputs.m_ng, direction) * dot3(inputs.m_ng, inputs.m_inVec) >= 0.f)
        {
            pdf = 0.f;
            return make_float4(0.f, 0.f, 0.f, 0.f);
        }
        return diffuseValue(record);
    }
    // sampleSurface of every other record, through the closure dispatcher.
    static float4 sampleByDispatch(const gm::ClosureParams& record, const ShaderInputs& inputs, float4& direction,
                                   float& pdf);
    // Inline: every vertex asks, and only refracting closures have anything
    // to do.
    static void updateMaterialData(const ShaderInputs& inputs, int materialIdx, float materialIor,
                                   gm::ClosureParams& record, MaterialStack& stack)
    {
        if (gm::closureEntersOrLeavesMedium(record.m_type))
            updateRefractingMaterialData(inputs, materialIdx, materialIor, record, stack);
    }
    static void updateRefractingMaterialData(const ShaderInputs& inputs, int materialIdx, float materialIor,
                                             gm::ClosureParams& record, MaterialStack& stack);
    // Thin wrappers of the closure dispatchers for (m_inVec, m_outVec): the
    // value divided by the record's m_pdf (0 for a record without one), the
    // pdf times m_pdf, and a sampled direction with the inputs' generator
    // (the weight not divided by m_pdf).
    static float4 closureEvaluate(const gm::ClosureParams& record, const ShaderInputs& inputs);
    static float closureGetPdf(const gm::ClosureParams& record, const ShaderInputs& inputs);
    static float4 closureSample(const gm::ClosureParams& record, const ShaderInputs& inputs, float4& direction,
                                float& pdf);
    // Runs the material's surface program and drops the result.
    static void closureEvaluateGraphAll(ShaderInputs& inputs, uint64_t materialIdx, const Array<uint4>& program,
                                        const Array<gm::GraphMaterialDescCmp>& descs, const EvalInput* evalInput);
    // Written by the tile renderer before a pass (contexts on several
    // threads may render at once).
    static inline std::atomic<bool> s_localShadingNormalAdaption{false};
    // Counts a bounce of this closure type against the path's depth limits.
    bool incrementMaterialDepth(int brdfType, const int4& maxDepth, int4* materialDepth) const final;
    uint32_t getTempDataSizeInByte() const override { return 80; }
    // Refreshes the description's emissive link from its surface graph.
    bool hasEmissive(const void* description) const override;
    const TextureBase* getEmissiveTexture(const void* description) const override;
    // Emission at count points; a description without an emissive closure
    // emits (0, 0, 0, 0).
    void evaluateEmissive(const MaterialNode* description, int count, const float4* points, const float4* normals,
                          const float2* uvs, float4* out) override;
    bool hasVolume(const void* description) const override;
    // Only logs that it is not implemented.
    void remove(const MaterialNode* node) override;
    uint32_t findUsedBrdfs(const MaterialNode* description) const override;
    // Over every description, plus bit 9 when the scene has textures.
    uint32_t findUsedBrdfs(const Scene* scene) const;

    // --- creation -----------------------------------------------------------
    // A registered closure node of the closure kind (kinds without a node
    // type of their own give a diffuse closure).
    MaterialNode* createMaterial(const char* name, BrdfType type) override;
    // A registered closure node of a closure type (255 to 270); other types
    // fail with "not implemented" (code 5) and register nothing.
    gm::ShaderNodeBase* createMaterial(const char* name, uint32_t nodeType);
    MaterialNode* createMaterialDesc(const char* name, const MaterialNode* base, const MaterialNode* top, float ior0,
                                     float ior1) override;
    MaterialNode* createMaterialDesc(const char* name, const MaterialNode* base, const MaterialNode* top,
                                     float weight) override;
    MaterialNode* createMaterialDesc(const char* name, const MaterialNode* base, const MaterialNode* top,
                                     const TextureBase* weight) override;
    void set(MaterialNode* node, const char* name, const float4& value) override;
    void set(MaterialNode* node, const char* name, Node* value) override;
    // The emissive material of an environment texture, made when desc is
    // null; index gets its position (kNotFound when it is not registered).
    gm::GraphMaterialDesc* compileIbl(const TextureBase* texture, gm::GraphMaterialDesc*& desc, uint32_t& index);

    IteratorBase* begin() const override;
    IteratorBase* end() const override;

    // --- scene stream (GraphMaterialStream.cpp) -------------------------------
    // Writes every registered node (type name, identity, payload) and
    // description (identity, four links).
    void serialize(StreamBase& stream) const override;
    using SerializableNode::deserialize;
    // Appends the stream's nodes and descriptions of a section of the given
    // version and records their identities in translator. A malformed section
    // fails with code 4 and a truncated one with the stream's error; either
    // way nothing of it is registered or recorded.
    void deserialize(StreamBase& stream, PointerTranslator* translator, uint32_t version);
    // After every record is read: links what the last read appended (and
    // nothing else) and applies the upgrades of its version.
    void fixPointer(const PointerTranslator* translator) override;

    // The OpenCL body of user texture index (0 to 3), its spaces written as
    // empty comments so that it can travel as one compiler definition. Code
    // holding a character that would end or escape that definition (other
    // white space, quotes, backslashes, control characters) fails with code
    // 5 and leaves the stored body as it was; other indices are ignored.
    void setUserTextureCode(int index, const char* code) override;
    const std::string& getUserTextureCode(int index) const { return m_userTextureCode[index]; }

    // --- compilation into closure programs (GraphMaterialCompileDriver.cpp) ---
    // Appends the words of every description to program and one record per
    // description to records; returns the value-stack size all of them fit
    // in. emissiveVolume is set when a compiled description's heterogeneous
    // volume has an emission grid. grids and the unsigned output are not
    // used. program, records and emissiveVolume change only when the whole
    // compile succeeds; a nested bump map fails with code 5.
    int compile(const TextureSystemBase* textures, const Array<DataBuffer*>& dataBuffers,
                const Array<GridBase*>& grids, Array<uint4>& program, Array<gm::GraphMaterialDescCmp>& records,
                bool& emissiveVolume, unsigned& unused) const;
    // The same, keeping the result as the system's stack size.
    int compile(const TextureSystemBase* textures, const Array<DataBuffer*>& dataBuffers, Array<uint4>& program,
                Array<gm::GraphMaterialDescCmp>& records, const Array<GridBase*>& grids, bool& emissiveVolume,
                unsigned& unused);
    // One description into program, without records or stack estimate.
    gm::GraphMaterialDescCmp compile(const TextureSystemBase* textures, const Array<DataBuffer*>& dataBuffers,
                                     gm::GraphMaterialDesc& desc, Array<uint4>& program) const;
    // The ShaderInputGroup bits that the words reachable from root read
    // when the CPU interpreter runs them (every bit for a node type it does
    // not know); 0 for a root outside the program.
    static uint32_t getProgramInputs(const Array<uint4>& program, uint32_t root);
    // The same over every tree of the record: surface, diffuse block,
    // emissive block and volume.
    static uint32_t getMaterialInputs(const Array<uint4>& program, const gm::GraphMaterialDescCmp& record);
    // The colour the record's surface program emits, when the program is
    // only an emissive closure over constants (and pure value nodes on
    // them): it then gives that colour at every front-side point whose
    // shading normal is not degenerate, no colour (no closure) where
    // dot3(m_n, m_n) < 0.1, and black where dot3(m_ng, m_inVec) > 0. False
    // for every other program, which must run at each point.
    static bool getConstantEmission(const Array<uint4>& program, const gm::GraphMaterialDescCmp& record,
                                    float4& colour);
    // The record's surface program as a ConstantSurfaceClosure, made with
    // roughnessClamp for the vertices past the camera's, when the program
    // runs straight to a leaf whose record depends on nothing of the hit
    // but its normal and sides (see ConstantSurfaceClosure.h). False for
    // every other program (and out invalid), which must run at each hit.
    static bool getConstantSurface(const Array<uint4>& program, const gm::GraphMaterialDescCmp& record,
                                   float roughnessClamp, ConstantSurfaceClosure& out);
    // The device's table of such records (gm::ConstantClosureEntry, one per
    // record of descs, made for a zero roughness clamp) for the programs of
    // getConstantSurface whose values are constants only, so that the
    // host's record is the device interpreter's bit for bit, and whose leaf
    // leaves the nested-media stack alone. Empty when no program qualifies.
    static void getConstantClosureTable(const Array<uint4>& program, const Array<gm::GraphMaterialDescCmp>& descs,
                                        Array<gm::ConstantClosureEntry>& table);
    // Adds the definitions the material kernels need for the node types used
    // in program (" -D HAS_NODE_UV_PROCEDURAL").
    static void getShaderFlags(const Array<uint4>& program, std::string& options);
    // The define of shader execution without a surface frame.
    static constexpr const char* kNoSurfaceFrameDefine = " -D SHADE_WITHOUT_SURFACE_FRAME";
    // Adds " -D SHADE_WITHOUT_SURFACE_FRAME" when no program of the records
    // (getMaterialInputs) reads the surface frame of a hit (tangents, origin, position in
    // the shape's space, ray differentials) and none runs a user texture (its
    // body may read any input): shader execution then skips rebuilding it.
    static void getSurfaceFrameFlag(const Array<uint4>& program, const Array<gm::GraphMaterialDescCmp>& records,
                                    std::string& options);
    // Kernel types 0 to 4 of the material programs, built on device with
    // options (plus the stack size and user textures for type 0); other
    // types fail with "not implemented" (code 5), option texts longer than
    // kMaxKernelOptionLength with code 5.
    const kvn::Kernel* getKernel(const kvn::Device* device, KernelType type, const char* options) const override;
    // A kernel of a shading program that runs the closure interpreter (the
    // out-of-core shader execution, for one): built like kernel type 0, with
    // the stack size and the user texture bodies.
    const kvn::Kernel* getShadingKernel(const kvn::Device* device, ClKernels::KernelProgram program,
                                        const char* kernel, const char* options) const;
    // Adds " -D STACK_SIZE=n" unless options defines STACK_SIZE already.
    void getCompileOption(std::string& options) const override;
    // Adds a definition naming the current user texture bodies; the bodies
    // reach the compiler only as source text (userTextureSource), never as
    // options, so no body can smuggle a compiler switch.
    void appendCompileOptionForShaderExec(std::string& options) const override;
    // The four bodies as USER_TEXTURE_<i>_FUNC definitions, one line each:
    // the first source of the shading program.
    std::string userTextureSource() const;
    static constexpr size_t kMaxKernelOptionLength = 1u << 16;

    // --- debug printouts (standard output) -----------------------------------
    // The DOT drawing of the description's graphs.
    void dumpMaterialGraph(const gm::GraphMaterialDesc* desc) const;
    // The nested-brace form of the description's graphs.
    void dumpMaterialInfo(const void* description) const;

    // The closure kind a node type produces; false when the type is no closure.
    bool closureKind(uint32_t nodeType, BrdfType& kind) const;

    // Node type to input names and creation function (filled by initialize();
    // a look-up of a missing type adds an empty row).
    static std::map<int, MaterialParamNames> s_mpMap;
    // Node type to its NODE_* text, and the inverse; every ShaderNodeType but NODE_NULL.
    static std::map<uint32_t, std::string> s_nodeTable;
    static std::map<std::string, uint32_t> s_nameToNodeType;
    // Running identifier of the next material description.
    static int32_t s_materialDescCounter;

    // Registered shader nodes and descriptions, in registration order; the
    // material index of a description is its position in m_descs. The
    // system holds one reference to each.
    Array<gm::ShaderNodeBase*> m_nodes;
    Array<gm::GraphMaterialDesc*> m_descs;
    // The position of each node in m_nodes, so that registering and removing
    // a node costs the same however many the system holds.
    std::unordered_map<const gm::ShaderNodeBase*, uint64_t> m_nodePositions;
    // Ceiling up to which compilation may raise the evaluation stack size.
    int32_t m_maxStackSizeLimit = kDefaultMaxStackSizeLimit;
    // Stream version of the last read.
    uint32_t m_version = 0;
    // What the last read appended and fixPointer has still to link: the
    // first positions in m_nodes and m_descs, and the identities of its nodes
    // (node links resolve to these only).
    uint64_t m_firstUnlinkedNode = 0;
    uint64_t m_firstUnlinkedDesc = 0;
    bool m_linkPending = false;
    std::map<uint64_t, gm::ShaderNodeBase*> m_streamNodes;
    // Closure node type to the closure kind it produces.
    std::map<uint32_t, BrdfType> m_closureMap;
    // Bodies of NODE_USER_TEXTURE_0 to NODE_USER_TEXTURE_3.
    std::string m_userTextureCode[kUserTextureCount];

    // Whether the isotropic microfacet closures square the roughness they
    // receive. Written by the CPU renderer before a pass, read by the closures
    // (contexts on several threads may render at once).
    static inline std::atomic<bool> s_useSquaredRoughness{true};

private:
    // A kernel of program; a shading kernel also gets the stack size and the
    // user texture bodies.
    const kvn::Kernel* buildKernel(const kvn::Device* device, ClKernels::KernelProgram program, const char* kernel,
                                   const char* options, bool shading) const;
    // Registers a node this system has just made (never a duplicate); the
    // node is released if it cannot be registered.
    gm::ShaderNodeBase* adopt(gm::ShaderNodeBase* node);
    // Where node stands in m_nodes; -1 when it is not there.
    int64_t nodePosition(const gm::ShaderNodeBase* node) const;
    // Appends node to m_nodes with its position; false (nothing changed)
    // when memory runs out.
    bool appendNode(gm::ShaderNodeBase* node);
    gm::ShaderNodeBase* makeNode(uint32_t type);
    gm::ShaderNodeBase* makeConstant(const float4& value);
    // Appends a description this system has just made.
    gm::GraphMaterialDesc* adoptDesc(gm::GraphMaterialDesc* desc);
    // A description with surface root and emissive link, appended.
    gm::GraphMaterialDesc* makeDesc(const char* name, gm::ShaderNodeBase* surface, gm::ShaderNodeBase* emissive);
    // The copy of closure x whose colour is scaled by Fresnel(ior) (or by
    // 1 - Fresnel(ior)), in a new description.
    gm::GraphMaterialDesc* fresnelScaledDesc(const char* name, const gm::ShaderNodeBase* x, float ior, bool oneMinus);
    // The description's surface as a blend, made and registered when it is none.
    gm::ShaderNodeBase* surfaceBlend(gm::GraphMaterialDesc* desc);
    void setOnDesc(gm::GraphMaterialDesc* desc, const char* name, const float4& value);
    void setOnDesc(gm::GraphMaterialDesc* desc, const char* name, Node* value);
    void setOnNode(gm::ShaderNodeBase* node, const char* name, const float4& value);
    void setOnNode(gm::ShaderNodeBase* node, const char* name, Node* value);
    void releaseAll();
    // The registered default volume closure that stands in for the missing
    // volume root of a description with a heterogeneous volume; made once
    // per description and reused by later compiles.
    const gm::ShaderNodeBase* defaultVolume(const gm::GraphMaterialDesc* desc);
    std::map<const gm::GraphMaterialDesc*, gm::ShaderNodeBase*> m_defaultVolumes;
};

// Walks a graph system's nodes (positions 0 to node count - 1, in
// registration order), then its descriptions; valid while the position is
// below node count + description count, where end() stands.
class GraphMaterialSystemIterator : public MaterialSystemBase::IteratorBase
{
public:
    GraphMaterialSystemIterator(const GraphMaterialSystem* system, int position) : m_system(system), m_position(position)
    {
    }
    MaterialNode* operator*() const override;
    GraphMaterialSystemIterator& operator++() override
    {
        ++m_position;
        return *this;
    }
    bool isValid() const override;

    const GraphMaterialSystem* m_system;
    int m_position;
};

// Iterators compare by position only.
inline bool operator==(const GraphMaterialSystemIterator& a, const GraphMaterialSystemIterator& b)
{
    return a.m_position == b.m_position;
}
inline bool operator!=(const GraphMaterialSystemIterator& a, const GraphMaterialSystemIterator& b) { return !(a == b); }
} // namespace Tarnel
