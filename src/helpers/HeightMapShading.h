// Refraction shading from a height field: for a pixel, a surface normal from
// three neighbouring heights, a fetch of the source displaced along the
// normal (mirrored back at the image edges), lighting of the fetched pixel
// and a soft edge where the height crosses a threshold.
//
// The shader is a plain record filled once per pass and read by every band;
// the grain of the lighting comes from the caller's LightGrain.
//
// HeightMapTransitionShader blends two pictures by the height (0 the
// outgoing one, 1 the incoming one) and refracts and lights the slopes
// between them.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

class AreaResample;
class XGWorld;

// Working rows of HeightMapShader::ShadeRow, kept by the caller (one a band)
// and grown on first use; z is the caller's row of normal z values.
struct HeightMapRowScratch {
    std::vector<float> z;
    std::vector<float> n0, n1, n2, u, v, rx, ry;
    std::vector<float> grain;
    std::vector<uint8_t> state, skip;
    std::vector<Pixel> fetched, fetchedSecond;
    std::vector<int32_t> weight;
};

class HeightMapShader {
public:
    // bounds gives the fetch's width and height (the pass's destination, the
    // size of the source); sampler is an area sampler on source (used when
    // areaSampling is set).
    HeightMapShader(const XGWorld* source, const XGWorld* bounds, const LightShader* lightShader,
                    const AreaResample* sampler, bool areaSampling, float refraction, bool thresholdOn,
                    float threshold, float scaleX, float scaleY);

    // hHere, hRight, hBelow: heights at (x, y), the next column and the next
    // row.  The normal is ((b - a) slopeFactor slopeX, (c - a) slopeFactor
    // slopeY, normalZ); flipNormal turns its x and y after the displacement.
    void ShadePixelScaled(const float* hHere, const float* hRight, const float* hBelow, int32_t x, int32_t y,
                          const Pixel* sourcePixel, Pixel* out, float normalZ, float heightScale, float slopeFactor,
                          float shadeMix, float refractionFactor, bool flipNormal, float slopeX, float slopeY,
                          bool thresholdScaled, LightGrain& grain) const;
    // The normal's z is normalZ (or -normalZ^2 below the threshold with
    // signedZ), quartered; a point light is taken from the image origin.
    void ShadePixelSignedZ(const float* hHere, const float* hRight, const float* hBelow, int32_t x, int32_t y,
                           const Pixel* sourcePixel, Pixel* out, float normalZ, float heightScale, float slopeFactor,
                           float shadeMix, float refractionFactor, bool signedZ, float axisX, float axisY,
                           LightGrain& grain) const;

    // The neighbour-difference form: the normal normalise((right - here)
    // scaleX gradientScale, (below - here) scaleY gradientScale, normalZ) of
    // the heights times heightScale (the caller passes right and below, or
    // left and up); the source fetched at (x, y) moved by refraction x
    // (scaleX N.x, scaleY N.y) x displacementScale, folded back at the edges
    // (box-averaged with radii min(|move| / 4, 64) with area sampling, else
    // the nearest pixel); then the single light at (x / scaleX, y / scaleY)
    // with the ambient mixed toward 1 and the diffuse and specular weights
    // times 1 - lightMix.  With the threshold on, heights all below it (times
    // gradientScale with thresholdScaled) give transparent black, and one
    // below it scales alpha by (max - threshold) / (max - min).
    void ShadePixel(float hHere, float hRight, float hBelow, int32_t x, int32_t y, const Pixel& sourcePixel,
                    Pixel& out, float normalZ, float heightScale, float gradientScale, float lightMix,
                    float displacementScale, bool thresholdScaled, LightGrain& grain) const;

    // ShadePixel(here[x], left, up[x], x, y, source[min(x, sourceColumns -
    // 1)], out[x], z, heightScale, 1, 0, 1, false, grain) for x in 0..n - 1,
    // left being here[x - 1] (here[0] at x = 0) and z being normalZ[x] (or
    // constantZ for every pixel when normalZ is null), to the bit: the
    // normals, moves and fetch positions of the row first (eight pixels a
    // step on the AVX2 path, sixteen on the AVX-512 path), the moved pixels'
    // boxes through the sampler's row of boxes, then the lighting pixel by
    // pixel in order (the same grain draws).
    void ShadeRow(const float* here, const float* up, const float* normalZ, float constantZ, int32_t y,
                  const Pixel* source, int32_t sourceColumns, Pixel* out, int32_t n, float heightScale,
                  LightGrain& grain, HeightMapRowScratch& scratch) const;

    // The fetch position of one axis: p + d wrapped into the window [m, m +
    // period) and mirrored on odd turns (size = the image's extent).
    static float MirrorWrap(float position, float period, float margin, int32_t size);

private:
    // Steps shared by both forms after the normal: fetch, lighting, edge.
    void FetchLightAndEdge(const double n[3], double dx, double dy, int32_t x, int32_t y, double lightX,
                           double lightY, const Pixel* sourcePixel, Pixel* out, float shadeMix, float a, float b,
                           float c, float t, LightGrain& grain) const;

    const XGWorld* fSource;
    const XGWorld* fBounds;
    const AreaResample* fSampler;
    const LightShader* fLightShader;
    float fRefraction;
    float fScaleX, fScaleY, fInvScaleX, fInvScaleY;
    bool fAreaSampling;
    bool fThresholdOn;
    float fThreshold;
};

class HeightMapTransitionShader {
public:
    // source: the outgoing picture; secondSource: the incoming one (both the
    // size of bounds); sampler and secondSampler: area samplers on them (used
    // when areaSampling is set); scaleX, scaleY: render pixels per
    // full-resolution square pixel.
    HeightMapTransitionShader(const XGWorld* source, const XGWorld* bounds, const XGWorld* secondSource,
                              const LightShader* lightShader, const AreaResample* sampler,
                              const AreaResample* secondSampler, bool areaSampling, float refraction, float scaleX,
                              float scaleY);

    // The weight w = trunc(hHere x 256 + 0.5) of the incoming picture: 0 or
    // less gives the outgoing pixel, 256 or more the incoming one, both
    // unlit.  Between, the normal normalise((hRight - hHere) scaleX,
    // (hBelow - hHere) scaleY, normalZ) moves the fetch by refraction x
    // (scaleX n.x, scaleY n.y), folded back into the frame by mirroring;
    // both pictures are fetched there (box-averaged with radii min(|move| /
    // 4, 64) with area sampling, else the nearest pixel; clear outside),
    // mixed as o + (w (i - o) >> 8) a channel and lit: one grain draw.
    void ShadePixel(float hHere, float hRight, float hBelow, int32_t x, int32_t y, const Pixel& outgoing,
                    const Pixel& incoming, Pixel& out, float normalZ, LightGrain& grain) const;

    // ShadePixel(here[x], left, up[x], x, y, outgoing[x], incoming[x],
    // out[x], normalZ, grain) for x in 0..n - 1, left being here[x - 1]
    // (here[0] at x = 0), to the bit: the weights, normals and fetch
    // positions of the row first (eight pixels a step on the AVX2 path), the
    // fetches (the boxes through the samplers' row of boxes), the mixes, then
    // the lighting of the mixed pixels in order through the light's row form
    // (the same grain draws).  Frames of one or two pixels across or down
    // take ShadePixel pixel by pixel.
    void ShadeRow(const float* here, const float* up, int32_t y, const Pixel* outgoing, const Pixel* incoming,
                  Pixel* out, int32_t n, float normalZ, LightGrain& grain, HeightMapRowScratch& scratch) const;

    // The grain draws ShadeRow makes on a row of n heights: one for each
    // pixel inside the slope (0 < weight < 256) when the shader lights.
    int32_t GrainDraws(const float* here, int32_t n) const;

    // The weight of a height (0..256 inside the slope).
    static int32_t Weight(float h) { return int32_t(h * 256.0f + 0.5f); }

private:
    const XGWorld* fSource;
    const XGWorld* fBounds;
    const XGWorld* fSecondSource;
    const AreaResample* fSampler;
    const AreaResample* fSecondSampler;
    const LightShader* fLightShader;
    float fRefraction;
    float fScaleX, fScaleY, fInvScaleX, fInvScaleY;
    bool fAreaSampling;
};

KIV_END_DEPTH
