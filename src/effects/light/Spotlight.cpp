/*
 * Lights a picture with one cone of light, or projects an image through that cone. On a render the
 * filter picks the gel world, has ReadSpotlightParams turn the key-frame values into geometry and
 * a per-mode intensity, and gives both to the renderer, which runs a pass over bands of rows. The
 * pass picks one row loop per mode and tests each pixel's direction to the light against the cone.
 * What the intensity means depends on the mode, so ReadSpotlightParams and Rows have to change
 * together.
 */
#include "effects/light/Spotlight.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/image/ImageEffectSupport.h"
#include "effects/light/LightEffectSupport.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVSpotlightFilterNS {

namespace {

constexpr float kW = float(kWhite);
constexpr float kEpsilon = 1.1920928955078125e-07f;
constexpr float kDegrees = 0.017453292f;  // pi / 180 in single precision

// Clamps before the cast, so a light brighter than white saturates; fractions are truncated, not
// rounded.
Channel Level(float v) { return v >= kW ? Channel(kWhite) : (v <= 0.0f ? Channel(0) : Channel(int32_t(v))); }

// k has to lie within 0 to 1, since the products are cast without a clamp; the shadow modes see to
// that by clamping their intensity.
Pixel ScaleColour(const Pixel& p, double k) {
    return Pixel{Channel(int32_t(double(p.b) * k)), Channel(int32_t(double(p.g) * k)), Channel(int32_t(double(p.r) * k)),
                 p.a};
}

// Keeps references to the source, the output and the settings, so all three must outlive the pass.
class KIVSpotlightPass final : public BaseGenericXYPass {
public:
    KIVSpotlightPass(Host* host, const XGWorld& source, const XGWorld& gel, XGWorld& output,
                     const KIVSpotlightParams& p)
        : BaseGenericXYPass(host, nullptr, &output), fSource(source), fGel(gel, 0), fOutput(output), fP(p) {}

    void RenderRect(const Rect& rect, int32_t) override {
        // The mode is resolved once per rectangle, so the tests on Mode inside Rows are settled at
        // compile time and cost nothing per pixel.
        switch (fP.mode) {
        case kLightOnly: Rows<kLightOnly>(rect); break;
        case kLightAdd: Rows<kLightAdd>(rect); break;
        case kLightAddPlus: Rows<kLightAddPlus>(rect); break;
        case kLightShadow: Rows<kLightShadow>(rect); break;
        case kGelOnly: Rows<kGelOnly>(rect); break;
        case kGelAdd: Rows<kGelAdd>(rect); break;
        case kGelAddPlus: Rows<kGelAddPlus>(rect); break;
        case kGelShadow: Rows<kGelShadow>(rect); break;
        default: Rows<kSeparator>(rect); break;
        }
    }

private:
    // The gel pixel at (gx, gy): bilinear at high quality, else the nearest
    // pixel; clear outside the gel.
    Pixel Gel(float gx, float gy) const {
        if (fP.highQuality) return fGel.SampleBilinearF(gx, gy);
        // Adding 0.5 before the floor rounds to the nearest pixel: 4.6 gives 5, 4.4 gives 4.
        const float fx = std::floor(gx + 0.5f), fy = std::floor(gy + 0.5f);
        // Negating the whole test makes a NaN position fail it too, so it can't reach the integer
        // casts.
        if (!(fx >= 0.0f && fy >= 0.0f && fx < float(fGel.GetWidth()) && fy < float(fGel.GetHeight()))) return Pixel{};
        return fGel.Row(int32_t(fy))[int32_t(fx)];
    }

    // Draws whole rows: only the rect's top and bottom are used, so two rects sharing a row would
    // write the same pixels. The renderer therefore asks for row rects.
    template <int32_t Mode>
    void Rows(const Rect& rect) {
        const int32_t width = std::min(fSource.GetWidth(), fOutput.GetWidth());
        const int32_t height = std::min(fSource.GetHeight(), fOutput.GetHeight());
        const float Dx = float(fP.axis[0]), Dy = float(fP.axis[1]), Dz = float(fP.axis[2]);
        const float Fx = float(fP.lightX), Fy = float(fP.lightY), Z = float(fP.lightZ);
        const float soft = fP.softBand, cosLimit = fP.cosLimit, intensity = fP.intensity;
        const float ux = float(fP.gelU[0]), uy = float(fP.gelU[1]), uz = float(fP.gelU[2]);
        const float vx = float(fP.gelV[0]), vy = float(fP.gelV[1]), vz = float(fP.gelV[2]);
        const float isx = 1.0f / fP.sx, isy = 1.0f / fP.sy;
        for (int32_t y = std::max<int32_t>(rect.top, 0); y < std::min<int32_t>(rect.bottom, height); ++y) {
            // Asks about a stop on each sixteenth row only; after a stop the rect's remaining rows
            // stay unwritten.
            if (y % 16 == 0 && kivlight::Stops(fHost)) return;
            const Pixel* in = fSource.GetRow(y).row;
            Pixel* out = fOutput.GetRow(y).row;
            if constexpr (Mode == kSeparator) {
                // The popup never offers the separator: a stored 4 copies.
                std::copy(in, in + width, out);
                continue;
            }
            // Pixel positions are scaled to the square units of the light's position, so the cone
            // keeps its shape when pixels aren't square.
            const float Ly = Fy - float(y) * fP.sy;
            for (int32_t x = 0; x < width; ++x) {
                const float Lx = Fx - float(x) * fP.sx;
                const float h = std::sqrt(Lx * Lx + Ly * Ly + Z * Z) + kEpsilon;
                const float ih = 1.0f / h;
                const float lx = Lx * ih, ly = Ly * ih, lz = Z * ih;
                // The cosine between the pixel's direction to the light and the axis, less the
                // cosine at the cone's edge: positive inside, zero on the edge, largest on the
                // axis.
                const float c = lx * Dx + ly * Dy + lz * Dz - cosLimit;
                const Pixel p = in[x];
                // s stays 1 outside the cone as well, so each mode has to test c itself.
                double s = 1.0;
                // Smooth step over the soft band, which lies inside the cone. At 60 degrees and
                // softness 0.25 the band is 0.125 wide; c = 0.0625 gives t = 0.5 and s = 0.5. A
                // band of zero can't enter here, so there is no division by zero.
                if (c > 0.0f && c < soft) {
                    const double t = double(c) / double(soft);
                    s = (3.0 - 2.0 * t) * t * t;
                }
                // For the light-only and add modes the intensity already holds the light's height,
                // so straight below the light, where h equals the height, n is the plain
                // "Intensity" (times white for kLightOnly).
                const float n = intensity / h;
                if constexpr (Mode == kLightOnly) {
                    Pixel o = fP.colour;
                    o.a = c > 0.0f ? Level(float(double(n) * s)) : Channel(0);
                    out[x] = o;
                } else if constexpr (Mode == kLightAdd) {
                    if (c <= 0.0f) { out[x] = p; continue; }
                    Pixel l = fP.colour;
                    l.a = Level(float(double(n * kW) * s));
                    out[x] = AddSpotLight(l, p);
                } else if constexpr (Mode == kLightAddPlus) {
                    if (c <= 0.0f) { out[x] = p; continue; }
                    Pixel l = fP.colour;
                    // The softness is left out of this alpha and passed on as the factor; putting
                    // it in both would apply it twice.
                    l.a = Channel(int32_t(kW * std::clamp(n, 0.0f, 1.0f)));
                    out[x] = AddSpotLightScaled(l, p, s);
                } else if constexpr (Mode == kLightShadow) {
                    // k is the brightness left outside the cone. "Intensity" 0.75 makes it 0.25,
                    // and in the middle of the band, with s at 0.5, the factor is 0.5 * 0.25 + 0.5
                    // = 0.625.
                    const double k = intensity;
                    if (c <= 0.0f) out[x] = ScaleColour(p, k);
                    else if (c >= soft) out[x] = p;
                    else out[x] = ScaleColour(p, (1.0 - s) * k + s);
                } else {
                    Pixel g{};
                    if (c > 0.0f) {
                        // The direction's offset from the axis, measured along the two gel axes,
                        // whose length holds the gel's scale. On the axis the offset is zero and
                        // the half sizes put the sample at the gel's centre.
                        const float ex = lx - Dx, ey = ly - Dy, ez = lz - Dz;
                        const float gx = (ux * ex + uy * ey + uz * ez + fP.halfGelWidth) * isx;
                        const float gy = (vx * ex + vy * ey + vz * ez + fP.halfGelHeight) * isy;
                        g = Gel(gx, gy);
                    }
                    if constexpr (Mode == kGelShadow) {
                        const double k = intensity;
                        double f = k;
                        if (c > 0.0f && g.a > 0) {
                            // The gel's luminance times its alpha, from 0 to 1: the weights 117,
                            // 204 and 64 add up to 385, so an opaque white gel pixel gives 1.
                            const double q = double(float(g.a) * float(117 * int32_t(g.r) + 204 * int32_t(g.g) +
                                                                        64 * int32_t(g.b)) *
                                                    (1.0f / (kW * 385.0f * kW)));
                            // With k at 0.25 and q at 0.5 the factor is 0.5 + 0.25 * 0.5 = 0.625.
                            // In the band s scales q first, so the factor reaches k at the cone's
                            // edge without a step.
                            f = c >= soft ? q + k * (1.0 - q) : (1.0 - s * q) * k + s * q;
                        }
                        out[x] = ScaleColour(p, f);
                    } else {
                        if (c <= 0.0f || g.a == 0) {
                            out[x] = Mode == kGelOnly ? Pixel{} : p;
                            continue;
                        }
                        // These modes keep the bare "Intensity" in the settings, so the height
                        // comes in here; the clamp stops the light's alpha from passing the gel's
                        // own.
                        const float nz = std::clamp(intensity * Z / h, 0.0f, 1.0f);
                        Pixel l = g;
                        l.a = Channel(int32_t(float(g.a) * nz));
                        if constexpr (Mode == kGelAddPlus) {
                            out[x] = AddSpotLightScaled(l, p, s);
                        } else {
                            if (c < soft) l.a = Channel(int32_t(double(l.a) * s));
                            out[x] = Mode == kGelOnly ? l : AddSpotLight(l, p);
                        }
                    }
                }
            }
        }
    }

    const XGWorld& fSource;
    const WorldSampler fGel;
    XGWorld& fOutput;
    const KIVSpotlightParams& fP;
};

// The place of each "Render" item has to match the mode constants, the separator taking up 4,
// because the stored value is used as the mode.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Point(kFromId, "From", 0.9f, 0.1f),
    kivparams::Point(kToId, "To", 0.5f, 0.5f),
    kivparams::Point(kOffsetId, "Offset", 0.5f, 0.5f),
    kivlight::PercentSlider(kHeightId, "Height", {0, 1}, {0, 1}, 0.5f),
    kivparams::Slider(kConeAngleId, "Cone Angle", {0, 360}, {1, 180}, 10.0f),
    kivlight::PercentSlider(kEdgeSoftnessId, "Edge Softness", {0, 1}, {0, 1}, 0.25f),
    kivparams::Slider(kIntensityId, "Intensity", {0, 2}, {0, 2}, 0.75f, 2),
    // A change reaches the effect, which enables the gel layer or the colour.
    kivparams::Popup(kRenderId, "Render",
                     "Light Only|Light Add|Light Add+|Light Shadow|(-|Gel Only|Gel Add|Gel Add+|Gel Shadow",
                     kLightShadow, kRowCollapsed | kRowSupervised),
    kivparams::Colour(kColorId, "Color", 0xFFFFFFFFu),
    kivparams::Layer(kGelLayerId, "Gel Layer", -1),
};

}  // namespace

// The order of steps matters: the mode, with its fallbacks, is settled before the intensity and
// the gel axes, which both depend on it.
KIVSpotlightParams ReadSpotlightParams(KeyFrame& k, int32_t width, int32_t height, const BaseGenericXYParams& scales,
                                       int32_t gelWidth, int32_t gelHeight, bool highQuality) {
    KIVSpotlightParams p;
    p.sx = scales.fInvScaleX;
    p.sy = scales.fInvScaleY;
    const float wsq = float(width) * p.sx, hsq = float(height) * p.sy;
    // An "Offset" of 0.5 is no shift; 0.6 on a frame 1000 units wide moves both points by 100,
    // leaving the aim as it was.
    const float ox = (k.GetFloat(kOffsetId) - 0.5f) * wsq, oy = (k.GetFloat(kOffsetId + 1) - 0.5f) * hsq;
    const double fx = double(k.GetFloat(kFromId) * wsq + ox), fy = double(k.GetFloat(kFromId + 1) * hsq + oy);
    const double tx = double(k.GetFloat(kToId) * wsq + ox), ty = double(k.GetFloat(kToId + 1) * hsq + oy);
    double z = double(k.GetFloat(kHeightId) * hsq);
    // Holds the light at least one unit above the picture, for a NaN too, so a pixel's distance to
    // it can't be zero.
    if (!(z >= 1.0)) z = 1.0;
    p.lightX = fx;
    p.lightY = fy;
    p.lightZ = z;
    float angle = k.GetFloat(kConeAngleId);
    int32_t mode = k.GetInt(kRenderId);
    if (mode < kLightOnly || mode > kGelShadow) mode = kSeparator;
    // The gel scale below divides by the angle's tangent, which is no use near or past 90 degrees.
    // Each gel mode then falls back to the light mode five lower: kGelShadow, 8, becomes
    // kLightShadow, 3.
    if (angle > 89.0f && mode > kSeparator) mode -= 5;
    if (!(angle > 0.0f)) angle = 0.001f;
    p.mode = mode;
    double d[3] = {fx - tx, fy - ty, z};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len > 0.0)
        for (double& v : d) v /= len;
    std::copy(d, d + 3, p.axis);
    // The angle is measured from the axis, so 60 opens a cone 120 degrees wide. Above 180 the
    // limit runs on below -1, 270 giving -1.5; since no cosine is below -1, the whole frame then
    // lies inside the cone.
    p.cosLimit = angle > 180.0f ? angle * (-1.0f / 180.0f) : float(std::cos(double(angle * kDegrees)));
    // 1 - cosLimit is the largest c that Rows can meet, so a softness of 1 spreads the fade from
    // the edge to the axis.
    p.softBand = (1.0f - p.cosLimit) * k.GetFloat(kEdgeSoftnessId);
    p.colour = kivlight::ColourPixel(uint32_t(k.GetInt(kColorId)));
    const float intensity = k.GetFloat(kIntensityId);
    switch (mode) {
    case kLightOnly:
        p.intensity = intensity * float(z) * kW;
        p.colour.a = 0;
        break;
    case kLightAdd:
    case kLightAddPlus: p.intensity = intensity * float(z); break;
    case kLightShadow:
    case kGelShadow: p.intensity = std::clamp(1.0f - intensity, 0.0f, 1.0f); break;
    default: p.intensity = intensity; break;
    }
    if (mode > kSeparator) {
        double nx = tx - fx, ny = ty - fy;
        const double plane = std::sqrt(nx * nx + ny * ny);
        if (plane > 0.0) {
            nx /= plane;
            ny /= plane;
        } else {
            nx = ny = 0.0;
        }
        // u runs across the aim within the picture plane and v is at right angles to both u and
        // the light's axis. When "From" lies on "To", the guards leave both at zero instead of
        // dividing by zero.
        const double u[3] = {ny, -nx, 0.0};
        double v[3] = {nx * z, ny * z, plane};
        const double vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (vl > 0.0)
            for (double& c : v) c /= vl;
        const double gw = double(gelWidth) * p.sx, gh = double(gelHeight) * p.sy;
        // A ray on the cone's edge is sin(angle) off the axis, so this scale lands it at
        // cos(angle) times half the gel's longer side: 0.985 of it at 10 degrees, 0.5 at 60.
        const double s = 0.5 * std::max(gw, gh) / std::tan(double(angle * kDegrees));
        for (int i = 0; i < 3; ++i) {
            p.gelU[i] = u[i] * s;
            p.gelV[i] = v[i] * s;
        }
        p.halfGelWidth = 0.5f * float(gelWidth) * p.sx;
        p.halfGelHeight = 0.5f * float(gelHeight) * p.sy;
        p.colour.a = 0;
    }
    p.highQuality = highQuality;
    return p;
}

Pixel AddSpotLight(const Pixel& l, const Pixel& p) {
    if (l.a == 0) return p;
    if (p.a == 0) return l;
    const float la = float(l.a), pa = float(p.a);
    const float t = pa + la - pa * la * (1.0f / kW);
    const float r = 1.0f / t;
    const auto c = [&](Channel lc, Channel pc) { return ClampChannel(int32_t((float(lc) * la + float(pc) * pa) * r)); };
    return Pixel{c(l.b, p.b), c(l.g, p.g), c(l.r, p.r), Channel(int32_t(t))};
}

// A light alpha of half and a factor of 0.5 add a quarter of the light's colour; the sum stops at
// white.
Pixel AddSpotLightScaled(const Pixel& l, const Pixel& p, double factor) {
    if (factor <= 0.0) return p;
    const double g = double(l.a) * factor * (1.0 / double(kW));
    const auto c = [g](Channel pc, Channel lc) { return Level(float(double(pc) + double(lc) * g)); };
    return Pixel{c(p.b, l.b), c(p.g, l.g), c(p.r, l.r), p.a};
}

// Copies the settings but only refers to the three worlds, which have to stay alive until Render
// returns.
KIVSpotlightRenderer::KIVSpotlightRenderer(Host* host, const XGWorld& source, const XGWorld& gel, XGWorld& output,
                                           const KIVSpotlightParams& params, int32_t bands)
    : HostDependent(host), fSource(source), fGel(gel), fOutput(output), fParams(params), fBands(bands) {}

KIVSpotlightRenderer::~KIVSpotlightRenderer() = default;

void KIVSpotlightRenderer::Render() {
    if (!fSource.HasPixels() || !fOutput.HasPixels()) return;
    KIVSpotlightPass pass(GetHost(), fSource, fGel, fOutput, fParams);
    GenericXYProcess process(GetHost(), nullptr, &fOutput, false, BandsOrEveryThread(fBands));
    process.Process(&pass, kXYRowRects);
}

SpotlightFilter::SpotlightFilter() : KIVEffectFilter(CatalogueRowOf(kSpotlightFilterId)) { DescribeClassOnce(); }

const EffectParamTable& SpotlightFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivlight::LightParamTable(kSpotlightFilterId, kOwnParams, kivrows::ChooserRows::kPlain);
    return kTable;
}

bool SpotlightFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, 0x84002E, InitPopupDescription(1, kKindCheckbox, 0));
    return true;
}

const int32_t* SpotlightFilter::GetCompactViewParamIds() {
    // The -1 closes the list, so a new id goes before it.
    static const int32_t kIds[] = {kFromId,      kToId,    kOffsetId,   kHeightId,          kConeAngleId, kEdgeSoftnessId,
                                   kIntensityId, kRenderId, kColorId, kGelLayerId, kMixWithOriginalId, -1};
    return kIds;
}

// The case numbers are the item places in GetPopupText, so the two change together. 0 means no
// parameter, also for a track out of range.
int32_t SpotlightFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    switch (GetPopup(kTrkApplyId + track)) {
    case 1: return kPCPoint1Id;
    case 2: return kFromId;
    case 3: return kToId;
    case 4: return kOffsetId;
    default: return 0;
    }
}

int32_t SpotlightFilter::GetPopupText(std::string& text) {
    text = "None|PixelChooser|From Point|To Point|Offset";
    // Has to equal the number of items in the text.
    return 5;
}

void SpotlightFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kHeightId, 0xFFE62020u, 15.0f, kToId, kFrameCentre);
    c.AddSliderHandle(kConeAngleId, 0xFF20C020u, -15.0f, kToId, kFrameCentre);
    c.AddSliderHandle(kEdgeSoftnessId, 0xFF2020E6u, 45.0f, kToId, kFrameCentre);
    c.AddSliderHandle(kIntensityId, 0xFFE6E620u, -45.0f, kToId, kFrameCentre);
}

int32_t SpotlightFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVEffectFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return result;
    if (result != 0) return result;
    const int32_t mode = GetPopup(kRenderId);
    if (mode > kLightShadow) SetParamEnabled(kGelLayerId, "Gel Layer", true, false);
    else DisableParam(kGelLayerId, false);
    // The shadow modes only darken and the gel modes take their colour from the gel, so "Color" is
    // offered for the first three modes alone.
    if (mode > kLightAddPlus) DisableParam(kColorId, false);
    else SetParamEnabled(kColorId, "Color", true, false);
    return 0;
}

int32_t SpotlightFilter::Render(EffectFrame& frame) {
    if (!frame.keyFrame) return kShellErrInternal;
    // A gel mode without a layer to check out projects the source.
    std::unique_ptr<LayerCheckout> checkout;
    const int32_t layerIndex = GetParamIndex(kGelLayerId);
    // The layer is checked out only for a gel mode with a layer chosen. gel may then refer into
    // the checkout, which has to live until the renderer is done.
    if (layerIndex >= 0 && frame.Int(kRenderId) > kLightShadow && HostIndexOfChecked(layerIndex) != -1 &&
        kivimage::OffersLayerCheckout(*this))
        checkout = std::make_unique<LayerCheckout>(this, layerIndex, 0, 0);
    // A layer without pixels falls back to the source too.
    const XGWorld& gel = checkout && checkout->GetWorld().HasPixels() ? static_cast<const XGWorld&>(checkout->GetWorld())
                                                                      : static_cast<const XGWorld&>(frame.source);
    const BaseGenericXYParams scales = frame.host ? BaseGenericXYParams(*frame.host) : BaseGenericXYParams();
    // The gel has to be chosen before this call, since its size sets the gel axes. Quality 2 turns
    // on bilinear gel sampling.
    const KIVSpotlightParams p =
        ReadSpotlightParams(*frame.keyFrame, frame.Width(), frame.Height(), scales, gel.GetWidth(), gel.GetHeight(),
                            frame.host && frame.host->GetQuality() == 2);
    KIVSpotlightRenderer(frame.host, frame.source, gel, frame.output, p).Render();
    return 0;
}

void SpotlightFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    kivimage::MixPremultipliedWithOriginal(*this, kMixWithOriginalId, source, output);
}

KIV_REGISTER_EFFECT(SpotlightFilter, kSpotlightFilterId);

}  // namespace KIVSpotlightFilterNS
KIV_END_DEPTH
