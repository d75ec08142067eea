#pragma once

// The fixed texts of a trace project: its CMake file, the prelude and the
// common text of common.h, the heads of variables.h, playlist.h and of each
// play source, and main.cpp. Every line ends with a single line feed.
#include <string>

namespace Trace::ProjectText
{
// CMakeLists.txt for the project `projectName`.
std::string CMakeLists(const std::string& projectName);
// The first lines of common.h (up to the common text).
std::string CommonPrelude();
// The common text appended to common.h: the checking macro, the tool
// includes and the replay's own OpenCL context.
std::string CommonText();
std::string VariablesHead();
std::string PlaylistHead();
std::string Main();
// The head of a play source whose function is `playName`.
std::string PlayHead(const std::string& playName);
} // namespace Trace::ProjectText
