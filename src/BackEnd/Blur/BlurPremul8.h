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
// scale[a] holds doubles (f, f, f, g): f = mul[a] 2^-30 and g = N 2^-30,
// each raised by four units in its last place (zero stays zero).  With
// s f rounded, plus 2^52 rounded to an integer, a lane gives its output
// floor(u + 1/2), u = s mul[a] 2^-30 (alpha: u = s N 2^-30), wherever that
// is below 256: u is a multiple of 2^-30, the raised product lies above u
// by at least two units of u's last place (more than its rounding error)
// and by less than 2^-31, so it rounds to the same integer with no ties.
// Where the output reaches 256 the results stay at 256 or more (rounding
// keeps order) and below 2^27, and saturating packs give 255.
struct PremulWordTable {
    int64_t N = 0;
    const int64_t* mul = nullptr;
    bool split = false;
    alignas(32) double scale[256][4] = {};
    // Where some alpha sum below kAlphaSums gives index 255, the least such
    // sum (else -1), and for the sums up to it the byte offsets of their
    // entries in `scale`.
    static constexpr int32_t kAlphaSums = 8192;
    int32_t alphaLimit = -1;
    uint16_t alphaOffset[kAlphaSums] = {};
    // Split, with the factor of alpha index 255 N itself: the least alpha
    // sum that gives index 255 (else -1).  Pixels whose alpha sum reaches it
    // come out as the opaque word kernels give them (alpha 255, colours from
    // N), which the vector forms use for runs of such pixels.
    int32_t opaqueLimit = -1;
    // Split, with the factor of alpha index 0 zero: the least alpha sum that
    // gives an index above 0 (else -1).  Pixels whose alpha sum lies below
    // it come out as zero bytes, which the vector forms write for runs of
    // such pixels.
    int32_t clearLimit = -1;
    // Split, with every factor m below 2^52 / (2^16 - 1): the factors as
    // integer lanes, lanes[a] = (m, m, m, N) 2^k of factor a, k = laneShift
    // (else -1): 2 where every m lies below 2^50 / (2^16 - 1), else 0.  The
    // product of an entry with any 16-bit sum s, plus 2^(29 + k), stays
    // below 2^52, so the 52-bit multiply-adds give it exactly, and a lane's
    // output before the limit of 255 is it shifted down by 30 + k (with
    // k = 2, its high half).  An entry lies at the same byte offset in
    // `lanes` as in `scale` (alphaOffset serves both).
    int32_t laneShift = -1;
    alignas(32) int64_t lanes[256][4] = {};
    PremulWordTable(int64_t n, const int64_t* factors);
};

// The output factors of a premultiplied pass for 31-bit window sums
// (0 <= s < 2^31), as PremulWordTable's scale: scale[a] = (f, f, f, g), each
// raised by four units in its last place.  `exact` where 0 <= N < 2^31 and
// every factor lies in [0, 2^33): then no product m s + 2^29 reaches 2^64,
// so the products modulo 2^64 are the true ones, and a lane's raised
// product rounded to an integer and limited to 255 is its output, by
// PremulWordTable's argument (which needs only s and f exact in doubles).
// N and the factors are kept for the forms that do not take it.
struct PremulLaneTable {
    int64_t N = 0;
    const int64_t* mul = nullptr;
    bool exact = false;
    alignas(32) double scale[256][4] = {};
    PremulLaneTable(int64_t n, const int64_t* factors);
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
    // The same bytes as outWords, the 64-byte lines of the output that the
    // split form fills written with stores that go around the cache where
    // the path has them (WordKernels::outStreamed); done with its stores
    // when it returns.
    void (*outWordsStreamed)(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table);
    // outWords' pixels premultiplied as `bytes` premultiplies them, for a
    // pass whose output the next pass sums premultiplied (the straight
    // bytes are never stored).
    void (*outWordsPremultiplied)(const uint16_t* sums, uint8_t* out, int32_t n, const PremulWordTable& table);
    // The same bytes as `out` with the table's N and factors; the vector
    // forms use the doubles where the table is exact.
    void (*outScaled)(const int32_t* sums, uint8_t* out, int32_t n, const PremulLaneTable& table);
};

// The kernels of a path (it must be available), and of the active one.
const PremulKernels& PremulKernelsFor(kivsimd::KernelPath path);
const PremulKernels& ActivePremulKernels();

}  // namespace blur

KIV_END_DEPTH
