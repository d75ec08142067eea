// The camera's ray formulas compiled as OpenCL C on the device give the rays
// of their C++ build for every camera type, on a grid of film positions.
#include "Core/Camera.h"

#include "KvnTestSupport.h"
#include "NextTestSupport.h"
#include "kvn/Launcher.h"

#include <Math/Quaternion.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace cameraparitytest
{
// Appended to the text of the camera header, whose functions it calls. Each work item reads three
// ints (camera index, width, height) and three vectors (rotation, origin, pixel), and writes four:
// direction, origin, clip range and legacy direction. The host loops below use the same strides,
// so both sides must change together. The test on n keeps any work items beyond the last sample
// from writing past the buffers.
constexpr const char* kParityKernel = R"CL(
__kernel void cameraParity(__global const CameraDataType* cams, __global const float4* in, __global const int* ints,
                           __global float4* out, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    __global const CameraDataType* cam = cams + ints[3 * i];
    int2 res = (int2)(ints[3 * i + 1], ints[3 * i + 2]);
    float4 q = in[3 * i];
    float4 origin = in[3 * i + 1];
    float4 pixel = in[3 * i + 2];
    float4 d = Camera_getRay(cam, pixel.xy, res, q, &origin);
    float tMin = 0.f, tMax = 0.f;
    Camera_getClipMinMaxT(cam, &tMin, &tMax, q, d);
    out[4 * i] = d;
    out[4 * i + 1] = origin;
    out[4 * i + 2] = (float4)(tMin, tMax, 0.f, 0.f);
    out[4 * i + 3] = Camera_getPerspDirOld(cam, pixel.x, pixel.y, res, q);
}
)CL";

using TarnelNext::CameraDataType;
using TarnelNext::float4;

// Gives three records for each type from 0 to 7, 24 in all. The list stores copies, so changing
// the camera afterwards leaves the earlier records as they were.
std::vector<CameraDataType> parityCameras()
{
    std::vector<CameraDataType> cams;
    for (float type = 0.f; type <= 7.f; type += 1.f)
    {
        TarnelNext::Camera cam(0);
        cam.setF4("type", {type, 0.f, 0.f, 0.f});
        cam.setF4("orthowidth", {3.f, 0.f, 0.f, 0.f});
        cam.setF4("orthoheight", {1.5f, 0.f, 0.f, 0.f});
        cam.setF4("ipd", {0.2f, 0.f, 0.f, 0.f});
        cam.setF4("near", {0.25f, 0.f, 0.f, 0.f});
        cams.push_back(cam.getData());
        // The sensor and lens-shift rules and another field of view.
        cam.setF4("sensorsize", {-1.f, 0.036f, 0.f, 0.f});
        cam.setF4("lensshift", {0.1f, -0.2f, 0.f, 0.f});
        cam.setF4("fov", {1.2f, 0.f, 0.f, 0.f});
        cams.push_back(cam.getData());
        // Only the sensor size changes here; the lens shift and field of view set above carry over
        // into the third record.
        cam.setF4("sensorsize", {0.036f, -1.f, 0.f, 0.f});
        cams.push_back(cam.getData());
    }
    return cams;
}

// Where PoCL is asked to stand in for a GPU, a missing device is a failure.
class CameraDeviceParity : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        // The base SetUp has to run first, since its skip is what this looks at. With the variable
        // set, a skip becomes a failure, so a run that was meant to have a device cannot pass
        // without testing anything.
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};

// Runs the same samples through the host functions and the kernel, then compares all 16 floats of
// each. The host results are worked out first from the very arrays that are uploaded afterwards.
TEST_F(CameraDeviceParity, DeviceRaysMatchTheHostRays)
{
    const std::string header = nexttest::readFile(std::string(TARNEL_NEXT_SOURCE_DIR) + "/Core/ClKernels/Camera.h");
    ASSERT_FALSE(header.empty());
    const std::string text = header + kParityKernel;
    const char* sources[] = {text.c_str()};
    const kvn::Kernel* kernel =
        m_device->getKernel("TarnelNextTest/CameraParity", "cameraParity", nullptr, sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);

    const std::vector<CameraDataType> cams = parityCameras();
    // The identity leaves the camera's axes alone; the second rotation mixes them, so a swapped or
    // negated component shows up.
    const float4 rotations[] = {{0.f, 0.f, 0.f, 1.f}, Tarnel::qtGetQuaternion({0.3f, -1.1f, 2.f, 0.f})};
    const Tarnel::int2 sizes[] = {{64, 48}, {37, 91}};
    std::vector<float4> in;
    std::vector<int> ints;
    // 24 cameras, 2 rotations, 2 sizes and 81 film positions make 7776 samples. The order of the
    // pushes is the layout the kernel reads.
    for (size_t c = 0; c < cams.size(); ++c)
        for (const float4& q : rotations)
            for (const Tarnel::int2 res : sizes)
                for (int j = 0; j <= 8; ++j)
                    for (int i = 0; i <= 8; ++i)
                    {
                        in.push_back(q);
                        in.push_back({1.f, -2.f, 3.f, 0.f});
                        // Runs from a quarter pixel left of the image to a quarter short of its
                        // right edge: for a width of 64, -0.25, 7.75 and so on up to 63.75.
                        in.push_back({static_cast<float>(res.x) * static_cast<float>(i) / 8.f - 0.25f,
                                      static_cast<float>(res.y) * static_cast<float>(j) / 8.f, 0.f, 0.f});
                        ints.insert(ints.end(), {static_cast<int>(c), res.x, res.y});
                    }
    const int n = static_cast<int>(ints.size() / 3);

    std::vector<float4> want(4 * static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
    {
        const CameraDataType* cam = &cams[static_cast<size_t>(ints[3 * k])];
        const Tarnel::int2 res = {ints[3 * k + 1], ints[3 * k + 2]};
        const float4 q = in[3 * k], pixel = in[3 * k + 2];
        // A copy, because Camera_getRay may move the origin in place, and the input has to reach
        // the device unchanged.
        float4 origin = in[3 * k + 1];
        float4* w = &want[4 * static_cast<size_t>(k)];
        w[0] = TarnelNext::Camera_getRay(cam, {pixel.x, pixel.y}, res, q, &origin);
        w[1] = origin;
        // The clip call fills only x and y; z and w have to be the zeros the kernel writes. It
        // also needs the direction in w[0], so it comes after the ray.
        w[2] = {0.f, 0.f, 0.f, 0.f};
        TarnelNext::Camera_getClipMinMaxT(cam, &w[2].x, &w[2].y, q, w[0]);
        w[3] = TarnelNext::Camera_getPerspDirOld(cam, pixel.x, pixel.y, res, q);
    }

    kvn::Buffer<CameraDataType> camBuf;
    kvn::Buffer<float4> inBuf, outBuf;
    kvn::Buffer<int> intBuf;
    camBuf.allocate(m_device.get(), cams.size());
    inBuf.allocate(m_device.get(), in.size());
    intBuf.allocate(m_device.get(), ints.size());
    outBuf.allocate(m_device.get(), want.size());
    // Sizes are in bytes here, whereas allocate above takes a number of elements.
    m_device->copyH2D(&camBuf, cams.data(), static_cast<int64_t>(cams.size() * sizeof(CameraDataType)), 0, nullptr);
    m_device->copyH2D(&inBuf, in.data(), static_cast<int64_t>(in.size() * sizeof(float4)), 0, nullptr);
    m_device->copyH2D(&intBuf, ints.data(), static_cast<int64_t>(ints.size() * sizeof(int)), 0, nullptr);
    kvn::Launcher launcher(m_device.get(), kernel);
    // Must follow the kernel's parameter order: cameras, vectors, ints, output, with n as the
    // constant after them.
    const kvn::BufferInfo buffers[] = {{&camBuf, 0}, {&inBuf, 0}, {&intBuf, 0}, {&outBuf, 0}};
    launcher.setBuffers(buffers, 4);
    launcher.setConst(n);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<float4> got(want.size());
    m_device->copyD2H(got.data(), &outBuf, static_cast<int64_t>(got.size() * sizeof(float4)), 0, nullptr);
    // Stands before the first read of got, so the comparison does not depend on the copy having
    // finished when its call returns.
    m_device->waitForCompletion();

    int finite = 0;
    for (size_t k = 0; k < want.size(); ++k)
        for (int c = 0; c < 4; ++c)
        {
            const float h = want[k][c], g = got[k][c];
            // A NaN is near nothing, not even another NaN, so it is only required that the device
            // gives one too.
            if (std::isnan(h))
            {
                EXPECT_TRUE(std::isnan(g)) << "value " << k << "." << c;
                continue;
            }
            // An infinite h would make the tolerance below infinite as well and let a finite
            // device value pass, so the value and its sign must match exactly.
            if (std::isinf(h))
            {
                EXPECT_EQ(g, h) << "value " << k << "." << c;
                continue;
            }
            ++finite;
            // Absolute up to magnitude 1 and relative above it: 2e-5 for 0.5, but 0.2 for 10000.
            // In the message, k counts vectors, so k / 4 is the sample and k % 4 the output slot.
            EXPECT_NEAR(g, h, 2e-5f * std::fmax(1.f, std::fabs(h))) << "value " << k << "." << c;
        }
    // More than half of the 16 floats per sample must be finite, or a run giving NaN on both sides
    // would pass.
    EXPECT_GT(finite, n * 8);
}
} // namespace cameraparitytest
