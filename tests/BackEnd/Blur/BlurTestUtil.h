// Helpers of the blur tests (compiled at both depths): a host that offers the
// shared pool or refuses it and counts progress polls, a progress owner, and
// seeded test pictures.
#pragma once
#include <atomic>
#include <cstdint>
#include <random>
#include <string>

#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "BackEnd/HostServices/HostDependent.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace blurtest {

// Offers the shared pool or refuses it; counts progress polls and answers
// every progress call with `cancel`.
class TestHost : public FixedTestHost {
public:
    explicit TestHost(bool multiProcessing) : FixedTestHost(multiProcessing) {}
    bool ReportProgress(int32_t, int32_t, bool force) override {
        if (!force) ++polls;
        return cancel.load();
    }

    std::atomic<bool> cancel{false};
    std::atomic<int> polls{0};
};

// Owner of a progress counter that asks the given host on every step.
struct Progress {
    explicit Progress(Host* host) : owner(host), counter(&owner, 0.0f, 1.0f, 1) {}
    HostDependent owner;
    ProgressCounter counter;
};

// A picture of seeded random channels; opaque: alpha white everywhere.
inline void PaintRandom(XGWorld& w, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(0, kWhite);
    worldtest::Paint(w, [&](int, int) {
        Pixel p{Channel(level(rng)), Channel(level(rng)), Channel(level(rng)), Channel(level(rng))};
        if (opaque) p.a = Channel(kWhite);
        return p;
    });
}

// f(host, pool, path name) on the calling thread (host null) and on the
// pool with 8 processors (when there is one), on every kernel path.
template <class F>
void WithAndWithoutPoolOnEveryPath(Host& pooled, const F& f) {
    for (const bool pool : {false, true}) {
        if (pool && !GetSharedMPPool()) continue;
        SetProcessorCountOverride(pool ? 8 : 0);
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            f(pool ? &pooled : nullptr, pool, std::string(kivsimd::KernelPathName(kivsimd::KernelPath(path))));
        }
        SetProcessorCountOverride(0);
    }
}

inline bool SameWorlds(const XGWorld& a, const XGWorld& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!worldtest::Same(worldtest::At(a, x, y), worldtest::At(b, x, y))) return false;
    return true;
}

}  // namespace blurtest
KIV_END_DEPTH
