/*
 * Turns a picture's alpha into a softened shadow of one colour, either written straight into the
 * destination or built as weights in a map and composited later. DropShadowRenderer converts
 * key-frame values to pixels and percentages and hands them to a short-lived SimpleShadow, whose
 * constructor settles the shifts, the covered rows and columns and the bilinear weights that the
 * drawing methods then read. On the map path the alpha is moved first and blurred second; colour
 * and opacity enter only at compositing. A stop seen between these stages returns true up through
 * the callers.
 */
#include "imaging/dve/DropShadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/AlphaBlur.h"
#include "imaging/convolution/Blurs.h"
#include "imaging/process/ProcessMapCompositor.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

// The quality at which sub-pixel positions are honoured; at other qualities the shadow lands on
// whole pixels and the bilinear taps are skipped.
constexpr int32_t kHighQuality = 2;

// Ceiling for positive values, truncation otherwise.
int32_t CeilPositive(float v) { return v > 0.0f ? int32_t(std::ceil(v)) : int32_t(v); }

// The lowest byte fills the first member, so 0xAARRGGBB is unpacked as blue, green, red, alpha,
// each converted from 8 bits to the channel depth of this build.
Pixel PixelOfWord(uint32_t word) {
    return Pixel{FromChannel8(uint8_t(word)), FromChannel8(uint8_t(word >> 8)), FromChannel8(uint8_t(word >> 16)),
                 FromChannel8(uint8_t(word >> 24))};
}

// Without a host there is nobody to ask, so the work runs to its end.
bool AskedToStop(Host* host) { return host && host->ReportProgress(0, 0, false); }

}  // namespace

// Opacity becomes a factor where 256 means unchanged: 50 percent gives 128, and values outside
// 0..100 percent are clamped. The fixed softness is a quarter of the 16.16 value, so 1.0 gives
// 65536 >> 2 = 16384. Source and destination are held by reference and must outlive the object.
SimpleShadow::SimpleShadow(int32_t filterId, Host* host, const XGWorld& source, XGWorld& destination,
                           uint32_t colour, const float offset[2], const int32_t shift[2], float opacityPercent,
                           float softness, bool subPixel, const int32_t* extraOffset, int32_t blurType,
                           float blurFactor)
    : HostDependent(host),
      fOffset{offset[0], offset[1]},
      fShift{shift[0], shift[1]},
      fColour(colour),
      fSource(source),
      fDestination(destination),
      fOpacity(std::clamp(int32_t(double(opacityPercent) * 2.56), 0, 256)),
      fSoftnessFixed(int32_t(65536.0f * softness + 0.5f) >> 2),
      fSoftness(softness),
      fSubPixel(subPixel),
      fBlurType(blurType),
      fBlurFactor(blurFactor),
      fFilterId(filterId) {
    // The index order differs between the arrays: fOffset is (dy, dx) while fShift and fExtra are
    // (x, y), hence the crossed indices below.
    if (extraOffset) {
        fExtra[0] = extraOffset[0];
        fExtra[1] = extraOffset[1];
    }
    const bool high = !host || host->GetQuality() == kHighQuality;
    const int32_t sourceHeight = source.HasPixels() ? source.GetHeight() : 0;
    const int32_t sourceWidth = source.HasPixels() ? source.GetWidth() : 0;
    const int32_t height = destination.GetHeight();
    const int32_t width = destination.GetWidth();
    // The shift is the whole-pixel step from a destination position to its upper left source tap.
    // With fy = 2.25 it is floor(-2.25) = -3, and v = -(-3 + 2.25) = 0.75, so destination row i
    // reads source rows i - 3 and i - 2, weighted towards the second.
    if (subPixel) {
        float fy = float(fExtra[1]) + fOffset[0];
        float fx = float(fExtra[0]) + fOffset[1];
        fShift[1] = int32_t(std::floor(-fy));
        fShift[0] = int32_t(std::floor(-fx));
        // Replacing the position by the negated shift rounds it up, 2.25 to 3, so the covered
        // range below agrees with the shift. The weights keep their initial value, all 256 on the
        // first tap.
        if (!high) {
            // Whole pixels below high quality.
            fy = float(-fShift[1]);
            fx = float(-fShift[0]);
        }
        // The range includes partly covered edges. With fy = 2.25 and 100 source rows it runs from
        // row 2 up to but not including row 103, cut to the destination.
        fFirstRow = std::max(int32_t(fy), 0);
        fEndRow = std::min(CeilPositive(float(sourceHeight) + fy), height);
        fFirstColumn = std::max(int32_t(fx), 0);
        fEndColumn = std::min(CeilPositive(float(sourceWidth) + fx), width);
        if (high) {
            const float u = -(float(fShift[0]) + fx);
            const float v = -(float(fShift[1]) + fy);
            ComputeBilinearWeights(fWeights, u, v);
            fBilinear = u > 0.0f || v > 0.0f;
        }
    } else {
        // Here the shift goes the other way, from source to destination, and truncates towards
        // zero. An offset of -2.25 with no integer shift gives a row shift of -2 and v = 0.25, so
        // row i blends source rows i + 2 and i + 3. The extra offset takes no part.
        fRowShift = int32_t(float(fShift[1]) + fOffset[0]);
        fColumnShift = int32_t(float(fShift[0]) + fOffset[1]);
        fFirstRow = 0;
        fEndRow = height;
        fFirstColumn = 0;
        fEndColumn = width;
        if (high) {
            const float u = float(fColumnShift) - float(fShift[0]) - fOffset[1];
            const float v = float(fRowShift) - float(fShift[1]) - fOffset[0];
            ComputeBilinearWeights(fWeights, u, v);
            fBilinear = u > 0.0f || v > 0.0f;
        }
    }
}

SimpleShadow::~SimpleShadow() = default;

// Needs an object built with subPixel false, because only that mode sets the row and column shifts
// read here. Source and destination must not share pixels: with a downward shift, the source row
// read would already have been overwritten.
void SimpleShadow::Render() {
    if (!fDestination.HasPixels()) return;
    const Pixel colour = PixelOfWord(fColour);
    const int32_t height = fDestination.GetHeight();
    const int32_t width = fDestination.GetWidth();
    const int32_t sourceHeight = fSource.HasPixels() ? fSource.GetHeight() : 0;
    const int32_t sourceWidth = fSource.HasPixels() ? fSource.GetWidth() : 0;
    // Source alpha, 0 outside the source.
    auto tap = [&](int32_t r, int32_t c) -> int32_t {
        // Reading 0 beyond the edges lets the bilinear taps fade the outline out, and also makes a
        // source without pixels give an empty shadow.
        if (r < 0 || r >= sourceHeight || c < 0 || c >= sourceWidth) return 0;
        return fSource.GetRow(r).row[c].a;
    };
    const BilinearWeights& w = fWeights;
    for (int32_t i = 0; i < height; ++i) {
        Pixel* out = fDestination.GetRow(i).row;
        const int32_t r = i - fRowShift;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t c = x - fColumnShift;
            int32_t a;
            if (fBilinear) {
                const int32_t sum =
                    w.w00 * tap(r, c) + w.w10 * tap(r, c + 1) + w.w01 * tap(r + 1, c) + w.w11 * tap(r + 1, c + 1);
                // The weights and the opacity each carry a scale of 256, so one shift by 16
                // removes both. The product is taken in 64 bits because a 16-bit alpha times 256
                // times 256 can pass the 32-bit range.
                a = int32_t((int64_t(sum) * fOpacity) >> 16);
            } else {
                a = tap(r, c);
                if (fOpacity != 256) a = (a * fOpacity) >> 8;
            }
            // The colour is written even where alpha is 0, so the later blur needs to spread alpha
            // alone. The alpha byte of the colour word is replaced.
            Pixel p = colour;
            p.a = ClampChannel(a);
            out[x] = p;
        }
    }
    if (fSoftnessFixed != 0) {
        Host* host = GetHost();
        BlurAlpha(fDestination, fSoftnessFixed, fSoftnessFixed, host && host->IsRenderingFields(), false, host);
    }
}

// Fills every map cell, zeros included, so nothing from an earlier use remains. Opacity is not
// applied here; whoever composites the map must do it.
bool SimpleShadow::RenderToMap(ProcessMapCompositor& map, const ProcessMap* otherMap) {
    const int32_t rows = map.GetHeight();
    const int32_t width = map.GetWidth();
    const int32_t sourceHeight = fSource.HasPixels() ? fSource.GetHeight() : 0;
    const int32_t sourceWidth = fSource.HasPixels() ? fSource.GetWidth() : 0;
    // Both modes are brought to one sign convention: source position = map position + shift.
    const int32_t sx = fSubPixel ? fShift[0] : -fColumnShift;
    const int32_t sy = fSubPixel ? fShift[1] : -fRowShift;
    // The map may be smaller than the destination that the ranges were computed for. Clamping the
    // end to at least the start leaves an empty range rather than a reversed one.
    const int32_t firstColumn = std::clamp(fFirstColumn, 0, width);
    const int32_t endColumn = std::clamp(fEndColumn, firstColumn, width);
    // Weights of source rows: the alpha through the map's table, or the
    // other map's weights (0 where it has none).
    const int32_t readableHeight = otherMap ? std::min(sourceHeight, otherMap->GetHeight()) : sourceHeight;
    // With another map, reading is limited to the area that both it and the source cover.
    const int32_t readableWidth = otherMap ? std::min(sourceWidth, otherMap->GetWidth()) : sourceWidth;
    const int32_t* toWeight = map.GetToWeightTable();
    auto weightRow = [&](int32_t r, int32_t* out) {
        if (otherMap) {
            const int32_t* in = otherMap->GetRow(r);
            std::copy(in, in + readableWidth, out);
            return;
        }
        const Pixel* in = fSource.GetRow(r).row;
        for (int32_t c = 0; c < readableWidth; ++c) {
            if constexpr (kIs16Bit) out[c] = map.ChannelToWeight(in[c].a);
            else out[c] = toWeight[in[c].a];
        }
    };
    const BilinearWeights w = fWeights;
    const bool bilinear = fBilinear;
    // Bands may run in parallel, so each allocates its own row buffer and writes only its own map
    // rows.
    ForEachRowBand(GetHost(), rows, [&](int32_t top, int32_t bottom) {
        // Two source rows of weights with a zero on either side, so that taps
        // one column outside the source read 0.
        std::vector<int32_t> buffer(2 * size_t(readableWidth + 2), 0);
        int32_t* upper = buffer.data() + 1;
        int32_t* lower = upper + readableWidth + 2;
        for (int32_t i = top; i < bottom; ++i) {
            int32_t* m = map.GetRow(i);
            if (i < fFirstRow || i >= fEndRow) {
                std::fill(m, m + width, 0);
                continue;
            }
            std::fill(m, m + firstColumn, 0);
            std::fill(m + endColumn, m + width, 0);
            const int32_t r = i + sy;
            const bool hasUpper = r >= 0 && r < readableHeight;
            const bool hasLower = bilinear && r + 1 >= 0 && r + 1 < readableHeight;
            // The buffers are reused from row to row, so a row outside the source must be zeroed
            // or it would repeat the previous weights.
            if (hasUpper) weightRow(r, upper);
            else std::fill(upper, upper + readableWidth, 0);
            if (hasLower) weightRow(r + 1, lower);
            else std::fill(lower, lower + readableWidth, 0);
            // Columns whose taps c and c + 1 lie within -1 .. readableWidth.
            const int32_t from = std::max(firstColumn, -1 - sx);
            // With a readable width of 100 and sx = -3, x runs from 2 to 102, so c runs from -1 to
            // 99 and c + 1 reaches at most the zero at index 100. The two loops below clear the
            // covered columns outside this span.
            const int32_t to = std::min(endColumn, readableWidth - sx);
            for (int32_t x = firstColumn; x < std::min(from, endColumn); ++x) m[x] = 0;
            for (int32_t x = std::max(to, firstColumn); x < endColumn; ++x) m[x] = 0;
            if (!bilinear) {
                for (int32_t x = from; x < to; ++x) m[x] = upper[x + sx];
            } else {
                for (int32_t x = from; x < to; ++x) {
                    const int32_t c = x + sx;
                    m[x] = (w.w00 * upper[c] + w.w10 * upper[c + 1] + w.w01 * lower[c] + w.w11 * lower[c + 1]) >> 8;
                }
            }
        }
    });
    Host* host = GetHost();
    // Checked before the hard-edge return, so a stop is reported even when no blur follows.
    if (AskedToStop(host)) return true;
    if (fSoftness == 0.0f) return false;
    const float radius = fSoftness * 80.0f;
    if (fBlurType == 5) {
        map.BlurMap(radius * 1.35f, radius * 1.35f, host, map, kMapWeightFull);
    } else if (fBlurType == 6) {
        // Two passes of a smaller radius take the place of one at 1.35, with a chance to stop
        // between them.
        map.BlurMap(radius * 0.95f, radius * 0.95f, host, map, kMapWeightFull);
        if (AskedToStop(host)) return true;
        map.BlurMap(radius * 0.95f, radius * 0.95f, host, map, kMapWeightFull);
    } else {
        SpreadBlurSettings spread;
        spread.sigmaX = radius;
        spread.sigmaY = radius;
        spread.area = MakeRect(0, 0, int16_t(rows), int16_t(width));
        // Types 5 and 6 are handled above; the others are forced into 0..4, so -1 becomes 0 and 9
        // becomes 4.
        spread.qualityIndex = std::clamp(fBlurType, 0, 4);
        SpreadBlur blur(host, nullptr, nullptr, spread, nullptr, &map, 0);
        if (blur.RunOnMaps(map, map, 16)) return true;
    }
    return false;
}

bool SimpleShadow::RenderComposited(int32_t sourceOpacity) {
    Host* host = GetHost();
    // A new compositor the size of the destination replaces that of any earlier call.
    fCompositor = std::make_unique<ProcessMapCompositor>(fFilterId, fDestination.GetHeight(),
                                                         fDestination.GetWidth(), host && host->IsRenderingFields());
    if (RenderToMap(*fCompositor, nullptr)) return true;
    fCompositor->CompositeShadow(fSource, fDestination, fColour, fOpacity, sourceOpacity, fExtra, fBlurFactor, host);
    return false;
}

// ---------------------------------------------------------------- the renderer

DropShadowRenderer::DropShadowRenderer(Host* host, BaseKeyFrame& keyFrame, int32_t filterId, XGWorld& destination,
                                       int32_t sourceOpacity, const int32_t* extraOffset, float scale,
                                       int32_t blurType, float blurFactor)
    : HostDependent(host),
      fKeyFrame(keyFrame),
      fFilterId(filterId),
      fDestination(destination),
      fSourceOpacity(sourceOpacity),
      fScale(scale > 0.0f ? scale : host ? GetDownsampleX() : 1.0f),
      fBlurType(blurType),
      fBlurFactor(blurFactor) {
    if (extraOffset) {
        fExtra[0] = extraOffset[0];
        fExtra[1] = extraOffset[1];
        fHasExtra = true;
    }
}

// Adds to the points, so the caller must fill them first. The angle is in degrees: with distance
// 10 and scale 1, angle 0 moves 10 pixels right and angle 90 moves 10 down, or 5 rows when fields
// render.
void DropShadowRenderer::ShadowOffset(float* points, int32_t count) {
    const float theta = fKeyFrame.GetFloat(kShadowAngle) * (3.1415927f * 0.0055555557f);
    const float d = fKeyFrame.GetFloat(kShadowDistance);
    Host* host = GetHost();
    const float rows = host && host->IsRenderingFields() ? 2.0f : 1.0f;
    const float dy = fScale * std::sin(theta) * d / rows;
    const float dx = fScale * std::cos(theta) * d;
    for (int32_t i = 0; i < count; ++i) {
        points[2 * i] += dy;
        points[2 * i + 1] += dx;
    }
}

bool DropShadowRenderer::Render(const XGWorld& source, ProcessMapCompositor* compositor, const ProcessMap* otherMap) {
    float offset[2] = {0.0f, 0.0f};
    ShadowOffset(offset, 1);
    const int32_t shift[2] = {offset[1] > 0.0f ? -int32_t(std::ceil(offset[1])) : 0,
                              offset[0] > 0.0f ? -int32_t(std::ceil(offset[0])) : 0};
    const float softness = fKeyFrame.GetFloat(kShadowScaleX) * fScale * fKeyFrame.GetFloat(kShadowSoftness) * 0.0001f;
    // Both values are percentages: opacity 50 with strength 80 gives 40 percent, which
    // SimpleShadow turns into a factor of 102.
    const float opacity = fKeyFrame.GetFloat(kShadowOpacity) * fKeyFrame.GetFloat(kShadowStrength) * 0.01f;
    const uint32_t colour = fKeyFrame.GetBits(kShadowColour);
    SimpleShadow shadow(fFilterId, GetHost(), source, fDestination, colour, offset, shift, opacity, softness, true,
                        fHasExtra ? fExtra : nullptr, fBlurType, fBlurFactor);
    // With a compositor given, the colour, opacity and fall-off passed above stay unused, so the
    // caller supplies them when composing. Without one, otherMap is ignored.
    if (compositor) return shadow.RenderToMap(*compositor, otherMap);
    return shadow.RenderComposited(fSourceOpacity);
}

KIV_END_DEPTH
