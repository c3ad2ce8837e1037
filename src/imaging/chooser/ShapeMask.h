// The drawn region of the pixel chooser as a filled vector shape: built
// from the spline point values of a chooser key frame, it gives one row of
// weights 0..1024 at a time (coverage of the pixel by the shape, inverted
// on request, faded towards the outline over the feather distance).
//
// A ShapeMask is a small shared record: copies share the shape and its edge
// lists, which are read-only once built, so the band renderer's rows may
// read one mask at the same time (each thread keeps its own rasterizer and
// distance query).
#pragma once
#include <cstdint>
#include <memory>

#include "vector/EdgeList.h"
#include "vector/Mapping.h"
#include "vector/VectorShape.h"

KIV_BEGIN_DEPTH

class BaseKeyFrame;
struct PixelChooserSettings;

class ShapeMask {
public:
    ShapeMask() = default;
    // Drops this record's share of the shape and its edges.
    void Release();
    bool HasShape() const { return fShape != nullptr; }
    const VectorShape* Shape() const { return fShape.get(); }
    std::shared_ptr<const VectorShape> SharedShape() const { return fShape; }
    // Whether w refers to this mask's shape; compares the owners, so no
    // count is touched (a weak reference keeps its owner's record alive,
    // so a new shape is never taken for an old one).
    bool Holds(const std::weak_ptr<const VectorShape>& w) const {
        return fShape && !w.owner_before(fShape) && !fShape.owner_before(w);
    }
    // The filled outline (the shape's prepared edges, even-odd).
    const EdgeList* FillEdges() const { return fShape ? fShape->Edges() : nullptr; }
    // The outline read as open contours, for distances.
    const EdgeList* Edges() const { return fEdges.get(); }
    const FixedRect& Bounds() const { return fBounds; }
    // Non-zero when the mask has edges.
    int32_t Counter() const { return fCounter; }

private:
    friend int32_t BuildShapeMask(ShapeMask&, BaseKeyFrame&, int32_t, int32_t, float);
    std::shared_ptr<VectorShape> fShape;
    std::shared_ptr<const EdgeList> fEdges;
    FixedRect fBounds;
    int32_t fCounter = 0;
};

// Builds the mask from the key frame's spline values (count at 0x3E40000,
// points at 0x3E40001 + 6i) for a frame of width x height pixels; the
// region's offset, scale and rotation come from values 694..697.  A key
// frame without points leaves the mask empty.  Returns 1 for an empty mask,
// else whether the edge list has edges.
int32_t BuildShapeMask(ShapeMask& mask, BaseKeyFrame& keyFrame, int32_t width, int32_t height, float pixelAspect);

// Weights 0..1024 of row y for x = 0..count-1 from the settings' shape,
// inverted when the settings say so, faded over the settings' softness
// (pixels) inward from the outline; zeros without a shape.  Rows asked in
// increasing order on one thread continue one rasterizer pass.
void RenderShapeMaskRow(int32_t y, int32_t count, int32_t* out, const PixelChooserSettings& settings);

// The rows of a drawn region cost where the outline passes (the distances
// of the feather) and next to nothing elsewhere: its pass is cut into this
// many bands, so that the pool's threads share the rows the outline
// crosses.  A band starts its own rasterizer pass at its first row.
inline constexpr int32_t kShapeMaskBands = 64;

struct ShapeTransformParams {
    Fixed scaleX = 0x10000;
    Fixed scaleY = 0x10000;
    Fixed aspect = 0x10000;
    Fixed angle = 0;  // degrees
    Fixed moveX = 0;
    Fixed moveY = 0;
};

// Identity, then about the centre of the shape's bounds: scale (sx, sy),
// scale (aspect, 1), rotate, scale (1 / aspect, 1); then move.
void BuildShapeTransform(Mapping& mapping, const ShapeTransformParams& params, VectorShape& shape);

KIV_END_DEPTH
