#pragma once

// Two process-wide texts every device program of the engine is built with:
// the kernel root, a directory prefix put in front of each program path
// ("%s%s"), and the GPU world's current global compile options, which begin
// every post-effect option text. The worlds own and write them; post effects,
// the compositor and the out-of-core fill kernels only read them.
namespace Tarnel
{
namespace KernelSettings
{
constexpr int kRootSize = 256;
constexpr int kCompileOptionSize = 2048;

// WorldBase's kernel root (at most 255 characters), "../" at load.
extern char s_clroot[kRootSize];
// WorldRTGpu's global compile options, "-I ../ -w -cl-denorms-are-zero" at
// load; World/gpu/ClCompileOptions edits them.
extern char s_clCompileOption[kCompileOptionSize];
} // namespace KernelSettings
} // namespace Tarnel
