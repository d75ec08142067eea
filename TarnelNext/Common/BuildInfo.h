#pragma once

// Constants of this build of the second engine.
namespace TarnelNext
{
// The revision text: a letter and nine hexadecimal digits. The build cache
// keeps its files in a folder of this name, so it changes whenever the cache
// file format or the layout of a cached payload changes.
constexpr const char* kRevisionText = "n000000001";
} // namespace TarnelNext
