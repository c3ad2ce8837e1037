// The running sum of a parameter over the frames before the current time,
// the way the particle effects integrate a speed: the single-precision left
// Riemann sum of its raw 16.16 value, v(0) + v(d) + ... + v((n - 1) d), plus
// (t / d - n) v(n d) for the part of a frame, with n = floor(t / d).
//
// Read plainly, each render re-reads the parameter at every earlier frame,
// so a render late in a clip costs as many host reads as it has frames.  The
// cache keeps the per-frame values and running sums while the parameter's
// animation (its keys, or its value without keys) stays the same, as the
// host's animation signature tells; a host that cannot tell gets the plain
// re-read.  Either way the answer is the same sum, bit for bit.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FilterShell;

class FrameSumCache {
public:
    // The sum for parameter id at currentTime with frames of duration (host
    // time units); 0 for a duration of 0.  A value that cannot be read adds
    // 0.
    float Sum(FilterShell& shell, int32_t id, int32_t currentTime, int32_t duration);
    // How many values the last Sum read from the host.
    int32_t LastReads() const { return fReads; }

private:
    bool fValid = false;
    int32_t fId = 0;
    int32_t fDuration = 0;
    uint64_t fSignature = 0;
    std::vector<int32_t> fValues;  // v(k d)
    std::vector<float> fSums;      // fSums[k]: the running sum of the first k values
    int32_t fReads = 0;
};

KIV_END_DEPTH
