/*
 * Extends a stored list of frame values and their prefix sums just as far as the requested time
 * needs, then adds the share of the frame in progress. A change of parameter, duration or
 * signature, or a host that gives no signature, empties both lists first.
 */
#include "helpers/FrameSumCache.h"

#include <cmath>

#include "shell/FilterShell.h"
#include "shell/ParamValues.h"

KIV_BEGIN_DEPTH

float FrameSumCache::Sum(FilterShell& shell, int32_t id, int32_t currentTime, int32_t duration) {
    fReads = 0;
    if (duration == 0) return 0.0f;
    uint64_t signature = 0;
    const bool known = shell.GetAnimationSignature(id, signature);
    if (!known || !fValid || fId != id || fDuration != duration || fSignature != signature) {
        fValues.clear();
        // fSums holds one entry more than fValues, so that count 0 reads the empty sum.
        fSums.assign(1, 0.0f);
    }
    fValid = known;
    fId = id;
    fDuration = duration;
    fSignature = signature;

    const double q = double(currentTime) / double(duration);
    const double n = std::floor(double(float(q)));
    KIVFilterShell reader(&shell);
    if (n < 0.0) {
        // Before the clip's start: only the part of a frame, at n d.
        if (!(q - n > 0.0)) return 0.0f;
        ++fReads;
        return float(double(reader.GetParamIntAtTime(nullptr, id, int32_t(n * double(duration)), duration)) * (q - n));
    }
    // With currentTime 250 and duration 100, q is 2.5: count is 2, needed 3, and the sum v(0) +
    // v(d) + 0.5 v(2 d).
    const int64_t count = int64_t(n);
    const bool part = q - n > 0.0;
    const int64_t needed = count + (part ? 1 : 0);
    while (int64_t(fValues.size()) < needed) {
        const int64_t k = int64_t(fValues.size());
        fValues.push_back(reader.GetParamIntAtTime(nullptr, id, int32_t(double(k) * double(duration)), duration));
        fSums.push_back(fSums.back() + float(fValues.back()));
        ++fReads;
    }
    float sum = fSums[size_t(count)];
    if (part) sum = float(double(sum) + double(fValues[size_t(count)]) * (q - n));
    return sum;
}

KIV_END_DEPTH
