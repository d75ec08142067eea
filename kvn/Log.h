#pragma once

// The device layer's log: lines go to the engines' log writer under the
// Debug and Error categories; the image-filter library's form stays silent.
#include "kvn/Flavour.h"

namespace kvn
{
enum LogCategory : unsigned
{
    LOG_CAT_ERROR = 0x2,
    LOG_CAT_DEBUG = 0x4,
};

void log(unsigned category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Byte counts in log lines: single precision, divided twice by 1024.
inline double toMB(long long bytes) { return static_cast<double>(static_cast<float>(bytes) * (1.0f / 1024) * (1.0f / 1024)); }

// Prints the text and a newline to standard output: the layer's default log
// function for owners that have no log of their own.
void defaultlog(const char* text);
} // namespace kvn
