// A channel weight map that lays a coloured shadow under a picture (the
// drop shadow renders its blurred matte into the map, then composites), and
// the uniform Catmull-Rom spline of the light fall-offs.
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

class ProcessMapCompositor : public ChannelProcessMap {
public:
    ProcessMapCompositor(int32_t filterId, int32_t height, int32_t width, bool fieldRendering);
    ~ProcessMapCompositor() override;

    // Writes the source laid over its shadow into the destination, one row
    // per map row: shadow alpha = opacity (0..256) x table[weight] >> 8,
    // the table a power ramp of shapeExponent; sourceOpacity (256 =
    // unchanged) scales the picture's alpha; offset = the picture's position
    // {dx, dy} in the destination.  colour: an 8-bit BGRA word.  Rows run
    // in bands on the host's pool (on the calling thread without a host).
    void CompositeShadow(const XGWorld& source, XGWorld& destination, uint32_t colour, int32_t opacity,
                         int32_t sourceOpacity, const int32_t offset[2], float shapeExponent, Host* host = nullptr);

    int32_t GetFilterId() const { return fFilterId; }
    const std::vector<int32_t>& GetShadingTable() const { return fShading; }

private:
    int32_t fFilterId;
    std::vector<int32_t> fShading;
};

// The value at t (0..1) of the uniform Catmull-Rom spline through the knots:
// knots[1] at t = 0, knots[count - 2] at t = 1.  Fewer than 4 knots write
// "Spline has too few knots.\n" to standard error and give 0.
float EvaluateCatmullRom(float t, int32_t count, const float* knots);

KIV_END_DEPTH
