/*
 * Seeds the two generators and draws from them in bulk or by position. Seed shuffles the rows of
 * the lag table, picks one by index and fills the state table that both forms of Next advance;
 * SeedLCG picks a multiplier and increment for Step and DrawAt. Both modes keep their parameters
 * in fFirst and fSecond, so seeding one mode replaces those of the other.
 */
#include "BackEnd/Utilities/KIVRandom.h"

#include <bit>
#include <utility>

KIV_BEGIN_DEPTH

namespace {

struct LagPair {
    int32_t r, s;
};
// Lag pairs of sequence mode; rows 32 and above use the last one.
constexpr LagPair kLagPairs[33] = {
    {55, 24}, {57, 7},  {57, 22}, {58, 19}, {60, 1},  {60, 11}, {63, 1},  {63, 5},  {63, 31},
    {65, 18}, {65, 32}, {68, 9},  {68, 33}, {71, 6},  {71, 9},  {71, 18}, {71, 20}, {71, 35},
    {73, 25}, {73, 28}, {73, 31}, {79, 9},  {79, 19}, {81, 4},  {81, 16}, {81, 35}, {84, 13},
    {87, 13}, {89, 38}, {93, 2},  {94, 21}, {95, 11}, {97, 6},
};

struct LcgPair {
    uint32_t m, p;
};
// Multiplier and increment pairs of congruential mode.
constexpr LcgPair kLcgPairs[32] = {
    {1115363, 32749},  {1150861, 32719},  {1215827, 32717},  {1269641, 32713},
    {1273681, 32707},  {1293931, 32693},  {1326239, 32687},  {1376017, 32653},
    {1413479, 32647},  {1427617, 32633},  {1494463, 65521},  {1535879, 65519},
    {1576229, 65497},  {1616851, 65479},  {1624991, 65449},  {2425523, 65447},
    {2645827, 65437},  {3146431, 65423},  {3486863, 65419},  {3927419, 65413},
    {3937469, 131071}, {4207771, 131063}, {4287841, 131059}, {4428013, 131041},
    {4878581, 131023}, {5228953, 131011}, {5409133, 131009}, {6060233, 130987},
    {6170363, 130981}, {6400697, 130973}, {6490817, 262139}, {7351987, 262133},
};

constexpr uint32_t kDefaultShuffleSeed = 126453297u;
constexpr uint32_t kDefaultSequenceSeed = 126549873u;
constexpr uint32_t kDefaultLcgSeed = 128753496u;

}  // namespace

void ShuffleIndices(int32_t* a, int32_t count, uint32_t seed) {
    uint32_t x = seed & 0x7FFFFFFFu;
    // Zero would stay zero under the multiplication below, and every swap would then pick index 0.
    if (x == 0) x = kDefaultShuffleSeed;
    for (int32_t i = 0; i < count; ++i) {
        x = (x * 314159269u) & 0x7FFFFFFFu;
        // RandomUnit is below 1, so j stays below i (or is 0 when i is 0) and the swap never
        // leaves the array.
        auto j = static_cast<int32_t>(RandomUnit(x) * static_cast<float>(i));
        std::swap(a[i], a[j]);
    }
}

void KIVRandomAdvanced::Seed(uint32_t seed, uint32_t index) {
    const uint32_t s = seed != 0 ? seed : kDefaultSequenceSeed;
    int32_t p[32];
    for (int32_t i = 0; i < 32; ++i) p[i] = i;
    ShuffleIndices(p, 32, s);
    const uint32_t row = index < 32 ? static_cast<uint32_t>(p[index]) : 32u;
    const LagPair lags = kLagPairs[row];
    fFirst = static_cast<uint32_t>(lags.r);
    fSecond = static_cast<uint32_t>(lags.s);

    // The factor index + 1 keeps index 0 from starting the table at zero.
    uint32_t v = s * (index + 1u);
    for (int32_t e = 0; e < lags.r; ++e) {
        fTable[e] = v;
        v = v * 1664525u + 1013904223u;
    }
    fWrite = 0;
    // The write place holds x(n - r) and the read place x(n - s): lags {55, 24} start at 0 and 31
    // and wrap after 54.
    fRead = lags.r - lags.s;
    fLast = lags.r - 1;
}

void KIVRandomAdvanced::Next(uint32_t* out, int32_t n) {
    int32_t write = fWrite, read = fRead;
    const int32_t last = fLast;
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t x = fTable[write] + fTable[read];
        fTable[write] = x;
        out[k] = x;
        write = write == last ? 0 : write + 1;
        read = read == last ? 0 : read + 1;
    }
    fWrite = write;
    fRead = read;
}

uint32_t KIVRandomAdvanced::SeedLCG(uint32_t seed) {
    const uint32_t s = seed != 0 ? seed : kDefaultLcgSeed;
    fSeed = s;
    fState = s;
    const LcgPair pair = kLcgPairs[((s >> 16) + 5u * s) % 32u];
    fFirst = pair.m;
    fSecond = pair.p;
    // The multipliers are all odd, so M - 1 is even and not zero, and the shift is from 1 to 31.
    fShift = static_cast<uint32_t>(std::countr_zero(pair.m - 1u));
    return (pair.m - 1u) >> fShift;
}

uint32_t KIVRandomAdvanced::DrawAt(uint32_t column, uint32_t row, uint32_t n) const {
    // A zero column or row takes a constant instead, since a zero factor would make w and h zero
    // and give the whole row or column the same draw.
    const uint32_t o = column != 0 ? 314159261u * column : 14159267u;
    const uint32_t u = row != 0 ? 271828183u * row : 11828183u;
    const uint32_t w = u * o;
    const uint32_t t = w >> 16;
    const uint32_t h = ((u >> 8) + (o >> 8)) * (w | t * (t + 1u));
    // M^n modulo 2^32 by repeated squaring.
    uint32_t mn = 1u, base = fFirst;
    // The set bits of n choose the powers: n = 5 multiplies in M and M^4.
    for (uint32_t e = n; e != 0; e >>= 1) {
        if (e & 1u) mn *= base;
        base *= base;
    }
    // Starts from fSeed, not fState, so calls of Step do not change the draws.
    return fSeed * mn * h + ((mn - 1u) >> fShift) * fSecond;
}

KIV_END_DEPTH
