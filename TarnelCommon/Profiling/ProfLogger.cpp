/*
 * Times the scope it lives in: the constructor reserves and fills an entry in the calling thread's
 * slot, and the destructor writes the end time and lowers the depth.
 */
#include "Profiling/ProfLogger.h"

#include "Base/Thread/ThreadPool.h"

#include <cstring>

namespace Tarnel
{
ProfLogger::ProfLogger(ProfData* data, const char* name) : m_data(data)
{
    if (!m_data) return;
    m_slot = ThreadPool::getThreadIndex();
    if (m_slot >= ProfData::kMaxSlots) return;

    m_index = m_data->add(m_slot);
    if (m_index < 0) return;
    ProfData::Entry& e = m_data->get(m_index, m_slot);
    e.m_thread = m_slot;
    // Read after add, which has already counted this scope.
    e.m_depth = m_data->getDepth(m_slot);
    e.m_start = m_data->getCurrent();
    // A scope still open when the profile is written shows zero duration.
    e.m_end = e.m_start;
    const size_t len = name ? strnlen(name, ProfData::kNameSize - 1) : 0;
    if (len) std::memcpy(e.m_name, name, len);
    e.m_name[len] = 0;
}

ProfLogger::~ProfLogger()
{
    if (!m_data || m_slot >= ProfData::kMaxSlots) return;
    if (m_index >= 0) m_data->get(m_index, m_slot).m_end = m_data->getCurrent();
    // Runs even without an entry, because add raised the depth before it returned -1.
    m_data->finish(m_slot);
}
} // namespace Tarnel
