#pragma once

// The object-name registry of the trace: every object a replay refers to
// (contexts, queues, images, filters, mapped addresses, out-values of
// queries) gets a variable made of a stem, '_' and an index that is never
// handed out twice in a process. Used only inside a traced call, under the
// tracer's lock.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace Trace
{
constexpr uint64_t kNoIndex = ~uint64_t(0);

extern std::unordered_map<const void*, uint64_t> Indeces;
extern std::unordered_map<const void*, std::string> Names;

// Registers `address` under `stem` with the next index, replacing any
// earlier registration of the address; answers the index.
uint64_t RegisterIndex(const void* address, const std::string& stem);
// The address's index, or kNoIndex; unless `keep`, the registration is
// removed.
uint64_t IndexOf(const void* address, bool keep);
std::optional<std::string> NameOf(const void* address);
void UnregisterIndex(const void* address);
} // namespace Trace
