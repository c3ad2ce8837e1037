#include "imaging/chooser/ShapeMask.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/chooser/PixelChooser.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "imaging/chooser/SplineMaskData.h"

KIV_BEGIN_DEPTH

namespace {

// The region's placement of a drawn mask in the chooser key frame.
enum : int32_t {
    kMaskOffsetXId = 694,  // fraction of the width
    kMaskOffsetYId = 695,  // fraction of the height
    kMaskScaleId = 696,
    kMaskRotationId = 697,  // degrees
};

VFixed FractionToFixed(float v) { return DoubleToFixed(double(v)); }

}  // namespace

void ShapeMask::Release() {
    fShape.reset();
    fEdges.reset();
    fBounds = VectorBounds{};
    fCounter = 0;
}

int32_t BuildShapeMask(ShapeMask& mask, BaseKeyFrame& kf, int32_t width, int32_t height, float pixelAspect) {
    mask.Release();
    const int32_t n = std::min(kf.GetInt(kSplineCountId), kSplineMaxPoints);
    if (n < 1) return 1;

    VectorPath path;
    PathContour* contour = nullptr;
    VFixed firstX = 0, firstY = 0, prevNx = 0, prevNy = 0;
    bool startNew = true;
    for (int32_t i = 0; i < n; ++i) {
        const VFixed cx = FractionToFixed(kf.GetFloat(SplineCentreId(i)));
        const VFixed cy = FractionToFixed(kf.GetFloat(SplineCentreId(i) + 1));
        const VFixed nx = FractionToFixed(kf.GetFloat(SplineNextId(i)));
        const VFixed ny = FractionToFixed(kf.GetFloat(SplineNextId(i) + 1));
        const VFixed px = FractionToFixed(kf.GetFloat(SplinePrevId(i)));
        const VFixed py = FractionToFixed(kf.GetFloat(SplinePrevId(i) + 1));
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

    std::shared_ptr<VectorShape> shape = NewShapeFromPath(path);
    const double offsetX = kf.GetFloat(kMaskOffsetXId);
    const double offsetY = kf.GetFloat(kMaskOffsetYId);
    const double s = kf.GetFloat(kMaskScaleId);
    const double r = kf.GetFloat(kMaskRotationId);
    const bool identity = s == 1.0 && width == 1 && height == 1 && r == 0.0 && offsetX == 0.0 && offsetY == 0.0;
    if (!identity && width > 0 && height > 0) {
        const VectorBounds b = shape->Bounds();
        const double cx = b.Empty() ? 0.0 : (b.left + b.right) * 0.5;
        const double cy = b.Empty() ? 0.0 : (b.top + b.bottom) * 0.5;
        const double m = double(width) / double(height) * double(pixelAspect);
        VectorMapping mapping;
        if (m != 0.0) ScaleMappingAbout(mapping, m, 1.0, cx, cy);
        RotateMappingAbout(mapping, DoubleToFixed(r), cx, cy);
        if (m != 0.0) ScaleMappingAbout(mapping, 1.0 / m, 1.0, cx, cy);
        ScaleMappingAbout(mapping, s, s, cx, cy);
        ScaleMappingAbout(mapping, double(width), double(height), 0.0, 0.0);
        MoveMapping(mapping, offsetX * width, offsetY * height);
        shape->Transform(mapping);
    }
    shape->SetFillType(1);
    mask.fShape = shape;
    mask.fEdges = std::make_shared<const EdgeList>(*shape->Data(), nullptr, shape->GetFillType());
    const int32_t result = mask.fEdges->GetBounds(mask.fBounds);
    mask.fCounter = int32_t(mask.fEdges->Lines().size());
    return result;
}

void RenderShapeMaskRow(int32_t y, int32_t count, int32_t* out, const PixelChooserSettings& settings) {
    if (count <= 0) return;
    const EdgeList* edges = settings.shape.Edges();
    if (!settings.shape.HasShape() || !edges) {
        std::fill(out, out + count, 0);
        return;
    }
    // Scratch kept per thread: rows of one band reuse it.
    thread_local std::vector<int32_t> coverage;
    thread_local std::vector<double> acc;
    coverage.resize(size_t(count));
    edges->CoverageRow(y, count, coverage.data(), acc);
    const double feather = std::max(0.0, double(settings.softness));
    const int64_t f = int64_t(std::floor(feather * 65536.0 + 0.5));
    const double cy = double(y) + 0.5;
    const double limit = double(f) / 65536.0;
    // The distance changes by at most one pixel from one pixel to the next:
    // a pixel found farther than the feather by k pixels lets the next k
    // skip the measure.
    int32_t farUntil = -1;
    thread_local std::vector<int32_t> near;
    if (f > 0) edges->LinesNear(cy, 2.0 * limit, near);
    for (int32_t x = 0; x < count; ++x) {
        int32_t c = coverage[size_t(x)] / 64;
        if (settings.invert) c = 1024 - c;
        if (c <= 0) {
            out[x] = 0;
            continue;
        }
        if (f > 0 && x > farUntil) {
            const double dist = edges->DistanceWithin(double(x) + 0.5, cy, 2.0 * limit, near);
            const int64_t d = std::llround(dist * 65536.0);
            if (d < f) c = int32_t(int64_t(c) * d / f);
            else farUntil = x + int32_t(std::floor(dist - limit));
        }
        out[x] = c;
    }
}

void BuildShapeTransform(VectorMapping& mapping, const ShapeTransformParams& params, const VectorShape& shape) {
    ResetMapping(mapping);
    const VectorBounds b = shape.Bounds();
    const double cx = b.Empty() ? 0.0 : (b.left + b.right) * 0.5;
    const double cy = b.Empty() ? 0.0 : (b.top + b.bottom) * 0.5;
    ScaleMappingAbout(mapping, params.scaleX, params.scaleY, cx, cy);
    const double k = params.aspect;
    if (k != 0.0) ScaleMappingAbout(mapping, k, 1.0, cx, cy);
    RotateMappingAbout(mapping, params.angle, cx, cy);
    if (k != 0.0) ScaleMappingAbout(mapping, 1.0 / k, 1.0, cx, cy);
    MoveMapping(mapping, params.moveX, params.moveY);
}

KIV_END_DEPTH
