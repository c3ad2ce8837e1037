#include "effects/stylize/BurnFilm.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/Float32Map.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/stylize/StylizeSupport.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace BurnFilmFilterNS {

namespace {

using namespace kivparams;

// The names of three rows end in a space, as stored projects name them.
const ParamDecl kOwnParams[] = {
    Slider(kBurnAmountId, "Burn Amount", {0, 500}, {0, 200}, 25.0f, 1),
    kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
    Slider(kSeedId, "Seed", {0, 5000}, {0, 500}, 0.0f, 0),
    Slider(kHoleCountId, "Hole Count", {1, 5000}, {0, 200}, 64.0f, 0),
    Slider(kHoleStrengthId, "Hole Strength ", {1, 10000}, {1, 1000}, 100.0f, 1),
    Slider(kInitialScaleId, "Initial Scale ", {1, 10000}, {1, 1000}, 100.0f, 1),
    Slider(kAlphaSlopeId, "Alpha Slope ", {1, 10000}, {1, 2000}, 100.0f, 1),
    Checkbox(kBlackenId, "Blacken Edges", "", true),
};

const int32_t kCompactView[] = {kBurnAmountId,   kCenterId,     kSeedId,      kHoleCountId, kHoleStrengthId,
                                kInitialScaleId, kAlphaSlopeId, kBlackenId,   kMixWithOriginalId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.chooserOptions = kivdistort::kChooserOptionsCentre;
    t.trackerItems = "None|PixelChooser|Center";
    t.trackedPointId = kCenterId;
    t.clearsOutput = false;
    t.geometrics = false;
    t.premultipliedMix = true;
    return t;
}

}  // namespace

double SmoothStep(double d) {
    if (!(d > 0)) return 0;
    if (d >= 1) return 1;
    return (3 - 2 * d) * d * d;
}

BurnFilmRenderer::BurnFilmRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                   ChannelProcessMap* map)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map) {
    fSx = 1.0f / kivstylize::WorldScaleX(host);
    fSy = 1.0f / kivstylize::WorldScaleY(host);
    fInvSx = 1.0f / fSx;
    fInvSy = 1.0f / fSy;
    fAmount = Param(kBurnAmountId) * 0.02f;
    fCopyOnly = !(fAmount > 0);
    fW = float(fDestWidth) * fSx;
    fH = float(fDestHeight) * fSy;
    fDiagonalBurn = std::sqrt(fW * fW + fH * fH) * fAmount;
    fHoleRadiusUnit = fDiagonalBurn * 0.0000061035157f;
    fHoleStrengthUnit = float(double(Param(kHoleStrengthId)) * 0.01 * (1.0 / 98304.0));
    fCentreY = float(fDestHeight) * Param(kCenterId + 1);
    fCentreX = float(fDestWidth) * Param(kCenterId);
    // Counts past the slider's range are held to it.
    fHoleCount = int32_t(std::clamp(std::floor(double(Param(kHoleCountId)) + 0.5), 0.0, 5000.0));
    fBlacken = !keyFrame || keyFrame->GetInt(kBlackenId) != 0;
    // "Seed" 0 and 0.5 make the same holes: the seed is cut after adding 1.
    fSeed = int32_t(std::clamp(double(Param(kSeedId)) + 1.0, -2e9, 2e9));
    fAlphaSlope = float(600.0 / (double(Param(kAlphaSlopeId)) + 0.001));
    fInitialScale = float(double(Param(kInitialScaleId)) * 0.01);
    if (!fCopyOnly && fDestWidth > 0 && fDestHeight > 0)
        fMap = std::make_unique<Float32Map>(host, fDestHeight, fDestWidth);
}

BurnFilmRenderer::~BurnFilmRenderer() = default;

void BurnFilmRenderer::AddHole(float cy, float cx, float s, float R) {
    if (!(R >= 1)) R = 1;
    if (!std::isfinite(R) || !std::isfinite(cx) || !std::isfinite(cy)) return;
    const float n = std::trunc(R + 1);
    const double hx = std::trunc(double(n) * fInvSx), hy = std::trunc(double(n) * fInvSy);
    const int32_t w = fMap->GetColumns(), h = fMap->GetRows();
    auto bound = [](double v, int32_t limit) { return int32_t(std::clamp(std::trunc(v), 0.0, double(limit))); };
    const int32_t x0 = bound(double(cx) - hx, w), x1 = bound(double(cx) + hx, w);
    const int32_t y0 = bound(double(cy) - hy, h), y1 = bound(double(cy) + hy, h);
    const float r2 = R * R, inv = 1.0f / r2;
    for (int32_t i = y0; i < y1; ++i) {
        float* row = fMap->GetRow(i);
        const float dy = (cy - float(i)) * fSy;
        for (int32_t j = x0; j < x1; ++j) {
            const float dx = (cx - float(j)) * fSx;
            const float d2 = dx * dx + dy * dy;
            if (d2 < r2) {
                const float q = 1 - d2 * inv;
                row[j] += q * q * s;
            }
        }
    }
}

void BurnFilmRenderer::BuildMap() {
    const double base = fAmount > 1 ? SmoothStep(double(fAmount) - 1.0) : 0.0;
    fMap->Fill(float(base));
    AddHole(fCentreY, fCentreX, 1.0f, fInitialScale * fDiagonalBurn);
    kivparticle::ParticleRandom random{uint32_t(fSeed)};
    const int32_t w = fMap->GetColumns(), h = fMap->GetRows();
    for (int32_t i = 1; i < fHoleCount; ++i) {
        const int32_t r1 = random.Next(), r2 = random.Next(), r3 = random.Next(), r4 = random.Next();
        const float px = float(r1) * fW * fInvSx / 32768.0f;
        const float py = float(r2) * fH * fInvSy / 32768.0f;
        const int32_t ix = int16_t(int32_t(px)), iy = int16_t(int32_t(py));
        if (ix < 0 || ix >= w || iy < 0 || iy >= h) continue;
        const float g = fMap->GetRow(iy)[ix];
        if (g > 0 && g < 2)
            AddHole(py, px, float(r3) * fHoleStrengthUnit * g,
                    float(double(2 - g) * double(fHoleRadiusUnit) * double(r4)));
    }
}

void BurnFilmRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    if (line < 0 || line >= fDestHeight || line >= fSourceHeight) return;
    const float* v = fMap->GetRow(line);
    const Pixel* in = fSource->GetRow(line).row;
    Pixel* out = fDestination->GetRow(line).row;
    const int32_t width = std::min(fDestWidth, fSourceWidth);
    for (int32_t x = 0; x < width; ++x) {
        Pixel p = in[x];
        const float t = v[x] - 0.5f;
        if (t >= 1) {
            p.a = 0;
        } else if (t > 0) {
            const float u = 1 - t;
            p.a = Channel(double(p.a) * SmoothStep(double(u * fAlphaSlope)));
            if (fBlacken) {
                const double k = SmoothStep(double(u));
                p.r = Channel(double(p.r) * k);
                p.g = Channel(double(p.g) * k);
                p.b = Channel(double(p.b) * k);
            }
        }
        out[x] = p;
    }
}

void BurnFilmRenderer::Render() {
    if (fCopyOnly || !fMap) {
        kivstylize::CopyPixels(*fSource, *fDestination);
        return;
    }
    BuildMap();
    if (kivstylize::HostStops(fHost)) return;
    KIVRenderProcess process(fHost, this, false);
    process.Run();
}

// ---------------------------------------------------------------- the effect

BurnFilmFilter::BurnFilmFilter() : KIVStylizeFilter(CatalogueRowOf(kBurnFilmFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& BurnFilmFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kBurnFilmFilterId).effectName, false)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlainWithCentre)
            // The chooser's "Blur Matte" with this effect's range and default.
            .Describe(kPCBlurId, SliderDescription(0, 1000, 0, 50, 5))
            .Build();
    return kTable;
}

const int32_t* BurnFilmFilter::GetCompactViewParamIds() { return kCompactView; }

void BurnFilmFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kBurnAmountId, 0xFFE62020u, 0.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kHoleCountId, 0xFF20C020u, 30.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kHoleStrengthId, 0xFF2020E6u, -30.0f, kCenterId, kFrameCentre);
}

int32_t BurnFilmFilter::Render(EffectFrame& frame) {
    BurnFilmRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, GetChooserMixMap());
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(BurnFilmFilter, kBurnFilmFilterId);

}  // namespace BurnFilmFilterNS
KIV_END_DEPTH
