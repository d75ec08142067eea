#pragma once

// A CPU engine interface with one current render context and one current
// scene, for the tests of the interface calls, and a node that records its
// destruction.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <Base/Node.h>

#include "Tarnel/Api.h"
#include "Tarnel/ApiImpl.h"

namespace tarneltest
{
struct ApiRelease
{
    void operator()(Tarnel::Api* api) const { Tarnel::Api::deallocate(api); }
};
using ApiHandle = std::unique_ptr<Tarnel::Api, ApiRelease>;

inline ApiHandle allocateApi(uint32_t flags)
{
    return ApiHandle(Tarnel::Api::allocate(flags, 64, 64, 2, nullptr, nullptr));
}

// Owns the scene's creating reference; the render context and its frame
// buffers belong to the interface. CPU rendering unless m_flags is changed
// before SetUp.
class ApiCpuFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_api = allocateApi(m_flags);
        ASSERT_TRUE(m_api && m_api->getImpl());
        m_context = m_api->createRenderContext("context");
        ASSERT_NE(m_context, nullptr);
        m_api->set(m_context);
        m_scene = m_api->createScene("scene", m_context);
        ASSERT_NE(m_scene, nullptr);
    }
    void TearDown() override
    {
        Tarnel::Api::removeReference(m_scene);
        m_api.reset();
    }

    // A mesh of one triangle with corners at the three points (x, y, z each).
    Tarnel::Node* triangle(const char* name, const float* corners)
    {
        return m_api->createTriangle(name, corners, corners + 3, corners + 6, nullptr);
    }

    uint32_t m_flags = Tarnel::Api::kCpuFlag;
    ApiHandle m_api;
    Tarnel::Node* m_context = nullptr;
    Tarnel::Node* m_scene = nullptr;
};

// A plain node whose destruction sets a flag.
class ProbeNode : public Tarnel::Node
{
public:
    ProbeNode(int32_t kind, bool& deleted) : m_deleted(deleted) { setType(kind); }
    ~ProbeNode() override { m_deleted = true; }

private:
    bool& m_deleted;
};

// The error record's code and the start of its message.
inline void expectError(int code, const char* messagePart = nullptr)
{
    EXPECT_EQ(Tarnel::Api::getError(), code);
    if (messagePart)
    {
        EXPECT_NE(std::string(Tarnel::Api::getErrorMsg()).find(messagePart), std::string::npos)
            << Tarnel::Api::getErrorMsg();
    }
}
} // namespace tarneltest
