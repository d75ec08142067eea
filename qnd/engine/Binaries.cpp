#include "engine/Binaries.h"

#include <cstddef>

namespace QND {

Binaries::Binaries(uint64_t count)
    : m_lengths(count, 0)
    , m_data(count)
{
}

std::vector<unsigned char*> Binaries::GetAddresses() const
{
    m_data.resize(m_lengths.size());
    std::vector<unsigned char*> addresses(m_lengths.size(), nullptr);
    for (size_t i = 0; i < m_lengths.size(); ++i) {
        m_data[i].resize(m_lengths[i]);
        if (m_lengths[i] != 0)
            addresses[i] = m_data[i].data();
    }
    return addresses;
}

} // namespace QND
