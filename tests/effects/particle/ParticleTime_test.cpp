// The time integrals of the particle effects, read from a host that serves
// parameters at a time: what Rain, Snow and Zerar Aruve travel since time 0
// (or since the shatter's start), the part of a frame, a speed keyed in the
// middle of a sequence, the parameters the host reports without keys, and
// the Diravive Vovevar IV cohorts and the Ze. Vudadir and Duzavoda Zezav
// generations read at their birth times.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/Float32Map.h"
#include "effects/framework/EffectHarness.h"
#include "effects/framework/FrameTestSupport.h"
#include "effects/particle/DiraviveVovevarIV.h"
#include "effects/particle/DuzavodaZezav.h"
#include "effects/particle/Rain.h"
#include "effects/particle/Snow.h"
#include "effects/particle/ZeVudadir.h"
#include "effects/particle/ZerarAruve.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"
#include "tracking/MotionTrackerAE.h"
#include "tracking/TrackingTestSupport.h"

namespace ParticleTimeTests {
namespace {

// Serves each bound record at a time, changed by `adjust` (host index,
// record, time); counts the check-outs.  Parameters with keys are those the
// `animated` answer names.
struct TimedHost {
    static inline std::vector<ParamDef*>* params = nullptr;
    static inline FilterShell* shell = nullptr;
    static inline int32_t checkouts = 0;
    static inline std::function<void(int32_t, ParamDef&, int32_t)> adjust;
    static inline std::function<bool(int32_t)> animated;
    static int32_t Checkout(int32_t index, ParamDef* r, int32_t time, void*, bool, int32_t) {
        if (!params || index < 0 || size_t(index) >= params->size()) return -1;
        ++checkouts;
        *r = *(*params)[size_t(index)];
        if (adjust) adjust(index, *r, time);
        return 0;
    }
    static int32_t Checkin(ParamDef*, void*, ParamDef*) { return 0; }
    static bool Animated(void*, int32_t id) { return !animated || animated(id); }
    static void Install(FilterShell& fx, FrameTestHost& host) {
        static HostServiceTable services;
        services.checkoutParam = &Checkout;
        services.checkinParam = &Checkin;
        services.isParamAnimated = &Animated;
        params = &host.params;
        shell = &fx;
        adjust = nullptr;
        animated = nullptr;
        checkouts = 0;
        fx.SetHostServices(&services, nullptr);
    }
};

// The effect at time t of a sequence of `scale` units a second and frames of
// `step` units, with its key frame, inside one render call.
struct TimedEffect {
    TimedEffect(FilterShell& effect, EffectHarness& harness) : fx(effect), h(harness) {
        TimedHost::Install(fx, h.host);
    }
    template <class Body>
    void At(int32_t t, int32_t step, uint32_t scale, Body&& body) {
        h.host.in.currentTime = t;
        h.host.in.timeStep = step;
        h.host.in.localTimeStep = step;
        h.host.in.timeScale = scale;
        h.host.Prepare(fx, kCmdRender);
        {
            AEHostScope scope(&fx);
            fx.CreateKeyFrame(nullptr);
            body(*fx.GetKeyFrame());
        }
        fx.FinishCall();
    }
    FilterShell& fx;
    EffectHarness& h;
};

// The record's 16.16 word of a slider.
void SetFixed(ParamDef& r, double value) { r.u.value = int32_t(std::lround(value * 65536)); }

TEST(ParticleTime, RainFallsByTheSpeedOfEveryEarlierFrame) {
    RainFilterNS::RainFilter rain;
    EffectHarness harness(rain);
    TimedEffect timed(rain, harness);
    harness.Set(RainFilterNS::kMotionBlurId, RainFilterNS::kBlurOff);
    RainFilterNS::RainParams p;
    // 24 frames a second: 80 box units a second at speed 1.
    timed.At(0, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(RainFilterNS::ComputeRainMotion(rain, k, p));
        EXPECT_EQ(p.fallDistance, 0.0f);
        EXPECT_NEAR(p.streakLength, 80.0 / 24, 1e-4);  // "Off": a whole frame
    });
    timed.At(10, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(RainFilterNS::ComputeRainMotion(rain, k, p));
        EXPECT_NEAR(p.fallDistance, 800.0 / 24, 1e-3);
    });
    // Half-way into frame 10 (frames of 2 units): half of frame 10's value.
    timed.At(21, 2, 48, [&](KeyFrame& k) {
        ASSERT_TRUE(RainFilterNS::ComputeRainMotion(rain, k, p));
        EXPECT_NEAR(p.fallDistance, 840.0 / 24, 1e-3);
    });
    // "Rain Speed" 2 from frame 5 on moves the later frames only.
    const int32_t speedIndex = rain.HostIndexOf(rain.GetParamIndex(RainFilterNS::kSpeedId));
    TimedHost::adjust = [speedIndex](int32_t index, ParamDef& r, int32_t time) {
        if (index == speedIndex) SetFixed(r, time >= 5 ? 2 : 1);
    };
    timed.At(4, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(RainFilterNS::ComputeRainMotion(rain, k, p));
        EXPECT_NEAR(p.fallDistance, 320.0 / 24, 1e-3);
    });
    timed.At(10, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(RainFilterNS::ComputeRainMotion(rain, k, p));
        EXPECT_NEAR(p.fallDistance, 1200.0 / 24, 1e-3);
    });
    // "On" shortens the streak by the shutter angle, at least to 0.00001 of it.
    harness.Set(RainFilterNS::kMotionBlurId, RainFilterNS::kBlurOn);
    harness.Set(RainFilterNS::kShutterAngleId, 90);
    TimedHost::adjust = nullptr;
    timed.At(3, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(RainFilterNS::ComputeRainMotion(rain, k, p));
        EXPECT_NEAR(p.streakLength, 80.0 / 24 / 4, 1e-4);
    });
    harness.Set(RainFilterNS::kShutterAngleId, 0);
    timed.At(3, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(RainFilterNS::ComputeRainMotion(rain, k, p));
        EXPECT_NEAR(p.streakLength, 80.0 / 24 * 0.00001, 1e-8);
    });
    // A zero frame duration: no motion (the effect copies the source).
    timed.At(3, 0, 24, [&](KeyFrame& k) { EXPECT_FALSE(RainFilterNS::ComputeRainMotion(rain, k, p)); });
}

TEST(ParticleTime, ASpeedWithoutKeysIsReadOnceAndSumsAlike) {
    RainFilterNS::RainFilter rain;
    EffectHarness harness(rain);
    TimedEffect timed(rain, harness);
    harness.Set(RainFilterNS::kSpeedId, 0.025);  // a value whose sums round
    float animated = 0, still = 0;
    timed.At(9001, 2, 48, [&](KeyFrame&) {
        animated = RainFilterNS::SumOverFrames(rain, RainFilterNS::kSpeedId, 9001, 2);
    });
    EXPECT_GT(TimedHost::checkouts, 4000);
    TimedHost::animated = [](int32_t id) { return id != RainFilterNS::kSpeedId; };
    TimedHost::checkouts = 0;
    timed.At(9001, 2, 48, [&](KeyFrame&) {
        still = RainFilterNS::SumOverFrames(rain, RainFilterNS::kSpeedId, 9001, 2);
    });
    EXPECT_LE(TimedHost::checkouts, 2);
    EXPECT_EQ(still, animated);
}

TEST(ParticleTime, SnowSwaysAndFallsByItsIntegrals) {
    SnowFilterNS::SnowFilter snow;
    EffectHarness harness(snow);
    TimedEffect timed(snow, harness);
    harness.Set(SnowFilterNS::kMotionBlurId, RainFilterNS::kBlurOff);
    harness.Set(SnowFilterNS::kSpeedId, -2);
    SnowFilterNS::SnowParams p;
    timed.At(0, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(SnowFilterNS::ComputeSnowMotion(snow, k, p));
        EXPECT_EQ(p.fallDistance, 0.0f);
        EXPECT_EQ(p.phase, 0.0f);
        EXPECT_FALSE(p.motionBlur);
    });
    timed.At(12, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(SnowFilterNS::ComputeSnowMotion(snow, k, p));
        EXPECT_NEAR(p.fallDistance, -256.0, 1e-2);  // half a second at -2 x 256 a second
        EXPECT_NEAR(p.phase, 3.14159, 1e-4);       // half a turn at "Frequency" 1
    });
    // "On" at shutter 0 is no blur at all.
    harness.Set(SnowFilterNS::kMotionBlurId, RainFilterNS::kBlurOn);
    harness.Set(SnowFilterNS::kShutterAngleId, 0);
    timed.At(12, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(SnowFilterNS::ComputeSnowMotion(snow, k, p));
        EXPECT_FALSE(p.motionBlur);
    });
    harness.Set(SnowFilterNS::kShutterAngleId, 180);
    timed.At(12, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(SnowFilterNS::ComputeSnowMotion(snow, k, p));
        EXPECT_TRUE(p.motionBlur);
        EXPECT_NEAR(p.streakLength, -2 * 256.0 / 24 / 2, 1e-3);
    });
}

TEST(ParticleTime, ZerarAruveTravelsSinceTheShatterStarted) {
    ZerarAruveFilterNS::ZerarAruveFilter zerar;
    EffectHarness harness(zerar);
    TimedEffect timed(zerar, harness);
    ZerarAruveFilterNS::ZerarAruveAmounts a;
    // 24 frames a second, 36 frames after the start.
    for (double gravity : {1.0, -1.0}) {
        harness.Set(ZerarAruveFilterNS::kGravityId, gravity);
        timed.At(36, 1, 24, [&](KeyFrame& k) {
            ASSERT_TRUE(ZerarAruveFilterNS::ComputeZerarAruveAmounts(zerar, k, a));
            EXPECT_FLOAT_EQ(a.scatter, 3.0f);
            EXPECT_FLOAT_EQ(a.gravity, float(2.25 * gravity));
            EXPECT_FLOAT_EQ(a.rotation, 540.0f);  // 1.5 s at 360 degrees a second
        });
    }
    // Shifted by a second: 12 frames elapsed at frame 36, none at frame 24.
    harness.Set(ZerarAruveFilterNS::kShiftStartId, 1);
    timed.At(36, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(ZerarAruveFilterNS::ComputeZerarAruveAmounts(zerar, k, a));
        EXPECT_EQ(a.elapsed, 12);
        EXPECT_FLOAT_EQ(a.scatter, 1.0f);
    });
    timed.At(24, 1, 24, [&](KeyFrame& k) {
        ASSERT_TRUE(ZerarAruveFilterNS::ComputeZerarAruveAmounts(zerar, k, a));
        EXPECT_LE(a.elapsed, 0);
    });
    // The part of a frame: half of its values.
    harness.Set(ZerarAruveFilterNS::kShiftStartId, 0);
    timed.At(73, 2, 48, [&](KeyFrame& k) {
        ASSERT_TRUE(ZerarAruveFilterNS::ComputeZerarAruveAmounts(zerar, k, a));
        EXPECT_NEAR(a.scatter, 2.0 / 48 * 36.5 * 2, 1e-5);
    });
}

// Diravive Vovevar IV reads each cohort's parameters at its birth time: a
// change of "Velocity" reaches only the cohorts born after it, and a stretch
// of "Birth Rate" 0 is a gap of empty cohorts that moves on frame by frame.
TEST(ParticleTime, DiraviveCohortsKeepTheValuesOfTheirBirth) {
    using namespace KIVDiraviveVovevarIVFilterNS;
    DiraviveVovevarIVFilter fx;
    EffectHarness harness(fx);
    TimedEffect timed(fx, harness);
    PixWorld out(120, 70);
    const float diag = std::sqrt(120.0f * 120.0f + 70.0f * 70.0f);
    DiraviveVovevarIVParams p;
    // Time 0 without a prestart: nothing is set up.
    harness.Set(kPrestartId, 0);
    timed.At(0, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(fx.SetupCohorts(k, out, p));
        EXPECT_EQ(p.cohortCount, 0);
    });
    // "Longevity (secs)" 2 at 30 frames a second: 60 frames, 61 records,
    // cohorts 1 to 59; the emitter at the frame's centre.
    timed.At(100, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(fx.SetupCohorts(k, out, p));
        EXPECT_FLOAT_EQ(p.frames, 60);
        EXPECT_EQ(p.cohorts.size(), 61u);
        EXPECT_EQ(p.cohortCount, 59);
        EXPECT_FALSE(p.cohorts[0].empty);
        EXPECT_NEAR(p.cohorts[0].emitterX, 60, 1e-3);
        EXPECT_NEAR(p.cohorts[0].emitterY, 35, 1e-3);
        EXPECT_FLOAT_EQ(p.cohorts[0].rate, 4 * 256);
        EXPECT_NEAR(p.cohorts[0].direction, -512, 1e-3);  // 360 degrees, turned
        EXPECT_EQ(p.shutter, 1.0f);                        // "Off": a whole frame
    });
    // "Velocity" 2 from time 80 on: cohort k is born at 100 - k.
    const int32_t velocity = fx.HostIndexOf(fx.GetParamIndex(kVelocityId));
    const int32_t rate = fx.HostIndexOf(fx.GetParamIndex(kBirthRateId));
    TimedHost::adjust = [&](int32_t index, ParamDef& r, int32_t time) {
        if (index == velocity) SetFixed(r, time >= 80 ? 2 : 1);
        if (index == rate && time >= 60 && time < 70) SetFixed(r, 0);
    };
    auto emptyCohorts = [&](std::vector<int32_t>& ks) {
        ks.clear();
        for (int32_t k = 1; k <= p.cohortCount; ++k)
            if (p.cohorts[size_t(k - 1)].empty) ks.push_back(k);
    };
    std::vector<int32_t> gap;
    timed.At(100, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(fx.SetupCohorts(k, out, p));
        const float unit = diag * 0.033333335f * 0.5f;
        EXPECT_FLOAT_EQ(p.cohorts[19].velocity, 2 * unit);  // born at 80
        EXPECT_FLOAT_EQ(p.cohorts[20].velocity, unit);      // born at 79
        emptyCohorts(gap);
    });
    EXPECT_EQ(gap, (std::vector<int32_t>{31, 32, 33, 34, 35, 36, 37, 38, 39, 40}));
    timed.At(103, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(fx.SetupCohorts(k, out, p));
        EXPECT_FLOAT_EQ(p.cohorts[22].velocity, 2 * diag * 0.033333335f * 0.5f);  // still the one born at 80
        emptyCohorts(gap);
    });
    EXPECT_EQ(gap, (std::vector<int32_t>{34, 35, 36, 37, 38, 39, 40, 41, 42, 43}));
    // "Motion Blur" "On" at "Shutter Angle" 0: almost no trail, never none.
    harness.Set(kMotionBlurId, 0);
    harness.Set(kShutterAngleId, 0);
    timed.At(100, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(fx.SetupCohorts(k, out, p));
        EXPECT_FLOAT_EQ(p.shutter, 9.999999747378752e-06f);
    });
}

// A "Position" that a track drives has no keys of its own, yet each cohort
// is born where the track was at its birth: the track runs along
// x = 0.004 f of the frame at frame f.  Without the track every cohort is
// born at the point's own value, the frame's centre.
TEST(ParticleTime, DiraviveCohortsAreBornWhereTheTrackWas) {
    using namespace KIVDiraviveVovevarIVFilterNS;
    DiraviveVovevarIVFilter fx;
    EffectHarness harness(fx);
    TimedEffect timed(fx, harness);
    TimedHost::animated = [](int32_t) { return false; };
    harness.host.in.totalTime = 300;
    harness.Set(kPrestartId, 0);
    ASSERT_EQ(harness.host.Run(fx, kCmdSequenceSetup), 0);
    MotionTrackerAE* tracker = tracktest::SequenceTracker(harness.host.in.sequenceData);
    ASSERT_NE(tracker, nullptr);
    tracker->GrowTracks(120);
    for (int32_t f = 0; f <= 110; ++f) ASSERT_TRUE(tracker->GetTrack(0)->SetKeyPosition(f, 0.004f * f, 0.25f, 0.1f));
    tracker->AddTrackParam(0, kPositionId);
    PixWorld out(120, 70);
    DiraviveVovevarIVParams p;
    const auto setup = [&] {
        timed.At(100, 1, 30, [&](KeyFrame& k) {
            fx.LockSequenceData(harness.host.in.sequenceData);
            fx.UpdateTrackRanges();
            ASSERT_TRUE(fx.SetupCohorts(k, out, p));
            fx.UnlockSequenceData();
        });
        ASSERT_EQ(p.cohortCount, 59);
    };
    harness.Set(kTrkApplyId, 1);  // "Position"
    setup();
    // Cohort i is born at frame 100 - i.
    for (int32_t i : {1, 2, 30, 59}) {
        const ParticleCohort& c = p.cohorts[size_t(i - 1)];
        EXPECT_NEAR(c.emitterX, 120 * 0.004 * (100 - i), 1e-3) << i;
        EXPECT_NEAR(c.emitterY, 70 * 0.25, 1e-3) << i;
        EXPECT_NEAR(c.previousX, 0.004 * (99 - i), 1e-6) << i;
        EXPECT_NEAR(c.previousX2, 0.004 * (98 - i), 1e-6) << i;
    }
    harness.Set(kTrkApplyId, 0);
    setup();
    for (int32_t i : {1, 30, 59}) {
        EXPECT_NEAR(p.cohorts[size_t(i - 1)].emitterX, 60, 1e-3) << i;
        EXPECT_NEAR(p.cohorts[size_t(i - 1)].previousX, 0.5, 1e-6) << i;
    }
    EXPECT_EQ(harness.host.Run(fx, kCmdSequenceSetdown), 0);
}

// Ze. Vudadir reads each generation at its birth time: a stretch of "Birth
// Rate" 0 is a gap of skipped generations that moves on, a change of
// "Animation System" reaches only the generations born after it, and the
// first frame without a prestart has nothing to draw.
TEST(ParticleTime, ZeVudadirGenerationsKeepTheValuesOfTheirBirth) {
    using namespace ZeVudadirFilterNS;
    ZeVudadirFilter fx;
    EffectHarness harness(fx);
    TimedEffect timed(fx, harness);
    PixWorld source(120, 70), out(120, 70);
    ZeVudadirRenderParams p;
    std::unique_ptr<Float32Map> matte;
    int32_t status = 0;
    auto setup = [&](KeyFrame& k) {
        EffectFrame frame{fx, source, out, nullptr, &k};
        p = ZeVudadirRenderParams{};
        return fx.Setup(frame, p, matte, status);
    };
    harness.Set(kPrestartId, 0);
    timed.At(0, 1, 30, [&](KeyFrame& k) { EXPECT_FALSE(setup(k)); });
    // Below one frame of longevity: set up, but no generation is drawn.
    harness.Set(kLongevityId, 0.02);
    timed.At(50, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(setup(k));
        EXPECT_TRUE(p.generations.empty());
    });
    harness.Set(kLongevityId, 2);
    const int32_t rate = fx.HostIndexOf(fx.GetParamIndex(kBirthRateId));
    const int32_t system = fx.HostIndexOf(fx.GetParamIndex(kSystemId));
    TimedHost::adjust = [&](int32_t index, ParamDef& r, int32_t time) {
        if (index == rate && time >= 60 && time < 70) SetFixed(r, 0);
        if (index == system && time >= 80) r.u.popup.value = kJet;  // 1-based item
    };
    auto skipped = [&] {
        std::vector<int32_t> frames;
        for (size_t i = 0; i < p.generations.size(); ++i)
            if (p.generations[i].skip) frames.push_back(int32_t(i + 1));
        return frames;
    };
    timed.At(100, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(setup(k));
        EXPECT_EQ(p.generations.size(), 60u);
        EXPECT_EQ(p.generations[0].birthCount, 16.0f);
        EXPECT_NEAR(p.generations[0].x, 60, 1e-3);
        EXPECT_EQ(p.generations[19].system, kJet);       // born at 80
        EXPECT_EQ(p.generations[20].system, kExplosive);  // born at 79
    });
    // Frame 60 lies beyond the window (frames 1 to 59 are read).
    EXPECT_EQ(skipped(), (std::vector<int32_t>{31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 60}));
    timed.At(102, 1, 30, [&](KeyFrame& k) { ASSERT_TRUE(setup(k)); });
    EXPECT_EQ(skipped(), (std::vector<int32_t>{33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 60}));
}

// Duzavoda Zezav reads each generation at its birth time, shifted by the
// prestart: a change of "Velocity" reaches only the generations born after
// it, a stretch of "Birth Rate" 0 is a gap that moves on, the first frame
// without a prestart has only generation 0, the guides' modes without
// particles walk no generation, and the shutter follows "Motion Blur".
TEST(ParticleTime, DuzavodaGenerationsKeepTheValuesOfTheirBirth) {
    using namespace DuzavodaZezavFilterNS;
    DuzavodaZezavFilter fx;
    EffectHarness harness(fx);
    TimedEffect timed(fx, harness);
    PixWorld source(120, 70), out(120, 70);
    DuzavodaZezavParams p;
    GuideSettings guides;
    bool drawn = false;
    auto setup = [&](KeyFrame& k) {
        p = DuzavodaZezavParams{};
        return fx.Setup(k, source, out, p, guides, drawn);
    };
    harness.Set(kPrestartId, 0);
    timed.At(0, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(setup(k));
        ASSERT_TRUE(drawn);
        ASSERT_EQ(p.generations.size(), 31u);  // 30 frames of life and one
        EXPECT_FALSE(p.generations[0].skip);
        for (size_t i = 1; i < p.generations.size(); ++i) EXPECT_TRUE(p.generations[i].skip) << i;
        EXPECT_EQ(p.shutter, 1.0f);  // "Off": a whole frame
        EXPECT_EQ(p.view.motionSamples, 0);
        EXPECT_EQ(p.firstGeneration, 0);
    });
    // The default prestart of 0.2 s (0.199997 in 16.16): not quite six
    // frames ahead.
    harness.Set(kPrestartId, 0.2);
    const int32_t velocity = fx.HostIndexOf(fx.GetParamIndex(kVelocityId));
    const int32_t rate = fx.HostIndexOf(fx.GetParamIndex(kBirthRateId));
    TimedHost::adjust = [&](int32_t index, ParamDef& r, int32_t time) {
        if (index == velocity) SetFixed(r, time >= 80 ? 2 : 1);
        if (index == rate && time >= 85 && time < 90) SetFixed(r, 0);
    };
    auto skipped = [&] {
        std::vector<int32_t> frames;
        for (size_t i = 0; i < p.generations.size(); ++i)
            if (p.generations[i].skip) frames.push_back(int32_t(i));
        return frames;
    };
    timed.At(100, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(setup(k));
        EXPECT_EQ(p.timeNow, 105);
        EXPECT_FLOAT_EQ(p.generationCount, 30);
        EXPECT_FLOAT_EQ(p.generations[0].birthCount, 2 * 256);
        EXPECT_FLOAT_EQ(p.generations[25].speed, 2 * 0.02f);  // born at 80
        EXPECT_FLOAT_EQ(p.generations[26].speed, 0.02f);      // born at 79
        EXPECT_FLOAT_EQ(p.generations[0].extraAngle, -360);
        EXPECT_FLOAT_EQ(p.generations[0].gravity, float(0.5 / 600));
    });
    EXPECT_EQ(skipped(), (std::vector<int32_t>{16, 17, 18, 19, 20, 30}));
    timed.At(103, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(setup(k));
        EXPECT_FLOAT_EQ(p.generations[28].speed, 2 * 0.02f);  // still the one born at 80
    });
    EXPECT_EQ(skipped(), (std::vector<int32_t>{19, 20, 21, 22, 23, 30}));
    // "Motion Blur" "On" at "Shutter Angle" 0: almost no streak, never none.
    harness.Set(kMotionBlurId, 0);
    harness.Set(kShutterAngleId, 0);
    timed.At(100, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(setup(k));
        EXPECT_FLOAT_EQ(p.shutter, 9.999999747378752e-06f);
    });
    // The grid without particles: no generation is walked.
    harness.Set(kGridModeId, kGridFloorOnly);
    timed.At(100, 1, 30, [&](KeyFrame& k) {
        ASSERT_TRUE(setup(k));
        EXPECT_FALSE(drawn);
        EXPECT_EQ(p.generationCount, 0);
        EXPECT_EQ(guides.grid, kGridFloorOnly);
    });
}

}  // namespace
}  // namespace ParticleTimeTests
