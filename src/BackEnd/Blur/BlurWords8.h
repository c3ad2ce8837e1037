// Row kernels of the 8-bit blurs on 16-bit window sums.
//
// While every window sum of a pass stays below 2^15 (8-bit samples, box
// radius up to 63, triangle radius up to 10), the sums of a row fit 16-bit
// lanes, sixteen to a 256-bit register, and the output stage
// min((N s + 2^29) >> 30, 255) is exact with 16 x 16-bit products: with
// N = H 2^14 + L (N < 2^30, L < 2^14),
//
//     (N s + 2^29) >> 30 = (H s + 2^15 + ((4 L s) >> 16)) >> 16,
//
// since the floors nest exactly (the fractional parts d(v) of the triangle
// take the same form).  The kernels work on whole rows of BGRA pixels (four
// channels a pixel, alpha written white by the output kernels) and give the
// same bytes on every kernel path; the tails that do not fill a register are
// computed one channel at a time with the 64-bit formula.
#pragma once
#include <cstdint>

#include "platform/KernelPath.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

namespace blur {

// Whether the word kernels are exact for this factor and largest window sum.
inline bool WordSumsFit(int64_t N, int64_t largestSum) {
    return N >= 0 && N < (int64_t(1) << 30) && largestSum >= 0 && largestSum < (int64_t(1) << 15);
}

// A factor of the kernels below (N of out, G of tentStep and tentRow) may
// carry a one-multiply form of its product: where, for every value v from 0
// to `largest`, (N v + 2^29) >> 30 equals (((M v) >> 16) + 2^(b-1)) >> b
// for a 16-bit M and 1 <= b <= 14 (checked at each step of the result, both
// being monotone), WithOneMultiply answers the factor with M and b in its
// upper bits, and the vector forms take one multiply a word for that
// product instead of three.  The words are the same either way; the kernels
// accept a factor with or without the form (PlainFactor: without).
int64_t WithOneMultiply(int64_t factor, int64_t largest);
inline int64_t PlainFactor(int64_t factor) { return factor & ((int64_t(1) << 30) - 1); }
inline bool HasOneMultiply(int64_t factor) { return ((factor >> 62) & 1) != 0; }
inline uint16_t OneMultiplier(int64_t factor) { return uint16_t(factor >> 32); }
inline int32_t OneShift(int64_t factor) { return int32_t((factor >> 48) & 15); }

struct WordKernels {
    // sum[i] += row[i] for the 4 n channels of n pixels.
    void (*add)(uint16_t* sum, const uint8_t* row, int32_t n);
    // sum[i] += enter[i] - leave[i] (the window moves by one row).
    void (*step)(uint16_t* sum, const uint8_t* enter, const uint8_t* leave, int32_t n);
    // Opaque pixels from 16-bit sums: colour min((N s + 2^29) >> 30, 255),
    // alpha white.
    void (*out)(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N);
    // The same bytes as out, the whole 64-byte lines of the output written
    // with stores that go around the cache where the path has them (rows
    // that nothing reads again soon, such as a blur's final result: they
    // then cost no read of the lines they replace).  Done with its stores
    // when it returns.
    void (*outStreamed)(const uint16_t* sum, uint8_t* out, int32_t n, int64_t N);
    // The same from 32-bit sums, four lanes a pixel (each below 2^15).
    void (*outLanes)(const int32_t* sums, uint8_t* out, int32_t n, int64_t N);
    // Box window sums along a row: sum[x] = row[x - R] + ... + row[x + R]
    // per channel for 0 <= x < n, where row (pixel 0) has its edge-mapped
    // pixels at -R .. -1 and n .. n + R - 1.
    void (*boxRow)(uint16_t* sum, const uint8_t* row, int32_t n, int32_t R);
    // The triangle window moves down by one row: with e, c, l the entering
    // row, the one passing the centre and the leaving one,
    //     right += e - c;  sum += right - (left + c) - (d(e) - d(l));  left += c - l,
    // d(v) = (G v + 2^29) >> 30 (G < 2^30; G = 0: no fractional parts), for
    // the 4 n channels of each array: sum is the tent less the window's
    // fractional parts.  With G, parts holds d(l) on entry and d(e) on
    // return (the leaving row's parts are those it had when it entered, so
    // a ring of 2 R + 1 such rows computes each row's parts once); without
    // G it is not read.
    void (*tentStep)(uint16_t* sum, uint16_t* right, uint16_t* left, uint16_t* parts, const uint8_t* e,
                     const uint8_t* c, const uint8_t* l, int32_t n, int64_t G);
    // Triangle window sums along a row, per channel for 0 <= x < n:
    //     sum[x] = sum_{k=-R..R} (R + 1 - |k|) row[x + k] - sum_{k=-R..R} d(row[x + k])
    // modulo 2^16, d as in tentStep (G < 2^30; G = 0: no fractional parts),
    // where row (pixel 0) has its edge-mapped pixels at -R .. -1 and
    // n .. n + R - 1.  parts is working memory of 8 (n + 2 R) words.
    void (*tentRow)(uint16_t* sum, uint16_t* parts, const uint8_t* row, int32_t n, int32_t R, int64_t G);
};

// The pixels (four bytes each) of a row at `out` before its first 64-byte
// boundary, at most n; n where the row is not aligned to its pixels.  The
// streamed output forms write these through the cache and stream from the
// boundary on.
inline int32_t PixelsBeforeLine(const uint8_t* out, int32_t n) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(out);
    if (at % 4 != 0) return n;
    const int32_t before = int32_t((64 - at % 64) % 64 / 4);
    return before < n ? before : n;
}

// The kernels of a path (it must be available), and of the active one.
const WordKernels& WordKernelsFor(kivsimd::KernelPath path);
const WordKernels& ActiveWordKernels();

}  // namespace blur

KIV_END_DEPTH
