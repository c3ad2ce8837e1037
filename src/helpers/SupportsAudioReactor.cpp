/*
 * Lets the sound of an external media file drive chosen parameters of an effect. DescribeParams
 * registers the parameter ids, and UpdateReactorParamsUI disables the controls that the current
 * choices leave idle. For a frame, ApplyAudioReactor reads the settings through
 * ReactorValueReader, loads the file, plans a span, analyses its samples or finds a cached
 * whole-clip analysis, and writes the modulated values back into the key frame. It must therefore
 * run before those values are read for rendering. Graph data stays behind in the
 * SupportsAudioReactor object.
 */
#include "helpers/SupportsAudioReactor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "helpers/AudioReactorEval.h"
#include "shell/media/ExternalMedia.h"
#include "params/FileSpec.h"

KIV_BEGIN_DEPTH

using namespace reactorids;

SupportsAudioReactor::SupportsAudioReactor() = default;
SupportsAudioReactor::~SupportsAudioReactor() = default;

namespace {

constexpr uint8_t kKindReactorPreset = 57;
constexpr uint8_t kKindHiddenSlider = 52;
constexpr int kSlots = 5;  // target slots described (D and E are never shown)

void Point(ParamDescriptionTable& t, int32_t pairId, int32_t xId, int32_t yId, float x, float y) {
    DescribeIfAbsent(t, uint32_t(pairId), InitPointPairDescription(xId, yId));
    DescribeIfAbsent(t, uint32_t(xId), InitPointDescription(-100, 100, -1.5f, 2.0f, x, kKindPointX, yId, 0, 0));
    DescribeIfAbsent(t, uint32_t(yId), InitPointDescription(-100, 100, -1.5f, 2.0f, y, kKindPointY, xId, 0, 0));
}

}  // namespace

void SupportsAudioReactor::DescribeParams(ParamDescriptionTable& t, bool afterEffectsHost) {
    const auto choice = [&t](int32_t id, int value, uint8_t kind) {
        DescribeIfAbsent(t, uint32_t(id), ChoiceDescription(value, kind));
    };
    const auto slider = [&t](int32_t id, float vMin, float vMax, float sMin, float sMax, float value) {
        DescribeIfAbsent(t, uint32_t(id), SliderDescription(vMin, vMax, sMin, sMax, value));
    };
    // A full run adds 3171 near its end, so a table that already has it gets just 3237 and skips
    // the rest.
    if (t.HasDescription(3171)) {
        choice(3237, 0, kKindButton);
        return;
    }
    choice(kEnable, 0, kKindCheckbox);
    choice(kExternalFile, 0, kKindButton);
    choice(kWatchFolder, 0, kKindButton);
    choice(3001, 0, kKindGroupStart);
    choice(3002, 0, kKindGroupEnd);
    choice(0x9A0173, 0, kKindReactorPreset);
    DescribeIfAbsent(t, 0x9B0008u, SliderDescription(0, 30000, 0, 30000, 0.1f, kKindHiddenSlider));
    choice(kChannel, 0, kKindPopup);
    slider(kDelay, -10000, 10000, -1, 1, 0);
    choice(kShowGraph, 0, kKindPopup);
    // Each kind of slot parameter takes a run of five ids, one per slot: 3111..3115 start the
    // groups and 3116..3120 end them.
    for (int k = 0; k < kSlots; ++k) {
        choice(kTarget + k, 0, kKindPopup);
        choice(3111 + k, 0, kKindGroupStart);
        choice(3116 + k, 0, kKindGroupEnd);
        choice(kEffectMode + k, 1, kKindPopup);
        choice(kOutputRange + k, 0, kKindPopup);
        slider(kOutputMin + k, -20000, 20000, -1000, 1000, 0);
        slider(kOutputMax + k, -20000, 20000, -1000, 1000, 100);
        slider(kStrength + k, -20000, 20000, 0, 200, 100);
        choice(kFalloff + k, 0, kKindPopup);
        slider(kFalloffTime + k, 0, 10, 0, 3, 0.5f);
        choice(kSampler + k, 0, kKindPopup);
        // Corner 1 moves right by 0.11 a slot and corner 2 stays 0.5 further on, so the default
        // boxes don't coincide: slot 2 spans 0.22 to 0.72.
        Point(t, 3141 + k, kCorner1X + k, kCorner1Y + k, 0.11f * float(k), 0.5f);
        Point(t, 3156 + k, kCorner2X + k, kCorner2Y + k, 0.11f * float(k) + 0.5f, 1.0f);
        choice(kLookBackOn + k, 0, kKindPopup);
        slider(kLookBack + k, 0, 300, 0, 2, 0.5f);
        choice(3228 + k, 1, kKindCurve);
        // Described for every slot and never read: they keep the ids taken
        // in stored projects and presets.
        choice(3006 + k, k == 0 ? 1 : 0, kKindCheckbox);
        for (int32_t id : {3046 + k, 3061 + k, 3121 + k, 3213 + k}) choice(id, 0, kKindCheckbox);
        if (k > 0) choice(kChannel + k, 0, kKindPopup);
        choice(3026 + k, k == 0 ? 1 : 0, kKindPopup);
        choice(3066 + k, 0, kKindPopup);
        choice(3071 + k, 0, kKindPopup);
        slider(3051 + k, -20000, 20000, -20000, 20000, 0);
        slider(3056 + k, 0.01f, 400, 1, 30, 10);
        slider(3076 + k, 0, 100, 0, 100, 50);
        slider(3223 + k, 0, 100, 0, 100, 50);
        choice(3161 + k, 0, kKindGroupStart);
        choice(3166 + k, 0, kKindGroupEnd);
        for (int32_t id : {3198 + k, 3203 + k, 3208 + k, 3218 + k})
            DescribeIfAbsent(t, uint32_t(id), ColourDescription(0));
    }
    for (int32_t id = 3193; id <= 3196; ++id) choice(id, 0, kKindButton);
    choice(3190, 0, kKindGroupStart);
    choice(3191, 0, kKindGroupEnd);
    choice(kResolution, 0, kKindPopup);
    for (int32_t id : {kScale, kSubBass, kBass, kMidRange, kTreble}) slider(id, 0, 20000, 0, 500, 100);
    slider(kLowCutoff, -196, -10, -120, -10, -50);
    slider(kMinFreq, 0, 20000, 0, 20000, 20);
    slider(kMaxFreq, 0, 20000, 0, 20000, 2000);
    slider(kSmoothness, 0, 100, 0, 100, 5);
    choice(3004, 0, kKindGroupStart);
    choice(3005, 0, kKindGroupEnd);
    slider(kGraphOpacity, 0, 100, 0, 100, 50);
    Point(t, 3173, kGraphLeft, kGraphTop, 0.005f, 0.005f);
    Point(t, 3176, kGraphRight, kGraphBottom, 0.99f, 0.99f);
    choice(3171, 0, kKindLayer);
    // ApplyAudioReactor goes on with source 1 alone, which is the default outside After Effects.
    choice(kSource, afterEffectsHost ? 0 : 1, kKindPopup);
    slider(kFramesPerSecond, 2, 2000, 30, 240, 60);
    choice(kGraphBoxMode, 0, kKindPopup);
    choice(kWholeClip, 0, kKindCheckbox);
    choice(3237, 0, kKindButton);
}

// Values are read and controls switched through the caller's functions; a control that hasControl
// denies is passed over.
void SupportsAudioReactor::UpdateReactorParamsUI(const std::function<float(int32_t)>& value,
                                                 const std::function<bool(int32_t)>& hasControl,
                                                 const std::function<void(int32_t, bool)>& setEnabled) {
    const auto popup = [&value](int32_t id) { return int32_t(std::lround(value(id))); };
    const auto set = [&](int32_t id, bool on) {
        if (hasControl(id)) setEnabled(id, on);
    };
    const bool e = popup(kEnable) != 0;
    for (int32_t id : {3001, 0x9A0173, 3237, kSource}) set(id, e);
    const bool ready = true;  // hosts other than After Effects: the external file
    set(kExternalFile, e);
    set(kWatchFolder, e);
    set(kChannel, e && ready);
    set(kDelay, e && ready);
    // Sampler item 3 makes the second or third slot borrow the area of the first. When the first
    // has no target itself, its sampler and corner controls must still stay enabled for them.
    bool linkedToA = false;
    if (popup(kTarget) == 0) {
        for (int k = 1; k < 3; ++k)
            if (hasControl(kTarget + k) && popup(kTarget + k) > 0 && popup(kSampler + k) == 3) linkedToA = true;
    }
    for (int k = 0; k < 3; ++k) {
        if (!hasControl(kTarget + k)) continue;
        set(kTarget + k, e && ready);
        // used governs the response controls; show also covers the first slot when its area is
        // borrowed, and notLinked disables the corners of a slot that borrows.
        const bool used = ready && popup(kTarget + k) != 0;
        const bool show = used || (k == 0 && linkedToA);
        const bool notLinked = !(k > 0 && popup(kSampler + k) == 3);
        set(3111 + k, e && show);
        set(kSampler + k, e && show);
        set(3141 + k, e && show && notLinked);
        set(3156 + k, e && show && notLinked);
        for (int32_t id : {3116 + k, kEffectMode + k, kOutputRange + k, kStrength + k, kFalloff + k}) set(id, e && used);
        // Minimum and maximum are open for range item 0 alone; the falloff time needs a falloff
        // other than 0, and the curve 3228 needs falloff 7.
        const bool custom = popup(kOutputRange + k) == 0;
        set(kOutputMin + k, e && used && custom);
        set(kOutputMax + k, e && used && custom);
        set(kFalloffTime + k, e && used && popup(kFalloff + k) != 0);
        set(3228 + k, e && used && popup(kFalloff + k) == 7);
    }
    set(kShowGraph, e && ready);
    // Item 1 is the choice without a graph, for which ReactorWantsGraphData answers false.
    const bool graphOn = ready && popup(kShowGraph) != 1;
    set(3190, e && graphOn);
    set(3004, e && graphOn);
    set(3005, graphOn);
    set(kGraphOpacity, e && graphOn && popup(kShowGraph) != 3);
    for (int32_t id : {3173, 3176, kResolution, kMinFreq, kMaxFreq, kSmoothness, kSubBass, kBass, kMidRange, kTreble,
                       kScale, kLowCutoff})
        set(id, e && graphOn);
    set(kWholeClip, e);
}

uint32_t SupportsAudioReactor::FilterOutFlags(uint32_t flags, bool premiereHost) {
    return premiereHost ? flags & ~0x100000u : flags;
}

namespace {

// Decides the getter in ReactorValueReader: an integer kind left out here would be read with
// GetFloat.
bool IsChoiceKind(uint8_t kind) {
    switch (kind) {
        case kKindCheckbox:
        case kKindPopup:
        case kKindButton:
        case kKindLayer:
        case kKindGroupStart:
        case kKindGroupEnd:
        case 57:
        case 59: return true;
        default: return false;
    }
}

}  // namespace

// The returned function holds references, so keyFrame and descriptions must outlive it, and it
// reads the value at each call.
std::function<float(int32_t)> ReactorValueReader(KeyFrame& keyFrame, ParamDescriptionOwner& descriptions) {
    return [&keyFrame, &descriptions](int32_t id) {
        return IsChoiceKind(descriptions.GetKind(uint32_t(id))) ? float(keyFrame.GetInt(uint32_t(id)))
                                                                : keyFrame.GetFloat(uint32_t(id));
    };
}

// Item 1 gives false. Item 2 needs both factors below 0.99: 0.5 by 0.5 gives true, 0.5 by 1 gives
// false.
bool ReactorWantsGraphData(int32_t showGraph, float downsampleX, float downsampleY) {
    if (showGraph == 0 || showGraph == 3) return true;
    // "Only in Draft Mode": a frame rendered below full resolution both ways.
    return showGraph == 2 && downsampleX < 0.99f && downsampleY < 0.99f;
}

namespace {

// Silence appended after a file that ends inside the planned span, at most
// this many samples (256 MB); a longer gap shortens the analysed span instead.
constexpr int64_t kMaxPaddedSamples = int64_t(1) << 26;

// The samples of the planned span.  A file that ends inside the span gives
// fewer samples than the span holds; the tail is filled with silence so that
// a sample's index keeps meaning its time in the analysis.
std::vector<float> FetchPlannedSamples(const ReactorPlan& plan, float rate, float& duration) {
    duration = plan.durationSeconds;
    // At rate 44100 and a planned 4 seconds, channel 0 asks for 4 seconds and expects 176400
    // samples; channel 1 or 2 asks for 2 seconds and expects 88200.
    const float asked = plan.channel > 0 ? plan.durationSeconds / 2 : plan.durationSeconds;
    int32_t count = 0;
    const float* samples = ExternalAudioCache::GetSamples(plan.channel, plan.startSeconds, asked, count);
    if (!samples || count <= 0) return {};
    int64_t whole = int64_t(double(plan.channel > 0 ? 2 : 1) * double(rate) * double(std::max(asked, 0.0f)));
    whole = std::min<int64_t>(whole, INT32_MAX / 2);
    const int64_t expected = plan.channel > 0 ? whole / 2 : whole;
    std::vector<float> out(samples, samples + count);
    if (expected > count) {
        if (expected <= kMaxPaddedSamples) {
            out.resize(size_t(expected), 0.0f);
        } else {
            // Shortened in proportion, so the samples keep their rate: 75 million of 100 million
            // expected over 2000 seconds make it 1500 seconds.
            duration = float(double(duration) * double(count) / double(expected));
        }
    }
    return out;
}

}  // namespace

// Modulates the chosen targets for one frame. Every early return comes before the first SetFloat,
// so it leaves the key frame's values alone, and errorFlag turns true just when the file fails to
// load. targets maps items of the target popup to parameter ids and must hold targetCount entries.
// output may be null, in which case no error message is drawn.
void ApplyAudioReactor(KeyFrame& keyFrame, ParamDescriptionOwner& descriptions, SupportsAudioReactor& state,
                       const int32_t* targets, int32_t targetCount, int32_t targetSlots, float time,
                       int32_t timeScale, int32_t totalDuration, FileSpec& mediaFile, int32_t instanceKey,
                       bool showGraphData, XGWorld* output, bool& errorFlag) {
    errorFlag = false;
    // Held until the function returns, so it also covers the work on an analysis that the cache
    // owns.
    ReactorLock lock;
    const ReactorParamReader value = ReactorValueReader(keyFrame, descriptions);
    if (std::lround(value(kEnable)) == 0) return;
    // Only the external file feeds the reactor here (no host offers layer audio).
    if (std::lround(value(kSource)) != 1) return;
    const int32_t channel = std::clamp(int32_t(std::lround(value(kChannel))), 0, 2);
    float rate = 0;
    const int32_t code = ExternalAudioCache::LoadExternalAudio(mediaFile, channel > 0, true, rate);
    if (code != 0) {
        errorFlag = true;
        if (output) ShowMediaError(code, mediaFile, *output);
        return;
    }
    // Emptied before the plan can fail, so a return from here on leaves no spectrum of an earlier
    // frame behind.
    state.graphSpectrum.clear();
    const ReactorPlan plan = PlanReactorAnalysis(value, time, timeScale, rate, std::max(totalDuration, 0), targetSlots);
    if (!plan.ok) return;
    const bool wholeClip = plan.settings.wholeClip != 0;
    // Runs before Find, so that no pointer taken from the cache is held across it.
    AudioAnalysisCache::Purge();
    GEN2::AudioReactor* cached = nullptr;
    if (wholeClip) {
        cached = AudioAnalysisCache::Find(plan.settings, instanceKey, 0);
    } else {
        AudioAnalysisCache::Remove(instanceKey);
    }
    // A whole-clip analysis found in the cache already holds its samples.
    std::unique_ptr<GEN2::AudioReactor> own;
    GEN2::AudioReactor* active = cached;
    if (!active) {
        float duration = 0;
        const std::vector<float> samples = FetchPlannedSamples(plan, rate, duration);
        if (samples.empty()) return;
        AudioReactorSettings settings = plan.settings;
        settings.duration = duration;
        settings.samples = samples.data();
        settings.sampleCount = int32_t(samples.size());
        // own frees the analysis on return unless it is released to the cache below; active points
        // to it in both cases.
        own = std::make_unique<GEN2::AudioReactor>(settings, true);
        active = own.get();
        if (wholeClip) {
            // The cache owns the analysis from here; its levels stay memoised
            // from one frame to the next.
            AudioAnalysisCache::Insert(own.release(), instanceKey, 0);
        }
    }
    GEN2::AudioReactor& reactor = *active;
    state.cacheOwnsAnalysis = wholeClip;
    // A cached analysis still carries the offset of the frame that last used it, so this frame's
    // is set before the settings are read.
    if (wholeClip) {
        reactor.MutableSettings().wholeClip = 1;
        reactor.MutableSettings().timeOffset = plan.analysisOffset;
    }
    const AudioReactorSettings& settings = reactor.Settings();
    // A whole-clip analysis is read at this frame's place in the clip; otherwise the analysis was
    // made for this frame and the offset is 0.
    const float timeOffset = wholeClip ? plan.analysisOffset : 0.0f;

    if (showGraphData) {
        state.graphSpectrum.assign(size_t(plan.resolution), 0.0f);
        // An offset of 2.5 seconds at 60 frames per second gives frame 150; -1 is passed when the
        // analysis isn't of the whole clip.
        const int32_t frame =
            wholeClip ? int32_t(plan.analysisOffset * std::max(settings.framesPerSecond, 1.0f)) : -1;
        reactor.AnalyseFrame(state.graphSpectrum.data(), plan.resolution, frame, 1);
        for (int32_t k = 0; k < plan.targets; ++k) {
            if (!settings.sampler[k].active) continue;
            ReactorQuery q;
            q.type = k + 1;
            q.target = k;
            q.timeOffset = timeOffset;
            state.responses[k] = reactor.EvaluateResponse(q);
        }
        std::copy(settings.sampler, settings.sampler + kReactorTargets, state.samplers);
    }

    for (int32_t k = 0; k < plan.targets; ++k) {
        const int32_t idx = int32_t(std::lround(value(kTarget + k)));
        // Item 0 means no target, so targets[0] is never used; an item past the list is skipped
        // too.
        if (idx <= 0 || idx >= targetCount) continue;
        const uint32_t id = uint32_t(targets[idx]);
        // Read inside the loop, so when two slots share a target the second starts from the first
        // one's result.
        float v = keyFrame.GetFloat(id);
        const uint8_t kind = descriptions.GetKind(id);
        const bool isPoint = kind == kKindPointX || kind == kKindPointY;
        float lo = descriptions.GetSliderMin(id), hi = descriptions.GetSliderMax(id);
        // Limits an angle to half a turn either way, however wide its slider: -20000..20000
        // becomes -180..180.
        if (kind == kKindAngle) {
            lo = std::max(lo, -180.0f);
            hi = std::min(hi, 180.0f);
        }
        // Point limits change from 0..1 coordinates to percent from the centre, held to -50..50: a
        // slider minimum of -1.5 gives -200, and so -50.
        if (isPoint) {
            lo = std::max((lo - 0.5f) * 100.0f, -50.0f);
            hi = std::min((hi - 0.5f) * 100.0f, 50.0f);
        }
        v = ModulateTarget(v, reactor, k, isPoint, isPoint ? 100.0f : 1.0f, lo, hi);
        const float validMin = descriptions.GetValidMin(id), validMax = descriptions.GetValidMax(id);
        // std::clamp is undefined when the lower limit exceeds the upper, so with such a pair v is
        // stored as modulated.
        if (validMin <= validMax) v = std::clamp(v, validMin, validMax);
        keyFrame.SetFloat(id, v);
    }
}

KIV_END_DEPTH
