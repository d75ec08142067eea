#include "Tarnel/CompositeHelpers.h"

#include <fstream>
#include <memory>

#include <Base/Allocator.h>
#include <Base/Error.h>
#include <Lut/CubeIoFunc.h>
#include <Lut/Lut.h>

#include "Composite/CompositeNode.h"
#include "Composite/Compositor.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiNodes.h"

namespace Tarnel
{
// The compositor joins with the compositing subsystem; until then no
// compositing context exists and composite resolves are refused by their slot.
Node* createCompCtxt(Api*)
{
    return nullptr;
}

Node* createCompNode(const char*, int type)
{
    return apiEntry([&]() -> Node* {
        const auto entry = Compositor::s_paramMap.find(type);
        if (entry == Compositor::s_paramMap.end() || !entry->second.m_create)
            return nullptr;
        return entry->second.m_create();
    });
}

Node* createLutFromData(Node* compositorNode, std::istream& stream)
{
    return apiEntry([&]() -> Node* {
        auto* compositor = dynamic_cast<Compositor*>(compositorNode);
        if (!compositor)
        {
            s_error.m_code = 1;
            return nullptr;
        }
        int2 size{0, 0};
        CubeIoFunc reader;
        struct Samples
        {
            void operator()(float4* p) const { DefaultAllocator::getInstance().deallocate(p); }
        };
        std::unique_ptr<float4, Samples> samples(reader.loadFromData(stream, size));
        if (!samples)
            return nullptr;
        NodeRef<Lut> lut(new Lut);
        if (!lut->load(samples.get(), size.x))
            return nullptr;
        // The compositor keeps the creating reference, the caller one more.
        Lut* table = lut.release();
        compositor->pushBack(table);
        table->addReference();
        return table;
    });
}

Node* createLut(Node* compositor, const char* path)
{
    std::ifstream file;
    if (path)
        file.open(path, std::ios::binary);
    if (!file)
    {
        s_error.clear();
        return nullptr;
    }
    return createLutFromData(compositor, file);
}
} // namespace Tarnel
