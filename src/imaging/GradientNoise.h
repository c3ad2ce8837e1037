// Permutation table of the gradient-noise generator.
//
// The table holds 514 32-bit entries: a shuffled run of the indices 0..256
// followed by a copy of its first 258 entries, so that lookups of the form
// P[P[x] + y] never need wrapping.  It is built once at library load; the
// lazy-build flag starts set so that a reader running before that build still
// finds a complete table.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class GradientNoise {
public:
    static constexpr int kPermutationSize = 514;

    // Fills the permutation table (see GradientNoise.cpp for the shuffle).
    // Leaves the lazy-build flag as it is.
    static void InitPermutation();
    // Marks the table as built: readers no longer rebuild it.
    static void ClearLazyBuild();
    static bool NeedsBuild();

    // The table, rebuilt first (and the flag cleared) while the lazy-build
    // flag is set.  Not thread-safe before the load-time build has run.
    static const int32_t* Permutation();

private:
    static int32_t sPermutation[kPermutationSize];
    static bool sLazyBuild;
};

KIV_END_DEPTH
