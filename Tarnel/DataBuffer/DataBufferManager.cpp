#include "DataBuffer/DataBufferManager.h"

#include "DataBuffer/DataBuffer.h"

namespace Tarnel
{
DataBufferManager::DataBufferManager() : Observable(kChangeKind)
{
    m_type = kNodeKind;
}

DataBufferManager::~DataBufferManager()
{
    Set buffers;
    buffers.swap(m_buffers);
    for (const DataBuffer* b : buffers)
        const_cast<DataBuffer*>(b)->removeReference();
}

void DataBufferManager::pushBack(const DataBuffer* b)
{
    if (b)
        m_buffers.insert(b);
    notify(kDefaultChangeKind);
}

void DataBufferManager::remove(const DataBuffer* b)
{
    m_buffers.erase(b);
    notify(kDefaultChangeKind);
}

void DataBufferManager::getAll(Array<const DataBuffer*, 128>& out) const
{
    out.clear();
    for (const DataBuffer* b : m_buffers)
        out.pushBack(b);
}
} // namespace Tarnel
