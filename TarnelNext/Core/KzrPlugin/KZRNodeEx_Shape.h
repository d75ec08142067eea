#pragma once

// A shape node's mirror (mesh, instance or curve) with the shape's material
// descriptors: descriptor 0 is the whole-shape material, the others the
// per-face materials. The descriptors are released by
// DestroyMatDescForShape when the shape node is deleted.
#include "Core/KzrPlugin/KZRNodeEx_Base.h"
#include "Core/KzrPlugin/KZRNodeEx_Material.h"

#include <memory>
#include <string>
#include <vector>

namespace RendererTarnelNext
{
class KZRNodeEx_Shape : public KZRNodeEx_Base
{
public:
    KZRNodeEx_Shape(SGNode* node, KzrBackend* backend, int32_t subtype, std::shared_ptr<MirrorRegistry> registry);
    ~KZRNodeEx_Shape() override;

    // Appends a new material root; the first one is bound to the shape as
    // its "material" when bindFirst is set. Returns the new index.
    uint32_t CreateMatDescForShape(bool bindFirst);
    // Releases every descriptor; the shape counts as unbound again.
    void DestroyMatDescForShape();
    // Keeps only the whole-shape descriptor (bound again) of a bound shape;
    // releases all of an unbound one.
    void ResetPerFace();
    // Sets `slot` of descriptor index to m's handle (null without m); an
    // index beyond the descriptors does nothing.
    void AttachMaterial(int index, const std::string& slot, const std::shared_ptr<KZRNodeEx_MaterialBase>& m);

    const std::vector<void*>& GetDescriptors() const { return m_descriptors; }
    bool IsBound() const { return m_bound; }

    void Detach() override;

private:
    std::vector<void*> m_descriptors;
    bool m_bound = false;
};
} // namespace RendererTarnelNext
