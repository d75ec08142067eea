// Node creation of data buffers, lookup tables, curves and sparse grids.
#include <climits>
#include <cstdint>
#include <cstring>
#include <sstream>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/Api.h"
#include "Tarnel/CompositeHelpers.h"

namespace Tarnel
{
namespace
{
constexpr const char* kCannotCreateCurve = "Tarnel: Can't create Curve Tarnel object";
} // namespace

// Turns the core's buffer description into one engine call and keeps the resulting engine object
// on the node.
void Renderer::createBuffer(Node* node)
{
    SGPropertySet& p = node->properties;
    const auto desc = p.GetProperty<kzr_buffer_desc>(KZR_BUFFER_DESC);
    const SGByteArray data = p.GetProperty<SGByteArray>(KZR_BUFFER_DATA);
    // The engine call takes the element type as a number, 0 for int32 and 1 for float32. Any other
    // type throws before an engine object is made.
    int type = 0;
    if (desc.element_type == KZR_BUFFER_ELEMENT_TYPE_INT32)
        type = 0;
    else if (desc.element_type == KZR_BUFFER_ELEMENT_TYPE_FLOAT32)
        type = 1;
    else
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "wrong desc.element_type", m_contextNode);
    // Elements and channels travel separately: nb_element 100 with element_channel_size 3 goes out
    // as 100 and 3, not as 300.
    EngineNode* buffer = m_api->createBuffer("buffer", data.get(), static_cast<int>(desc.nb_element), type,
                                             static_cast<int>(desc.element_channel_size));
    p.AddProperty(kEngineNodeKey, buffer);
}

// Builds the table from text held on the node, or from a file when that text is empty. If both are
// set, the text wins and the file name isn't read. Inside this method the free function needs its
// Tarnel:: prefix, since a plain createLut would find this member.
void Renderer::createLut(Node* node)
{
    SGPropertySet& p = node->properties;
    const SGString& text = p.GetProperty<SGString>(KZR_LUT_DATA);
    EngineNode* lut = nullptr;
    if (!text.empty())
    {
        std::istringstream stream(text);
        lut = createLutFromData(m_compositingContext, stream);
    }
    else
        lut = Tarnel::createLut(m_compositingContext, p.GetProperty<SGString>(KZR_LUT_FILENAME).c_str());
    // Both ways of loading report failure as null, so one test covers them, and it runs before the
    // node is given the property.
    if (!lut)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "not able to create LUT", m_contextNode);
    p.AddProperty(kEngineNodeKey, lut);
}

void Renderer::createCurve(Node* node)
{
    SGPropertySet& p = node->properties;
    const SGByteArray points = p.GetProperty<SGByteArray>(KZR_CURVE_CONTROLPOINTS_DATA);
    const SGByteArray indices = p.GetProperty<SGByteArray>(KZR_CURVE_INDICES_DATA);
    const SGIntArray segments = p.GetProperty<SGIntArray>(KZR_CURVE_SEGMENTS_PER_CURVE);
    const SGFloatArray radii = p.GetProperty<SGFloatArray>(KZR_CURVE_RADIUS);
    // UVs and segment counts are not part of the null test below; a null array of either is handed
    // to the engine as null.
    const SGFloatArray uvs = p.GetProperty<SGFloatArray>(KZR_CURVE_UV);
    // The engine counts in int; a curve without points, indices or radii
    // has nothing to trace. Both are refused here rather than passed on.
    const uint64_t pointCount = p.GetProperty<SGUInt64>(KZR_CURVE_CONTROLPOINTS_COUNT);
    const uint32_t curveCount = p.GetProperty<SGUInt>(KZR_CURVE_COUNT_CURVE);
    // The limits come before the casts to int: 2147483647 passes, while 2147483648 would no longer
    // fit and is refused.
    if (pointCount > static_cast<uint64_t>(INT_MAX) || curveCount > static_cast<uint32_t>(INT_MAX) ||
        !points.get() || !indices.get() || !radii.get())
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kCannotCreateCurve, m_contextNode);
    EngineNode* curve = m_api->createCurve(
        "", reinterpret_cast<const float*>(points.get()), static_cast<int>(pointCount),
        p.GetProperty<SGInt>(KZR_CURVE_CONTROLPOINTS_STRIDE), reinterpret_cast<const int*>(indices.get()),
        static_cast<int>(curveCount), segments.get(), radii.get(), uvs.get(),
        (p.GetProperty<SGUInt>(KZR_CURVE_CREATION_FLAG) & 1u) != 0);
    // An index past the control points is the engine's to find.
    TARNEL_APPLY_CHECK(kCannotCreateCurve, m_contextNode);
    // Stored only after the engine check, so a refused curve throws and leaves the node without
    // this property or a material description.
    p.AddProperty(kEngineNodeKey, curve);
    CreateMatDescForShape(node, nullptr);
}

// Checks the description, makes the volume at full size, writes the listed cells one by one, then
// compiles it and stores it on the node.
void Renderer::createGrid(Node* node)
{
    Api& api = *m_api;
    SGPropertySet& p = node->properties;
    const uint64_t sizeX = p.GetProperty<SGUInt64>(KZR_GRID_SIZE_X);
    const uint64_t sizeY = p.GetProperty<SGUInt64>(KZR_GRID_SIZE_Y);
    const uint64_t sizeZ = p.GetProperty<SGUInt64>(KZR_GRID_SIZE_Z);
    const SGByteArray values = p.GetProperty<SGByteArray>(KZR_GRID_DATA);
    const SGByteArray cells = p.GetProperty<SGByteArray>(KZR_GRID_INDICES);
    // A count of 0 needs no arrays: the data test is skipped, the loop doesn't run and the empty
    // volume is still compiled. Otherwise the byte size is divided by 4 for the float values, so
    // 40 bytes serve 10 cells and 11 are refused. Dividing can't overflow as multiplying the count
    // could.
    const uint64_t cellCount = p.GetProperty<SGUInt64>(KZR_GRID_INDICES_COUNT);
    const auto topology = p.GetProperty<kzr_grid_indices_topology>(KZR_GRID_INDICES_TOPOLOGY);
    // A linear record is one 64-bit cell number; a triple is three 32-bit coordinates. Signed and
    // unsigned forms are read from the same bytes in the same way.
    const bool linear = topology == KZR_GRID_INDICES_TOPOLOGY_I_U64 || topology == KZR_GRID_INDICES_TOPOLOGY_I_S64;
    const bool triples =
        topology == KZR_GRID_INDICES_TOPOLOGY_XYZ_U32 || topology == KZR_GRID_INDICES_TOPOLOGY_XYZ_S32;
    if (!linear && !triples)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "OnNodeCreate Grid bad indicesTopology", m_contextNode);
    // Every listed cell needs its index record and its value.
    if (cellCount && (!values || !cells || p.GetProperty<SGUInt64>(KZR_GRID_DATA_SIZEBYTE) / 4 < cellCount))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "OnNodeCreate Grid bad data", m_contextNode);

    EngineNode* volume =
        api.createVolume(static_cast<int>(sizeX), static_cast<int>(sizeY), static_cast<int>(sizeZ));
    // Grids can only fail here when the engine cannot make them at all; that
    // is reported rather than leaving the node silently without a volume.
    if (!volume)
        TARNEL_APPLY_CHECK("OnNodeCreate Grid", m_contextNode);
    const auto* values32 = reinterpret_cast<const float*>(values.get());
    const uint64_t xy = sizeX * sizeY;
    // The volume is tested again so that nothing is written through a null one if the check above
    // returns.
    for (uint64_t i = 0; i < cellCount && volume; ++i)
    {
        uint64_t x = 0, y = 0, z = 0;
        if (linear)
        {
            // x runs fastest, then y, then z. In a grid 4 wide and 3 high a slice has 12 cells, so
            // number 29 gives z 2 with 5 left over, hence x 1 and y 1.
            uint64_t n = 0;
            std::memcpy(&n, cells.get() + 8 * i, sizeof n);
            // Signed indices are divided as unsigned numbers too.
            x = xy ? (n % xy) % sizeX : 0;
            // A slice of zero cells would divide by zero, so the coordinates fall back to 0. A
            // nonzero slice also means sizeX is nonzero.
            y = xy ? (n % xy) / sizeX : 0;
            z = xy ? n / xy : 0;
        }
        else
        {
            uint32_t xyz[3];
            // Records are 12 bytes apart in a plain byte array; copying them out makes no demand
            // on its alignment.
            std::memcpy(xyz, cells.get() + 12 * i, sizeof xyz);
            x = xyz[0];
            y = xyz[1];
            z = xyz[2];
        }
        // Values follow the order of the index list, not the grid: value i belongs to record i.
        api.setVolume(volume, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z), values32 + i);
    }
    // Compiling comes once, after the last cell is written.
    if (volume)
        api.compileVolume(volume);
    p.AddProperty(kEngineNodeKey, volume);
}
} // namespace Tarnel
