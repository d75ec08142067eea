#pragma once

// Helpers of the second engine's tests: the common library tests' temporary
// folder and whole-file reads and writes.
#include "Base/TestSupport.h"

#include <filesystem>
#include <string>

namespace nexttest
{
using TarnelTest::readFile;
using TarnelTest::TempDir;
using TarnelTest::writeFile;

inline bool fileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}
} // namespace nexttest
