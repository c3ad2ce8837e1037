// Helpers of the blur tests (compiled at both depths): a host that offers the
// shared pool or refuses it and counts progress polls, a progress owner, and
// seeded test pictures.
#pragma once
#include <atomic>
#include <cstdint>
#include <random>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "params/Host.h"
#include "shell/HostDependent.h"

KIV_BEGIN_DEPTH
namespace blurtest {

class TestHost : public Host {
public:
    explicit TestHost(bool multiProcessing) : allowMP(multiProcessing) {}
    int32_t GetNewEntryFlags() override { return 4; }
    float GetFrameWidth() override { return 640.0f; }
    float GetFrameHeight() override { return 480.0f; }
    float GetFrameRate() override { return 30.0f; }
    bool HasDownsampleFractions() override { return false; }
    void GetDownsample(int32_t& xn, int32_t& xd, int32_t& yn, int32_t& yd) override { xn = xd = yn = yd = 1; }
    float GetDownsampleX() override { return 1.0f; }
    float GetDownsampleY() override { return 1.0f; }
    int32_t GetRenderState() override { return 0; }
    int32_t QueryShell(int32_t) override { return 0; }
    bool IsRenderingFields() override { return false; }
    float GetFieldScale() override { return 1.0f; }
    bool IsLowerField() override { return false; }
    bool IsInterlacedSource() override { return false; }
    bool IsFieldDependent(int32_t) override { return false; }
    float GetTimeBase() override { return 30.0f; }
    void* GetHostData() override { return nullptr; }
    uint32_t GetFieldCode() override { return 0x4672616D; }
    bool IsCaching() override { return false; }
    int32_t GetQuality() override { return 2; }
    int16_t ReportError(int32_t, int32_t) override { return 0; }
    bool IsMultiProcessingAllowed() override { return allowMP; }
    bool ReportProgress(int32_t, int32_t, bool force) override {
        if (!force) ++polls;
        return cancel.load();
    }

    bool allowMP;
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

inline bool SameWorlds(const XGWorld& a, const XGWorld& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!worldtest::Same(worldtest::At(a, x, y), worldtest::At(b, x, y))) return false;
    return true;
}

}  // namespace blurtest
KIV_END_DEPTH
