#pragma once

// Editing the engine's process-wide kernel compile options
// (KernelSettings::s_clCompileOption) and keeping their include directory in
// step with the kernel root. Options are plain text: an option is present
// when its text occurs in the option text, and edits are substring tests,
// never a parse. The AOV channel defines that kernels are built with come
// from one name table.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Tarnel
{
namespace ClCompileOptions
{
// The option text and kernel root every process starts with.
constexpr const char* kDefaultCompileOption = "-I ../ -w -cl-denorms-are-zero";
constexpr const char* kDefaultKernelRoot = "../";

// Kernel-side AOV names, indexed by AOV channel (AOV_MAX and AOV_FRAMEBUFFER
// complete the table).
constexpr int kAovNameCount = 35;
extern const char* const kAovNames[kAovNameCount];

// Appends the option unless its text already occurs (logged in the Debug
// category when it changed). An option that would take the text past its
// 2047 characters is refused with an error in the log.
void addCompileOption(const char* option);
// Cuts out the first occurrence of the option; absent options change nothing.
void removeCompileOption(const char* option);
// Points the "-I" include of the options at the current kernel root, whose
// blanks are escaped with a backslash. When the include is present already
// nothing changes; otherwise the text is rebuilt token by token with single
// blanks (each token followed by one blank), the token after "-I" replaced.
// A rebuilt text that would not fit is refused and logged.
void setCurrentClOptions();
// The kernel root with every blank preceded by a backslash.
std::string escapeBlanks(const char* text);
// Appends " -D <name>=<i>" for every set bit i of 0..34 of the mask, in
// increasing order, to the zero-terminated text in a buffer of `capacity`
// bytes. A define that does not fit whole is left out (and logged).
void getAovCompileOption(uint64_t mask, char* text, size_t capacity);
} // namespace ClCompileOptions
} // namespace Tarnel
