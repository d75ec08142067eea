// kzr::MaterialXNode, the material node that owns the whole graph a MaterialX
// document was read into, and the context's factory that reads one.

#include <new>
#include <vector>

#include "WrapperCalls.h"

namespace kzr {

namespace {

kzr_material_node_t RootOf(kzr_material_node_t* nodes, unsigned count, unsigned root)
{
    return nodes && root < count ? nodes[root] : nullptr;
}

} // namespace

void detail::DeleteMaterialXGraph(kzr_material_node_t* nodes, unsigned node_count, kzr_image_t* images,
                                  unsigned image_count)
{
    for (unsigned i = 0; nodes && i < node_count; ++i) {
        if (nodes[i])
            kzrObjectDelete(nodes[i]);
    }
    for (unsigned i = 0; images && i < image_count; ++i) {
        if (images[i])
            kzrObjectDelete(images[i]);
    }
}

MaterialXNode::MaterialXNode(Context& context, kzr_material_node_t* nodes, unsigned node_count,
                             kzr_image_t* images, unsigned image_count, unsigned root)
    : MaterialNode(context, RootOf(nodes, node_count, root))
    , m_nodes(nodes)
    , m_nodeCount(node_count)
    , m_images(images)
    , m_imageCount(image_count)
{
    // The root is this wrapper's own object, deleted by the base: out of the
    // array, so that nothing is deleted twice.
    if (nodes && root < node_count)
        nodes[root] = nullptr;
}

MaterialXNode::~MaterialXNode()
{
    {
        std::lock_guard<std::mutex> lock(detail::WrapperAccess::Mutex(*this));
        detail::DeleteMaterialXGraph(m_nodes, m_nodeCount, m_images, m_imageCount);
    }
    kzrLoadMaterialX_free(m_nodes, m_images);
    // The base destructor deletes the root under the lock.
}

MaterialXNode* Context::CreateMaterialXNode(const char* document, const char* resource_folder, int image_count,
                                            const char** image_paths, Image** images, kzr_status* status)
{
    // The caller's images as handles, in their order.
    std::vector<kzr_image_t> knownImages;
    if (images && image_count > 0) {
        knownImages.reserve(static_cast<size_t>(image_count));
        for (int i = 0; i < image_count; ++i)
            knownImages.push_back(detail::ToEntryArgument(images[i]));
    }

    std::unique_lock<std::mutex> lock(m_shared->mutex);
    kzr_material_node_t* nodes = nullptr;
    kzr_image_t* madeImages = nullptr;
    kzr_uint nodeCount = 0, madeImageCount = 0, rootClosure = 0, rootDisplacement = 0;
    const kzr_status loaded = kzrLoadMaterialX(m_context, m_materialSystem, document, nullptr, 0, resource_folder,
                                               image_count, image_paths, images ? knownImages.data() : nullptr,
                                               &nodes, &nodeCount, &madeImages, &madeImageCount, &rootClosure,
                                               &rootDisplacement);
    if (loaded != KZR_SUCCESS) {
        // A failed load leaves nothing behind and returns no arrays.
        detail::ReportStatus(status, loaded);
        return nullptr;
    }

    // The surface closure, or else the displacement node, stands for the
    // material; a document with neither gives nothing to hand back.
    const unsigned root = rootClosure < nodeCount ? rootClosure : rootDisplacement;
    if (root >= nodeCount) {
        detail::DeleteMaterialXGraph(nodes, nodeCount, madeImages, madeImageCount);
        kzrLoadMaterialX_free(nodes, madeImages);
        detail::ReportStatus(status, KZR_ERROR_INTERNAL_ERROR);
        return nullptr;
    }

    std::unique_ptr<MaterialXNode> wrapper;
    try {
        wrapper = std::make_unique<MaterialXNode>(*this, nodes, nodeCount, madeImages, madeImageCount, root);
    } catch (const std::bad_alloc&) {
        // As with any factory, the objects stay in the context; the arrays
        // would have no owner.
        kzrLoadMaterialX_free(nodes, madeImages);
        throw;
    }
    return detail::BindNewWrapper(lock, std::move(wrapper), status);
}

} // namespace kzr
