// Every published ONNX test model (Debian's libonnx-testdata) whose
// operators the importer names, run through the C entries on PoCL as a new
// user would: the stored inputs fed, the stored outputs compared. Each
// model either gives its stored outputs (values and shape) or is refused
// with a status somewhere on the way; none may run to success with a wrong
// result. The models are split into three groups, each run in a process of
// its own on one context, and each group prints how many of its models
// pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <Imath/half.h>

#include <Ondrel_Brannox.h>

#include "ClTestSupport.h"
#include "common/utils/layout_utils.h"
#include "graph/onnx/AttributeTable.h"
#include "onnx/onnx.pb.h"

namespace {

namespace fs = std::filesystem;
using QndClTest::LastError;

// The initializer runs before main, which registers the environment ahead of the first test. gtest
// owns the object and deletes it, so the pointer must not be deleted here.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new QndClTest::TemporaryHome);

const fs::path kRoot = "/usr/share/libonnx-testdata/data";
// One mode serves both directions: the test maps and fills the input tensors, and it maps the
// output tensors to read them after the run.
const _qnd_access_mode kReadWrite = static_cast<_qnd_access_mode>(310);

// A stored tensor: its ONNX type, dimensions and values.
struct Stored
{
    int32_t type = 0;
    std::vector<int64_t> dims;
    // Doubles hold float, half and int32 values exactly, so one comparison serves all these types;
    // int64 values are exact up to 2^53.
    std::vector<double> values;
};

// Reads packed items in the host's byte order. The bytes of a string need not be aligned for T,
// hence the memcpy. An incomplete item at the end is dropped: 10 bytes give two floats.
template <class T>
void AppendRaw(const std::string& raw, std::vector<double>& values)
{
    const size_t count = raw.size() / sizeof(T);
    for (size_t i = 0; i < count; ++i) {
        T value;
        std::memcpy(&value, raw.data() + i * sizeof(T), sizeof(T));
        values.push_back(double(value));
    }
}

// Gives nullopt when the file is missing or does not parse, which RunModel reports as a refusal
// and not as a wrong result.
std::optional<Stored> ReadStored(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    onnx::TensorProto tensor;
    if (!stream || !tensor.ParseFromIstream(&stream))
        return std::nullopt;
    Stored stored;
    stored.type = tensor.data_type();
    stored.dims.assign(tensor.dims().begin(), tensor.dims().end());
    const std::string& raw = tensor.raw_data();
    switch (tensor.data_type()) {
    case onnx::TensorProto::FLOAT:
        // ONNX keeps the items either as raw bytes or in a typed field. A tensor without items has
        // both empty and ends with no values.
        if (!raw.empty())
            AppendRaw<float>(raw, stored.values);
        else
            stored.values.assign(tensor.float_data().begin(), tensor.float_data().end());
        break;
    case onnx::TensorProto::INT64:
        if (!raw.empty())
            AppendRaw<int64_t>(raw, stored.values);
        else
            stored.values.assign(tensor.int64_data().begin(), tensor.int64_data().end());
        break;
    case onnx::TensorProto::INT32:
        if (!raw.empty())
            AppendRaw<int32_t>(raw, stored.values);
        else
            stored.values.assign(tensor.int32_data().begin(), tensor.int32_data().end());
        break;
    case onnx::TensorProto::FLOAT16:
        if (!raw.empty()) {
            for (size_t i = 0; i + 1 < raw.size(); i += 2) {
                uint16_t bits;
                std::memcpy(&bits, raw.data() + i, 2);
                Imath::half h;
                h.setBits(bits);
                stored.values.push_back(double(float(h)));
            }
        } else {
            // Halves in the typed field are bit patterns widened to int32, not numbers: 15360
            // (0x3C00) stands for 1.0, so the bits are set directly instead of converting the
            // integer.
            for (int32_t bits : tensor.int32_data()) {
                Imath::half h;
                h.setBits(uint16_t(bits));
                stored.values.push_back(double(float(h)));
            }
        }
        break;
    default:
        // Types the library does not import; the model must be refused
        // before its data matter.
        break;
    }
    return stored;
}

// A refusal is acceptable for a single model; it only lowers the number of passes that RunAll
// checks. A wrong result fails the test at once.
enum class Outcome { kPass, kRefused, kWrong };

struct Result
{
    Outcome outcome = Outcome::kRefused;
    std::string detail;
};

// Takes the library's error text at the moment of the call, so it belongs right after the entry
// that failed. In a return statement the text is copied before the Release guard in RunModel runs
// its destructor.
Result Refused(const std::string& step)
{
    return {Outcome::kRefused, step + ": " + LastError()};
}

Result Wrong(const std::string& why)
{
    return {Outcome::kWrong, why};
}

// The dimensions without trailing ones: inputs of fewer axes than their
// layout are completed with ones, which their outputs then carry.
std::vector<int64_t> Trimmed(std::vector<int64_t> dims)
{
    // (1, 3, 1, 1) and (1, 3) both become (1, 3). Leading ones stay, so (1, 3) and (3) remain
    // different, while a shape of ones only becomes empty and equals a scalar's.
    while (!dims.empty() && dims.back() == 1)
        dims.pop_back();
    return dims;
}

std::string Text(const std::vector<int64_t>& dims)
{
    std::ostringstream out;
    out << '(';
    for (size_t i = 0; i < dims.size(); ++i)
        out << (i ? ", " : "") << dims[i];
    out << ')';
    return out.str();
}

// Writes the values in the type the model asks for, which may differ from the stored one: int64
// values go into an INT32 input as four bytes each. Types other than FLOAT32 and INT32 are written
// as halves of two bytes.
std::vector<unsigned char> Encode(const Stored& stored, _qnd_dtype dtype)
{
    std::vector<unsigned char> bytes;
    for (double value : stored.values) {
        if (dtype == QND_DTYPE_FLOAT32) {
            const float f = float(value);
            bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(&f),
                         reinterpret_cast<const unsigned char*>(&f) + 4);
        } else if (dtype == QND_DTYPE_INT32) {
            const int32_t i = int32_t(value);
            bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(&i),
                         reinterpret_cast<const unsigned char*>(&i) + 4);
        } else {
            const uint16_t bits = Imath::half(float(value)).bits();
            bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(&bits),
                         reinterpret_cast<const unsigned char*>(&bits) + 2);
        }
    }
    return bytes;
}

// The inverse of Encode for the output bytes: the item size follows the tensor's type, two bytes
// for a half and four otherwise, and the loop stops before an incomplete last item.
std::vector<double> Decode(const std::vector<unsigned char>& bytes, _qnd_dtype dtype)
{
    std::vector<double> values;
    const size_t size = dtype == QND_DTYPE_FLOAT16 ? 2 : 4;
    for (size_t i = 0; i + size <= bytes.size(); i += size) {
        if (dtype == QND_DTYPE_FLOAT32) {
            float f;
            std::memcpy(&f, &bytes[i], 4);
            values.push_back(f);
        } else if (dtype == QND_DTYPE_INT32) {
            int32_t v;
            std::memcpy(&v, &bytes[i], 4);
            values.push_back(v);
        } else {
            uint16_t bits;
            std::memcpy(&bits, &bytes[i], 2);
            Imath::half h;
            h.setBits(bits);
            values.push_back(float(h));
        }
    }
    return values;
}

// Every operator of the graph has a parser.
bool Imported(const onnx::ModelProto& model)
{
    if (model.graph().node_size() == 0)
        return false;
    // One operator without a parser leaves the whole model out, so it counts neither as passed nor
    // as refused. Only the nodes of the top-level graph are looked at.
    for (const onnx::NodeProto& node : model.graph().node())
        if (!QND::ONNXGraph::IsImportedOperator(node.op_type()))
            return false;
    return true;
}

// The models under the folders, in name order, whose operators the
// importer names.
std::vector<fs::path> Models(std::initializer_list<const char*> folders, int part, int parts)
{
    std::vector<fs::path> all;
    for (const char* folder : folders) {
        const fs::path dir = kRoot / folder;
        // A missing folder is passed over silently; RunAll fails if no model is left at all.
        if (!fs::is_directory(dir))
            continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            if (fs::exists(entry.path() / "model.onnx") && fs::exists(entry.path() / "test_data_set_0"))
                all.push_back(entry.path());
    }
    // The order of a directory iterator is unspecified. Sorting makes the split into parts the
    // same in each process, which the two halves of the node tests rely on.
    std::sort(all.begin(), all.end());
    std::vector<fs::path> models;
    int index = 0;
    for (const fs::path& dir : all) {
        std::ifstream stream(dir / "model.onnx", std::ios::binary);
        onnx::ModelProto model;
        if (!model.ParseFromIstream(&stream) || !Imported(model))
            continue;
        // The index advances only for models that are kept, so the parts are disjoint, cover the
        // list together and differ by at most one model. With two parts, part 0 takes models 0, 2,
        // 4 and part 1 takes 1, 3, 5.
        if (index++ % parts == part)
            models.push_back(dir);
    }
    return models;
}

class OnnxTestData : public ::testing::Test
{
protected:
    // Runs once per suite, so all models of a group share one context. Failure is only recorded as
    // a null context here; SetUp turns it into a skip or a failure for the test.
    static void SetUpTestSuite()
    {
        qndSetLoggingEnabled(QND_FALSE);
        // The object lives until the end of this function and so spans both the platform query and
        // the creation of the context.
        QndClTest::ScopedEnv cpu("KVN_CPU_AS_GPU", "1");
        if (QND::Brannox::CL::GetPlatforms().empty())
            return;
        if (qndCreateDefaultContext(nullptr, &s_context) != QND_OK)
            s_context = nullptr;
    }
    static void TearDownTestSuite()
    {
        if (s_context)
            qndReleaseContext(s_context);
        // The static member belongs to the base class and is shared by the derived suites. When
        // several run in one process, a later suite must not find the released context.
        s_context = nullptr;
        qndSetLoggingEnabled(QND_TRUE);
    }

    // The skips come before the assertion: without an OpenCL platform the context is null too, and
    // the test would fail where it should be skipped.
    void SetUp() override
    {
        if (!fs::is_directory(kRoot))
            GTEST_SKIP() << "libonnx-testdata is not installed";
        if (QND::Brannox::CL::GetPlatforms().empty())
            GTEST_SKIP() << "no OpenCL platform on this machine";
        ASSERT_NE(s_context, nullptr) << "no context: " << LastError();
    }

    // Runs the models and fails for every one that gives a wrong result,
    // and when fewer than `least` pass (what passes today: a model that
    // starts to be refused is a regression too).
    void RunAll(const std::vector<fs::path>& models, int least)
    {
        // An empty list would otherwise run no model and say little about why the count is too
        // low.
        ASSERT_FALSE(models.empty());
        int passed = 0, refused = 0;
        for (const fs::path& dir : models) {
            const Result result = RunModel(dir);
            const std::string name = dir.parent_path().filename().string() + "/" + dir.filename().string();
            // ADD_FAILURE does not leave the loop, so one run names each model with a wrong result
            // and still prints the totals.
            if (result.outcome == Outcome::kPass)
                ++passed;
            else if (result.outcome == Outcome::kRefused)
                ++refused;
            else
                ADD_FAILURE() << name << " runs to success with a wrong result: " << result.detail;
            if (std::getenv("QND_TESTDATA_VERBOSE"))
                std::printf("%s %s %s\n", result.outcome == Outcome::kPass      ? "PASS"
                                          : result.outcome == Outcome::kRefused ? "REFUSED"
                                                                                : "WRONG",
                            name.c_str(), result.detail.c_str());
        }
        // Wrong results have no counter of their own and are what remains: of 60 models with 45
        // passed and 12 refused, 3 ran wrong.
        std::printf("[ libonnx-testdata ] %d of %zu models pass, %d are refused, %zu run wrong\n", passed,
                    models.size(), refused, models.size() - size_t(passed) - size_t(refused));
        EXPECT_GE(passed, least);
    }

private:
    Result RunModel(const fs::path& dir)
    {
        std::ifstream stream(dir / "model.onnx", std::ios::binary);
        onnx::ModelProto onnxModel;
        onnxModel.ParseFromIstream(&stream);
        const onnx::GraphProto& graph = onnxModel.graph();
        // A graph may list its weights among its inputs as well. Those have an initializer and are
        // not fed, so they are left out, and the position in this list is then the number in the
        // name of the stored file, input_0.pb and so on.
        std::vector<std::string> inputNames;
        for (const onnx::ValueInfoProto& input : graph.input()) {
            bool initializer = false;
            for (const onnx::TensorProto& tensor : graph.initializer())
                initializer = initializer || tensor.name() == input.name();
            if (!initializer)
                inputNames.push_back(input.name());
        }
        std::vector<std::string> outputNames;
        for (const onnx::ValueInfoProto& output : graph.output())
            outputNames.push_back(output.name());

        _qnd_model* model = nullptr;
        if (qndLoadModel(s_context, (dir / "model.onnx").c_str(), &model) != QND_OK)
            return Refused("load");
        // Releases everything on each of the many early returns below, the tensors before the
        // model they may be bound to. It is set up as soon as the model is loaded, and every
        // tensor is added right after its creation.
        struct Release
        {
            _qnd_model* model;
            std::vector<_qnd_tensor*> tensors;
            ~Release()
            {
                for (_qnd_tensor* tensor : tensors)
                    qndReleaseTensor(tensor);
                qndReleaseModel(model);
            }
        } release{model, {}};

        const fs::path data = dir / "test_data_set_0";
        std::vector<Stored> inputs;
        for (size_t i = 0; i < inputNames.size(); ++i) {
            std::optional<Stored> stored = ReadStored(data / ("input_" + std::to_string(i) + ".pb"));
            if (!stored)
                return {Outcome::kRefused, "no stored input " + std::to_string(i)};
            // The entry fills in the layout and data type, which go back unchanged; only the shape
            // is replaced by the stored one.
            _qnd_tensor_info info{};
            if (qndGetModelInputInfo(model, inputNames[i].c_str(), &info) != QND_OK)
                return Refused("input info");
            const uint64_t rank = qnd::GetLayoutNumDims(info.layout);
            if (stored->dims.size() > rank)
                return {Outcome::kRefused, "input " + inputNames[i] + " of more axes than its layout"};
            // Stored sizes keep their order and open axes at the end become 1: (3, 4) in a layout
            // of four axes is set as (3, 4, 1, 1). More stored axes than the layout has were
            // refused above, so none is lost here.
            for (uint64_t axis = 0; axis < rank; ++axis)
                info.shape[axis] = axis < stored->dims.size() ? uint32_t(stored->dims[axis]) : 1u;
            if (qndSetModelInputInfo(model, inputNames[i].c_str(), &info) != QND_OK)
                return Refused("set input info");
            inputs.push_back(std::move(*stored));
        }
        // The model's own outputs, in order: a convolution's bias addition
        // is named apart from the output it stands for, so the graph's
        // output names may name an operation before the result.
        if (qndPrepareModel(model) != QND_OK)
            return Refused("prepare");
        size_t count = 0;
        if (qndGetModelNumOutputs(model, &count) != QND_OK)
            return Refused("outputs");
        // Outputs are matched with the stored files by position, so a different count would leave
        // the comparison without a clear partner.
        if (count != outputNames.size())
            return {Outcome::kRefused, "the model has " + std::to_string(count) + " outputs, the graph " +
                                           std::to_string(outputNames.size())};
        std::vector<const char*> own(count);
        if (qndGetModelOutputNames(model, count, own.data()) != QND_OK)
            return Refused("output names");
        // The names are copied into strings, so the pointers handed out by the library are not
        // needed any longer.
        outputNames.assign(own.begin(), own.end());

        for (size_t i = 0; i < inputNames.size(); ++i) {
            _qnd_tensor_info info{};
            if (qndGetModelInputInfo(model, inputNames[i].c_str(), &info) != QND_OK)
                return Refused("input info");
            _qnd_tensor* tensor = nullptr;
            if (qndCreateTensor(s_context, &info, kReadWrite, &tensor) != QND_OK)
                return Refused("input tensor");
            release.tensors.push_back(tensor);
            // The description is read again after preparation, and the bytes follow its data type
            // rather than the stored one.
            const std::vector<unsigned char> bytes = Encode(inputs[i], info.dtype);
            void* mapped = nullptr;
            size_t size = 0;
            if (qndMapTensor(tensor, &mapped, &size) != QND_OK)
                return Refused("map input");
            // Checked before the copy, which would otherwise run past the mapped memory or leave
            // part of it unset. It also stops inputs whose stored type ReadStored does not decode:
            // they give no bytes at all. The tensor is unmapped before returning.
            if (size != bytes.size()) {
                qndUnmapTensor(tensor, mapped);
                return {Outcome::kRefused, "input " + inputNames[i] + " size differs from the stored one"};
            }
            std::memcpy(mapped, bytes.data(), size);
            if (qndUnmapTensor(tensor, mapped) != QND_OK || qndSetModelInput(model, inputNames[i].c_str(), tensor) != QND_OK)
                return Refused("bind input");
        }
        std::vector<_qnd_tensor*> results;
        // Runs parallel to `results` and `outputNames`; the comparison below uses one index for
        // all three.
        std::vector<_qnd_tensor_info> resultInfos;
        for (const std::string& name : outputNames) {
            _qnd_tensor_info info{};
            if (qndGetModelOutputInfo(model, name.c_str(), &info) != QND_OK)
                return Refused("output info");
            _qnd_tensor* tensor = nullptr;
            if (qndCreateTensor(s_context, &info, kReadWrite, &tensor) != QND_OK)
                return Refused("output tensor");
            release.tensors.push_back(tensor);
            if (qndSetModelOutput(model, name.c_str(), tensor) != QND_OK)
                return Refused("bind output");
            results.push_back(tensor);
            resultInfos.push_back(info);
        }
        if (qndInfer(model) != QND_OK)
            return Refused("infer");

        // From here on the model has run to success, so a difference in shape, count or value is a
        // wrong result and no longer a refusal.
        for (size_t o = 0; o < outputNames.size(); ++o) {
            const std::optional<Stored> expected = ReadStored(data / ("output_" + std::to_string(o) + ".pb"));
            if (!expected)
                return {Outcome::kRefused, "no stored output " + std::to_string(o)};
            const _qnd_tensor_info& info = resultInfos[o];
            std::vector<int64_t> dims;
            for (uint64_t axis = 0; axis < qnd::GetLayoutNumDims(info.layout); ++axis)
                dims.push_back(info.shape[axis]);
            if (Trimmed(dims) != Trimmed(expected->dims))
                return Wrong(outputNames[o] + " has shape " + Text(dims) + ", expected " + Text(expected->dims));
            void* mapped = nullptr;
            size_t size = 0;
            if (qndMapTensor(results[o], &mapped, &size) != QND_OK)
                return Refused("map output");
            // The bytes are copied out first, because the mapped pointer must not be used after
            // the unmap.
            const std::vector<unsigned char> bytes(static_cast<unsigned char*>(mapped),
                                                   static_cast<unsigned char*>(mapped) + size);
            qndUnmapTensor(results[o], mapped);
            const std::vector<double> got = Decode(bytes, info.dtype);
            if (got.size() != expected->values.size())
                return Wrong(outputNames[o] + " has " + std::to_string(got.size()) + " values, expected " +
                             std::to_string(expected->values.size()));
            // The allowed difference is a fixed part plus a share of the expected value. For
            // floats an expected 100 allows 0.0001 + 0.1 = 0.1001, and an expected 0 allows
            // 0.0001. Halves carry about three decimal digits and get wider bounds.
            const double relative = info.dtype == QND_DTYPE_FLOAT16 ? 1e-2 : 1e-3;
            const double absolute = info.dtype == QND_DTYPE_FLOAT16 ? 1e-2 : 1e-4;
            for (size_t i = 0; i < got.size(); ++i) {
                const double want = expected->values[i];
                // NaN is unequal to everything, itself included, so a NaN that is expected and
                // received needs a test of its own.
                const bool same = (std::isnan(want) && std::isnan(got[i])) || want == got[i] ||
                                  std::fabs(got[i] - want) <= absolute + relative * std::fabs(want);
                if (!same)
                    return Wrong(outputNames[o] + "[" + std::to_string(i) + "] = " + std::to_string(got[i]) +
                                 ", expected " + std::to_string(want));
            }
        }
        return {Outcome::kPass, ""};
    }

    static inline _qnd_context* s_context = nullptr;
};

// The node tests in two halves, the converted networks and the rest in a
// third group.
class OnnxNodeModelsA : public OnnxTestData
{
};
// The derived fixtures add no members. A class of its own gives each group a separate suite, which
// can be selected by name and sets up and releases its own context.
class OnnxNodeModelsB : public OnnxTestData
{
};
class OnnxNetworkModels : public OnnxTestData
{
};

TEST_F(OnnxNodeModelsA, GiveTheirStoredOutputsOrAreRefused)
{
    // Part 0 of 2. The last number is the least count of passes and has to be raised by hand when
    // more models pass; it also depends on how Models splits the list.
    RunAll(Models({"node"}, 0, 2), 49);
}

TEST_F(OnnxNodeModelsB, GiveTheirStoredOutputsOrAreRefused)
{
    RunAll(Models({"node"}, 1, 2), 45);
}

TEST_F(OnnxNetworkModels, GiveTheirStoredOutputsOrAreRefused)
{
    // With a single part, index % 1 is 0 for each model, so the whole list is run. The three
    // folders are sorted together by path.
    RunAll(Models({"pytorch-converted", "pytorch-operator", "simple"}, 0, 1), 29);
}

} // namespace
