/*
 * Moves each pixel along the slope of a summed wave surface and can then light that surface or let
 * it drive alpha. The renderer's constructor does the setup: it reads the parameters, draws the
 * waves from the seed and stores their amplitudes, wave vectors and phases. RenderLine only reads
 * that state: for each pixel it sums the slope, shifts the sampling position, then applies light
 * and alpha, while the texture view stops after the slope. The filter class makes a new renderer
 * for each frame from the parameters and the frame's time.
 */
#include "effects/distort/WaterWaves.h"

#include <algorithm>
#include <cmath>

#include "XPlatform/Classes/AERecords.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "shell/FilterShell.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace WaterWavesFilterNS {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kDegToRad = 3.1415927f * 0.0055555557f;

// Popup values are read back by position: the renderer compares Edge Treatment with 0 and 1, View
// Texture with 0 and 2, and uses Spotlight Focus 0 to 4 as a table index. Reordering the entries
// changes the result.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kWaveCountId, "Number of Waves", {0, 100}, {1, 100}, 5.0f, 0),
    kivparams::Slider(kAmplitudeId, "Amplitude", {-10000, 10000}, {-300, 300}, 30.0f, 1),
    kivparams::Slider(kSpeedId, "Speed of Waves", {-1000, 10000}, {-100, 100}, 20.0f, 1),
    kivdistort::Angle(kDirectionId, "Average Direction", 45.0f),
    kivdistort::Angle(kDirectionSpreadId, "Direction Spread", 90.0f),
    kivparams::Slider(kWavelengthId, "Average Wavelength", {2, 1000}, {2, 200}, 20.0f, 1),
    kivparams::Slider(kWavelengthSpreadId, "Wavelength Spread", {0, 1000}, {0, 250}, 45.0f, 1),
    kivparams::Popup(kEdgeId, "Edge Treatment", "Repeat|Reflect|Transparent", 0),
    kivparams::Popup(kViewTextureId, "View Texture", "Off|X Y Combined|X Y Independent", 0),
    kivdistort::Point(kSpotlightId, "Spotlight", 0.65f, 0.65f),
    kivparams::Colour(kSpotColorId, "Spotlight Color", 0xFF96FFFFu),
    kivparams::Slider(kSpotIntensityId, "Spotlight Intensity", {0, 2000}, {0, 300}, 100.0f, 1),
    kivparams::Popup(kSpotFocusId, "Spotlight Focus", "Hard Edge|Broad|Normal|Narrow|Laser|Manual", 2),
    kivparams::Slider(kManualFocusId, "Manual Focus", {1, 500}, {1, 500}, 100.0f, 1),
    kivparams::Slider(kSpotWidthId, "Spotlight Width", {0, 400}, {0, 200}, 15.0f, 1),
    kivparams::Colour(kTopColorId, "Top Color", 0xFF000000u),
    kivparams::Colour(kBottomColorId, "Bottom Color", 0xFF000000u),
    kivparams::Colour(kLeftColorId, "Left Color", 0xFF00C000u),
    kivparams::Colour(kRightColorId, "Right Color", 0xFF000000u),
    kivdistort::SliderVariant(kReflectionsId, "Reflections", {0, 100}, {0, 100}, 0.0f, 1),
    kivparams::Checkbox(kAlphaFromWaveId, "Alpha From Wave", "", false),
    kivparams::Checkbox(kLightOnlyId, "Render Light Only", "", false),
    kivparams::Slider(kSeedId, "Random Seed", {0, 32767}, {0, 200}, 1.0f, 0),
    kivdistort::Undistort(),
};

const EffectParamTable& Table() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kWaterWavesFilterId).effectName)
            .Add(kOwnParams)
            .Tracker()
            .Chooser(false)
            .Build();
    return kTable;
}

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.outFlags = kivdistort::kOutFlagTimeVarying;
    // The names and the ids run in parallel: the third name, Spotlight, goes with kSpotlightId.
    t.tracker = {"None|PixelChooser|Spotlight", 3, {0, 0, kSpotlightId}};
    // The reduced view leaves out "View Texture", the four reflection
    // colours and "Reflections".
    static const int32_t kReducedView[] = {kWaveCountId, kAmplitudeId, kSpeedId, kDirectionId, kDirectionSpreadId,
                                           kWavelengthId, kWavelengthSpreadId, kEdgeId, kSpotlightId, kSpotColorId,
                                           kSpotIntensityId, kSpotFocusId, kManualFocusId, kSpotWidthId,
                                           kAlphaFromWaveId, kLightOnlyId, kSeedId, kivdistort::kUndistortParamId, -1};
    t.reducedViewIds = kReducedView;
    return t;
}

// The fractional part, positive for negative values too.
inline float Frac(float v) { return v >= 0.0f ? std::fmod(v, 1.0f) : 1.0f - std::fmod(-v, 1.0f); }

// One draw of the generator, in [0, 1).
inline float Draw(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    const int32_t v = int32_t((state >> 16) & 0x7FFFu);
    // Multiplying by 32769 repeats the 15 bits, as v * 32768 + v, to fill 30 bits. The largest
    // product, 32767 * 32769 = 1073741823, still fits in int32_t.
    return float(v * 32769) / 1073741824.0f;
}

inline void ColourChannels(uint32_t word, float* out) {
    // The top byte is ignored: 0xFF96FFFF gives 0x96 / 255 = 0.588 for the first channel and 1 for
    // the other two.
    out[0] = float((word >> 16) & 0xFF) / 255.0f;
    out[1] = float((word >> 8) & 0xFF) / 255.0f;
    out[2] = float(word & 0xFF) / 255.0f;
}

inline Channel PackUnit(float v) {
    const float c = std::clamp(v, 0.0f, 1.0f);
    return Channel(std::floor(c * float(kWhite) + 0.5f));
}

// The clamp comes before the narrowing: 300 becomes 255, where a bare cast to uint8_t would wrap
// to 44.
inline Channel FromByte(int32_t v) { return FromChannel8(uint8_t(std::clamp(v, 0, 255))); }

}  // namespace

float FrameSeconds(const FilterShell& shell) {
    const InData* in = shell.GetInData();
    return in && in->timeScale != 0 ? float(in->currentTime) / float(in->timeScale) : 0.0f;
}

// Wave lengths, heights and speeds are proportional to S, the square root of the frame's area, so
// the pattern scales with the frame. The order of the random draws is part of the result: three
// for each wave, then, after all of those, two more for each. An added or moved draw changes the
// picture for an existing seed.
WaterWavesRenderer::WaterWavesRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                       ChannelProcessMap* map, float seconds)
    : DistortRenderer(host, keyFrame, source, destination, map), fTime(seconds) {
    const float area = fW * fH * fInvX * fInvY;
    const float S = std::sqrt(area);
    fViewTexture = IntValue(kViewTextureId);
    // The tables hold 100 waves: a larger count is clamped to them.
    fCount = std::clamp(int32_t(std::floor(Value(kWaveCountId) + 0.5f)), 0, kMaxWaves);
    const float A = Value(kAmplitudeId) * S * 0.00180422f;
    const float V = Value(kSpeedId) * 0.01f * S * 1.1547008f;
    float D = (90.0f - Value(kDirectionId)) * kDegToRad;
    const float R = Value(kDirectionSpreadId) * kDegToRad;
    // The default 20 makes L 20 * 0.005 * 1.1547 = 0.115 of S. The default spread of 45 then adds
    // between 0.45 L and 0.9 L to each raw wavelength.
    const float L = Value(kWavelengthId) * 0.005f * S * 1.1547008f;
    const float Ls = Value(kWavelengthSpreadId) * 0.01f * L;

    const float hw = fW * fInvX / 2.0f, hh = fH * fInvY / 2.0f;
    const float rIn = std::min(hw, hh);
    const float rOut = std::sqrt(hw * hw + hh * hh);
    ColourChannels(uint32_t(IntValue(kSpotColorId)), fSpot);
    fSpotWidth = Value(kSpotWidthId) * 0.004f;
    static const float kFocus[] = {0.25f, 0.8f, 1.0f, 1.25f, 4.0f};
    const int32_t focus = IntValue(kSpotFocusId);
    // The exponent of the spotlight's falloff: halfway out, 0.25 leaves 0.5^0.25 = 0.84 of the
    // light and 4.0 only 0.06. Position 5 takes the manual value, where 100 means 1.0.
    fFocus = focus >= 0 && focus < 5 ? kFocus[focus] : Value(kManualFocusId) * 0.01f;

    float spx = 0.0f, spy = 0.0f;
    GetPointParam(kSpotlightId, spx, spy, false);
    const float px = spx * fInvX - hw, py = spy * fInvY - hh;
    const float azimuth = -std::atan2(py, px);
    const float r = std::min(std::sqrt(px * px + py * py), rOut);
    float elevation;
    // The spotlight's distance from the frame centre stands for the surface tilt it lights: 0 at
    // the centre (flat water), a quarter turn at the inscribed circle and half a turn at the
    // corners.
    if (r <= rIn)
        elevation = rIn > 0.0f ? std::asin(r / rIn) : 0.0f;
    else
        elevation = std::asin(std::min(1.0f, (r - rIn) / (rOut - rIn))) + kPi / 2.0f;

    // Left stands at both ends so that RenderLine can blend entry q with q + 1 in the last quarter
    // without wrapping the index.
    const int32_t order[5] = {kLeftColorId, kBottomColorId, kRightColorId, kTopColorId, kLeftColorId};
    for (int32_t i = 0; i < 5; ++i) ColourChannels(uint32_t(IntValue(uint32_t(order[i]))), fCompass[i]);
    fReflections = Value(kReflectionsId) / 100.0f;
    fIntensity = Value(kSpotIntensityId) / 100.0f;
    fLightOn = fReflections > 0.0f || fIntensity > 0.0f;
    fAlphaFromWave = IntValue(kAlphaFromWaveId) != 0;
    fLightOnly = IntValue(kLightOnlyId) != 0;
    fEdge = IntValue(kEdgeId);
    uint32_t state = uint32_t(int32_t(std::floor(Value(kSeedId) + 0.5f)));

    // Reflections need no test here: with A at 0 the surface is flat, its tilt is 0 and the
    // reflection weight becomes 0 too. A spotlight can still light flat water, so its intensity
    // counts.
    if ((A == 0.0f && fIntensity == 0.0f) || fCount == 0) {
        fNoOp = true;
        return;
    }

    // The waves: all 3N draws of wavelength, amplitude and direction first.
    D = -D;
    float lambda[kMaxWaves], theta[kMaxWaves];
    float sumL = 0.0f, sumA2 = 0.0f, sumT = 0.0f;
    for (int32_t i = 0; i < fCount; ++i) {
        const float r1 = Draw(state), r2 = Draw(state), r3 = Draw(state);
        lambda[i] = (1.0f + r1) * Ls + L;
        fAmp[i] = (1.0f + r2) * lambda[i] * A;
        theta[i] = (1.0f + r3) * R + kPi + D;
        sumL += lambda[i];
        sumA2 += fAmp[i] * fAmp[i];
        sumT += theta[i];
    }
    const float n = float(fCount);
    // Makes the sum of the squared amplitudes A * A * (n - 2/3), which stays positive from one
    // wave up. The small addend prevents 0 / 0 when A is 0. The absolute value leaves the sign
    // that A already gave each amplitude.
    const float ampScale = std::fabs(A / (std::sqrt(sumA2 / (n - 0.6666667f)) + 0.0000001f));
    const float k0 = kTwoPi / L;
    for (int32_t i = 0; i < fCount; ++i) {
        // Brings the mean wavelength back to L: raw values 150 and 250 with L = 100 become 75 and
        // 125.
        lambda[i] = lambda[i] * n * L / sumL;
        fAmp[i] *= ampScale;
        // Scales the angles so that their mean is kPi + D, then takes off half a turn, which
        // leaves D as the mean. With the defaults D is -45 degrees: raw angles of 225 to 315
        // degrees with a mean of 270 end at -67.5 to -22.5.
        theta[i] = float(double(theta[i] * (kPi + D) * n / (sumT + 0.0000001f)) - 3.141592);
        const float k = kTwoPi / lambda[i];
        const float c = std::cos(theta[i]), s = std::sin(theta[i]);
        fKx[i] = c * k;
        fKy[i] = s * k;
        // Frequency grows with the square root of the wave number, as for waves on deep water, so
        // long waves travel faster than short ones. A wave of length L moves at V; the defaults
        // give V / L = 2 periods per second.
        const float omega = std::sqrt(k / k0) * k0 * V;
        const float u1 = Draw(state), u2 = Draw(state);
        fPhase[i] = kTwoPi * (u1 * c + u2 * s) + omega * fTime;
    }
    fK = std::sqrt(area * 0.0000032552084f);
    fSpotAzimuth = Frac(azimuth / kTwoPi);
    fSpotElevation = Frac(elevation / kTwoPi);
    fSpotElevationAngle = kTwoPi * fSpotElevation;
}

// Positions beyond the frame take the nearest edge pixel, and an empty source gives transparent
// black. The box sampler gets pixel centres, hence the 0.5 added to both coordinates; the other
// path truncates to a whole pixel.
Pixel WaterWavesRenderer::SampleClamped(float x, float y) const {
    x = std::clamp(x, 0.0f, fWs - 1.0f);
    y = std::clamp(y, 0.0f, fHs - 1.0f);
    Pixel out{0, 0, 0, 0};
    if (fSourceWidth <= 0 || fSourceHeight <= 0) return out;
    if (fHighQuality)
        fSourceResample->SampleBox(x + 0.5f, y + 0.5f, 0.5f, 0.5f, out);
    else
        out = InRow(int32_t(y))[int32_t(x)];
    return out;
}

void WaterWavesRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const bool rowInSource = r < fSourceHeight;
    const Pixel* in = rowInSource ? InRow(r) : nullptr;
    const int32_t* mapRow = MapRow(r);
    const float y = float(r) * fInvY;
    float x = 0.0f;
    for (int32_t c = 0; c < fDestWidth; ++c, x += fInvX) {
        float gx = 0.0f, gy = 0.0f;
        for (int32_t i = 0; i < fCount; ++i) {
            // The surface is a sum of cosines, and this is the common factor of one cosine's two
            // derivatives; gx and gy collect the slope. The height itself is not needed.
            const float s = -fAmp[i] * std::sin(fKx[i] * x + fKy[i] * y - fPhase[i]);
            gx += fKx[i] * s;
            gy += fKy[i] * s;
        }
        const Pixel src = rowInSource && c < fSourceWidth ? in[c] : Pixel{0, 0, 0, 0};
        if (fViewTexture != 0) {
            Pixel t;
            // A slope of 10 reaches full brightness, 10 * 25.5 = 255, and steeper ones stay there.
            // The combined view scales the slope's length by 0.707, so gx = gy = 10 comes out
            // almost as bright.
            if (fViewTexture == 2) {
                t.r = FromByte(int32_t(std::fabs(gx) * 25.5f));
                t.g = 0;
                t.b = FromByte(int32_t(std::fabs(gy) * 25.5f));
            } else {
                const float g = float(double(std::sqrt(gx * gx + gy * gy)) * 0.707);
                t.r = t.g = t.b = FromByte(int32_t(g * 25.5f));
            }
            t.a = src.a;
            out[c] = t;
            continue;
        }
        float xs = (x + fK * gx) * fXScale, ys = (y + fK * gy) * fYScale;
        DistortMix mix;
        if (fDistorting) {
            mix = MixAt(mapRow, c);
            MixPosition(mix, float(c), float(r), xs, ys);
        }
        // Light weakens as the map value rises: m = 0.25 keeps 0.75 of it, and an unchosen pixel
        // gets none.
        const float fade = mix.unchosen || mix.m == 1.0f ? 0.0f : 1.0f - mix.m;
        Pixel p;
        if (fLightOnly) {
            p = Pixel{0, 0, 0, Channel(kWhite)};
        } else if (fEdge == 0) {
            p = SampleClamped(xs, ys);
        } else if (fEdge == 1) {
            p = SampleClamped(MirrorWrap(xs, fW), MirrorWrap(ys, fH));
        } else {
            SamplePixel(xs, ys, p);
        }
        if (fLightOn) {
            const float inv = 1.0f / float(kWhite);
            float ch[3] = {float(p.r) * inv, float(p.g) * inv, float(p.b) * inv};
            // Runs from 0 on flat water towards kPi on very steep slopes. At a slope of about 18.3
            // the root is 1, the tilt is kPi / 2 and b below reaches its limit of 1.
            const float tilt = 2.0f * std::atan(std::sqrt(0.003f * gy * gy + 0.003f * gx * gx));
            const float a = std::atan2(-gy, gx);
            // Turns the slope direction into 0 to 4 around the compass: 0 is left, 1 bottom, 2
            // right, 3 top and 4 left again. The clamp keeps q + 1 inside the table when rounding
            // reaches 4.
            const double w = (double(a) + 3.141592) * double(1.0f / kTwoPi) * 4.0;
            const int32_t q = std::clamp(int32_t(w), 0, 3);
            const float f = float(w - double(q));
            const float b = std::min(1.0f, tilt * 2.0f / kPi);
            const float s = b * fReflections * fade;
            for (int32_t k = 0; k < 3; ++k) {
                const float C = (1.0f - f) * fCompass[q][k] + f * fCompass[q + 1][k];
                // b counts twice for the colour: with b = 0.5 and full reflections, half the
                // picture stays and only a quarter of C is added.
                ch[k] = (1.0f - s) * ch[k] + s * b * C;
            }
            if (fIntensity != 0.0f) {
                float e = Frac(tilt / kTwoPi);
                float g = a / kTwoPi;
                if (e > 0.5f) {
                    e = 1.0f - e;
                    g += 0.5f;
                }
                g = Frac(g);
                float da = std::fabs(g - fSpotAzimuth);
                // Directions are in turns and wrap: 0.95 and 0.05 are 0.1 apart, not 0.9.
                if (da > 0.5f) da = 1.0f - da;
                const float de = e - fSpotElevation;
                // Shrinks the direction's share near flat water, where the sine goes to 0 and a
                // direction means little.
                const float m = std::min(std::sin(fSpotElevationAngle), std::sin(kTwoPi * e));
                const float d = std::sqrt((da * m) * (da * m) + de * de) / (fSpotWidth + 0.0000001f);
                // The base must not go below 0, because a negative number raised to a fractional
                // power is NaN.
                const float pw = std::pow(std::max(0.0f, 1.0f - d), fFocus) * fIntensity * fade;
                for (int32_t k = 0; k < 3; ++k) ch[k] += pw * fSpot[k];
            }
            p.r = PackUnit(ch[0]);
            p.g = PackUnit(ch[1]);
            p.b = PackUnit(ch[2]);
        }
        if (fAlphaFromWave) {
            float l = std::clamp(0.03f * gy + 0.5f, 0.0f, 1.0f);
            // Flat water has l = 0.5. The map pulls l towards 1, which keeps the sampled alpha: l
            // = 0.5 with m = 0.5 gives 0.75.
            if (mix.unchosen || mix.m == 1.0f)
                l = 1.0f;
            else if (mix.m != 0.0f)
                l = std::clamp(l + (1.0f - l) * mix.m, 0.0f, 1.0f);
            p.a = Channel(float(p.a) * l);
        }
        out[c] = p;
    }
}

WaterWavesFilter::WaterWavesFilter() : KIVDistortFilter(CatalogueRowOf(kWaterWavesFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& WaterWavesFilter::GetEffectTable() { return Table(); }

void WaterWavesFilter::BuildControls() {
    KIVDistortFilter::BuildControls();
    // Supervision makes a change of the focus popup reach the handler below, which switches Manual
    // Focus.
    SuperviseParam(kSpotFocusId);
}

int32_t WaterWavesFilter::HandleUserChangedSupervisorParameter() {
    KIVDistortFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    // Manual Focus is read only for popup position 5, so the slider is enabled just for that
    // choice.
    SetParamEnabled(kManualFocusId, "Manual Focus", GetPopup(kSpotFocusId) == 5, false);
    return 0;
}

int32_t WaterWavesFilter::Render(EffectFrame& frame) {
    WaterWavesRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap(),
                                FrameSeconds(*this));
    renderer.Render();
    return 0;
}

void WaterWavesFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    const int32_t none = kivdistort::kNoAnchor;
    c.AddRotationHandle(kDirectionId, 0.0f, kivdistort::kHandleRed, 0, none);
    c.AddSliderHandle(kSpeedId, kivdistort::kHandleBlue, 0.0f, none, kFrameCentre);
    c.AddSliderHandle(kAmplitudeId, kivdistort::kHandleGreen, 30.0f, none, kFrameCentre);
    c.AddSliderHandle(kWavelengthId, kivdistort::kHandleYellow, -30.0f, none, kFrameCentre);
}

KIV_REGISTER_EFFECT(WaterWavesFilter, kWaterWavesFilterId);

}  // namespace WaterWavesFilterNS
KIV_END_DEPTH
