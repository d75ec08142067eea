#include "XmlMaterialExport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "HostFile.h"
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

// The text of `text` for an error message: control bytes shown as \xNN.
std::string Printable(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char shown[16];
            std::snprintf(shown, sizeof shown, "\\x%02X", static_cast<unsigned>(byte));
            out += shown;
        } else {
            out += c;
        }
    }
    return out;
}

// An attribute value: the characters XML reserves as their entities, and
// tab, line feed, carriage return and delete as character references (a
// reader replaces a tab or a line break written as it is by a blank). XML 1.0
// cannot carry the other control characters at all, not even as references:
// a text holding one is refused.
void AppendEscaped(std::string& out, const std::string& text)
{
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t':
        case '\n':
        case '\r':
        case '\x7F': {
            char reference[8];
            std::snprintf(reference, sizeof reference, "&#%u;", static_cast<unsigned>(byte));
            out += reference;
            break;
        }
        default:
            if (byte < 0x20) {
                char code[16];
                std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(byte));
                throw XmlExportRefusal{std::string("XML 1.0 cannot carry the control character ") + code +
                                       " in \"" + Printable(text) + "\""};
            }
            out += c;
        }
    }
}

// Writes `text` to the regular file `path` whole (CreateHostFile: never a
// FIFO or a device); a failed write removes what it left.
kzr_status WriteFile(const char* path, const std::string& text)
{
    std::FILE* file = CreateHostFile(path);
    if (!file)
        return KZR_ERROR_IO_ERROR;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (written && flushed && closed)
        return KZR_SUCCESS;
    std::remove(path);
    return KZR_ERROR_IO_ERROR;
}

} // namespace

void GiveUniqueNodeName(XmlExportNameSet& names, const std::string& base, std::string& out)
{
    const std::string stem = base.empty() ? std::string("node") : base;
    std::string candidate = stem;
    if (names.count(candidate)) {
        long long& counter = names.nextCounter[stem];
        do
            candidate = stem + std::to_string(counter++);
        while (names.count(candidate));
    }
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

namespace {

// One material node whose inputs are being walked: its record so far, its
// input count, the next input to look at, and the node that input connects
// to while that node is walked first.
struct WalkFrame
{
    kzr_material_node_t node = nullptr;
    KZRTOOLS_NODE_EXPORT_DEFINE record;
    uint64_t inputCount = 0;
    uint64_t next = 0;
    kzr_material_node_t pendingSource = nullptr;
    std::string pendingInput;
};

// Starts the walk of `node`: its type, input count and name, in that order.
WalkFrame BeginNode(MaterialToolCoreCalls& core, kzr_material_node_t node, XmlExportTable& table,
                    KZRStringIDMapper& mapper, XmlExportNameSet& names)
{
    // A node reached again while its own inputs are walked closes a cycle:
    // the file format cannot express it and the walk would not end.
    if (!table.walking.insert(node).second)
        throw kzr_status(KZR_ERROR_INTERNAL_ERROR);
    WalkFrame frame;
    frame.node = node;
    frame.record.materialNode = node;
    const auto type = QueryValue<kzr_uint>([&](size_t size, void* data) {
        return core.MaterialNodeGetInfo(node, KZR_MATERIAL_NODE_TYPE, size, data, nullptr);
    });
    mapper.KZRMaterialType_id_to_string(static_cast<kzr_material_node_type>(type), frame.record.type);
    frame.inputCount = QueryValue<uint64_t>([&](size_t size, void* data) {
        return core.MaterialNodeGetInfo(node, KZR_MATERIAL_NODE_INPUT_COUNT, size, data, nullptr);
    });
    const std::string objectName = QueryName([&](size_t size, void* data, size_t* sizeRet) {
        return core.MaterialNodeGetInfo(node, KZR_OBJECT_NAME, size, data, sizeRet);
    });
    GiveUniqueNodeName(names, objectName, frame.record.name);
    return frame;
}

// Looks at the frame's next input and appends its row. Returns the material
// node that input connects to when that node must be walked first; the row
// is then left pending until it has been.
kzr_material_node_t WalkNextInput(MaterialToolCoreCalls& core, WalkFrame& frame, XmlExportTable& table,
                                  KZRStringIDMapper& mapper, XmlExportNameSet& names)
{
    const kzr_material_node_t node = frame.node;
    const kzr_int index = static_cast<kzr_int>(frame.next);
    auto inputQuery = [&](kzr_material_node_input_info key) {
        return [&core, node, index, key](size_t size, void* data) {
            return core.MaterialNodeGetInputInfo(node, index, key, size, data, nullptr);
        };
    };
    std::string inputName;
    mapper.KZRMaterialInput_id_to_string(QueryValue<kzr_uint>(inputQuery(KZR_MATERIAL_NODE_INPUT_NAME)), inputName);
    if (inputName.empty())
        throw kzr_status(KZR_ERROR_INTERNAL_ERROR);
    const auto valueType = QueryValue<kzr_uint>(inputQuery(KZR_MATERIAL_NODE_INPUT_TYPE));
    size_t valueSize = 0;
    Check(core.MaterialNodeGetInputInfo(node, index, KZR_MATERIAL_NODE_INPUT_VALUE, 0, nullptr, &valueSize));
    std::vector<unsigned char> value(valueSize);
    Check(core.MaterialNodeGetInputInfo(node, index, KZR_MATERIAL_NODE_INPUT_VALUE, valueSize, value.data(),
                                        nullptr));

    auto& params = frame.record.params;
    switch (valueType) {
    case KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4: {
        float v[4];
        if (value.size() != sizeof v)
            throw kzr_status(KZR_ERROR_INTERNAL_ERROR);
        std::memcpy(v, value.data(), sizeof v);
        params.push_back({inputName, "float4", FormatFloat4(v)});
        break;
    }
    case KZR_MATERIAL_NODE_INPUT_TYPE_UINT: {
        kzr_uint u = 0;
        if (value.size() != sizeof u)
            throw kzr_status(KZR_ERROR_INTERNAL_ERROR);
        std::memcpy(&u, value.data(), sizeof u);
        params.push_back({inputName, "uint", std::to_string(u)});
        break;
    }
    case KZR_MATERIAL_NODE_INPUT_TYPE_NODE: {
        auto* source = static_cast<kzr_material_node_t>(HandleValue(value));
        if (!source)
            break;
        if (!table.records.count(source)) {
            frame.pendingInput = std::move(inputName);
            frame.pendingSource = source;
            return source;
        }
        params.push_back({inputName, "connection", NameOf(table, source)});
        break;
    }
    case KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE: {
        auto* image = static_cast<kzr_image_t>(HandleValue(value));
        if (!image)
            break;
        XMLExporter_fillImageList(core, image, table, mapper, names);
        params.push_back({inputName, "connection", NameOf(table, image)});
        break;
    }
    case KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER:
        HandleValue(value); // checked, not written
        break;
    default:
        break;
    }
    return nullptr;
}

} // namespace

// Depth first, a node's inputs before the node, with an explicit stack: a
// chain of connected nodes is as long as the host made it, far deeper than
// the thread's stack could follow.
void XMLExporter_fillMaterialList(MaterialToolCoreCalls& core, kzr_material_node_t node, XmlExportTable& table,
                                  KZRStringIDMapper& mapper, XmlExportNameSet& names)
{
    if (table.records.count(node))
        return;
    std::vector<WalkFrame> stack;
    stack.push_back(BeginNode(core, node, table, mapper, names));
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        if (frame.pendingSource) {
            // The connected node has just been entered.
            frame.record.params.push_back({std::move(frame.pendingInput), "connection",
                                           NameOf(table, frame.pendingSource)});
            frame.pendingSource = nullptr;
            frame.pendingInput.clear();
            ++frame.next;
            continue;
        }
        if (frame.next < frame.inputCount) {
            if (kzr_material_node_t source = WalkNextInput(core, frame, table, mapper, names))
                stack.push_back(BeginNode(core, source, table, mapper, names)); // `frame` is stale from here
            else
                ++frame.next;
            continue;
        }
        table.walking.erase(frame.node);
        const kzr_material_node_t done = frame.node;
        KZRTOOLS_NODE_EXPORT_DEFINE record = std::move(frame.record);
        stack.pop_back();
        Enter(table, done, std::move(record));
    }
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
                             kzr_material_node_t displacement, const char* path, const char* materialName,
                             std::string* errorText)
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
    } catch (const XmlExportRefusal& refusal) {
        if (errorText)
            *errorText = refusal.text;
        return KZR_ERROR_INVALID_PARAMETER;
    } catch (kzr_status raised) {
        return raised;
    } catch (...) {
        return KZR_ERROR_INTERNAL_ERROR;
    }
}
