// Renderer slots whose engine subsystems (rendering, frame-buffer reads,
// property changes) are not part of the build yet. Each refuses with
// KZR_ERROR_UNIMPLEMENTED, so a host sees a clear status instead of a silent
// no-op; the scene-graph callbacks accept
// every event and keep the renderer's own bookkeeping only. Each subsystem
// moves its slots out of this file when it lands.
#include <Kaltor.h>
#include <ObException.h>

#include "Renderer/Renderer.h"

namespace Tarnel
{
namespace
{
[[noreturn]] void notBuilt(const char* slot, SGNode* node)
{
    KZR_THROW(KZR_ERROR_UNIMPLEMENTED, std::string("Tarnel: ") + slot + " is not available in this build", node);
}
} // namespace

void Renderer::Render() { notBuilt("Render", m_contextNode); }
void Renderer::GetImageData(Node* image, void*) { notBuilt("GetImageData", image); }
void Renderer::RenderTile(uint32_t, uint32_t, uint32_t, uint32_t) { notBuilt("RenderTile", m_contextNode); }
void Renderer::FrameBufferClear(Node* frameBuffer) { notBuilt("FrameBufferClear", frameBuffer); }
void Renderer::FrameBufferGetData(Node* frameBuffer, void*) { notBuilt("FrameBufferGetData", frameBuffer); }
void Renderer::ResolveFrameBuffer(Node* source, Node*, bool) { notBuilt("ResolveFrameBuffer", source); }
void Renderer::ResolveComposite(Node* composite, Node*) { notBuilt("ResolveComposite", composite); }
void Renderer::GetRenderStatistics(kzr_render_statistics&) { notBuilt("GetRenderStatistics", m_contextNode); }
void Renderer::AdaptSubdiv(Node* shape, Node*, Node*, int32_t) { notBuilt("AdaptSubdiv", shape); }
void Renderer::SetAOVindexLookup(int32_t, float3) { notBuilt("SetAOVindexLookup", m_contextNode); }
void Renderer::FrameBufferClearWithColor(Node* frameBuffer, float3) { notBuilt("FrameBufferClearWithColor", frameBuffer); }

// Branches of the property-change dispatch whose translations are not built
// yet: they accept every change and leave the engine object as it is.
void Renderer::onContextChanged(Node*, unsigned, void*) {}
void Renderer::onCameraChanged(Node*, unsigned, void*) {}
void Renderer::onImageChanged(Node*, unsigned, void*) {}
void Renderer::onShapeChanged(Node*, unsigned, void*) {}
void Renderer::onLightChanged(Node*, unsigned, void*) {}
void Renderer::onMaterialNodeChanged(Node*, unsigned, void*) {}
void Renderer::onPostEffectChanged(Node*, unsigned, void*) {}
void Renderer::onNameOnlyChanged(Node*, unsigned) {}
} // namespace Tarnel
