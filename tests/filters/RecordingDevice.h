#pragma once

// A host device of the device layer that writes down the calls a test is
// about (allocations, frees, waits, release) and refuses allocations above a
// limit, so that the order of device work can be checked without a GPU.
#include <kvn/DeviceHost.h>

#include <memory>
#include <string>
#include <vector>

class RecordingDevice : public kvn::DeviceHost
{
public:
    void allocate(kvn::BufferBase* buffer, int64_t bytes, kvn::BufferBase::BufferType type) override
    {
        m_calls->push_back("allocate " + std::to_string(bytes));
        if (bytes > m_limit) {
            buffer->m_ptr = nullptr;
            return;
        }
        kvn::DeviceHost::allocate(buffer, bytes, type);
    }
    void deallocate(kvn::BufferBase* buffer) override
    {
        m_calls->push_back("free " + std::to_string(buffer->m_size));
        kvn::DeviceHost::deallocate(buffer);
    }
    void waitForCompletion() const override { m_calls->push_back("wait"); }
    void release() override { m_calls->push_back("release"); }
    ~RecordingDevice() override { m_calls->push_back("delete"); }

    std::vector<std::string>& Calls() { return *m_calls; }
    // The list, shared so that it outlives the device.
    std::shared_ptr<std::vector<std::string>> SharedCalls() const { return m_calls; }

    int64_t m_limit = INT64_MAX;

private:
    std::shared_ptr<std::vector<std::string>> m_calls = std::make_shared<std::vector<std::string>>();
};
