#pragma once

// Fixed text of the replay program that every trace carries: the player class
// header and the player source. Lines end in CR LF.

#include <cstdint>
#include <string>

namespace KzrTraceText
{
// The interface version that context creation requires, and the build number
// that the context information key KZR_CONTEXT_API_VERSION_MINOR reports.
inline constexpr uint32_t kApiVersion = 0x00200107u;
inline constexpr uint64_t kBuildNumber = 0x0000000082EF93E4ull;

// Number of pData<n> pointers and ppData<n> vectors of the player class.
inline constexpr int kDataHolderCount = 9;

// kzrTrace_player.h
std::string playerHeader();
// kzrTrace_player.cpp
std::string playerSource();
} // namespace KzrTraceText
