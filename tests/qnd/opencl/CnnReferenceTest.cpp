// A small convolutional network through the C entries on PoCL against
// OpenCV's DNN module running the same ONNX bytes on the CPU: alone, and
// joined to a Sigmoid tail by the graph connector.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <Ondrel_Brannox.h>

#include "NetsTest.h"
#include "SmallCnn.h"

namespace {

using QndClTest::LastError;
using QndTest::SmallCnn;

// The model, its input and the blob dimensions in Reference all use this side, so they have to
// change together.
constexpr int kSide = 16;

// The network's output as OpenCV computes it.
std::vector<float> Reference(const std::string& bytes, std::vector<float> input)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    const int dims[] = {1, SmallCnn::kInChannels, kSide, kSide};
    // The Mat only wraps the vector's memory. The input is therefore taken by value, which gives a
    // writable buffer that lives until forward has run.
    net.setInput(cv::Mat(4, dims, CV_32F, input.data()));
    const cv::Mat output = net.forward("y");
    const float* data = output.ptr<float>();
    // The values are copied out because the network and its output blob end with this function.
    // The count from total() covers all four dimensions.
    return std::vector<float>(data, data + output.total());
}

class QndCnnReference : public QndClTest::NetsTest
{
protected:
    void SetUp() override
    {
        QndClTest::NetsTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function. Without
        // this test the reference would be computed even though there is nothing to compare it
        // with.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_bytes = SmallCnn::Model(kSide).Binary();
        m_input = SmallCnn::Input(kSide);
        m_expected = Reference(m_bytes, m_input);
        // One value per output channel means a 1x1 spatial output, which is the shape the Sigmoid
        // tail below declares for its input.
        ASSERT_EQ(m_expected.size(), size_t(SmallCnn::kOutChannels));
    }

    std::string m_bytes;
    std::vector<float> m_input;
    std::vector<float> m_expected;
};

TEST_F(QndCnnReference, NetworkEqualsTheReference)
{
    _qnd_model* model = nullptr;
    ASSERT_EQ(qndLoadModelFromBuffer(m_qnd, m_bytes.data(), m_bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &model),
              QND_OK)
        << LastError();
    const std::vector<float> got = Run(model, m_input);
    // The result is already in a vector of its own, so the model is released before the
    // assertions, which could return early and leak it.
    qndReleaseModel(model);
    ASSERT_EQ(got.size(), m_expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], m_expected[i], 1e-4) << i;
}

TEST_F(QndCnnReference, JoinedToASigmoidTailEqualsTheComposition)
{
    QndTest::OnnxModel tail;
    // The tail's input has the shape of the head's output, so the two can be joined without any
    // reshaping.
    tail.Input("in", {1, SmallCnn::kOutChannels, 1, 1});
    tail.Node("Sigmoid", {"in"}, {"t1"}, "t1");
    tail.Graph().add_output()->set_name("t1");

    QndTest::OnnxModel head = SmallCnn::Model(kSide);
    _qnd_graph* headGraph = Graph(head);
    _qnd_graph* tailGraph = Graph(tail);
    ASSERT_TRUE(headGraph && tailGraph);
    _qnd_graph* joined = nullptr;
    ASSERT_EQ(qndConnectGraphs(headGraph, tailGraph, "in", &joined), QND_OK) << LastError();
    // Both source graphs go before the joined one is used, so the test also requires that the
    // joined graph does not depend on them.
    qndReleaseGraph(headGraph);
    qndReleaseGraph(tailGraph);

    _qnd_model* model = nullptr;
    ASSERT_EQ(qndCreateModelFromGraph(m_qnd, joined, &model), QND_OK) << LastError();
    qndReleaseGraph(joined);
    const std::vector<float> got = Run(model, m_input);
    qndReleaseModel(model);
    ASSERT_EQ(got.size(), m_expected.size());
    // The expected value is the sigmoid of OpenCV's output, taken in double. Its slope is at most
    // 1/4, so a head error of 1e-4 would add no more than 2.5e-5 here.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], 1.0 / (1.0 + std::exp(-double(m_expected[i]))), 1e-4) << i;
}

} // namespace
