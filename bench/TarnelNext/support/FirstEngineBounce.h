#pragma once

// The first engine's OpenCL world on the wavefront bounce benchmark's scene:
// a unit sphere of 24 x 48 latitude-longitude faces (quads, triangles at the
// poles) of diffuse albedo 0.5 in a uniform environment of radiance 1, seen
// from (0, 0, 4) along -z. Kept in a translation unit of its own, as the two
// engines' headers share names; only the device layer crosses.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvn
{
class Device;
}

namespace benchfirst
{
class FirstEngineBounce
{
public:
    // The world renders side x side pixels on `device` (not owned; it must
    // outlive this object), one path per pixel and pass.
    FirstEngineBounce(kvn::Device* device, int side, float verticalFovRadians);
    ~FirstEngineBounce();
    FirstEngineBounce(const FirstEngineBounce&) = delete;
    FirstEngineBounce& operator=(const FirstEngineBounce&) = delete;

    // One pass of the path tracer with every kernel launch waited for and
    // timed. Paths bounce once past the primary hit, so that the primary
    // bounce runs every stage (light connection and next-ray sampling
    // included); only the launches up to the second bounce count. Returns
    // the world's status (0 when the pass ran).
    int renderPass();

    // Kernel launches of the primary bounce (with the primary-ray setup
    // before it), in launch order: the kernel's name and its milliseconds,
    // summed over every pass since the last clear.
    struct Launch
    {
        std::string name;
        double ms = 0.0;
    };
    const std::vector<Launch>& launches() const { return m_launches; }
    void clearTimes();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<Launch> m_launches;
};
} // namespace benchfirst
