// Rain Wipe as the benchmarks render it through the shell: "Pct. Done" 50 %
// on one clip at a frame of a 30 fps sequence of 2000 frames (kiv_bench and
// kiv_bench_opencv patternwipes).
#pragma once
#include <cstdint>

#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/framework/EffectHarness.h"
#include "params/FrameworkIds.h"

inline void SetUpRainWipeFrame(EffectHarness& harness, int32_t frame) {
    SetDSHostFlag(0);
    harness.Set(kAnimationModeId, 2);  // "Pct. Done"
    harness.Set(kPercentDoneId, 50);
    harness.host.in.timeScale = 30;
    harness.host.in.timeStep = 1;
    harness.host.in.totalTime = 2000;
    harness.host.in.currentTime = frame;
}
