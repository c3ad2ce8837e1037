/*
 * Builds the symmetric integer kernels of the blurs. Each builder samples one side of a bell curve
 * into a profile whose entry 0 is the centre, shifts it by the skew, reduces it to fewer levels,
 * trims zeros and limits its length to the image. The profile is then mirrored into the kernel's
 * weights and the sums are computed. The order matters: quantising can create new trailing zeros,
 * and mirroring needs the final length.
 */
#include "imaging/convolution/ConvolutionKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "BackEnd/Utilities/ArrayRoutines.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

ConvolutionKernel::ConvolutionKernel() : fStorage(new int32_t[kKernelCapacity]()) { weights = fStorage.get(); }

ConvolutionKernel::~ConvolutionKernel() = default;

// Must follow any change to the weights or the count. A kernel with a negative total is negated so
// that the sum is never below 0: {1, -4, 1} becomes {-1, 4, -1} with sum 2 and absolute sum 6.
// Zero weights still count as positive, and an empty kernel gets centre 0.
void ConvolutionKernel::UpdateStatistics() {
    int64_t total = 0;
    int64_t absolute = 0;
    for (int32_t i = 0; i < count; ++i) {
        total += weights[i];
        absolute += std::abs(weights[i]);
    }
    if (total < 0) {
        total = -total;
        for (int32_t i = 0; i < count; ++i) weights[i] = -weights[i];
    }
    sum = int32_t(total);
    absoluteSum = int32_t(absolute);
    allPositive = true;
    for (int32_t i = 0; i < count; ++i) {
        if (weights[i] < 0) {
            allPositive = false;
            break;
        }
    }
    centre = (count - 1) / 2;
}

// The half counts the centre, so {100, 60, 14} with half 3 becomes 14, 60, 100, 60, 14. A half of
// 0 gives an empty kernel. The profile must hold at least as many values as the clamped half.
void ConvolutionKernel::SetFromProfile(const int32_t* profile, int32_t newHalf) {
    half = std::clamp(newHalf, 0, kMaxKernelHalf);
    count = std::max(2 * half - 1, 0);
    for (int32_t i = 0; i < half; ++i) weights[half - 1 - i] = weights[half - 1 + i] = profile[i];
    UpdateStatistics();
}

namespace {

// Linear interpolation of a profile of kMaxKernelHalf values at |x|; values
// beyond the profile read as 0.
int32_t SampleProfile(const int32_t* profile, float x) {
    x = std::fabs(x);
    const auto i = static_cast<int32_t>(x);
    if (i >= kMaxKernelHalf) return 0;
    const float frac = x - static_cast<float>(i);
    if (frac == 0.0f) return profile[i];
    const int32_t next = i + 1 < kMaxKernelHalf ? profile[i + 1] : 0;
    // For example, x = 1.5 between the values 60 and 14 gives 60 + (-46 * 0.5) = 37.
    return static_cast<int32_t>(static_cast<float>(profile[i]) + static_cast<float>(next - profile[i]) * frac);
}

void SkewProfile(int32_t* profile, int32_t half, float skew) {
    if (skew == 0.0f) return;
    // Samples come from a copy because the profile is overwritten as it goes; the copy's zero
    // padding makes positions past the half read as 0. With half 5 and skew 0.5 the shift is 2, so
    // entry 2 receives the old peak and entry 0 the old entry 2.
    std::vector<int32_t> copy(kMaxKernelHalf, 0);
    std::copy(profile, profile + half, copy.begin());
    for (int32_t j = 0; j < half; ++j)
        profile[j] = SampleProfile(copy.data(), static_cast<float>(j) - static_cast<float>(half - 1) * skew);
}

int32_t TrimTrailingZeros(const int32_t* profile, int32_t half) {
    while (half > 0 && profile[half - 1] == 0) --half;
    return half;
}

int32_t LimitToSource(int32_t half, int32_t width, int32_t height) {
    // Both dimensions limit either kernel: an image 40 wide and 21 high allows a half of at most
    // 9. The result is at least 1, so a size of 0 leaves only the centre weight.
    half = std::min({half, width / 2 - 1, height / 2 - 1});
    return std::max(half, 1);
}

// Fills the profile until the first weight (after the centre) below the
// threshold; answers the number of values kept.
template <typename Weight>
int32_t FillProfile(int32_t* profile, float threshold, Weight weight) {
    for (int32_t i = 0; i < kMaxKernelHalf; ++i) {
        profile[i] = weight(i);
        // The first value is kept whatever its size, so the half is at least 1.
        if (i > 0 && static_cast<float>(profile[i]) < threshold) return i;
    }
    return kMaxKernelHalf;
}

}  // namespace

void BuildGaussianKernel(ConvolutionKernel& kernel, float sigma, float skew, const GaussianKernelSettings& settings,
                         const XGWorld* source) {
    kernel.built = true;
    kernel.sum = 0;
    kernel.offset = 0;
    std::vector<int32_t> profile(kMaxKernelHalf, 0);
    // Sigma must not be 0, as the first exponent would be 0 / 0; GaussianBlur builds only for
    // sigmas above 0. With sigma 2, scale 100 and threshold 1 the weights are 100, 88, 60, 32, 13,
    // 4, 1, and the next truncates to 0, giving half 7.
    const double twoSigmaSquared = double(sigma * sigma) * 2.0;
    int32_t half = FillProfile(profile.data(), settings.threshold, [&](int32_t i) {
        const auto exponent = static_cast<float>(double(static_cast<float>(-(i * i))) / twoSigmaSquared);
        return static_cast<int32_t>(std::exp(exponent) * settings.scale);
    });
    SkewProfile(profile.data(), half, skew);
    RoundToMultiple(profile.data(), half, settings.quantisationStep);
    half = TrimTrailingZeros(profile.data(), half);
    const bool hasImage = source && source->HasPixels();
    half = LimitToSource(half, hasImage ? source->GetWidth() : 0, hasImage ? source->GetHeight() : 0);
    kernel.SetFromProfile(profile.data(), half);
}

void BuildSpreadKernel(ConvolutionKernel& kernel, float sigma, float skew, const SpreadKernelSettings& settings,
                       const XGWorld* source) {
    kernel.built = true;
    kernel.sum = 0;
    kernel.offset = 0;
    // A count of 0 is what tells SpreadBlur to skip this direction.
    if (sigma == 0.0f) {
        kernel.half = 0;
        kernel.count = 0;
        return;
    }
    std::vector<int32_t> profile(kMaxKernelHalf, 0);
    int32_t half;
    if (settings.shape != 0.0f) {
        // Shape 0 would give the Gaussian exponent 2; shape 100 gives 3, with a flatter top and
        // steeper sides. Since sigma is raised to the same power, the curve passes through
        // exp(-0.5), about 61% of the scale, at a distance of sigma for every shape.
        const auto p = static_cast<float>(double(settings.shape) * 0.01 + 2.0);
        const float a = std::pow(sigma, p);
        const auto c = static_cast<float>(1.0 / (double(a) * 2.0));
        half = FillProfile(profile.data(), settings.threshold, [&](int32_t i) {
            return static_cast<int32_t>(std::exp(-std::pow(static_cast<float>(i), p) * c) * settings.scale);
        });
    } else {
        const auto c = static_cast<float>(1.0 / (double(sigma * sigma) * 2.0));
        half = FillProfile(profile.data(), settings.threshold, [&](int32_t i) {
            return static_cast<int32_t>(std::exp(static_cast<float>(-(i * i)) * c) * settings.scale);
        });
    }
    SkewProfile(profile.data(), half, skew);
    QuantizeToLevels(profile.data(), half, settings.steps);
    half = TrimTrailingZeros(profile.data(), half);
    // Without an image the length stays as it is, unlike in the Gaussian builder, so kernels for
    // maps alone keep their full reach.
    if (source && source->HasPixels()) half = LimitToSource(half, source->GetWidth(), source->GetHeight());
    kernel.SetFromProfile(profile.data(), half);
}

KIV_END_DEPTH
