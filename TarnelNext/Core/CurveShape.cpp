/*
 * Owns the strand segments and the trees built over them. Each compile replaces the trees and
 * takes the local box from the new binary tree, so it has to run again after the segments change.
 */
#include "Core/CurveShape.h"

#include "Common/EnvVariable.h"
#include "Common/LogWriter.h"
#include "Core/Options.h"
#include "Core/Utils/CurveUtils/CurveBVH.h"
#include "Core/Utils/CurveUtils/CurveBVH4.h"

#include <Base/ShapeType.h>

#include <new>

namespace TarnelNext
{
CurveShape::CurveShape(uint32_t id)
    : ShapeBase(Tarnel::SHAPE_CURVE, id)
{
}

CurveShape::~CurveShape() { dropTrees(); }

void CurveShape::dropTrees()
{
    // The pointers are nulled as well as freed, so the destructor can run this again after a
    // failed compile.
    delete m_bvh4;
    m_bvh4 = nullptr;
    delete m_bvh;
    m_bvh = nullptr;
}

int CurveShape::compile(const Options* options)
{
    if (m_curves.isEmpty())
    {
        m_localAabb = Aabb();
        return 0;
    }
    try
    {
        CurveBVH::calculateBoundingCylinder(m_curves.getPtr(), static_cast<uint32_t>(m_curves.getSize()));
        // Built before the old tree is deleted: if the constructor throws, m_bvh still points to a
        // live tree, which the handler frees.
        auto* bvh = new CurveBVH(&m_curves);
        delete m_bvh;
        m_bvh = bvh;
        m_localAabb = m_bvh->getTotalAabb();
        if ((options && options->m_useRtHw) || EnvVariable::isDefined("TNN_HWI_DEBUG"))
        {
            auto* bvh4 = new CurveBVH4();
            delete m_bvh4;
            // The member takes the tree before build runs, so dropTrees frees it if build runs out
            // of memory.
            m_bvh4 = bvh4;
            m_bvh4->build(m_bvh->getTree());
        }
        else
        {
            // A four-wide tree of an earlier compile would name segments
            // that may no longer exist.
            delete m_bvh4;
            m_bvh4 = nullptr;
        }
    }
    catch (const std::bad_alloc&)
    {
        // The binary tree may already be new when the four-wide one fails; both go, so no
        // mismatched pair remains.
        dropTrees();
        m_localAabb = Aabb();
        LogWriter::getInstance().print(LOG_ERROR, "curve shape: out of memory building the curve BVH\n");
        return -1;
    }
    return 0;
}

void CurveShape::getUsedMaterials(std::set<const void*>& materials, std::set<const void*>&) const
{
    if (m_material) materials.insert(m_material);
}

const CurveBVHBuffer* CurveShape::getCurveBVHBuffer() const { return m_bvh; }

const CurveBVHBuffer* CurveShape::getCurveBVH4Buffer() const { return m_bvh4; }
} // namespace TarnelNext
