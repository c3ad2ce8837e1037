// The zerar aruve renderer: the layer cut into a grid of flat pieces
// (triangles or squares, one colour of the layer or carrying its pixels as a
// texture) that fly apart from a centre point, fall and tumble in 3-D.  The
// effect accumulates the animated speeds into three amounts (scatter
// distance, gravity drop, rotation angle); every piece is placed in closed
// form from those amounts, its grid cell and numbers drawn from the seed, so
// a frame looks the same whatever the render order and the number of bands.
//
// Pieces are composited over what the destination holds.  Grid units: grid
// point (x, y) is destination pixel (x sx, y sy), so "Grid Spacing" covers the
// same part of the layer at any preview resolution.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class AreaResample;
class Host;
class KeyFrame;
class XGWorld;

namespace ZerarAruveFilterNS {

inline constexpr int32_t kZerarAruveFilterId = 282;
inline constexpr int32_t kShiftStartId = 0x7B0015;
inline constexpr int32_t kScatterSpeedId = 0x7B0018;
inline constexpr int32_t kGravityId = 0x7B007F;
inline constexpr int32_t kRotationSpeedId = 0x7B0080;
inline constexpr int32_t kCenterId = 0x7B0081;
inline constexpr int32_t kDirectionRandomnessId = 0x7B0083;
inline constexpr int32_t kSpeedRandomnessId = 0x7B0084;
inline constexpr int32_t kGridSpacingId = 0x7B0085;
inline constexpr int32_t kObjectId = 0x7B0086;
inline constexpr int32_t kDepthSortId = 0x7B0087;
inline constexpr int32_t kSeedId = 0x84001B;

// "Object" items, the separator counted.
enum : int32_t { kPolygon = 0, kTexturedPolygon = 1, kSeparator = 2, kSquare = 3, kTexturedSquare = 4 };

struct ZerarAruveParams {
    float sx = 1, sy = 1, invSx = 1, invSy = 1;  // pixels per grid unit, and back
    float scatter = 0, gravity = 0, rotation = 0;  // the accumulated amounts
    int32_t objectType = kTexturedPolygon;
    float gridSpacing = 15;            // whole grid units
    float centerX = 0.5f, centerY = 0.5f;  // burst centre, fractions of the layer
    bool depthSort = false;            // only at best quality
    float directionRandomness = 0, speedRandomness = 0;
    int32_t seed = 0;
    bool highQuality = false;
};

// The rows of the key frame into p (scales set first).
void ReadZerarAruveValues(KeyFrame& values, bool bestQuality, ZerarAruveParams& p);

// One flying piece.
struct ZerarAruvePiece {
    double screenX = 0, screenY = 0;  // projected centre, grid units
    double depth = 0;                 // towards the viewer (nearer: larger)
    float angleX = 0, angleY = 0, angleZ = 0;  // degrees
    float cellX = 0, cellY = 0;       // centre of its grid cell, grid units
    int32_t parity = 0;               // orientation of a polygon's triangle
};

// Every cell with content that lies in front of the viewer and near the
// frame, in build order (rows top to bottom, cells left to right).
std::vector<ZerarAruvePiece> BuildZerarAruvePieces(const ZerarAruveParams& p, const XGWorld& source, int32_t width,
                                                   int32_t height);
// Farthest first, equal depths in build order.
void SortPiecesByDepth(std::vector<ZerarAruvePiece>& pieces);

class ZerarAruveRenderer {
public:
    ZerarAruveRenderer(Host* host, const XGWorld& source, XGWorld& destination, const ZerarAruveParams& params,
                       int32_t bandCount = 0);
    ~ZerarAruveRenderer();
    void Render();
    // Every piece, clipped to the band's rows.
    void RenderBand(const Rect& band) const;

    // A piece as the bands draw it: its turn, its size and the rows it can
    // reach, [top, bottom).
    struct Placed {
        double m[3][3];
        float w;
        int32_t top, bottom;
    };
    // The pieces [first, last) placed.
    void PlacePieces(size_t first, size_t last);

private:
    void DrawTextured(const ZerarAruvePiece& piece, const double (&m)[3][3], float w, const Rect& band) const;

    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fDestination;
    ZerarAruveParams fParams;
    int32_t fBandCount;
    // The calling thread's lists, kept from render to render.
    std::vector<ZerarAruvePiece>& fPieces;
    std::vector<Placed>& fPlaced;
    std::unique_ptr<AreaResample> fResampler;
};

}  // namespace ZerarAruveFilterNS
KIV_END_DEPTH
