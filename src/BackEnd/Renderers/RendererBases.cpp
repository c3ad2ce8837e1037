/*
 * Runs per-row, per-column or per-rectangle image passes over bands of a world, and works out crop
 * and drop-shadow geometry for the transform renderers. GenericXYProcess splits the height or
 * width into bands, gives each one a reusable GenericXYSequence job, and runs the jobs on a pool
 * or one after another on the calling thread; each job calls back into the one pass they share.
 * FillRowsInBands goes the same way, but its jobs draw row slices from a common counter. The shape
 * code reads its crop and shadow values from the key frame at each call, except the shadow extent,
 * which UpdateShadowExtent must store before GetShadowBounds and the extent getters mean anything.
 */
#include "BackEnd/Renderers/RendererBases.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

MultiProcessor* RenderPoolFor(Host* host) {
    if (!host) return GetSharedMPPool();
    if (!host->IsMultiProcessingAllowed()) return nullptr;
    return host->GetPool();
}

// With a limit of 64, 8 processors give 16 bands and 32 give 64, but 40 give 40, since 80 would
// pass the limit and the count falls back to one band per processor.
int32_t RenderBandsWanted(bool usePool, bool cpuBandsOnly) {
    if (!usePool) return 1;
    const int32_t processors = std::max(GetProcessorCount(), 1);
    const int32_t perProcessor = std::min(processors, kMaxBands);
    if (cpuBandsOnly) return perProcessor;
    return 2 * processors <= kMaxBands ? 2 * processors : perProcessor;
}

int32_t RenderThreadsForBands() {
    return std::min(std::min(std::max(GetProcessorCount(), 1), kMaxBands) + 1, kMaxBands);
}

// With 8 processors there are 9 threads and so 27 bands; from 22 threads upwards the limit takes
// over.
int32_t RenderBandsForEveryThread() { return std::min(3 * RenderThreadsForBands(), kMaxBands); }

void FillRowsInBands(Host* host, XGWorld& world, uint32_t colour) {
    if (!world.HasPixels()) return;
    const int32_t height = world.GetHeight();
    const int32_t width = world.GetWidth();
    if (height <= 0 || width <= 0) return;
    // Slices in memory order: the last rows first where the rows run upwards.
    const bool upwards = world.GetRow(0).step < 0;
    // A job loops until the shared counter runs out, so the whole world is filled even when only
    // one job runs, as happens without a pool.
    RunJobsOnRowSlices(host, nullptr, world, height, RenderThreadsForBands(), [&](RowSlices& slices) {
        int32_t first = 0, end = 0;
        while (slices.Take(first, end)) {
            // A slice counts rows in pass order, so on an upward world it is mirrored: with height
            // 100, slice [0, 10) becomes rows 90 to 99, passed as top 90 and exclusive bottom 100.
            const int32_t top = upwards ? height - end : first;
            const int32_t bottom = upwards ? height - first : end;
            world.FillRect(MakeRect(int16_t(top), 0, int16_t(bottom), int16_t(width)), colour);
        }
    });
}

BaseRenderer::~BaseRenderer() = default;

// ---------------------------------------------------------------- params

BaseGenericXYParams::BaseGenericXYParams() { SetScales(1.0f, 1.0f, 1.0f, 1.0f); }

BaseGenericXYParams::BaseGenericXYParams(int32_t xNumerator, int32_t xDenominator, int32_t yNumerator,
                                         int32_t yDenominator, float pixelAspect, float fieldScale) {
    auto fraction = [](int32_t n, int32_t d) { return n > 0 && d > 0 ? float(n) / float(d) : 1.0f; };
    SetScales(fraction(xNumerator, xDenominator), fraction(yNumerator, yDenominator), pixelAspect, fieldScale);
}

BaseGenericXYParams::BaseGenericXYParams(Host& host) { SetScalesFromHost(host); }

BaseGenericXYParams::~BaseGenericXYParams() = default;

void BaseGenericXYParams::SetScales(float downsampleX, float downsampleY, float pixelAspect, float fieldScale) {
    // Replacing zero, negative, infinite and NaN inputs by 1 here keeps them out of the
    // reciprocals below.
    auto positive = [](float v) { return std::isfinite(v) && v > 0.0f ? v : 1.0f; };
    fDownsampleX = positive(downsampleX);
    fDownsampleY = positive(downsampleY);
    fInvPixelAspect = 1.0f / positive(pixelAspect);
    fFieldScale = positive(fieldScale);
    // The combined scales must follow the four factors they are built from. A downsample of 0.5
    // with a pixel aspect of 2 gives fScaleX 0.25 and fInvScaleX 4.
    fScaleX = fInvPixelAspect * fDownsampleX;
    fScaleY = fFieldScale * fDownsampleY;
    fInvScaleX = 1.0f / fScaleX;
    fInvScaleY = 1.0f / fScaleY;
}

void BaseGenericXYParams::SetScalesFromHost(Host& host) {
    float dx, dy;
    int32_t xn = 1, xd = 1, yn = 1, yd = 1;
    if (host.HasDownsampleFractions()) {
        host.GetDownsample(xn, xd, yn, yd);
        dx = xn > 0 && xd > 0 ? float(xn) / float(xd) : 1.0f;
        dy = yn > 0 && yd > 0 ? float(yn) / float(yd) : 1.0f;
    } else {
        dx = host.GetDownsampleX();
        dy = host.GetDownsampleY();
    }
    SetScales(dx, dy, host.GetPixelAspect(), host.GetFieldScale());
}

// ---------------------------------------------------------------- pass

BaseGenericXYPass::~BaseGenericXYPass() = default;
// The defaults draw nothing, so a pass overrides just the method its mode calls; run in another
// mode, it leaves the world untouched.
void BaseGenericXYPass::RenderRow(int32_t, int32_t) {}
void BaseGenericXYPass::RenderColumn(int32_t, int32_t) {}
void BaseGenericXYPass::RenderRect(const Rect&, int32_t) {}

// ---------------------------------------------------------------- band job

void GenericXYSequence::Setup(int32_t first, int32_t last, BaseGenericXYPass* pass, bool usePool, Host* host,
                              int32_t mode, int32_t band, XGWorld* world) {
    SetLines(first, last);
    // Jobs are kept from one pass to the next, so an abort left from an earlier pass has to be
    // cleared.
    fAborted = false;
    fPass = pass;
    fUsePool = usePool;
    fHost = host;
    fMode = mode;
    fBandIndex = band;
    fWorld = world;
}

void GenericXYSequence::Run() {
    if (!fPass) return;
    if (fMode == kXYRows || fMode == kXYColumns) {
        // Rows that do not depend on each other go in memory order.
        const bool upward = fMode == kXYRows && fPass->RowsInAnyOrder() && fWorld && fWorld->HasPixels() &&
                            fWorld->IsBottomUp();
        const int32_t count = fLastLine - fFirstLine + 1;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t line = upward ? fLastLine - i : fFirstLine + i;
            // Pooled bands see a cancel through the waiting thread instead.
            if (!fUsePool && (line & 31) == 0 && fHost && fHost->ReportProgress(0, 0, false)) {
                fAborted = true;
                return;
            }
            if (fMode == kXYColumns)
                fPass->RenderColumn(line, fBandIndex);
            else
                fPass->RenderRow(line, fBandIndex);
        }
        return;
    }
    const int32_t width = fWorld ? fWorld->GetWidth() : 0;
    const int32_t height = fWorld ? fWorld->GetHeight() : 0;
    if (fMode == kXYRowRects)
        fPass->RenderRect(MakeRect(int16_t(fFirstLine), 0, int16_t(fLastLine + 1), int16_t(width)), fBandIndex);
    else
        fPass->RenderRect(MakeRect(0, int16_t(fFirstLine), int16_t(height), int16_t(fLastLine + 1)), fBandIndex);
}

// ---------------------------------------------------------------- process

GenericXYProcess::GenericXYProcess(Host* host, const BaseGenericXYParams* params, XGWorld* world,
                                   bool cpuBandsOnly, int32_t bandCount)
    : HostDependent(host), fWorld(world), fParams(params) {
    fUsePool = RenderPoolFor(host) != nullptr;
    if (!fUsePool)
        fWantedBands = 1;
    else
        fWantedBands = bandCount > 0 ? std::min(bandCount, kMaxBands) : RenderBandsWanted(true, cpuBandsOnly);
}

GenericXYProcess::~GenericXYProcess() = default;

// The pass is borrowed, not owned, and its pointer stays stored afterwards, so it must still exist
// if Run is called again directly.
void GenericXYProcess::Process(BaseGenericXYPass* pass, int32_t mode) {
    fPass = pass;
    fMode = mode;
    Run();
}

void GenericXYProcess::Run() {
    if (fHost && fHost->ReportProgress(0, 0, false)) return;
    fAborted = false;
    if (!fPass || !fWorld) return;
    const bool columns = fMode == kXYColumns || fMode == kXYColumnRects;
    SplitLines(columns ? fWorld->GetWidth() : fWorld->GetHeight(), fWantedBands, 0, false);
    // With no bands there is no job to set up, and the read of jobs[0] at the end would have
    // nothing behind it.
    if (fBandCount <= 0) return;
    MultiProcessor* pool = PoolForBands(fUsePool ? RenderPoolFor(fHost) : nullptr, fBandCount);
    // The jobs are told what really happens in this run, not what fUsePool says: if no pool comes
    // back for this band count, they run inline and must ask the host about a cancel themselves.
    const bool usePool = pool != nullptr;
    // The array only grows. After a run of 16 bands, one of 9 reuses the first 9 jobs, and Setup
    // overwrites their old state before any of them starts.
    if (fJobCapacity < fBandCount) {
        fJobs = std::make_unique<GenericXYSequence[]>(size_t(fBandCount));
        fJobCapacity = fBandCount;
    }
    GenericXYSequence* const jobs = fJobs.get();
    for (int32_t i = 0; i < fBandCount; ++i)
        jobs[size_t(i)].Setup(fFirstLine[i], fLastLine[i], fPass, usePool, fHost, fMode, i, fWorld);
    if (usePool) {
        pool->RunCycleOrThrow(fBandCount, [jobs](int32_t i) { return &jobs[size_t(i)]; }, fHost);
    } else {
        for (int32_t i = 0; i < fBandCount; ++i) jobs[size_t(i)].Run();
    }
    fAborted = jobs[0].IsAborted();
}

// ---------------------------------------------------------------- transform bases

BaseMatrixRenderer::~BaseMatrixRenderer() = default;

// The 0 returned without a key frame means no crop, and makes HasShadow false through the opacity.
float BaseMatrixRenderer::Param(uint32_t id) const { return fKeyFrame ? fKeyFrame->GetFloat(id) : 0.0f; }

BaseShapeRenderer::BaseShapeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* world)
    : BaseMatrixRenderer(host, keyFrame), fWorld(world) {}

BaseShapeRenderer::BaseShapeRenderer(Host* host, KeyFrame* keyFrame, const Matrix4& matrix, XGWorld* world)
    : BaseMatrixRenderer(host, keyFrame, matrix), fWorld(world) {}

BaseShapeRenderer::~BaseShapeRenderer() = default;

void BaseShapeRenderer::OffsetPoints(ShapePoint* points, int32_t count) {
    // The last factor is 1/180, turning degrees into radians. Angle 90 with distance 10 and
    // downsample 0.5 moves points down by 5, or by 2.5 while fields render, and sideways by
    // practically nothing.
    const float angle = 3.1415927f * Param(kShapeShadowAngleId) * 0.0055555557f;
    const float distance = Param(kShapeShadowDistanceId);
    const float s = fHost ? GetDownsampleX() : 1.0f;
    const float fieldFlag = fHost && fHost->IsRenderingFields() ? 1.0f : 0.0f;
    const float dv = s * std::sin(angle) * distance / (1.0f + fieldFlag);
    const float dh = s * std::cos(angle) * distance;
    for (int32_t i = 0; i < count; ++i) {
        points[i].v += dv;
        points[i].h += dh;
    }
}

// Position is not compared, only size, so a move by whole pixels needs no resampling: a 100 wide
// rectangle placed at 20 to 120 passes, while one at 20.5 does not. A mirrored shape has a
// negative width or height here and so returns true.
bool BaseShapeRenderer::NeedsResampling(const ShapePoint c[4], const ShapeRect& rect) const {
    auto whole = [](float v) { return std::floor(v) == v; };
    const bool axisAligned = c[0].v == c[1].v && c[2].v == c[3].v && c[0].h == c[3].h && c[1].h == c[2].h;
    if (!axisAligned) return true;
    // Corners 0 and 2 are enough, because the alignment test has shown that the other two share
    // their coordinates.
    if (!whole(c[0].v) || !whole(c[0].h) || !whole(c[2].v) || !whole(c[2].h)) return true;
    if (!whole(rect.left) || !whole(rect.top) || !whole(rect.right) || !whole(rect.bottom)) return true;
    const float width = c[2].h - c[0].h;
    const float height = c[2].v - c[0].v;
    return width != rect.right - rect.left || height != rect.bottom - rect.top;
}

bool BaseShapeRenderer::HasShadow() const {
    return Param(kShapeShadowOffId) == 0.0f && Param(kShapeShadowEnableAId) != 0.0f &&
           Param(kShapeShadowEnableBId) != 0.0f && Param(kShapeShadowOpacityId) != 0.0f &&
           Param(kShapeShadowDistanceId) != 0.0f;
}

// Both amounts of an axis come from the uncropped size, so their order does not matter. A width of
// 101 with a left crop of 0.25 moves the left edge by 25, where ApplyCrop moves it by 25.25.
Rect BaseShapeRenderer::CropRect(const Rect& rect) const {
    const int32_t width = rect.Width();
    const int32_t height = rect.Height();
    Rect out = rect;
    out.left = int16_t(rect.left + int32_t(float(width) * Param(kShapeCropLeftId)));
    out.right = int16_t(rect.right - int32_t(float(width) * Param(kShapeCropRightId)));
    out.top = int16_t(rect.top + int32_t(float(height) * Param(kShapeCropTopId)));
    out.bottom = int16_t(rect.bottom - int32_t(float(height) * Param(kShapeCropBottomId)));
    return out;
}

void BaseShapeRenderer::ApplyCrop(const Rect& rect, ShapeRect& out) const {
    const float width = float(rect.Width());
    const float height = float(rect.Height());
    out.left = float(rect.left) + width * Param(kShapeCropLeftId);
    out.top = float(rect.top) + height * Param(kShapeCropTopId);
    out.right = float(rect.right) - width * Param(kShapeCropRightId);
    out.bottom = float(rect.bottom) - height * Param(kShapeCropBottomId);
}

// Only the sizes of the two rectangles count; the result is relative to a source starting at 0, 0.
// A source 100 wide and a destination 60 wide give left 20 and right 80.
void BaseShapeRenderer::CornerPoints(ShapePoint out[4], const Rect& source, const Rect& destination,
                                     int32_t cropOptions) const {
    const float fieldFactor = fHost && fHost->IsRenderingFields() ? 2.0f : 1.0f;
    const float heightA = float(source.Height()) * fieldFactor;
    const float heightB = float(destination.Height()) * fieldFactor;
    const float widthA = float(source.Width());
    const float widthB = float(destination.Width());
    float top = (heightA - heightB) / 2.0f;
    float bottom = (heightA + heightB) / 2.0f;
    float left = (widthA - widthB) / 2.0f;
    float right = (widthA + widthB) / 2.0f;
    if (cropOptions & kCornerCrop) {
        const bool fractional = (cropOptions & kCornerFractionalCrop) != 0;
        // The crop is taken from the destination's size: in that example a left crop of 0.26 is
        // 15.6, so left becomes 35, or 35.6 with kCornerFractionalCrop. That option has no effect
        // without kCornerCrop.
        auto amount = [fractional](float v) { return fractional ? v : std::trunc(v); };
        const float width = right - left;
        const float height = bottom - top;
        left += amount(width * Param(kShapeCropLeftId));
        right -= amount(width * Param(kShapeCropRightId));
        top += amount(height * Param(kShapeCropTopId));
        bottom -= amount(height * Param(kShapeCropBottomId));
    }
    out[0] = {top, left};
    out[1] = {top, right};
    out[2] = {bottom, right};
    out[3] = {bottom, left};
}

void BaseShapeRenderer::ShadowCorners(const Rect& rect, ShapePoint corners[4], int32_t orientation) const {
    const float width = float(rect.Width());
    const float height = float(rect.Height());
    const float top = float(rect.top) + height * Param(kShapeCropTopId);
    const float bottom = float(rect.top) + height * (1.0f - Param(kShapeCropBottomId));
    const float left = float(rect.left) + width * Param(kShapeCropLeftId);
    const float right = float(rect.left) + width * (1.0f - Param(kShapeCropRightId));
    const ShapePoint a{top, left}, b{top, right}, c{bottom, right}, d{bottom, left};
    // Each row lists which corner goes to each output slot. Row 1 swaps left and right, 2 swaps
    // top and bottom, 3 does both, and 4 and 5 shift the cycle by one corner in opposite
    // directions. An orientation outside 0 to 5 uses row 0.
    static constexpr int kOrder[6][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0},
                                         {2, 3, 0, 1}, {3, 0, 1, 2}, {1, 2, 3, 0}};
    const ShapePoint abcd[4] = {a, b, c, d};
    const int (&order)[4] = kOrder[orientation >= 1 && orientation <= 5 ? orientation : 0];
    for (int i = 0; i < 4; ++i) corners[i] = abcd[order[i]];
}

void BaseShapeRenderer::UpdateShadowExtent() {
    ShapePoint extent{0.0f, 0.0f};
    // Sending the origin through the virtual OffsetPoints yields the bare offset, and keeps the
    // extent in step with a subclass that overrides it.
    OffsetPoints(&extent, 1);
    fShadowV = extent.v;
    fShadowH = extent.h;
    // An extent of 2.3 gives -3, rounded away from zero to cover the partly touched pixel; an
    // extent of -2.3 gives 0.
    fShadowOffsetV = fShadowV > 0.0f ? -int32_t(std::ceil(fShadowV)) : 0;
    fShadowOffsetH = fShadowH > 0.0f ? -int32_t(std::ceil(fShadowH)) : 0;
}

Rect BaseShapeRenderer::GetShadowBounds() const {
    const int32_t height = fWorld ? fWorld->GetHeight() : 0;
    const int32_t width = fWorld ? fWorld->GetWidth() : 0;
    // The absolute value makes the bounds grow equally for either shadow direction. The 0.001
    // pushes whole extents to the next pixel: 5 adds 6 rows, and even 0 adds 1.
    const int32_t bottom = height + int32_t(std::ceil(std::fabs(fShadowV) + 0.001f));
    const int32_t right = width + int32_t(std::ceil(std::fabs(fShadowH) + 0.001f));
    // Rect holds 16-bit edges, so larger sizes are capped at 32767 before the cast instead of
    // wrapping to negative.
    return MakeRect(0, 0, int16_t(std::min(bottom, 32767)), int16_t(std::min(right, 32767)));
}

KIV_END_DEPTH
