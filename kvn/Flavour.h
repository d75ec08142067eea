#pragma once

// The device layer is compiled into three libraries whose forms differ in a
// few behaviours a caller can see. Each library compiles the layer with its
// own KVN_FLAVOUR (see kvn_add_library in kvn/CMakeLists.txt); the first
// engine's form is the default.
namespace kvn
{
enum class Flavour
{
    FirstEngine = 1,
    SecondEngine = 2,
    ImageFilter = 3,
};

#ifndef KVN_FLAVOUR
#define KVN_FLAVOUR 1
#endif

inline constexpr Flavour kFlavour = static_cast<Flavour>(KVN_FLAVOUR);

// The image-filter library's form writes no log lines.
inline constexpr bool kFlavourLogs = kFlavour != Flavour::ImageFilter;
// From which size a buffer with the size checks lifted gets host memory
// behind its OpenCL buffer: above the device's maximum allocation in the
// second engine's form, from the maximum on in the other two.
inline constexpr bool kHostMemoryFromMaximum = kFlavour != Flavour::SecondEngine;
// The image-filter library's cache folder may lie in a shared place (a
// filter context's cache path under /tmp, say): its form makes the folder
// private to the user (0700) and loads cached programs only from a folder
// that belongs to the user and that nobody else may write to. The default
// folder is the image-filter library's own.
inline constexpr bool kPrivateCacheFolder = kFlavour == Flavour::ImageFilter;
inline constexpr const char* kDefaultCacheDirectory = kFlavour == Flavour::ImageFilter ? "kernelsCache" : "cache";
} // namespace kvn
