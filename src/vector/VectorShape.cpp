#include "vector/VectorShape.h"

#include <cstring>
#include <new>

#include "vector/PathIterator.h"
#include "vector/Quadratic.h"

KIV_BEGIN_DEPTH

VectorShape::VectorShape(ContourBlock* block) : fBlock(block) { RetainContourBlock(fBlock); }

VectorShape::VectorShape(const VectorShape& o)
    : penPlacement(o.penPlacement),
      capStyle(o.capStyle),
      joinStyle(o.joinStyle),
      miterLimit(o.miterLimit),
      transferMode(o.transferMode),
      transferParam(o.transferParam),
      fFillType(o.fFillType),
      fOutlineOffset(o.fOutlineOffset),
      fDashes(o.fDashes ? std::make_unique<DashPattern>(*o.fDashes) : nullptr),
      fGradient(CopyGradientRecord(o.fGradient.get())),
      fPenWidth(o.fPenWidth),
      fColor(o.fColor),
      fMapping(o.fMapping),
      fBlock(o.fBlock) {
    RetainContourBlock(fBlock);
}

VectorShape::~VectorShape() { ReleaseContourBlock(fBlock); }

void VectorShape::SetFillType(int32_t type) {
    if (type != fFillType) fPrepared = false;
    fFillType = type;
}

void VectorShape::SetPenWidth(Fixed width) {
    if (width == fPenWidth) return;
    fPenWidth = width;
    if (fFillType == 2 || fFillType == 3) fPrepared = false;
}

bool VectorShape::SetGradient(std::unique_ptr<GradientRecord> gradient) {
    if (gradient) {
        const int32_t kind = gradient->Kind();
        if (kind != kGradientLinear && kind != kGradientRadial && kind != kGradientPowerRadial) return false;
    }
    fGradient = std::move(gradient);
    return true;
}

void VectorShape::SetOutlineOffset(Fixed offset) {
    if (offset != fOutlineOffset) fPrepared = false;
    fOutlineOffset = offset;
}

void VectorShape::SetDashes(std::unique_ptr<DashPattern> dashes) {
    fDashes = std::move(dashes);
    fPrepared = false;
}

void VectorShape::Transform(const Mapping& m) {
    if (fBlock && fBlock->ContourCount() > 0) {
        if (fBlock->refCount > 1) {
            ContourBlock* copy = NewContourBlock(fBlock->size);
            std::memcpy(copy->Data(), fBlock->Data(), size_t(fBlock->size));
            ReleaseContourBlock(fBlock);
            fBlock = copy;
        }
        MapPackedPath(fBlock->Data(), m);
    }
    fPrepared = false;
}

bool VectorShape::PurgeEdges() {
    const bool had = fEdges != nullptr;
    fEdges.reset();
    fPrepared = false;
    return had;
}

void VectorShape::Prepare() {
    if (fPrepared && fEdges) {
        Mapping a = fMapping, b = fPreparedMapping;
        a.m[2][0] = a.m[2][1] = b.m[2][0] = b.m[2][1] = 0;
        if (EqualMapping(a, b)) {
            const Fixed dx = fMapping.m[2][0] - fPreparedMapping.m[2][0];
            const Fixed dy = fMapping.m[2][1] - fPreparedMapping.m[2][1];
            if (dx != 0 || dy != 0) fEdges->Offset(dx, dy);
            fPreparedMapping = fMapping;
            return;
        }
    }
    fEdges.reset();
    const uint32_t* outline = fBlock ? fBlock->Data() : nullptr;
    static const uint32_t kEmpty[1] = {0};
    if (!outline) outline = kEmpty;
    int32_t fill = fFillType;
    PackedPath made;
    const uint32_t* packed = outline;
    try {
        if (fOutlineOffset != 0) {
            StrokeStyle style;
            style.placement = fOutlineOffset > 0 ? 1 : 2;
            style.cap = 1;
            style.join = 1;
            style.miterLimit = 0x40000;
            made = OffsetOutline(outline, fOutlineOffset > 0 ? fOutlineOffset : -fOutlineOffset, style);
            packed = made.data();
        } else if (fDashes && DashesAdvance(*fDashes)) {
            made = DashPath(outline, fFillType != 2, *fDashes);
            packed = made.data();
            if (fill == 3) fill = 2;  // the pieces are open
        }
    } catch (...) {
        throw std::bad_alloc();
    }
    if (fill == 0 || fill == 1 || ((fill == 2 || fill == 3) && fPenWidth <= 0)) {
        fEdges = NewEdgeList(packed, &fMapping, fill);
    } else if (fill == 2 || fill == 3) {
        StrokeStyle style{penPlacement, capStyle, joinStyle, miterLimit};
        Fixed pen = fPenWidth;
        if (style.placement == 1 || style.placement == 2) {
            // Both sides at twice the pen; drawing clips away the half on
            // the wrong side.
            style.placement = 0;
            pen = pen > INT32_MAX / 2 ? INT32_MAX : 2 * pen;
        }
        PackedPath stroke;
        try {
            stroke = StrokePath(packed, outline, pen, style, fill != 2);
        } catch (...) {
            throw std::bad_alloc();
        }
        fEdges = NewEdgeList(stroke.data(), &fMapping, 0);
    }
    fPrepared = true;
    fPreparedMapping = fMapping;
}

FixedRect VectorShape::GetBounds() {
    Prepare();
    return fEdges ? fEdges->Bounds() : FixedRect{};
}

std::unique_ptr<BaseBlitter> VectorShape::MakeBlitter() {
    Prepare();
    fClipEdges.reset();
    if (!fEdges) return nullptr;
    const bool frame = fFillType == 2 || fFillType == 3;
    // Filled frames (a pen) are filled with the winding rule; an outline
    // without a pen is drawn as the pixels it touches.
    const int32_t rule = frame ? (fPenWidth > 0 ? 0 : 2) : fFillType;
    auto raster = std::make_unique<CRasterizer>(*fEdges, rule);
    if (frame && fPenWidth > 0 && (penPlacement == 1 || penPlacement == 2)) {
        fClipEdges = NewEdgeList(fBlock->Data(), &fMapping, 0);
        auto clip = std::make_unique<CRasterizer>(*fClipEdges, 0);
        return std::make_unique<CClippingBlitter>(raster.release(), clip.release(), penPlacement == 1);
    }
    return raster;
}

void VectorShape::Draw(const RasterTarget& target, int32_t scanMode) {
    std::unique_ptr<BaseBlitter> b = MakeBlitter();
    if (!b) return;
    std::unique_ptr<BaseTexture> texture = fGradient ? NewGradientTexture(*fGradient, fMapping) : nullptr;
    if (texture) b->FillTexture(target, scanMode, *texture, transferMode, transferParam);
    else b->FillSolid(target, scanMode, fColor, transferMode, transferParam);
}

void VectorShape::DrawCoverage(const RasterTarget& target, int32_t scanMode) {
    std::unique_ptr<BaseBlitter> b = MakeBlitter();
    if (b) b->FillCoverage(target, scanMode);
}

double VectorShape::GetLength(int32_t index) const {
    if (!fBlock) return 0.0;
    PathIterator it(fBlock->Data(), &fMapping, fFillType != 2);
    const int32_t count = it.GetContourCount();
    if (index > count || index < 0) return 0.0;
    double total = 0.0;
    for (int32_t k = index == 0 ? 1 : index; k <= (index == 0 ? count : index); ++k) {
        std::unique_ptr<ContourIterator> c = it.NewContourIterator(k);
        if (!c || c->Count() < 2) continue;
        c->Begin(false);
        do {
            Segment s;
            if (c->Next(s) == kSegmentQuadratic) total += QuadraticLength({s.p0, s.p1, s.p2});
            else total += LineLength(s.p0, s.p1);
        } while (!c->AtEnd());
    }
    return total;
}

std::unique_ptr<VectorShape> NewShapeFromPath(VectorPath& path) {
    ContourBlock* block = path.Pack();
    auto shape = std::make_unique<VectorShape>(block);
    ReleaseContourBlock(block);
    return shape;
}

std::unique_ptr<EdgeList> NewEdgeList(const uint32_t* packed, const Mapping* mapping, int32_t fillMode) {
    try {
        return std::make_unique<EdgeList>(packed, mapping, fillMode);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        throw std::bad_alloc();
    }
}

uint32_t PackColor16(uint64_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) r |= uint32_t(kivdepth::Narrow16To8(uint16_t(v >> (16 * i)))) << (8 * i);
    return r;
}

uint32_t PackColorFloat(const float c[4]) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t b = c[i] < 1.0f ? uint32_t(int32_t(c[i] * 255.0f)) & 0xFF : 255u;
        r |= b << (8 * i);
    }
    return r;
}

KIV_END_DEPTH
