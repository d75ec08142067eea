#pragma once

// Whole networks through the C entries: a model prepared, run once on one
// input and its first output read back as floats; ONNX models loaded from
// their bytes as graphs.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "EntriesTest.h"
#include "OnnxModels.h"

namespace QndClTest {

class NetsTest : public EntriesTest
{
protected:
    // Prepares the model, runs it once on `input` and returns the first
    // output's floats; the input must fill the model's first input.
    std::vector<float> Run(_qnd_model* model, const std::vector<float>& input, bool completeInput = false)
    {
        std::vector<float> none;
        if (completeInput) {
            // A stored input of fewer axes than the declared layout: the
            // importer keeps its sizes in order and leaves the rest open;
            // sizes of one keep the memory order.
            const char* name = nullptr;
            EXPECT_EQ(qndGetModelInputNames(model, 1, &name), QND_OK) << LastError();
            _qnd_tensor_info info{};
            if (!name || qndGetModelInputInfo(model, name, &info) != QND_OK)
                return none;
            bool open = false;
            for (int axis = 0; axis < 4; ++axis) {
                if (info.shape[axis] == 0) {
                    info.shape[axis] = 1;
                    open = true;
                }
            }
            if (open) {
                EXPECT_EQ(qndSetModelInputInfo(model, name, &info), QND_OK) << LastError();
            }
        }
        EXPECT_EQ(qndPrepareModel(model), QND_OK) << LastError();
        const char* inName = nullptr;
        const char* outName = nullptr;
        EXPECT_EQ(qndGetModelInputNames(model, 1, &inName), QND_OK) << LastError();
        EXPECT_EQ(qndGetModelOutputNames(model, 1, &outName), QND_OK) << LastError();
        if (!inName || !outName)
            return none;
        _qnd_tensor_info inInfo{};
        _qnd_tensor_info outInfo{};
        EXPECT_EQ(qndGetModelInputInfo(model, inName, &inInfo), QND_OK) << LastError();
        EXPECT_EQ(qndGetModelOutputInfo(model, outName, &outInfo), QND_OK) << LastError();
        std::vector<unsigned char> bytes(input.size() * sizeof(float));
        std::memcpy(bytes.data(), input.data(), bytes.size());
        _qnd_tensor* x = NewTensor(inInfo, bytes);
        _qnd_tensor* y = NewTensor(outInfo);
        if (HasFailure())
            return none;
        EXPECT_EQ(qndSetModelInput(model, inName, x), QND_OK) << LastError();
        EXPECT_EQ(qndSetModelOutput(model, outName, y), QND_OK) << LastError();
        EXPECT_EQ(qndInfer(model), QND_OK) << LastError();
        const std::vector<unsigned char> out = Read(y);
        std::vector<float> values(out.size() / sizeof(float));
        std::memcpy(values.data(), out.data(), values.size() * sizeof(float));
        return values;
    }

    _qnd_graph* Graph(const QndTest::OnnxModel& model)
    {
        const std::string bytes = model.Binary();
        _qnd_graph* graph = nullptr;
        EXPECT_EQ(qndLoadGraphFromBuffer(bytes.data(), bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &graph), QND_OK)
            << LastError();
        return graph;
    }
};

} // namespace QndClTest
