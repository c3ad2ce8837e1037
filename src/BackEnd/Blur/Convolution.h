// Small fixed-size convolutions run as row passes in bands on the shared pool:
//
//   five-point  the pixel and its four direct neighbours with five float
//               weights, alpha-weighted or straight, on a chosen set of
//               channels, then an optional threshold-and-limit step against
//               the source (sharpen, soften, edge and smear effects);
//   nine-point  a 3x3 block of integer weights and a right shift on alpha
//               (the relief effect smooths its alpha with it).
//
// Each band pads the rows it reads by one replicated pixel at both ends;
// vertical neighbours are clamped at the first and last row.  Source and
// destination may be the same world: the source is then copied first, so
// the result is the same as into a separate world.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Float32Map;
class Host;
class XGWorld;

// Channel sets of the convolutions.
enum : int32_t {
    kConvolveRGBA = 0,
    kConvolveRGB = 1,    // alpha kept
    kConvolveRed = 2,
    kConvolveGreen = 3,
    kConvolveBlue = 4,
    kConvolveAlpha = 5,  // colour kept
};

struct FivePointParams {
    int32_t channels = kConvolveRGBA;
    float weightUp = 0.2f;
    float weightLeft = 0.2f;
    float weightCentre = 0.2f;
    float weightRight = 0.2f;
    float weightDown = 0.2f;
    int32_t alphaWeighted = 1;  // nonzero: colour averaged premultiplied by alpha
    float threshold = 0.0f;     // of the limit step (8-bit levels)
    float limit = 255.0f;
};

struct NinePointParams {
    int32_t channels = kConvolveAlpha;
    // Row by row from the upper-left neighbour to the lower-right one.
    int32_t weights[9] = {113, 113, 113, 113, 120, 113, 113, 113, 113};
    int32_t shift = 10;
};

// What both convolution passes hold: the source, their settings, the size
// they work on (the smaller of source and destination) and kLines padded line
// buffers of (width + 2) pixels per band.
template <class Params, int kLines>
class ConvolutionPassBase : public BaseGenericXYPass {
protected:
    ConvolutionPassBase(Host* host, const XGWorld* source, XGWorld* destination, const Params* params,
                        int32_t bandCount);

    const XGWorld* fSource;
    const Params* fSettings;
    int32_t fWidth;
    int32_t fHeight;
    int32_t fBands;
    std::unique_ptr<Pixel[]> fBuffers;  // fBands x kLines x (fWidth + 2)
};

class FivePointConvolutionPass : public ConvolutionPassBase<FivePointParams, 1> {
public:
    // One padded line buffer per band.
    FivePointConvolutionPass(Host* host, const XGWorld* source, XGWorld* destination, const FivePointParams* params,
                             int32_t bandCount);
    ~FivePointConvolutionPass() override;
    void RenderRow(int32_t row, int32_t band) override;
};

class NinePointConvolutionPass : public ConvolutionPassBase<NinePointParams, 3> {
public:
    // Three padded line buffers (rows above, current, below) per band.
    NinePointConvolutionPass(Host* host, const XGWorld* source, XGWorld* destination, const NinePointParams* params,
                             int32_t bandCount);
    ~NinePointConvolutionPass() override;
    void RenderRow(int32_t row, int32_t band) override;

private:
    std::unique_ptr<int32_t[]> fAlpha;  // the line buffers' alpha, as plain integers
};

// The five-point convolution of a float plane (the weights only: no
// alpha, no channel choice, unrounded and unclamped).  One padded line of
// floats per band.
class FivePointFloatPass : public BaseGenericXYPass {
public:
    FivePointFloatPass(Host* host, const Float32Map* source, Float32Map* destination, XGWorld* geometry,
                       int32_t width, int32_t height, const FivePointParams* params, int32_t bandCount);
    ~FivePointFloatPass() override;
    void RenderRow(int32_t row, int32_t band) override;

private:
    const Float32Map* fSource;
    Float32Map* fDestination;
    const FivePointParams* fSettings;
    int32_t fWidth;
    int32_t fHeight;
    int32_t fBands;
    std::unique_ptr<float[]> fBuffers;  // fBands x (fWidth + 2)
};

// The five-point pass from source to destination, then, when the threshold
// is not 0 or the limit not 255, the limit step of the destination against
// the source.
void ApplyFivePointConvolution(Host* host, const XGWorld& source, XGWorld& destination,
                               const FivePointParams& params);
// The float form on planes: the worlds give the bands and the row width;
// the pass covers what the planes and the source world all have.  No limit
// step.  The planes may be the same: the source is copied first.
void ApplyFivePointConvolutionFloat(Host* host, const Float32Map& source, Float32Map& destination,
                                    const FivePointParams& params, const XGWorld& sourceWorld,
                                    XGWorld& destinationWorld);
// The nine-point pass; with a channel set other than alpha the destination
// is left as it was.
void ApplyNinePointConvolution(Host* host, const XGWorld& source, XGWorld& destination,
                               const NinePointParams& params);

KIV_END_DEPTH
