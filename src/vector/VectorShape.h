// A drawable outline: a shared packed outline (ContourBlock) with how to
// paint it (fill rule, colour, transfer mode) and a device mapping.  The
// shape caches the EdgeList built for its current mapping and style and
// keeps it across pure translations (offsetting instead of rebuilding).
// A shape is used by one thread at a time: preparing changes its cache.
#pragma once
#include <cstdint>
#include <memory>

#include "vector/EdgeList.h"
#include "vector/Mapping.h"
#include "vector/Rasterizer.h"
#include "vector/Stroker.h"
#include "vector/Texture.h"
#include "vector/VectorPath.h"

KIV_BEGIN_DEPTH

class VectorShape {
public:
    // Takes one reference on block.
    explicit VectorShape(ContourBlock* block);
    // Copies the style and the mapping and shares the block; no edges.
    VectorShape(const VectorShape& other);
    VectorShape& operator=(const VectorShape&) = delete;
    ~VectorShape();

    // 0 winding fill, 1 even-odd fill, 2 open frame, 3 closed frame.
    void SetFillType(int32_t type);
    int32_t GetFillType() const { return fFillType; }
    void SetPenWidth(Fixed width);
    Fixed GetPenWidth() const { return fPenWidth; }
    // The signed distance of an offset outline that replaces the outline
    // (positive outward).
    void SetOutlineOffset(Fixed offset);
    // Takes the pattern (null: no dashes).
    void SetDashes(std::unique_ptr<DashPattern> dashes);
    const DashPattern* GetDashes() const { return fDashes.get(); }
    // Written directly by the owner; they take effect at the next Prepare
    // after a change that unprepares the shape.
    int32_t penPlacement = 0;  // 0 centred, 1 outside, 2 inside, 3 angled pen
    int32_t capStyle = 0;
    int32_t joinStyle = 2;
    Fixed miterLimit = 0x40000;
    // Frees the gradient: the shape draws in this colour.
    void SetColor(uint32_t color) {
        fColor = color;
        fGradient.reset();
    }
    // Takes the record; false (and the record refused) for a kind outside
    // 0..8 or a record too short for its kind's fields.  A record without
    // a stop draws the shape's solid colour.
    bool SetGradient(std::unique_ptr<GradientRecord> gradient);
    const GradientRecord* GetGradient() const { return fGradient.get(); }
    // Stores a clone of the bitmap (null: none), the source of a bitmap
    // record (kind 7).
    void SetTexture(const BaseBitmap* bitmap) { fTextureBitmap = bitmap ? bitmap->Clone() : nullptr; }
    const BaseBitmap* GetTexture() const { return fTextureBitmap.get(); }
    // Pins an anchored bitmap record to where its mapping puts it under the
    // shape's current mapping: the record's mapping becomes itself followed
    // by the inverse of the shape's mapping.  Other records stay.
    void AnchorTexture();
    // The texture the shape's record gives for one draw, or null when the
    // shape draws its solid colour.
    std::unique_ptr<BaseTexture> NewTexture() const;
    uint32_t GetColor() const { return fColor; }
    void SetMapping(const Mapping& m) { fMapping = m; }
    const Mapping& GetMapping() const { return fMapping; }
    int32_t transferMode = 0;
    int32_t transferParam = 0;

    // Maps the packed points in place (copying a shared block first).
    void Transform(const Mapping& m);
    // Builds (or shifts) the cached edges; throws std::bad_alloc when
    // memory runs out.
    void Prepare();
    FixedRect GetBounds();
    void Draw(const RasterTarget& target, int32_t scanMode);
    void DrawCoverage(const RasterTarget& target, int32_t scanMode);
    // Pixels; index 0: all contours, else the 1-based contour.
    double GetLength(int32_t index) const;

    const ContourBlock* Block() const { return fBlock; }
    // The cached edges (after Prepare), or null.
    const EdgeList* Edges() const { return fEdges.get(); }
    bool IsPrepared() const { return fPrepared; }
    // Drops the cached edges; true when there were some.
    bool PurgeEdges();

private:
    std::unique_ptr<BaseBlitter> MakeBlitter();
    int32_t fFillType = 0;
    Fixed fOutlineOffset = 0;
    std::unique_ptr<DashPattern> fDashes;
    std::unique_ptr<GradientRecord> fGradient;
    std::unique_ptr<BaseBitmap> fTextureBitmap;
    std::unique_ptr<EdgeList> fClipEdges;
    Fixed fPenWidth = 0x10000;
    uint32_t fColor = 0;
    Mapping fMapping;
    Mapping fPreparedMapping;
    ContourBlock* fBlock = nullptr;
    std::unique_ptr<EdgeList> fEdges;
    bool fPrepared = false;
};

// Packs the path into a block and builds a shape on it.
std::unique_ptr<VectorShape> NewShapeFromPath(VectorPath& path);
// Builds an edge list; every failure is reported as std::bad_alloc so that
// callers may free caches and retry.
std::unique_ptr<EdgeList> NewEdgeList(const uint32_t* packed, const Mapping* mapping, int32_t fillMode);
// Colour words from 16-bit and float channels (channel i to byte i).
uint32_t PackColor16(uint64_t value);
uint32_t PackColorFloat(const float channels[4]);

KIV_END_DEPTH
