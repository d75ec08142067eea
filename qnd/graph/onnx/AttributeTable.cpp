/*
 * Decides which attributes of an ONNX node the importer accepts. Constant rule arrays are tied to
 * operator names in kRows, which Rows() turns into a map on first use; the lookup functions all go
 * through that map. CheckAttributeValues walks a node's attributes, finds the rule for each one
 * and throws at the first that has no rule or that differs from the default its rule demands. The
 * rules live in static storage and are never changed, so the spans and pointers handed out stay
 * valid while the program runs.
 */
#include "graph/onnx/AttributeTable.h"

#include <cmath>
#include <iterator>
#include <map>
#include <sstream>

#include "common/Exception.h"

namespace QND::ONNXGraph {

namespace {

// Leaves the type undefined and the values at zero: for a read attribute the table vouches only
// for the name, and judging the value is left to the parser.
constexpr AttributeRule Read(const char* name)
{
    return {name, AttributeUse::kRead};
}

// Accepts the attribute with any value, so it fits only attributes that cannot alter an inference
// result.
constexpr AttributeRule NoEffect(const char* name)
{
    return {name, AttributeUse::kNoEffect};
}

// Records the type along with the value, because AtDefault refuses an attribute of another type
// before it compares anything.
constexpr AttributeRule DefaultInt(const char* name, int64_t value)
{
    return {name, AttributeUse::kDefault, onnx::AttributeProto_AttributeType_INT, value};
}

// The 0 and 0.0f only fill the integer and float members, so that the text lands in string_value
// by position.
constexpr AttributeRule DefaultString(const char* name, const char* value)
{
    return {name, AttributeUse::kDefault, onnx::AttributeProto_AttributeType_STRING, 0, 0.0f, value};
}

// Old operator sets mark inputs that an operator may overwrite; only an
// optimisation hint, it changes no result.
#define QND_LEGACY NoEffect("consumed_inputs")
// Operator sets before 7 broadcast two-input operators only on request;
// the importer takes the broadcasting form.
#define QND_BROADCAST DefaultInt("broadcast", 0)

// Not quite empty: it still lets the legacy hint through. An operator using this list is refused
// for any other attribute.
constexpr AttributeRule kNone[] = {QND_LEGACY};
constexpr AttributeRule kBinary[] = {QND_LEGACY, QND_BROADCAST};
// At inference a dropout passes its input on whatever its ratio.
constexpr AttributeRule kDropout[] = {QND_LEGACY, NoEffect("ratio"), NoEffect("seed"), NoEffect("is_test")};
// Without the legacy hint, unlike most lists above, so consumed_inputs on a Flatten node is
// refused.
constexpr AttributeRule kFlatten[] = {Read("axis")};
// Softmax's axis has a default that depends on the operator set; it is not
// read, so any value is refused.
constexpr AttributeRule kSoftmax[] = {QND_LEGACY};
constexpr AttributeRule kShape[] = {Read("start"), Read("end")};
// With noop_with_empty_axes at 1, a reduction without axes would return its input instead of
// reducing over all of them, so only 0 passes.
constexpr AttributeRule kReduce[] = {Read("axes"), Read("keepdims"), DefaultInt("noop_with_empty_axes", 0)};
constexpr AttributeRule kArgReduce[] = {Read("axes"), Read("keepdims"), DefaultInt("select_last_index", 0)};
// count_include_pad is listed here and not for MaxPool, where a node carrying it is refused.
constexpr AttributeRule kAveragePool[] = {Read("kernel_shape"), Read("strides"), Read("pads"), Read("auto_pad"),
                                          Read("ceil_mode"), Read("dilations"), Read("count_include_pad")};
// The storage order only changes the indices output, which is refused.
constexpr AttributeRule kMaxPool[] = {Read("kernel_shape"), Read("strides"), Read("pads"), Read("auto_pad"),
                                      Read("ceil_mode"), Read("dilations"), NoEffect("storage_order")};
// The kernel's size is the weights' own; the attribute only repeats it.
constexpr AttributeRule kConv[] = {Read("strides"), Read("dilations"), Read("group"), Read("pads"), Read("auto_pad"),
                                   NoEffect("kernel_shape")};
// Beyond the attributes of Conv, output_shape and output_padding are read, since
// ParseFusedConvTransposeOp copies both into its descriptor.
constexpr AttributeRule kConvTranspose[] = {Read("strides"), Read("dilations"), Read("group"),
                                            Read("pads"), Read("auto_pad"), Read("output_shape"),
                                            Read("output_padding"), NoEffect("kernel_shape")};
// Momentum only updates running statistics in training.
constexpr AttributeRule kBatchNorm[] = {QND_LEGACY, Read("epsilon"), NoEffect("momentum"), NoEffect("is_test"),
                                        DefaultInt("spatial", 1), DefaultInt("training_mode", 0)};
// Saturation concerns only 8-bit float targets, which are refused.
constexpr AttributeRule kCast[] = {Read("to"), NoEffect("saturate")};
// Both limits are read only when Clip has a single input; with three inputs they come from
// constants.
constexpr AttributeRule kClip[] = {QND_LEGACY, Read("min"), Read("max")};
constexpr AttributeRule kConcat[] = {Read("axis")};
// The sparse and string forms count as read although no constant is made from them:
// ParseConstantOp asks for them in order to refuse them with its own message.
constexpr AttributeRule kConstant[] = {Read("value"),      Read("value_float"),  Read("value_floats"),
                                       Read("value_int"),  Read("value_ints"),   Read("value_string"),
                                       Read("value_strings"), Read("sparse_value")};
constexpr AttributeRule kDepthToSpace[] = {Read("blocksize"), Read("mode")};
constexpr AttributeRule kBlock[] = {Read("blocksize")};
// Shared by Elu, LeakyRelu and ThresholdedRelu, which also share one parser body. An attribute
// added for one of them would be accepted on all three.
constexpr AttributeRule kAlpha[] = {QND_LEGACY, Read("alpha")};
constexpr AttributeRule kSelu[] = {QND_LEGACY, Read("alpha"), Read("gamma")};
// The four read attributes may be absent; ParseGemmOp then takes 1 for alpha and beta and 0 for
// the transposes.
constexpr AttributeRule kGemm[] = {Read("alpha"), Read("beta"), Read("transA"), Read("transB"), QND_BROADCAST};
constexpr AttributeRule kLrn[] = {Read("size"), Read("alpha"), Read("beta"), Read("bias")};
constexpr AttributeRule kPad[] = {Read("pads"), Read("mode"), Read("value")};
// At 0, a zero in the requested shape copies the input's dimension; at 1 it would mean an empty
// dimension, so 1 is refused.
constexpr AttributeRule kReshape[] = {DefaultInt("allowzero", 0)};
// The extrapolation value only fills crops outside the input, a mode that
// is refused.
constexpr AttributeRule kResize[] = {Read("mode"),
                                     Read("coordinate_transformation_mode"),
                                     Read("nearest_mode"),
                                     Read("cubic_coeff_a"),
                                     DefaultInt("exclude_outside", 0),
                                     NoEffect("extrapolation_value"),
                                     DefaultInt("antialias", 0),
                                     DefaultString("keep_aspect_ratio_policy", "stretch")};
constexpr AttributeRule kSlice[] = {Read("starts"), Read("ends"), Read("axes")};
// Used by both Squeeze and Unsqueeze, so a change here affects the two together.
constexpr AttributeRule kAxes[] = {Read("axes")};
constexpr AttributeRule kTranspose[] = {Read("perm")};
constexpr AttributeRule kUpsample[] = {Read("scales"), Read("mode")};

#undef QND_BROADCAST
#undef QND_LEGACY

// Owns nothing: the name is a string literal and the span views one of the constant arrays above.
struct OperatorRow
{
    const char* op_type;
    std::span<const AttributeRule> rules;
};

// Every operator of the dispatcher's table, in its order.
const OperatorRow kRows[] = {
    {"Acos", kNone},
    {"Asin", kNone},
    {"Atan", kNone},
    {"Ceil", kNone},
    {"Cos", kNone},
    {"Dropout", kDropout},
    {"Exp", kNone},
    {"Flatten", kFlatten},
    {"Floor", kNone},
    {"Identity", kNone},
    {"Log", kNone},
    {"LogSoftmax", kSoftmax},
    {"Neg", kNone},
    {"Not", kNone},
    {"Reciprocal", kNone},
    {"Relu", kNone},
    {"Shape", kShape},
    {"Sigmoid", kNone},
    {"Sin", kNone},
    {"Softmax", kSoftmax},
    {"Softplus", kNone},
    {"Softsign", kNone},
    {"Sqrt", kNone},
    {"Tan", kNone},
    {"Tanh", kNone},
    {"Add", kBinary},
    {"And", kBinary},
    {"Avg", kNone},
    {"Div", kBinary},
    {"Equal", kBinary},
    {"Greater", kBinary},
    {"Less", kBinary},
    {"Max", kNone},
    {"Min", kNone},
    {"Mul", kBinary},
    {"Or", kBinary},
    {"ParametrizedRelu", kNone},
    {"Pow", kBinary},
    {"Sub", kBinary},
    {"Xor", kBinary},
    {"ArgMax", kArgReduce},
    {"ArgMin", kArgReduce},
    {"ReduceL1", kReduce},
    {"ReduceL2", kReduce},
    {"ReduceLogSum", kReduce},
    {"ReduceLogSumExp", kReduce},
    {"ReduceMax", kReduce},
    {"ReduceMean", kReduce},
    {"ReduceMin", kReduce},
    {"ReduceProd", kReduce},
    {"ReduceSum", kReduce},
    {"ReduceSumSquare", kReduce},
    {"AveragePool", kAveragePool},
    {"MaxPool", kMaxPool},
    {"GlobalAveragePool", kNone},
    {"Conv", kConv},
    {"BatchNormalization", kBatchNorm},
    {"Cast", kCast},
    {"Clip", kClip},
    {"Concat", kConcat},
    {"Constant", kConstant},
    {"ConvTranspose", kConvTranspose},
    {"DepthToSpace", kDepthToSpace},
    {"Elu", kAlpha},
    {"Gemm", kGemm},
    {"LeakyRelu", kAlpha},
    {"LRN", kLrn},
    {"MatMul", kNone},
    {"Pad", kPad},
    {"Reshape", kReshape},
    {"Resize", kResize},
    {"Selu", kSelu},
    {"Slice", kSlice},
    {"SpaceToDepth", kBlock},
    {"Squeeze", kAxes},
    {"ThresholdedRelu", kAlpha},
    {"Transpose", kTranspose},
    {"Unsqueeze", kAxes},
    {"Upsample", kUpsample},
};
// Catches a row that is dropped or added without updating the count. It cannot see a misspelt or
// repeated name.
static_assert(std::size(kRows) == 79, "one row per operator of the dispatcher");

// Built inside a function-local static, so the first caller pays for it, concurrent first calls
// are synchronised by the language, and the table is ready even if another static initializer asks
// for it.
const std::map<std::string, std::span<const AttributeRule>>& Rows()
{
    static const std::map<std::string, std::span<const AttributeRule>> rows([] {
        std::map<std::string, std::span<const AttributeRule>> map;
        // emplace keeps the first entry for a name, so a second row for the same operator would be
        // ignored without a message.
        for (const OperatorRow& row : kRows)
            map.emplace(row.op_type, row.rules);
        return map;
    }());
    return rows;
}

// Compares exactly, with no tolerance and no conversion. For Reshape's allowzero rule, the integer
// 0 gives true, while the integer 1 and the float 0.0 both give false.
bool AtDefault(const AttributeRule& rule, const onnx::AttributeProto& attribute)
{
    if (attribute.type() != rule.type)
        return false;
    switch (rule.type) {
    case onnx::AttributeProto_AttributeType_INT:
        return attribute.i() == rule.int_value;
    case onnx::AttributeProto_AttributeType_FLOAT:
        return attribute.f() == rule.float_value;
    case onnx::AttributeProto_AttributeType_STRING:
        return attribute.s() == rule.string_value;
    // Lists and tensors have no default member in AttributeRule, so a rule of such a type never
    // matches and its attribute is refused.
    default:
        return false;
    }
}

// Writes the separator before each value and leaves it empty for the first, so {2, 3} gives "[2,
// 3]" and an empty list gives "[]".
template <class List>
void PrintList(std::ostream& out, const List& values)
{
    out << '[';
    const char* separator = "";
    for (const auto& value : values) {
        out << separator << value;
        separator = ", ";
    }
    out << ']';
}

} // namespace

bool IsImportedOperator(const std::string& op_type)
{
    return Rows().count(op_type) != 0;
}

std::span<const AttributeRule> OperatorAttributes(const std::string& op_type)
{
    const auto& rows = Rows();
    auto found = rows.find(op_type);
    // An unknown operator and one without rules would look alike here; IsImportedOperator is what
    // tells them apart.
    return found == rows.end() ? std::span<const AttributeRule>() : found->second;
}

// A linear search is enough, as the longest lists hold eight rules. The comparison is by content
// and case-sensitive, and the result points into the static table, so the caller must not free it.
const AttributeRule* FindAttributeRule(const std::string& op_type, const std::string& name)
{
    for (const AttributeRule& rule : OperatorAttributes(op_type))
        if (name == rule.name)
            return &rule;
    return nullptr;
}

std::string AttributeValueText(const onnx::AttributeProto& attribute)
{
    std::ostringstream out;
    switch (attribute.type()) {
    case onnx::AttributeProto_AttributeType_INT:
        out << attribute.i();
        break;
    case onnx::AttributeProto_AttributeType_FLOAT:
        // Default stream precision keeps six significant digits, so 0.12345678 is shown as
        // 0.123457. The text is meant for messages, not for reading the value back.
        out << attribute.f();
        break;
    case onnx::AttributeProto_AttributeType_STRING:
        out << attribute.s();
        break;
    case onnx::AttributeProto_AttributeType_INTS:
        PrintList(out, attribute.ints());
        break;
    case onnx::AttributeProto_AttributeType_FLOATS:
        PrintList(out, attribute.floats());
        break;
    case onnx::AttributeProto_AttributeType_STRINGS:
        PrintList(out, attribute.strings());
        break;
    // Takes in every remaining type, graphs and undefined attributes included, under the one
    // label.
    default:
        out << "(a tensor)";
        break;
    }
    return out.str();
}

void ThrowUnsupportedAttribute(const std::string& node, const std::string& op_type,
                               const onnx::AttributeProto& attribute)
{
    throw Exception(QND_ERROR_UNSUPPORTED) << "Unsupported attribute of " << node << " (" << op_type
                                           << "): " << attribute.name() << " = " << AttributeValueText(attribute);
}

// Only attributes present on the node are looked at; an absent one already means its default. They
// are taken in the node's order, so with several bad ones the first is reported. For example,
// Reshape with allowzero = 1 finds a kDefault rule, fails AtDefault and throws, while Conv with
// kernel_shape passes whatever it holds.
void CheckAttributeValues(const onnx::NodeProto& node, const std::string& node_name)
{
    for (const onnx::AttributeProto& attribute : node.attribute()) {
        const AttributeRule* rule = FindAttributeRule(node.op_type(), attribute.name());
        // The null test must stay first, since an attribute without a rule falls through to the
        // throw. AtDefault is reached only for kDefault rules, the only ones with a type and value
        // to compare.
        if (rule && (rule->use != AttributeUse::kDefault || AtDefault(*rule, attribute)))
            continue;
        ThrowUnsupportedAttribute(node_name, node.op_type(), attribute);
    }
}

} // namespace QND::ONNXGraph
