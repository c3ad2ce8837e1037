#include "imaging/GradientNoise.h"

KIV_BEGIN_DEPTH

int32_t GradientNoise::sPermutation[GradientNoise::kPermutationSize] = {};
bool GradientNoise::sLazyBuild = true;

void GradientNoise::InitPermutation() {
    for (int32_t i = 0; i <= 256; ++i) sPermutation[i] = i;

    // Shuffle from entry 256 down to entry 0, every second entry, each with an
    // entry 0..255 chosen by a 32-bit linear congruential generator seeded 1.
    uint32_t s = 1;
    for (int32_t k = 256; k >= 0; k -= 2) {
        s = s * 1103515245u + 12345u;
        const int32_t j = int32_t(((s >> 16) & 0x7FFFu) % 256u);
        const int32_t t = sPermutation[k];
        sPermutation[k] = sPermutation[j];
        sPermutation[j] = t;
    }

    // Doubled table: entries 256..513 repeat entries 0..257, copied forward
    // one entry at a time, so entries 512 and 513 repeat entries 0 and 1.
    for (int32_t i = 0; i < 258; ++i) sPermutation[256 + i] = sPermutation[i];
}

void GradientNoise::ClearLazyBuild() { sLazyBuild = false; }

bool GradientNoise::NeedsBuild() { return sLazyBuild; }

const int32_t* GradientNoise::Permutation() {
    if (sLazyBuild) {
        InitPermutation();
        sLazyBuild = false;
    }
    return sPermutation;
}

KIV_END_DEPTH
