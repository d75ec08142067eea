#pragma once

#include <cstdio>
#include <string>

// Opens `path` for writing in binary mode, truncating it; the characters of
// the path are passed to the C library unchanged. Returns null on failure.
FILE* Fopen_Unicode(const std::string& path);
