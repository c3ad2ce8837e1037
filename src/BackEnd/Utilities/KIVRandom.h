// Repeatable random numbers for the noise and edge passes.
//
// One KIVRandomAdvanced per band job, on the stack; never shared between
// threads.  Two generators over one object:
//  - sequence mode (Seed/Next): an additive lagged-Fibonacci generator whose
//    lag pair is picked by the index through a seed-dependent shuffle and
//    whose table is filled by a linear congruential generator;
//  - congruential mode (SeedLCG/Step/DrawAt): a 32-bit LCG whose multiplier
//    and increment are picked by a hash of the seed, with position-addressed
//    draws that do not step the state.
// All arithmetic wraps modulo 2^32.  The object must be seeded before use.
#pragma once
#include <cstdint>
#include <cstring>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// (x mod 2^23) / 2^23: the low 23 bits under the exponent of 1.0, minus 1.0.
// Lies in [0, 1) in steps of 2^-23.
inline float RandomUnit(uint32_t x) {
    uint32_t bits = 0x3F800000u | (x & 0x7FFFFFu);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

// Seeded in-place shuffle of a[0 .. count-1] (the shuffle Seed uses).
void ShuffleIndices(int32_t* a, int32_t count, uint32_t seed);

class KIVRandomAdvanced {
public:
    static constexpr int kTableSize = 97;

    KIVRandomAdvanced() = default;
    virtual ~KIVRandomAdvanced() = default;

    // Sequence mode: the lag pair and the starting values depend on seed and index.
    void Seed(uint32_t seed, uint32_t index);
    // x(n) = x(n - r) + x(n - s) modulo 2^32.
    uint32_t Next() {
        uint32_t x = fTable[fWrite] + fTable[fRead];
        fTable[fWrite] = x;
        fWrite = fWrite == fLast ? 0 : fWrite + 1;
        fRead = fRead == fLast ? 0 : fRead + 1;
        return x;
    }
    float NextUnit() { return RandomUnit(Next()); }
    // The next n values of Next into out, in order, with the table places
    // held in registers (Next's own stores make every call reload them).
    void Next(uint32_t* out, int32_t n);

    // Congruential mode.  Returns the odd part of M - 1 (callers ignore it).
    uint32_t SeedLCG(uint32_t seed);
    // state = M * state + P; answers the new state.
    uint32_t Step() {
        fState = fFirst * fState + fSecond;
        return fState;
    }
    float StepUnit() { return RandomUnit(Step()); }
    // The n-th value (n >= 1) for grid position (column, row); the state is
    // left alone.
    uint32_t DrawAt(uint32_t column, uint32_t row, uint32_t n) const;

    uint32_t GetSeed() const { return fSeed; }
    uint32_t GetState() const { return fState; }
    // Sequence mode: the long and short lags; congruential mode: M and P.
    uint32_t GetFirstParameter() const { return fFirst; }
    uint32_t GetSecondParameter() const { return fSecond; }
    uint32_t GetShift() const { return fShift; }
    uint32_t GetTableEntry(int i) const { return fTable[i]; }

private:
    uint32_t fSeed = 0;
    uint32_t fState = 0;
    uint32_t fTable[kTableSize] = {};
    int32_t fWrite = 0;
    int32_t fRead = 0;
    int32_t fLast = 0;
    uint32_t fFirst = 0;
    uint32_t fSecond = 0;
    uint32_t fShift = 0;
};

KIV_END_DEPTH
