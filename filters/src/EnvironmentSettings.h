#pragma once

// Every environment variable the library reads, with its reading, default
// and range in one place. The cached readings go through GetVariable; the
// others take a value their reader fetched itself (Fetch) at a moment of its
// own, as the comments say.
#include "Environment.h"

#include <string>

namespace Environment
{
// The names. Each has one address in the whole library, which is what the
// cache is keyed by.
inline constexpr char kKernelsPath[] = "FWX_KERNELS_PATH";
inline constexpr char kDumpEnabled[] = "FWX_DUMP_ENABLED";
inline constexpr char kDumpPath[] = "FWX_DUMP_PATH";
inline constexpr char kModelsPath[] = "FWX_MODELS_PATH";
inline constexpr char kAiMinMem[] = "FWX_AI_MIN_MEM";
inline constexpr char kLogLevel[] = "FWX_LOG_LEVEL";
inline constexpr char kTracingEnabled[] = "FWX_TRACING_ENABLED";
inline constexpr char kTracingPath[] = "FWX_TRACING_PATH";
inline constexpr char kHome[] = "HOME";
// Bound by the call tracer at load and replaced by the two FWX_ names above
// before either is read: they have no effect.
inline constexpr char kLegacyTracingEnabled[] = "TRACING_ENABLED";
inline constexpr char kLegacyTracingPath[] = "TRACING_PATH";

// Filter kernel source folder taking the place of the context's own when not
// empty; cached, first read while the library loads. Default empty.
std::string KernelsPath();
// Folder of the learned filters' model files; cached. Default: the filter's
// model path parameter.
std::string ModelsPath(const std::string& parameterValue);
// Least total device memory of a learned pass in GiB, 0 to 128; cached.
// Default 2 for half-precision models, else 4.
int AiMinMemGiB(bool halfPrecisionModel);
// Folder under which trace projects go when FWX_TRACING_PATH is unset;
// cached. Default ".".
std::string Home();

// Fetched by each filter when it is constructed: dumps its image arguments
// when true (default false), into the folder read as a string (default ".").
bool DumpEnabled(const EnvironmentVariable& fetched);
std::string DumpPath(const EnvironmentVariable& fetched);
// Fetched by the levelled logger on its first use: 0 to 5, default 2.
int LogLevel(const EnvironmentVariable& fetched);
// Fetched by the call tracer on its first use: default false, and the value
// of HOME (else ".").
bool TracingEnabled(const EnvironmentVariable& fetched);
std::string TracingPath(const EnvironmentVariable& fetched);
} // namespace Environment
