// RectangleMapper inverts the placement of a source rectangle on the
// destination.  Given the four destination corners where the rectangle lands
// (axis-aligned, turned by a quarter, or a rotated or sheared parallelogram)
// it answers, per destination row and column, the source position under it
// (24.8 fixed point), the destination columns a row covers, the source box
// one destination pixel spans, and whether the placement is a pure
// translation (then rows can be filled by the shift kernels).
//
// Corners are (y, x) float pairs in the order top-left, top-right,
// bottom-right, bottom-left of the source rectangle's image.  A general
// quadrilateral (class 3) has no affine inverse: the mapper then covers no
// column and callers take the polygon path.
//
// One mapper serves one band job at a time: MapRow and ComputeRowSpan
// overwrite the current-row values.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/Sampling/Geometry.h"

KIV_BEGIN_DEPTH

// Translation kinds of a 1:1 placement.
enum TranslationKind : int32_t {
    kNoTranslation = 0,
    kWholePixels = 1,
    kVerticalFraction = 2,
    kHorizontalFraction = 3,
    kBothFractions = 4,
};

struct TranslationRecord {
    int32_t kind = kNoTranslation;
    int32_t columnOffset = 0;       // whole-pixel offsets: destination (r, k) reads (r + row, k + column)
    int32_t rowOffset = 0;
    int32_t floorColumnOffset = 0;  // floor offsets of the fractional kinds
    int32_t floorRowOffset = 0;
    int32_t columnWeight = 0;       // 8-bit weight of the left column
    int32_t rowWeight = 0;          // 8-bit weight of the upper row
    int32_t topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
};

class RectangleMapper {
public:
    // corners: four (y, x) pairs; sourceRect: left, top, right, bottom.
    RectangleMapper(const float corners[8], const kivgeom::QuadRect& sourceRect, int32_t height, int32_t width,
                    bool cornerSampling, bool clamp, bool noTranslation);
    virtual ~RectangleMapper();
    RectangleMapper(const RectangleMapper&) = delete;
    RectangleMapper& operator=(const RectangleMapper&) = delete;

    // The current row's source y and x offsets (and the y end when clamping).
    void MapRow(int32_t row, bool centred);
    // The current row's column span [spanStart, spanEnd).
    void ComputeRowSpan(int32_t row);
    void GetBoxSize(int32_t& stepX, int32_t& stepY, int32_t& area) const;

    int32_t GetQuadClass() const { return fQuadClass; }
    bool IsGeneralForm() const { return fGeneralForm; }
    int32_t GetScaleResult() const { return fScaleResult; }
    const TranslationRecord& GetTranslation() const { return fTranslation; }

    // Per-column tables (width + 1 entries).
    const int32_t* ColumnX() const { return fXs.data(); }
    const int32_t* ColumnY() const { return fYs.data(); }
    const float* ColumnXf() const { return fXf.data(); }
    const float* ColumnYf() const { return fYf.data(); }
    const int32_t* ColumnXEnd() const { return fXEnd.data(); }

    int32_t stepY = 256, stepX = 256;
    float offY = 0.0f, offX = 0.0f;
    float dYdr = 0.0f, dYdc = 0.0f, dXdr = 0.0f, dXdc = 0.0f;
    // Current row.
    int32_t rowY = 0, rowYEnd = 0, rowX = 0;
    float rowYf = 0.0f, rowXf = 0.0f;
    int32_t spanStart = 0, spanEnd = 0;
    // Integer bounds of the placement (classes 0 and 1).
    int32_t colStart = 0, colEnd = 0, rowStart = 0, rowEnd = 0;

private:
    void ClassifyTranslation(float a, float b, float c, float d);

    int32_t fWidth, fHeight;
    float fCorners[8];
    kivgeom::QuadRect fSource;
    int32_t fQuadClass = 3;
    bool fGeneralForm = false;
    int32_t fScaleResult = 3;
    bool fCornerSampling, fClamp, fNoTranslation;
    std::vector<int32_t> fXs, fYs, fXEnd;
    std::vector<float> fXf, fYf;
    TranslationRecord fTranslation;
};

// Ceiling of a value that is normally positive: trunc, plus one when a
// fraction remains above zero.
int32_t CeilPositive(float v);

KIV_END_DEPTH
