/*
 * Smears each pixel along a line whose direction or length comes from a softened map of the source
 * or of another layer. RenderEffect gathers the slider values, the map layer and the chooser
 * weights; VectorBlurRenderer derives the remaining params, builds the map and runs VectorPass
 * over the rows. VectorPass turns the map value or its slope into a vector, then averages samples
 * along it, evenly in Line and with falling weights in FadingLine. The params are shared by
 * reference along this path, so the fields RenderEffect sets must be in place before Render. The
 * apply mode and the mix with the source follow the blur.
 */
#include "effects/blur/VectorBlur.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "BackEnd/HostServices/Host.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH
namespace VectorBlurFilterNS {

using namespace kivblur;

namespace {

// Sums in single precision at 8 bits; the 16-bit sums need more.
using Acc = std::conditional_t<kIs16Bit, double, float>;

// The cast truncates, so callers add 0.5 first to round: 254.7 + 0.5 = 255.2 gives 255. The limits
// are applied in 64 bits, before the narrowing to Channel could lose the excess.
Channel Level(Acc v) {
    const int64_t i = int64_t(v);
    return Channel(i < 0 ? 0 : (i > kWhite ? kWhite : i));
}

// The bilinear read of the source at a 24.8 position from the neighbours
// inside the world only: the covered share c (0..1), the alpha and straight
// colour of the covered part.
struct InsideSample {
    float c = 0.0f;
    float a = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
};

InsideSample SampleInside(const WorldSampler& s, int32_t X, int32_t Y) {
    // The shift rounds down for negative positions too, so the fraction stays in 0..255. X = -128
    // gives x0 = -1 and fx = 128: column -1 is skipped, column 0 weighs 0.5, and with Y on a whole
    // row inside the world the result has c = 0.5 and the full alpha of that pixel.
    const int32_t x0 = X >> 8, y0 = Y >> 8, fx = X & 255, fy = Y & 255;
    const int32_t w = s.GetWidth(), h = s.GetHeight();
    float W = 0.0f, SA = 0.0f, SR = 0.0f, SG = 0.0f, SB = 0.0f;
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < 2; ++i) {
            const int32_t x = x0 + i, y = y0 + j;
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            const float k = float((i ? fx : 256 - fx) * (j ? fy : 256 - fy)) * (1.0f / 65536.0f);
            if (k == 0.0f) continue;
            const Pixel p = s.Row(y)[x];
            W += k;
            SA += k * float(p.a);
            // Colours are weighted by alpha as well as by position, so a clear neighbour lends no
            // colour. Dividing by SA below turns the sums back into straight colour.
            SR += k * float(p.r) * float(p.a);
            SG += k * float(p.g) * float(p.a);
            SB += k * float(p.b) * float(p.a);
        }
    InsideSample out;
    out.c = W;
    // With no neighbour inside the world the sample stays all zero, which adds nothing to the
    // caller's sums and avoids a division by zero.
    if (W <= 0.0f) return out;
    out.a = SA / W;
    if (SA > 0.0f) {
        out.r = SR / SA;
        out.g = SG / SA;
        out.b = SB / SA;
    }
    return out;
}

class VectorPass {
public:
    // The params and the map are held by reference, so both must outlive the pass. The params must
    // also be complete by now, because the sine and cosine of the angular offset are taken here.
    VectorPass(const VectorBlurParams& p, const Float32Map& map, const XGWorld& source)
        : fP(p), fMap(map), fSampler(source, 0), fWidth(source.GetWidth()), fHeight(source.GetHeight()),
          fCos(std::cos(p.angularOffset)), fSin(std::sin(p.angularOffset)) {}

    // Fills one output row. It changes no member and writes nothing but out, so rows do not depend
    // on each other. Pixels beyond the map read 0 for the map value and both neighbours, which
    // leaves the gradient types with a zero slope and hence the source pixel.
    void Row(Pixel* out, int32_t width, int32_t y) const {
        const int32_t mapCols = fMap.GetColumns();
        const bool mapRows = y < fMap.GetRows();
        const float* here = mapRows ? fMap.GetRow(y) : nullptr;
        const float* above = mapRows ? fMap.GetRowClamped(y - 1) : nullptr;
        const int32_t* weights = nullptr;
        if (fP.processMap && y < fP.processMap->GetHeight()) weights = fP.processMap->GetRow(y);
        for (int32_t x = 0; x < width; ++x) {
            // 1024 is full weight, so 512 gives 0.5. Without a process map, or beyond its edges,
            // the weight is 1 and the length stays unreduced.
            const float w =
                weights && x < fP.processMap->GetWidth() ? float(weights[x]) * (1.0f / 1024.0f) : 1.0f;
            const bool inMap = here && x < mapCols;
            const float c = inMap ? here[x] : 0.0f;
            if (fP.vectorType == kDirectionCenter || fP.vectorType == kDirectionFading) {
                out[x] = Direction(x, y, w, c);
            } else {
                // The first column has no left neighbour and uses its own value, which makes the
                // horizontal slope 0 there.
                const float l = inMap && x > 0 ? here[x - 1] : c;
                const float a = inMap ? above[x] : c;
                out[x] = Gradient(x, y, w, c, l, a);
            }
        }
    }

private:
    Pixel Own(int32_t x, int32_t y) const { return fSampler.Row(y)[x]; }

    // The index is held inside the table, so a count past its end gets the last entry. Entry 0
    // holds 0, but the callers pass counts of 2 or more.
    float Reciprocal(int32_t n) const {
        const size_t i = std::min(size_t(std::max(n, 0)), fP.reciprocals.size() - 1);
        return fP.reciprocals[i];
    }

    Pixel Gradient(int32_t x, int32_t y, float w, float c, float l, float a) const {
        // The slope is the left or upper value minus the value here, so with a positive length the
        // vector points to where the map falls. Map values are divided by 256 to bring the slope
        // onto the scale of textureScale.
        const float gx = l / 256.0f - c / 256.0f, gy = a / 256.0f - c / 256.0f;
        float dx = gx, dy = gy;
        if (fP.vectorType == kNaturalWithOffset || fP.vectorType == kConstantWithOffset) {
            // The angle is the same for the whole frame unless the chooser shifts it per pixel, so
            // the stored sine and cosine spare two calls for each pixel in the plain case.
            float co = fCos, si = fSin;
            if (fP.angularShiftOn) {
                const float t = w * fP.angularShift + fP.angularOffset;
                co = std::cos(t);
                si = std::sin(t);
            }
            dx = co * gx + si * gy;
            dy = -si * gx + co * gy;
        }
        // A flat spot has no direction. Leaving here also keeps the division below from meeting a
        // zero root when Texture is 0.
        if (dx == 0.0f && dy == 0.0f) return Own(x, y);
        // The drawn length is the full length times |d| / sqrt(textureScale^2 + |d|^2), so it
        // nears the full length as the slope outgrows textureScale. With Texture 1 (0.002), length
        // 20 and a slope of one level (1/256) the line is about 17.8 pixels long.
        float L = fP.lengthMagnitude /
                  float(std::sqrt(double(fP.textureScale * fP.textureScale + dx * dx + dy * dy)));
        // Scales toward 1 - scaleLength as the weight falls to 0: with scaleLength 1 a weight of
        // 0.5 halves the line, and a weight of 0 leaves the source pixel.
        if (fP.scaleLengthOn) L *= 1.0f - (1.0f - w) * fP.scaleLength;
        if (L < 1e-5f) return Own(x, y);
        const float K = std::sqrt(dx * dx + dy * dy) * L;
        const float Ls = L * fP.lengthSign;
        // L was built from the length's magnitude, so the sign is put back in Ls. kPerpendicular
        // turns the vector by a quarter turn, from (dx, dy) to (dy, -dx).
        const float vx = fP.vectorType == kPerpendicular ? Ls * dy : Ls * dx;
        const float vy = fP.vectorType == kPerpendicular ? -Ls * dx : Ls * dy;
        // Two more samples than whole pixels keep each step shorter than one pixel: 17.8 gives 19
        // samples about 0.94 pixels apart, so the line jumps over no pixel.
        const int32_t n = int32_t(std::floor(K)) + 2;
        const float f = Reciprocal(n);
        // These two types start at the pixel and smear to one side. The other types handled here
        // start half a vector back, which centres the line on the pixel.
        const bool fromPixel = fP.vectorType == kNatural || fP.vectorType == kNaturalWithOffset;
        const float sx = fromPixel ? float(x) : float(x) - vx / 2.0f;
        const float sy = fromPixel ? float(y) : float(y) - vy / 2.0f;
        return Line(n, f, sx, sy, f * vx, f * vy);
    }

    // Here the length comes from the sliders and the map value turns the direction. The signed
    // length is used directly, so a negative one reverses the line. Step count and reciprocal are
    // those prepared for the whole frame unless the chooser scales the length of this pixel.
    Pixel Direction(int32_t x, int32_t y, float w, float mapValue) const {
        float d = fP.length;
        int32_t n = fP.steps;
        float f = fP.stepsInverse;
        if (fP.scaleLengthOn) {
            d *= 1.0f - (1.0f - w) * fP.scaleLength;
            if (std::fabs(d) < 1e-5f) return Own(x, y);
            n = int32_t(std::floor(std::fabs(d))) + 2;
            f = Reciprocal(n);
        }
        // texturePhase is Texture in full turns, so at Texture 1 a map value of 128 turns the line
        // by half a turn. Angular Offset and the weighted Angular Shift are added on top.
        const float theta = w * fP.angularShift + fP.texturePhase * mapValue * (1.0f / 256.0f) + fP.angularOffset;
        const float vx = std::cos(theta) * d, vy = std::sin(theta) * d;
        if (fP.vectorType == kDirectionCenter)
            return Line(n, f, float(double(x) - double(vx) / 2.0), float(double(y) - double(vy) / 2.0), f * vx,
                        f * vy);
        int32_t r = n;
        const float W = float(fWidth), H = float(fHeight);
        // Counts the samples up to the edge the line crosses, so the rest need not be read. With W
        // = 100, x = 90, vx = 20 and n = 22 this gives 10 * 22 / 20 + 1 = 12, and sample 11 lands
        // on 100. The left edge allows one more, because a position between -1 and 0 still touches
        // column 0.
        if (float(x) + vx > W) r = int32_t((W - float(x)) * float(n) / vx + 1.0f);
        else if (float(x) + vx < -1.0f) r = int32_t(2.0f - float(n) * float(x) / vx);
        float u = float(r);
        bool haveU = false;
        if (float(y) + vy > H) {
            u = (H - float(y)) * float(n) / vy + 1.0f;
            haveU = true;
        } else if (float(y) + vy < -1.0f) {
            u = 2.0f - float(n) * float(y) / vy;
            haveU = true;
        }
        // When the line crosses both a vertical and a horizontal edge, the one reached first
        // decides. The clamp then keeps the count in 0..n, which FadingLine relies on for positive
        // weights.
        if (haveU && u < float(r)) r = int32_t(u);
        r = std::clamp(r, 0, n);
        return FadingLine(n, r, float(x), float(y), f * vx, f * vy);
    }

    // The k-th sample of a line in 24.8 fixed point: bilinear in high
    // quality, else the nearest pixel; outside the source: clear.
    Pixel Sample(int32_t X, int32_t Y) const {
        if (fP.highQuality) return fSampler.SampleBilinear(PackPosition(X, Y));
        // A shift, unlike a division, takes -1 to -1, so a position just left of or above the
        // source counts as outside and not as column or row 0.
        const int32_t px = X >> 8, py = Y >> 8;
        if (px < 0 || py < 0 || px >= fWidth || py >= fHeight) return Pixel{0, 0, 0, 0};
        return fSampler.Row(py)[px];
    }

    Pixel Line(int32_t n, float f, float sx, float sy, float stepx, float stepy) const {
        // Start and step are truncated to 1/256 pixel, and each position is computed from the
        // start. The error of the step grows along the line but stays under 1/256 pixel per
        // sample.
        const int32_t X = int32_t(sx * 256.0f), Y = int32_t(sy * 256.0f);
        const int32_t DX = int32_t(stepx * 256.0f), DY = int32_t(stepy * 256.0f);
        // In this mode the averages are divided by the covered share W and not by the sample
        // count, so parts of the line outside the source do not thin the alpha at the borders. It
        // needs the high-quality setting; otherwise the plain sums below are used.
        if (fP.edgeMode == 3 && fP.highQuality) {
            float W = 0.0f, SA = 0.0f, SR = 0.0f, SG = 0.0f, SB = 0.0f;
            for (int32_t k = 0; k < n; ++k) {
                const InsideSample s = SampleInside(fSampler, X + k * DX, Y + k * DY);
                W += s.c;
                SA += s.a * s.c;
                const float q = s.a * s.c * (1.0f / float(kWhite));
                SR += s.r * q;
                SG += s.g * q;
                SB += s.b * q;
            }
            if (SA <= 0.0f || W <= 0.0f) return Pixel{0, 0, 0, 0};
            const int32_t alpha = std::min<int32_t>(int32_t(SA / W + 0.5f), kWhite);
            // The rounded alpha is a divisor in the next step, so a value that rounds to 0 has to
            // leave here.
            if (alpha <= 0) return Pixel{0, 0, 0, 0};
            const float norm = (1.0f / W) / (float(alpha) * (1.0f / float(kWhite)));
            return Pixel{Level(Acc(SB * norm + 0.5f)), Level(Acc(SG * norm + 0.5f)), Level(Acc(SR * norm + 0.5f)),
                         Channel(alpha)};
        }
        // The colour sums need 64 bits: at 16 bits one opaque white sample adds 32768 * 32768 =
        // 2^30, and two would already overflow a signed 32-bit sum.
        int64_t SA = 0, SR = 0, SG = 0, SB = 0;
        for (int32_t k = 0; k < n; ++k) {
            const Pixel s = Sample(X + k * DX, Y + k * DY);
            SA += s.a;
            SR += int64_t(s.r) * s.a;
            SG += int64_t(s.g) * s.a;
            SB += int64_t(s.b) * s.a;
        }
        if (SA == 0) return Pixel{0, 0, 0, 0};
        const Acc inv = Acc(1) / Acc(SA + n);
        return Pixel{Level(Acc(SB) * inv + Acc(0.5)), Level(Acc(SG) * inv + Acc(0.5)), Level(Acc(SR) * inv + Acc(0.5)),
                     Level(Acc(SA) * Acc(f) + Acc(0.5))};
    }

    // Averages r samples with weights n, n - 1 and so on, so the pixel itself counts most and the
    // far end least. r may be smaller than n when the line leaves the source, while the weights
    // still follow the full n.
    Pixel FadingLine(int32_t n, int32_t r, float sx, float sy, float stepx, float stepy) const {
        const int32_t X = int32_t(sx * 256.0f), Y = int32_t(sy * 256.0f);
        const int32_t DX = int32_t(stepx * 256.0f), DY = int32_t(stepy * 256.0f);
        // Each weight is multiplied by the covered share, and the alpha is divided by the sum of
        // those weights, so a line cut short at the border keeps its opacity.
        if (fP.edgeMode == 3 && fP.highQuality) {
            Acc W = 0, SA = 0, SR = 0, SG = 0, SB = 0;
            for (int32_t k = 0; k < r; ++k) {
                const InsideSample s = SampleInside(fSampler, X + k * DX, Y + k * DY);
                const Acc cw = Acc(s.c) * Acc(n - k);
                W += cw;
                SA += Acc(s.a) * cw;
                SR += Acc(s.r) * Acc(s.a) * cw;
                SG += Acc(s.g) * Acc(s.a) * cw;
                SB += Acc(s.b) * Acc(s.a) * cw;
            }
            if (SA <= 0 || W <= 0) return Pixel{0, 0, 0, 0};
            return Pixel{Level(SB / SA + Acc(0.5)), Level(SG / SA + Acc(0.5)), Level(SR / SA + Acc(0.5)),
                         Level(SA / W + Acc(0.5))};
        }
        Acc SA = 0, SR = 0, SG = 0, SB = 0;
        for (int32_t k = 0; k < r; ++k) {
            const Pixel s = Sample(X + k * DX, Y + k * DY);
            const Acc wa = Acc(s.a) * Acc(n - k);
            SA += wa;
            SR += Acc(s.r) * wa;
            SG += Acc(s.g) * wa;
            SB += Acc(s.b) * wa;
        }
        if (SA <= 0) return Pixel{0, 0, 0, 0};
        const Acc inv = Acc(1) / (Acc(n) + SA);
        // The alpha divisor is the sum of all n weights, n(n + 1) / 2, even if r is smaller, so
        // the cut-off samples count as clear. With n = 4, r = 2 and opaque 8-bit samples the alpha
        // is 255 * (4 + 3) / 10 = 178.5, rounded to 179.
        return Pixel{Level(SB * inv + Acc(0.5)), Level(SG * inv + Acc(0.5)), Level(SR * inv + Acc(0.5)),
                     Level(SA / (Acc(n + 1) * Acc(n) * Acc(0.5)) + Acc(0.5))};
    }

    const VectorBlurParams& fP;
    const Float32Map& fMap;
    const WorldSampler fSampler;
    const int32_t fWidth, fHeight;
    const float fCos, fSin;
};

}  // namespace

// Translates the popup index of Base Map on into the measure number Float32Map takes. The numbers
// agree for the first four items and differ after that, so new popup items need a case here.
int32_t VectorMapMeasure(int32_t item) {
    switch (item) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 12;  // "Luminance"
    case 5: return 11;  // "Lightness"
    case 6: return 6;   // "Hue"
    case 7: return 5;   // "Saturation"
    default: return 10;
    }
}

// Fills the caller's params and leaves mapWorld, processMap and the chooser amounts as they were.
// The host ratios come first because the length below is multiplied by xRatio. Without a host the
// ratios keep the values they came with.
VectorBlurRenderer::VectorBlurRenderer(Host* host, const VectorBlurInputs& in, const XGWorld& source,
                                       XGWorld& destination, VectorBlurParams& p)
    : HostDependent(host), fSource(source), fDestination(destination), fParams(p) {
    if (host) {
        const BaseGenericXYParams scales(*host);
        p.xRatio = scales.fDownsampleX;
        p.yRatio = scales.fDownsampleY;
        p.fieldFactor = scales.fFieldScale;
    }
    p.edgeMode = in.ignoreEdges ? 3 : 2;
    p.vectorType = in.vectorType;
    p.angularOffset = in.angularOffsetDegrees * (3.1415927f * (1.0f / 180.0f));
    p.textureScale = in.texture * 0.002f;
    p.length = in.length * p.xRatio;
    p.baseMapOn = in.baseMapOn;
    p.mapSoftness = in.mapSoftness * 0.5625f;
    // Without a host this is false, and edgeMode 3 then has no effect, since both line functions
    // ask for high quality as well.
    p.highQuality = host && host->GetQuality() == 2;
    p.lengthMagnitude = std::fabs(p.length);
    p.lengthSign = p.length < 0.0f ? -1.0f : 1.0f;
    // The table covers the step counts up to whole + 2: length 20 gives 22 steps and entries 0 to
    // 24. The cap of 1e6 bounds its size and keeps the cast in range.
    const int32_t whole = int32_t(std::min(p.lengthMagnitude, 1e6f));
    p.reciprocals.assign(size_t(whole) + 5, 0.0f);
    for (size_t i = 1; i < p.reciprocals.size(); ++i) p.reciprocals[i] = 1.0f / float(i);
    p.steps = whole + 2;
    p.stepsInverse = 1.0f / float(p.steps);
    p.texturePhase = in.texture * 3.1415927f * 2.0f;
}

VectorBlurRenderer::~VectorBlurRenderer() = default;

// Builds the map from the chosen measure and softens it in place. A stop request leaves it without
// softening, so Render asks again before using it.
void VectorBlurRenderer::BuildVectorMap(const XGWorld& world, int32_t baseMapOn, float softness) {
    fMap = std::make_unique<Float32Map>(world, VectorMapMeasure(baseMapOn), false, uint8_t(128), false);
    if (HostStops(GetHost())) return;
    // The factor is 19/27. Map Softness 15 becomes 8.4375 in the constructor and 5.9375 here at
    // ratio 1. The vertical radius also takes the field factor, so softening keeps its proportions
    // when the two axes are scaled differently.
    const float rx = softness * fParams.xRatio * 0.7037037f;
    const float ry = softness * fParams.fieldFactor * fParams.yRatio * 0.7037037f;
    for (int pass = 0; pass < 2; ++pass) fMap->Blur(rx, ry, GetHost(), *fMap, 255.0f, false);
}

void VectorBlurRenderer::Render() {
    // Tested before the map is built, since a zero length needs no map and the result is the
    // source.
    if (std::fabs(fParams.length) < 1e-5f) {
        fDestination.CopyFrom(fSource);
        return;
    }
    BuildVectorMap(fParams.mapWorld ? *fParams.mapWorld : fSource, fParams.baseMapOn, fParams.mapSoftness);
    if (HostStops(GetHost())) return;
    // Created once for all rows after the map is finished; the row function borrows it, so it must
    // live until RunRows returns.
    const VectorPass pass(fParams, *fMap, fSource);
    RunRows(GetHost(), fSource, fDestination,
            [&pass](const Pixel*, Pixel* out, int32_t width, int32_t y) { pass.Row(out, width, y); });
}

namespace {

// The popup index becomes vectorType unchanged, so the item order is tied to the type constants
// compared in VectorPass and in the supervisor handler.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kVectorTypeId, "Vector Type",
                     "Natural|Constant Length|Perpendicular|Direction Center|Direction Fading|Natural with Offset|"
                     "Constant with Offset",
                     kDirectionFading, kRowCollapsed | kRowSupervised),
    kivparams::Angle(kAngularOffsetId, "Angular Offset", 0.0f),
    kivparams::Slider(kTextureId, "Texture", {-100, 100}, {0, 10}, 1.0f, 1),
    kivparams::Checkbox(kIgnoreEdgesId, "Ignore Edge Pixels", "", true),
    kivparams::Slider(kLengthId, "Blur length", {-500, 500}, {-300, 300}, 20.0f, 1),
};
// Layer and group rows are written directly as table rows; DescribeParams supplies their
// descriptions where the base class has none.
const ParamTableRow kLayerRow[] = {{kMapLayerId, -1, -1, 0x20, 2, "Vector Map Layer", nullptr, 1, uint32_t(-1)}};
const kivparams::ParamDecl kMapParams[] = {
    kivparams::Popup(kBaseMapOnId, "Base Map on", "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation", 4),
    kivparams::Slider(kMapSoftnessId, "Map Softness", {0, 1000}, {0, 100}, 15.0f, 2),
    kivparams::Popup(kivcolor::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0,
                     kRowCollapsed | kRowSupervised),
    kivparams::Slider(kivcolor::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100.0f, 1),
};
const ParamTableRow kChooserGroupStart[] = {{kChooserGroupStartId, -1, -1, 0x20, 0, "Apply PixelChooser", nullptr, 0, 0}};
const kivparams::ParamDecl kChooserParams[] = {
    kivparams::Slider(kScaleLengthId, "Scale Length", {0, 100}, {0, 100}, 100.0f, 2),
    kivparams::Angle(kAngularShiftId, "Angular Shift", 0.0f),
};
const ParamTableRow kChooserGroupEnd[] = {{kChooserGroupEndId, -1, -1, 0x20, 0, "", nullptr, 0, 0}};

}  // namespace

VectorBlurFilter::VectorBlurFilter() : BlurEffectFilter(CatalogueRowOf(kVectorBlurFilterId)) { DescribeClassOnce(); }

const EffectParamTable& VectorBlurFilter::GetEffectTable() {
    // The chooser parameters must stay between the group start and group end rows, as the order of
    // the Add calls is what encloses them.
    static const EffectParamTable kTable = kivrows::ParamTableBuilder(CatalogueRowOf(kVectorBlurFilterId).effectName)
                                               .Add(kOwnParams)
                                               .Add(kLayerRow)
                                               .Add(kMapParams)
                                               .Add(kChooserGroupStart)
                                               .Add(kChooserParams)
                                               .Add(kChooserGroupEnd)
                                               .Mix()
                                               .Tracker()
                                               .Chooser(kivrows::ChooserRows::kPlain)
                                               .Reactor("Unused|Blur Length", 2, true)
                                               .Build();
    return kTable;
}

const int32_t* VectorBlurFilter::GetReactorTargets(int32_t& count) {
    // The entries follow the Reactor item list in the table: index 0 is Unused and index 1 is Blur
    // Length. A change to one needs the same change in the other, and in the count.
    static const int32_t kTargets[] = {0, kLengthId};
    count = 2;
    return kTargets;
}

const int32_t* VectorBlurFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kVectorTypeId, kAngularOffsetId, kTextureId,       kLengthId,
                                   kMapLayerId,   kBaseMapOnId,     kMapSoftnessId,   kMixWithOriginalId, -1};
    return kIds;
}

bool VectorBlurFilter::DescribeParams(ParamDescriptionTable& table) {
    // The base class goes first, and an id it has described is left alone. The helper fills in
    // just the layer and group rows.
    BlurEffectFilter::DescribeParams(table);
    const auto describe = [&](int32_t id, const ParamDescription& d) {
        if (!table.HasDescription(uint32_t(id))) table.GetDescription(uint32_t(id)) = d;
    };
    describe(kMapLayerId, InitPopupDescription(-1, kKindLayer, 0));
    describe(kChooserGroupStartId, InitPopupDescription(0, kKindGroupStart, 0));
    describe(kChooserGroupEndId, InitPopupDescription(0, kKindGroupEnd, 0));
    return true;
}

int32_t VectorBlurFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = BlurEffectFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    // If the parameter suite is missing and cannot be prepared, the controls stay as they are and
    // the change is not reported as an error.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SetParamEnabled(kivcolor::kApplyMixId, "Apply Mix", GetPopup(kivcolor::kApplyModeId) != 0, true);
    // Relies on the first three popup items being the types that take no angle; Gradient reads the
    // angle for the two offset types alone, and Direction reads it as well.
    if (GetPopup(kVectorTypeId) <= kPerpendicular) {
        DisableParam(kAngularOffsetId, false);
        DisableParam(kAngularShiftId, false);
    } else {
        SetParamEnabled(kAngularOffsetId, "Angular Offset", true, false);
        SetParamEnabled(kAngularShiftId, "Modify Angular Offset", true, false);
    }
    // The length scaling and angle shift work through the chooser's weights, so their group is
    // enabled together with the chooser mode.
    const bool chooser = GetPopup(int32_t(kPCModeId)) != 0;
    const int32_t ids[] = {kChooserGroupStartId, kScaleLengthId, kAngularShiftId, kChooserGroupEndId};
    const char* names[] = {"Apply PixelChooser", "Scale Length", "Angular Shift", ""};
    for (int i = 0; i < 4; ++i) {
        if (chooser) SetParamEnabled(ids[i], names[i], true, false);
        else DisableParam(ids[i], false);
    }
    return 0;
}

int32_t VectorBlurFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    // The map is built whenever the chooser is on, full weight where no
    // region restricts it.
    if (ApplyPixelChooser(source, output, true)) {
        DrawReactorGraph(*output);
        return ShellStatus();
    }
    if (HostWantsStop()) return kShellErrCancelled;
    // An external file that cannot be used leaves its message as the frame.
    if (ApplyReactor(output)) return 0;
    Host* host = GetCurrentHost();
    EffectFrame frame{*this, *source, *output, host, GetKeyFrame()};
    VectorBlurParams params;
    // Owns the map layer that params.mapWorld may point to, so it has to stay alive until the
    // renderer is done.
    std::unique_ptr<LayerCheckout> checkout;
    const int32_t layerIndex = GetParamIndex(kMapLayerId);
    // A host without a way to check layers out offers no layer: the map is
    // then measured from the source, as with no layer chosen.
    const HostServiceTable* services = GetHostServices();
    const InData* inData = GetInData();
    const bool offersCheckout =
        (services && services->checkoutParam) || (inData && inData->utils && inData->utils->checkoutParam);
    if (layerIndex >= 0 && HostIndexOfChecked(layerIndex) != -1 && offersCheckout)
        checkout = std::make_unique<LayerCheckout>(this, layerIndex, source->GetHeight(), source->GetWidth());
    // A missing checkout or a layer without pixels falls back to the source, so mapWorld is not
    // null from here on.
    params.mapWorld = checkout && checkout->GetWorld().HasPixels() ? &checkout->GetWorld() : source;
    // Only this frame's map (none while the chooser is off).
    const ProcessMap* map = GetChooserMixMap();
    // Without a chooser map both amounts become 0, which switches their flags off. With one, Scale
    // Length 100 becomes 1 and an Angular Shift of 90 degrees becomes about 1.571 radians.
    const float present = map ? 1.0f : 0.0f;
    params.scaleLength = present * frame.Float(kScaleLengthId) * 0.01f;
    params.angularShift = present * frame.Float(kAngularShiftId) * (3.1415927f * (1.0f / 180.0f));
    params.scaleLengthOn = std::fabs(params.scaleLength) > 1e-6f;
    params.angularShiftOn = std::fabs(params.angularShift) > 1e-6f;
    // The weights are passed on only if one of the two features uses them; otherwise VectorPass
    // works with a weight of 1.
    params.processMap = params.scaleLengthOn || params.angularShiftOn ? map : nullptr;
    VectorBlurInputs in;
    in.vectorType = frame.Int(kVectorTypeId);
    in.angularOffsetDegrees = frame.Float(kAngularOffsetId);
    in.texture = frame.Float(kTextureId);
    in.ignoreEdges = frame.Int(kIgnoreEdgesId) != 0;
    in.length = frame.Float(kLengthId);
    in.baseMapOn = frame.Int(kBaseMapOnId);
    in.mapSoftness = frame.Float(kMapSoftnessId);
    {
        VectorBlurRenderer renderer(host, in, *source, *output, params);
        renderer.Render();
    }
    if (!HostWantsStop()) {
        // Item 0 leaves the blur as it is. The apply mode runs before the mix below, so Mix With
        // Original blends the source with the already combined result.
        const int32_t mode = frame.Int(kivcolor::kApplyModeId);
        if (mode != 0) kivcolor::ApplyModeOver(*source, *output, mode, frame.Float(kivcolor::kApplyMixId));
    }
    if (!HostWantsStop()) {
        // The percentage becomes a blend weight out of 256, so 50 gives 128. Zero and NaN skip the
        // blend.
        const float m = GetFloat(kMixWithOriginalId) * 0.01f;
        if (m != 0.0f && !std::isnan(m)) BlendIntoPremultiplied(*source, *output, m * 256.0f);
    }
    // Released before the graph is drawn, since nothing after the render reads mapWorld.
    checkout.reset();
    DrawReactorGraph(*output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(VectorBlurFilter, kVectorBlurFilterId);

}  // namespace VectorBlurFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace VectorBlurFilterNS {

void VectorBlurFilter::AddHandles(EventExtra*, void* overlay) {
    // A null overlay adds no handles. Any other pointer must be a ContainerOverlay, as the cast
    // does no check.
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kLengthId, 0xFFE62020u, 15.0f},
        {HandleSpec::kSlider, kMapSoftnessId, 0xFF2020E6u, -15.0f}});
}

}  // namespace VectorBlurFilterNS
KIV_END_DEPTH
