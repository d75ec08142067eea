/*
 * Builds and runs compositing graphs through plain Node pointers, checking the kind of a node
 * before it is used. Input names and factories come from one shared table, Compositor::s_paramMap,
 * so the type stored in a node decides which names it answers to. A graph is made with
 * createCompNode, wired with the setCompInput overloads and then run by executeComp or
 * executeCompNew. A lookup table needs its compositor first, because the compositor holds a
 * reference to it.
 */
#include "Tarnel/CompositeHelpers.h"

#include <memory>
#include <sstream>
#include <string>

#include <Base/Allocator.h>
#include <Base/Error.h>
#include <HostFile.h>
#include <Lut/CubeIoFunc.h>
#include <Lut/Lut.h>

#include "Composite/CompositeNode.h"
#include "Composite/Compositor.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "PostEffect/NormalizationFilter.h"
#include "Renderer/RenderContextNode.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ApiNodes.h"

namespace Tarnel
{
namespace
{
// Returns void so that a void lambda can write "return fail()"; a lambda with a result calls it
// and then returns its own 0 or null.
void fail() { s_error.m_code = 1; }

CompositeNodeBase* compositeNode(Node* node) { return nodeAs<CompositeNodeBase>(node, NODE_COMPOSITOR); }

// The first device of the interface; null (the CPU) when it has none.
kvn::Device* firstDevice(const ApiImpl* impl)
{
    const DeviceList& devices = impl->getDevices();
    return devices.getSize() ? devices[0] : nullptr;
}

// The input names of a composite type; a type without a row has none.
const CompParamNames* namesOf(const CompositeNodeBase& node)
{
    // The result points into the shared map and is not a copy.
    const auto row = Compositor::s_paramMap.find(node.getNodeType());
    return row == Compositor::s_paramMap.end() ? nullptr : &row->second;
}
} // namespace

Node* createCompCtxt(Api* api)
{
    return apiEntry([&]() -> Node* {
        if (!api || !api->getImpl())
            return nullptr;
        return new Compositor(firstDevice(api->getImpl()));
    });
}

Node* createCompNode(const char*, int type)
{
    return apiEntry([&]() -> Node* {
        const auto entry = Compositor::s_paramMap.find(type);
        if (entry == Compositor::s_paramMap.end() || !entry->second.m_create)
            return nullptr;
        // The requested type is written over the factory's below, and later lookups and type tests
        // go by it. An exposure node therefore ignores an operation passed to setCompInput, which
        // tests for CNODE_ARITHMETIC.
        CompositeNodeBase* node = entry->second.m_create();
        // Exposure and contrast are made by the arithmetic class but keep
        // their own type, which names no inputs.
        node->m_nodeType = static_cast<CompNodeType>(type);
        return node;
    });
}

int getNumCompInputs(Node* node)
{
    return apiEntry([&]() -> int {
        CompositeNodeBase* composite = compositeNode(node);
        if (!composite)
        {
            fail();
            return 0;
        }
        return composite->getNConnections();
    });
}

const char* getCompInput(Node* node, int index)
{
    return apiEntry([&]() -> const char* {
        CompositeNodeBase* composite = compositeNode(node);
        if (!composite)
        {
            fail();
            return nullptr;
        }
        // The bound is the fixed slot count, not the node's own input count, and missing it sets
        // no error code.
        if (index < 0 || index >= CompositeNodeBase::kNumSlots)
            return nullptr;
        const CompParamNames* names = namesOf(*composite);
        // An empty text stands for a valid index without a name, which keeps it distinct from the
        // null of a bad index.
        return names ? names->m_names[index] : "";
    });
}

void setCompInput(Node* node, const char* name, Node* input)
{
    apiEntryVoid([&] {
        CompositeNodeBase* composite = compositeNode(node);
        if (!composite || !input)
            return fail();
        // Frame buffers and lookup tables are outside objects: only the node
        // type that reads them keeps them, by pointer.
        if (input->getType() == NODE_FRAME_BUFFER)
        {
            // The name is not looked at for a frame buffer: it goes to pointer slot 0 whatever the
            // caller passed.
            if (composite->getNodeType() == CNODE_FRAMEBUFFER)
                if (auto* frameBuffer = dynamic_cast<FrameBufferBase*>(input))
                    composite->setPointer(0, frameBuffer);
            return;
        }
        // Tables are recognised by class, and this test must stay ahead of the composite check
        // below, which ends in code 1 for other nodes.
        if (auto* lut = dynamic_cast<Lut*>(input))
        {
            const CompParamNames* names = namesOf(*composite);
            if (composite->getNodeType() == CNODE_LUT && names && names->slotOf(name) == 0)
                composite->setPointer(0, lut);
            return;
        }
        auto* child = compositeNode(input);
        if (!child)
            return fail();
        const CompParamNames* names = namesOf(*composite);
        // A type without a row gives -1, the same path as an unknown name: nothing is connected
        // and no code is set.
        const int slot = names ? names->slotOf(name) : -1;
        if (slot >= 0)
            composite->connectInput(slot, child);
    });
}

// The name is ignored; the node's type alone decides where the value goes.
void setCompInput1u(Node* node, const char*, uint32_t value)
{
    apiEntryVoid([&] {
        CompositeNodeBase* composite = compositeNode(node);
        if (!composite)
            return fail();
        // The normalise node's AOV type is its input 1 ("aovtype").
        if (composite->getNodeType() == CNODE_NORMALIZE)
            composite->setValue(1, value);
    });
}

void setCompInput(Node* node, float x, float y, float z, float w)
{
    apiEntryVoid([&] {
        CompositeNodeBase* composite = compositeNode(node);
        if (!composite)
            return fail();
        if (composite->getNodeType() != CNODE_CONSTANT)
            return;
        // Inputs 0 to 3 take x, y, z and w in that order, so (0.5, 0, 0, 1) puts 0.5 in input 0
        // and 1 in input 3.
        const float values[4] = {x, y, z, w};
        for (int i = 0; i < 4; ++i)
            composite->setFloat(i, values[i]);
    });
}

void setCompInput(Node* node, uint32_t value)
{
    apiEntryVoid([&] {
        CompositeNodeBase* composite = compositeNode(node);
        if (!composite)
            return fail();
        // The arithmetic node's operation is its input 4 ("op").
        if (composite->getNodeType() == CNODE_ARITHMETIC)
            composite->setValue(4, value);
    });
}

void executeComp(Api* api, Node* node, Node* frameBuffer)
{
    apiEntryVoid([&] {
        CompositeNodeBase* composite = compositeNode(node);
        if (!composite || !isKind(frameBuffer, NODE_FRAME_BUFFER) || !api || !api->getImpl())
            return fail();
        auto* output = dynamic_cast<FrameBufferBase*>(frameBuffer);
        if (!output)
            return;
        // The reference holds the compositor until the lambda ends, so it is also released when
        // execute throws.
        NodeRef<Compositor> compositor(new Compositor(firstDevice(api->getImpl())));
        compositor->execute(composite, output);
    });
}

void executeCompNew(Node* compositorNode, Node* node, Node* frameBuffer)
{
    apiEntryVoid([&] {
        auto* compositor = dynamic_cast<Compositor*>(compositorNode);
        // A wrong compositor returns without a code, while a wrong node or frame buffer below sets
        // code 1.
        if (!compositor)
            return;
        CompositeNodeBase* composite = compositeNode(node);
        auto* output = isKind(frameBuffer, NODE_FRAME_BUFFER) ? dynamic_cast<FrameBufferBase*>(frameBuffer) : nullptr;
        if (!composite || !output)
            return fail();
        compositor->execute(composite, output);
    });
}

Node* createLutFromData(Node* compositorNode, std::istream& stream)
{
    return apiEntry([&]() -> Node* {
        auto* compositor = dynamic_cast<Compositor*>(compositorNode);
        if (!compositor)
        {
            fail();
            return nullptr;
        }
        int2 size{0, 0};
        CubeIoFunc reader;
        struct Samples
        {
            // The samples go back to the allocator they came from; a plain delete would not match
            // it.
            void operator()(float4* p) const { DefaultAllocator::getInstance().deallocate(p); }
        };
        std::unique_ptr<float4, Samples> samples(reader.loadFromData(stream, size));
        if (!samples)
            return nullptr;
        // Held by a reference during loading, so a failed load frees the table on return.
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
    // Only a regular file is read (HostFile): a FIFO or a device fails like
    // a missing file.
    std::string text;
    if (!ReadHostFile(path, text))
    {
        // An unreadable file leaves the error record empty; the null result is the only sign of
        // it.
        s_error.clear();
        return nullptr;
    }
    std::istringstream file(std::move(text));
    // The compositor is checked in there, after the file has been read, so code 1 for a wrong one
    // needs a readable file.
    return createLutFromData(compositor, file);
}
} // namespace Tarnel
