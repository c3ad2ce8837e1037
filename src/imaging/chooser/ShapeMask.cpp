#include "imaging/chooser/ShapeMask.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "imaging/chooser/PixelChooser.h"
#include "imaging/chooser/SplineMaskData.h"
#include "vector/Rasterizer.h"

KIV_BEGIN_DEPTH

namespace {

// The region's placement of a drawn mask in the chooser key frame.
enum : int32_t {
    kMaskOffsetXId = 694,  // fraction of the width
    kMaskOffsetYId = 695,  // fraction of the height
    kMaskScaleId = 696,
    kMaskRotationId = 697,  // degrees
};

Fixed FractionToFixed(float v) { return DoubleToFixed(double(v)); }

// One thread's pass over the rows of a mask: the rasterizer continues from
// row to row while the rows come in order, and the distance query starts
// at the segment that was nearest last time.
struct RowPass {
    std::weak_ptr<const VectorShape> shape;
    std::unique_ptr<CRasterizer> rasterizer;
    int32_t row = INT32_MIN;  // the next row the pass can give
    int32_t width = 0;
    Span pending;
    int32_t pendingLength = 0;
    DistanceQuery query;
};

}  // namespace

void ShapeMask::Release() {
    fShape.reset();
    fEdges.reset();
    fBounds = FixedRect{};
    fCounter = 0;
}

int32_t BuildShapeMask(ShapeMask& mask, BaseKeyFrame& kf, int32_t width, int32_t height, float pixelAspect) {
    mask.Release();
    const int32_t n = std::min(kf.GetInt(kSplineCountId), kSplineMaxPoints);
    if (n < 1) return 1;

    VectorPath path;
    PathContour* contour = nullptr;
    Fixed firstX = 0, firstY = 0, prevNx = 0, prevNy = 0;
    bool startNew = true;
    for (int32_t i = 0; i < n; ++i) {
        const Fixed cx = FractionToFixed(kf.GetFloat(SplineCentreId(i)));
        const Fixed cy = FractionToFixed(kf.GetFloat(SplineCentreId(i) + 1));
        const Fixed nx = FractionToFixed(kf.GetFloat(SplineNextId(i)));
        const Fixed ny = FractionToFixed(kf.GetFloat(SplineNextId(i) + 1));
        const Fixed px = FractionToFixed(kf.GetFloat(SplinePrevId(i)));
        const Fixed py = FractionToFixed(kf.GetFloat(SplinePrevId(i) + 1));
        if (startNew) {
            contour = &path.MoveTo(cx, cy, false);
            firstX = cx;
            firstY = cy;
            startNew = false;
        } else {
            contour->CubicTo(prevNx, prevNy, px, py, cx, cy);
            // Back at the contour's first point: the next point starts another.
            if (cx == firstX && cy == firstY) startNew = true;
        }
        prevNx = nx;
        prevNy = ny;
    }

    std::shared_ptr<VectorShape> shape(NewShapeFromPath(path).release());
    const double offsetX = kf.GetFloat(kMaskOffsetXId);
    const double offsetY = kf.GetFloat(kMaskOffsetYId);
    const double s = kf.GetFloat(kMaskScaleId);
    const double r = kf.GetFloat(kMaskRotationId);
    const bool identity = s == 1.0 && width == 1 && height == 1 && r == 0.0 && offsetX == 0.0 && offsetY == 0.0;
    if (!identity && width > 0 && height > 0) {
        const FixedRect bounds = shape->GetBounds();
        const FixedPoint c = bounds.Empty() ? FixedPoint{0, 0}
                                            : FixedPoint{int32_t((int64_t(bounds.left) + bounds.right) >> 1),
                                                         int32_t((int64_t(bounds.top) + bounds.bottom) >> 1)};
        const double m = double(width) / double(height) * double(pixelAspect);
        Mapping mapping;
        // Without a turn, the pixel aspect's scale and its inverse cancel:
        // they are left out so that no rounding of them moves the outline.
        if (r != 0.0 && m != 0.0) ScaleMapping(mapping, DoubleToFixed(m), 0x10000, c.x, c.y);
        RotateMapping(mapping, DoubleToFixed(r), c.x, c.y);
        if (r != 0.0 && m != 0.0) ScaleMapping(mapping, DoubleToFixed(1.0 / m), 0x10000, c.x, c.y);
        ScaleMapping(mapping, DoubleToFixed(s), DoubleToFixed(s), c.x, c.y);
        ScaleMapping(mapping, IntToFixed(width), IntToFixed(height), 0, 0);
        MoveMapping(mapping, DoubleToFixed(offsetX * width), DoubleToFixed(offsetY * height));
        shape->Transform(mapping);
    }
    shape->SetFillType(1);
    shape->Prepare();
    mask.fShape = shape;
    mask.fEdges = std::shared_ptr<const EdgeList>(NewEdgeList(shape->Block()->Data(), nullptr, 2).release());
    mask.fBounds = mask.fEdges->Bounds();
    mask.fCounter = int32_t(mask.fEdges->Descriptors().size());
    return mask.fEdges->Descriptors().empty() ? 0 : 1;
}

namespace {

// Starts the pass at row y unless it stands there already (the next row of
// its band) or one row above (the rows of one field; the row between is
// passed over).  A pass started anew at any row gives the rows of a pass
// from the top: a band of rows equals the same rows of one band.  The
// rasterizer of the shape is kept and started again, not made anew.
void StartRow(RowPass& pass, const ShapeMask& mask, bool sameShape, const EdgeList& fill, int32_t y, int32_t count) {
    if (sameShape && pass.rasterizer && pass.width == count && (y == pass.row || y == pass.row + 1)) return;
    pass.width = count;
    if (!sameShape || !pass.rasterizer)
        pass.rasterizer = std::make_unique<CRasterizer>(fill, mask.Shape()->GetFillType());
    const FixedRect& b = fill.Bounds();
    const int32_t last = b.Empty() ? y : std::max(y, (b.bottom >> 16) + 1);
    Rect clip = MakeRect(int16_t(std::clamp(y, -32768, 32767)), 0, int16_t(std::clamp(last + 1, -32768, 32767)),
                         int16_t(std::min(count, 32767)));
    pass.rasterizer->Begin(clip, 0);
    pass.pendingLength = pass.rasterizer->NextSpan(pass.pending);
    pass.row = y;
}

}  // namespace

void RenderShapeMaskRow(int32_t y, int32_t count, int32_t* out, const PixelChooserSettings& settings) {
    if (count <= 0) return;
    const EdgeList* edges = settings.shape.Edges();
    if (!settings.shape.HasShape() || !edges) {
        std::fill(out, out + count, 0);
        return;
    }
    // Kept per thread: the rows of one band continue one pass.
    thread_local RowPass pass;
    // The shape is shared read-only: the pass only reads its prepared edges.
    const bool sameShape = settings.shape.Holds(pass.shape);
    if (!sameShape) {
        pass.shape = settings.shape.SharedShape();
        pass.rasterizer.reset();
        edges->InitQuery(pass.query);
    }
    const EdgeList* fill = settings.shape.FillEdges();
    if (fill) StartRow(pass, settings.shape, sameShape, *fill, y, count);

    const double feather = std::max(0.0, double(settings.softness));
    const int64_t f = int64_t(std::floor(feather * 65536.0 + 0.5));
    const Fixed cy = IntToFixed(y) + 0x8000;
    // The distance changes by at most one pixel from one pixel to the next:
    // a pixel found farther than the feather by k pixels lets the next k
    // skip the measure.  Only the size of the distance counts here, so the
    // query leaves out the inside test.
    int32_t farUntil = -1;
    // Pixels x0 .. x1 - 1, all with one coverage.
    auto run = [&](int32_t x0, int32_t x1, int32_t coverage) {
        int32_t c = coverage / 64;
        if (settings.invert) c = 1024 - c;
        if (c <= 0) {
            std::fill(out + x0, out + x1, 0);
            return;
        }
        for (int32_t x = x0; x < x1; ++x) {
            int32_t w = c;
            if (f > 0 && x > farUntil) {
                const int64_t d = edges->UnsignedDistance({IntToFixed(x) + 0x8000, cy}, pass.query);
                if (d < f) w = int32_t(int64_t(c) * d / f);
                else farUntil = x + int32_t(std::min<int64_t>((d - f) >> 16, INT32_MAX - x));
            }
            out[x] = w;
        }
    };
    int32_t x = 0;
    if (fill) {
        // Spans of rows above y (rows that were skipped) are passed over.
        while (pass.pendingLength > 0 && pass.pending.y < y)
            pass.pendingLength = pass.rasterizer->NextSpan(pass.pending);
        while (pass.pendingLength > 0 && pass.pending.y == y) {
            const int32_t x0 = std::clamp(pass.pending.x, x, count);
            const int32_t x1 = std::clamp(pass.pending.x + pass.pendingLength, x0, count);
            if (x < x0) run(x, x0, 0);
            if (x0 < x1) run(x0, x1, pass.pending.coverage);
            x = x1;
            pass.pendingLength = pass.rasterizer->NextSpan(pass.pending);
        }
        pass.row = y + 1;
    }
    if (x < count) run(x, count, 0);
}

void BuildShapeTransform(Mapping& mapping, const ShapeTransformParams& params, VectorShape& shape) {
    ResetMapping(mapping);
    const FixedRect b = shape.GetBounds();
    const Fixed cx = b.Empty() ? 0 : int32_t((int64_t(b.left) + b.right) >> 1);
    const Fixed cy = b.Empty() ? 0 : int32_t((int64_t(b.top) + b.bottom) >> 1);
    ScaleMapping(mapping, params.scaleX, params.scaleY, cx, cy);
    const Fixed k = params.aspect;
    if (k != 0) ScaleMapping(mapping, k, 0x10000, cx, cy);
    RotateMapping(mapping, params.angle, cx, cy);
    if (k != 0) ScaleMapping(mapping, FixedDivide(0x10000, k), 0x10000, cx, cy);
    MoveMapping(mapping, params.moveX, params.moveY);
}

KIV_END_DEPTH
