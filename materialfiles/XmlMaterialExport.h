#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KZRStringIDMapper.h"
#include "MaterialToolCoreCalls.h"

// One object of the material graph as it is written: a material node or an
// image (type "INPUT_TEXTURE"), its unique name in the file and its rows.
struct KZRTOOLS_NODE_EXPORT_DEFINE
{
    struct KZRTOOLS_MATERIAL_PARAM_EXPORT_DEFINE
    {
        std::string name;
        std::string type;  // "float4", "uint", "connection", "file_path" or "float"
        std::string value; // already formatted
    };

    std::string name;
    std::string type;
    kzr_material_node_t materialNode = nullptr;
    kzr_image_t image = nullptr;
    std::vector<KZRTOOLS_MATERIAL_PARAM_EXPORT_DEFINE> params;
};

// The objects of one export, keyed by handle, in the order they were
// completed (an object after everything it reaches), which is the order of
// the blocks in the file. `walking` holds the material nodes whose inputs are
// being walked, so that a graph that reaches a node from itself is refused.
struct XmlExportTable
{
    std::unordered_map<const void*, KZRTOOLS_NODE_EXPORT_DEFINE> records;
    std::vector<const void*> order;
    std::unordered_set<const void*> walking;
};

// The names handed out in one export. Beside the set it keeps, per base, the
// counter below which every candidate is known taken: names are only ever
// added, so the search for the next free one resumes there instead of
// counting from 0 again (a graph of many nodes of one name stays linear).
struct XmlExportNameSet : std::unordered_set<std::string>
{
    std::unordered_map<std::string, long long> nextCounter;
};

// Hands out `base` (or "node" when it is empty), else the first of base0,
// base1, ... that the set does not hold yet, and enters it into the set.
void GiveUniqueNodeName(XmlExportNameSet& names, const std::string& base, std::string& out);

// Records `node` and, before it, every node and image it reaches. Failures
// are raised as a kzr_status value.
void XMLExporter_fillMaterialList(MaterialToolCoreCalls& core, kzr_material_node_t node, XmlExportTable& table,
                                  KZRStringIDMapper& mapper, XmlExportNameSet& names);

// Records one image under a name made from "img". Failures are raised as a
// kzr_status value.
void XMLExporter_fillImageList(MaterialToolCoreCalls& core, kzr_image_t image, XmlExportTable& table,
                               KZRStringIDMapper& mapper, XmlExportNameSet& names);

// The whole file text of a walked export table.
std::string WriteXmlMaterialText(const XmlExportTable& table, const std::string& materialName,
                                 const std::string& closureName, const std::string* displacementName);

// A name or value the file format cannot carry; `text` says which.
struct XmlExportRefusal
{
    std::string text;
};

// The whole export: walks the graphs, then writes the file. Returns 0, the
// first failing query's status, KZR_ERROR_INTERNAL_ERROR for a malformed or
// cyclic graph or a null argument, KZR_ERROR_INVALID_PARAMETER for a name
// holding a control character XML 1.0 cannot carry (its text in `errorText`
// when given), KZR_ERROR_IO_ERROR when the file cannot be written (a partly
// written file is removed). Nothing is written before the whole text is made.
kzr_status ExportXmlMaterial(MaterialToolCoreCalls& core, kzr_material_node_t closure,
                             kzr_material_node_t displacement, const char* path, const char* materialName,
                             std::string* errorText = nullptr);
