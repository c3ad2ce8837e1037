/*
 * Turns the recent history of one animated slider into a radial displacement or a grey map. The
 * constructor does all the sampling over time and leaves a table indexed by distance from the
 * centre, where 100 stands for the farthest source corner. RenderLine only reads that table, once
 * or twice for each pixel, and moves the sampling position along the line from the centre. Timing
 * must therefore be complete before the renderer is constructed, and Render then picks between a
 * plain copy and a full pass.
 */
#include "effects/distort/RipplePulse.h"

#include <algorithm>
#include <cmath>

#include "XPlatform/Classes/AERecords.h"
#include "shell/FilterShell.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace RipplePulseFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
    kivparams::Slider(kPulseId, "Pulse (Must Animate)", {-10000, 10000}, {-10, 10}, 0.0f, 2),
    kivparams::Slider(kTimeSpanId, "Time Span (secs)", {0, 10}, {0, 10}, 1.0f, 2),
    kivparams::Slider(kAmplitudeId, "Amplitude", {-10000, 10000}, {-10, 10}, 1.0f, 2),
    kivparams::Checkbox(kBumpMapId, "Render Bump Map", "", false),
    kivparams::Popup(kBumpTypeId, "Bump Map Type", "Alpha|Luma", 0),
    kivdistort::Undistort(),
};

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.chooserOptions = kivdistort::kChooserOptionsCentre;
    t.outFlags = 6;
    t.tracker = {"None|PixelChooser|Center", 3, {0, 0, kCenterId}};
    t.centrePointId = kCenterId;
    return t;
}

}  // namespace

RipplePulseRenderer::RipplePulseRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                         ChannelProcessMap* map, const PulseTiming& timing)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    fBump = IntValue(kBumpMapId) != 0;
    fAlphaBump = IntValue(kBumpTypeId) != 1;
    // The centre is put in the same scaled space as x and y in RenderLine, where distances are
    // measured; fXScale and fYScale lead back to pixels there.
    fCx = fW * Value(kCenterId) * fInvX;
    fCy = fH * Value(kCenterId + 1) * fInvY;
    const float ws = fWs * fInvX, hs = fHs * fInvY;
    // Starting at 1 keeps the division below finite for a tiny source. With a 200 by 100 source at
    // unit scale and the centre in the middle, M is about 111.8.
    float M = 1.0f;
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {ws, 0.0f}, {0.0f, hs}, {ws, hs}})
        M = std::max(M, std::sqrt((x - fCx) * (x - fCx) + (y - fCy) * (y - fCy)));
    fInvM = 1.0f / M;
    // A quarter frame; at least one time unit.
    const int32_t q = std::max(1, int32_t(double(timing.frameDuration) * 0.25));
    const float amplitude = Value(kAmplitudeId);
    // A bump map counts in grey levels, so pulse 1 at amplitude 1 adds 64. A displacement grows
    // with M, which keeps the rings in proportion to the picture.
    const float S = fBump ? amplitude * 64.0f : amplitude * M * 0.125f;
    const double span = Value(kTimeSpanId);
    const float still = Value(kPulseId);
    auto pulseAt = [&](double t) {
        if (!timing.reader) return double(still);
        return timing.reader->GetParamFixedAtTime(nullptr, kPulseId, int32_t(t), timing.frameDuration);
    };
    // Entry i is the pulse i hundredths of the time span ago, interpolated between two times on a
    // grid of q. At time 1200, scale 600, span 1 and q 5, entry 1 falls on 1194 and mixes 0.2 of
    // the value at 1190 with 0.8 of that at 1195. The floor keeps f between 0 and 1 for negative
    // times too.
    for (int32_t i = 0; i < kProfileSize; ++i) {
        const double ti = double(timing.currentTime) - double(timing.timeScale) * span * 0.01 * double(i);
        const double t0 = std::floor(ti / double(q)) * double(q);
        const double p0 = pulseAt(t0), p1 = pulseAt(t0 + double(q));
        const double f = (ti - t0) / double(q);
        fProfile[i] = float(((1.0 - f) * p0 + f * p1) * double(S));
    }
    if (!fBump) {
        // Displacement follows the change of the pulse, newer minus older, so a steady stretch
        // moves nothing. The loop must run upward, because entry j + 1 has to be still
        // undifferenced when it is read.
        for (int32_t j = 0; j < kProfileSize - 2; ++j) fProfile[j] = fProfile[j] - fProfile[j + 1];
        for (int32_t pass = 0; pass < 2; ++pass)
            for (int32_t j = 1; j < kProfileSize - 2; ++j)
                fProfile[j] = float((double(fProfile[j - 1]) + fProfile[j] + fProfile[j + 1]) * 0.333333333);
    }
}

float RipplePulseRenderer::ProfileAt(float g) const {
    // Lookups past the table use its last pair.
    float k = std::floor(g);
    // Written as a negated test so that a NaN also ends up at index 0 instead of reaching the
    // integer cast.
    if (!(k >= 0.0f)) k = 0.0f;
    if (k > float(kProfileSize - 2)) k = float(kProfileSize - 2);
    const int32_t i = int32_t(k);
    const float f = g - k;
    return (1.0f - f) * fProfile[i] + f * fProfile[i + 1];
}

void RipplePulseRenderer::Render() {
    // Set before RenderAll, whose rows depend on it. The bump map never takes the copy path, since
    // it does not show the source.
    fUndistort = Param(kUndistortId) * 0.01f;
    if (fBump || std::fabs(double(fUndistort) - 1.0) >= 0.002)
        RenderAll();
    else
        CopySource();
}

void RipplePulseRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const bool rowInSource = r < fSourceHeight;
    const Pixel* in = rowInSource ? InRow(r) : nullptr;
    const int32_t* mapRow = MapRow(r);
    const float y = float(r) * fInvY;
    const float dy = y - fCy;
    AreaRow<> samples(*this, out);
    for (int32_t c = 0; c < fDestWidth; ++c) {
        const float x = float(c) * fInvX;
        const float dx = x - fCx;
        const float e = std::sqrt(dx * dx + dy * dy);
        DistortMix mix;
        if (fDistorting) mix = MixAt(mapRow, c);
        // The share of the effect that remains: a mix of 0.25 keeps 0.75, and an unchosen pixel
        // keeps nothing.
        const float keep = mix.unchosen || mix.m == 1.0f ? 0.0f : 1.0f - mix.m;
        if (fBump) {
            if (e == 0.0f) {
                const Channel v = FromChannel8(127);
                out[c] = Pixel{v, v, v, v};
                continue;
            }
            const float o = ProfileAt(e * fInvM * 100.0f) + 128.0f;
            // Clamped before the cast to a byte, which would otherwise wrap: 300 would become 44.
            const Channel level = FromChannel8(uint8_t(std::clamp(int32_t(o * keep), 0, 255)));
            out[c] = Pixel{level, level, level, fAlphaBump ? level : Channel(kWhite)};
            continue;
        }
        // The centre has no direction, and dx / e would divide by zero, so the source pixel is
        // taken unmoved, or clear outside the source.
        if (e == 0.0f) {
            out[c] = rowInSource && c < fSourceWidth ? in[c] : Pixel{0, 0, 0, 0};
            continue;
        }
        const float m = ProfileAt(e * fInvM * 100.0f) * keep;
        // dx / e and dy / e form a unit vector: with offsets 30 and 40, e is 50, and m = 10 moves
        // the sampling point by 6 and 8.
        const float xs = (x + m * dx / e) * fXScale, ys = (y + m * dy / e) * fYScale;
        if (!fHighQuality) {
            samples.Point(c, xs, ys);
            continue;
        }
        const double rr = std::clamp(double(ProfileAt((e + 1.0f) * fInvM * 100.0f) - m), -64.0, 64.0);
        const float t = float(rr * 0.70500183);
        // Half-sizes of the averaged box, at least 0.5, growing where the displacement changes
        // quickly along the radius. For rr = 2 and dx / e = 0.6, t is 1.41 and rx about 0.92.
        float rx = (std::fabs(t * dx / e) + 1.0f) * 0.5f, ry = (std::fabs(t * dy / e) + 1.0f) * 0.5f;
        if (fDistorting) MixRadii(mix, rx, ry);
        samples.Area(c, xs, ys, rx, ry);
    }
    samples.Flush();
}

RipplePulseFilter::RipplePulseFilter()
    : KIVDistortFilter(CatalogueRowOf(kRipplePulseFilterId), Traits()), fReader(this) {
    DescribeClassOnce();
}

const EffectParamTable& RipplePulseFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kRipplePulseFilterId).effectName)
            .Add(kOwnParams)
            .Tracker()
            .Chooser(true)
            .Build();
    return kTable;
}

int32_t RipplePulseFilter::Render(EffectFrame& frame) {
    // Without host data the reader stays null, and the pulse then counts as constant over time.
    PulseTiming timing;
    if (const InData* in = GetInData()) {
        timing.currentTime = in->currentTime;
        timing.timeScale = int32_t(in->timeScale);
        timing.reader = &fReader;
    }
    timing.frameDuration = GetLocalTimeStep(true);
    RipplePulseRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap(), timing);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(RipplePulseFilter, kRipplePulseFilterId);

}  // namespace RipplePulseFilterNS
KIV_END_DEPTH
