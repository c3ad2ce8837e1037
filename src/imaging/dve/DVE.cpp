/*
 * Places a picture as a projected quadrilateral in a destination world, with optional soft crop,
 * flip, border, shadow, lights and motion blur. Render applies the picture stages in a fixed
 * order, each into a new world, so the source stays unchanged. MapQuads then centres, crops and
 * projects the corners, and DrawPolygon chooses between a plain copy, an affine resample and a
 * projective polygon blur. The key frame's crop values are shared state: DrawBorder rewrites them
 * for the enlarged picture, the mapping reads them, and Render puts the old ones back.
 */
#include "imaging/dve/DVE.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/resample/PolygonBlur.h"
#include "imaging/AlphaBlur.h"
#include "BackEnd/Sampling/Geometry.h"
#include "imaging/dve/AlphaEdges.h"
#include "imaging/dve/DropShadow.h"
#include "imaging/dve/DveLights.h"
#include "imaging/dve/Flipper.h"
#include "imaging/dve/PolygonLightBlur.h"
#include "imaging/process/ResampleProcess.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

enum : uint32_t {
    kScaleXId = 1,
    kScaleYId = 2,
    kOpacityId = 3,
    kBorderWidthId = 11,
    kBorderOpacityId = 12,
    kBorderColourId = 13,
    kShadowStrengthId = 14,
    kShadowDistanceId = 15,
    kShadowColourId = 17,
    kShadowSoftnessId = 23,
    kBorderSoftnessId = 22,
    // First of four consecutive ids, in the order left, top, right, bottom; the soft crop ids
    // below follow the same order. Code here reaches the other sides by adding 1 to 3.
    kCropLeftId = 24,
    kCropSoftLeftId = 28,
    kShutterId = 283,
    kBorderOffId = 726,
    kBorderShapeId = 2048,
    kCropShapeId = 2049,
    kBorderModeId = 2121,
    kBlurQualityId = 2054,
    kBlurOnId = 2055,
    kShadowAId = 2094,
    kShadowBId = 2096,
};

// Share of 200 samples of the world (a 20 x 10 grid) that are not opaque,
// in percent.
int32_t PercentTransparent(const XGWorld& world) {
    const int32_t w = world.GetWidth(), h = world.GetHeight();
    if (w <= 0 || h <= 0) return 0;
    int32_t clear = 0;
    // Samples sit at the centres of the grid cells: a height of 100 reads rows 5, 15 and so on to
    // 95. The 64-bit products keep large sizes from overflowing.
    for (int32_t j = 0; j < 10; ++j) {
        const Pixel* row = world.GetRow(int32_t(int64_t(h) * (2 * j + 1) / 20)).row;
        for (int32_t i = 0; i < 20; ++i)
            if (row[int64_t(w) * (2 * i + 1) / 40].a != Channel(kWhite)) ++clear;
    }
    // Whole percent, rounded down: one clear sample counts as 0, and 40 are needed to reach the 20
    // that DrawPolygon tests for.
    return clear * 100 / 200;
}

// Source pixels over dst, straight (weight 256), or copied; the source
// rectangle lands with its top-left corner at (x, y).
void BlendRect(const XGWorld& source, XGWorld& dst, const Rect& from, int32_t x, int32_t y, bool copy) {
    Rect r;
    if (!from.Intersect(source.GetBounds(), r)) return;
    for (int32_t sy = r.top; sy < r.bottom; ++sy) {
        // Measured from the unclipped rectangle, so clipping does not shift the picture: with
        // from.left = -3 and x = 10, source column 0 lands in column 13.
        const int32_t dy = sy - from.top + y;
        if (dy < 0 || dy >= dst.GetHeight()) continue;
        const Pixel* in = source.GetRow(sy).row;
        Pixel* out = dst.GetRow(dy).row;
        for (int32_t sx = r.left; sx < r.right; ++sx) {
            const int32_t dx = sx - from.left + x;
            if (dx < 0 || dx >= dst.GetWidth()) continue;
            if (copy) out[dx] = in[sx];
            else CompositeOver(out[dx], in[sx]);
        }
    }
}

// The smallest float f with trunc(f x total) == count, so that a crop
// fraction read back gives the same whole pixels.
float CropFraction(int32_t count, int32_t total) {
    if (total <= 0) return 0.0f;
    // The division may round down, and truncating the product would then lose a pixel; stepping to
    // the next float repairs that. An empty total gives 0.
    float f = float(double(count) / double(total));
    while (std::trunc(f * float(total)) < float(count)) f = std::nextafter(f, 2.0f);
    return f;
}

}  // namespace

DVE::DVE(Host* host, KeyFrame* keyFrame, const Matrix4& matrix, XGWorld& destination, uint8_t flag)
    : BaseShapeRenderer(host, keyFrame, matrix, &destination), fDestination(destination), fFlag(flag) {}

DVE::~DVE() = default;

// Without a key frame each integer option reads as 0.
int32_t DVE::IntParam(uint32_t id) const { return fKeyFrame ? fKeyFrame->GetInt(id) : 0; }

bool DVE::HasCropSoftness() const {
    for (uint32_t id = kCropSoftLeftId; id < kCropSoftLeftId + 4; ++id)
        if (Param(id) != 0.0f) return true;
    return false;
}

bool DVE::HasSoftBorder() const {
    return Param(kBorderWidthId) != 0.0f && Param(kBorderOpacityId) != 0.0f && Param(kBorderSoftnessId) != 0.0f;
}

bool DVE::HasBorder() const {
    // The same switch also turns off the shadow, in HasShadow.
    return IntParam(kBorderOffId) == 0 && Param(kBorderWidthId) != 0.0f && Param(kBorderOpacityId) != 0.0f;
}

bool DVE::HasCrop() const {
    for (uint32_t id = kCropLeftId; id < kCropLeftId + 4; ++id)
        if (Param(id) != 0.0f) return true;
    return false;
}

bool DVE::HasShadow() const {
    return IntParam(kBorderOffId) == 0 && IntParam(kShadowAId) != 0 && IntParam(kShadowBId) != 0 &&
           Param(kShadowStrengthId) != 0.0f && Param(kShadowDistanceId) != 0.0f;
}

int32_t DVE::BorderWidthX() const {
    // A positive width is rounded up so that a partly covered outer pixel has room: 2.3 becomes 3.
    // A negative one truncates toward zero, and DrawBorder clamps it to 0.
    const float v = Param(kBorderWidthId) * (fHost ? GetDownsampleX() : 1.0f);
    return v > 0.0f ? int32_t(std::ceil(v)) : int32_t(v);
}

int32_t DVE::BorderWidthY() const {
    // A field holds half the lines, so the vertical width is halved, rounding down: 3 becomes 1.
    const bool fields = fHost && fHost->IsRenderingFields();
    return fields ? BorderWidthX() / 2 : BorderWidthX();
}

float DVE::BorderFractionX() const {
    const float v = Param(kBorderWidthId) * (fHost ? GetDownsampleX() : 1.0f);
    // A width of 2.3 gives about 0.3; a whole width gives 0, which DrawBorder reads as a full
    // edge.
    return v - std::floor(v);
}

float DVE::BorderFractionY() const {
    const bool fields = fHost && fHost->IsRenderingFields();
    const float v = Param(kBorderWidthId) * (fHost ? GetDownsampleX() : 1.0f) / (fields ? 2.0f : 1.0f);
    return v - std::floor(v);
}

// Builds the bordered picture in a larger world and rewrites the key frame's crop to match it.
// With softEdges the border is grown from the alpha; otherwise it is a filled rectangle behind the
// picture. Render must have saved the crop values beforehand.
void DVE::DrawBorder(const XGWorld& source, std::optional<XGWorld>& bordered, bool softEdges) {
    const float softness = Param(kBorderSoftnessId), k = Param(kScaleXId);
    const float opacity = Param(kBorderOpacityId);
    const uint32_t rgb = (fKeyFrame ? fKeyFrame->GetBits(kBorderColourId) : 0u) & 0x00FFFFFFu;
    const int32_t mode = IntParam(kBorderModeId), shape = IntParam(kBorderShapeId);
    const int32_t W = source.GetWidth(), H = source.GetHeight();
    const Rect crop = CropRect(source.GetBounds());
    const int32_t rx = std::max(BorderWidthX(), 0), ry = std::max(BorderWidthY(), 0);
    // The top left stays at the crop's own corner because the picture itself moves by (rx, ry).
    // With W = 100, a crop from 10 to 90 and rx = 5, the new width is 110, the bordered area runs
    // from 10 to 100 and the picture lands at 15 to 95.
    const Rect big = MakeRect(crop.top, crop.left, int16_t(crop.bottom + 2 * ry), int16_t(crop.right + 2 * rx));
    if ((big.right <= 0 || big.bottom <= 0) && !softEdges) {
        bordered.emplace(W, H);
        bordered->CopyFrom(source);
        return;
    }
    const int32_t W2 = W + 2 * rx, H2 = H + 2 * ry;
    bordered.emplace(W2, H2);
    // The crop now names the bordered picture inside the larger world.
    fKeyFrame->SetFloat(kCropLeftId, CropFraction(crop.left, W2));
    // The number of cropped pixels stays the same and only the width it is a fraction of changes:
    // in the example above 110 - 100 = 10, as 100 - 90 was. HasCrop, called further down, already
    // sees these new values.
    fKeyFrame->SetFloat(kCropLeftId + 2, CropFraction(W2 - big.right, W2));
    fKeyFrame->SetFloat(kCropLeftId + 1, CropFraction(crop.top, H2));
    fKeyFrame->SetFloat(kCropLeftId + 3, CropFraction(H2 - big.bottom, H2));
    float E = k * softness * 0.0001f;
    const float scale = fHost ? GetDownsampleX() : 1.0f;
    const bool fields = fHost && fHost->IsRenderingFields();
    // The factor lies slightly above 2.55 so that truncation still reaches the top: 100 percent
    // gives 255 and 50 percent gives 127.
    const auto alphaByte = uint32_t(std::clamp(std::trunc(opacity * 2.555f), 0.0f, 255.0f));
    const XGWorld* picture = &source;
    std::optional<XGWorld> softened;
    // Softening works on a copy, since the source is const, and redirects picture so that the
    // final blend picks up the softened version.
    auto softenPicture = [&](auto&& soften) {
        softened.emplace(W, H);
        softened->CopyFrom(source);
        soften(*softened);
        picture = &*softened;
    };
    if (softEdges) {
        // The border grows outward from the picture laid over its colour.
        bordered->Fill(rgb);
        const uint32_t colour = rgb | alphaByte << 24;
        // The surroundings were filled with the same colour at alpha 0, so where RampAlpha raises
        // the alpha the border colour appears.
        bordered->FillRect(MakeRect(int16_t(ry), int16_t(rx), int16_t(ry + H), int16_t(rx + W)), colour);
        BlendRect(source, *bordered, source.GetBounds(), rx, ry, false);
        if (Param(kBorderWidthId) != 0.0f)
            RampAlpha(*bordered, fHost, scale * k * Param(kBorderWidthId) * 0.02f * 0.004f, bordered->GetBounds());
        if (E != 0.0f && HasBorder()) {
            // The radius is 16.16 fixed point, a quarter of the scaled softness. Mode 1 softens
            // only the border, mode 2 only the picture, mode 0 both.
            const int32_t radius = int32_t(std::trunc(scale * E * 65536.0f + 0.5f)) / 4;
            if (mode == 0 || mode == 1) BlurAlpha(*bordered, radius, radius, fields, false, fHost);
            if (mode == 0 || mode == 2)
                softenPicture([&](XGWorld& w) { BlurAlpha(w, radius, radius, fields, false, fHost); });
        }
    } else {
        // Here the border is drawn opaque and its opacity applied at the end. A square soft border
        // needs this because its ramps set the alpha outright and would overwrite a reduced
        // opacity. Otherwise the opacity goes straight into the fill and, through g, into the
        // edges.
        const bool full = (E != 0.0f && opacity < 100.0f && shape == 0) || HasCrop();
        const float g = full ? 1.0f : opacity * 0.01f;
        bordered->Fill(0u);
        bordered->FillRect(big, rgb | (full ? 255u : alphaByte) << 24);
        // A whole-pixel border keeps its full edges (a zero fraction would
        // clear the four corner pixels).
        const float fx = BorderFractionX(), fy = BorderFractionY();
        // An axis with a whole width passes 1 while the other passes its fraction, both scaled by
        // g.
        if (fx != 0.0f || fy != 0.0f) SetEdgeAlpha(*bordered, (fx != 0.0f ? fx : 1.0f) * g, (fy != 0.0f ? fy : 1.0f) * g);
        E /= 4.0f;
        const bool soft = E != 0.0f && HasBorder();
        if (soft && (mode == 0 || mode == 1))
            SoftenEdges(*bordered, fHost, big, shape, !full && shape == 1, false, E, E, E, E);
        // Must follow the ramps, so that the opacity scales them along with the flat part.
        if (full) ScaleAlpha(*bordered, opacity);
        if (soft && (mode == 0 || mode == 2))
            softenPicture([&](XGWorld& w) { SoftenEdges(w, fHost, crop, shape, true, false, E, E, E, E); });
    }
    // Copying replaces the border's pixels, alpha included, and is kept for a hard, fully opaque
    // border. In the other cases the picture is blended, and the border colour shows through its
    // transparent parts.
    const bool copy = !softEdges && E == 0.0f && alphaByte == 255u;
    BlendRect(*picture, *bordered, crop, crop.left + rx, crop.top + ry, copy);
    // Drops whatever the growth and blur spread beyond the cropped area and its border.
    if (softEdges) ClearOutsideRect(*bordered, big);
}

bool DVE::NeedsResample(const Matrix4Point q[4], const Rect& crop) const {
    // False only if the quad is an upright rectangle on whole pixels with exactly the crop's size,
    // so that pixels could be copied one to one. The comparisons are exact on purpose of that
    // test; a corner at 10.001 already asks for resampling.
    if (fFlipMode != 0) return true;
    const bool axisAligned = q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[0].x;
    if (!axisAligned) return true;
    for (int i = 0; i < 4; ++i)
        if (q[i].x != std::floor(q[i].x) || q[i].y != std::floor(q[i].y)) return true;
    return q[1].x - q[0].x != float(crop.Width()) || q[3].y - q[0].y != float(crop.Height());
}

bool DVE::QuadDiffersFromFrame(const Rect& frame, const Matrix4Point q[4]) const {
    const float W = float(frame.Width()), H = float(frame.Height());
    return !(q[0].x == 0.0f && q[0].y == 0.0f && q[1].x == W && q[0].y == q[1].y && q[1].x == q[2].x &&
             q[2].y == H && q[0].x == q[3].x && q[2].y == q[3].y);
}

void DVE::SourceQuad(const XGWorld& source, const Rect& frame, Matrix4Point quad[4]) const {
    // Field rendering works in full frame lines, so both heights are doubled before the
    // projection.
    const float fieldFactor = GetMatrix4() && GetMatrix4()->IsFieldRendering() ? 2.0f : 1.0f;
    const float frameW = float(frame.Width()), frameH = float(frame.Height()) * fieldFactor;
    const float srcW = float(source.GetWidth()), srcH = float(source.GetHeight()) * fieldFactor;
    // The source is centred in the frame: 640 columns in 720 run from 40 to 680. A left crop of
    // 0.25 then moves the left side by 160 whole pixels to 200.
    float o = (frameW - srcW) / 2.0f, t = (frameH - srcH) / 2.0f;
    float u = (srcW + frameW) / 2.0f, v = (srcH + frameH) / 2.0f;
    const float width = u - o, height = v - t;
    o += std::trunc(width * Param(kCropLeftId));
    t += std::trunc(height * Param(kCropLeftId + 1));
    u -= std::trunc(width * Param(kCropLeftId + 2));
    v -= std::trunc(height * Param(kCropLeftId + 3));
    // Points are (row, column), clockwise from the top left; NeedsResample, QuadDiffersFromFrame
    // and DrawPolygon rely on this order.
    quad[0] = {t, o};
    quad[1] = {t, u};
    quad[2] = {v, u};
    quad[3] = {v, o};
}

bool DVE::Render(const XGWorld& source, bool softEdges, int32_t flipMode, XGWorld* extra) {
    if (flipMode < 0 || flipMode > 3)
        throw std::invalid_argument("DVE: flip mode " + std::to_string(flipMode) + " is not 0..3");

    // Points at the newest stage's result. The optional worlds are declared at function level
    // because this pointer still refers to them when the mapping runs.
    const XGWorld* working = &source;
    std::optional<XGWorld> softened, flipped;
    if (HasCropSoftness() && source.HasPixels()) {
        softened.emplace(source.GetWidth(), source.GetHeight());
        softened->CopyFrom(source);
        const Rect crop = CropRect(source.GetBounds());
        const float l = Param(kCropSoftLeftId), t = Param(kCropSoftLeftId + 1);
        const float r = Param(kCropSoftLeftId + 2), b = Param(kCropSoftLeftId + 3);
        const int32_t shape = IntParam(kCropShapeId);
        if (softEdges) {
            // For a picture with soft edges the ramps are built on an opaque white mask and then
            // multiplied into the picture's own alpha.
            XGWorld mask(source.GetWidth(), source.GetHeight());
            mask.Fill(0xFFFFFFFFu);
            SoftenEdges(mask, fHost, crop, shape, true, false, l, t, r, b);
            MultiplyAlpha(mask, *softened);
        } else {
            SoftenEdges(*softened, fHost, crop, shape, true, false, l, t, r, b);
        }
        // A softened crop makes the picture soft-edged from here on, which selects the grown
        // border and rules out the plain copy.
        softEdges = true;
        working = &*softened;
    }
    // NeedsResample and DrawPolygon read these members, so they must be set before the mapping.
    fSoftEdges = softEdges;
    fFlipMode = flipMode;
    // Flipping comes before the border and the shadow, so neither is mirrored with the picture.
    // Flipper types start at 0, hence the minus one.
    if (flipMode != 0 && working->HasPixels()) {
        flipped.emplace(working->GetWidth(), working->GetHeight());
        FlipperSettings settings;
        settings.type = flipMode - 1;
        Flipper(fHost, *working, *flipped, settings).Run();
        working = &*flipped;
    }
    // The border rewrites the crop values for the bordered picture; the
    // caller's values are put back however the render ends.
    struct CropRestore {
        KeyFrame* kf;
        uint32_t words[4];
        ~CropRestore() {
            if (kf)
                for (uint32_t i = 0; i < 4; ++i) kf->SetValue(kCropLeftId + i, words[i]);
        }
    } restore{HasBorder() ? fKeyFrame : nullptr, {}};
    // Saved as raw words before DrawBorder changes them, and only when there is a border, since
    // nothing else here writes the crop.
    if (restore.kf)
        for (uint32_t i = 0; i < 4; ++i) restore.words[i] = fKeyFrame->GetBits(kCropLeftId + i);
    std::optional<XGWorld> bordered;
    if (HasBorder() && working->HasPixels()) {
        DrawBorder(*working, bordered, softEdges);
        working = &*bordered;
    }
    // The shadow is cast by the finished picture, border included. That path also fills extra
    // itself, so the alpha multiply below is not reached.
    if (HasShadow() && working->HasPixels()) {
        RenderWithShadow(*working, extra);
        return true;
    }
    MapQuads(*working, fDestination, 0, 0);
    if (extra) MultiplyAlpha(fDestination, *extra);
    return true;
}

void DVE::RenderWithShadow(const XGWorld& source, XGWorld* extra) {
    // The picture is drawn into a world larger by the shadow's extent, moved
    // so that the shadow's side has room; the shadow is drawn from it into
    // the destination, and the picture laid over the shadow.
    UpdateShadowExtent();
    // The extents are ordered vertical first, the shift horizontal first.
    const float offset[2] = {GetShadowExtentV(), GetShadowExtentH()};
    const int32_t shift[2] = {GetShadowOffsetH(), GetShadowOffsetV()};  // (x, y), not positive
    const Rect bounds = GetShadowBounds();
    XGWorld picture(bounds.Width(), bounds.Height());
    picture.Fill(0u);
    MapQuads(source, picture, -shift[0], -shift[1]);
    const int32_t h = fDestination.GetHeight(), w = fDestination.GetWidth();
    // Takes destination coordinates: with a shift of (-12, -5), destination pixel (0, 0) is read
    // from row 5, column 12. There is no bounds test, so the shadow bounds must cover the whole
    // moved destination.
    auto pictureAt = [&](int32_t y, int32_t x) -> const Pixel& { return picture.GetRow(y - shift[1]).row[x - shift[0]]; };
    // extra receives the picture without its shadow, over the area the two worlds share.
    if (extra && extra->HasPixels())
        for (int32_t y = 0; y < std::min(h, extra->GetHeight()); ++y)
            for (int32_t x = 0; x < std::min(w, extra->GetWidth()); ++x) extra->GetRow(y).row[x] = pictureAt(y, x);
    const float scale = fHost ? GetDownsampleX() : 1.0f;
    // Two percentages combined into one: 50 and 80 give 40.
    const float opacity = Param(kOpacityId) * Param(kShadowStrengthId) * 0.01f;
    const float softness = scale * Param(kScaleXId) * Param(kShadowSoftnessId) * 0.0001f;
    const uint32_t colour = fKeyFrame ? fKeyFrame->GetBits(kShadowColourId) : 0u;
    SimpleShadow shadow(GetMatrix4() ? GetMatrix4()->GetFilterId() : 0, fHost, picture, fDestination, colour, offset,
                        shift, opacity, softness, false, nullptr, 5, 1.0f);
    shadow.Render();
    // The picture goes on last, because the shadow has to lie beneath it.
    for (int32_t y = 0; y < h; ++y) {
        Pixel* out = fDestination.GetRow(y).row;
        for (int32_t x = 0; x < w; ++x) CompositeOver(out[x], pictureAt(y, x));
    }
}

void DVE::MapQuads(const XGWorld& source, XGWorld& destination, int32_t offsetX, int32_t offsetY) {
    if (!source.HasPixels() || !GetMatrix4()) return;
    Matrix4& matrix = *GetMatrix4();
    // The frame is the DVE's destination; an offset moves the picture within
    // a larger world (the own shadow's picture).
    const Rect frame = fDestination.GetBounds();
    // Half the size difference, rows first, matching the centring done in SourceQuad.
    matrix.SetOriginOffset(float(frame.Height() - source.GetHeight()) * 0.5f,
                           float(frame.Width() - source.GetWidth()) * 0.5f);
    Matrix4Point quad[4];
    SourceQuad(source, frame, quad);
    matrix.ProjectCorners(quad);
    // Added after the projection, so the move is in plain destination pixels and perspective does
    // not distort it.
    for (Matrix4Point& p : quad) {
        p.x += float(offsetX);
        p.y += float(offsetY);
    }

    // Motion blur: the quad at the shutter's end comes from the matrix the
    // key frame gives at that time; a plain key frame keeps the matrix, so
    // the corners do not move and one sample is drawn.
    bool motionBlur = Param(kShutterId) > 0.0f && IntParam(kBlurOnId) != 0;
    int32_t exponent = IntParam(kBlurQualityId) + 1;
    if (motionBlur) {
        Matrix4Point end[4];
        SourceQuad(source, destination.GetBounds(), end);
        matrix.ProjectCorners(end);
        if (kivgeom::MaxCornerShift(&quad[0].y, &end[0].y, 4) == 0.0f) motionBlur = false;
    }
    // Quality 1 halves the larger sample counts: a blur setting of 3 gives exponent 4, lowered to
    // 3, so 8 samples instead of 16.
    if (fHost && fHost->GetQuality() == 1 && exponent > 2) --exponent;
    // At most 16 samples.
    exponent = motionBlur ? std::clamp(exponent, 0, 4) : 0;
    // Without motion blur the exponent is 0, which makes one sample.
    fSampleCount = 1 << exponent;
    DrawPolygon(quad, source, destination, motionBlur);
}

void DVE::DrawPolygon(const Matrix4Point quad[4], const XGWorld& source, XGWorld& destination, bool motionBlur) {
    // Left and top truncated, right and bottom rounded up.
    const Rect bounds = source.GetBounds();
    // Agrees with SourceQuad's whole-pixel crop: for a width of 100 and a right crop of 0.125,
    // rounding 87.5 up gives 88, just as 100 minus the truncated 12 does.
    const float w = float(bounds.Width()), h = float(bounds.Height());
    const float left = w * Param(kCropLeftId), top = h * Param(kCropLeftId + 1);
    const float right = w - w * Param(kCropLeftId + 2), bottom = h - h * Param(kCropLeftId + 3);
    Rect crop;
    crop.left = int16_t(std::trunc(left));
    crop.top = int16_t(std::trunc(top));
    crop.right = int16_t(std::ceil(right));
    crop.bottom = int16_t(std::ceil(bottom));

    SpotLightParams spot[3];
    LightApplyParams apply[3];
    EdgeLightParams edge[3];
    int32_t lights = 0;
    if (fKeyFrame) {
        SetupDveLights(destination.GetBounds(), *fKeyFrame, spot, apply, edge, fHost,
                       fHost ? fHost->GetQuality() : 0);
        // Under the DVE's own shadow the lights are not clipped to their cones.
        if (HasShadow())
            for (SpotLightParams& s : spot) s.clipToCone = 0;
        lights = CompactDveLights(spot, apply, edge, nullptr);
    }
    fLightCount = lights;
    // A straight copy is allowed only if no light, softness, blur or transparency applies and the
    // quad covers the destination exactly, pixel for pixel.
    const bool plain = lights == 0 && !NeedsResample(quad, crop) && !HasCropSoftness() &&
                       !QuadDiffersFromFrame(destination.GetBounds(), quad) && !fSoftEdges && !HasSoftBorder() &&
                       Param(kOpacityId) >= 100.0f && !motionBlur;
    // A zero scale collapses the quad, so nothing is drawn; testing it here keeps the plain copy
    // from running.
    if (Param(kScaleXId) == 0.0f || Param(kScaleYId) == 0.0f) return;
    if (plain) {
        destination.CopyFrom(source);
        return;
    }
    if (crop.IsEmpty()) return;
    int32_t mode = 1;
    // Soft pictures use mode 2 once at least 20 percent of the samples are not opaque, else mode
    // 0; hard-edged ones keep mode 1.
    if (fSoftEdges || HasCropSoftness() || HasSoftBorder()) mode = PercentTransparent(source) >= 20 ? 2 : 0;

    float corners[8];
    for (int i = 0; i < 4; ++i) {
        corners[2 * i] = quad[i].y;
        corners[2 * i + 1] = quad[i].x;
    }
    // Lights force this path even for a flat quad, since the resample below takes no lights.
    if (lights > 0 || kivgeom::ClassifyQuad(corners, 1e-4f, 0.001f) == 3) {
        // Perspective (tumble or spin) or lights: the polygon blur maps
        // every pixel through the projective inverse of the quad.
        PolygonPoint points[4], cropPoints[4];
        for (int i = 0; i < 4; ++i) points[i] = {quad[i].y, quad[i].x};
        // Listed in the same order as the quad, so each crop corner maps to its own projected
        // corner.
        cropPoints[0] = {float(crop.top), float(crop.left)};
        cropPoints[1] = {float(crop.top), float(crop.right)};
        cropPoints[2] = {float(crop.bottom), float(crop.right)};
        cropPoints[3] = {float(crop.bottom), float(crop.left)};
        PolygonBlurSettings settings;
        settings.destinationPoints = points;
        settings.sourcePoints = cropPoints;
        settings.transform = GetMatrix4();
        if (lights > 0) {
            settings.lightCount = lights;
            PolygonLightBlur blur(GetMatrix4()->GetFilterId(), fHost, destination, settings, spot, apply, edge);
            blur.Render(source);
            return;
        }
        PolygonBlur blur(GetMatrix4()->GetFilterId(), fHost, destination, settings, true, true);
        blur.Render(source);
        return;
    }
    ResampleSettings settings;
    settings.corners = corners;
    settings.sourceRect = kivgeom::QuadRect{float(crop.left), float(crop.top), float(crop.right), float(crop.bottom)};
    settings.samplingMode = mode;
    ResampleProcess process(fHost, destination, source, settings);
    process.Run();
    // An abort leaves as an int, so a handler for std::exception does not catch it. Unwinding
    // through Render still restores the crop values.
    if (process.IsAborted()) throw int32_t(517);
}

KIV_END_DEPTH
