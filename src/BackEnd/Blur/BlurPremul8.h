// Row kernels of the 8-bit premultiplied box and triangle blurs.
//
// Each pass premultiplies its input row into 32-bit lanes (blue, green, red,
// alpha), sums windows of them, and turns the sums back into straight
// pixels through a table of 256 output factors indexed by the rounded alpha:
//
//     a = min((N s_a + 2^29) >> 30, 255),
//     c = min((mul[a] s_c + 2^29) >> 30, 255)   (mul[0] = 0: transparent),
//
// with the products taken modulo 2^64.  The kernels give the same bytes on
// every kernel path; the tails that do not fill a register use the portable
// forms.
#pragma once
#include <cstdint>

#include "platform/KernelPath.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

namespace blur {

// The output factors of a premultiplied pass for 16-bit window sums
// (s < 2^16).  Where N < 2^30 and every factor is below 2^40 (`split`),
// scale[a] holds (mul[a], mul[a], mul[a], N) 2^-30 as doubles, all exact:
// a pixel's lanes times its entry plus 1/2, truncated, give the alpha
// (N s_a + 2^29) >> 30 and the colours (mul[a] s_c + 2^29) >> 30 exactly
// wherever they are below 256 (the products stay below 2^53 there), and
// values of 256 or more wherever the definition reaches 256 (rounding keeps
// order), while staying below 2^26; a saturating pack then gives the bytes.
struct PremulWordTable {
    int64_t N = 0;
    const int64_t* mul = nullptr;
    bool split = false;
    alignas(32) double scale[256][4] = {};
    PremulWordTable(int64_t n, const int64_t* factors);
};

struct PremulKernels {
    // Premultiplied lanes of n BGRA pixels: colour t = c a + 128 gives
    // (t + (t >> 8)) >> 8, alpha stays; four 32-bit lanes a pixel.
    void (*load)(int32_t* lanes, const uint8_t* row, int32_t n);
    // Straight BGRA pixels from n premultiplied window sums (four lanes a
    // pixel, each 0 <= s < 2^31), with N < 2^31 and the factor table mul.
    void (*out)(const int32_t* sums, uint8_t* out, int32_t n, int64_t N, const int64_t* mul);
    // The same premultiplication into BGRA bytes (colour at most alpha), for
    // the 16-bit window sums of the word kernels.
    void (*bytes)(uint8_t* out, const uint8_t* row, int32_t n);
    // Straight pixels from 16-bit premultiplied window sums (four words a
    // pixel), as `out`.
    void (*outWords)(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table);
};

// The kernels of a path (it must be available), and of the active one.
const PremulKernels& PremulKernelsFor(kivsimd::KernelPath path);
const PremulKernels& ActivePremulKernels();

}  // namespace blur

KIV_END_DEPTH
