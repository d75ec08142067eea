#include "MatxDocumentReader.h"

#include <cstdlib>
#include <cstring>
#include <locale.h>

#include <tinyxml2.h>

namespace {

// Numbers in documents are written with a dot whatever the host's locale.
locale_t NumericLocale()
{
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// A "value" of one number: converted like strtod; text that is no number gives 0.
float ParseScalar(const char* text)
{
    return static_cast<float>(strtod_l(text, nullptr, NumericLocale()));
}

// A "value" of `expected` numbers (2 to 4), separated by white space or by a
// comma right after a number. Reading stops where no number follows; any
// count other than `expected` fails the load, and a number beyond the
// expected count fails before it is stored.
void ParseVector(const char* text, size_t expected, std::array<float, 16>& values)
{
    const char* p = text;
    size_t count = 0;
    for (;;) {
        char* end = nullptr;
        const float v = strtof_l(p, &end, NumericLocale());
        if (end == p)
            break;
        if (count == expected)
            RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);
        values[count++] = v;
        p = end;
        if (*p == ',')
            ++p;
    }
    if (count != expected)
        RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);
}

void ReadValue(const char* text, nodeX& record)
{
    if (*text == '\0')
        return;
    switch (record.valueType) {
    case MATX_TYPE_FLOAT:
        record.values[0] = ParseScalar(text);
        break;
    case MATX_TYPE_COLOR2:
    case MATX_TYPE_COLOR3:
    case MATX_TYPE_COLOR4:
    case MATX_TYPE_VECTOR2:
    case MATX_TYPE_VECTOR3:
    case MATX_TYPE_VECTOR4:
        ParseVector(text, MatxValueCount(record.valueType), record.values);
        break;
    case MATX_TYPE_FILENAME:
    case MATX_TYPE_STRING:
        record.text = text;
        break;
    default:
        break; // no value to keep for this type (or none declared yet)
    }
}

void ReadAttribute(const char* name, const char* value, nodeX& record, bool checkValues)
{
    struct TextField
    {
        const char* attribute;
        std::string nodeX::*field;
    };
    static constexpr TextField kTextFields[] = {
        {"name", &nodeX::name},
        {"nodename", &nodeX::nodeName},
        {"node", &nodeX::node},
        {"nodedef", &nodeX::nodeDef},
        {"interfacename", &nodeX::interfaceName},
        {"defaultgeomprop", &nodeX::defaultGeomProp},
        {"nodegraph", &nodeX::nodeGraph},
    };
    for (const TextField& f : kTextFields) {
        if (std::strcmp(name, f.attribute) == 0) {
            record.*f.field = value;
            return;
        }
    }
    if (std::strcmp(name, "type") == 0) {
        record.valueType = MatxValueTypeCode(value);
        record.typeText = value;
    } else if (std::strcmp(name, "value") == 0) {
        record.valueText = value;
        if (checkValues)
            ReadValue(value, record);
    }
    // Every other attribute ("version", "enum", "uiadvanced", ...) is ignored.
}

} // namespace

void ReadNode(const tinyxml2::XMLElement* element, std::vector<std::string>& nameStack,
              nodeX& record, int32_t documentIndex, bool checkValues)
{
    record.tag = nameStack.back();
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
        ReadAttribute(a->Name(), a->Value(), record, checkValues);

    // Only elements become records; comments, text and declarations are skipped.
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        auto childRecord = std::make_shared<nodeX>(documentIndex);
        record.children.push_back(childRecord);
        nameStack.emplace_back(child->Name());
        ReadNode(child, nameStack, *childRecord, documentIndex, checkValues);
    }
    nameStack.pop_back();
}

void ReadMatxDocument(const char* text, int32_t documentIndex, nodeX& root, bool checkValues)
{
    if (!text)
        RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text) != tinyxml2::XML_SUCCESS)
        RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);

    // The root element is the first element after the document's first node
    // (the XML declaration). A document that opens directly with its root
    // element, and has no element after it, is accepted as well.
    const tinyxml2::XMLNode* first = document.FirstChild();
    if (!first)
        RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);
    const tinyxml2::XMLElement* rootElement = first->NextSiblingElement();
    if (!rootElement)
        rootElement = first->ToElement();
    if (!rootElement || std::strcmp(rootElement->Name(), "materialx") != 0)
        RaiseMatxStatus(KZR_ERROR_INTERNAL_ERROR);

    std::vector<std::string> nameStack{"materialx"};
    ReadNode(rootElement, nameStack, root, documentIndex, checkValues);
}

nodeXPtr ReadMatxDocuments(const char* mainDocument, const char* const* additionalDocuments,
                           int32_t additionalCount)
{
    auto root = std::make_shared<nodeX>(-1);
    if (additionalCount > 0 && !additionalDocuments)
        RaiseMatxStatus(KZR_ERROR_INVALID_PARAMETER);
    for (int32_t i = 0; i < additionalCount; ++i)
        ReadMatxDocument(additionalDocuments[i], i, *root);
    ReadMatxDocument(mainDocument, -1, *root);
    return root;
}
