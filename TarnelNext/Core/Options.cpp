#include "Core/Options.h"

#include "Common/CacheIo.h"

namespace TarnelNext
{
Options::Options() : m_cacheIo(std::make_unique<CacheIo>()) {}

Options::~Options() = default;
} // namespace TarnelNext
