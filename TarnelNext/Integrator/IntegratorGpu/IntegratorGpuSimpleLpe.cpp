// Light path expressions of IntegratorGpuSimple on the host: switching the
// recording on per batch with an empty record list of bounded size, and
// turning the records of a batch into one AOV's pixels with the three
// kernels of the LpeRegex program.
#include "Common/DeviceExt.h"
#include "Common/LogWriter.h"
#include "Core/AovInfo.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimpleStages.h"

#include <Profiling/ProfLogger.h>

#include <kvn/Buffer.h>
#include <kvn/Device.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace TarnelNext
{
namespace gpusimple_lpe
{

// Recording is set up before a batch and evaluated after it. clearLpeBuffer sizes the record
// buffer, zeroes the shared m_lpeRecordCounter and raises the enabled flag, which the render pass
// reads together with getLpeCapacity. After the batch, getMatchedPaths reads the counter, filters
// the records through one AOV's compiled expression and resolves the matches into that AOV's host
// pixels. It leaves the counter as it is, so it can be called for several AOVs of one batch.
constexpr uint64_t kStateBytes = 16;

// Reads count word 0 after the device is idle; 0 when the buffer is empty.
int64_t readWord(kvn::Device* device, const kvn::BufferBase* buffer)
{
    int32_t v = 0;
    if (buffer && buffer->isAllocated() && buffer->getByteSize() >= 4) device->copyD2H(&v, buffer, 4, 0, nullptr);
    // v is the target of the copy queued above, so it must not be read before this wait.
    device->waitForCompletion();
    return v;
}
} // namespace gpusimple_lpe

uint64_t IntegratorGpuSimple::lpeRecordCapacity(int paths, int64_t maxAllocation)
{
    if (paths <= 0) return 0;
    uint64_t capacity = uint64_t(paths) * kLpeRecordsPerSlot;
    // The division rounds down, so the capacity times kLpeRecordBytes stays within the limit: if a
    // record took 48 bytes, a limit of 1000 would allow 20. A limit of 0 or less sets no cap.
    if (maxAllocation > 0) capacity = std::min(capacity, uint64_t(maxAllocation) / kLpeRecordBytes);
    return capacity;
}

// Takes the digits after the first opening parenthesis, skipping leading spaces: "1.2 (2580.6)"
// gives 2580, as the dot ends the number. Text without a closed parenthesis, or with something
// other than a digit first inside it, gives -1.
int64_t IntegratorGpuSimple::lpeDriverNumber(const char* version)
{
    if (!version) return -1;
    const char* open = std::strchr(version, '(');
    if (!open) return -1;
    const char* close = std::strchr(open + 1, ')');
    if (!close) return -1;
    const char* p = open + 1;
    while (p < close && *p == ' ') ++p;
    if (p == close || !std::isdigit(static_cast<unsigned char>(*p))) return -1;
    int64_t n = 0;
    for (; p < close && std::isdigit(static_cast<unsigned char>(*p)); ++p)
    {
        n = n * 10 + (*p - '0');
        if (n > (int64_t(1) << 40)) return n; // far beyond any driver number
    }
    return n;
}

uint32_t IntegratorGpuSimple::getLpeCapacity() const
{
    if (!m_lpeRecords || !m_lpeRecords->isAllocated()) return 0;
    const uint64_t n = uint64_t(m_lpeRecords->getByteSize()) / kLpeRecordBytes;
    return uint32_t(std::min<uint64_t>(n, 0x7FFFFFFFu));
}

void IntegratorGpuSimple::clearLpeBuffer(int paths)
{
    // Off first, so that each early return below leaves recording off; it comes on again only once
    // the buffers exist and the counter is cleared.
    setLpeEnabled(false);
    if (paths <= 0) return;
    LogWriter& log = LogWriter::getInstance();
    char name[kvn::Device::kNameSize] = {};
    m_device->getDeviceName(name);
    if (!m_lpeDeviceMarker.empty() && std::strstr(name, m_lpeDeviceMarker.c_str()))
    {
        char version[kvn::Device::kNameSize] = {};
        m_device->getDeviceVersion(version);
        if (lpeDriverNumber(version) < kMinLpeDriver)
        {
            log.print(LOG_ERROR, "LPE is disabled for driver version : %s and below!\n Please update the OpenCL  driver!",
                      version);
            return;
        }
    }
    const uint64_t bytes = lpeRecordCapacity(paths, m_device->getMaxAllocationSize()) * kLpeRecordBytes;
    m_lpeRecords = m_deviceExt->requestBuffer<LpePathData>(GpuPathBuffers::KEY_LPE_RECORDS, bytes, kBufferTag, false);
    if (!m_lpeRecords || !m_lpeRecords->isAllocated() || !m_lpeRecordCounter.isAllocated())
    {
        log.print(LOG_ERROR, "LPE buffer allocation failed!\n");
        return;
    }
    // The records themselves are not cleared: with the count at zero, old ones are no longer
    // counted.
    m_device->clear(&m_lpeRecordCounter);
    setLpeEnabled(true);
}

bool IntegratorGpuSimple::getMatchedPaths(const Node* aovNode, AovInfo* aov, int pixels, unsigned iterations)
{
    Tarnel::ProfLogger scope(m_profData, "getMatchedPaths");
    if (!m_lpeRecords || !aov || pixels <= 0) return false;
    LogWriter& log = LogWriter::getInstance();
    const int64_t c = gpusimple_lpe::readWord(m_device, &m_lpeRecordCounter);
    if (c <= 0) return false;
    const uint64_t capacity = uint64_t(m_lpeRecords->isAllocated() ? m_lpeRecords->getByteSize() : 0) / kLpeRecordBytes;
    // A count above the capacity means that records did not fit, so the AOV gets no pixels rather
    // than some from a partial list. With 1500 counted and room for 1000 the log shows 150%.
    if (uint64_t(c) > capacity)
    {
        log.print(LOG_ERROR, "LPE buffer overflowed (%4.0f%%)\n",
                  double(c) * 100.0 / double(std::max<uint64_t>(capacity, 1)));
        return false;
    }
    BufferSet* set = getAovBufferSet(aovNode);
    if (!set) return false;

    const uint64_t states = aov->getCompiledSize();
    kvn::Buffer<unsigned char> automaton;
    // At least one state is allocated, so an empty expression does not ask for a buffer of zero
    // bytes.
    automaton.allocate(m_device, int64_t(std::max<uint64_t>(states, 1) * gpusimple_lpe::kStateBytes), kvn::BufferBase::BUFFER_DEFAULT,
                       kBufferTag);
    kvn::Buffer<unsigned char> matched;
    // Room for all c records, for the case that every one matches.
    matched.allocate(m_device, c * int64_t(kLpeRecordBytes), kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    kvn::Buffer<int> matchedCount;
    matchedCount.allocate(m_device, 1, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    if (!matched.isAllocated() || !matchedCount.isAllocated() || !automaton.isAllocated())
    {
        log.print(LOG_ERROR, "LPE buffer allocation failed!\n");
        return false;
    }
    if (states > 0 && aov->getCompiled())
        m_device->copyH2D(&automaton, aov->getCompiled(), int64_t(states * gpusimple_lpe::kStateBytes), 0, nullptr);

    const std::string options = kvn::CompileOptions::getCompileOptions(m_compileOptions, int32_t(m_device->m_type));
    const auto run = [&](WavefrontStages::Kernel kernel, const WavefrontStages::ArgList& args, int32_t items) {
        const WavefrontStages::Launch l{kernel, &options, &args, items, kGroupSize, false, nullptr};
        const int32_t status = m_stageLauncher->launch(m_device, l);
        if (status != 0)
            log.print(LOG_ERROR, "%s not launched (%d)\n", WavefrontStages::table(kernel).m_name, int(status));
        return status == 0;
    };

    {
        Tarnel::ProfLogger match(m_profData, "MatchLpeRegex");
        m_device->clear(&matchedCount);
        WavefrontStages::ArgList a;
        a.buffer(m_lpeRecords)
            .buffer(&automaton)
            .buffer(&matched)
            .buffer(&matchedCount)
            .i32(aov->getCompiledStart())
            .i32(int32_t(c))
            .i32(int32_t(states));
        if (!run(WavefrontStages::Kernel::MatchLpeRegex, a, int32_t(c))) return false;
    }
    // The read waits for the device, so the match launch is finished before m sizes the launches
    // that follow.
    const int64_t m = gpusimple_lpe::readWord(m_device, &matchedCount);
    if (m <= 0) return false;

    kvn::Buffer<float4> storage;
    storage.allocate(m_device, pixels, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    kvn::Buffer<half4> result;
    result.allocate(m_device, pixels, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    if (!storage.isAllocated() || !result.isAllocated())
    {
        log.print(LOG_ERROR, "LPE buffer allocation failed!\n");
        return false;
    }
    // ResolveLpe is launched over the matches, not the pixels, so a pixel without a match depends
    // on this clear for its value.
    m_device->clear(&storage);
    {
        Tarnel::ProfLogger resolve(m_profData, "ResolveLpe");
        WavefrontStages::ArgList a;
        a.buffer(&matched).buffer(&storage).i32(int32_t(m));
        if (!run(WavefrontStages::Kernel::ResolveLpe, a, int32_t(m))) return false;
    }
    {
        Tarnel::ProfLogger write(m_profData, "WriteBackHalf");
        WavefrontStages::ArgList a;
        a.buffer(&matched).buffer(&storage).buffer(&result).i32(int32_t(m)).u32(iterations);
        if (!run(WavefrontStages::Kernel::WriteBackHalf, a, pixels)) return false;
    }
    if (set->m_host.getSize() < uint64_t(pixels)) set->m_host.setSize(uint64_t(pixels));
    // Checked again because the resize may have left the host array too short for the copy.
    if (set->m_host.getSize() < uint64_t(pixels)) return false;
    // One half4 takes 8 bytes, so the size is rounded down to whole pixels.
    m_device->copyD2H(set->m_host.getPtr(), &result, result.getByteSize() / 8 * 8, 0, nullptr);
    // The copy reads from the local result buffer, so it has to end before the return releases
    // that buffer and the caller reads the pixels.
    m_device->waitForCompletion();
    return true;
}
} // namespace TarnelNext
