// The threshold pass: one measure of every pixel (luminance, lightness,
// saturation, one colour channel or alpha) goes through a table of the
// build's levels (at 16 bits the step is placed on 16-bit levels) with a
// hard or soft step at the threshold; in the three-channel mode red,
// green and blue each go through a table of their own.  The whole render of
// "KIV Threshold" and "KIV ThresholdRGB", and the core of the threshold
// dissolves, which fill ThresholdSettings from their own parameters and call
// Threshold::RenderThreshold.
#pragma once
#include <cstdint>

#include "effects/color/ColorTables.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// The items of the "Threshold" popup.
enum ThresholdMode : int32_t {
    kThresholdLuminance = 0,
    kThresholdLightness = 1,
    kThresholdSaturation = 2,
    kThresholdRed = 3,
    kThresholdGreen = 4,
    kThresholdBlue = 5,
    kThresholdRGBChannels = 6,
    kThresholdAlpha = 7,
    kThresholdAlphaChannel = 8,
};

struct ThresholdSettings {
    int32_t mode = kThresholdLuminance;
    float threshold = 0.5f;  // all modes but 6, 0..1
    float redThreshold = 0.5f;
    float greenThreshold = 0.5f;
    float blueThreshold = 0.5f;
    float softness = 0.0f;  // full width of the ramp, 0..1
    bool clampSoftness = false;
    bool invert = false;
    bool invertRed = false;
    bool invertGreen = false;
    bool invertBlue = false;
};

struct RampBounds {
    float low = 0.0f;   // 0..white
    float high = 0.0f;  // 0..white
};
// The ramp of one threshold t with softness s; clampSoftness narrows the
// ramp, still centred on t, so that it stays inside 0..1.
RampBounds ComputeRampBounds(float t, float softness, bool clampSoftness);
// The table entry of level v (0..white): 0 up to low, white from high on, a
// linear ramp between; inverted on request.
int32_t ThresholdLevel(int32_t v, const RampBounds& bounds, bool invert);

struct ThresholdTables {
    int32_t mode = kThresholdLuminance;
    kivcolor::LevelTable single, red, green, blue;  // mode 6: the three colour tables, else single
    // What single was filled from (ThresholdLevel of these), where it was.
    bool singleFromRamp = false;
    RampBounds singleBounds;
    bool singleInvert = false;
    // Mode 6: what blue, green and red were filled from (ThresholdLevel of
    // these).
    bool channelsFromRamp = false;
    RampBounds channelBounds[3];
    bool channelInvert[3] = {false, false, false};
};
void BuildThresholdTables(ThresholdTables& tables, const ThresholdSettings& settings);
// One row by the tables' mode; a mode outside 0..8 copies the source.
void ThresholdRow(const Pixel* source, Pixel* output, int32_t count, const ThresholdTables& tables);

// A grey mode's soft ramp as the vector lanes work it: ThresholdLevel's
// bounds, its reciprocal width and the inversion, and the measure's weights
// out of 256 (blue, green, red).
struct ThresholdRampPlan {
    int32_t weights[3] = {0, 0, 0};
    RampBounds bounds;
    float scale = 1.0f;
    bool invert = false;
    // The same entries by whole numbers where they hold for every level (8
    // bits, FitThresholdRamp): min(max((v x fixedScale + fixedOffset) >> 16,
    // 0), white) of level v, the inversion included.
    bool fixed = false;
    int32_t fixedScale = 0;
    int32_t fixedOffset = 0;
};
// Looks for whole numbers that give the ramp's entry (ThresholdLevel of
// its bounds and inversion) at every level, and records them in the plan
// (fixed) where it finds them; 8 bits only.  Every level is checked, so
// where fixed is set the two forms agree throughout.
void FitThresholdRamp(ThresholdRampPlan& plan);

// One pixel through the ramp: the grey of its entry, its alpha kept.
inline Pixel ThresholdRampPixel(const Pixel& s, const ThresholdRampPlan& plan) {
    const int32_t l =
        (plan.weights[0] * int32_t(s.b) + plan.weights[1] * int32_t(s.g) + plan.weights[2] * int32_t(s.r)) >> 8;
    const Channel v = Channel(ThresholdLevel(l, plan.bounds, plan.invert));
    return Pixel{v, v, v, s.a};
}

// How a row of thresholds reaches vector lanes: the grey ramp of a weighted
// measure (ramps[0]), or a ramp for each of blue, green and red (channels:
// ramps[0..2], their weights unused).
struct ThresholdLanePlan {
    bool channels = false;
    ThresholdRampPlan ramps[3];
};
// Whether every ramp the plan uses has its whole-number form.
inline bool ThresholdLanePlanFixed(const ThresholdLanePlan& plan) {
    return plan.channels ? plan.ramps[0].fixed && plan.ramps[1].fixed && plan.ramps[2].fixed : plan.ramps[0].fixed;
}
// One pixel through the plan's ramps, its alpha kept.
inline Pixel ThresholdLanePixel(const Pixel& s, const ThresholdLanePlan& plan) {
    if (!plan.channels) return ThresholdRampPixel(s, plan.ramps[0]);
    const auto level = [&](int32_t v, int32_t c) {
        return Channel(ThresholdLevel(v, plan.ramps[c].bounds, plan.ramps[c].invert));
    };
    return Pixel{level(s.b, 0), level(s.g, 1), level(s.r, 2), s.a};
}

// The rows of one frame: where every table of the mode is a hard step (one
// value below a level, another from it on: no softness) and the measure is
// a weighted sum of the colour channels (luminance, lightness, red, green,
// blue) or the three-channel mode, vector lanes compare each pixel with the
// step's level on the kernel path given.  A soft table (a ramp) of the
// weighted measures takes vector lanes too: the measure in lanes, and
// ThresholdLevel's single-precision ramp worked out on them.  The other
// tables go through ThresholdRow.  Every form gives
// ThresholdRow's bytes.  The tables must outlive it.
class ThresholdRows {
public:
    explicit ThresholdRows(const ThresholdTables& tables);
    ThresholdRows(const ThresholdTables& tables, kivsimd::KernelPath path);
    ThresholdRows(const ThresholdRows&) = delete;
    ThresholdRows& operator=(const ThresholdRows&) = delete;
    void operator()(const Pixel* source, Pixel* output, int32_t count) const;
    // Whether the rows take the vector lanes (hard steps).
    bool Stepped() const { return fStepRow != nullptr; }
    // Whether the rows work a soft ramp of a grey measure out on vector lanes.
    bool Ramped() const { return fRampRow != nullptr; }
    // Whether the rows of the three-channel mode work the ramps of blue,
    // green and red out on vector lanes.
    bool ChannelsRamped() const { return fChannelRampRow != nullptr; }

    // A hard step: below `level` the value `low`, from it on `high`.
    struct Step {
        int32_t level = 0;
        int32_t low = 0;
        int32_t high = 0;
    };
    // The measure's weights out of 256 (blue, green, red) for the grey modes;
    // the three steps (blue, green, red) of the three-channel mode.
    struct StepPlan {
        bool grey = true;
        int32_t weights[3] = {0, 0, 0};
        Step steps[3];
    };
    using StepRowFunction = void (*)(const Pixel* source, Pixel* output, int32_t count, const StepPlan& plan);
    using RampPlan = ThresholdRampPlan;
    // The ramp the rows work out on lanes (Ramped()).
    const RampPlan& GetRampPlan() const { return fRampPlan; }
    using RampRowFunction = void (*)(const Pixel* source, Pixel* output, int32_t count, const RampPlan& plan);
    using ChannelRampRowFunction = void (*)(const Pixel* source, Pixel* output, int32_t count,
                                            const ThresholdLanePlan& plan);
    // Whether the rows work their ramps out on lanes (Ramped or
    // ChannelsRamped); if so their plan, each ramp fitted
    // (FitThresholdRamp).
    bool GetLanePlan(ThresholdLanePlan& plan) const;

private:
    const ThresholdTables& fTables;
    StepPlan fPlan;
    StepRowFunction fStepRow = nullptr;
    RampPlan fRampPlan;
    RampRowFunction fRampRow = nullptr;
    ThresholdLanePlan fChannelPlan;
    ChannelRampRowFunction fChannelRampRow = nullptr;
};

class Threshold {
public:
    virtual ~Threshold();
    // Builds the tables, then converts source into destination in bands.
    void RenderThreshold(Host* host, const XGWorld& source, XGWorld& destination, const ThresholdSettings& settings);
};

KIV_END_DEPTH
