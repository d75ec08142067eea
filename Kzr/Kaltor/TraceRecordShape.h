#pragma once

// What the trace records for each traced entry, worked out at compile time
// from the entry table (KzrEntries.inc) and a short table of the entries whose
// record departs from the usual one (TraceRecordRows.h).
//
// The usual record of an entry is a call line: "status = ", the call with
// every argument rendered by its parameter's type, and, after the call, a
// failure line when the status is not 0. How a parameter is rendered is
// chosen from its declared type and, where one C type carries several
// meanings (a kzr_int that is a flag, a kzr_uint that is a key), from its
// name; see ruleFor(). Everything is decided at compile time: a hook spends
// nothing on the table while it runs.

#include <array>
#include <cstdint>
#include <string_view>

#include "Logger.h"

namespace TraceRecord {

// How one argument is written.
enum class Arg : uint8_t {
    Unknown,
    // Object handles, by kind.
    Context, Scene, Camera, Image, FrameBuffer, Shape, Light, MaterialSystem, MaterialNode, PostEffect,
    Composite, Buffer, HeteroVolume, Curve, Lut, Grid,
    Undef,              // any object: named by the kind recorded for its address
    // Numbers and texts.
    Float, KzrUint, KzrInt, Int, Uint, Bool, SizeT, CharP, LongLong, PluginId, MaterialSystemType, Status,
    // Enumerations by their public names.
    ContextInfo, Aov, CameraMode, ImageWrap, ImageFilter, SubdivBoundary, ShapeInfo, CurveParameter,
    MaterialNodeInput, MaterialNodeType, MaterialNodeInfo, MaterialNodeInputInfo, CompositeType, PostEffectType,
    ArithmeticOperation, GridTopology, EnvironmentOverride,
    // Values declared before the call and named in it.
    Matrix16, FrameBufferFormat, FrameBufferDesc,
};

// Whether an argument is declared before the call line (Prepare) and then
// named in it (Use).
constexpr bool IsPrepared(Arg arg)
{
    return arg == Arg::Matrix16 || arg == Arg::FrameBufferFormat || arg == Arg::FrameBufferDesc;
}

enum class Start : uint8_t {
    Call,            // "status = name(args);  KZRTRACE_CHECK"
    Commented,       // "//name(args);  KZRTRACE_CHECK"
    CommentedStatus, // "//status = name(args);  KZRTRACE_CHECK"
    CommentedRaw,    // "// status = name(args);  KZRTRACE_CHECK": a call that passes a raw address
    // A call line, but "//status = name(args);  KZRTRACE_CHECK" when its key
    // (argument 1) switches tracing on or sets the trace folder: replayed,
    // such a call would start tracing into the folder the replay reads.
    CallUnlessTracingSwitch,
    CreationComment, // a comment line and a flush; the end hook records the call
    Empty,           // nothing
    Hand,            // a recorder of its own (TraceRecorders.h)
};

enum class End : uint8_t {
    Failure,  // the failure line for a non-zero status
    Creation, // the creating call with the new handle, its naming line, then the failure line
    Hand,
};

// Text that follows a call line.
enum class Trailer : uint8_t {
    None,
    ColorOutput,      // remembers the frame buffer bound to the colour output (arguments 0, 1, 2)
    ExportComment,    // the commented save of the context's colour output (argument 0)
    TileExportComment // the fixed commented save after a tile render
};

struct Item {
    int8_t param = -1; // index of the parameter; -1 for a text of its own
    Arg arg = Arg::Unknown;
};

constexpr int kMaxItems = 24;

struct Spec {
    Start start = Start::Call;
    End end = End::Failure;
    std::array<Item, kMaxItems> items{};
    int itemCount = 0;
    bool trailingComma = false;
    Trailer trailer = Trailer::None;
    const char* writtenName = nullptr; // the function name as written; the entry's own name when null
    const char* comment = nullptr;     // creation comment
    Logger::TRACE_ADDRESS_TYPE objectKind = Logger::TRACE_ADDRESS_LIGHT;
    const char* prefix = nullptr; // variable prefix of the created object
    bool namingLine = true;
    bool valid = true;             // every written parameter has a renderer
    std::string_view problem = {}; // what is wrong when not valid
};

// ---- Parameter lists ----------------------------------------------------------------

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool IsIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

struct Param {
    std::string_view type; // as declared, blanks at both ends removed
    std::string_view name;
};

struct ParamList {
    std::array<Param, kMaxItems> params{};
    int count = 0;
};

// Splits "(type name, type name, ...)" as the preprocessor stringizes it.
constexpr ParamList ParseParams(std::string_view text)
{
    ParamList list;
    text = Trim(text);
    if (!text.empty() && text.front() == '(')
        text.remove_prefix(1);
    if (!text.empty() && text.back() == ')')
        text.remove_suffix(1);
    while (!Trim(text).empty() && list.count < kMaxItems) {
        const size_t comma = text.find(',');
        const std::string_view one = Trim(text.substr(0, comma));
        size_t nameStart = one.size();
        while (nameStart > 0 && IsIdentChar(one[nameStart - 1]))
            --nameStart;
        list.params[list.count++] = Param{Trim(one.substr(0, nameStart)), one.substr(nameStart)};
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return list;
}

// The renderer of a parameter: by its declared type, refined by its name where
// one C type carries several meanings. A rule with an empty name applies to
// every name.
struct Rule {
    std::string_view type;
    std::string_view name;
    Arg arg;
};

inline constexpr Rule kRules[] = {
    // Handles.
    {"kzr_context_t", "", Arg::Context},
    {"kzr_scene_t", "", Arg::Scene},
    {"kzr_camera_t", "", Arg::Camera},
    {"kzr_image_t", "", Arg::Image},
    {"kzr_framebuffer_t", "", Arg::FrameBuffer},
    {"kzr_shape_t", "", Arg::Shape},
    {"kzr_light_t", "", Arg::Light},
    {"kzr_material_system_t", "", Arg::MaterialSystem},
    {"kzr_material_node_t", "", Arg::MaterialNode},
    {"kzr_post_effect_t", "", Arg::PostEffect},
    {"kzr_composite_t", "", Arg::Composite},
    {"kzr_buffer_t", "", Arg::Buffer},
    {"kzr_hetero_volume_t", "", Arg::HeteroVolume},
    {"kzr_curve_t", "", Arg::Curve},
    {"kzr_lut_t", "", Arg::Lut},
    {"kzr_grid_t", "", Arg::Grid},
    {"void*", "object", Arg::Undef},
    // Flags passed as kzr_int are written as true or false.
    {"kzr_int", "transpose", Arg::Bool},
    {"kzr_int", "visible", Arg::Bool},
    {"kzr_int", "enabled", Arg::Bool},
    {"kzr_int", "shadow_catcher", Arg::Bool},
    {"kzr_int", "reflection_catcher", Arg::Bool},
    {"kzr_int", "mark_static", Arg::Bool},
    {"kzr_int", "normalize_only", Arg::Bool},
    {"kzr_int", "plugin_id", Arg::PluginId},
    {"kzr_int", "", Arg::KzrInt},
    {"kzr_uint", "kind", Arg::EnvironmentOverride},
    {"kzr_uint", "", Arg::KzrUint},
    {"kzr_float", "", Arg::Float},
    {"size_t", "", Arg::SizeT},
    {"const char*", "", Arg::CharP},
    {"void*", "value", Arg::LongLong},
    {"const kzr_float*", "transform", Arg::Matrix16},
    // Keys and enumerations.
    {"kzr_context_info", "", Arg::ContextInfo},
    {"kzr_aov", "", Arg::Aov},
    {"kzr_camera_mode", "", Arg::CameraMode},
    {"kzr_image_wrap_type", "", Arg::ImageWrap},
    {"kzr_image_filter_type", "", Arg::ImageFilter},
    {"kzr_subdiv_boundary_interfop_type", "", Arg::SubdivBoundary},
    {"kzr_shape_info", "", Arg::ShapeInfo},
    {"kzr_curve_parameter", "", Arg::CurveParameter},
    {"kzr_material_node_input", "", Arg::MaterialNodeInput},
    {"kzr_material_node_type", "", Arg::MaterialNodeType},
    {"kzr_material_node_info", "", Arg::MaterialNodeInfo},
    {"kzr_material_node_input_info", "", Arg::MaterialNodeInputInfo},
    {"kzr_composite_type", "", Arg::CompositeType},
    {"kzr_post_effect_type", "", Arg::PostEffectType},
    {"kzr_material_node_arithmetic_operation", "", Arg::ArithmeticOperation},
    {"kzr_grid_indices_topology", "", Arg::GridTopology},
    {"kzr_material_system_type", "", Arg::MaterialSystemType},
    {"kzr_framebuffer_format", "", Arg::FrameBufferFormat},
    {"const kzr_framebuffer_desc*", "", Arg::FrameBufferDesc},
    // Renderer names used by the rows of TraceRecordRows.h ("param=name").
    {"uint", "", Arg::Uint},
    {"int", "", Arg::Int},
};

constexpr Arg RuleFor(std::string_view type, std::string_view name)
{
    for (const Rule& rule : kRules)
        if (rule.type == type && (rule.name.empty() || rule.name == name))
            return rule.arg;
    return Arg::Unknown;
}

// ---- Rows: the entries whose record is not the usual call line ------------------------

struct Row {
    std::string_view name;
    Start start = Start::Call;
    End end = End::Failure;
    // The arguments written, or all of them when `allArgs`: words separated by
    // blanks, each a parameter name, "param=renderer" (a renderer named as in
    // kRules), "STATUS" (the address of the replay's status) or "," (a
    // separator after the last argument).
    std::string_view args = {};
    bool allArgs = true;
    Trailer trailer = Trailer::None;
    const char* writtenName = nullptr;
    const char* comment = nullptr;
    Logger::TRACE_ADDRESS_TYPE objectKind = Logger::TRACE_ADDRESS_LIGHT;
    const char* prefix = nullptr;
    bool namingLine = true;
};

constexpr Row Commented(std::string_view name, std::string_view args)
{
    Row row{name};
    row.start = Start::Commented;
    row.args = args;
    row.allArgs = false;
    return row;
}
constexpr Row CommentedStatus(std::string_view name, std::string_view args)
{
    Row row = Commented(name, args);
    row.start = Start::CommentedStatus;
    return row;
}
constexpr Row CommentedRaw(std::string_view name, std::string_view args)
{
    Row row = Commented(name, args);
    row.start = Start::CommentedRaw;
    return row;
}
constexpr Row Call(std::string_view name, std::string_view args)
{
    Row row{name};
    row.args = args;
    row.allArgs = false;
    return row;
}
constexpr Row WithTrailer(std::string_view name, Trailer trailer)
{
    Row row{name};
    row.trailer = trailer;
    return row;
}
constexpr Row Named(std::string_view name, const char* writtenName)
{
    Row row{name};
    row.writtenName = writtenName;
    return row;
}
// A creating entry whose last parameter receives the new handle; the other
// parameters are written by their types.
constexpr Row Creation(std::string_view name, const char* comment, Logger::TRACE_ADDRESS_TYPE kind,
                       const char* prefix)
{
    Row row{name};
    row.start = comment ? Start::CreationComment : Start::Empty;
    row.end = End::Creation;
    row.comment = comment;
    row.objectKind = kind;
    row.prefix = prefix;
    return row;
}
constexpr Row TracingSwitch(std::string_view name)
{
    Row row{name};
    row.start = Start::CallUnlessTracingSwitch;
    return row;
}
constexpr Row Hand(std::string_view name)
{
    Row row{name};
    row.start = Start::Hand;
    row.end = End::Hand;
    return row;
}

} // namespace TraceRecord

#include "TraceRecordRows.h"

namespace TraceRecord {

constexpr Row FindRow(std::string_view name)
{
    for (const Row& row : kRows)
        if (row.name == name)
            return row;
    return Row{name};
}

constexpr Spec Invalid(Spec spec, std::string_view problem)
{
    spec.valid = false;
    spec.problem = problem;
    return spec;
}

// The record of entry `name` with the parameter list `paramsText`.
constexpr Spec MakeSpec(std::string_view name, std::string_view paramsText)
{
    const ParamList params = ParseParams(paramsText);
    const Row found = FindRow(name);
    const Row* row = &found;

    Spec spec;
    spec.start = row->start;
    spec.end = row->end;
    spec.trailer = row->trailer;
    spec.writtenName = row->writtenName;
    spec.comment = row->comment;
    spec.objectKind = row->objectKind;
    spec.prefix = row->prefix;
    spec.namingLine = row->namingLine;
    if (spec.start == Start::Hand)
        return spec;

    // A creation writes every parameter but the last, which receives the handle.
    const int written = spec.end == End::Creation ? params.count - 1 : params.count;
    if (row->allArgs) {
        for (int i = 0; i < written; ++i) {
            const Arg arg = RuleFor(params.params[i].type, params.params[i].name);
            if (arg == Arg::Unknown)
                return Invalid(spec, params.params[i].type);
            spec.items[spec.itemCount++] = Item{static_cast<int8_t>(i), arg};
        }
        return spec;
    }

    std::string_view words = row->args;
    while (!Trim(words).empty()) {
        words = Trim(words);
        size_t end = 0;
        while (end < words.size() && !IsSpace(words[end]))
            ++end;
        const std::string_view word = words.substr(0, end);
        words.remove_prefix(end);
        if (word == ",") {
            spec.trailingComma = true;
            continue;
        }
        if (word == "STATUS") {
            spec.items[spec.itemCount++] = Item{-1, Arg::Status};
            continue;
        }
        const size_t equals = word.find('=');
        const std::string_view paramName = word.substr(0, equals);
        int index = -1;
        for (int i = 0; i < params.count; ++i)
            if (params.params[i].name == paramName)
                index = i;
        if (index < 0)
            return Invalid(spec, word);
        const Arg arg = equals == std::string_view::npos
                            ? RuleFor(params.params[index].type, params.params[index].name)
                            : RuleFor(word.substr(equals + 1), {});
        if (arg == Arg::Unknown)
            return Invalid(spec, word);
        spec.items[spec.itemCount++] = Item{static_cast<int8_t>(index), arg};
    }
    return spec;
}

// Every entry of the table, in order.
enum class EntryId : int {
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) name,
#include "KzrEntries.inc"
#undef KZR_ENTRY
    Count
};

inline constexpr Spec kSpecs[] = {
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) MakeSpec(#name, #params),
#include "KzrEntries.inc"
#undef KZR_ENTRY
};

constexpr const Spec& SpecOf(EntryId id) { return kSpecs[static_cast<int>(id)]; }

// Every row names an entry of the table.
constexpr bool RowsNameEntries()
{
    for (const Row& row : kRows) {
        bool found = false;
#define KZR_ENTRY(entry, frame, kind, family, legacy, params, args) found = found || row.name == #entry;
#include "KzrEntries.inc"
#undef KZR_ENTRY
        if (!found)
            return false;
    }
    return true;
}
static_assert(RowsNameEntries(), "every record row names an entry of KzrEntries.inc");

} // namespace TraceRecord
