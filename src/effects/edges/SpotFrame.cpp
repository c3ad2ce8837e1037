/*
 * Draws a lit, bevelled frame along a spot outline and can key out the frame or what lies on
 * either side of it. SpotFrameParams::Read converts the controls and hands the spot to SetShape,
 * which prepares the geometry and records the corners where the normals of two edges have to be
 * blended. For each pixel the band pass then gets a distance and a normal from the shape, lets
 * FrameNormal adjust the normal near a corner, shades the frame colour and mixes it with the
 * source. The pass only reads the params, so SetShape must be complete before rendering starts.
 */
#include "effects/edges/SpotFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/color/ColorTables.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace SpotFrameFilterNS {

namespace {

using kivedges::Slider;

// Both the table rows and the constructor take their defaults from here, which keeps the two in
// step.
SpotShapeDefaults FrameDefaults() {
    SpotShapeDefaults d;
    d.shape = kSpotRectangle;
    d.borderWidth = 20.0f;
    d.cornerRounding = 0.0f;
    return d;
}

// Opacity and bevel offset are percentages that Read scales down, while light intensity already
// runs from 0 to 1 and is used as it is.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kFrameStyleId, "Frame Style", "Single|Double", kDouble),
    Slider(kBevelOffsetId, "Bevel Offset", {-100, 100}, {-100, 100}, 0.0f),
    kivedges::Colour(kFrameColorId, "Frame Color", 0, 0, 255),
    Slider(kFrameOpacityId, "Frame Opacity", {0, 100}, {0, 100}, 100.0f),
    kivedges::CycleAngle(kLightAngleId, "Light Angle", -60.0f),
    kivedges::Colour(kLightColorId, "Light Color", 255, 255, 255),
    Slider(kLightIntensityId, "Light Intensity", {0, 1}, {0, 1}, 1.0f),
    kivparams::Popup(kFrameKeyingId, "Frame Keying", "None|Key Frame|Key Inside|Key Outside|Key Outside + Inside",
                     kKeyNone),
};

const EffectParamTable& Table() {
    // The group is built without a "Border Position" row, since the pass places the frame at fixed
    // distances from the outline and never asks the shape for that setting.
    static const EffectParamTable kTable =
        kivedges::EdgeTableBuilder(CatalogueRowOf(kSpotFrameFilterId).effectName, false)
            .Add(kivedges::SpotGroupDecls(FrameDefaults(), true, false))
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(false)
            .Build();
    return kTable;
}

constexpr int32_t kCompactIds[] = {kFrameStyleId,     kBevelOffsetId,    kFrameColorId,     kFrameOpacityId,
                                   kLightAngleId,     kLightColorId,     kLightIntensityId, kFrameKeyingId,
                                   kMixWithOriginalId, kSpotGroupStartId, kSpotShapeId,      kSpotPosition1Id,
                                   kSpotPosition2Id,  kSpotPosition3Id,  kSpotPosition4Id,  kSpotOffsetId,
                                   kSpotBorderWidthId, kSpotAngleId,     kSpotRotateAboutId, kSpotCornerRoundingId,
                                   kSpotGroupEndId,   -1};

SpotPoint Sub(SpotPoint a, SpotPoint b) { return SpotPoint{a.x - b.x, a.y - b.y}; }
float Dot(SpotPoint a, SpotPoint b) { return a.x * b.x + a.y * b.y; }
float Cross(SpotPoint a, SpotPoint b) { return a.x * b.y - a.y * b.x; }
float Length(SpotPoint a) { return std::sqrt(Dot(a, a)); }
// A vector of length 0 stays 0 instead of being divided by its length; SetShape relies on this for
// corners that are straight.
SpotPoint Unit(SpotPoint a) {
    const float l = Length(a);
    return l > 0.0f ? SpotPoint{a.x / l, a.y / l} : SpotPoint{};
}

// Where the lines p + s d and q + t e meet; false when they are parallel.
bool Meet(SpotPoint p, SpotPoint d, SpotPoint q, SpotPoint e, SpotPoint& at) {
    // Crossing p + s d = q + t e with e removes t and leaves s = Cross(q - p, e) / Cross(d, e).
    // For p = (0, 0), d = (1, 0), q = (5, -2), e = (0, 1) this gives s = 5 and the point (5, 0).
    const float c = Cross(d, e);
    if (std::fabs(c) < 1e-12f) return false;
    const float s = Cross(Sub(q, p), e) / c;
    at = SpotPoint{p.x + s * d.x, p.y + s * d.y};
    return true;
}

// For the kinds not listed SetShape records no corners, and the shape's own normal is used
// unchanged.
bool BlendsCorners(int32_t kind) {
    return kind == kSpotTriangle || kind == kSpotRectangle || kind == kSpotParallelogram || kind == kSpotConvexQuad ||
           kind == kSpotConcaveQuad || kind == kSpotCrossedQuad;
}

// Keeps references to the params and both worlds, so they must outlive the pass.
class SpotFramePass final : public BaseGenericXYPass {
public:
    SpotFramePass(Host* host, const SpotFrameParams& params, const XGWorld& source, XGWorld& output)
        : BaseGenericXYPass(host, &params, &output), fP(params), fSource(source), fOutput(output) {}

    // Only the top and bottom of the rectangle count; each row is worked over the full width
    // common to both worlds.
    void RenderRect(const Rect& rect, int32_t) override {
        const int32_t top = std::max<int32_t>(rect.top, 0);
        const int32_t bottom = std::min<int32_t>({int32_t(rect.bottom), fOutput.GetHeight(), fSource.GetHeight()});
        const int32_t width = std::min(fOutput.GetWidth(), fSource.GetWidth());
        static constexpr float kW = float(kWhite);
        // The light direction is the angle turned on by a quarter turn. The default of -60 degrees
        // becomes 30, the direction (0.87, 0.5), and the shade below is greatest where the normal
        // points the opposite way, towards smaller x and y.
        const float angle = fP.lightAngle + 3.14159274f * 0.5f;
        const float lightCos = std::cos(angle), lightSin = std::sin(angle);
        // The light is multiplied by its intensity once here; per pixel it is only weighted by the
        // shade and added to the frame colour.
        const float light[3] = {std::trunc(float(FromChannel8(fP.lightColor.r)) * fP.lightIntensity + 0.5f),
                                std::trunc(float(FromChannel8(fP.lightColor.g)) * fP.lightIntensity + 0.5f),
                                std::trunc(float(FromChannel8(fP.lightColor.b)) * fP.lightIntensity + 0.5f)};
        const float frame[3] = {float(FromChannel8(fP.frameColor.r)), float(FromChannel8(fP.frameColor.g)),
                                float(FromChannel8(fP.frameColor.b))};
        const bool keyFrame = fP.keying == kKeyFrame;
        const bool keyInside = fP.keying == kKeyInside || fP.keying == kKeyOutsideInside;
        const bool keyOutside = fP.keying == kKeyOutside || fP.keying == kKeyOutsideInside;
        const float bw = fP.shape->GetBorderWidth();
        // The frame reaches from 3 pixels outside the outline inwards by the border width. A width
        // of 20 covers the distances -17 to 3, and a bevel split of 0.5 puts the ridge at -7,
        // halfway.
        const float inner = 3.0f - bw;
        const float split = bw * fP.bevelSplit + 3.0f - bw;
        const double e = fP.opacity;
        for (int32_t i = top; i < bottom; ++i) {
            // The host is asked only on every sixteenth row; after a stop the rest of the
            // rectangle is left unwritten.
            if (i % 16 == 0 && kivedges::AskedToStop(fHost)) return;
            const Pixel* in = fSource.GetRow(i).row;
            Pixel* out = fOutput.GetRow(i).row;
            const float y = float(i) * fP.fInvScaleY;
            for (int32_t j = 0; j < width; ++j) {
                const Pixel s = in[j];
                const float x = float(j) * fP.fInvScaleX;
                SpotDistance d;
                fP.shape->DistanceAndNormal(x, y, d);
                const float g = d.distance;
                // Written as a negated comparison so that a distance that is not a number is
                // treated as outside and never reaches the shading.
                if (!(g <= 3.0f) || g < inner) {
                    out[j] = s;
                    const bool outside = !(g <= 3.0f);
                    // Keying clears the alpha alone; the source colours stay in the pixel.
                    if ((outside && keyOutside) || (!outside && keyInside)) out[j].a = 0;
                    continue;
                }
                // Depths from the inner and the outer edge of the frame; together they add up to
                // the border width.
                const float h = g - inner, l = 3.0f - g;
                SpotPoint n = FrameNormal(fP, x, y, SpotPoint{d.dirX, d.dirY});
                if (fP.frameStyle == kDouble) {
                    // The slope on the inner side of the ridge faces the other way, so a side of
                    // the frame that is bright outside the ridge is dark inside it.
                    if (g <= split) n = SpotPoint{-n.x, -n.y};
                    const float dd = std::fabs(g - split);
                    // Within 2 pixels of the ridge the normal shrinks in proportion, to half its
                    // length at 1 pixel and to 0 on the ridge. The shade there passes through 0.5
                    // instead of jumping when the normal flips.
                    if (dd <= 2.0f) n = SpotPoint{n.x * dd * 0.5f, n.y * dd * 0.5f};
                }
                // Maps the cosine between normal and light from 1 .. -1 to 0 .. 1, so no part of
                // the frame gets darker than its own colour.
                const float shade = (1.0f - (n.y * lightSin + n.x * lightCos)) * 0.5f;
                float f[3];
                for (int32_t c = 0; c < 3; ++c) f[c] = std::clamp(std::trunc(light[c] * shade + frame[c] + 0.5f), 0.0f, kW);
                const float sa = float(s.a);
                const float sc[3] = {float(s.r), float(s.g), float(s.b)};
                float a, col[3], t;
                // Mixes the edge pixels of the frame, with the coverage t rising from 0 at the
                // edge to 1 three pixels in. Where the neighbouring side is keyed out, the frame
                // fades to nothing and keeps its pure colour. Where the frame itself is keyed, the
                // source fades out instead. Otherwise the frame is laid over the source.
                auto rim = [&](float coverage, bool keyHere) {
                    t = coverage;
                    if (keyHere) {
                        a = std::trunc(t * kW);
                        for (int32_t c = 0; c < 3; ++c) col[c] = f[c];
                    } else if (keyFrame) {
                        a = std::trunc(sa * (1.0f - t) + 0.5f);
                        for (int32_t c = 0; c < 3; ++c) col[c] = sc[c];
                    } else {
                        a = std::trunc(sa * (1.0f - t) + kW * t + 0.5f);
                        // Colours are weighted by their alpha and divided by the resulting one.
                        // Over an opaque source, t = 1/3 gives two thirds source and one third
                        // frame. The small addend avoids 0 / 0 where the source is transparent and
                        // t is 0.
                        for (int32_t c = 0; c < 3; ++c)
                            col[c] = std::trunc((sa * sc[c] * (1.0f - t) + f[c] * kW * t) / (a + 1.1920929e-7f) + 0.5f);
                    }
                };
                // Tested before the outer edge, so in a frame less than 6 pixels wide, where the
                // two edge zones overlap, the inner one wins.
                if (h <= 3.0f) {
                    rim(h * 0.333333313f, keyInside);
                } else if (l < 3.0f) {
                    rim(l * 0.333333313f, keyOutside);
                } else {
                    t = 1.0f;
                    // The solid middle of the frame is a hole when the frame is keyed and opaque
                    // otherwise.
                    a = keyFrame ? 0.0f : kW;
                    for (int32_t c = 0; c < 3; ++c) col[c] = f[c];
                }
                if (e < 0.995) {
                    const float ef = float(e);
                    // The alpha, as a fraction, of an opaque layer at this opacity over the
                    // source: 1 over an opaque source, just the opacity over a transparent one.
                    const float w = (1.0f - ef) * sa * (1.0f / kW) + ef;
                    // Keyed pixels scale the alpha already found, so that what was cut out stays
                    // cut out. The others are mixed again with t * opacity as the coverage: t = 1
                    // at half opacity over a transparent source gives half of full alpha.
                    if ((keyOutside && l < 3.0f) || keyFrame || (keyInside && h <= 3.0f)) a = std::trunc(a * w + 0.5f);
                    else a = std::trunc((1.0f - t * ef) * sa + t * ef * kW + 0.5f);
                    // Dividing by w undoes the alpha weighting. Over a transparent source the
                    // frame colour comes back undimmed, and over an opaque one the result is a
                    // plain mix by opacity.
                    for (int32_t c = 0; c < 3; ++c)
                        col[c] = std::trunc((sa * sc[c] * (1.0f - ef) * (1.0f / kW) + std::min(col[c], kW) * ef) /
                                            (w + 1.1920929e-7f));
                }
                auto channel = [](float v) { return Channel(std::clamp(v, 0.0f, kW)); };
                // The pixel takes blue first, while the colour arrays here run red, green, blue;
                // hence the reversed indices.
                out[j] = Pixel{channel(col[2]), channel(col[1]), channel(col[0]), channel(a)};
            }
        }
    }

private:
    const SpotFrameParams& fP;
    const XGWorld& fSource;
    XGWorld& fOutput;
};

}  // namespace

// Returns n unchanged unless the point lies close to the bisector of a recorded corner, where the
// normals of the two edges are blended to soften the mitre. If several corners qualify, the last
// one decides. The result is not brought back to unit length, so it is shorter in the middle of
// the blend.
SpotPoint FrameNormal(const SpotFrameParams& p, float x, float y, SpotPoint n) {
    const float rounding = p.shape->GetRoundingRadius();
    for (int32_t k = 0; k < p.cornerCount; ++k) {
        const FrameCorner& c = p.corners[k];
        const SpotPoint q = Sub(SpotPoint{x, y}, c.v);
        // Distances to the two edges taken as endless lines, without a sign, so the test works on
        // both sides of the outline. Their difference is 0 on the bisector.
        const float dPrev = std::fabs(Cross(q, c.toPrev));
        const float dNext = std::fabs(Cross(q, c.toNext));
        const float r = Length(q);
        // The blend stops where the difference reaches 1 / delta, near the corner when it is
        // rounded, and at the distance limit set by SetShape.
        if (std::fabs(dPrev - dNext) < 1.0f / c.delta && dPrev + dNext > 2.0f * rounding && r < c.limit) {
            // m runs from -0.5 on the side of the previous edge, which yields nPrev, to 0.5, which
            // yields nNext. With delta 0.5 and a difference of -1, m is -0.25 and the normal is
            // 0.75 nPrev + 0.25 nNext.
            const float m = c.delta * (dPrev - dNext) * 0.5f;
            n = SpotPoint{(c.nPrev.x + c.nNext.x) * 0.5f - (c.nPrev.x - c.nNext.x) * m,
                          (c.nPrev.y + c.nNext.y) * 0.5f - (c.nPrev.y - c.nNext.y) * m};
        }
    }
    return n;
}

void SpotFrameParams::Read(KeyFrame& k, int32_t width, int32_t height) {
    frameStyle = k.GetInt(kFrameStyleId);
    // Maps -100 .. 100 to 0.05 .. 0.95 and 0 to 0.5, so the ridge never falls on an edge of the
    // frame.
    bevelSplit = (k.GetFloat(kBevelOffsetId) * 0.01f * 0.9f + 1.0f) * 0.5f;
    frameColor = kivcolor::ColorFromWord(k.GetBits(kFrameColorId));
    opacity = k.GetFloat(kFrameOpacityId) * 0.01f;
    lightAngle = k.GetFloat(kLightAngleId) * kivedges::kRadiansPerDegree;
    lightColor = kivcolor::ColorFromWord(k.GetBits(kLightColorId));
    lightIntensity = k.GetFloat(kLightIntensityId);
    keying = k.GetInt(kFrameKeyingId);
    // Must come after the opacity is read, because SetShape sets it to 0 for a frame that is too
    // narrow.
    SetShape(kivedges::ReadSpotShape(k, width, height, fInvScaleX, fInvScaleY, true));
}

// Takes the settings by value, since it alters the width and a position before building the shape.
void SpotFrameParams::SetShape(SpotShapeSettings s) {
    // A frame narrower than 3 pixels is not drawn; keying still acts.
    if (std::max(s.borderWidth, 2.0f) < 3.0f) {
        s.borderWidth = 3.0f;
        opacity = 0.0f;
    }
    // Two first points at one place would collapse the shape.
    if (std::fabs(s.positions[0].x - s.positions[1].x) < 0.009f) s.positions[1].x += 0.01f;
    // Each axis is tested by itself, so points that share only one coordinate are moved apart by
    // 0.01 on that axis too.
    if (std::fabs(s.positions[0].y - s.positions[1].y) < 0.009f) s.positions[1].y += 0.01f;
    auto spot = std::make_shared<SpotShape>(s);
    spot->PrepareGeometry();
    shape = spot;

    // Cleared first, so that every early return leaves FrameNormal without corners, also when the
    // params are given a second shape.
    cornerCount = 0;
    const int32_t n = spot->GetCornerCount();
    if (!BlendsCorners(spot->GetKind()) || n < 3 || n > 4) return;
    SpotPoint v[4];
    float area = 0.0f;
    for (int32_t k = 0; k < n; ++k) v[k] = spot->GetCorner(k);
    // Twice the signed area of the polygon; only its sign is used, to tell which way round the
    // corners run.
    for (int32_t k = 0; k < n; ++k) area += Cross(v[k], v[(k + 1) % n]);
    // The outward normal of the edge from a to b in the polygon's order.
    auto outward = [area](SpotPoint a, SpotPoint b) {
        const SpotPoint u = Unit(Sub(b, a));
        // For the square (0, 0), (1, 0), (1, 1), (0, 1) the sum is 2, and the edge from (0, 0) to
        // (1, 0) gets the normal (0, -1), away from the square.
        return area > 0.0f ? SpotPoint{u.y, -u.x} : SpotPoint{-u.y, u.x};
    };
    SpotPoint bisector[4];
    for (int32_t k = 0; k < n; ++k) {
        FrameCorner& c = corners[k];
        const SpotPoint prev = v[(k + n - 1) % n], next = v[(k + 1) % n];
        c.v = v[k];
        c.toPrev = Unit(Sub(prev, v[k]));
        c.toNext = Unit(Sub(next, v[k]));
        c.nPrev = outward(prev, v[k]);
        c.nNext = outward(v[k], next);
        // Rounding can push the product of two unit vectors slightly past 1, where acos has no
        // value; hence the clamp.
        const float angle = std::acos(std::clamp(Dot(c.toPrev, c.toNext), -1.0f, 1.0f));
        // Corners sharper than 0.5 radians get a wider blend: the allowed difference 1 / delta
        // grows from 2 to at most 4 pixels.
        c.delta = std::clamp(angle, 0.25f, 0.5f);
        // At a straight corner the two directions cancel and the bisector is 0. Meet then fails,
        // the limit stays 0 and the corner never blends.
        bisector[k] = Unit(SpotPoint{c.toPrev.x + c.toNext.x, c.toPrev.y + c.toNext.y});
    }
    // A second pass, because each limit needs the bisectors of neighbouring corners as well.
    for (int32_t k = 0; k < n; ++k) {
        FrameCorner& c = corners[k];
        c.limit = 0.0f;
        SpotPoint at;
        if (n == 3) {
            // The incentre: where the bisectors of corners 0 and 1 meet.
            if (Meet(v[0], bisector[0], v[1], bisector[1], at)) c.limit = Length(Sub(at, c.v));
            continue;
        }
        float limit = std::numeric_limits<float>::infinity();
        bool any = false;
        for (int32_t other : {(k + 1) % n, (k + n - 1) % n})
            if (Meet(c.v, bisector[k], v[other], bisector[other], at)) {
                // For four corners the blend ends at the nearer of the two points where this
                // bisector meets those of its neighbours.
                limit = std::min(limit, Length(Sub(at, c.v)));
                any = true;
            }
        c.limit = any ? limit : 0.0f;
    }
    // Set last, once every corner record is complete.
    cornerCount = n;
}

SpotFrameRenderer::SpotFrameRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                                     const SpotFrameParams& params, int32_t bandCount)
    : BaseRenderer(host, keyFrame), fSource(source), fOutput(output), fParams(params), fBandCount(bandCount) {}

bool SpotFrameRenderer::Render() {
    // With nothing to draw the render counts as finished, not as stopped.
    if (!fSource.HasPixels() || !fOutput.HasPixels() || !fParams.shape) return true;
    return kivedges::RunBandPass<SpotFramePass>(GetHost(), fParams, fOutput, fBandCount, fParams, fSource, fOutput);
}

// ---------------------------------------------------------------- the effect

SpotFrameFilter::SpotFrameFilter() : KIVSpotFilter(CatalogueRowOf(kSpotFrameFilterId), Traits{}, FrameDefaults()) {
    DescribeClassOnce();
}

const EffectParamTable& SpotFrameFilter::GetEffectTable() { return Table(); }

const int32_t* SpotFrameFilter::GetCompactViewParamIds() { return kCompactIds; }

int32_t SpotFrameFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVSpotFilter::HandleUserChangedSupervisorParameter();
    if (!CanUpdateControls() || result != 0) return result;
    // The pass uses the ridge position only for the double style, so the control is disabled for
    // the single one.
    EnableParam(kBevelOffsetId, GetPopup(kFrameStyleId) == kDouble);
    return 0;
}

int32_t SpotFrameFilter::Render(EffectFrame& frame) { return RenderSpot<SpotFrameParams, SpotFrameRenderer>(frame); }

KIV_REGISTER_EFFECT(SpotFrameFilter, kSpotFrameFilterId);

}  // namespace SpotFrameFilterNS
KIV_END_DEPTH
