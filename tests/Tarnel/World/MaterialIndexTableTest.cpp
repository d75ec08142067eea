// The pass's material record table gives what the material system's own
// search gives, for few descriptions and for many (one slot per key), and
// for more than its slot table takes (hashed).
#include <gtest/gtest.h>

#include <vector>

#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "World/cpu/MaterialIndexTable.h"

namespace
{
using Tarnel::GraphMaterialSystem;
using Tarnel::MaterialNode;
using Tarnel::RtEmbreePtImpl::MaterialIndexTable;

// Every description of the system, null and a node that is no description
// find the same record in the table as by indexOf.
void expectSameAsSystem(const GraphMaterialSystem& materials, const std::vector<const void*>& probes)
{
    const MaterialIndexTable table(&materials);
    for (const void* probe : probes) EXPECT_EQ(table.of(probe), materials.indexOf(probe)) << probe;
}

TEST(MaterialIndexTable, FindsTheRecordTheSystemFinds)
{
    for (const int extra : {0, 1, 3, 40, 3000})
    {
        SCOPED_TRACE(extra);
        GraphMaterialSystem materials;
        std::vector<const void*> probes = {nullptr};
        MaterialNode* closure = materials.createMaterial("d", Tarnel::BRDF_LAMBERT);
        probes.push_back(closure); // a node, not a description
        for (int i = 0; i < extra; ++i)
            probes.push_back(materials.createMaterialDesc(("m" + std::to_string(i)).c_str(), closure, nullptr, 1.f));
        for (uint64_t i = 0; i < materials.getGraphMaterialDescCount(); ++i)
            probes.push_back(static_cast<const MaterialNode*>(materials.getGraphMaterialDescAt(i)));
        expectSameAsSystem(materials, probes);
        if (extra > 0)
        {
            // The last description made is found at its own position.
            EXPECT_EQ(MaterialIndexTable(&materials).of(probes[probes.size() - 1]),
                      materials.getGraphMaterialDescCount() - 1);
        }
    }
}

TEST(MaterialIndexTable, WithoutSystemNothingIsFound)
{
    const MaterialIndexTable table(nullptr);
    int any = 0;
    EXPECT_EQ(table.of(nullptr), MaterialIndexTable::kNotFound);
    EXPECT_EQ(table.of(&any), MaterialIndexTable::kNotFound);
}
} // namespace
