// The process-wide objects of the core library, built by the load-time
// initialisers of this one file, in this order, before any entry can run,
// and destroyed in the reverse order at unload:
//   1. the compositing-input and post-effect parameter names,
//   2. the plug-in manager, then the call tracer, which then reads
//      KZRTRACEPATH (so that a trace named there records the first call),
//   3. the material-input and context-parameter names.
// The plug-in mutex is constant-initialised and usable before all of them.
// The MaterialX category table belongs to the material-file reader.

#include <set>
#include <string>

#include "KzrContext.h"
#include "StartupTables.h"

namespace {

// The tracer's failure lines show the last error of the context that owns
// the failing call's handle.
bool ReadLastError(const void* object, std::string& text)
{
    const SGNode* node = static_cast<const SGNode*>(object);
    if (!node || !node->context)
        return false;
    const SGNode* contextNode = node->context->GetContextNode();
    if (!contextNode)
        return false;
    const ObrinSG::IProperty* property = contextNode->properties.Find(KZR_CONTEXT_LAST_ERROR_MESSAGE);
    if (!property || property->GetTypeId() != ObrinSG::TypeIdOf<SGString>())
        return false;
    text = static_cast<const ObrinSG::Property<SGString>*>(property)->value;
    return true;
}

} // namespace

constinit std::mutex KzrContext::g_pluginManager_mutex;

// ---- 1. Compositing inputs and post-effect parameters ------------------------------

const std::map<std::string, kzr_post_effect_info> g_postEffectParameterNames = {
    {"colorspace", 4}, {"colortemp", 5}, {"exposure", 6},  {"contrast", 7},
    {"tonemap", 8},    {"radius", 9},    {"threshold", 10}, {"weight", 11},
};

const std::map<std::string, kzr_composite_info> g_compositeInputNames = {
    {"framebuffer.input", 2},      {"normalize.color", 3},    {"normalize.aovtype", 4},
    {"constant.input", 5},         {"lerp.color0", 6},        {"lerp.color1", 7},
    {"lerp.weight", 8},            {"arithmetic.color0", 9},  {"arithmetic.color1", 10},
    {"arithmetic.op", 11},         {"gammacorrection.color", 12}, {"lut.lut", 13},
    {"lut.color", 14},
};

// ---- 2. Plug-in manager and call tracer ------------------------------------------------

PluginManager KzrContext::g_pluginManager;
KzrTrace2 KzrContext::g_trace2;

namespace {

const bool g_traceInitialised = [] {
    KzrContext::g_trace2.SetLastErrorReader(&ReadLastError);
    KzrContext::g_trace2.Init();
    return true;
}();

} // namespace

// ---- 3. Material inputs and context parameters -----------------------------------------
// The pairs come from the material-file tools' name lists, which also serve
// the material-file formats and hold a few names more than the string-keyed
// setters accept; those are left out here.

namespace {

template <class Value>
struct NameRow
{
    const char* name;
    Value value;
};

constexpr NameRow<kzr_material_node_input> kMaterialInputRows[] = {
#define KZR_MATERIAL_INPUT_NAME_ROW(name, value) {name, value},
#include "../../materialfiles/MaterialInputNameRows.inc"
#undef KZR_MATERIAL_INPUT_NAME_ROW
};

constexpr NameRow<kzr_context_info> kContextParameterRows[] = {
#define KZR_CONTEXT_PARAMETER_NAME_ROW(name, value) {name, value},
#include "../../materialfiles/ContextParameterNameRows.inc"
#undef KZR_CONTEXT_PARAMETER_NAME_ROW
};

// Names of the material-file lists that the string-keyed setters do not take.
const std::set<std::string> kMaterialInputsNotSettableByName = {"reflection.dielectricreflectance"};
const std::set<std::string> kContextParametersNotSettableByName = {
    "pluginversion",
    "russianroulettedepth",
    "shadowcatcherbaking",
    "texturecachepath",
    "ocioconfigpath",
    "ociorenderingcolorspace",
    "contour.use_objectid",
    "contour.use_materialid",
    "contour.use_normal",
    "contour.normal_threshold",
    "contour.linewidth_objectid",
    "contour.linewidth_materialid",
    "contour.linewidth_normal",
    "contour.antialiasing",
    "gpuintegrator",
    "cpuintegrator",
    "beautymotionblur",
};

template <class Value, size_t N>
std::unordered_map<std::string, Value> BuildTable(const NameRow<Value> (&rows)[N], const std::set<std::string>& left)
{
    std::unordered_map<std::string, Value> table;
    table.reserve(N);
    for (const NameRow<Value>& row : rows) {
        if (!left.count(row.name))
            table.emplace(row.name, row.value);
    }
    return table;
}

} // namespace

const std::unordered_map<std::string, kzr_material_node_input> g_materialInputNames =
    BuildTable(kMaterialInputRows, kMaterialInputsNotSettableByName);
const std::unordered_map<std::string, kzr_context_info> g_contextParameterNames =
    BuildTable(kContextParameterRows, kContextParametersNotSettableByName);
