/*
 * Averages several displaced reads of a picture into each output pixel. The filter's Render
 * optionally shrinks the source into a temporary world, then builds a renderer on whichever world
 * results. The renderer's constructor turns the parameters into a table of offsets, a divisor and
 * an alpha boost, which the row renders then only read. RenderLine passes each pixel to MapPixel,
 * which sums the layers and scales the sum back to one pixel. A zero radius skips all of this and
 * copies the source.
 */
#include "effects/stylize/VideoFragment.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Sampling/RectangleMapper.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/stylize/StylizeSupport.h"
#include "helpers/PixelColorHelpers.h"
#include "imaging/resample/PolygonBlur.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace VideoFragmentFilterNS {

namespace {

constexpr double kPi = 3.14159265358979323846;

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kCopiesId, "Copies", {1, 50}, {1, 50}, 4.0f, 0),
    kivparams::Checkbox(kIncludeOriginalId, "Include Original", "", false),
    kivparams::Slider(kRadiusId, "Radius", {-200, 200}, {-200, 200}, 10.0f, 1),
    kivparams::Angle(kAngleId, "Angle", 0.0f),
    kivparams::Slider(kPreScaleId, "Pre Scale", {0, 100}, {0, 100}, 100.0f, 1),
    kivparams::Slider(kBoostOpacityId, "Boost Opacity", {0, 100}, {0, 100}, 0.0f, 1),
    kivparams::Slider(kRandomRadiusId, "Randomize Radius", {-10000, 10000}, {-300, 300}, 0.0f, 1),
    kivparams::Slider(kRadiusSeedId, "Radius Seed", {0, 32767}, {0, 200}, 1.0f, 0),
    kivparams::Slider(kRandomAngleId, "Randomize Angle", {-10000, 10000}, {-300, 300}, 0.0f, 1),
    kivparams::Slider(kAngleSeedId, "Angle Seed", {0, 32767}, {0, 200}, 100.0f, 0),
    kivparams::Popup(kivstylize::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0),
    kivparams::Slider(kivstylize::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100.0f, 1),
};

const int32_t kCompactView[] = {kCopiesId,       kIncludeOriginalId, kRadiusId,      kAngleId,
                                kPreScaleId,     kBoostOpacityId,    kRandomRadiusId, kRadiusSeedId,
                                kRandomAngleId,  kAngleSeedId,       kivstylize::kApplyModeId,
                                kivstylize::kApplyMixId, kMixWithOriginalId, -1};

// Entries line up with the reactor's "Unused|Radius" items, so index 1 drives the radius. The
// count set in GetReactorTargets has to match this array's length.
const int32_t kTargets[] = {0, kRadiusId};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.outFlags = 0x100004;
    t.clearsOutput = false;
    t.applyModeChannel = 1;
    t.premultipliedMix = true;
    return t;
}

// One draw of the generator: -1..1.
inline float Draw(uint32_t& seed) {
    // The seed advances in place with unsigned wraparound, so equal seeds give equal sequences.
    // Bits 16 to 30 form the value: seed 1 becomes 1103527590, giving 16838 and a result of about
    // 0.028.
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 16) & 0x7FFFu) * (1.0f / 32767.0f) * 2.0f - 1.0f;
}

}  // namespace

VideoFragmentRenderer::VideoFragmentRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                             ChannelProcessMap* map)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map) {
    fCopies = std::clamp(int32_t(std::floor(double(Param(kCopiesId)) + 0.5)), 1, 50);
    // Subtracting 90 degrees makes angle 0 point along negative y, so without jitter the first
    // copy reads from lower-numbered rows.
    const float baseAngle = float((double(Param(kAngleId)) - 90.0) * kPi / 180.0);
    fIncludeOriginal = keyFrame && keyFrame->GetInt(kIncludeOriginalId) != 0;
    // The radius is a percentage of half the width, in full-resolution pixels: 10 on a
    // 1920-pixel-wide frame gives 96.
    const float r = float(fDestWidth) * fInvScaleX * Param(kRadiusId) * 0.005f;
    // The random radius only multiplies r, so at zero no copy can move. Leaving here also skips
    // the opacity boost.
    if (r == 0.0f) {
        fPassthrough = true;
        return;
    }
    fLayers = fCopies + (fIncludeOriginal ? 1 : 0);
    fDivisor = fLayers * 65536;
    const float randRadius = Param(kRandomRadiusId) * 0.01f;
    // Jitter is measured in copy spacings: at 100 with 4 copies, each angle moves by up to a
    // quarter turn either way.
    const float randAngle = float(double(Param(kRandomAngleId)) * 2.0 * kPi * 0.01 / double(fCopies));
    uint32_t radiusSeed = uint32_t(int32_t(std::floor(double(Param(kRadiusSeedId)) + 0.5)));
    uint32_t angleSeed = uint32_t(int32_t(std::floor(double(Param(kAngleSeedId)) + 0.5)));
    for (int32_t i = 0; i < fCopies; ++i) {
        // Each copy takes one draw from each sequence, so changing one seed leaves the other's
        // jitter as it was. Adding or dropping a draw would shift the values of the copies after
        // it.
        const float u = Draw(angleSeed);
        const float angle = float(i) * float(2.0 * kPi) / float(fCopies) + baseAngle + u * randAngle;
        fCos[i] = std::cos(angle);
        fSin[i] = std::sin(angle);
        const float v = Draw(radiusSeed);
        fRadii[i] = (v * randRadius + 1.0f) * r;
    }
    // The integer division gives the 8-bit alpha left where one layer alone is opaque. With 4
    // layers that is 63, and 255 / 63 is about 4.05, so full boost multiplies alpha by roughly
    // that much. At most 51 layers keep the quotient at 5 or more, never zero; a single layer
    // gives m = 0 and no boost.
    const float m = (255.0f / float(255 / fLayers) - 1.0f) * Param(kBoostOpacityId) * 0.01f;
    if (m != 0.0f) {
        fBoost = true;
        fBoostFactor = CeilPositive((m + 1.0f) * 256.0f);
    }
}

VideoFragmentRenderer::~VideoFragmentRenderer() = default;

Pixel VideoFragmentRenderer::MapPixel(float x, float y, const Pixel& s) const {
    AlphaWeightedSum sum;
    if (fIncludeOriginal) {
        sum.AddPixel(s);
        // An opaque original counts 255 x 65794 / 256 on the alpha scale, so
        // that a pixel all layers cover stays opaque.
        if constexpr (!kIs16Bit)
            if (s.a == 255) sum.alpha += 1;
    }
    const AreaResample* resample = GetSourceResample();
    for (int32_t i = 0; i < fCopies; ++i) {
        // Offsets and x, y are in full-resolution pixels; the scale brings the sum back to the
        // pixels of the possibly downsampled source.
        const float X = (fRadii[i] * fCos[i] + x) * fScaleX, Y = (fRadii[i] * fSin[i] + y) * fScaleY;
        Pixel p{0, 0, 0, 0};
        if (fHighQuality && resample) resample->SampleBox(X + 0.5f, Y + 0.5f, 0.5f, 0.5f, p);
        else if (X >= 0.0f && X < float(fSourceWidth) && Y >= 0.0f && Y < float(fSourceHeight))
            p = fSource->GetRow(int32_t(Y)).row[int32_t(X)];
        sum.AddPixel(p);
    }
    Pixel out;
    sum.ToPixelScaled(out, fDivisor);
    if (fBoost) {
        // The factor has 8 fractional bits: 512 doubles an alpha of 100 to 200, and larger
        // products are held at white. Only alpha changes.
        const int64_t t = int64_t(fBoostFactor) * out.a;
        out.a = t < int64_t(kWhite) * 256 ? Channel(t >> 8) : Channel(kWhite);
    }
    return out;
}

void VideoFragmentRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    // Only the unmoved pixel uses this row, held to the last one if the output is taller. The
    // copies use the true line through y and are bounds-checked in MapPixel.
    const Pixel* in = fSource->GetRow(std::min(line, fSourceHeight - 1)).row;
    Pixel* out = fDestination->GetRow(line).row;
    const float y = float(line) * fInvScaleY;
    const int32_t w = std::min(fDestWidth, fSourceWidth);
    for (int32_t x = 0; x < w; ++x) out[x] = MapPixel(float(x) * fInvScaleX, y, in[x]);
}

void VideoFragmentRenderer::Render() {
    if (fPassthrough) {
        kivstylize::CopyPixels(*fSource, *fDestination);
        return;
    }
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    // Each row renders alone, so the cut changes no pixel.
    RenderLinesInSlices(fHost, *this);
}

VideoFragmentFilter::VideoFragmentFilter() : KIVStylizeFilter(CatalogueRowOf(kVideoFragmentFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& VideoFragmentFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kVideoFragmentFilterId).effectName, false)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlain)
            .Reactor("Unused|Radius", 2, true)
            .Build();
    return kTable;
}

const int32_t* VideoFragmentFilter::GetCompactViewParamIds() { return kCompactView; }

const int32_t* VideoFragmentFilter::GetReactorTargets(int32_t& count) {
    count = 2;
    return kTargets;
}

uint32_t VideoFragmentFilter::GetOutFlags() {
    return SupportsAudioReactor::FilterOutFlags(0x100004u, IsPremiereHost());
}

void VideoFragmentFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kAngleId, 0.0f, 0xFFE62020u, 0, -1);
    c.AddSliderHandle(kRadiusId, 0xFF2020E6u, 15.0f, -1, kFrameCentre);
}

int32_t VideoFragmentFilter::Render(EffectFrame& frame) {
    const float a = frame.Float(kPreScaleId) * 0.01f;
    XGWorld* source = &frame.source;
    PixWorld scaled;
    // From about 99.9 percent up, the source is used directly, avoiding a resampling pass.
    if (a < 0.999f) {
        scaled.AllocateSize(frame.source.GetWidth(), frame.source.GetHeight(), true);
        const float W = float(frame.source.GetWidth()), H = float(frame.source.GetHeight());
        // Points are (y, x) pairs, so the first coordinate runs to the height.
        const PolygonPoint from[4] = {{0, 0}, {0, W}, {H, W}, {H, 0}};
        PolygonPoint to[4];
        for (int i = 0; i < 4; ++i)
            to[i] = {from[i].first * a + (1.0f - a) * (H / 2.0f), from[i].second * a + (1.0f - a) * (W / 2.0f)};
        PolygonBlurSettings settings;
        settings.destinationPoints = to;
        settings.sourcePoints = from;
        settings.polygonCount = 1;
        settings.flat = true;
        // At zero the target polygon collapses to a point, so nothing is drawn into the new world.
        if (a > 0.0f) {
            PolygonBlur blur(GetFilterId(), frame.host, scaled, settings, true);
            blur.Render(frame.source);
        }
        source = &scaled;
    }
    // After a shrink, the renderer's source is the scaled world, so "Include Original" adds the
    // shrunk picture too. That world is declared outside the block above so that it outlives the
    // render.
    VideoFragmentRenderer renderer(frame.host, frame.keyFrame, source, &frame.output, GetChooserMixMap());
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(VideoFragmentFilter, kVideoFragmentFilterId);

}  // namespace VideoFragmentFilterNS
KIV_END_DEPTH
