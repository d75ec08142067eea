// The property-changed callback: after a core setter has stored a value, the
// change is carried to the engine object made for the node, by the branch of
// the node's type.
#include <Kaltor.h>
#include <ObException.h>

#include "Renderer/Renderer.h"

namespace Tarnel
{
namespace
{
// The core's unique-id key changes on every node and means nothing to the engine.
constexpr unsigned kUniqueIdKey = 0x777778;
} // namespace

void Renderer::OnPropertyChanged(Node* node, const unsigned& key, void* data)
{
    if (!m_api || !node || key == kUniqueIdKey)
        return;
    switch (node->type)
    {
    case NodeTypes::Context: onContextChanged(node, key, data); return;
    case NodeTypes::Scene: onSceneChanged(node, key, data); return;
    case NodeTypes::Camera: onCameraChanged(node, key, data); return;
    case NodeTypes::Image: onImageChanged(node, key, data); return;
    case NodeTypes::Mesh:
    case NodeTypes::Instance:
    case NodeTypes::Curve: onShapeChanged(node, key, data); return;
    case NodeTypes::PointLight:
    case NodeTypes::DirectionalLight:
    case NodeTypes::SpotLight:
    case NodeTypes::EnvironmentLight:
    case NodeTypes::SkyLight:
    case NodeTypes::IESLight: onLightChanged(node, key, data); return;
    case NodeTypes::MaterialSystem: return;
    case NodeTypes::MaterialNode: onMaterialNodeChanged(node, key, data); return;
    case NodeTypes::PostEffect:
    case NodeTypes::Composite: onPostEffectChanged(node, key, data); return;
    case NodeTypes::HeteroVolume: onVolumeChanged(node, key, data); return;
    case NodeTypes::FrameBuffer:
    case NodeTypes::Buffer:
    case NodeTypes::LUT:
    case NodeTypes::Grid: onNameOnlyChanged(node, key); return;
    default:
        // The sphere and disk lights, the unused type 15 and anything above 22.
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER_TYPE, "OnPropertyChanged: Invalid parameter type", m_contextNode);
    }
}
} // namespace Tarnel
