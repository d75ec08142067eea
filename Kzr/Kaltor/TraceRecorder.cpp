// The writers of the usual records: call lines, commented call lines,
// creation comments and creation records, assembled from an entry's
// compile-time description (TraceRecordShape.h) and its argument values.

#include "TraceRecorders.h"

#include <string>

namespace TraceRecord {
namespace {

// Each case reads the one field of Value that Value::Of filled for the argument's C type, so an
// entry's description has to pair an Arg with a parameter of the matching type. A mismatch still
// compiles and prints the field's default, such as null or 0.
void Render(KzrTrace2& t, Arg arg, const Value& v)
{
    // Value::Of widens integers through int64_t, so an int of -1 arrives as 0xFFFFFFFFFFFFFFFF.
    // Cutting it to 32 bits gives 0xFFFFFFFF, which the signed cases cast back to -1. SizeT reads
    // v.number directly because it needs the upper half.
    const uint32_t u = static_cast<uint32_t>(v.number);
    switch (arg) {
    case Arg::Context: t.TraceArg__kzr_context(v.pointer); break;
    case Arg::Scene: t.TraceArg__kzr_scene(v.pointer); break;
    case Arg::Camera: t.TraceArg__kzr_camera(v.pointer); break;
    case Arg::Image: t.TraceArg__kzr_image(v.pointer); break;
    case Arg::FrameBuffer: t.TraceArg__kzr_framebuffer(v.pointer); break;
    case Arg::Shape: t.TraceArg__kzr_shape(v.pointer); break;
    case Arg::Light: t.TraceArg__kzr_light(v.pointer); break;
    case Arg::MaterialSystem: t.TraceArg__kzr_material_system(v.pointer); break;
    case Arg::MaterialNode: t.TraceArg__kzr_material_node(v.pointer); break;
    case Arg::PostEffect: t.TraceArg__kzr_post_effect(v.pointer); break;
    case Arg::Composite: t.TraceArg__kzr_composite(v.pointer); break;
    case Arg::Buffer: t.TraceArg__kzr_buffer(v.pointer); break;
    case Arg::HeteroVolume: t.TraceArg__kzr_hetero_volume(v.pointer); break;
    case Arg::Curve: t.TraceArg__kzr_curve(v.pointer); break;
    case Arg::Lut: t.TraceArg__kzr_lut(v.pointer); break;
    case Arg::Grid: t.TraceArg__kzr_grid(v.pointer); break;
    case Arg::Undef: t.TraceArg__kzr_undef(v.pointer); break;
    case Arg::Float: t.TraceArg__kzr_float(v.real); break;
    case Arg::KzrUint: t.TraceArg__kzr_uint(u); break;
    case Arg::KzrInt: t.TraceArg__kzr_int(static_cast<int>(u)); break;
    case Arg::Int: t.TraceArg__int(static_cast<int>(u)); break;
    case Arg::Uint: t.TraceArg__uint(u); break;
    case Arg::Bool: t.TraceArg__kzr_bool(static_cast<int>(u)); break;
    case Arg::SizeT: t.TraceArg__size_t(v.number); break;
    case Arg::CharP: t.TraceArg__kzr_char_P(v.text); break;
    // The number comes from v.pointer because this parameter is a pointer in C, and Value::Of
    // leaves `number` at 0 for pointers.
    case Arg::LongLong: t.TraceArg__kzr_longlong(static_cast<int64_t>(reinterpret_cast<uintptr_t>(v.pointer))); break;
    case Arg::PluginId: t.TraceArg__kzr_tarnelPluginID(static_cast<int>(u)); break;
    case Arg::MaterialSystemType: t.TraceArg__kzr_material_system_type(u); break;
    case Arg::Status: t.TraceArg__STATUS(); break;
    case Arg::ContextInfo: t.TraceArg__kzr_context_info(u); break;
    case Arg::Aov: t.TraceArg__kzr_aov(u); break;
    case Arg::CameraMode: t.TraceArg__kzr_camera_mode(u); break;
    case Arg::ImageWrap: t.TraceArg__kzr_image_wrap_type(u); break;
    case Arg::ImageFilter: t.TraceArg__kzr_image_filter_type(u); break;
    case Arg::SubdivBoundary: t.TraceArg__kzr_subdiv_boundary_interfop_type(u); break;
    case Arg::ShapeInfo: t.TraceArg__kzr_shape_info(u); break;
    case Arg::CurveParameter: t.TraceArg__kzr_curve_parameter(u); break;
    case Arg::MaterialNodeInput: t.TraceArg__kzr_material_node_input(u); break;
    case Arg::MaterialNodeType: t.TraceArg__kzr_material_node_type(u); break;
    case Arg::MaterialNodeInfo: t.TraceArg__kzr_material_node_info(u); break;
    case Arg::MaterialNodeInputInfo: t.TraceArg__kzr_material_node_input_info(u); break;
    case Arg::CompositeType: t.TraceArg__kzr_composite_type(u); break;
    case Arg::PostEffectType: t.TraceArg__kzr_post_effect_type(u); break;
    case Arg::ArithmeticOperation: t.TraceArg__kzr_material_node_arithmetic_operation(u); break;
    case Arg::GridTopology: t.TraceArg__kzr_grid_indices_topology(u); break;
    case Arg::EnvironmentOverride: t.TraceArg__kzr_environment_override(u); break;
    case Arg::Matrix16: t.TraceArg_Use__kzr_float_P16(v.floats); break;
    // The format passed here is empty. Its real contents reach the writer in Prepare, which
    // therefore has to run first.
    case Arg::FrameBufferFormat: t.TraceArg_Use__kzr_framebuffer_format(kzr_framebuffer_format{}); break;
    case Arg::FrameBufferDesc:
        t.TraceArg_Use__kzr_framebuffer_desc_P(static_cast<const kzr_framebuffer_desc*>(v.pointer));
        break;
    case Arg::Unknown: break;
    }
}

// The declarations that the arguments named by Use need, before the line.
void Prepare(KzrTrace2& t, Arg arg, const Value& v)
{
    switch (arg) {
    case Arg::Matrix16: t.TraceArg_Prepare__kzr_float_P16(v.floats); break;
    case Arg::FrameBufferFormat:
        // Undoes the packing of Value::Of: the low half holds num_components, the high half the
        // type. With 4 components and type 2, the number is 0x0000000200000004, which splits back
        // into 4 and 2.
        t.TraceArg_Prepare__kzr_framebuffer_format(
            kzr_framebuffer_format{static_cast<kzr_uint>(v.number), static_cast<kzr_uint>(v.number >> 32)});
        break;
    case Arg::FrameBufferDesc:
        t.TraceArg_Prepare__kzr_framebuffer_desc_P(static_cast<const kzr_framebuffer_desc*>(v.pointer));
        break;
    default: break;
    }
}

// A negative param marks an item that takes nothing from the call and gets a shared blank Value.
// Other indexes are not checked against the number of arguments, so the description must keep them
// in range.
const Value& ValueOf(const Item& item, const Value* values)
{
    static const Value none{};
    return item.param >= 0 ? values[item.param] : none;
}

// Has to run before the call line is opened, since the declarations are statements of their own. A
// new kind of prepared argument needs both a case in Prepare and a yes from IsPrepared; with one
// alone, nothing is declared.
void PrepareItems(KzrTrace2& t, const Spec& spec, const Value* values)
{
    for (int i = 0; i < spec.itemCount; ++i)
        if (IsPrepared(spec.items[i].arg))
            Prepare(t, spec.items[i].arg, ValueOf(spec.items[i], values));
}

// The arguments, one separator between two of them, and the trailing
// separator where the record has one.
void WriteItems(KzrTrace2& t, const Spec& spec, const Value* values)
{
    // Three items get two separators, or three when trailingComma is set. With no items,
    // trailingComma still writes its one.
    for (int i = 0; i < spec.itemCount; ++i) {
        if (i)
            t.TraceArg__COMMA();
        Render(t, spec.items[i].arg, ValueOf(spec.items[i], values));
    }
    if (spec.trailingComma)
        t.TraceArg__COMMA();
}

// The context parameters that switch tracing on and off and choose its folder.
bool IsTracingSwitch(uint32_t key) { return key == KZR_CONTEXT_TRACING_ENABLED || key == KZR_CONTEXT_TRACING_PATH; }

// A null writtenName means that the record uses the name passed by the hook.
const char* WrittenName(const Spec& spec, const char* name) { return spec.writtenName ? spec.writtenName : name; }

// The creating call: the new object's variable is declared (or reset), then
// the call names it as the out-argument, then the naming line gives the
// object its variable's name. A host that passed no out-parameter gets the
// null out-parameter in the replay and nothing is declared.
void WriteCreation(KzrTrace2& t, const Spec& spec, const char* name, const Value* values, int count)
{
    // The out-parameter is taken to be the entry's last argument, so count must be at least 1.
    // Entries that take it elsewhere, such as kzrContextCreateCurve with its second place, need a
    // recorder of their own.
    const Value& out = values[count - 1];
    // Tests the host's pointer, not the handle behind it: an out-parameter that holds a null
    // handle still counts as present.
    const bool outPresent = out.pointer != nullptr;
    PrepareItems(t, spec, values);
    if (outPresent)
        t.Trace__NewObObjectCreated(spec.objectKind, out.handleOut);
    t.printTrace("status = ");
    t.Trace__FunctionOpen(name);
    // Unlike WriteItems, this puts a separator after each item, the last included, because the
    // out-argument follows.
    for (int i = 0; i < spec.itemCount; ++i) {
        Render(t, spec.items[i].arg, ValueOf(spec.items[i], values));
        t.TraceArg__COMMA();
    }
    TraceRecorders::WriteOutHandle(t, spec.prefix, TraceRecorders::CTypeOf(spec.objectKind), outPresent,
                                   out.handleOut);
    t.Trace__FunctionClose();
    if (spec.namingLine && outPresent)
        TraceRecorders::WriteNamingLine(t, spec.prefix, out.handleOut);
}

} // namespace

// Takes the record mutex itself, so the recorders call it after their own RecordLock has gone out
// of scope.
void WriteFailure(KzrTrace2& tracer, const char* name, int status, const void* object)
{
    if (status == KZR_SUCCESS)
        return;
    RecordLock lock(tracer);
    tracer.Trace__FunctionFailed(object, name, status);
}

// Runs on values taken with readOut false, so no handle is available here. RecordStart has already
// checked that a trace is running.
void WriteStart(KzrTrace2& t, const Spec& spec, const char* name, const Value* values)
{
    RecordLock lock(t);
    switch (spec.start) {
    case Start::CreationComment:
        // Passed through "%s" so that a percent sign in the comment is printed and not read as a
        // format.
        t.printTrace("%s", spec.comment);
        t.Trace__FlushAllFiles();
        return;
    // The commented forms skip PrepareItems: a line that the replay does not compile needs no
    // variables declared for it.
    case Start::Commented: t.printTrace("//"); break;
    case Start::CommentedStatus: t.printTrace("//status = "); break;
    case Start::CommentedRaw: t.printTrace("// status = "); break;
    case Start::CallUnlessTracingSwitch:
        // Expects the parameter key as the second argument. A tracing key leaves the call
        // commented out, so a replay does not switch or redirect its own tracing; other keys fall
        // through to a live call.
        if (IsTracingSwitch(static_cast<uint32_t>(values[1].number))) {
            t.printTrace("//status = ");
            break;
        }
        [[fallthrough]];
    case Start::Call:
        PrepareItems(t, spec, values);
        t.printTrace("status = ");
        break;
    case Start::Empty:
    // RecordStart handles both at compile time, returning for Empty and refusing Hand, so these
    // labels complete the switch.
    case Start::Hand: return;
    }
    t.Trace__FunctionOpen(WrittenName(spec, name));
    WriteItems(t, spec, values);
    t.Trace__FunctionClose();

    // Still under the lock taken above, so the trailer directly follows its call line. ColorOutput
    // reads the first three arguments, and ExportComment the first.
    switch (spec.trailer) {
    case Trailer::None: break;
    case Trailer::ColorOutput:
        t.Trace__kzrContextSetAOV(values[0].pointer, static_cast<uint32_t>(values[1].number), values[2].pointer);
        break;
    case Trailer::ExportComment: t.Trace__CommentPossibilityExport_contex(values[0].pointer); break;
    case Trailer::TileExportComment:
        t.printTrace("//kzrFrameBufferSaveToFile(framebuffer____, \"img_0001.png\"); // <-- uncomment if you want "
                     "export image\r\n\r\n");
        break;
    }
}

// A creation is recorded after the call because the variable is named after the handle, which
// exists only then. A failed creation is recorded too, followed by its failure line.
void WriteEnd(KzrTrace2& t, const Spec& spec, const char* name, int status, const Value* values, int count)
{
    if (spec.end != End::Creation) {
        WriteFailure(t, WrittenName(spec, name), status);
        return;
    }
    if (t.IsTracingRunning()) {
        // This scope ends before WriteFailure takes the mutex again, so lines of another thread
        // may fall between the record and its failure line.
        RecordLock lock(t);
        WriteCreation(t, spec, WrittenName(spec, name), values, count);
    }
    WriteFailure(t, WrittenName(spec, name), status);
}

} // namespace TraceRecord

namespace TraceRecorders {

// The cases come from TraceObjectKinds.inc, with the type name turned into text by the
// preprocessor. A kind outside the list yields "void".
const char* CTypeOf(Logger::TRACE_ADDRESS_TYPE kind)
{
    switch (kind) {
#define KZR_TRACE_HANDLE_KIND(value, KIND, type, prefix) \
    case Logger::TRACE_ADDRESS_##KIND: return #type;
#define KZR_TRACE_PLUGIN_KIND(value, KIND, type, prefix) \
    case Logger::TRACE_ADDRESS_##KIND: return #type;
#include "TraceObjectKinds.inc"
#undef KZR_TRACE_HANDLE_KIND
#undef KZR_TRACE_PLUGIN_KIND
    }
    return "void";
}

// Must build the name exactly as WriteOutHandle does, from the same prefix and digits, or the line
// would refer to a variable that the creating call did not fill.
void WriteNamingLine(KzrTrace2& tracer, const char* prefix, const void* handle, const char* ending)
{
    const std::string digits = Logger::n2hexstr(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)), 16);
    tracer.printTrace("status = kzrObjectSetName (%s_0x%s,\"%s_0x%s\"); KZRTRACE_CHECK// added by tracing for debug%s",
                      prefix, digits.c_str(), prefix, digits.c_str(), ending);
}

// The null form uses `type` alone, the other form `prefix` and `handle`. For a missing grid
// out-parameter it writes "(kzr_grid*)NULL". Separators are left to the caller.
void WriteOutHandle(KzrTrace2& tracer, const char* prefix, const char* type, bool outPresent, const void* handle)
{
    if (!outPresent) {
        tracer.printTrace("(%s*)NULL", type);
        return;
    }
    const std::string digits = Logger::n2hexstr(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)), 16);
    tracer.printTrace("&%s_0x%s", prefix, digits.c_str());
}

} // namespace TraceRecorders
