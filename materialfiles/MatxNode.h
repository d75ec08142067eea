#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MaterialFileTypes.h"

// One MaterialX element as the reader keeps it. Every element of every
// document read in one load becomes one record; one more record, the root,
// collects the top-level elements of all documents. Records are shared: a
// record is held by its parent's child list and by whatever refers to it
// (a pending connection, a graph being built) while the load runs.
struct nodeX
{
    std::string tag;             // element name; for node elements, the node category
    std::string name;            // "name"
    std::string defaultGeomProp; // "defaultgeomprop"
    int32_t valueType = 0;       // code of "type" (MatxValueType); 0 when absent
    std::array<float, 16> values{}; // numeric "value": the first 1 to 4 entries
    std::string text;            // "value" of a filename or string
    std::string valueText;       // "value" as written, whatever the type
    std::string typeText;        // "type" as written
    std::string nodeName;        // "nodename"
    std::string nodeGraph;       // "nodegraph"
    std::string node;            // "node"
    std::string nodeDef;         // "nodedef"
    std::string interfaceName;   // "interfacename"
    int32_t materialNodeIndex = -1; // position of the element's material node in the load's list
    std::vector<std::shared_ptr<nodeX>> children; // child elements in document order
    int32_t documentIndex = -1;  // -1 the main document, 0.. the additional documents

    explicit nodeX(int32_t document = -1) : documentIndex(document) {}
};

using nodeXPtr = std::shared_ptr<nodeX>;

// Codes of the "type" attribute, compared exactly.
enum MatxValueType : int32_t
{
    MATX_TYPE_NONE = 0, // "EDF" and every type without a code
    MATX_TYPE_FLOAT = 1,
    MATX_TYPE_COLOR2 = 2,
    MATX_TYPE_COLOR3 = 3,
    MATX_TYPE_COLOR4 = 4,
    MATX_TYPE_BSDF = 5,
    MATX_TYPE_SURFACESHADER = 6,
    MATX_TYPE_FILENAME = 7,
    MATX_TYPE_VECTOR2 = 8,
    MATX_TYPE_VECTOR3 = 9,
    MATX_TYPE_VECTOR4 = 10,
    MATX_TYPE_STRING = 11,
};

// The code of a "type" attribute's text.
int32_t MatxValueTypeCode(std::string_view typeText);

// How many numbers a "value" of the given type holds: 1 to 4 for the
// numeric types, 0 for every other.
size_t MatxValueCount(int32_t valueType);

// First child of `parent` with the given tag / name / both; null when none.
// A null parent has no children.
nodeXPtr FindChildByTag(const nodeX* parent, std::string_view tag);
nodeXPtr FindChildByName(const nodeX* parent, std::string_view name);
nodeXPtr FindChildByTagAndName(const nodeX* parent, std::string_view tag, std::string_view name);

// Failures inside the reader and the translator are raised as the plain
// status value and returned by the load's boundary.
[[noreturn]] void RaiseMatxStatus(kzr_status status);
