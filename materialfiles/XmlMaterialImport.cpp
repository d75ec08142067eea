/*
 * Turns an XML material file into material nodes and images through core calls. Run drives passes
 * whose order matters: ReadNode makes one record per node element and only notes its connections,
 * IndexRecords maps names to records, ScaleTiledTextureCoordinates adds extra nodes for tiled
 * images, and ConnectAndFinish resolves the noted connections. Deferring the links lets a node
 * refer to one that comes later in the file. The passes share the caller's result vectors, which
 * are filled in place. Failures are thrown, and ImportXmlMaterial turns them into the returned
 * status.
 */
#include "XmlMaterialImport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <tinyxml2.h>

#include "HostFile.h"
#include "KZRStringIDMapper.h"
#include "XmlNumberText.h"

namespace {

constexpr uint32_t kNoType = 0xFFFFFFFFu;
constexpr const char* kImageNodeType = "INPUT_TEXTURE";
constexpr const char* kUberNodeType = "UBER";
constexpr uint32_t kArithmeticMultiply = 2;
constexpr uint32_t kLookupTextureCoordinate = 0;

// Throws the status itself as the exception; ImportXmlMaterial catches that type and returns the
// value unchanged. Calls without an argument report a broken format as KZR_ERROR_INTERNAL_ERROR.
[[noreturn]] void Fail(kzr_status status = KZR_ERROR_INTERNAL_ERROR)
{
    throw status;
}

void Check(kzr_status status)
{
    if (status != KZR_SUCCESS)
        Fail(status);
}

bool Is(const char* text, const char* expected)
{
    return text && std::strcmp(text, expected) == 0;
}

const char* RequiredAttribute(const tinyxml2::XMLElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    if (!value)
        Fail();
    return value;
}

// An element child with the given name, else the format is broken.
const tinyxml2::XMLElement& RequireElement(const tinyxml2::XMLNode* node, const char* name)
{
    // A null node fails too, so callers can pass FirstChild or NextSibling unchecked. A comment is
    // a node but no element, so an XML comment between two node elements ends the import.
    const tinyxml2::XMLElement* element = node ? node->ToElement() : nullptr;
    if (!element || !Is(element->Name(), name))
        Fail();
    return *element;
}

// A float as the format writes it: leading blanks allowed, trailing text
// ignored; no number (or one out of range) ends the import.
float ReadFloatValue(const char* text)
{
    size_t consumed = 0;
    return ReadXmlFloat(text, consumed);
}

bool DiffersFromOne(float value)
{
    return !(value == 1.0f); // NaN differs
}

bool IsTextureEntry(const KZR_TOOL_NODE_MATERIAL_IMPORTED& record)
{
    return record.materialNode == nullptr;
}

class Importer
{
public:
    Importer(MaterialToolCoreCalls& core, const XmlImportRequest& request, const XmlImportResults& results)
        : m_core(core), m_request(request), m_results(results)
    {
    }

    void Run()
    {
        // Reset before anything can fail, so results of an earlier import do not mix with this
        // one. ReadNode relies on -1 to notice a second match.
        m_results.closureIndex = -1;
        m_results.nodes.clear();
        m_results.auxiliaryNodes.clear();
        m_results.displacementIndex = -1;

        // Only a regular file is read (HostFile): a FIFO or device path fails
        // like a missing file instead of blocking or reading without end.
        std::string text;
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        if (!m_request.xmlPath || !ReadHostFile(m_request.xmlPath, text) ||
            document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
            Fail();
        // The first top-level node is the declaration in files the exporter
        // writes; it is skipped whatever it is.
        const tinyxml2::XMLNode* first = document.FirstChild();
        const tinyxml2::XMLElement& material = RequireElement(first ? first->NextSibling() : nullptr, "material");
        RequiredAttribute(material, "name");
        // Compared as text: "10" passes, while "10.0" or "010" is refused.
        if (!Is(RequiredAttribute(material, "version_exporter"), "10"))
            Fail();
        RequiredAttribute(material, "version_kzr");
        m_closureName = RequiredAttribute(material, "closure_node");
        if (const char* displacement = material.Attribute("displacement_node"))
            m_displacementName = displacement;

        const tinyxml2::XMLElement& description = RequireElement(material.FirstChild(), "description");
        int position = 0;
        // The position counts node elements from 0 and ReadNode appends one record per call, so a
        // position is also that record's index in nodes. The description element is not counted.
        for (const tinyxml2::XMLNode* child = description.NextSibling(); child; child = child->NextSibling())
            ReadNode(RequireElement(child, "node"), position++);

        IndexRecords();
        ScaleTiledTextureCoordinates();
        ConnectAndFinish();
        // Only ReadNode sets closureIndex, so -1 here means that no node carried the closure_node
        // name. A displacement name without a match is no error and leaves displacementIndex at
        // -1.
        if (m_results.closureIndex == -1)
            Fail();
    }

private:
    // The position of the first record under each name, so that connections
    // find their targets in constant time whatever the number of nodes.
    void IndexRecords()
    {
        // If a name is used at positions 1 and 4, try_emplace keeps 1 and ignores 4, so
        // connections to that name go to record 1.
        const auto& records = m_results.nodes;
        m_firstRecord.reserve(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            m_firstRecord.try_emplace(records[i].name, i);
    }

    // The first record of that name, else the format is broken.
    const KZR_TOOL_NODE_MATERIAL_IMPORTED& FindRecord(const std::string& name) const
    {
        const auto found = m_firstRecord.find(name);
        if (found == m_firstRecord.end())
            Fail();
        return m_results.nodes[found->second];
    }

    void ReadNode(const tinyxml2::XMLElement& element, int position)
    {
        const std::string name = RequiredAttribute(element, "name");
        const std::string type = RequiredAttribute(element, "type");
        // A repeated closure or displacement name would make the index ambiguous, so it is
        // refused. Other names may repeat.
        if (name == m_closureName) {
            if (m_results.closureIndex != -1)
                Fail();
            m_results.closureIndex = position;
        }
        // An empty displacement_node attribute counts as none, so a node with an empty name is not
        // taken for it.
        if (m_displacementName && !m_displacementName->empty() && name == *m_displacementName) {
            if (m_results.displacementIndex != -1)
                Fail();
            m_results.displacementIndex = position;
        }

        KZR_TOOL_NODE_MATERIAL_IMPORTED record;
        record.name = name;
        const bool texture = type == kImageNodeType;
        const bool uber = type == kUberNodeType;
        uint32_t nodeType = 0;
        // UBER is mapped here without asking the mapper. A texture keeps 0, which passes the
        // kNoType test, and gets no material node; IsTextureEntry later tells it apart by that
        // null handle.
        if (uber)
            nodeType = KZR_MATERIAL_NODE_UBERV2;
        else if (!texture)
            nodeType = static_cast<uint32_t>(m_mapper.KZRMaterialType_string_to_id(type));
        if (nodeType == kNoType)
            Fail();
        record.nodeType = static_cast<kzr_material_node_type>(nodeType);
        if (!texture) {
            Check(m_core.MaterialSystemCreateNode(m_request.materialSystem, record.nodeType, &record.materialNode));
            Check(m_core.ObjectSetName(record.materialNode, name.c_str()));
        }

        for (const tinyxml2::XMLNode* child = element.FirstChild(); child; child = child->NextSibling()) {
            const tinyxml2::XMLElement& param = RequireElement(child, "param");
            const std::string paramName = RequiredAttribute(param, "name");
            const std::string paramType = RequiredAttribute(param, "type");
            const std::string value = RequiredAttribute(param, "value");
            if (texture)
                ReadTextureParam(record, paramName, paramType, value);
            else if (uber && paramName == "displacement") {
                // The displacement of an UBER node is not set as an input: its target name is
                // kept, and ConnectAndFinish turns it into displacementIndex. With several of
                // them, the last one read counts.
                if (paramType != "connection")
                    Fail();
                m_displacementTarget = value;
            } else
                ReadNodeParam(record, paramName, paramType, value);
        }
        m_results.nodes.push_back(std::move(record));
    }

    void ReadTextureParam(KZR_TOOL_NODE_MATERIAL_IMPORTED& record, const std::string& name, const std::string& type,
                          const std::string& value)
    {
        if (name == "path" && type == "file_path") {
            if (!m_request.resourceFolder)
                Fail();
            // Joined without a separator: folder "maps/" and value "wood.png" give
            // "maps/wood.png", while "maps" gives "mapswood.png". The image name and the record's
            // path hold the value alone.
            const std::string path = std::string(m_request.resourceFolder) + value;
            kzr_image_t image = nullptr;
            Check(m_core.ContextCreateImageFromFile(m_request.context, path.c_str(), &image));
            Check(m_core.ObjectSetName(image, value.c_str()));
            record.image = image;
            record.path = value;
        } else if (type == "float" && name == "gamma")
            record.gamma = ReadFloatValue(value.c_str());
        else if (type == "float" && name == "tiling_u")
            record.tilingU = ReadFloatValue(value.c_str());
        else if (type == "float" && name == "tiling_v")
            record.tilingV = ReadFloatValue(value.c_str());
        else
            Fail();
    }

    // Numbers are set on the node at once, but a connection is only noted, since its target may
    // not have been read yet. The pair holds the target's name first, then the name of the input
    // it feeds.
    void ReadNodeParam(KZR_TOOL_NODE_MATERIAL_IMPORTED& record, const std::string& name, const std::string& type,
                       const std::string& value)
    {
        if (type == "uint") {
            bool ok = false;
            const kzr_uint number = kzrxUintFromXMLString(value, ok);
            Check(m_core.MaterialNodeSetInputUByKey(record.materialNode, m_mapper.KZRMaterialInput_string_to_id(name),
                                                    number));
        } else if (type == "connection") {
            record.connections.push_back({value, {name, 0}});
        } else if (type == "float4") {
            bool ok = false;
            // The text "1,2,3" has two commas instead of three, so ok stays false and the import
            // fails; a component that is no number throws instead.
            const kzrx_float4 v = kzrx4FloatFromXMLString(value, ok);
            if (!ok)
                Fail();
            Check(m_core.MaterialNodeSetInputFByKey(record.materialNode, m_mapper.KZRMaterialInput_string_to_id(name),
                                                    v.x, v.y, v.z, v.w));
        } else
            Fail();
    }

    // A node of the auxiliary list, named after its own handle.
    kzr_material_node_t CreateAuxiliaryNode(kzr_material_node_type type)
    {
        kzr_material_node_t node = nullptr;
        Check(m_core.MaterialSystemCreateNode(m_request.materialSystem, type, &node));
        char name[64];
        std::snprintf(name, sizeof name, "node_autoname_0x%p", static_cast<void*>(node));
        Check(m_core.ObjectSetName(node, name));
        m_results.auxiliaryNodes.push_back(node);
        return node;
    }

    // An image texture fed by a tiled texture entry reads its image at the
    // texture coordinates multiplied by the tiling.
    void ScaleTiledTextureCoordinates()
    {
        // The new nodes go to the auxiliary list, so nodes does not grow while the loop holds a
        // reference into it, and closureIndex and displacementIndex keep their meaning.
        auto& records = m_results.nodes;
        for (size_t i = 0; i < records.size(); ++i) {
            if (!records[i].materialNode || records[i].nodeType != KZR_MATERIAL_NODE_IMAGE_TEXTURE)
                continue;
            for (size_t c = 0; c < records[i].connections.size(); ++c) {
                const KZR_TOOL_NODE_MATERIAL_IMPORTED& target = FindRecord(records[i].connections[c].first);
                if (!IsTextureEntry(target) || !target.image ||
                    !(DiffersFromOne(target.tilingU) || DiffersFromOne(target.tilingV)))
                    continue;
                const float tilingU = target.tilingU, tilingV = target.tilingV;
                const kzr_material_node_t lookup = CreateAuxiliaryNode(KZR_MATERIAL_NODE_INPUT_LOOKUP);
                Check(m_core.MaterialNodeSetInputUByKey(lookup, KZR_MATERIAL_INPUT_VALUE, kLookupTextureCoordinate));
                // With a tiling of 2 by 3, the coordinate (0.25, 0.5) becomes (0.5, 1.5); the
                // other two components are multiplied by 0.
                const kzr_material_node_t multiply = CreateAuxiliaryNode(KZR_MATERIAL_NODE_ARITHMETIC);
                Check(m_core.MaterialNodeSetInputUByKey(multiply, KZR_MATERIAL_INPUT_OP, kArithmeticMultiply));
                Check(m_core.MaterialNodeSetInputNByKey(multiply, KZR_MATERIAL_INPUT_COLOR0, lookup));
                Check(m_core.MaterialNodeSetInputFByKey(multiply, KZR_MATERIAL_INPUT_COLOR1, tilingU, tilingV, 0.0f,
                                                        0.0f));
                Check(m_core.MaterialNodeSetInputNByKey(records[i].materialNode, KZR_MATERIAL_INPUT_UV, multiply));
            }
        }
    }

    void ConnectAndFinish()
    {
        auto& records = m_results.nodes;
        for (size_t i = 0; i < records.size(); ++i) {
            KZR_TOOL_NODE_MATERIAL_IMPORTED& record = records[i];
            // This runs after ReadNode, so it overrides an index taken from displacement_node. If
            // several records have the name, the last one stays.
            if (m_displacementTarget && record.name == *m_displacementTarget)
                m_results.displacementIndex = static_cast<int>(i);
            if (record.image && DiffersFromOne(record.gamma))
                Check(m_core.ImageSetGamma(record.image, record.gamma));
            for (const auto& connection : record.connections) {
                const KZR_TOOL_NODE_MATERIAL_IMPORTED& target = FindRecord(connection.first);
                if (!record.materialNode)
                    Fail();
                const kzr_material_node_input input = m_mapper.KZRMaterialInput_string_to_id(connection.second.first);
                // A material node is linked as a node, while a texture entry hands over its image.
                // A texture entry that had no path param has neither and fails.
                if (target.materialNode)
                    Check(m_core.MaterialNodeSetInputNByKey(record.materialNode, input, target.materialNode));
                else if (target.image)
                    Check(m_core.MaterialNodeSetInputImageDataByKey(record.materialNode, input, target.image));
                else
                    Fail();
            }
        }
    }

    MaterialToolCoreCalls& m_core;
    const XmlImportRequest& m_request;
    // The const covers only the struct: its members are references, so the caller's variables are
    // still written through it.
    const XmlImportResults& m_results;
    KZRStringIDMapper m_mapper;
    std::string m_closureName;
    std::optional<std::string> m_displacementName;
    std::optional<std::string> m_displacementTarget;
    // The keys are views of the names stored in the result records. After IndexRecords no record
    // may be added, moved or renamed, which is why the index is built once the last ReadNode has
    // returned.
    std::unordered_map<std::string_view, size_t> m_firstRecord;
};

} // namespace

kzr_status ImportXmlMaterial(MaterialToolCoreCalls& core, const XmlImportRequest& request,
                             const XmlImportResults& results)
{
    // No exception leaves this function. A thrown kzr_status keeps its value, while others, such
    // as std::invalid_argument from ReadXmlFloat or a failed allocation, become
    // KZR_ERROR_INTERNAL_ERROR.
    try {
        Importer(core, request, results).Run();
        return KZR_SUCCESS;
    } catch (kzr_status raised) {
        return raised;
    } catch (...) {
        return KZR_ERROR_INTERNAL_ERROR;
    }
}
