// Operation parameter records: defaults, type names, copies and moves, and
// the references through which their tensor fields are re-pointed.

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "graph/Params.h"
#include "graph/Tensor.h"

namespace {

using QND::Tensor;

// The kType of the record of `code`, from the one table of records; null
// for a code without a record.
const char* RecordTypeOf(_qnd_op_type code)
{
    // One macro expansion turns each table row into a case, so a record added to the table is
    // found here without an edit. Two rows with the same Id would give duplicate case labels and
    // stop the build.
    switch (code) {
#define QND_PARAMS_ROW(Record, Id, Kind)                                                                          \
    case QND_OP_##Id: return QND::Record::kType;
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
    default: return nullptr;
    }
}

TEST(QndParams, EveryRecordNamesItsOpTypeFromTheNameMap)
{
    size_t records = 0;
    for (const auto& [code, name] : QND::GetOpTypeToStringMap()) {
        const char* type = RecordTypeOf(code);
        // A RELU6 entry may have a name but must have no record, so null is the right answer for
        // it and it stays out of the count.
        if (code == QND_OP_RELU6) {
            EXPECT_EQ(type, nullptr);
            continue;
        }
        // Fatal, so a null type never reaches the comparison with the name.
        ASSERT_NE(type, nullptr) << name;
        EXPECT_EQ(type, name);
        ++records;
    }
    // The total also catches an empty or shortened map, which the loop alone would pass without
    // checking anything. An operation added with its record raises this number.
    EXPECT_EQ(records, 86u);
    EXPECT_STREQ(QND::AbsParams::kType, "AbsParams");
    // Names come from the map and need not follow the record's own: PReluParams answers
    // "ParametrizedRelu", and Conv2DTransposeParams answers with a small d.
    EXPECT_STREQ(QND::PReluParams::kType, "ParametrizedRelu");
    EXPECT_STREQ(QND::Conv2DTransposeParams::kType, "Conv2dTranspose");
    EXPECT_STREQ(QND::CustomParams::kType, "Custom");
}

TEST(QndParams, DefaultsMarkWhatBuildersMustSet)
{
    const QND::ConvParams conv;
    EXPECT_EQ(conv.input, nullptr);
    EXPECT_EQ(conv.weights, nullptr);
    EXPECT_EQ(conv.padding_type, 0);
    EXPECT_TRUE(conv.pads_begin.empty() && conv.pads_end.empty() && conv.strides.empty() && conv.dilations.empty());
    // The marker is the largest 32-bit unsigned value, so a count nobody set can be told from a
    // zero that was set.
    EXPECT_EQ(conv.num_groups, 4294967295u);
    EXPECT_EQ(conv.dtype, 0);
    EXPECT_EQ(conv.layout, QND_LAYOUT_UNDEFINED);
    EXPECT_TRUE(conv.name.empty());

    EXPECT_EQ(QND::MaxPoolParams().ceil_mode, 4294967295u);
    // For a signed axis the marker is the largest 32-bit signed value, which leaves -1 free to
    // mean a real axis.
    EXPECT_EQ(QND::StackParams().axis, 2147483647);
    EXPECT_EQ(QND::DepthToSpaceParams().block_size, 4294967295u);

    const QND::ClipParams clip;
    // Exact equality is sound here: FLT_MAX is finite and is stored and read back without
    // arithmetic.
    EXPECT_EQ(clip.min, FLT_MAX);
    EXPECT_EQ(clip.max, FLT_MAX);
    const QND::GemmParams gemm;
    EXPECT_EQ(gemm.alpha, FLT_MAX);
    EXPECT_EQ(gemm.beta, FLT_MAX);
    EXPECT_FALSE(gemm.transpose_a || gemm.transpose_b);
    EXPECT_EQ(gemm.input_c, nullptr);
    const QND::PadParams pad;
    // Mode and value start at plain zero, so an unset one looks the same as one set to zero.
    EXPECT_EQ(pad.mode, 0u);
    EXPECT_EQ(pad.value, 0.0f);
    EXPECT_EQ(QND::SeluParams().gamma, FLT_MAX);
    EXPECT_EQ(QND::LeakyReluParams().alpha, FLT_MAX);
    EXPECT_EQ(QND::BatchNormParams().epsilon, FLT_MAX);

    // Attributes without a marker start at zero, so copies of a default
    // record read no indeterminate value.
    const QND::LRNParams lrn;
    EXPECT_TRUE(lrn.flag);
    EXPECT_EQ(lrn.size, 0u);
    EXPECT_EQ(QND::LRNParams(lrn).size, 0u);
    EXPECT_FALSE(QND::ReduceMaxParams().keep_dims);
    EXPECT_FALSE(QND::ReduceAddParams(QND::ReduceAddParams()).keep_dims);
}

TEST(QndParams, CopiesOwnTheirBytesAndShareTheirTensors)
{
    QND::ConstParams constant;
    constant.name = "c";
    constant.dims = {2, 2};
    constant.data = {1, 2, 3, 4};
    // Each copy is altered and then the source is checked, since shared storage would show there:
    // writing 9 into the copy must leave the source at 1, 2, 3, 4.
    QND::ConstParams constCopy = constant;
    constCopy.data[0] = 9;
    constCopy.dims[0] = 7;
    EXPECT_EQ(constant.data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(constant.dims[0], 2u);
    EXPECT_EQ(constCopy.name, "c");

    QND::CustomParams custom;
    custom.attributes = {5, 6};
    QND::CustomParams customCopy = custom;
    customCopy.attributes[1] = 0;
    EXPECT_EQ(custom.attributes, (std::vector<uint8_t>{5, 6}));

    Tensor a, b, axis;
    QND::ConcatParams concat;
    concat.inputs = {&a, &b};
    concat.axis = &axis;
    concat.reserved = 17;
    // Only the tensor addresses are copied. Both records now point at a, b and axis, so the
    // tensors must outlive the two of them.
    const QND::ConcatParams concatCopy = concat;
    EXPECT_EQ(concatCopy.inputs, (std::vector<const Tensor*>{&a, &b}));
    EXPECT_EQ(concatCopy.axis, &axis);
    EXPECT_EQ(concatCopy.reserved, 17);
}

TEST(QndParams, MovesTakeListsAndCopyTheCommonPart)
{
    Tensor input, weights;
    QND::ConvParams conv;
    conv.name = "conv";
    conv.dtype = QND_DTYPE_FLOAT16;
    conv.layout = QND_LAYOUT_NHWC;
    conv.input = &input;
    conv.weights = &weights;
    conv.padding_type = QND_PADDING_EXPLICIT;
    conv.pads_begin = {1, 1};
    conv.pads_end = {2, 2};
    conv.strides = {1, 2};
    conv.dilations = {1, 1};
    conv.num_groups = 3;

    const QND::ConvParams moved = std::move(conv);
    // Reading conv after the move is intended. Move construction of a vector leaves its source
    // empty, which shows that the four lists were taken and not copied.
    EXPECT_TRUE(conv.pads_begin.empty() && conv.pads_end.empty() && conv.strides.empty() && conv.dilations.empty());
    // A moved-from std::string has no promised content, so this holds only if the record's move
    // copies the name. Moving the common part member by member could break it.
    EXPECT_EQ(conv.name, "conv");
    EXPECT_EQ(conv.dtype, QND_DTYPE_FLOAT16);
    EXPECT_EQ(conv.layout, QND_LAYOUT_NHWC);
    EXPECT_EQ(conv.input, &input);
    EXPECT_EQ(conv.weights, &weights);
    EXPECT_EQ(conv.padding_type, QND_PADDING_EXPLICIT);
    EXPECT_EQ(conv.num_groups, 3u);
    EXPECT_EQ(moved.name, "conv");
    EXPECT_EQ(moved.strides, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(moved.num_groups, 3u);

    // reserved fields survive copy and move
    QND::PadParams pad;
    pad.reserved = -4;
    pad.pads_begin = {1};
    QND::ReshapeParams reshape;
    reshape.reserved = 8;
    QND::ConcatParams concat;
    concat.reserved = 12;
    const QND::PadParams padMoved = std::move(pad);
    const QND::ReshapeParams reshapeMoved = std::move(reshape);
    const QND::ConcatParams concatMoved = std::move(concat);
    EXPECT_EQ(padMoved.reserved, -4);
    EXPECT_EQ(pad.reserved, -4);
    // Within one record the two rules meet: the list is emptied, while the plain number stays at
    // -4 in source and target.
    EXPECT_TRUE(pad.pads_begin.empty());
    EXPECT_EQ(reshapeMoved.reserved, 8);
    EXPECT_EQ(concatMoved.reserved, 12);
    EXPECT_EQ(QND::PadParams(padMoved).reserved, -4);

    QND::ConstParams constant;
    constant.data.assign(1000, 7);
    // The address is taken before the move. A copy would need a second buffer while the first
    // still exists, so an equal address afterwards proves that the 1000 bytes changed hands.
    const uint8_t* bytes = constant.data.data();
    const QND::ConstParams constMoved = std::move(constant);
    EXPECT_EQ(constMoved.data.data(), bytes);
    EXPECT_TRUE(constant.data.empty());
}

TEST(QndParams, GetInputsReferToTheRecordsOwnFieldsInOrder)
{
    Tensor t1, t2, t3, t4, replaced;

    QND::ConcatParams concat;
    concat.inputs = {&t1, &t2};
    concat.axis = &t3;
    QND::ConvParams conv;
    conv.input = &t1;
    conv.weights = &t2;
    QND::CustomParams custom;
    custom.inputs = {&t3, &t1, &t4};
    // input_c is left null on purpose. It still gets the third entry, so a caller can count on its
    // position and set it through the reference.
    QND::GemmParams gemm;
    gemm.input_a = &t1;
    gemm.input_b = &t2;
    QND::PadParams pad;
    pad.input = &t4;

    const struct
    {
        const char* record;
        // The entries refer to fields inside the records, so the records must outlive this table,
        // and their input lists must not be resized once GetInputs has run.
        QND::TensorRefs refs;
        std::vector<const Tensor*> expected;
    } cases[] = {
        {"Concat", concat.GetInputs(), {&t1, &t2, &t3}},
        {"Conv", conv.GetInputs(), {&t1, &t2}},
        {"Custom", custom.GetInputs(), {&t3, &t1, &t4}},
        {"Gemm", gemm.GetInputs(), {&t1, &t2, nullptr}},
        {"Pad", pad.GetInputs(), {&t4}},
    };
    for (const auto& c : cases) {
        // Fatal, because the loop below indexes both lists by the size of the first.
        ASSERT_EQ(c.refs.size(), c.expected.size()) << c.record;
        for (size_t i = 0; i < c.refs.size(); ++i)
            EXPECT_EQ(c.refs[i].get(), c.expected[i]) << c.record << " " << i;
        // Writing through an entry changes the record's pointer, not the tensor it pointed to. The
        // records share tensors but no fields, so re-pointing Concat leaves the values expected of
        // Conv intact.
        for (const auto& ref : c.refs)
            ref.get() = &replaced;
    }
    // Had GetInputs returned copies of the pointers, the records would still hold the old tensors
    // here.
    EXPECT_EQ(concat.inputs, (std::vector<const Tensor*>{&replaced, &replaced}));
    EXPECT_EQ(concat.axis, &replaced);
    EXPECT_EQ(conv.weights, &replaced);
    EXPECT_EQ(custom.inputs[2], &replaced);
    EXPECT_EQ(gemm.input_c, &replaced);
    EXPECT_EQ(pad.input, &replaced);
}

TEST(QndParams, FlattenKeepsItsOwnInput)
{
    Tensor input;
    QND::FlattenParams flatten;
    flatten.input = &input;
    // The record has its own input besides the one of UnaryOpParams, and the static type picks
    // between them. Code that reads input through the base reference gets null even though
    // flatten.input is set.
    const QND::UnaryOpParams& unary = flatten;
    EXPECT_EQ(unary.input, nullptr);
    EXPECT_EQ(QND::FlattenParams(flatten).input, &input);
}

TEST(QndParams, DestroyedThroughTheBaseTheyLeaveTensorsAlive)
{
    auto first = std::make_unique<Tensor>();
    auto second = std::make_unique<Tensor>();
    {
        // Deleting through BasicParams needs a virtual destructor there, or the strings and
        // vectors of the derived records would not be released properly.
        std::vector<std::unique_ptr<QND::BasicParams>> records;
        auto concat = std::make_unique<QND::ConcatParams>();
        // The records get raw pointers, while first and second keep ownership outside this scope.
        // A record that deleted its tensors would cause a second delete at the end of the test.
        concat->inputs = {first.get(), second.get()};
        concat->name = std::string(100, 'n');
        records.push_back(std::move(concat));
        auto custom = std::make_unique<QND::CustomParams>();
        custom->inputs = {second.get()};
        custom->attributes.assign(64, 1);
        records.push_back(std::move(custom));
        auto conv = std::make_unique<QND::Conv2DTransposeParams>();
        conv->input = first.get();
        conv->output_shape = {4, 4};
        records.push_back(std::move(conv));
    }
    // Still live objects: their dynamic type is readable.
    EXPECT_NE(dynamic_cast<Tensor*>(first.get()), nullptr);
    EXPECT_NE(dynamic_cast<Tensor*>(second.get()), nullptr);
}

} // namespace
