// LineArea: a job that draws one destination row of a textured,
// anti-aliased polygon, the strip of the row between a left and a right
// polygon edge.  Each pixel gets the texture averaged over the part of the
// texture it covers (16.16 fixed point, 8-bit fractional weights),
// optionally shaded by a light (AreaShading), laid onto the destination with
// a coverage equal to the exact area of the strip inside the pixel.  A thin
// mode draws a one-pixel-wide textured line instead.
//
// The strip: the first edge crosses the row's top at xA and its bottom at
// xD, the second edge at xB and xC (destination columns).  Across the row
// the covered height rises linearly over the first edge's columns, stays at
// the row height, and falls over the second edge's columns; a pixel's
// coverage is the area of that profile over its column (1.0 = the whole
// pixel).  The texture points are the (row, column) texture coordinates of
// the four strip corners A, D, B, C.
//
// Jobs of one polygon share one LineAreaParams (read only while they run);
// each writes only its own destination row.
#pragma once
#include <array>
#include <cstdint>

#include "BackEnd/MultiProcessing/Job.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class AreaShading;

struct LineAreaParams {
    // Coverage of a fully covered pixel: 255 at 8 bits, 0x8000 at 16 bits
    // gives full opacity.
    float opacityScale = float(kWhite);
    // 0 opaque, 1 the texel's alpha, 2 white minus it, 3 the texel written
    // unchanged without blending.
    int16_t alphaMode = 0;
    uint8_t fixedBlue = 0, fixedGreen = 0, fixedRed = 0;
    int16_t alphaOnly = 0;
    uint8_t shading = 0, fixedColour = 0, thin = 0;
    const AreaShading* shader = nullptr;
    int16_t firstColumn = 0, endColumn = 0;
    int16_t textureRows = 0, textureColumns = 0;
    int32_t textureWidth16 = 0, textureHeight16 = 0;  // 16.16
    const Pixel* texture = nullptr;
    int32_t textureRowBytes = 0;
};

// Texture point: (row, column).
struct TexturePoint {
    float row = 0.0f;
    float column = 0.0f;
};

class AreaShading {
public:
    using Point3 = std::array<float, 3>;

    virtual ~AreaShading();
    // A texture position (x column, y row) to the 3-D point it shows; the
    // identity (x, y, 0) here.
    virtual Point3 MapPosition(float x, float y) const;

    void ShadeArea(Pixel& pixel, float x, float width, float y, float height) const;
    void ShadeAt(Pixel& pixel, float x, float y) const;
    void ShadePoint(Pixel& pixel, float row, float column) const;
    void Shade(Pixel& pixel, const Point3& point) const;

    // At 8 bits the factors are integers (d truncated, >> 8 and >> 16
    // products); at 16 bits the diffuse and specular factors stay floats:
    // c' = (K d + A) c (+ K s), K = colour / 256, d = |L.N| / |L| x
    // intensity / 256, A = ambient16 / 65536 (coloured) or ambient8 / 0x8000
    // (white), and s the highlight in 16-bit levels.  ambient8 is the flat
    // factor of the ambient-only mode on the product scale: 256 at 8 bits and
    // 0x8000 at 16 bits leave the colour.
    Host* host = nullptr;  // field rendering doubles rows
    uint32_t intensity = 256;
    uint32_t specularScale = 65536;  // highlight = table x specularScale >> 16, in channel levels
    const int32_t* specularTable = nullptr;
    uint8_t scaledSpecular = 0, diffuseOn = 0, specularOn = 0, colouredLight = 0, ambientOnly = 0;
    uint32_t ambient16 = 0;
    uint32_t ambient8 = 0;
    uint8_t lightBlue = 255, lightGreen = 255, lightRed = 255;
    Point3 lightPosition{0, 0, 0};
    Point3 eyePosition{0, 0, 0};
    const Point3* normal = nullptr;  // null: no shading
    float offsetX = 0.0f, offsetY = 0.0f;

private:
    void Ambient(Pixel& pixel) const;
    bool DoubledRows() const;
};

class LineArea : public Job {
public:
    LineArea() = default;
    ~LineArea() override;

    void Run() override;
    void Plot(int32_t column, const Pixel& colour, int32_t coverage) const;
    void SampleArea(Pixel& out, const TexturePoint& topLeft, const TexturePoint& topRight,
                    const TexturePoint& bottomLeft, const TexturePoint& bottomRight) const;
    void RunThin();

    // The exact area of the strip over the pixel column [x, x + 1].
    float CoveredArea(float x) const;

    const LineAreaParams* params = nullptr;
    Pixel* destination = nullptr;
    const Pixel* mask = nullptr;
    float height = 1.0f;
    float xA = 0.0f, xD = 0.0f, xB = 0.0f, xC = 0.0f;
    TexturePoint tA, tD, tB, tC;

private:
    // The strip with the second edge to the right.
    void Orient(float& a, float& d, float& b, float& c, TexturePoint& ta, TexturePoint& td, TexturePoint& tb,
                TexturePoint& tc) const;
    void Boundary(float x, TexturePoint& upper, TexturePoint& lower) const;

    // Oriented strip of the current run.
    float fA = 0, fD = 0, fB = 0, fC = 0;
    TexturePoint fTA, fTD, fTB, fTC;
};

// Sums of one texture row over the 16.16 column range [x, x + width):
// blue, green, red, alpha.  Whole texels count 256 times at 8 bits and once
// at 16 bits, the partial end texels by their 8-bit fraction f (c x f at 8
// bits, (c x f) >> 8 at 16 bits).
void BoxAverageRow(uint64_t sums[4], const Pixel* row, int32_t x, int32_t width);
void BoxAverage(Pixel& out, const LineAreaParams& texture, int32_t y, int32_t height, int32_t x, int32_t width);
void NormalizeBoxSums(Pixel& out, const uint64_t sums[4], uint64_t area);

KIV_END_DEPTH
