/*
 * Turns a shape's packed outline into edges and fills them with a colour, gradient or bitmap.
 * Prepare builds the edge list from the outline, its offset or dashed form, or its pen stroke, and
 * keeps it until a setter clears fPrepared or the mapping changes by more than a shift.
 * MakeBlitter wraps those edges in a rasterizer, and Draw adds the texture from NewTexture or
 * falls back to the solid colour. Shapes may share one ContourBlock, which Transform copies before
 * changing it.
 */
#include "vector/VectorShape.h"

#include <cstring>
#include <new>

#include "vector/OutlineGradients.h"
#include "vector/PathIterator.h"
#include "vector/Quadratic.h"
#include "vector/SampledTextures.h"

KIV_BEGIN_DEPTH

VectorShape::VectorShape(ContourBlock* block) : fBlock(block) { RetainContourBlock(fBlock); }

// The outline block is shared, while dashes, gradient and bitmap are duplicated. The edge cache is
// not carried over, so the copy builds its own edges.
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
      fTextureBitmap(o.fTextureBitmap ? o.fTextureBitmap->Clone() : nullptr),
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
    // Only the frame types 2 and 3 use the pen, so other fills keep their edges.
    if (fFillType == 2 || fFillType == 3) fPrepared = false;
}

// A refused record leaves the present gradient in place, and null removes it. The size test covers
// the leading word plus the fields, so a bitmap record needs at least 12 words. Edges do not
// depend on the gradient and stay prepared.
bool VectorShape::SetGradient(std::unique_ptr<GradientRecord> gradient) {
    if (gradient) {
        const int32_t kind = gradient->Kind();
        if (kind < kGradientLinear || kind > kGradientPowerRadial) return false;
        const int32_t fields = kind == kGradientBitmap ? 11 : gradient->FieldCount();
        if (int32_t(gradient->words.size()) < 1 + fields) return false;
    }
    fGradient = std::move(gradient);
    return true;
}

// Folds the inverse of the shape's present mapping into the record's texture mapping. The anchored
// flag stays set, so every further call folds it in again.
void VectorShape::AnchorTexture() {
    if (!fGradient || fGradient->Kind() != kGradientBitmap || !(fGradient->words[1] & kBitmapAnchored)) return;
    int32_t* w = fGradient->words.data() + 3;
    Mapping T = ReadRecordMapping(w);
    Mapping inverse;
    if (!InvertMapping(fMapping, inverse)) {
        // A singular mapping has no inverse: the texture draws transparent.
        for (auto& row : inverse.m)
            for (int32_t& v : row) v = 0;
        inverse.m[2][2] = kFractOne;
    }
    ConcatMapping(T, T, inverse);
    WriteRecordMapping(T, w);
}

namespace {
// Releases a contour block when the draw ends, however it ends.
struct BlockHold {
    ContourBlock* block = nullptr;
    ~BlockHold() {
        if (block) ReleaseContourBlock(block);
    }
};
}  // namespace

// A null result tells Draw to use the solid colour.
std::unique_ptr<BaseTexture> VectorShape::NewTexture() const {
    if (!fGradient) return nullptr;
    const GradientRecord& g = *fGradient;
    const int32_t kind = g.Kind();
    const int32_t* w = g.words.data() + 1;
    if (kind == kGradientBitmap) return std::make_unique<UBitmapTexture>(w, fTextureBitmap.get(), fMapping);
    if (kind < kGradientPen || kind > kGradientCenter) return NewGradientTexture(g, fMapping);
    // A record without a stop has no ramp: the solid colour.
    if (g.StopCount() < 1) return nullptr;
    // The reference outline: the shape's own, or its dash pieces for a
    // dashed frame without an offset.
    const bool frame = fFillType == 2 || fFillType == 3;
    static const uint32_t kEmpty[1] = {0};
    ReferenceOutline r{fBlock ? fBlock->Data() : kEmpty, fFillType};
    BlockHold dashed;
    if (fDashes && fOutlineOffset == 0 && frame && DashesAdvance(*fDashes)) {
        try {
            dashed.block = DashPathBlock(r.packed, fFillType != 2, *fDashes);
        } catch (...) {
            dashed.block = nullptr;  // the undashed outline
        }
        if (dashed.block) r.packed = dashed.block->Data();
    }
    switch (kind) {
    case kGradientPen:
        if (fOutlineOffset != 0 && !frame) return std::make_unique<UShadowGradient>(w, fMapping, r, fOutlineOffset);
        // A centred pen reaches only half its width to each side of the outline: 2 pixels for a
        // pen of 4.
        return std::make_unique<UPenGradient>(w, fMapping, r, frame && penPlacement == 0 ? fPenWidth / 2 : fPenWidth);
    case kGradientBevel: return std::make_unique<UBevelGradient>(w, fMapping, r, frame && penPlacement == 0);
    case kGradientContour: return std::make_unique<UContourGradient>(w, fMapping, r);
    default: return std::make_unique<UCenterGradient>(w, fMapping, r);
    }
}

void VectorShape::SetOutlineOffset(Fixed offset) {
    if (offset != fOutlineOffset) fPrepared = false;
    fOutlineOffset = offset;
}

void VectorShape::SetDashes(std::unique_ptr<DashPattern> dashes) {
    fDashes = std::move(dashes);
    fPrepared = false;
}

// Changes the points themselves, not fMapping. A block with other holders is copied first so that
// they keep their outline, and the old reference is dropped only once the copy exists.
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
        // With the translation row cleared, equal mappings differ by a shift at most, and the
        // finished edges can simply be moved. Edges built at x = 10 and wanted at x = 13 are
        // offset by 3. The new mapping is then recorded, so the next shift is measured from here.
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
    // If the build below throws, fEdges stays null, and the test at the top makes the next call
    // build again even when fPrepared is still set.
    fEdges.reset();
    const uint32_t* outline = fBlock ? fBlock->Data() : nullptr;
    static const uint32_t kEmpty[1] = {0};
    if (!outline) outline = kEmpty;
    int32_t fill = fFillType;
    PackedPath made;
    const uint32_t* packed = outline;
    try {
        // An outline offset takes precedence over dashes. Its sign selects the placement, and its
        // absolute value is the width.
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
        // Every failure is reported as std::bad_alloc, the one exception on which VectorPicture
        // frees edges and tries again.
        throw std::bad_alloc();
    }
    // Plain fills and frames without a pen use the path directly. A fill type outside 0 to 3 gets
    // no edges, and MakeBlitter then returns null.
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
        // The stroke is made in the outline's own coordinates and mapped afterwards, so a mapping
        // that scales the shape scales the pen as well.
        fEdges = NewEdgeList(stroke.data(), &fMapping, 0);
    }
    fPrepared = true;
    fPreparedMapping = fMapping;
}

FixedRect VectorShape::GetBounds() {
    Prepare();
    return fEdges ? fEdges->Bounds() : FixedRect{};
}

// Prepare must run first, since it may replace fEdges. The clip edges are held in a member so that
// they outlast this call while the blitter is in use.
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
        // The clip is the filled original outline, without dashes, and cuts the doubled stroke
        // from Prepare down to one side; the last argument selects which.
        fClipEdges = NewEdgeList(fBlock->Data(), &fMapping, 0);
        auto clip = std::make_unique<CRasterizer>(*fClipEdges, 0);
        return std::make_unique<CClippingBlitter>(raster.release(), clip.release(), penPlacement == 1);
    }
    return raster;
}

void VectorShape::Draw(const RasterTarget& target, int32_t scanMode) {
    std::unique_ptr<BaseBlitter> b = MakeBlitter();
    if (!b) return;
    std::unique_ptr<BaseTexture> texture = NewTexture();
    if (!texture) {
        b->FillSolid(target, scanMode, fColor, transferMode, transferParam);
    } else if (!fTextureBitmap) {
        b->FillTexture(target, scanMode, *texture, transferMode, transferParam);
    } else if (fTextureBitmap->Lock()) {
        // The guard unlocks the bitmap even when FillTexture throws, so a retry by VectorPicture
        // starts with the lock given back.
        struct Unlock {
            BaseBitmap* bitmap;
            ~Unlock() { bitmap->Unlock(); }
        } unlock{fTextureBitmap.get()};
        b->FillTexture(target, scanMode, *texture, transferMode, transferParam);
    } else {
        // A bitmap that cannot be read now: the solid colour.
        b->FillSolid(target, scanMode, fColor, transferMode, transferParam);
    }
}

void VectorShape::DrawCoverage(const RasterTarget& target, int32_t scanMode) {
    std::unique_ptr<BaseBlitter> b = MakeBlitter();
    if (b) b->FillCoverage(target, scanMode);
}

// Index 0 sums all contours, 1 and up measure a single one, and an index out of range gives 0.
// Lengths are taken after fMapping is applied.
double VectorShape::GetLength(int32_t index) const {
    if (!fBlock) return 0.0;
    PathIterator it(fBlock->Data(), &fMapping, fFillType != 2);
    const int32_t count = it.GetContourCount();
    if (index > count || index < 0) return 0.0;
    double total = 0.0;
    for (int32_t k = index == 0 ? 1 : index; k <= (index == 0 ? count : index); ++k) {
        std::unique_ptr<ContourIterator> c = it.NewContourIterator(k);
        // The loop below reads a segment before it tests for the end, so contours with fewer than
        // two points must be skipped here.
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

// Pack hands over a block with count 1, the shape raises it to 2, and the release leaves the shape
// as sole owner.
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

// Channel i moves from bits 16 * i to bits 8 * i, so the channel order is kept.
uint32_t PackColor16(uint64_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) r |= uint32_t(kivdepth::Narrow16To8(uint16_t(v >> (16 * i)))) << (8 * i);
    return r;
}

uint32_t PackColorFloat(const float c[4]) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        // Truncates, so 0.5 becomes 127. Values of 1 and above, and NaN, which fails the
        // comparison, become 255.
        const uint32_t b = c[i] < 1.0f ? uint32_t(int32_t(c[i] * 255.0f)) & 0xFF : 255u;
        r |= b << (8 * i);
    }
    return r;
}

KIV_END_DEPTH
