// Separable convolution on the GPU.  A Kernel is a row of weights (odd
// count, centred on its middle tap); a pass draws the source texture once
// per non-zero tap, shifted by the tap's offset and weighted by it, adding
// in the render target (the first tap replaces).  Colour is weighted by the
// texel's alpha, so the result is premultiplied.  Texture entries filter a
// RenderedTexture in place on the GL worker thread; image entries filter an
// XIImage into another, tile by tile, handing themselves to the worker.
#pragma once
#include <memory>

#include "common/KIV7_AVX.h"
#include "gl/GlImage.h"
#include "gl/Region.h"

namespace OGL_KIV7_AVX {

class RenderedTexture;

class KIV7_AVX_API Kernel {
public:
    Kernel() = default;
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;
    virtual ~Kernel() = default;

    // count = ceil(size) | 1 taps, weights unset; whether there are taps.
    bool Resize(float size);
    float GetWeight(int index) const { return fWeights && index >= 0 && index < fCount ? fWeights[index] : 0.0f; }
    void SetWeight(int index, float weight) {
        if (fWeights && index >= 0 && index < fCount) fWeights[index] = weight;
    }
    int GetCount() const { return fCount; }
    // One pass into the current render target, the source bound: taps
    // laid out as columns x rows over the region.  A straight source is
    // weighted by its alpha on the way; a premultiplied one (the second
    // pass) is not weighted again.
    void Draw(int columns, int rows, const Region& region, bool premultiplied = false) const;

protected:
    std::unique_ptr<float[]> fWeights;
    int fCount = 0;
};

// The end taps of a fractional box carry the fraction; weights / size.
class KIV7_AVX_API BoxKernel : public Kernel {
public:
    explicit BoxKernel(float size);
};
// Binomial coefficients over their sum.
class KIV7_AVX_API PascalKernel : public Kernel {
public:
    explicit PascalKernel(float size);
};
// sigma in units of half the size; normalised.
class KIV7_AVX_API GaussianKernel : public Kernel {
public:
    GaussianKernel(float size, float sigma);
};
class KIV7_AVX_API TriangleKernel : public Kernel {
public:
    explicit TriangleKernel(float size);
};
// The resampling filters at whole-texel offsets -2..2 (-1..1 for Lanczos 2).
class KIV7_AVX_API CatmullKernel : public Kernel {
public:
    CatmullKernel();
};
class KIV7_AVX_API MitchellKernel : public Kernel {
public:
    MitchellKernel();
};
class KIV7_AVX_API BSplineKernel : public Kernel {
public:
    BSplineKernel();
};
class KIV7_AVX_API Lanczos2Kernel : public Kernel {
public:
    Lanczos2Kernel();
};
class KIV7_AVX_API Lanczos3Kernel : public Kernel {
public:
    Lanczos3Kernel();
};

// Horizontal then vertical pass, in place.
KIV7_AVX_API void ConvolveTexture(RenderedTexture& texture, const Kernel& horizontal, const Kernel& vertical);
// src into dst through the tiles of dst (src may be dst: it is copied first).
KIV7_AVX_API void ConvolveImage(const XIImage* source, XIImage* destination, const Kernel* horizontal,
                                const Kernel* vertical);

KIV7_AVX_API void BoxBlurTexture(RenderedTexture& texture, float width, float height);
KIV7_AVX_API void TriangleBlurTexture(RenderedTexture& texture, float width, float height);
KIV7_AVX_API void PascalBlurTexture(RenderedTexture& texture, float width, float height);
KIV7_AVX_API void CatmulInterpolateTexture(RenderedTexture& texture);
KIV7_AVX_API void MitchellInterpolateTexture(RenderedTexture& texture);
KIV7_AVX_API void BSplineInterpolateTexture(RenderedTexture& texture);
KIV7_AVX_API void Lanczos2InterpolateTexture(RenderedTexture& texture);
KIV7_AVX_API void Lanczos3InterpolateTexture(RenderedTexture& texture);

// Gaussian, binomial and box blurs of an image.
KIV7_AVX_API void Blur(const XIImage* source, XIImage* destination, float width, float height, float sigma);
KIV7_AVX_API void PascalBlur(const XIImage* source, XIImage* destination, float width, float height);
KIV7_AVX_API void BoxBlur(const XIImage* source, XIImage* destination, float width, float height);

}  // namespace OGL_KIV7_AVX
