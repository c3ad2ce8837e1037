/*
 * Drives five distortion renderers from the progress of a wipe, so that a layer grows out of its
 * distortion and ends as the plain picture. For a frame, Animate reads the user's settings from
 * the key frame, bends them by the wipe phases and writes them back, and RunRenderer then builds
 * the renderer on that same key frame. The order matters, because the key frame carries the
 * animated values between the two. The pin wipe adds a last step, AfterRenderer, which shrinks the
 * finished picture near the start of the wipe. The tables share one builder that also describes
 * settings without showing them.
 */
#include "effects/transitions/DistortionWipes.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/distort/Lens.h"
#include "effects/distort/PowerPin.h"
#include "effects/distort/Slant.h"
#include "effects/distort/Spherize.h"
#include "effects/distort/Zozudore.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

namespace {

using kivtrans::Decls;

// A distortion wipe's table: head, animation rows, its own rows, then the
// band and shadow rows (the Zozudore Wipe's order) or the shadow and band
// rows; hidden settings are described without a row.
EffectParamTable DistortionWipeTable(const char* header, const Decls& own, const Decls& hidden, bool bandFirst) {
    // The shared row groups are built here and handed on by address, so these locals must outlive
    // the WipeTable call below.
    const Decls animation = kivtrans::WipeAnimationRows(), band = kivtrans::WipeBandRows(),
                shadow = kivtrans::DropShadowRows();
    EffectParamTable table = bandFirst ? kivtrans::WipeTable(header, {&animation, &own, &band, &shadow})
                                       : kivtrans::WipeTable(header, {&animation, &own, &shadow, &band});
    // A hidden setting has no row for the user to change, but it needs a description so that a
    // renderer asking for it finds a default. A two-part setting takes the following id for its
    // second part, as points do for their vertical coordinate.
    for (const kivparams::ParamDecl& h : hidden) {
        table.descriptions.push_back({uint32_t(h.row.id), h.description});
        if (h.hasSecond) table.descriptions.push_back({uint32_t(h.row.id + 1), h.second});
    }
    return table;
}

// The labels stay empty since no row is shown. The description is then replaced by one that
// carries just the default state as 1 or 0.
kivparams::ParamDecl HiddenCheckbox(int32_t id, bool on) {
    kivparams::ParamDecl decl = kivparams::Checkbox(id, "", "", on);
    decl.description = ChoiceDescription(on ? 1 : 0, kKindCheckbox);
    return decl;
}

// The "Percent Done" handle of the manual mode.
void PercentDoneHandle(bool manual, ContainerOverlay& overlay, float placement, int32_t anchorId) {
    // Outside manual mode no handle is added for the percentage.
    if (manual)
        overlay.AddSliderHandle(kPercentDoneId, kivtrans::kHandleRed, placement, anchorId, kFrameCentre);
}

}  // namespace

// ---------------------------------------------------------------- Zozudore Wipe

namespace ZozudoreWipeFilterNS {
using namespace ZozudoreFilterNS;

ZozudoreWipeFilter::ZozudoreWipeFilter() : DistortionWipe(CatalogueRowOf(kZozudoreWipeFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& ZozudoreWipeFilter::GetEffectTable() {
    using namespace kivparams;
    static const EffectParamTable kTable = DistortionWipeTable(
        "KIV Zozudore",
        {Slider(kHorizontalScaleId, "Horizontal Scale", {-2000, 2000}, {-300, 300}, 60, 1),
         Slider(kVerticalScaleId, "Vertical Scale", {-2000, 2000}, {-300, 300}, 60, 1),
         Checkbox(kLockScaleId, "Lock Scale", "", true), Slider(kTileSizeId, "Tile Size", {1, 200}, {1, 200}, 10, 1),
         kivdistort::Angle(kRotationId, "Rotation", 45.0f), Checkbox(kCutTilesId, "Cut Tiles", "", true)},
        {kivdistort::Undistort(), HiddenCheckbox(kCompositeId, false)}, true);
    return kTable;
}

const int32_t* ZozudoreWipeFilter::GetCompactViewParamIds() {
    // The horizontal scale stands five times in this view, as it always has.
    static const int32_t kIds[] = {kAnimationModeId, kSecondAnimationModeId, kPercentDoneId, kWipeReverseId,
                                   kAnimationTuningId, kHoldInId, kHoldOutId, kEaseInId, kEaseOutId, kViewEaseCurveId,
                                   kAnimationTuningEndId, kHorizontalScaleId, kHorizontalScaleId, kHorizontalScaleId,
                                   kHorizontalScaleId, kHorizontalScaleId, kVerticalScaleId, kLockScaleId,
                                   kTileSizeId, kRotationId, kCutTilesId, kTransitionMidpointId,
                                   kTransitionOverlapId, kDropShadowOnId, kDropShadowGroupId, kDropShadowColorId,
                                   kDropShadowStrengthId, kDropShadowDirectionId, kDropShadowDistanceId,
                                   kDropShadowSoftnessId, kDropShadowGroupEndId, -1};
    return kIds;
}

void ZozudoreWipeFilter::AddWipeHandles(ContainerOverlay& overlay) {
    PercentDoneHandle(IsManual(), overlay, 15.0f, -1);
    overlay.AddSliderHandle(kTileSizeId, kivtrans::kHandleGreen, -15.0f, -1, kFrameCentre);
    overlay.AddRotationHandle(kRotationId, 0.0f, kivtrans::kHandleBlue, 0, -1);
}

// The first factor, g1, scales the size up from nothing, and g2 then pulls it towards 100. From a
// scale of 60, g1 = 0.5 with g2 = 0 gives 30, g1 = 1 with g2 = 0.5 gives 80, and g2 = 1 gives 100
// whatever the user chose, negative scales included. The rotation unwinds over the whole progress
// instead: 45 degrees is 33.75 at a = 0.25 and 0 at a = 1.
void AnimateZozudore(KeyFrame& k, const kivtrans::WipePhases& f) {
    float h = k.GetFloat(kHorizontalScaleId);
    // With the lock on, the vertical slider is ignored and both axes start from the horizontal
    // scale. The copy is taken before h is scaled, so g1 is applied once to each axis.
    float v = k.GetInt(kLockScaleId) != 0 ? h : k.GetFloat(kVerticalScaleId);
    const float rotation = k.GetFloat(kRotationId);
    h *= f.g1;
    v *= f.g1;
    h += (100.0f - h) * f.g2;
    v += (100.0f - v) * f.g2;
    k.SetFloat(kHorizontalScaleId, h);
    k.SetFloat(kVerticalScaleId, v);
    k.SetFloat(kRotationId, (1.0f - f.a) * rotation);
}

void ZozudoreWipeFilter::Animate(const kivtrans::WipePhases& f) { AnimateZozudore(*GetKeyFrame(), f); }

bool ZozudoreWipeFilter::RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) {
    ZozudoreRenderer renderer(GetCurrentHost(), GetKeyFrame(), &layer, &target, nullptr);
    // The finisher must be in place before Render, because the renderer is to apply it to rows as
    // it produces them. The returned value tells the caller whether that happened.
    renderer.SetRowFinisher(rows);
    renderer.Render();
    return renderer.RowsFinished();
}

KIV_REGISTER_EFFECT(ZozudoreWipeFilter, kZozudoreWipeFilterId);
}  // namespace ZozudoreWipeFilterNS

// ---------------------------------------------------------------- Lens Wipe

namespace LensWipeFilterNS {
using namespace LensFilterNS;

LensWipeFilter::LensWipeFilter() : DistortionWipe(CatalogueRowOf(kLensWipeFilterId)) { DescribeClassOnce(); }

const EffectParamTable& LensWipeFilter::GetEffectTable() {
    using namespace kivparams;
    static const EffectParamTable kTable = DistortionWipeTable(
        CatalogueRowOf(kLensWipeFilterId).effectName,
        {kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f), Slider(kSizeId, "Size", {1, 500}, {1, 300}, 50, 1),
         Slider(kConvergenceId, "Convergence", {-2000, 1000}, {-300, 300}, 100, 1)},
        {kivdistort::Undistort()}, false);
    return kTable;
}

const int32_t* LensWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kCenterId, kSizeId, kConvergenceId, KIV_WIPE_VIEW_TAIL};
    return kIds;
}

void LensWipeFilter::AddWipeHandles(ContainerOverlay& overlay) {
    PercentDoneHandle(IsManual(), overlay, 15.0f, kCenterId);
    overlay.AddSliderHandle(kConvergenceId, kivtrans::kHandleBlue, -15.0f, kCenterId, kFrameCentre);
}

// As g2 runs from 0 to 1 the lens moves to the middle of the frame, its size goes to 102 and the
// undistort amount rises to 100. With size 50, centre x 0.2, g1 = 1 and g2 = 0.5, the renderer
// gets size 76, centre x 0.35 and undistort 50. The convergence is left as the user set it.
void AnimateLens(KeyFrame& k, const kivtrans::WipePhases& f) {
    const float s = k.GetFloat(kSizeId) * f.g1;
    const float cx = k.GetFloat(kCenterId), cy = k.GetFloat(kCenterId + 1);
    // This is written at each call, also as 0 when g2 is 0, so the default described for the
    // hidden setting has no say in the drawing.
    k.SetFloat(kivdistort::kUndistortParamId, 100.0f * f.g2);
    k.SetFloat(kCenterId, cx + (0.5f - cx) * f.g2);
    k.SetFloat(kCenterId + 1, cy + (0.5f - cy) * f.g2);
    k.SetFloat(kSizeId, s + (102.0f - s) * f.g2);
}

void LensWipeFilter::Animate(const kivtrans::WipePhases& f) { AnimateLens(*GetKeyFrame(), f); }

bool LensWipeFilter::RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) {
    LensRenderer renderer(GetCurrentHost(), GetKeyFrame(), &layer, &target, nullptr);
    renderer.SetRowFinisher(rows);
    renderer.Render();
    return renderer.RowsFinished();
}

KIV_REGISTER_EFFECT(LensWipeFilter, kLensWipeFilterId);
}  // namespace LensWipeFilterNS

// ---------------------------------------------------------------- Pin Wipe

namespace PinWipeFilterNS {
using namespace PowerPinFilterNS;

namespace {
// The order must match kFrameCorners below, since AnimatePin uses one index for both. Each id
// names the horizontal coordinate, and id + 1 the vertical one.
constexpr int32_t kCorners[4] = {kTopLeftId, kTopRightId, kBottomLeftId, kBottomRightId};
// The frame corners the pins settle on, in the order of kCorners.
constexpr float kFrameCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
}  // namespace

PinWipeFilter::PinWipeFilter() : DistortionWipe(CatalogueRowOf(kPinWipeFilterId)) { DescribeClassOnce(); }

const EffectParamTable& PinWipeFilter::GetEffectTable() {
    using namespace kivparams;
    // The corners start where the pin effect's do.
    static const EffectParamTable kTable = DistortionWipeTable(
        CatalogueRowOf(kPinWipeFilterId).effectName,
        {kivdistort::Point(kTopLeftId, "Top Left", 0.1f, 0.1f), kivdistort::Point(kTopRightId, "Top Right", 1.0f, 0.0f),
         kivdistort::Point(kBottomLeftId, "Bottom Left", 0.0f, 1.0f),
         kivdistort::Point(kBottomRightId, "Bottom Right", 1.0f, 1.0f),
         Slider(kPerspectiveId, "Perspective", {0, 100}, {0, 100}, 100, 1)},
        {HiddenCheckbox(kUnstretchId, false), HiddenCheckbox(kExpandOutputId, false),
         Slider(kFadeId, "Fade %", {0, 100}, {0, 100}, 10, 1), kivdistort::Undistort()},
        false);
    return kTable;
}

const int32_t* PinWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kTopLeftId, kTopRightId, kBottomLeftId, kBottomRightId, kPerspectiveId,
                                   KIV_WIPE_VIEW_TAIL};
    return kIds;
}

void PinWipeFilter::AddWipeHandles(ContainerOverlay& overlay) { PercentDoneHandle(IsManual(), overlay, 0.0f, -1); }

// Turns the percentage into a fraction, 100 into 1, and stores it back under the same id. It must
// run once for each fresh value, as a second pass would divide by 100 again.
void PinWipeFilter::BeforeProgress() { SetParamFloat(kPerspectiveId, ReadParamFloat(kPerspectiveId) * 0.01f); }

// Moves the four corners in two stages: out from their centroid while the progress is below G,
// then on to the frame corners once it is above S. The centroid is the mean of the user's corners
// before any move; the defaults give (2.1 / 4, 2.1 / 4) = (0.525, 0.525). It is returned with the
// fade point, for the collapse after rendering.
PinCollapse AnimatePin(KeyFrame& keyFrame, const kivtrans::WipePhases& f) {
    float x[4], y[4];
    PinCollapse c;
    c.cx = c.cy = 0.0f;
    for (int32_t i = 0; i < 4; ++i) {
        x[i] = keyFrame.GetFloat(kCorners[i]);
        y[i] = keyFrame.GetFloat(kCorners[i] + 1);
        c.cx += x[i] * 0.25f;
        c.cy += y[i] * 0.25f;
    }
    // The fade point is a share of the growth phase: 10 percent with G = 0.5 gives 0.05. The lower
    // bound of 0.0001 keeps it above zero for a fade of 0 as long as G is positive, which matters
    // because the collapse divides by it.
    c.t0 = std::max(keyFrame.GetFloat(kFadeId) * 0.01f, 0.0001f) * f.G;
    if (f.a < f.G) {
        // k is how far the corners are pulled in, 1 being all the way. With G = 0.5 and t0 = 0.05,
        // progress 0.25 gives k = 0.5, so a corner at x = 0.1 moves to 0.3125. Below t0, k is held
        // at 0.9, which keeps the pinned shape from degenerating to a point; the collapse takes
        // over from there. For a progress of zero or more, a < G also means that G isn't zero.
        const float k = f.a >= c.t0 ? (f.G - f.a) / f.G : (f.G - c.t0) / f.G;
        for (int32_t i = 0; i < 4; ++i) {
            x[i] += (c.cx - x[i]) * k;
            y[i] += (c.cy - y[i]) * k;
        }
    }
    // At g2 = 1 the pins sit exactly on the frame corners, whatever the user's positions were.
    if (f.a > f.S) {
        for (int32_t i = 0; i < 4; ++i) {
            x[i] += (kFrameCorners[i][0] - x[i]) * f.g2;
            y[i] += (kFrameCorners[i][1] - y[i]) * f.g2;
        }
    }
    for (int32_t i = 0; i < 4; ++i) {
        keyFrame.SetFloat(kCorners[i], x[i]);
        keyFrame.SetFloat(kCorners[i] + 1, y[i]);
    }
    return c;
}

// Sets the state that RunRenderer and AfterRenderer rely on, so it has to precede both in each
// frame. The comparison is strict: at a = t0 the collapse would scale by 1, so it is left out.
void PinWipeFilter::Animate(const kivtrans::WipePhases& f) {
    fCollapse = AnimatePin(*GetKeyFrame(), f);
    fCollapses = f.a < fCollapse.t0;
}

// Below the fade point the collapse changes the target after the renderer,
// so the rows are finished only above it.
bool PinWipeFilter::RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) {
    PowerPinRenderer renderer(GetCurrentHost(), GetKeyFrame(), &layer, &target, nullptr, 0, 0);
    renderer.SetRowFinisher(fCollapses ? nullptr : rows);
    renderer.Render();
    return renderer.RowsFinished();
}

void ScaleAboutPoint(Host* host, const XGWorld& picture, XGWorld& target, float px, float py, float scale) {
    // Written as a negated comparison so that a NaN scale is caught along with zero and negative
    // ones. The target is then cleared, and the reciprocal below is never taken of zero.
    if (!(scale > 0.0f)) {
        target.Fill(0u);
        return;
    }
    const WorldSampler sampler(picture, 0);
    const float inverse = 1.0f / scale;
    // Works backwards: for each output pixel it finds the point of the picture to sample. Source
    // positions can lie in rows other than the one being written, so picture and target must be
    // separate buffers.
    RunRows(host, picture, target, [&](const Pixel*, Pixel* out, int32_t width, int32_t y) {
        // The half pixel is added to measure from the pixel's centre and taken off again to return
        // to sample coordinates. With py = 50 and scale 0.5, row 30 reads from (30.5 - 50) x 2 +
        // 50 - 0.5 = 10.5, midway between two source rows.
        const float sy = (float(y) + 0.5f - py) * inverse + py - 0.5f;
        for (int32_t x = 0; x < width; ++x) {
            const float sx = (float(x) + 0.5f - px) * inverse + px - 0.5f;
            out[x] = sampler.SampleBilinearF(sx, sy);
        }
    });
}

void PinWipeFilter::AfterRenderer(XGWorld& target, const kivtrans::WipePhases& f) {
    if (!fCollapses) return;
    // Below the fade point the corners hold still and the pinned picture
    // shrinks to their centroid instead.
    const std::unique_ptr<PixWorld> copy = kivtrans::AllocateWorldLike(target);
    // The rendered picture is both source and destination of the scaling, so it is copied first.
    target.CopyTo(*copy);
    // The centroid is a fraction of the frame and is turned into pixels here. The scale rises from
    // 0 at the start, which clears the target, to nearly 1 just below the fade point, so there is
    // no jump when the corners begin to move. A progress of 0.02 with t0 = 0.05 gives 0.4.
    ScaleAboutPoint(GetCurrentHost(), *copy, target, fCollapse.cx * float(target.GetWidth()),
                    fCollapse.cy * float(target.GetHeight()), f.a / fCollapse.t0);
}

KIV_REGISTER_EFFECT(PinWipeFilter, kPinWipeFilterId);
}  // namespace PinWipeFilterNS

// ---------------------------------------------------------------- Slant Wipe

namespace SlantWipeFilterNS {
using namespace SlantFilterNS;

SlantWipeFilter::SlantWipeFilter() : DistortionWipe(CatalogueRowOf(kSlantWipeFilterId)) { DescribeClassOnce(); }

const EffectParamTable& SlantWipeFilter::GetEffectTable() {
    using namespace kivparams;
    static const EffectParamTable kTable = DistortionWipeTable(
        CatalogueRowOf(kSlantWipeFilterId).effectName,
        {Slider(kSlantId, "Slant", {-10000, 10000}, {-500, 500}, 70, 1),
         Slider(kWipeFloorId, "Floor", {-100, 200}, {-100, 200}, 100, 1),
         Slider(kHeightId, "Height", {-1000, 1000}, {-500, 500}, 100, 1)},
        {kivdistort::Undistort()}, false);
    return kTable;
}

const int32_t* SlantWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kWipeFloorId, kSlantId, kHeightId, KIV_WIPE_VIEW_TAIL};
    return kIds;
}

void SlantWipeFilter::AddWipeHandles(ContainerOverlay& overlay) {
    PercentDoneHandle(IsManual(), overlay, 15.0f, -1);
    overlay.AddSliderHandle(kSlantId, kivtrans::kHandleBlue, -15.0f, -1, kFrameCentre);
}

// The sliders hold percentages, while fractions are written back under the slant and height ids.
// Height 100 with g1 = 0.5 and g2 = 0 becomes 0.5, and g2 takes it to 1. The slant fades out with
// g2 alone: 70 becomes 0.7, then 0.35 at g2 = 0.5 and 0 at the end.
void AnimateSlant(KeyFrame& k, const kivtrans::WipePhases& f) {
    float h = k.GetFloat(kHeightId) * 0.01f * f.g1;
    h += (1.0f - h) * f.g2;
    const float s = k.GetFloat(kSlantId) * 0.01f * (1.0f - f.g2);
    const float floor = k.GetFloat(kWipeFloorId) * 0.01f;
    k.SetFloat(kSlantId, s);
    k.SetFloat(kHeightId, h);
    // The wipe's floor is a single slider, but the renderer's setting is a point, so the value
    // goes into its vertical half; 100 percent becomes 1. The floor isn't animated.
    k.SetFloat(kFloorId + 1, floor);
}

void SlantWipeFilter::Animate(const kivtrans::WipePhases& f) { AnimateSlant(*GetKeyFrame(), f); }

bool SlantWipeFilter::RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) {
    SlantRenderer renderer(GetCurrentHost(), GetKeyFrame(), &layer, &target, nullptr);
    renderer.SetRowFinisher(rows);
    renderer.Render();
    return renderer.RowsFinished();
}

KIV_REGISTER_EFFECT(SlantWipeFilter, kSlantWipeFilterId);
}  // namespace SlantWipeFilterNS

// ---------------------------------------------------------------- Spherize Wipe

namespace SpherizeWipeFilterNS {
using namespace SpherizeFilterNS;

SpherizeWipeFilter::SpherizeWipeFilter() : DistortionWipe(CatalogueRowOf(kSpherizeWipeFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& SpherizeWipeFilter::GetEffectTable() {
    using namespace kivparams;
    static const EffectParamTable kTable = DistortionWipeTable(
        CatalogueRowOf(kSpherizeWipeFilterId).effectName,
        {kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
         Checkbox(kWidthFollowsHeightId, "Width follows Height", "", true),
         Slider(kHeightId, "Height", {1, 1000}, {1, 500}, 50, 1), Slider(kWidthId, "Width", {1, 1000}, {1, 500}, 50, 1),
         Slider(kDepthId, "Depth %", {-100, 100}, {-100, 100}, 100, 1)},
        {HiddenCheckbox(kClipId, true), kivdistort::Undistort()}, false);
    return kTable;
}

const int32_t* SpherizeWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kCenterId, kWidthFollowsHeightId, kHeightId, kWidthId, kDepthId,
                                   KIV_WIPE_VIEW_TAIL};
    return kIds;
}

void SpherizeWipeFilter::AddWipeHandles(ContainerOverlay& overlay) {
    PercentDoneHandle(IsManual(), overlay, 0.0f, kCenterId);
    // When the width follows the height, one handle for the height is enough. Otherwise a two-axis
    // handle sets both.
    if (GetCheckbox(kWidthFollowsHeightId))
        overlay.AddSliderHandle(kHeightId, kivtrans::kHandleBlue, 30.0f, kCenterId, kFrameCentre);
    else
        overlay.AddXYSliderHandle(-1, kWidthId, kHeightId, kivtrans::kHandleBlue, -1000.0f, 0.0f, kCenterId);
    overlay.AddSliderHandle(kDepthId, kivtrans::kHandleGreen, -30.0f, kCenterId, kFrameCentre);
}

// Both dimensions grow with g1, so a height of 50 is 25 at g1 = 0.5; the width is scaled whether
// or not it follows the height. The depth isn't touched: the picture flattens through the
// undistort amount instead.
void AnimateSpherize(KeyFrame& k, const kivtrans::WipePhases& f) {
    k.SetFloat(kHeightId, k.GetFloat(kHeightId) * f.g1);
    k.SetFloat(kWidthId, k.GetFloat(kWidthId) * f.g1);
    // Up to and including S the undistort setting keeps the value already in the key frame. Past S
    // it follows g2, reaching 100 at g2 = 1.
    if (f.a > f.S) k.SetFloat(kivdistort::kUndistortParamId, 100.0f * f.g2);
}

void SpherizeWipeFilter::Animate(const kivtrans::WipePhases& f) { AnimateSpherize(*GetKeyFrame(), f); }

bool SpherizeWipeFilter::RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) {
    SpherizeRenderer renderer(GetCurrentHost(), GetKeyFrame(), &layer, &target, nullptr, true);
    renderer.SetRowFinisher(rows);
    renderer.Render();
    return renderer.RowsFinished();
}

KIV_REGISTER_EFFECT(SpherizeWipeFilter, kSpherizeWipeFilterId);
}  // namespace SpherizeWipeFilterNS

KIV_END_DEPTH
