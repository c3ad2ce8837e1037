/*
 * Draws a source picture into one quad, or into several whose results are averaged as sub-frames.
 * Prepare loads the corners, builds the projection where needed and classifies the shape, and
 * Render picks a route from that. A single right-angled quad goes straight to a rectangle
 * resample; other shapes get a projection and per-row spans that limit the work. Points hold the
 * row first and the column second throughout. Render returns false when it draws nothing and
 * throws an integer code when the process was aborted.
 */
#include "imaging/resample/PolygonBlur.h"

#include <algorithm>
#include <cmath>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Sampling/Geometry.h"
#include "BackEnd/Utilities/Matrix4.h"
#include "imaging/process/ResampleProcess.h"
#include "imaging/resample/PolygonMatrix.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kCancelled = 517;

bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

// Limited before the cast, because converting an out-of-range floating value to an integer is
// undefined. Corners far outside the picture saturate at the 16-bit limits.
int16_t ToInt16(double v) { return int16_t(std::clamp(v, -32768.0, 32767.0)); }

// The box of four points rounded outwards.
Rect OuterBox(const PolygonPoint p[4]) {
    float top = p[0].first, bottom = top, left = p[0].second, right = left;
    for (int i = 1; i < 4; ++i) {
        top = std::min(top, p[i].first);
        bottom = std::max(bottom, p[i].first);
        left = std::min(left, p[i].second);
        right = std::max(right, p[i].second);
    }
    // Rows 1.2 to 3.7 become 1 to 4, so partly touched rows and columns stay inside the box.
    Rect r;
    r.top = ToInt16(std::floor(top));
    r.left = ToInt16(std::floor(left));
    r.bottom = ToInt16(std::ceil(bottom));
    r.right = ToInt16(std::ceil(right));
    return r;
}

}  // namespace

// Returns 0 for an upright rectangle whose first side runs along a row, 1 when it runs along a
// column, 2 for a rotated shape with right angles and 3 for anything else. The angle tolerance is
// in radians, the axis tolerance in pixels.
int32_t ClassifyQuad(const PolygonPoint p[4], float angleTolerance, float axisTolerance) {
    // Edges 01 and 23 horizontal, 12 and 30 vertical, or the other way round.
    const bool rowsFirst = Near(p[0].first, p[1].first, axisTolerance) && Near(p[2].first, p[3].first, axisTolerance) &&
                           Near(p[1].second, p[2].second, axisTolerance) && Near(p[3].second, p[0].second, axisTolerance);
    if (rowsFirst) return 0;
    const bool columnsFirst = Near(p[0].second, p[1].second, axisTolerance) &&
                              Near(p[2].second, p[3].second, axisTolerance) &&
                              Near(p[1].first, p[2].first, axisTolerance) && Near(p[3].first, p[0].first, axisTolerance);
    if (columnsFirst) return 1;
    for (int i = 0; i < 4; ++i) {
        const PolygonPoint& a = p[(i + 3) % 4];
        const PolygonPoint& b = p[i];
        const PolygonPoint& c = p[(i + 1) % 4];
        const double u0 = double(b.first) - a.first, u1 = double(b.second) - a.second;
        const double v0 = double(c.first) - b.first, v1 = double(c.second) - b.second;
        const double lu = std::hypot(u0, u1), lv = std::hypot(v0, v1);
        // A side of length 0 has no direction, so its angle cannot be tested and the shape counts
        // as general.
        if (lu == 0.0 || lv == 0.0) return 3;
        // Rounding can push the cosine just past 1, where acos gives no number, hence the clamp.
        // The angle has no sign, so both winding directions pass.
        const double turn = std::acos(std::clamp((u0 * v0 + u1 * v1) / (lu * lv), -1.0, 1.0));
        if (std::fabs(turn - M_PI / 2.0) > angleTolerance) return 3;
    }
    return 2;
}

PolygonBlur::PolygonBlur(int32_t descriptorId, Host* host, XGWorld& destination, const PolygonBlurSettings& settings,
                         bool prepareNow, bool forceMatrix)
    : HostDependent(host), fDescriptorId(descriptorId), fDestination(destination), fSettings(settings) {
    fMultiple = settings.multiple;
    fMode = settings.mode;
    fSubFrames = settings.subFrames;
    // The count indexes the fixed corner arrays, so it is limited here once and the loops below
    // rely on it.
    fPolygonCount = std::clamp(settings.polygonCount, 1, kMaxPolygons);
    fPolygonTransforms = settings.polygonTransforms;
    fLightCount = settings.lightCount;
    if (settings.transform) {
        // The transform is copied, so later changes to the caller's matrix have no effect on this
        // object.
        fTransform = std::make_unique<Matrix4>(*settings.transform);
    }
    // Without prepareNow the corners are not loaded here, so Prepare or Reconfigure has to run
    // before Render.
    if (prepareNow) Prepare(settings.sourcePoints, destination, forceMatrix);
}

PolygonBlur::~PolygonBlur() = default;

// Creates the transform on first use. Its presence matters elsewhere: IsFacing treats a missing
// transform as facing.
Matrix4& PolygonBlur::EnsureTransform() {
    if (!fTransform) fTransform = std::make_unique<Matrix4>(fDescriptorId, GetHost());
    return *fTransform;
}

void PolygonBlur::SetupCorners(const PolygonPoint* sourcePoints, const XGWorld& world) {
    if (!fMultiple || !fSettings.polygonCorners) {
        // With no destination points given, the corners already in place are kept.
        if (fSettings.destinationPoints) std::copy_n(fSettings.destinationPoints, 4, fCorners[0].points);
        fMultiplePrepared = false;
        // Per-polygon transforms belong to the multiple mode; clearing them stops later steps from
        // indexing them for a single polygon.
        fPolygonTransforms = nullptr;
    } else {
        for (int32_t i = 0; i < fPolygonCount; ++i) fCorners[i] = fSettings.polygonCorners[i];
        fMultiplePrepared = true;
    }
    // The first polygon doubles as the single-polygon quad that Classify, Render and the
    // projection use.
    std::copy_n(fCorners[0].points, 4, fDestinationPoints);
    if (sourcePoints) {
        std::copy_n(sourcePoints, 4, fSourceCorners);
    } else {
        // The default is the whole picture, clockwise from the top left.
        const float w = float(world.GetWidth());
        const float h = float(world.GetHeight());
        fSourceCorners[0] = {0.0f, 0.0f};
        fSourceCorners[1] = {0.0f, w};
        fSourceCorners[2] = {h, w};
        fSourceCorners[3] = {h, 0.0f};
    }
    // Stored as left, top, right, bottom from two opposite corners, rounded to the nearest pixel:
    // 10.5 becomes 11. The rectangle route reads this box, while the projections use the exact
    // corners.
    fSourceBox[0] = std::floor(fSourceCorners[0].second + 0.5f);
    fSourceBox[1] = std::floor(fSourceCorners[0].first + 0.5f);
    fSourceBox[2] = std::floor(fSourceCorners[2].second + 0.5f);
    fSourceBox[3] = std::floor(fSourceCorners[2].first + 0.5f);
}

std::unique_ptr<PolygonMatrix> PolygonBlur::MakeMatrix() const { return std::make_unique<PolygonMatrix>(); }

// Corners must be loaded before the matrix is set up, because Setup reads both point sets. Any
// earlier projection is dropped first, so a stale one cannot be used by Render.
void PolygonBlur::Prepare(const PolygonPoint* sourcePoints, const XGWorld& world, bool forceMatrix) {
    SetupCorners(sourcePoints, world);
    fProjection.reset();
    // A flat polygon gets no projection here unless forced. Render builds it later if the shape
    // turns out not to be a rectangle.
    if (forceMatrix || !fSettings.flat) {
        fProjection = MakeMatrix();
        fProjection->Setup(fDestinationPoints, fSourceCorners, &EnsureTransform(), this, GetHost(),
                           fDestination.GetBounds());
    }
    Classify();
}

// Tells whether a quad has folded into a line. It finds the shortest side and compares the
// directions of the two sides that follow it; a difference near 0 or 180 degrees means that they
// are parallel.
bool PolygonBlur::IsCollapsed(const Matrix4& transform) const {
    const float* cached = transform.GetCachedValues();
    if (cached[0] < 0.001f || cached[1] < 0.001f) return false;
    const PolygonPoint* p = fCorners[0].points;
    int32_t shortest = 0;
    double best = 0.0;
    for (int32_t i = 0; i < 4; ++i) {
        const PolygonPoint& a = p[i];
        const PolygonPoint& b = p[(i + 1) % 4];
        const double len = std::hypot(double(b.first) - a.first, double(b.second) - a.second);
        // The first side is taken unconditionally, and on equal lengths the earlier side wins.
        if (i == 0 || len < best) {
            best = len;
            shortest = i;
        }
    }
    auto angle = [&](int32_t from) {
        const PolygonPoint& a = p[from % 4];
        const PolygonPoint& b = p[(from + 1) % 4];
        const double dFirst = double(b.first) - a.first, dSecond = double(b.second) - a.second;
        if (dSecond == 0.0) return dFirst >= 0.0 ? M_PI / 2.0 : -M_PI / 2.0;
        return std::atan2(dFirst, dSecond);
    };
    const double difference = (angle(shortest + 1) - angle(shortest + 2)) * 180.0 / M_PI;
    // Directions of 45 and -134.5 degrees differ by 179.5, which is within one degree of 180 and
    // counts as collapsed.
    return std::fabs(difference) <= 1.0 || std::fabs(std::fabs(difference) - 180.0) <= 1.0;
}

void PolygonBlur::Classify() {
    if (!fMultiplePrepared) {
        // Rotated right-angled quads count as rectangles too; only class 3 does not.
        fRectangle = ClassifyQuad(fDestinationPoints, 1e-4f, 0.001f) != 3;
        return;
    }
    fRectangle = false;
    for (int32_t i = 0; i < fPolygonCount; ++i) {
        // One general or collapsed polygon is enough to leave the flag false for the whole set.
        if (ClassifyQuad(fCorners[i].points, 1e-4f, 0.001f) == 3) return;
        if (fPolygonTransforms && IsCollapsed(fPolygonTransforms[i])) return;
    }
    fRectangle = true;
}

// Computes the depth of a point under the object matrix and compares it with the eye's distance.
// With a focal length of 100, a depth of -50 is in front of the eye and -150 is behind it.
bool PolygonBlur::IsFacing(const PolygonPoint& point) const {
    if (!fTransform) return true;
    const Matrix4Data& m = fTransform->GetMatrix(Matrix4::kObject);
    const float* offset = fTransform->GetOriginOffset();
    const float z = (point.first + offset[0]) * fTransform->GetVerticalFactor() * m[1][2] +
                    (point.second + offset[1]) * m[0][2] + m[3][2];
    return z > -fTransform->GetFocal();
}

// Gives each row the columns of the quad's outer box. With add set, the span is joined to the one
// already there: 2 to 5 and 8 to 10 become 2 to 10, gap included. Without it, rows outside the box
// are cleared, so the arrays may hold old values.
void PolygonBlur::BoxSpans(const PolygonPoint points[4], uint8_t* flags, int32_t* firsts, int32_t* ends,
                           bool add) const {
    const int32_t h = fDestination.GetHeight(), w = fDestination.GetWidth();
    const Rect box = OuterBox(points);
    for (int32_t r = 0; r < h; ++r) {
        // The bottom row is included, so the box covers one row more than a half-open range would.
        const bool on = box.top <= r && r <= box.bottom && box.right >= 0 && box.left <= w;
        if (!on) {
            if (!add) flags[r] = 0, firsts[r] = 0, ends[r] = 0;
            continue;
        }
        const int32_t first = std::max<int32_t>(box.left, 0), end = std::min<int32_t>(box.right, w);
        if (add && flags[r]) {
            firsts[r] = std::min(firsts[r], first);
            ends[r] = std::max(ends[r], end);
        } else {
            flags[r] = 1;
            firsts[r] = first;
            ends[r] = end;
        }
    }
}

bool PolygonBlur::Render(const XGWorld& source) {
    // These steps change the object, so a second Render starts from the reduced mode. The route
    // below depends on fMultiplePrepared, which they leave alone.
    if ((fMode == 0 || fMode == 4) && fSubFrames == 0) fMultiple = false;
    if (!fMultiple) {
        if (fMode != 4) fMode = 0;
        fSubFrames = 0;
    }
    if (fMode == 4) fMode = 0;
    if (!fDestination.HasPixels() || !source.HasPixels()) return false;
    if (fRectangle && !fMultiplePrepared) {
        // One corner stands for the whole quad in this test; a flat polygon has no depth and skips
        // it.
        if (!fSettings.flat && !IsFacing(fDestinationPoints[0])) return false;
        float minR = fDestinationPoints[0].first, maxR = minR, minC = fDestinationPoints[0].second, maxC = minC;
        for (const PolygonPoint& p : fDestinationPoints) {
            minR = std::min(minR, p.first);
            maxR = std::max(maxR, p.first);
            minC = std::min(minC, p.second);
            maxC = std::max(maxC, p.second);
        }
        // Measured on the outer box. A quad this small would contribute nothing visible and is
        // reported as not drawn.
        if ((maxR - minR) * (maxC - minC) < 0.005f) return false;
        // Row and column alternate in this flat array. The settings keep pointers to it and to the
        // edge options, so both must stay in scope until the process has run.
        float corners[8];
        for (int i = 0; i < 4; ++i) {
            corners[2 * i] = fDestinationPoints[i].first;
            corners[2 * i + 1] = fDestinationPoints[i].second;
        }
        ResampleSettings settings;
        settings.corners = corners;
        settings.sourceRect = kivgeom::QuadRect{fSourceBox[0], fSourceBox[1], fSourceBox[2], fSourceBox[3]};
        settings.samplingMode = fMode;
        // Boxes are kept inside the source's right and bottom edges, so an
        // enlarged picture does not fade there.
        ResampleEdgeOptions edges;
        edges.mapperOption = 1;
        settings.edges = &edges;
        ResampleProcess process(GetHost(), fDestination, source, settings);
        // The spans have to be set before Run, since they limit which pixels it visits.
        process.SetRectSpans(OuterBox(fDestinationPoints));
        process.Run();
        if (process.IsAborted()) throw int32_t(kCancelled);
        return true;
    }
    if (fMultiplePrepared) return RenderPolygons(source);

    // One polygon through its projection object.
    if (!fProjection) {
        fProjection = MakeMatrix();
        // Passes the transform as it stands, possibly null, whereas Prepare creates one.
        fProjection->Setup(fDestinationPoints, fSourceCorners, fTransform.get(), this, GetHost(),
                           fDestination.GetBounds());
    }
    const int32_t h = fDestination.GetHeight(), w = fDestination.GetWidth();
    std::vector<uint8_t> flags(size_t(h), 0);
    std::vector<int32_t> firsts(size_t(h), 0), ends(size_t(h), 0);
    BoxSpans(fDestinationPoints, flags.data(), firsts.data(), ends.data(), false);
    // Some projections cannot be bounded by the corner box and need the whole picture. For the
    // others the box is cut at the horizon first and then narrowed to the quad's own edges.
    if (fProjection->NeedsFullSpans()) {
        std::fill(flags.begin(), flags.end(), uint8_t(1));
        std::fill(firsts.begin(), firsts.end(), 0);
        std::fill(ends.begin(), ends.end(), w);
    } else {
        fProjection->ClipSpansToHorizon(flags.data(), firsts.data(), ends.data(), h, w);
        fProjection->ScanQuad(flags.data(), firsts.data(), ends.data(), h);
    }
    // Copies are kept because SpansReady receives these members whenever lights are present.
    if (fLightCount > 0) {
        fUnionFlags = flags;
        fUnionFirsts = firsts;
        fUnionEnds = ends;
    }
    return RunResampler(source, {fProjection.get()}, flags.data(), firsts.data(), ends.data());
}

// Builds a projection per polygon and two sets of spans: the joined boxes that drive the resampler
// and, for lights, a tighter union of the narrowed spans.
bool PolygonBlur::RenderPolygons(const XGWorld& source) {
    const int32_t h = fDestination.GetHeight(), w = fDestination.GetWidth();
    const Rect bounds = fDestination.GetBounds();
    // Holds the matrices until the resampler has finished, because the list passed on contains
    // plain pointers.
    std::vector<std::unique_ptr<PolygonMatrix>> owned;
    std::vector<const PolygonMatrix*> matrices;
    std::vector<uint8_t> flags(size_t(h), 0);
    std::vector<int32_t> firsts(size_t(h), 0), ends(size_t(h), 0);
    std::vector<uint8_t> ownFlags(size_t(h), 0);
    std::vector<int32_t> ownFirsts(size_t(h), 0), ownEnds(size_t(h), 0);
    if (fLightCount > 0) {
        fUnionFlags.assign(size_t(h), 0);
        fUnionFirsts.assign(size_t(h), 0);
        fUnionEnds.assign(size_t(h), 0);
    }
    bool full = false;
    for (int32_t i = 0; i < fPolygonCount; ++i) {
        fClipped[i] = fCorners[i];
        Rect box = OuterBox(fClipped[i].points);
        // The stored box is cut to the destination, while the corner points stay unclipped so that
        // the projection is not distorted.
        bounds.Intersect(box, box);
        fClipped[i].box = box;
        auto m = MakeMatrix();
        // A polygon's own transform takes precedence; otherwise the polygons share the common one.
        const Matrix4* view = fPolygonTransforms ? &fPolygonTransforms[i] : fTransform.get();
        m->Setup(fClipped[i].points, fSourceCorners, view, this, GetHost(), bounds);
        // The first polygon overwrites the arrays and later ones extend them.
        BoxSpans(fClipped[i].points, flags.data(), firsts.data(), ends.data(), i > 0);
        BoxSpans(fClipped[i].points, ownFlags.data(), ownFirsts.data(), ownEnds.data(), false);
        if (m->NeedsFullSpans()) {
            // Noted now and applied after the loop, so the full spans replace whatever the boxes
            // gave.
            full = true;
            std::fill(ownFlags.begin(), ownFlags.end(), uint8_t(1));
            std::fill(ownFirsts.begin(), ownFirsts.end(), 0);
            std::fill(ownEnds.begin(), ownEnds.end(), w);
        } else {
            m->ClipSpansToHorizon(ownFlags.data(), ownFirsts.data(), ownEnds.data(), h, w);
            m->ScanQuad(ownFlags.data(), ownFirsts.data(), ownEnds.data(), h);
        }
        // A row's first polygon sets the span directly. Taking the minimum with the initial 0
        // would stretch the span to the left edge.
        if (fLightCount > 0)
            for (int32_t r = 0; r < h; ++r) {
                if (!ownFlags[size_t(r)]) continue;
                if (!fUnionFlags[size_t(r)]) {
                    fUnionFlags[size_t(r)] = 1;
                    fUnionFirsts[size_t(r)] = ownFirsts[size_t(r)];
                    fUnionEnds[size_t(r)] = ownEnds[size_t(r)];
                } else {
                    fUnionFirsts[size_t(r)] = std::min(fUnionFirsts[size_t(r)], ownFirsts[size_t(r)]);
                    fUnionEnds[size_t(r)] = std::max(fUnionEnds[size_t(r)], ownEnds[size_t(r)]);
                }
            }
        matrices.push_back(m.get());
        owned.push_back(std::move(m));
    }
    // The sub-frames share one set of spans, so a single polygon that needs the full picture
    // widens the work for the others too.
    if (full) {
        std::fill(flags.begin(), flags.end(), uint8_t(1));
        std::fill(firsts.begin(), firsts.end(), 0);
        std::fill(ends.begin(), ends.end(), w);
    }
    return RunResampler(source, matrices, flags.data(), firsts.data(), ends.data());
}

bool PolygonBlur::RunResampler(const XGWorld& source, const std::vector<const PolygonMatrix*>& matrices,
                               const uint8_t* flags, const int32_t* firsts, const int32_t* ends) {
    // Every polygon is one sub-frame, averaged with equal weight; boxes at
    // the picture's edges may read the whole source world.
    PolygonResampleSettings settings;
    settings.blurKind = 3;
    settings.subFrameCount = int32_t(matrices.size());
    settings.matrices = matrices.data();
    settings.sourceRect = kivgeom::QuadRect{0.0f, 0.0f, float(source.GetWidth()), float(source.GetHeight())};
    settings.samplingMode = fMode;
    // Called after the defaults are filled in and before the process is built from them, so
    // changes made there take effect.
    PrepareResampler(settings);
    ResampleProcess process(GetHost(), fDestination, source, settings);
    for (int32_t r = 0; r < fDestination.GetHeight(); ++r)
        process.SetRowSpan(r, flags[r] != 0, firsts[r], ends[r]);
    // With lights the tighter union is reported, not the boxes that were just given to the
    // process. The report comes before Run, so a receiver can prepare for the rows about to be
    // drawn.
    if (fLightCount > 0 && !fUnionFlags.empty())
        SpansReady(fUnionFlags.data(), fUnionFirsts.data(), fUnionEnds.data());
    else SpansReady(flags, firsts, ends);
    process.Run();
    if (process.IsAborted()) throw int32_t(kCancelled);
    return true;
}

void PolygonBlur::SpansReady(const uint8_t*, const int32_t*, const int32_t*) {}

void PolygonBlur::PrepareResampler(PolygonResampleSettings&) {}

// Moves the object to a new transform and first polygon while keeping the source corners.
void PolygonBlur::Reconfigure(int32_t lightCount, const Matrix4& transform, const PolygonCorners& first) {
    fLightCount = lightCount;
    EnsureTransform().Assign(transform);
    fCorners[0] = first;
    // Cleared so that SetupCorners does not copy the earlier destination points over the new
    // corners.
    fSettings.destinationPoints = nullptr;
    fProjection.reset();
    fRectangle = false;
    SetupCorners(fSourceCorners, fDestination);
    // In multiple mode SetupCorners reloads the first polygon from the settings, so the new
    // corners are written again afterwards, and before Setup reads them.
    std::copy_n(first.points, 4, fCorners[0].points);
    std::copy_n(first.points, 4, fDestinationPoints);
    fProjection = MakeMatrix();
    fProjection->Setup(fDestinationPoints, fSourceCorners, fTransform.get(), this, GetHost(),
                       fDestination.GetBounds());
    // Has to come last, because the shape is judged from the corners just written.
    Classify();
}

KIV_END_DEPTH
