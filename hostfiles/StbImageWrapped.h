#pragma once

// stb_image, for the files that compile its decoder (they define
// STB_IMAGE_IMPLEMENTATION and its options first). Corrupt JPEG data can make
// the decoder's DC prediction overflow a signed int; the wrapped value only
// ever becomes pixel data. Under GCC the decoder's functions are compiled with
// signed overflow defined as wrapping (which also keeps the sanitizer from
// reporting it); under clang the sanitizer's signed-overflow check is off for
// them. The C headers the decoder includes come first, so that only the
// decoder's own functions take either setting.
#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("signed-integer-overflow"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC optimize("wrapv")
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
