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
} // namespace kvn
