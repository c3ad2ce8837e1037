/*
 * Reduces the host application and its API version to one small integer that the predicates test
 * by range. UpdateHostCode stores the result of HostCodeFor, and until then the code is 0, which
 * matches no predicate. The DS flag is independent of that code and is set separately. Both are
 * relaxed atomics: each value stands alone, and reading one says nothing about other memory.
 */
#include "XPlatform/Toolbox/HostKinds.h"

#include <atomic>

namespace {
// Written at registration and by the per-instance drivers, read by every
// render thread: atomics keep those reads well defined.
std::atomic<int> sHostCode{0};
std::atomic<int> sDSHostFlag{-1};

// Both bounds are inclusive and are tested against a single load, so a concurrent update cannot
// mix two codes in one answer.
bool HostCodeIn(int lo, int hi) {
    const int code = sHostCode.load(std::memory_order_relaxed);
    return code >= lo && code <= hi;
}
}  // namespace

// Codes rise with the API version within each Adobe host, 1 to 14 and then 15 to 22. The range
// predicates depend on this order, so renumbering means changing them too.
int HostCodeFor(std::uint32_t appId, std::int16_t apiMajor, std::int16_t apiMinor) {
    switch (appId) {
        case kAfterEffectsAppId:
            if (apiMajor < 11) return 1;
            if (apiMajor == 11) return 2;
            if (apiMajor == 12 && apiMinor >= 0 && apiMinor <= 9) return 3;
            // Minor versions 10 to 14 map to 4 to 8, so 12.12 gives 4 + 2 = 6.
            if (apiMajor == 12 && apiMinor >= 10 && apiMinor <= 14) return 4 + (apiMinor - 10);
            if (apiMajor == 13 && apiMinor >= 0 && apiMinor <= 3) return 9 + apiMinor;
            return 14;
        case kPremiereAppId:
            if (apiMajor < 12 || (apiMajor == 12 && apiMinor < 4)) return 15;
            if (apiMajor == 12 && (apiMinor == 4 || apiMinor == 5)) return 16 + (apiMinor - 4);
            if (apiMajor == 13) {
                // A minor version without a case, such as 13.5, leaves the switch and gets 22.
                switch (apiMinor) {
                    case 0: return 18;
                    case 1: return 19;
                    case 2: return 20;
                    case 4: return 21;
                    default: break;
                }
            }
            return 22;
        case kQEfxAppId: return 26;
        case kAvxAppId: return kAvxHostCode;
        case k844xAppId: return 28;
        case kCombustionAppId: return 29;
        case kOfxAppId: return 30;
        default: return 0;
    }
}

void UpdateHostCode(std::uint32_t appId, std::int16_t apiMajor, std::int16_t apiMinor, bool force) {
    // Code 0 counts as not set, so a call with an unknown application does not stop a later one
    // from storing a real code.
    if (!force && sHostCode.load(std::memory_order_relaxed) != 0) return;
    sHostCode.store(HostCodeFor(appId, apiMajor, apiMinor), std::memory_order_relaxed);
}

int GetHostCode() { return sHostCode.load(std::memory_order_relaxed); }

bool IsAfterEffectsHost() { return HostCodeIn(1, 14); }
bool IsAfterEffectsHost4Plus() { return HostCodeIn(4, 14); }
bool IsAfterEffectsHost6Plus() { return HostCodeIn(6, 14); }
bool IsAfterEffectsHost8Plus() { return HostCodeIn(8, 14); }
bool IsPremiereHost() { return HostCodeIn(15, 22); }
bool IsPremiereHost16Plus() { return HostCodeIn(16, 22); }
bool IsPremiereHost17Plus() { return HostCodeIn(17, 22); }
bool IsPremiereHost18Plus() { return HostCodeIn(18, 22); }
bool IsHostCode23() { return HostCodeIn(23, 23); }
bool IsHostCode24() { return HostCodeIn(24, 24); }
bool IsHostCode26() { return HostCodeIn(26, 26); }
bool IsCombustionHost() { return HostCodeIn(29, 29); }
bool IsPremiereOrCode23Host() { return HostCodeIn(15, 23); }
bool IsAdobeOrCombustionHost() {
    const int code = GetHostCode();
    return (code >= 1 && code <= 22) || code == 29;
}

void SetDSHostFlag(int flag) { sDSHostFlag.store(flag, std::memory_order_relaxed); }
int GetDSHostFlag() { return sDSHostFlag.load(std::memory_order_relaxed); }

// Both -1 (not known yet) and 0 answer false.
bool IsDSHost() {
    const int flag = sDSHostFlag.load(std::memory_order_relaxed);
    return flag != -1 && flag != 0;
}

bool IsDSOrCode26MultiHost() { return IsDSHost(); }
