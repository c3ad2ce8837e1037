#include "vector/VectorShape.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "vector/PathIterator.h"
#include "vector/Quadratic.h"

KIV_BEGIN_DEPTH

VectorShape::VectorShape(ContourBlock* block) : fBlock(block) { RetainContourBlock(fBlock); }

VectorShape::VectorShape(const VectorShape& o)
    : transferMode(o.transferMode),
      transferParam(o.transferParam),
      fFillType(o.fFillType),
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
    const uint32_t* packed = fBlock ? fBlock->Data() : nullptr;
    if (fFillType == 0 || fFillType == 1 || ((fFillType == 2 || fFillType == 3) && fPenWidth <= 0)) {
        fEdges = NewEdgeList(packed, &fMapping, fFillType);
    } else if (fFillType == 2 || fFillType == 3) {
        // Frames with a pen need the stroker, which this engine does not
        // have yet: refuse instead of drawing something else.
        throw std::logic_error("vector shape: frames with a pen width are not supported yet");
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
    if (!fEdges) return nullptr;
    return std::make_unique<CRasterizer>(*fEdges, fFillType <= 1 ? fFillType : 2);
}

void VectorShape::Draw(const RasterTarget& target, int32_t scanMode) {
    std::unique_ptr<BaseBlitter> b = MakeBlitter();
    if (b) b->FillSolid(target, scanMode, fColor, transferMode, transferParam);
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
