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
// (s < 2^15).  Where every factor is below 2^40 (`split`), entry[a] holds
// (mh, ml, smax, a) for mul[a] = mh 2^15 + ml, smax the least sum whose
// output reaches 256 (at most 65535): with s' = min(s, smax),
//     (mul s' + 2^29) >> 30 = (mh s' + 2^14 + ((ml s') >> 15)) >> 15
// in 32-bit lanes, and the outputs are the same after the clamp to 255.
struct PremulWordTable {
    int64_t N = 0;
    const int64_t* mul = nullptr;
    bool split = false;
    alignas(16) uint32_t entry[256][4] = {};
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
