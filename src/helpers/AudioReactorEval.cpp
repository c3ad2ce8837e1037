/*
 * Plans the audio analysis for a frame from the effect's parameters and later turns the reactor's
 * response into a new parameter value. PlanReactorAnalysis picks the FFT window, works out the
 * stretch of audio to fetch and fills the settings and samplers. ModulateTarget then reads those
 * settings back from the reactor for one target at a time. A plan is usable only when its ok flag
 * is set, which happens at the very end.
 */
#include "helpers/AudioReactorEval.h"

#include <algorithm>
#include <cmath>

KIV_BEGIN_DEPTH

using namespace reactorids;

// Popup values 0 to 5 give 32 to 1024 in powers of two; clamping first keeps the shift in range.
int32_t ReactorResolution(int32_t popupValue) { return 1 << (std::clamp(popupValue, 0, 5) + 5); }

// Picks an FFT size fine enough for the wanted band, and the bins that cover it. At 48000 Hz,
// resolution 512 and a band of 100 to 5000 Hz, the blocks double three times to 4096, so the FFT
// size is 16384 with bins of 2.93 Hz. The low bin is 35, the first above 100 Hz, and the end bin
// 1706, the last not above 5000 Hz.
ReactorFrequencyWindow ComputeFrequencyWindow(float rate, int32_t resolution, float minHz, float maxHz) {
    ReactorFrequencyWindow w;
    // Written as negated comparisons so that NaN inputs are refused too.
    if (!(rate > 0) || resolution < 1 || !(minHz < maxHz)) return w;
    float binHz = rate / float(resolution);
    int32_t blocks = resolution;
    float f = maxHz;
    // Doubles the blocks until the window's top reaches half the rate; a top
    // at or below 0 would never get there.
    while (float(blocks / 2) * binHz > f && blocks < (1 << 20)) {
        if (!(f > 0)) return w;
        blocks *= 2;
        binHz /= 2;
        f *= 2;
    }
    const int32_t n = 4 * blocks;
    binHz /= 4;
    int32_t low = n - 1;
    for (int32_t j = 0; j <= n - 2; ++j) {
        if (float(j) * binHz > minHz) {
            low = j;
            break;
        }
    }
    int32_t end = n;
    for (int32_t i = low; i < n; ++i) {
        if (float(i) * binHz > maxHz) {
            end = i - 1;
            break;
        }
    }
    w.blocks = blocks;
    w.fftSize = n;
    w.binHz = binHz;
    w.lowBin = low;
    w.endBin = end;
    w.ok = low < end;
    return w;
}

float ReactorGraphBox::Margin() const { return std::max(std::fabs(x1 - x2), 0.01f) * 0.05f; }

// Answers amplitude first, then frequency, both in 0 to 1. Amplitude grows upwards while y grows
// downwards, hence 1 - y. With a box from 0.1 to 0.9 across, the margin is 0.04, so frequency
// reaches 1 at x = 0.86 instead of 0.9.
std::pair<float, float> MapToGraphBox(float x, float y, const ReactorGraphBox& box) {
    float ampSpan = 0.99f, freqSpan = 0.99f, ampOrigin = 0, freqOrigin = 0;
    if (box.mode == 0) {
        ampSpan = std::max(std::fabs(box.y1 - box.y2), 0.01f);
        freqSpan = std::max(std::fabs(box.x1 - box.x2), 0.01f);
        ampOrigin = std::min(1 - box.y1, 1 - box.y2);
        freqOrigin = std::min(box.x1, box.x2);
    }
    const float amplitude = (1 - y - ampOrigin) / ampSpan;
    const float frequency = (x - freqOrigin) / (freqSpan - box.Margin());
    return {std::clamp(amplitude, 0.0f, 1.0f), std::clamp(frequency, 0.0f, 1.0f)};
}

ReactorPlan PlanReactorAnalysis(const ReactorParamReader& value, float requestTime, int32_t timeScale, float rate,
                                int32_t totalDuration, int32_t targets) {
    ReactorPlan plan;
    // Rounds instead of truncating, so a popup read as 2.9999 still selects 3.
    const auto popup = [&](int32_t id) { return int32_t(std::lround(value(id))); };
    if (popup(kEnable) == 0 || timeScale <= 0) return plan;
    plan.channel = std::clamp(popup(kChannel), 0, 2);
    // The clamp keeps every per-target index below within kReactorTargets.
    plan.targets = targets = std::clamp(targets, 1, kReactorTargets);
    const int32_t m = ReactorResolution(popup(kResolution));
    plan.resolution = m;

    const ReactorFrequencyWindow window = ComputeFrequencyWindow(rate, m, value(kMinFreq), value(kMaxFreq));
    if (!window.ok) return plan;
    const bool wholeClip = popup(kWholeClip) != 0;

    // The span: two FFT windows from the frame's time, less the delay.
    int64_t span = int64_t(double(window.fftSize) / rate * timeScale * 2);
    const float delay = value(kDelay);
    float t = requestTime - delay;
    int64_t start = int64_t(t * float(timeScale));
    if (wholeClip) {
        // The whole clip is analysed up to its end, so t becomes the clip length and the start
        // falls back to about 0 before any history is added.
        t = float(totalDuration) / float(timeScale);
        start = int64_t(t * float(timeScale)) - totalDuration;
        span += totalDuration;
    }

    AudioReactorSettings& s = plan.settings;
    float lookBack = 0, falloff = 0;
    for (int32_t k = 0; k < targets; ++k) {
        s.lookBackOn[k] = popup(kLookBackOn + k);
        s.lookBackSeconds[k] = s.lookBackOn[k] ? value(kLookBack + k) : 0.0f;
        lookBack = std::max(lookBack, s.lookBackSeconds[k]);
        s.falloffMode[k] = popup(kFalloff + k);
        s.falloffTime[k] = value(kFalloffTime + k);
        if (s.falloffMode[k] != 0) {
            // These two modes need all the audio since time 0, so their history is t itself.
            const bool buildUp = s.falloffMode[k] == 5 || s.falloffMode[k] == 6;
            falloff = std::max(falloff, buildUp ? t : s.falloffTime[k]);
        }
    }
    if (falloff > 1e-9f) {
        const int64_t units = int64_t(falloff * float(timeScale));
        // Start moves back and span grows by the same amount, leaving the end in place. A start of
        // 2400 and span of 400 with 600 units of falloff become 1800 and 1000, both ending at
        // 2800.
        start -= units;
        span += units;
    }
    if (lookBack > 1e-9f) {
        const int64_t units = int64_t(lookBack * float(timeScale));
        start -= units;
        span += units;
    }
    if (plan.channel > 0) {
        // Uses the span before it is doubled, so this line must stay ahead of the next. The start
        // was already set from the undoubled look-back and falloff.
        t += float(span) / float(timeScale);
        span *= 2;
        for (int32_t k = 0; k < targets; ++k) {
            s.lookBackSeconds[k] *= 2;
            s.falloffTime[k] *= 2;
        }
    }
    if (span <= 0) return plan;

    s.channelCount = plan.channel == 0 ? 1 : 2;
    s.channelOffset = plan.channel == 2 ? 1 : 0;
    s.start = float(start) / float(timeScale);
    s.duration = float(span) / float(timeScale);
    s.analysisTime = t;
    s.smoothing = value(kSmoothness) * float(m) * 0.01f;
    s.binHz = window.binHz;
    s.firstFftBin = window.lowBin;
    s.endFftBin = window.endBin;
    s.framesPerSecond = std::max(value(kFramesPerSecond), 1.0f);
    const float scale = value(kScale);
    // Two percentages multiplied: 100 x 100 x 1e-4 is a gain of 1.
    s.subBassGain = value(kSubBass) * scale * 1e-4f;
    s.bassGain = value(kBass) * scale * 1e-4f;
    s.midGain = value(kMidRange) * scale * 1e-4f;
    s.trebleGain = value(kTreble) * scale * 1e-4f;
    s.lowCutoffDb = value(kLowCutoff);
    s.resolution = m;
    s.wholeClip = wholeClip ? 1 : 0;
    s.fftSize = window.fftSize;
    for (int32_t k = 0; k < targets; ++k) {
        s.targetIndex[k] = popup(kTarget + k);
        s.outputRange[k] = popup(kOutputRange + k);
        s.effectMode[k] = popup(kEffectMode + k);
        s.outputMin[k] = value(kOutputMin + k);
        s.outputMax[k] = value(kOutputMax + k);
        s.strength[k] = value(kStrength + k) * 0.01f;
    }

    ReactorGraphBox& box = plan.box;
    box.x1 = value(kGraphLeft);
    box.y1 = value(kGraphTop);
    box.x2 = value(kGraphRight);
    box.y2 = value(kGraphBottom);
    box.mode = popup(kGraphBoxMode);
    for (int32_t k = 0; k < targets; ++k) {
        if (s.targetIndex[k] == 0) continue;
        const int32_t samplerValue = popup(kSampler + k);
        // Sampler value 3 borrows the corners and the mode of target 0.
        const int32_t r = samplerValue == 3 ? 0 : k;
        const auto c1 = MapToGraphBox(value(kCorner1X + r), value(kCorner1Y + r), box);
        const auto c2 = MapToGraphBox(value(kCorner2X + r), value(kCorner2Y + r), box);
        ReactorSampler& sampler = s.sampler[k];
        sampler.active = uint8_t(k + 1);
        // Bins here count in units of the resolution, not of the FFT: frequencies 0.25 and 0.5 at
        // 512 give 128 and 256. Taking the minimum and maximum lets the corners come in either
        // order.
        sampler.firstBin = int32_t(float(m) * std::min(c1.second, c2.second));
        sampler.endBin = int32_t(float(m) * std::max(c1.second, c2.second));
        sampler.lowLevel = std::min(c1.first, c2.first);
        sampler.levelSpan = std::fabs(c1.first - c2.first);
        sampler.mode = popup(kSampler + r);
    }
    plan.startSeconds = s.start;
    plan.durationSeconds = s.duration;
    plan.analysisOffset = t - (requestTime - delay);
    plan.ok = true;
    return plan;
}

// The pair is the start and end of the output range, and a swapped pair reverses the response.
// Here c is the target's own scaled value; code 1 and unknown codes run from 0 to c.
std::pair<float, float> OutputRangeEnds(int32_t range, float c, float lo, float hi, float outMin, float outMax) {
    switch (range) {
        case 0: return {outMin, outMax};
        case 2: return {c, 0};
        case 3: return {0, hi};
        case 4: return {hi, 0};
        case 5: return {lo, hi};
        case 6: return {hi, lo};
        case 7: return {c, hi};
        case 8: return {hi, c};
        case 9: return {c, lo};
        case 10: return {lo, c};
        default: return {0, c};
    }
}

// Works in scaled units, so lo, hi and the output limits must be in them too, and scale must not
// be 0. For a point value of 0.75 at scale 200, c is 50; a response of 90 at strength 0.5 in mode
// 0 gives 70, which returns as 0.85.
float ModulateTarget(float value, GEN2::AudioReactor& reactor, int32_t k, bool isPoint, float scale, float lo,
                     float hi) {
    const AudioReactorSettings& s = reactor.Settings();
    // Point values are centred on 0.5, so they are scaled about the centre and shifted back at the
    // end.
    if (isPoint) value -= 0.5f;
    const float c = value * scale;
    const auto [from, to] = OutputRangeEnds(s.outputRange[k], c, lo, hi, s.outputMin[k], s.outputMax[k]);
    ReactorQuery q;
    q.scale = from;
    q.form = 2;
    q.offset = to - from;
    q.type = k + 1;
    q.target = k;
    q.timeOffset = s.wholeClip ? s.timeOffset : 0.0f;
    const float g = reactor.EvaluateResponse(q);
    const float h = s.strength[k];
    float result;
    switch (s.effectMode[k]) {
        case 0: result = (g - c) * h + c; break;
        case 1: result = c + g * h; break;
        case 2: result = c - g * h; break;
        default: result = g; break;
    }
    result /= scale;
    if (isPoint) result += 0.5f;
    return result;
}

KIV_END_DEPTH
