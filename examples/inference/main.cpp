// The inference sample host: loads a network, fills its input from a stored
// tensor, a picture (resized to the input) or seeded random values, runs it
// on the first OpenCL device and prints the first output's shape and first
// values with the time of the first run (which compiles the device
// programs) and of the following ones. With --expect it compares the output
// with a stored one and exits with 3 when they differ. It uses the library
// only through its qnd* calls and releases everything it made.
#include <Ondrel_Brannox.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/DeviceHint.h"
#include "../filters/PictureFiles.h"
#include "InferOptions.h"
#include "TensorFile.h"

namespace
{
// Exit status of a run whose output differs from the stored one.
constexpr int kMismatch = 3;

// Gives the text for check's messages. A value that matches no case drops out of the switch to the
// last return, so the result is never null.
const char* statusName(_qnd_status status)
{
    switch (status) {
    case QND_OK: return "QND_OK";
    case QND_ERROR_DTYPE_MISMATCH: return "QND_ERROR_DTYPE_MISMATCH";
    case QND_ERROR_BAD_LAYOUT: return "QND_ERROR_BAD_LAYOUT";
    case QND_ERROR_PARSE: return "QND_ERROR_PARSE";
    case QND_ERROR_BAD_PARAMETER: return "QND_ERROR_BAD_PARAMETER";
    case QND_ERROR_BAD_SHAPE: return "QND_ERROR_BAD_SHAPE";
    case QND_ERROR_FILE: return "QND_ERROR_FILE";
    case QND_ERROR_INTERNAL: return "QND_ERROR_INTERNAL";
    case QND_ERROR_BAD_STATE: return "QND_ERROR_BAD_STATE";
    case QND_ERROR_UNSUPPORTED: return "QND_ERROR_UNSUPPORTED";
    case QND_ERROR_OUT_OF_MEMORY: return "QND_ERROR_OUT_OF_MEMORY";
    }
    return "an unknown status";
}

// Throws with what failed, the status's name and the library's last-error
// text unless the status is QND_OK.
void check(_qnd_status status, const char* what, const std::string& hint = {})
{
    if (status == QND_OK)
        return;
    // The text may be null or empty: the colon is added only when something follows it, and null
    // is replaced by an empty string.
    const char* message = qndGetLastError(nullptr);
    throw std::runtime_error(std::string(what) + " failed: " + statusName(status) + " (" +
                             std::to_string(int(status)) + ")" + (message && *message ? ": " : "") +
                             (message ? message : "") + hint);
}

// Ties a layout to its axis letters. A letter's position in name is also the index of that axis in
// the tensor's shape, which axisIndex and the loops over shape rely on.
struct LayoutRow
{
    _qnd_data_layout layout;
    const char* name;
};
// A scalar has an empty name and so no axes, which is different from a layout missing here, for
// which axesOf returns null. A new row needs its letters in the order of the shape.
constexpr LayoutRow kLayouts[] = {
    {QND_LAYOUT_SCALAR, ""},    {QND_LAYOUT_C, "C"},       {QND_LAYOUT_HW, "HW"},       {QND_LAYOUT_NC, "NC"},
    {QND_LAYOUT_CHW, "CHW"},    {QND_LAYOUT_HWC, "HWC"},   {QND_LAYOUT_NCHW, "NCHW"},   {QND_LAYOUT_NHWC, "NHWC"},
    {QND_LAYOUT_OIHW, "OIHW"},  {QND_LAYOUT_HWIO, "HWIO"}, {QND_LAYOUT_NCDHW, "NCDHW"}, {QND_LAYOUT_NDHWC, "NDHWC"},
};

// The layout's axis letters, outermost first; null for a layout outside the
// list.
const char* axesOf(_qnd_data_layout layout)
{
    for (const LayoutRow& row : kLayouts)
        if (row.layout == layout)
            return row.name;
    return nullptr;
}

// Zero for a scalar and also for a layout outside the table; callers that must tell them apart use
// axesOf.
size_t axisCount(const _qnd_tensor_info& info)
{
    const char* axes = axesOf(info.layout);
    return axes ? std::strlen(axes) : 0;
}

// Multiplies in 64 bits. NCHW with 1 x 3 x 224 x 224 gives 150528, and a tensor without axes gives
// 1. A size that is still open is 0 and would make the whole product 0, so the input's sizes are
// completed before this is used on it.
uint64_t itemCount(const _qnd_tensor_info& info)
{
    uint64_t count = 1;
    for (size_t axis = 0; axis < axisCount(info); ++axis)
        count *= info.shape[axis];
    return count;
}

// Gives text such as NCHW [1 x 3 x 224 x 224] for the report and for messages; a scalar reads
// scalar [], and a layout outside the table is shown by its number.
std::string describe(const _qnd_tensor_info& info)
{
    const char* axes = axesOf(info.layout);
    if (!axes)
        return "layout " + std::to_string(int(info.layout));
    std::string text = std::string(*axes ? axes : "scalar") + " [";
    for (size_t axis = 0; axis < axisCount(info); ++axis)
        text += (axis ? " x " : "") + std::to_string(info.shape[axis]);
    return text + "]";
}

// Where axis `letter` is in the layout, or -1.
int axisIndex(const _qnd_tensor_info& info, char letter)
{
    const char* axes = axesOf(info.layout);
    const char* at = axes ? std::strchr(axes, letter) : nullptr;
    return at ? int(at - axes) : -1;
}

// The model's input sizes that are still open: those of the stored tensor
// when it has as many axes, the picture's height and width, three channels,
// one for the rest.
bool completeInputInfo(_qnd_tensor_info& info, const infersample::StoredTensor* stored,
                       const filtersample::Picture* picture)
{
    bool changed = false;
    const size_t axes = axisCount(info);
    // A size of 0 marks an open axis. Sizes the model has fixed are left alone even if the stored
    // tensor has others; run compares the number of values afterwards.
    for (size_t axis = 0; axis < axes; ++axis) {
        if (info.shape[axis] != 0)
            continue;
        uint32_t size = 1;
        // A stored tensor with a different number of axes gives no sizes, and each open axis then
        // becomes 1. run passes a stored tensor or a picture but not both, so the picture's
        // branches do not compete with this one.
        if (stored && stored->dims.size() == axes)
            size = uint32_t(stored->dims[axis]);
        else if (picture && int(axis) == axisIndex(info, 'H'))
            size = picture->height;
        else if (picture && int(axis) == axisIndex(info, 'W'))
            size = picture->width;
        else if (picture && int(axis) == axisIndex(info, 'C'))
            size = 3;
        info.shape[axis] = size;
        changed = true;
    }
    // Tells run whether the sizes have to be handed back to the model.
    return changed;
}

// The picture resized (bilinear) to the input's height and width, its red,
// green, blue and alpha as channels 0 to 3 in [0, 1] and 0 beyond, the same
// for every batch entry.
std::vector<float> pictureInput(const filtersample::Picture& picture, const _qnd_tensor_info& info)
{
    // Looking the axes up by letter lets one loop fill layouts with channels first and channels
    // last. n is -1 for CHW and HWC, which count as a batch of one.
    const int n = axisIndex(info, 'N'), c = axisIndex(info, 'C'), h = axisIndex(info, 'H'), w = axisIndex(info, 'W');
    // OIHW, HWIO and HW fail for want of a C, and the five-axis layouts fail by their count. What
    // passes has at most four axes, which is what the index array below has room for.
    if (h < 0 || w < 0 || c < 0 || (axisCount(info) == 4 && n < 0) || axisCount(info) > 4)
        throw std::runtime_error("a picture fills an input of layout NCHW, NHWC, CHW or HWC only, not " +
                                 describe(info));
    const uint32_t batch = n < 0 ? 1 : info.shape[n], channels = info.shape[c], height = info.shape[h],
                   width = info.shape[w];
    std::vector<float> values(itemCount(info));
    uint32_t index[4] = {};
    for (uint32_t y = 0; y < height; ++y) {
        // Maps the centre of the output row to the source. From 4 rows to 2, y = 0 gives 0.5 * 4 /
        // 2 - 0.5 = 0.5, halfway between rows 0 and 1. When enlarging from 2 rows to 4, y = 0
        // gives -0.25, which the clamp moves to row 0.
        const float sy = std::clamp((float(y) + 0.5f) * float(picture.height) / float(height) - 0.5f, 0.0f,
                                    float(picture.height - 1));
        for (uint32_t x = 0; x < width; ++x) {
            const float sx = std::clamp((float(x) + 0.5f) * float(picture.width) / float(width) - 0.5f, 0.0f,
                                        float(picture.width - 1));
            // The cast rounds down because the clamp has already ruled out negative coordinates.
            const uint32_t x0 = uint32_t(sx), y0 = uint32_t(sy);
            // On the last column or row the second neighbour is the same pixel, so the blend reads
            // nothing outside the picture.
            const uint32_t x1 = std::min(x0 + 1, picture.width - 1), y1 = std::min(y0 + 1, picture.height - 1);
            const float fx = sx - float(x0), fy = sy - float(y0);
            for (uint32_t ch = 0; ch < channels; ++ch) {
                float value = 0.0f;
                // A picture pixel has four components, so reading a higher channel would run into
                // the next pixel.
                if (ch < 4) {
                    const auto at = [&](uint32_t px, uint32_t py) {
                        return float(picture.rgba8[(size_t(py) * picture.width + px) * 4 + ch]) / 255.0f;
                    };
                    // Blends along x in both rows and then along y. The weights add up to 1, so
                    // the value stays in the range of the four pixels.
                    value = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
                            fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
                }
                // The sample is computed once and stored for each batch entry.
                for (uint32_t b = 0; b < batch; ++b) {
                    // Without a batch axis n is -1 and must not be used as an index.
                    if (n >= 0)
                        index[n] = b;
                    index[c] = ch;
                    index[h] = y;
                    index[w] = x;
                    size_t offset = 0;
                    // Folds the position into an offset, outermost axis first. For sizes 1 x 3 x 4
                    // x 5 and index 0, 2, 1, 3 it gives ((0 * 3 + 2) * 4 + 1) * 5 + 3 = 48.
                    for (size_t axis = 0; axis < axisCount(info); ++axis)
                        offset = offset * info.shape[axis] + index[axis];
                    values[offset] = value;
                }
            }
        }
    }
    return values;
}

// A model, its tensors and the context, released in reverse order.
struct Session
{
    // All four start as null and are filled in as run proceeds, so when a step throws, the
    // destructor releases just what exists by then.
    _qnd_context* context = nullptr;
    _qnd_model* model = nullptr;
    _qnd_tensor* input = nullptr;
    _qnd_tensor* output = nullptr;
    ~Session()
    {
        if (output)
            qndReleaseTensor(output);
        if (input)
            qndReleaseTensor(input);
        if (model)
            qndReleaseModel(model);
        if (context)
            qndReleaseContext(context);
    }
};

// Copies the values in through a mapping whose size in bytes has to match exactly.
void writeTensor(_qnd_tensor* tensor, const std::vector<float>& values)
{
    void* data = nullptr;
    size_t size = 0;
    check(qndMapTensor(tensor, &data, &size), "Mapping the input");
    if (size != values.size() * sizeof(float)) {
        // Unmapped before the throw, so that the tensor is not still mapped when Session releases
        // it.
        qndUnmapTensor(tensor, data);
        throw std::runtime_error("the input tensor holds " + std::to_string(size) + " bytes, not " +
                                 std::to_string(values.size() * sizeof(float)));
    }
    std::memcpy(data, values.data(), size);
    check(qndUnmapTensor(tensor, data), "Unmapping the input");
}

// The number of floats comes from the mapped size, not from the tensor's description. The copy is
// finished before the unmap, after which data must not be used.
std::vector<float> readTensor(_qnd_tensor* tensor)
{
    void* data = nullptr;
    size_t size = 0;
    check(qndMapTensor(tensor, &data, &size), "Mapping the output");
    std::vector<float> values(size / sizeof(float));
    std::memcpy(values.data(), data, values.size() * sizeof(float));
    check(qndUnmapTensor(tensor, data), "Unmapping the output");
    return values;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Compares with the stored output; prints the verdict and returns whether
// every value agrees.
bool agrees(const std::vector<float>& got, const infersample::StoredTensor& stored, float tolerance,
            const std::string& path)
{
    // Only the number of values counts, not the shape: a stored 1 x 10 can agree with an output of
    // 10.
    if (got.size() != stored.values.size()) {
        std::printf("differs from %s: %zu values against %zu stored\n", path.c_str(), got.size(),
                    stored.values.size());
        return false;
    }
    // The value reported: the first one outside the tolerance, else the one
    // farthest from its stored value.
    size_t worst = 0, bad = 0, firstBad = 0;
    double worstError = 0.0;
    for (size_t i = 0; i < got.size(); ++i) {
        // Worked out in double, so the subtraction adds no float rounding of its own.
        const double error = std::fabs(double(got[i]) - double(stored.values[i]));
        // With a tolerance of 1e-4 and a stored 9 the limit is 1e-4 * 10 = 0.001. A NaN on either
        // side makes the comparison false and so counts as outside.
        const bool ok = error <= double(tolerance) * (1.0 + std::fabs(double(stored.values[i])));
        // bad is raised for failing values only, and it is still 0 just at the first of them,
        // whose index is kept.
        if (!ok && bad++ == 0)
            firstBad = i;
        if (ok && error > worstError) {
            worstError = error;
            worst = i;
        }
    }
    if (bad)
        worst = firstBad;
    if (bad) {
        std::printf("differs from %s: %zu of %zu values outside the tolerance %g (value %zu: %g, stored %g)\n",
                    path.c_str(), bad, got.size(), double(tolerance), worst, double(got[worst]),
                    double(stored.values[worst]));
        return false;
    }
    std::printf("agrees with %s: %zu values, largest difference %.3g (tolerance %g)\n", path.c_str(), got.size(),
                worstError, double(tolerance));
    return true;
}

// Takes the model from file to report in a fixed order: input sizes are completed before
// preparing, the output's description is read after it, and the tensors are made from both
// descriptions. Returns 0 or kMismatch and throws on any other failure; Session then cleans up.
int run(const infersample::InferOptions& options)
{
    // Read what the run needs before the device is opened.
    std::unique_ptr<infersample::StoredTensor> storedInput;
    std::unique_ptr<filtersample::Picture> picture;
    // The length test keeps the start position from wrapping for short names. Any other non-empty
    // path, including one ending in .PB, is read as a picture.
    const bool tensorInput =
        options.input.size() > 3 && options.input.compare(options.input.size() - 3, 3, ".pb") == 0;
    if (tensorInput)
        storedInput = std::make_unique<infersample::StoredTensor>(infersample::readTensorFile(options.input));
    else if (!options.input.empty())
        picture = std::make_unique<filtersample::Picture>(filtersample::readPicture(options.input));
    std::unique_ptr<infersample::StoredTensor> expected;
    if (!options.expect.empty())
        expected = std::make_unique<infersample::StoredTensor>(infersample::readTensorFile(options.expect));

    // Set before the context is created, so that the choice already holds while the device is
    // opened.
    qndSetLoggingEnabled(options.verbose ? QND_TRUE : QND_FALSE);
    Session session;
    check(qndCreateDefaultContext(nullptr, &session.context), "Opening the first OpenCL GPU device",
          samplecommon::gpuStandInHint());
    check(qndLoadModel(session.context, options.model.c_str(), &session.model), "Loading the model");

    size_t inputs = 0;
    check(qndGetModelNumInputs(session.model, &inputs), "Counting the model's inputs");
    // The call for the names below has room for a single pointer, and only one tensor is filled
    // and bound.
    if (inputs != 1)
        throw std::runtime_error("the model has " + std::to_string(inputs) +
                                 " inputs; kaltor_infer fills models of one input");
    const char* inputName = nullptr;
    check(qndGetModelInputNames(session.model, 1, &inputName), "Reading the input's name");
    // Copied, so the later calls do not depend on how long the library keeps the name it returned.
    const std::string inName = inputName;
    _qnd_tensor_info inInfo{};
    check(qndGetModelInputInfo(session.model, inName.c_str(), &inInfo), "Reading the input's description");
    // writeTensor copies floats byte for byte without converting them, so another type cannot be
    // filled.
    if (inInfo.dtype != QND_DTYPE_FLOAT32)
        throw std::runtime_error("the input '" + inName + "' is not a float32 tensor");
    // The completed sizes go back to the model before it is prepared. inInfo keeps them too, for
    // filling the values and creating the input tensor.
    if (completeInputInfo(inInfo, storedInput.get(), picture.get()))
        check(qndSetModelInputInfo(session.model, inName.c_str(), &inInfo), "Setting the input's sizes");

    auto start = std::chrono::steady_clock::now();
    check(qndPrepareModel(session.model), "Preparing the model");
    const double prepareMs = millisecondsSince(start);

    const char* outputName = nullptr;
    // Asks for the first name only; any further outputs are neither bound nor read.
    check(qndGetModelOutputNames(session.model, 1, &outputName), "Reading the output's name");
    const std::string outName = outputName;
    _qnd_tensor_info outInfo{};
    check(qndGetModelOutputInfo(session.model, outName.c_str(), &outInfo), "Reading the output's description");
    if (outInfo.dtype != QND_DTYPE_FLOAT32)
        throw std::runtime_error("the output '" + outName + "' is not a float32 tensor");

    std::vector<float> values;
    if (storedInput) {
        // The values are passed on in their stored order. Other sizes with the same number of
        // values are therefore accepted.
        if (storedInput->values.size() != itemCount(inInfo))
            throw std::runtime_error(options.input + " holds " + std::to_string(storedInput->values.size()) +
                                     " values; the input " + describe(inInfo) + " takes " +
                                     std::to_string(itemCount(inInfo)));
        values = storedInput->values;
    } else if (picture) {
        values = pictureInput(*picture, inInfo);
    } else {
        // The same seed repeats the same input. The generator's sequence is fixed by the C++
        // standard but the distribution's is not, so another standard library may give other
        // values.
        std::mt19937 random(options.seed);
        std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
        values.resize(itemCount(inInfo));
        for (float& value : values)
            value = uniform(random);
    }

    // The host writes this tensor and reads the output, hence the two access modes.
    check(qndCreateTensor(session.context, &inInfo, QND_ACCESS_WRITE, &session.input), "Creating the input tensor");
    check(qndCreateTensor(session.context, &outInfo, QND_ACCESS_READ, &session.output),
          "Creating the output tensor");
    // Filled once, before the loop, so all runs work on the same input.
    writeTensor(session.input, values);
    check(qndSetModelInput(session.model, inName.c_str(), session.input), "Binding the input");
    check(qndSetModelOutput(session.model, outName.c_str(), session.output), "Binding the output");

    // A run ends when its output is back on the host: the device works
    // asynchronously, and reading the output waits for it.
    std::vector<double> times;
    // Overwritten by each run; the values printed and compared are those of the last one.
    std::vector<float> output;
    for (uint32_t i = 0; i < options.runs; ++i) {
        start = std::chrono::steady_clock::now();
        check(qndInfer(session.model), "Running the model");
        // Inside the timed span, so each time includes the copy back to the host.
        output = readTensor(session.output);
        times.push_back(millisecondsSince(start));
    }

    std::printf("model %s\ninput '%s': %s (%s)\noutput '%s': %s\n", options.model.c_str(), inName.c_str(),
                describe(inInfo).c_str(),
                storedInput ? options.input.c_str() : picture ? "the picture, resized" : "seeded random values",
                outName.c_str(), describe(outInfo).c_str());
    std::printf("first values:");
    for (size_t i = 0; i < std::min<size_t>(output.size(), 8); ++i)
        std::printf(" %.6g", double(output[i]));
    std::printf("%s\n", output.size() > 8 ? " ..." : "");
    // times[0] exists because parseOptions accepts no fewer than one run.
    std::printf("prepare %.1f ms, first run %.1f ms (compiles the device programs; runs include reading the output)",
                prepareMs, times[0]);
    // The first run is left out of the median so that compiling does not distort it. With the
    // default of 5 runs, four times remain and index 2 is taken, the upper of the two middle ones.
    if (times.size() > 1) {
        std::vector<double> rest(times.begin() + 1, times.end());
        std::sort(rest.begin(), rest.end());
        std::printf(", following runs %.2f ms (median of %zu)", rest[rest.size() / 2], rest.size());
    }
    std::printf("\n");
    // Compared last, so the shapes, values and times are printed even when the output differs.
    if (expected && !agrees(output, *expected, options.tolerance, options.expect))
        return kMismatch;
    return 0;
}
} // namespace

// Exits with 0 after a run or a request for help, 1 when run throws, 2 for bad options, and with
// kMismatch as run returns it.
int main(int argc, char** argv)
{
    bool helpShown = false;
    const auto options = infersample::parseOptions(argc, argv, helpShown);
    if (!options)
        return helpShown ? 0 : 2;
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kaltor_infer: %s\n", e.what());
        return 1;
    }
}
