// The audio reactor's evaluation: from the group's parameter values and a
// frame's time to the analysis settings, and from the analysis to the new
// values of the driven parameters.
//
// The parameters are read through a reader function (popups 0-based), so
// the evaluation is the same whether the values come from an effect's key
// frame or from a test:
//
//     ReactorPlan plan = PlanReactorAnalysis(read, time, timeScale, rate, 0, targets);
//     if (plan.ok) { samples = audio.GetSamples(plan.channel, plan.startSeconds, ...); ... }
#pragma once
#include <cstdint>
#include <functional>
#include <utility>

#include "XPlatform/Classes/PixelDepth.h"
#include "shell/media/AudioReactor.h"

KIV_BEGIN_DEPTH

// Parameter ids of the reactor group (k = target slot 0..2).
namespace reactorids {
inline constexpr int32_t kEnable = 3236;
inline constexpr int32_t kExternalFile = 3234;
inline constexpr int32_t kWatchFolder = 3235;
inline constexpr int32_t kSource = 3233;
inline constexpr int32_t kChannel = 3016;
inline constexpr int32_t kDelay = 3011;
inline constexpr int32_t kShowGraph = 3172;
inline constexpr int32_t kFramesPerSecond = 3003;
inline constexpr int32_t kTarget = 3021;        // + k
inline constexpr int32_t kEffectMode = 3086;    // + k
inline constexpr int32_t kOutputRange = 3031;   // + k
inline constexpr int32_t kOutputMin = 3036;     // + k
inline constexpr int32_t kOutputMax = 3041;     // + k
inline constexpr int32_t kStrength = 3081;      // + k
inline constexpr int32_t kFalloff = 3091;       // + k
inline constexpr int32_t kFalloffTime = 3096;   // + k
inline constexpr int32_t kLookBackOn = 3101;    // + k
inline constexpr int32_t kLookBack = 3106;      // + k
inline constexpr int32_t kSampler = 3126;       // + k
inline constexpr int32_t kCorner1X = 3131;      // + k
inline constexpr int32_t kCorner1Y = 3136;      // + k
inline constexpr int32_t kCorner2X = 3146;      // + k
inline constexpr int32_t kCorner2Y = 3151;      // + k
inline constexpr int32_t kResolution = 3189;
inline constexpr int32_t kScale = 3184;
inline constexpr int32_t kSubBass = 3181;
inline constexpr int32_t kBass = 3180;
inline constexpr int32_t kMidRange = 3182;
inline constexpr int32_t kTreble = 3183;
inline constexpr int32_t kLowCutoff = 3186;
inline constexpr int32_t kMinFreq = 3187;
inline constexpr int32_t kMaxFreq = 3188;
inline constexpr int32_t kSmoothness = 3185;
inline constexpr int32_t kGraphOpacity = 3192;
inline constexpr int32_t kGraphLeft = 3175;     // x of "Graph Top Left Corner"
inline constexpr int32_t kGraphTop = 3174;
inline constexpr int32_t kGraphRight = 3178;    // x of "Graph Bottom Right Corner"
inline constexpr int32_t kGraphBottom = 3177;
inline constexpr int32_t kGraphBoxMode = 3179;
inline constexpr int32_t kWholeClip = 3197;
}  // namespace reactorids

// The display resolution M of a "Freq Resolution" popup value; stored values
// outside 0..5 are clamped (32 .. 1024).
int32_t ReactorResolution(int32_t popupValue);

// The FFT and its frequency window for a source rate, M slots and the
// "Min Freq"/"Max Freq" window.
struct ReactorFrequencyWindow {
    bool ok = false;      // false: min not below max, bad rate, or an empty window
    int32_t blocks = 0;   // B
    int32_t fftSize = 0;  // N = 4B
    float binHz = 0;
    int32_t lowBin = 0;
    int32_t endBin = 0;
};
ReactorFrequencyWindow ComputeFrequencyWindow(float rate, int32_t resolution, float minHz, float maxHz);

// The graph box in which sampler corners are given.
struct ReactorGraphBox {
    float x1 = 0.005f, y1 = 0.005f, x2 = 0.99f, y2 = 0.99f;
    int32_t mode = 0;
    float Margin() const;
};
// A point of the frame (0..1) in the graph box: (amplitude, frequency),
// each clamped to 0..1.
std::pair<float, float> MapToGraphBox(float x, float y, const ReactorGraphBox& box);

using ReactorParamReader = std::function<float(int32_t id)>;

// What one frame's analysis needs from the source.
struct ReactorPlan {
    bool ok = false;
    int32_t channel = 0;          // 0 mixed, 1 left, 2 right
    float startSeconds = 0;       // the fetched span
    float durationSeconds = 0;
    float analysisOffset = 0;     // analysis time - (request time - delay)
    int32_t targets = 1;
    int32_t resolution = 32;
    AudioReactorSettings settings;  // without samples
    ReactorGraphBox box;
};

// Steps of the evaluation before the samples are fetched.  timeScale is the
// shell's time units per second, totalDuration (in those units) the clip's.
ReactorPlan PlanReactorAnalysis(const ReactorParamReader& value, float requestTime, int32_t timeScale, float rate,
                                int32_t totalDuration, int32_t targets);

// The (level 0, level 1) values of an "Output Range" for the current value c
// and the range lo..hi (Custom uses outMin..outMax).
std::pair<float, float> OutputRangeEnds(int32_t range, float c, float lo, float hi, float outMin, float outMax);

// The new value of target k.  For a point coordinate the value is a frame
// fraction, handled as (v - 0.5) x scale.
float ModulateTarget(float value, GEN2::AudioReactor& reactor, int32_t k, bool isPoint, float scale, float lo, float hi);

KIV_END_DEPTH
