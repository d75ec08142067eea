#pragma once

// RendererTarnelNext::RendererNext: the second engine's implementation of the
// core's render-engine interface, one per core context. It owns the engine
// facade (a TarnelNext::KzrBackendTarnelNext) and reaches the engine only
// through it; it follows the core's scene graph through the callbacks that
// Initialize appends, keeps the change word of pending scene changes, and
// drives updates and renders.
#include "Core/KzrBackend.h"
#include "Core/KzrPlugin/KZRNodeEx_Base.h"
#include "Core/KzrPlugin/KZRNodeEx_Material.h"
#include "Core/KzrPlugin/KZRNodeEx_Scene.h"
#include "Core/KzrPlugin/MaterialNodeTables.h"

#include <ObRenderer.h>
#include <SGTypes.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace RendererTarnelNext
{
class RendererNext : public ObRenderer
{
public:
    // The change word's bits.
    static constexpr uint32_t kChangeGeometry = 1;
    static constexpr uint32_t kChangeLights = 4;
    static constexpr uint32_t kChangeMaterials = 8;
    static constexpr uint32_t kChangeFaceMaterials = 16;
    static constexpr uint32_t kChangeImages = 32;
    static constexpr uint32_t kChangeCamera = 128;
    static constexpr uint32_t kChangeAll = 0xFFFFFFFFu;

    RendererNext();
    // Detaches every mirror, then releases the back end.
    ~RendererNext() override;
    RendererNext(const RendererNext&) = delete;
    RendererNext& operator=(const RendererNext&) = delete;

    void Initialize(Node* context) override;
    void InitializeProperties(SGraphPtr graph) override;
    void GetContextParametersList(ParameterDescMap& parameters) override;
    void Render() override;
    void GetImageData(Node* image, void* data) override;
    void RenderTile(uint32_t xmin, uint32_t xmax, uint32_t ymin, uint32_t ymax) override;
    void ClearMemory() override;
    void FrameBufferClear(Node* frameBuffer) override;
    void FrameBufferGetData(Node* frameBuffer, void* data) override;
    void ResolveFrameBuffer(Node* source, Node* destination, bool noDisplayGamma) override;
    void ResolveComposite(Node* composite, Node* destination) override;
    void GetRenderStatistics(kzr_render_statistics& statistics) override;
    size_t GetInfoSize(kzr_context_info key) const override;
    void GetInfo(kzr_context_info key, void* data, size_t size) const override;
    // Node queries: an image's format, descriptor, data and data size; a
    // mesh's or instance's arrays through the back end; size 0 for the
    // keys and node types without an answer. GetInfo refuses a buffer
    // smaller than the answer with -12 "Invalid info size".
    size_t GetInfoSize(Node* node, uint32_t key) const override;
    void GetInfo(Node* node, uint32_t key, void* data, size_t size) const override;
    uint32_t GetUint(Node* node, uint32_t key) const override;
    float3 GetFloat4(Node* node, uint32_t key) const override;
    void GetSceneAABB(float* destination) const override;
    uint32_t GetMaterialSystemSize() const override;
    void AdaptSubdiv(Node* shape, Node* camera, Node* frameBuffer, int32_t factor) override;
    void SetAOVindexLookup(int32_t key, float3 colour) override;
    void Abort() override;
    void FrameBufferClearWithColor(Node* frameBuffer, float3 colour) override;
    Node* CreateMesh(const float* vertices, size_t numVertices, int32_t vertexStride, const float* normals,
                     size_t numNormals, int32_t normalStride, const int32_t* perVertexFlag, size_t numPerVertexFlag,
                     int32_t perVertexFlagStride, int32_t numTexcoordLayers, const float* const* texcoords,
                     const size_t* numTexcoords, const int32_t* texcoordStrides, const int32_t* vertexIndices,
                     int32_t vertexIndexStride, const int32_t* normalIndices, int32_t normalIndexStride,
                     const int32_t* const* texcoordIndices, const int32_t* texcoordIndexStrides,
                     const int32_t* numFaceVertices, size_t numFaces, const kzr_mesh_info* meshProperties) override;
    // Engine parameters by name (RendererNextInternalParameters.cpp). Every
    // name is accepted and every call returns success; names that are not
    // recognised change nothing.
    kzr_status InternalSetF4(const char* name, float3 value) override;
    kzr_status InternalSet1u(const char* name, uint32_t value) override;
    kzr_status InternalSetBuffer(const char* name, const void* data, size_t size) override;
    kzr_status InternalGet1u(const char* name, uint32_t* value) override;
    kzr_status InternalGetBuffer(const char* name, size_t size, void* data, size_t* sizeReturned) override;

    // ORs the low 32 bits into the change word.
    void NotifyChange(uint64_t bits) { m_changes |= static_cast<uint32_t>(bits); }
    uint32_t GetChangeWord() const { return m_changes; }

    // The scene-graph callbacks.
    // Makes the node's mirror and engine object and sends what only creation
    // brings; refuses node types the engine does not know.
    void OnNodeCreated(Node* node);
    void OnNodeDeleted(Node* node);
    void OnPropertyChanged(Node* node, const unsigned& key, void* data);
    // Material node changes (OnPropertyChanged hands every key but the name
    // and the id on): an input of a shader node mirror goes to its engine
    // input by the material input tables (a colour through a constant node
    // the mirror keeps); an input of an uber material to its principled
    // parameter, after which the mirror waits among the pending uber
    // materials until RenderTile compiles it.
    void OnMaterialNodePropertyChanged(Node* node, const unsigned& key, void* data);
    void OnMaterialNodePropertyChanged_Uber(Node* node, const unsigned& key, void* data);
    const MaterialInputTables& GetMaterialInputTables() const { return m_materialInputs; }
    // Binds the frame buffer of the context's AOV map entry for aov (none:
    // unbinds): the colour AOV is the render target, light-path AOVs get
    // their expression, other AOVs own their channel.
    void BindAov(kzr_aov aov);
    // The shape keys that need more than one engine call: transforms and
    // motion, material attachments and per-face groups. False for the
    // other keys.
    bool ShapeKeyChanged(Node* shape, uint32_t key, void* data);
    // The scene mirror that the context's scene key last set; null when none.
    const std::shared_ptr<KZRNodeEx_Scene>& GetCurrentScene() const { return m_currentScene; }

    // Always null.
    void* GetNodeList() const { return nullptr; }
    // Derives the engine camera's "fov", "lensr" and "sensorsize" from the
    // core camera's f-number, focal length and sensor size.
    void ResetCameraLensParams(Node* camera);
    // For a device-name key the back end's board name of the device, or its
    // name when the board name is empty; other keys leave `out` unchanged.
    void GetDeviceName(kzr_context_info key, std::string& out) const;

    // The engine's AOV channel of a core AOV; the AOVs without one fail
    // with -18 naming `context`.
    static uint32_t ObrinRenderToTarnelAOV(kzr_aov aov, Node* context = nullptr);

    // Switches the engine material system's MaterialX support on.
    void EnableMaterialX();
    const std::unordered_set<std::shared_ptr<KZRNodeEx_Scene>>& GetSceneMirrors() const { return m_sceneMirrors; }
    const std::unordered_set<std::shared_ptr<KZRNodeEx_UberMaterial>>& GetUberMaterials() const
    {
        return m_uberMaterials;
    }

    KzrBackend* GetBackend() const { return m_backend.get(); }
    Node* GetContextNode() const { return m_contextNode; }
    const RenderTarget* GetRenderTarget() const { return m_renderTarget.get(); }
    // The engine frame buffer bound to the colour AOV (null: none).
    void SetColorFrameBuffer(void* frameBuffer) { m_renderTarget->frameBuffer = frameBuffer; }

    // The second half of RenderTile: the back end's update with the change
    // word (failures -18 "Scene Update Failed." and -29 "Scene Update
    // Aborted." keep the word, success clears it), then the render target's
    // rectangle (y counted from the bottom) and the back end's render.
    void UpdateAndRender(const KzrBackend::UpdateInputs& inputs, uint32_t xmin, uint32_t xmax, uint32_t ymin,
                         uint32_t ymax);

private:
    void registerCallbacks(const SGraphPtr& graph);
    void unregisterCallbacks();
    void publishDeviceNames();
    void publishUserTextures();
    void* contextHandle() const;
    void createImage(Node* node);
    void checkLut(Node* node);
    void createBuffer(Node* node);
    void createMesh(Node* node);
    void createCurve(Node* node);
    void createMaterialNode(Node* node);
    // Stores the mirror under the node's mirror key.
    template <class Mirror>
    std::shared_ptr<Mirror> storeMirror(Node* node, std::shared_ptr<Mirror> mirror);
    // The initialised back end; before Initialize the call fails with -18.
    KzrBackend& backend() const;

    std::unique_ptr<RenderTarget> m_renderTarget;
    Node* m_contextNode = nullptr;
    std::unique_ptr<KzrBackend> m_backend;
    uint32_t m_changes = kChangeAll;
    // Frame buffers bound to AOVs that render light path expressions.
    std::unordered_map<kzr_aov, void*> m_lpeFrameBuffers;
    // The mirror of the context's scene (KZR_CONTEXT_SCENE); null when none.
    std::shared_ptr<KZRNodeEx_Scene> m_currentScene;
    // The local creation flags, with the Metal flag when it applies.
    uint32_t m_creationFlags = 0;
    std::shared_ptr<MirrorRegistry> m_mirrors = std::make_shared<MirrorRegistry>();
    std::weak_ptr<SGraph> m_graph;
    std::unordered_set<std::shared_ptr<KZRNodeEx_Scene>> m_sceneMirrors;
    // Uber materials whose inputs changed since the last RenderTile.
    std::unordered_set<std::shared_ptr<KZRNodeEx_UberMaterial>> m_uberMaterials;
    // MaterialX utility node types made as custom textures or lookups.
    std::unordered_map<uint32_t, ZQ_TYPE_AND_INTEGER> m_materialTypes = makeMaterialTypeTable();
    // The engine names of the material node inputs.
    MaterialInputTables m_materialInputs = makeMaterialInputTables();
};
} // namespace RendererTarnelNext
