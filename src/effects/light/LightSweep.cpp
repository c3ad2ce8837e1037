/*
 * Draws a straight band of light through a point at a given angle and lets it fall on the source,
 * limited by the source's alpha. LightSweepFilter::Render turns the key frame into pixel measures
 * with ReadLightSweepParams and passes them to KIVLightSweepRenderer, which settles the cases
 * without light itself and otherwise runs KIVLightSweepPass over the rows. For each pixel the pass
 * finds the distance to the band's centre line, shapes it with Profile, adds a boost where alpha
 * rises along the band, and combines the light with the pixel according to the reception.
 */
#include "effects/light/LightSweep.h"

#include <algorithm>
#include <cmath>

#include "effects/color/ColorEffectSupport.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelOps.h"
#include "effects/framework/ParamRowGroups.h"
#include "effects/image/ImageEffectSupport.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVLightSweepFilterNS {

namespace {

constexpr float kW = float(kWhite);

// Without a host there is nobody to ask, so the work runs to its end.
bool Stops(Host* host) { return host && host->ReportProgress(0, 0, false); }

// The band profile of f = 1 - |d| / half width (0 < f <= 1).
template <int32_t Cone>
float Profile(float f) {
    // Halfway out, f = 0.5 gives 0.5 for linear, 0.5 for smooth and 0.25 for sharp; at f = 0.25
    // they give 0.25, about 0.156 and 0.0625.
    if constexpr (Cone == kConeLinear) return f;
    else if constexpr (Cone == kConeSmooth) return f <= 0.0f ? 0.0f : (f >= 1.0f ? 1.0f : (3.0f - 2.0f * f) * f * f);
    else return f * f;
}

class KIVLightSweepPass final : public BaseGenericXYPass {
public:
    KIVLightSweepPass(Host* host, const XGWorld& source, XGWorld& output, const KIVLightSweepParams& p)
        : BaseGenericXYPass(host, nullptr, &output), fSource(source), fOutput(output), fP(p) {}

    // The cone is chosen once per rectangle so that the inner loop carries no branch for it; an
    // unknown value is drawn as sharp.
    void RenderRect(const Rect& rect, int32_t) override {
        switch (fP.cone) {
        case kConeLinear: Rows<kConeLinear>(rect); break;
        case kConeSmooth: Rows<kConeSmooth>(rect); break;
        default: Rows<kConeSharp>(rect); break;
        }
    }

private:
    template <int32_t Cone>
    void Rows(const Rect& rect) {
        const WorldSampler sampler(fSource, 0);
        const int32_t width = std::min(fSource.GetWidth(), fOutput.GetWidth());
        const int32_t height = std::min(fSource.GetHeight(), fOutput.GetHeight());
        const float s = float(fP.sine), c = float(fP.cosine);
        const float maxX = float(width - 1), maxY = float(height - 1);
        // Alpha rises count on the 8-bit scale at both depths.
        const float edge = fP.edgeIntensity * (255.0f / kW);
        for (int32_t y = std::max<int32_t>(rect.top, 0); y < std::min<int32_t>(rect.bottom, height); ++y) {
            // Asking the host on every sixteenth row keeps the calls few. A stop leaves the
            // remaining rows of the rectangle unwritten.
            if (y % 16 == 0 && Stops(fHost)) return;
            const Pixel* in = fSource.GetRow(y).row;
            Pixel* out = fOutput.GetRow(y).row;
            const float dy = float(y) - fP.centreY;
            for (int32_t x = 0; x < width; ++x) {
                const Pixel p = in[x];
                // Clear pixels take no light and pass through unchanged, whatever the reception.
                if (p.a == 0) {
                    out[x] = p;
                    continue;
                }
                // This is the perpendicular distance to the centre line. At an angle of 0 the sine
                // is -1 and the cosine about 0, so d is |x - centreX| and the band stands upright;
                // at -90 it lies flat.
                const float d = std::fabs(float(double((float(x) - fP.centreX) * s) + double(dy * c)));
                if (d >= fP.halfWidth) {
                    out[x] = p;
                    // Cutout clears only the alpha outside the band; the colour channels stay as
                    // they were.
                    if (fP.reception == kReceptionCutout) out[x].a = 0;
                    continue;
                }
                const float w = Profile<Cone>(1.0f - d * fP.inverseHalfWidth);
                float e = 0.0f;
                if (fP.edgeIntensity > 0.0f) {
                    // The comparison point lies a short way back along the band, not across it,
                    // and is clamped to the frame so that border pixels compare with the nearest
                    // valid position.
                    const float qx = std::clamp(float(double(x) - fP.edgeOffsetX), 0.0f, maxX);
                    const float qy = std::clamp(float(double(y) - fP.edgeOffsetY), 0.0f, maxY);
                    const Pixel q = sampler.SampleBilinearF(qx, qy);
                    // Only a rise in alpha counts. At an angle of 0 and full resolution the sample
                    // lies two rows up, so the top edge of a shape lights up and its bottom edge
                    // does not.
                    e = w * edge * float(std::max(int32_t(p.a) - int32_t(q.a), 0));
                }
                // The pixel's own alpha scales the light. At 8 bits, an opaque pixel on the centre
                // line with a sweep of 25 gets 0.25 x 255 + 0.5 = 64.25, stored as 64; a strong
                // edge can push the sum past white, hence the clamp.
                const float a = (w * fP.sweepIntensity + e) * float(p.a) + 0.5f;
                Pixel light = fP.colour;
                light.a = a >= kW ? Channel(kWhite) : (a <= 0.0f ? Channel(0) : Channel(int32_t(a)));
                switch (fP.reception) {
                case kReceptionAdd: out[x] = AddLight(light, p); break;
                case kReceptionComposite: {
                    Pixel o = p;
                    CompositeOverFast(o, light);
                    out[x] = o;
                    break;
                }
                // The light replaces the pixel, so its alpha alone carries the band's shape.
                default: out[x] = light; break;
                }
            }
        }
    }

    const XGWorld& fSource;
    XGWorld& fOutput;
    const KIVLightSweepParams& fP;
};

// The ids are the ones ReadLightSweepParams reads. The point is stored as fractions of the frame,
// so its default lies halfway across and a quarter of the way down, with y read from the id after
// kCenterId.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Point(kCenterId, "Light Center", 0.5f, 0.25f),
    kivparams::Angle(kAngleId, "Light Angle", -30.0f),
    kivparams::Popup(kConeId, "Light Cone", "Linear|Smooth|Sharp", kConeSharp),
    kivparams::Slider(kConeWidthId, "Cone Width", {0, 4000}, {0, 200}, 50.0f, 1),
    kivparams::Slider(kSweepIntensityId, "Sweep Intensity", {0, 200}, {0, 200}, 25.0f, 1),
    kivparams::Slider(kEdgeIntensityId, "Edge Intensity", {0, 200}, {0, 200}, 50.0f, 1),
    kivparams::Colour(kColorId, "Light Color", 0xFFFFFAF0u),
    kivparams::Popup(kReceptionId, "Light Reception", "Add|Composite|Cutout", kReceptionAdd),
};

}  // namespace

KIVLightSweepParams ReadLightSweepParams(KeyFrame& k, int32_t width, int32_t height, float dsx) {
    KIVLightSweepParams p;
    p.centreX = k.GetFloat(kCenterId) * float(width);
    p.centreY = k.GetFloat(kCenterId + 1) * float(height);
    const float theta = -((k.GetFloat(kAngleId) + 90.0f) * (3.14159265f * (1.0f / 180.0f)));
    p.sine = double(std::sin(theta));
    p.cosine = double(std::cos(theta));
    // The value is doubled and scaled by dsx: 50 reaches 100 pixels to each side at full
    // resolution, and 50 pixels when dsx is 0.5.
    p.halfWidth = 2.0f * dsx * k.GetFloat(kConeWidthId);
    // A width of 0 gives infinity here, which stays unused because the renderer returns before the
    // pass when the half width is not positive.
    p.inverseHalfWidth = 1.0f / p.halfWidth;
    p.sweepIntensity = k.GetFloat(kSweepIntensityId) * 0.01f;
    // An edge value of 50 becomes about 0.0039, so a full alpha rise of 255 levels adds about 1.0
    // on the centre line.
    p.edgeIntensity = k.GetFloat(kEdgeIntensityId) * 7.8125e-5f;
    // The offset (cos, -sin) is the direction of the centre line, two full-resolution pixels long.
    p.edgeOffsetX = 2.0 * double(dsx) * double(std::cos(theta));
    p.edgeOffsetY = 2.0 * double(dsx) * double(-std::sin(theta));
    p.reception = k.GetInt(kReceptionId);
    p.cone = k.GetInt(kConeId);
    const uint32_t word = uint32_t(k.GetInt(kColorId));
    // The low byte of the colour word is blue, then green, then red. The top byte is ignored,
    // since the pass sets the light's alpha for each pixel.
    p.colour = Pixel{FromChannel8(uint8_t(word)), FromChannel8(uint8_t(word >> 8)), FromChannel8(uint8_t(word >> 16)),
                     Channel(kWhite)};
    return p;
}

// Alphas combine as a screen, while colours are summed by alpha weight and divided by the combined
// alpha. The early returns keep that divisor above zero.
Pixel AddLight(const Pixel& l, const Pixel& p) {
    if (l.a == 0) return p;
    if (p.a == 0) return l;
    const float la = float(l.a), pa = float(p.a);
    const float t = pa + la - pa * la * (1.0f / kW);
    const float r = 1.0f / t;
    const auto c = [&](Channel lc, Channel pc) {
        // The sum can exceed white, so it is clamped. At 8 bits a light of 240 at alpha 64 on an
        // opaque 100 gives (15360 + 25500) / 255, about 160.
        return ClampChannel(int32_t((float(lc) * la + float(pc) * pa) * r));
    };
    return Pixel{c(l.b, p.b), c(l.g, p.g), c(l.r, p.r), Channel(int32_t(t + 0.5f))};
}

KIVLightSweepRenderer::KIVLightSweepRenderer(Host* host, const XGWorld& source, XGWorld& output,
                                             const KIVLightSweepParams& params, int32_t bands)
    : HostDependent(host), fSource(source), fOutput(output), fParams(params), fBands(bands) {}

KIVLightSweepRenderer::~KIVLightSweepRenderer() = default;

void KIVLightSweepRenderer::Render() {
    const KIVLightSweepParams& p = fParams;
    // With no strength or no width there is no band: Cutout then yields an empty frame and the
    // other receptions the plain source. The negated test also catches a NaN width.
    if ((p.sweepIntensity <= 0.0f && p.edgeIntensity <= 0.0f) || !(p.halfWidth > 0.0f)) {
        if (p.reception == kReceptionCutout) fOutput.Fill(0);
        else kivcolor::CopyFrame(GetHost(), fSource, fOutput);
        return;
    }
    if (!fSource.HasPixels() || !fOutput.HasPixels()) return;
    KIVLightSweepPass pass(GetHost(), fSource, fOutput, p);
    GenericXYProcess process(GetHost(), nullptr, &fOutput, false, BandsOrEveryThread(fBands));
    process.Process(&pass, kXYRowRects);
}

LightSweepFilter::LightSweepFilter() : KIVEffectFilter(CatalogueRowOf(kLightSweepFilterId), 0x500) {
    DescribeClassOnce();
}

const EffectParamTable& LightSweepFilter::GetEffectTable() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const EffectParamTable kTable =
        [] {
            kivrows::ParamTableBuilder b(CatalogueRowOf(kLightSweepFilterId).effectName);
            EffectParamTable t = b.Add(kOwnParams).Mix().Tracker().Chooser(kivrows::ChooserRows::kPlain).Build();
            // No compare group: rows 2 to 7 of the builder go.
            t.rows.erase(t.rows.begin() + 2, t.rows.begin() + 2 + kivrows::kCompareRowCount);
            return t;
        }();
    return kTable;
}

bool LightSweepFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, 0x84002E, InitPopupDescription(1, kKindCheckbox, 0));
    return true;
}

const int32_t* LightSweepFilter::GetCompactViewParamIds() {
    // The list ends with -1, and it is static because the caller receives a bare pointer to it.
    static const int32_t kIds[] = {kCenterId,        kAngleId, kConeId,      kConeWidthId,       kSweepIntensityId,
                                   kEdgeIntensityId, kColorId, kReceptionId, kMixWithOriginalId, -1};
    return kIds;
}

int32_t LightSweepFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    // The case numbers follow the order of the entries in GetPopupText, counted from 0 for "None",
    // so the two must change together.
    switch (GetPopup(kTrkApplyId + track)) {
    case 1: return kPCPoint1Id;
    case 2: return kCenterId;
    default: return 0;
    }
}

int32_t LightSweepFilter::GetPopupText(std::string& text) {
    text = "None|PixelChooser|Light Center";
    // The return value is the number of entries in the text.
    return 3;
}

void LightSweepFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The cast is unchecked, so a non-null overlay must really be a ContainerOverlay.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kAngleId, 0.0f, 0xFFE62020u, 0, kCenterId);
    c.AddSliderHandle(kConeWidthId, 0xFF20C020u, 15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kSweepIntensityId, 0xFF2020E6u, -15.0f, kCenterId, kFrameCentre);
}

int32_t LightSweepFilter::Render(EffectFrame& frame) {
    // A missing key frame is an error, while a missing host only means default scales.
    if (!frame.keyFrame) return kShellErrInternal;
    const BaseGenericXYParams scales = frame.host ? BaseGenericXYParams(*frame.host) : BaseGenericXYParams();
    const KIVLightSweepParams p = ReadLightSweepParams(*frame.keyFrame, frame.Width(), frame.Height(), scales.fDownsampleX);
    KIVLightSweepRenderer(frame.host, frame.source, frame.output, p).Render();
    return 0;
}

void LightSweepFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    kivimage::MixPremultipliedWithOriginal(*this, kMixWithOriginalId, source, output);
}

KIV_REGISTER_EFFECT(LightSweepFilter, kLightSweepFilterId);

}  // namespace KIVLightSweepFilterNS
KIV_END_DEPTH
