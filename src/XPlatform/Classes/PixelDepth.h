// The pixel depth of this build of the effect library.
//
// The effect library is compiled twice from the same sources: KIV_DEPTH=8
// gives 8-bit BGRA pixels (white 255), KIV_DEPTH=16 gives 16-bit BGRA pixels
// (white 0x8000).  Each build lives in its own inline namespace (d8 / d16) so
// the two are distinct C++ entities and can be linked into one program.
// Pixel code is written once against the names below.
#pragma once
#include <algorithm>
#include <cstdint>

#include "XPlatform/Classes/PixelTypes.h"

#ifndef KIV_DEPTH
#error "KIV_DEPTH must be 8 or 16 for the effect library"
#endif

#if KIV_DEPTH == 8
#define KIV_DEPTH_NS d8
#elif KIV_DEPTH == 16
#define KIV_DEPTH_NS d16
#else
#error "KIV_DEPTH must be 8 or 16"
#endif

// Opens and closes the depth namespace around depth-dependent code.
#define KIV_BEGIN_DEPTH inline namespace KIV_DEPTH_NS {
#define KIV_END_DEPTH }

// Test suites compiled at both depths carry the depth in their name.
#define KIV_SUITE_CAT2(a, b) a##_##b
#define KIV_SUITE_CAT(a, b) KIV_SUITE_CAT2(a, b)
#define KIV_SUITE(name) KIV_SUITE_CAT(name, KIV_DEPTH_NS)

KIV_BEGIN_DEPTH

constexpr bool kIs16Bit = KIV_DEPTH == 16;
constexpr int kDepthBits = KIV_DEPTH;

#if KIV_DEPTH == 8
using Pixel = Pixel32;
using Channel = uint8_t;
constexpr int32_t kWhite = 255;
constexpr int kProductShift = 8;
#else
using Pixel = Pixel64;
using Channel = uint16_t;
constexpr int32_t kWhite = 0x8000;
constexpr int kProductShift = 15;
#endif

// Clamp an integer to 0..white.
constexpr Channel ClampChannel(int32_t v) { return Channel(std::clamp<int32_t>(v, 0, kWhite)); }

// Channel of this depth from an 8-bit channel, and back.
constexpr Channel FromChannel8(uint8_t c) {
    if constexpr (kIs16Bit) return kivdepth::Widen8To16(c);
    else return c;
}
constexpr uint8_t ToChannel8(Channel c) {
    if constexpr (kIs16Bit) return kivdepth::Narrow16To8(c);
    else return c;
}

// Identifies the build a translation unit was compiled in ("8-bit" / "16-bit");
// defined in the library so the two builds' symbols can be told apart.
const char* DepthBuildName();

KIV_END_DEPTH
