// The model's order of use and its refusals, over a fake back end that
// logs its Do* calls and reports outputs in a set layout.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/ModelBase.h"
#include "Thrown.h"

namespace {

using QndTest::Printed;
using QndTest::Thrown;

// Drives QND::ModelBase through its order of use: describe the inputs, prepare, bind tensors,
// infer. FakeModel stands in for the back end and logs the hooks that the tests compare, while
// BoundTensor supplies tensors that have a description but no data. Refusals are tables of a call
// with its status and text, run through Thrown. Prepare needs known input sizes, Infer needs a
// prepared model with its inputs and outputs bound, and naming outputs takes the model back to the
// unprepared state.
constexpr _qnd_dtype kModelF32 = QND_DTYPE_FLOAT32;

// Does no computing. The strings in calls keep the order in which the base reached the hooks and
// the tensor info it passed; the output and memory queries are const and leave no entry.
class FakeModel : public QND::ModelBase
{
public:
    explicit FakeModel(std::vector<std::pair<std::string, _qnd_tensor_info>> inputs,
                       _qnd_tensor_info output = {kModelF32, QND_LAYOUT_NCHW, {1, 8, 4, 4}})
        : m_output(output)
    {
        // This can throw, so a model with an unspecified data type fails in its constructor. The
        // initial inputs leave no entry in calls; only later overrides do.
        SetInitialInputInfo(inputs);
    }
    std::vector<std::string> calls;

protected:
    void DoSetInputInfo(const std::string& name, const _qnd_tensor_info& info) override
    {
        calls.push_back("SetInputInfo " + name + " " + Printed(info));
    }
    void DoGetInitOutputInfo(InfoTable& outputs) const override
    {
        // An empty table gets the fake's own output y. A table that already holds names keeps
        // them, and each entry receives the same info.
        if (outputs.empty())
            outputs.emplace("y", _qnd_tensor_info{});
        for (auto& entry : outputs)
            entry.second = m_output;
    }
    // Logs the info as the base hands it over, after any layout change. at() throws if the table
    // has no y.
    void DoPrepare(InfoTable& outputs) override { calls.push_back("Prepare " + Printed(outputs.at("y"))); }
    uint64_t DoGetMemoryInfo() const override { return 4096; }
    void DoSetInput(const std::string& name, QND::TensorBase&) override { calls.push_back("SetInput " + name); }
    void DoSetOutput(const std::string& name, QND::TensorBase&) override { calls.push_back("SetOutput " + name); }
    void DoInfer() override { calls.push_back("Infer"); }
    // The one hook that refuses, showing that a back end's exception reaches the caller of
    // ResetStates with its status and text intact.
    void DoResetStates() override { throw QND::Exception(QND_ERROR_UNSUPPORTED) << "Not implemented"; }

private:
    _qnd_tensor_info m_output;
};

class BoundTensor : public QND::TensorBase
{
public:
    explicit BoundTensor(const _qnd_tensor_info& info)
        : TensorBase(&info)
    {
    }

protected:
    void* DoMap(size_t*) override { return this; }
    void DoUnmap(void*) override {}
};

TEST(QndModelBase, InputsByNameAndOverrides)
{
    const _qnd_tensor_info declared = {kModelF32, QND_LAYOUT_NCHW, {1, 3, 0, 0}};
    FakeModel one({{"x", declared}});
    _qnd_tensor_info info{};
    // A null name means the sole input. With two inputs it would be ambiguous, and the table below
    // expects it to be refused.
    one.GetInputInfo(nullptr, &info);
    EXPECT_EQ(Printed(info), "(float32, NCHW, [1, 3, ?, ?])");

    // The layouts differ, so sizes are matched by axis: NCHW [1, 3, ?, ?] corresponds to NHWC [1,
    // ?, ?, 3]. The two 512s fill the open sizes, and the 3 channels agree.
    const _qnd_tensor_info nhwc = {kModelF32, QND_LAYOUT_NHWC, {1, 512, 512, 3}};
    one.SetInputInfo(nullptr, &nhwc);
    one.GetInputInfo("x", &info);
    EXPECT_EQ(Printed(info), "(float32, NHWC, [1, 512, 512, 3])");

    FakeModel two({{"a", {kModelF32, QND_LAYOUT_C, {4}}}, {"b", {kModelF32, QND_LAYOUT_C, {4}}}});
    const char* names[2] = {};
    two.GetInputNames(2, names);
    EXPECT_STREQ(names[0], "a");
    EXPECT_STREQ(names[1], "b");
    // A count of 0 is accepted for inputs, even with a null array, whereas the table below expects
    // GetOutputNames to refuse it.
    two.GetInputNames(0, nullptr);

    // Four channels clash with the declared three. The expected text quotes the declared NCHW
    // info, although an NHWC override is already in force: overrides are checked against the
    // initial description, not against the last one.
    const _qnd_tensor_info nhwc4 = {kModelF32, QND_LAYOUT_NHWC, {1, 512, 512, 4}};
    // CHW has no batch axis, so there is no conversion from NCHW. This is reported as an internal
    // error, unlike a mismatch of sizes.
    const _qnd_tensor_info chw = {kModelF32, QND_LAYOUT_CHW, {3, 5, 5}};
    // The lambdas capture the models and infos by reference, hence std::function and not a plain
    // function pointer.
    const struct
    {
        std::function<void()> call;
        _qnd_status status;
        const char* text;
    } refused[] = {
        {[&] { one.SetInputInfo(nullptr, &nhwc4); }, QND_ERROR_BAD_PARAMETER,
         "Cannot override input x info (float32, NCHW, [1, 3, ?, ?]) with (float32, NHWC, [1, 512, 512, 4])"},
        {[&] { one.SetInputInfo("x", &chw); }, QND_ERROR_INTERNAL, "Cannot convert NCHW layout to CHW"},
        {[&] { one.SetInputInfo("z", &nhwc); }, QND_ERROR_BAD_PARAMETER, "Bad input name: z"},
        {[&] { one.SetInputInfo("x", nullptr); }, QND_ERROR_BAD_PARAMETER, "Bad info parameter"},
        {[&] { two.GetInputInfo(nullptr, &info); }, QND_ERROR_BAD_PARAMETER, "Bad name parameter"},
        {[&] { two.GetInputNames(3, names); }, QND_ERROR_BAD_PARAMETER, "Bad num_inputs parameter: 3, expected: 2"},
        {[&] { two.GetInputNames(2, nullptr); }, QND_ERROR_BAD_PARAMETER, "Bad names parameter"},
        {[&] { two.GetOutputNames(0, nullptr); }, QND_ERROR_BAD_PARAMETER, "No outputs requested"},
        {[&] { two.GetOutputInfo("y", &info); }, QND_ERROR_BAD_STATE, "Model is not prepared for inference"},
        {[&] { two.Infer(); }, QND_ERROR_BAD_STATE, "Model is not prepared for inference"},
        {[&] { two.SetOutputNames(0, names); }, QND_ERROR_BAD_PARAMETER, "Bad num_outputs parameter"},
        {[&] { FakeModel({{"q", {static_cast<_qnd_dtype>(0), QND_LAYOUT_C, {1}}}}); }, QND_ERROR_INTERNAL,
         "Data type is not specified: (unknown dtype 0, C, [1])"},
        {[&] { FakeModel({}).GetInputInfo(nullptr, &info); }, QND_ERROR_INTERNAL,
         "There are no input nodes in this model"},
        {[&] { QND::ModelBase::FromHandle(nullptr); }, QND_ERROR_BAD_PARAMETER, "Bad model parameter"},
    };
    for (const auto& r : refused) {
        const auto [status, text] = Thrown(r.call);
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(text, r.text);
    }
    // A refused override keeps the old description.
    one.GetInputInfo("x", &info);
    EXPECT_EQ(Printed(info), "(float32, NHWC, [1, 512, 512, 3])");
}

TEST(QndModelBase, PrepareBindAndInfer)
{
    FakeModel model({{"x", {kModelF32, QND_LAYOUT_NCHW, {1, 3, 0, 0}}}});
    // Height and width are still 0, that is unspecified, so Prepare refuses and names the input.
    // The model stays usable: the same object is prepared below once the sizes are known.
    const auto [status, text] = Thrown([&] { model.Prepare(); });
    EXPECT_EQ(status, QND_ERROR_BAD_STATE);
    EXPECT_EQ(text, "Input x has unspecified dimensions: (float32, NCHW, [1, 3, ?, ?])");

    // The input turned NHWC: the NCHW output follows, its sizes unchanged.
    const _qnd_tensor_info nhwc = {kModelF32, QND_LAYOUT_NHWC, {1, 4, 4, 3}};
    model.SetInputInfo("x", &nhwc);
    model.Prepare();
    // The refused Prepare left no entry, and the override reached the back end before Prepare.
    // Only the output's layout label changes: [1, 8, 4, 4] stays as it is, where reordering the
    // axes would have given [1, 4, 4, 8].
    EXPECT_EQ(model.calls, (std::vector<std::string>{"SetInputInfo x (float32, NHWC, [1, 4, 4, 3])",
                                                     "Prepare (float32, NHWC, [1, 8, 4, 4])"}));
    size_t outputs = 0;
    model.GetNumOutputs(&outputs);
    EXPECT_EQ(outputs, 1u);
    _qnd_memory_info memory{};
    model.GetMemoryInfo(&memory);
    EXPECT_EQ(memory.device_memory_size, 4096u);

    BoundTensor input(nhwc);
    // The same sizes as the input, but in NCHW order. Binding compares layout and sizes as they
    // stand and converts nothing, so this tensor is refused.
    BoundTensor wrong({kModelF32, QND_LAYOUT_NCHW, {1, 3, 4, 4}});
    BoundTensor output({kModelF32, QND_LAYOUT_NHWC, {1, 8, 4, 4}});
    model.SetInput(nullptr, input.Handle());
    // Only the input is bound at this point, so Infer complains about output y.
    const struct
    {
        std::function<void()> call;
        _qnd_status status;
        const char* text;
    } refused[] = {
        {[&] { model.Infer(); }, QND_ERROR_INTERNAL, "Output y is not set after preparations"},
        {[&] { model.SetInput("x", wrong.Handle()); }, QND_ERROR_INTERNAL,
         "Bad input tensor: (float32, NCHW, [1, 3, 4, 4]), expected: (float32, NHWC, [1, 4, 4, 3])"},
        {[&] { model.SetInput("x", nullptr); }, QND_ERROR_BAD_PARAMETER, "Bad input parameter"},
        {[&] { model.SetOutput("y", nullptr); }, QND_ERROR_BAD_PARAMETER, "Bad output parameter"},
        {[&] { model.ResetStates(); }, QND_ERROR_UNSUPPORTED, "Not implemented"},
    };
    for (const auto& r : refused) {
        const auto [s, t] = Thrown(r.call);
        EXPECT_EQ(s, r.status);
        EXPECT_EQ(t, r.text);
    }
    // The refused SetInput calls left the first binding of x in place, so binding y is all that
    // Infer still needs.
    model.SetOutput("y", output.Handle());
    model.Infer();
    EXPECT_EQ(model.calls.back(), "Infer");

    // Naming outputs unprepares and forgets the bindings; repeated names
    // collapse into one.
    const char* names[] = {"y", "y"};
    model.SetOutputNames(2, names);
    model.GetNumOutputs(&outputs);
    EXPECT_EQ(outputs, 1u);
    // The state is checked before the bindings, so an unprepared model reports a bad state and not
    // a missing tensor.
    EXPECT_EQ(Thrown([&] { model.Infer(); }).first, QND_ERROR_BAD_STATE);
    model.Prepare();
    // Preparing again doesn't bring the bindings back. Both x and y are unbound now, and the input
    // is the one reported.
    EXPECT_EQ(Thrown([&] { model.Infer(); }).second, "Input x is not set after preparations");
    const char* outputName = nullptr;
    model.GetOutputNames(1, &outputName);
    EXPECT_STREQ(outputName, "y");
}

TEST(QndModelBase, DumpPrefixIsReadOnceAtConstruction)
{
    // The variable must be set before the model is built, since the constructor is where it is
    // read. The last argument, 1, replaces a value already in the environment.
    ASSERT_EQ(setenv(QND::kNodeOutputDumpPrefixEnvVarName, "/tmp/dump_", 1), 0);
    FakeModel model({{"x", {kModelF32, QND_LAYOUT_C, {2}}}});
    // Cleared before the checks, so the first model can only answer from its own copy and the
    // second one finds no variable.
    unsetenv(QND::kNodeOutputDumpPrefixEnvVarName);
    EXPECT_EQ(model.DumpPrefix(), "/tmp/dump_");
    // An unset variable gives an empty prefix, not an error.
    EXPECT_EQ(FakeModel({{"x", {kModelF32, QND_LAYOUT_C, {2}}}}).DumpPrefix(), "");
}

} // namespace
