#include "XmlMaterialExport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>

#include "XmlNumberText.h"

namespace {

constexpr const char* kImageNodeType = "INPUT_TEXTURE";
constexpr const char* kUndefinedPath = "____ERROR_UNDEF_PATH____";
constexpr const char* kExporterVersion = "10";

void Check(kzr_status status)
{
    if (status != KZR_SUCCESS)
        throw status;
}

// Fixed-size query answer: the status of the call is raised.
template <typename T, typename Query>
T QueryValue(Query&& query)
{
    T value{};
    Check(query(sizeof value, &value));
    return value;
}

// The object name (key KZR_OBJECT_NAME): size first, then the text, which
// must end with its terminating zero.
template <typename Query>
std::string QueryName(Query&& query)
{
    size_t size = 0;
    Check(query(0, nullptr, &size));
    if (size == 0)
        throw kzr_status(KZR_ERROR_INTERNAL_ERROR);
    std::vector<char> text(size);
    Check(query(size, text.data(), nullptr));
    if (text.back() != '\0')
        throw kzr_status(KZR_ERROR_INTERNAL_ERROR);
    return std::string(text.data());
}

std::string FormatFloat4(const float (&v)[4])
{
    return FormatXmlFixed6(v[0]) + ", " + FormatXmlFixed6(v[1]) + ", " + FormatXmlFixed6(v[2]) + ", " +
           FormatXmlFixed6(v[3]);
}

const std::string& NameOf(const XmlExportTable& table, const void* object)
{
    return table.records.at(object).name;
}

void Enter(XmlExportTable& table, const void* object, KZRTOOLS_NODE_EXPORT_DEFINE&& record)
{
    table.order.push_back(object);
    table.records.emplace(object, std::move(record));
}

// A connected object's handle: the value must be exactly one pointer.
void* HandleValue(const std::vector<unsigned char>& value)
{
    if (value.size() != sizeof(void*))
        throw kzr_status(KZR_ERROR_INTERNAL_ERROR);
    void* handle = nullptr;
    std::memcpy(&handle, value.data(), sizeof handle);
    return handle;
}

// An attribute value: the characters XML reserves as their entities, and
// the control characters as character references. A reader replaces a tab,
// a line feed or a carriage return written as it is by a blank (attribute
// value normalisation), and the other control characters may not appear
// literally in a well-formed document at all.
void AppendEscaped(std::string& out, const std::string& text)
{
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char reference[8];
                std::snprintf(reference, sizeof reference, "&#%u;", static_cast<unsigned>(byte));
                out += reference;
            } else {
                out += c;
            }
        }
    }
}

// Writes `text` to `path` whole; a failed write removes what it left.
kzr_status WriteFile(const char* path, const std::string& text)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return KZR_ERROR_IO_ERROR;
    struct stat status;
    const bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (written && flushed && closed)
        return KZR_SUCCESS;
    if (regular) // never a device or pipe the caller named
        std::remove(path);
    return KZR_ERROR_IO_ERROR;
}

} // namespace

void GiveUniqueNodeName(XmlExportNameSet& names, const std::string& base, std::string& out)
{
    const std::string stem = base.empty() ? std::string("node") : base;
    std::string candidate = stem;
    for (long long counter = 0; names.count(candidate); ++counter)
        candidate = stem + std::to_string(counter);
    names.insert(candidate);
    out = std::move(candidate);
}

void XMLExporter_fillImageList(MaterialToolCoreCalls& core, kzr_image_t image, XmlExportTable& table,
                               KZRStringIDMapper&, XmlExportNameSet& names)
{
    if (table.records.count(image))
        return;
    const std::string objectName = QueryName([&](size_t size, void* data, size_t* sizeRet) {
        return core.ImageGetInfo(image, KZR_OBJECT_NAME, size, data, sizeRet);
    });

    KZRTOOLS_NODE_EXPORT_DEFINE record;
    GiveUniqueNodeName(names, "img", record.name);
    record.type = kImageNodeType;
    record.image = image;
    record.params.push_back({"path", "file_path", objectName.empty() ? kUndefinedPath : objectName});

    float gamma = QueryValue<float>([&](size_t size, void* data) {
        return core.ImageGetInfo(image, KZR_IMAGE_GAMMA, size, data, nullptr);
    });
    if (gamma < 0.0f)
        gamma = 1.0f;
    record.params.push_back({"gamma", "float", FormatXmlFixed6(gamma)});
    Enter(table, image, std::move(record));
}

void XMLExporter_fillMaterialList(MaterialToolCoreCalls& core, kzr_material_node_t node, XmlExportTable& table,
                                  KZRStringIDMapper& mapper, XmlExportNameSet& names)
{
    if (table.records.count(node))
        return;
    // A node reached again while its own inputs are walked closes a cycle:
    // the file format cannot express it and the walk would not end.
    if (!table.walking.insert(node).second)
        throw kzr_status(KZR_ERROR_INTERNAL_ERROR);

    KZRTOOLS_NODE_EXPORT_DEFINE record;
    record.materialNode = node;
    const auto type = QueryValue<kzr_uint>([&](size_t size, void* data) {
        return core.MaterialNodeGetInfo(node, KZR_MATERIAL_NODE_TYPE, size, data, nullptr);
    });
    mapper.KZRMaterialType_id_to_string(static_cast<kzr_material_node_type>(type), record.type);
    const auto inputCount = QueryValue<uint64_t>([&](size_t size, void* data) {
        return core.MaterialNodeGetInfo(node, KZR_MATERIAL_NODE_INPUT_COUNT, size, data, nullptr);
    });
    const std::string objectName = QueryName([&](size_t size, void* data, size_t* sizeRet) {
        return core.MaterialNodeGetInfo(node, KZR_OBJECT_NAME, size, data, sizeRet);
    });
    GiveUniqueNodeName(names, objectName, record.name);

    for (uint64_t i = 0; i < inputCount; ++i) {
        const kzr_int index = static_cast<kzr_int>(i);
        auto inputQuery = [&](kzr_material_node_input_info key) {
            return [&core, node, index, key](size_t size, void* data) {
                return core.MaterialNodeGetInputInfo(node, index, key, size, data, nullptr);
            };
        };
        std::string inputName;
        mapper.KZRMaterialInput_id_to_string(QueryValue<kzr_uint>(inputQuery(KZR_MATERIAL_NODE_INPUT_NAME)),
                                             inputName);
        if (inputName.empty())
            throw kzr_status(KZR_ERROR_INTERNAL_ERROR);
        const auto valueType = QueryValue<kzr_uint>(inputQuery(KZR_MATERIAL_NODE_INPUT_TYPE));
        size_t valueSize = 0;
        Check(core.MaterialNodeGetInputInfo(node, index, KZR_MATERIAL_NODE_INPUT_VALUE, 0, nullptr, &valueSize));
        std::vector<unsigned char> value(valueSize);
        Check(core.MaterialNodeGetInputInfo(node, index, KZR_MATERIAL_NODE_INPUT_VALUE, valueSize, value.data(),
                                            nullptr));

        switch (valueType) {
        case KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4: {
            float v[4];
            if (value.size() != sizeof v)
                throw kzr_status(KZR_ERROR_INTERNAL_ERROR);
            std::memcpy(v, value.data(), sizeof v);
            record.params.push_back({inputName, "float4", FormatFloat4(v)});
            break;
        }
        case KZR_MATERIAL_NODE_INPUT_TYPE_UINT: {
            kzr_uint u = 0;
            if (value.size() != sizeof u)
                throw kzr_status(KZR_ERROR_INTERNAL_ERROR);
            std::memcpy(&u, value.data(), sizeof u);
            record.params.push_back({inputName, "uint", std::to_string(u)});
            break;
        }
        case KZR_MATERIAL_NODE_INPUT_TYPE_NODE: {
            auto* source = static_cast<kzr_material_node_t>(HandleValue(value));
            if (!source)
                break;
            XMLExporter_fillMaterialList(core, source, table, mapper, names);
            record.params.push_back({inputName, "connection", NameOf(table, source)});
            break;
        }
        case KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE: {
            auto* image = static_cast<kzr_image_t>(HandleValue(value));
            if (!image)
                break;
            XMLExporter_fillImageList(core, image, table, mapper, names);
            record.params.push_back({inputName, "connection", NameOf(table, image)});
            break;
        }
        case KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER:
            HandleValue(value); // checked, not written
            break;
        default:
            break;
        }
    }
    table.walking.erase(node);
    Enter(table, node, std::move(record));
}

std::string WriteXmlMaterialText(const XmlExportTable& table, const std::string& materialName,
                                 const std::string& closureName, const std::string* displacementName)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    char version[32];
    std::snprintf(version, sizeof version, "0x%x", static_cast<unsigned>(KZR_API_VERSION));
    out += "<material name=\"";
    AppendEscaped(out, materialName);
    out += "\" version_exporter=\"";
    out += kExporterVersion;
    out += "\" version_kzr=\"";
    out += version;
    out += "\" closure_node=\"";
    AppendEscaped(out, closureName);
    if (displacementName) {
        out += "\" displacement_node=\"";
        AppendEscaped(out, *displacementName);
    }
    out += "\">\n";
    out += "    <description></description>\n";
    for (const void* object : table.order) {
        const KZRTOOLS_NODE_EXPORT_DEFINE& record = table.records.at(object);
        out += "    <node name=\"";
        AppendEscaped(out, record.name);
        out += "\" type=\"";
        AppendEscaped(out, record.type);
        out += "\">\n";
        for (const auto& param : record.params) {
            out += "        <param name=\"";
            AppendEscaped(out, param.name);
            out += "\" type=\"";
            AppendEscaped(out, param.type);
            out += "\" value=\"";
            AppendEscaped(out, param.value);
            out += "\"/>\n";
        }
        out += "    </node>\n";
    }
    out += "</material>\n";
    return out;
}

kzr_status ExportXmlMaterial(MaterialToolCoreCalls& core, kzr_material_node_t closure,
                             kzr_material_node_t displacement, const char* path, const char* materialName)
{
    try {
        KZRStringIDMapper mapper;
        XmlExportTable table;
        XmlExportNameSet names;
        XMLExporter_fillMaterialList(core, closure, table, mapper, names);
        if (displacement)
            XMLExporter_fillMaterialList(core, displacement, table, mapper, names);
        if (!path || !materialName)
            return KZR_ERROR_INTERNAL_ERROR;
        const std::string closureName = NameOf(table, closure);
        std::string displacementName;
        if (displacement)
            displacementName = NameOf(table, displacement);
        const std::string text =
            WriteXmlMaterialText(table, materialName, closureName, displacement ? &displacementName : nullptr);
        return WriteFile(path, text);
    } catch (kzr_status raised) {
        return raised;
    } catch (...) {
        return KZR_ERROR_INTERNAL_ERROR;
    }
}
