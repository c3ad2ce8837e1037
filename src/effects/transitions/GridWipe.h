// "KIV Grid Wipe": the outgoing picture disappears through a grid of square
// cells.  A band moves out from "Center" (a band on both sides of a line, a
// ring or a square, turned with the grid by "Rotation"); inside the band
// each cell keeps an opaque square that grows from nothing at the band's
// inner edge to the whole cell at its outer edge, behind the band the
// picture is gone, ahead of it untouched.  "Reverse Transition" runs the
// band from the frame's edges inwards.  Only alpha changes.
#pragma once
#include <cstdint>

#include "effects/transitions/PatternWipe.h"

KIV_BEGIN_DEPTH
namespace GridWipeFilterNS {

inline constexpr int32_t kGridWipeFilterId = 294;

inline constexpr int32_t kCenterId = 0x710001;
inline constexpr int32_t kRotationId = 0x710090;
inline constexpr int32_t kBorderId = 0x710091;
inline constexpr int32_t kTilesId = 0x710092;
inline constexpr int32_t kTransitionTypeId = 0x710093;

enum GridShape : int32_t { kDoors = 0, kRadial = 1, kRectangular = 2 };

// What a frame of the wipe depends on.
struct GridWipeValues {
    float percent = 0.0f;  // 0..1
    float centerX = 0.5f, centerY = 0.5f;
    float rotation = 45.0f;  // degrees
    float border = 75.0f;    // percent of the frame width
    float tiles = 10.0f;     // cells across the frame width
    int32_t shape = kRadial;
    bool reverse = false;
};

// The frame's geometry in scaled units (x sx across, x sy down).
struct GridWipeSetup {
    float centerX = 0, centerY = 0;
    float extent = 1;
    float outer = 0;  // squared for Radial
    float cellSize = 1, halfCell = 0.5f;
    float inner = 0;  // signed square for Radial
    float bandScale = 0;
    double m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    bool untouched = false;
    bool allRevealed = false;
    int32_t shape = kRadial;
    bool reverse = false;
    float sx = 1, sy = 1;
    // In whole columns, runs of columns known from their groups' middles are
    // copied (or copied with alpha 0) as blocks; false works out every
    // pixel's factor (the same bytes).
    bool inRuns = true;
};

// "Tiles" and "Border" below 0.01 count as 0.01; a shape outside the list
// counts as Doors.
GridWipeSetup PrepareGridWipe(const GridWipeValues& values, int32_t width, int32_t height, float sx, float sy);
// One row: out = in with the wipe's alpha (the frame's setup neither
// untouched nor all revealed).
void GridWipeRow(const GridWipeSetup& setup, const Pixel* in, Pixel* out, int32_t width, int32_t row);

class GridWipeFilter final : public kivtrans::PatternWipeFilter {
public:
    GridWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    bool ClearsOutput() override { return true; }
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;

protected:
    void RenderWipe(PixWorld& source, XGWorld& target, float p) override;
    int32_t CenterId() override { return kCenterId; }
};

}  // namespace GridWipeFilterNS
KIV_END_DEPTH
