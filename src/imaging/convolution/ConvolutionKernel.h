// The one-dimensional, symmetric, integer kernels of the separable blurs.
//
// A kernel holds count = 2 x half - 1 taps mirrored around its centre:
// weights[half - 1 - i] = weights[half - 1 + i] = profile[i], profile[0]
// being the centre weight.  The Gaussian builder makes a bell scaled to a
// centre of `scale`, cut at the first weight below the threshold and
// optionally rounded to multiples of a step; the spread builder can change
// the bell's shape, skew it and posterize it to a few levels so that the
// stepped convolution runs it as a handful of box sums.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class XGWorld;

constexpr int32_t kMaxKernelHalf = 2000;
constexpr int32_t kKernelCapacity = 2 * kMaxKernelHalf - 1;

class ConvolutionKernel {
public:
    ConvolutionKernel();
    virtual ~ConvolutionKernel();
    ConvolutionKernel(const ConvolutionKernel&) = delete;
    ConvolutionKernel& operator=(const ConvolutionKernel&) = delete;

    // Sum and absolute sum of the taps, the all-positive flag and the centre;
    // a negative sum negates every weight (the sum is then positive).
    void UpdateStatistics();
    // Sets count = 2 x half - 1 (0 when not positive) and mirrors the profile
    // (half values, centre first) into the weights, then the statistics.
    void SetFromProfile(const int32_t* profile, int32_t half);

    int32_t* weights;   // kKernelCapacity entries
    int32_t count = 0;
    int32_t half = 0;
    int32_t centre = 0;
    int32_t offset = 0;
    int32_t sum = 0;
    int32_t absoluteSum = 0;
    bool allPositive = true;
    bool built = false;

private:
    std::unique_ptr<int32_t[]> fStorage;
};

// What the Gaussian builder takes from its blur.
struct GaussianKernelSettings {
    float scale = 100.0f;
    float threshold = 1.0f;
    int32_t quantisationStep = 1;
};

// What the spread builder takes from its blur.
struct SpreadKernelSettings {
    float scale = 100.0f;
    float threshold = 1.0f;
    int32_t steps = 1;    // the profile keeps at most 100 / steps levels
    float shape = 0.0f;   // 0: a Gaussian bell; otherwise exponent 2 + shape / 100
};

// Builds the Gaussian kernel of sigma (above 0) into kernel; the source's
// size (0 x 0 without an image) limits half to width / 2 - 1 and
// height / 2 - 1, at least 1.
void BuildGaussianKernel(ConvolutionKernel& kernel, float sigma, float skew, const GaussianKernelSettings& settings,
                         const XGWorld* source);
// Builds the spread kernel; sigma 0 gives an empty kernel (count 0).  Only a
// source with pixels limits half.
void BuildSpreadKernel(ConvolutionKernel& kernel, float sigma, float skew, const SpreadKernelSettings& settings,
                       const XGWorld* source);

// A sum of 0 becomes 1; others stay.
constexpr int32_t EnsureNonZeroSum(int32_t value) { return value == 0 ? 1 : value; }

KIV_END_DEPTH
