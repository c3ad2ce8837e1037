/*
 * Turns real samples into their complex spectrum with single-precision FFTW. Setup sizes the
 * buffers, the caller fills the input, then Forward plans on first use, transforms and scales.
 * RealSpectrum runs these steps on one shared wrapper, so each call overwrites the spectrum the
 * last one returned.
 */
#include "shell/media/FFTWrapper.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "XPlatform/Toolbox/LException.h"
#include "common/KIV7_AVX.h"

KIV_BEGIN_DEPTH

FFTWrapper::~FFTWrapper() { Release(); }

// Copes with a half-built wrapper: Setup calls it when just one of the two allocations succeeded.
void FFTWrapper::Release() {
    if (fPlan) {
        const std::lock_guard<std::mutex> planner(KIV7_AVX::FftPlannerMutex());
        fftwf_destroy_plan(static_cast<fftwf_plan>(fPlan));
    }
    fPlan = nullptr;
    if (fInput) fftwf_free(fInput);
    if (fOutput) fftwf_free(fOutput);
    fInput = nullptr;
    fOutput = nullptr;
    fWidth = fHeight = 0;
}

void FFTWrapper::Setup(int32_t width, int32_t height, int32_t padX, int32_t padY) {
    const int64_t w = int64_t(width) + padX;
    const int64_t h = int64_t(height) + padY;
    if (w == fWidth && h == fHeight && fInput) return;
    Release();
    if (w < 1 || h < 1 || w * h > (int64_t(1) << 28)) ThrowLException(4);
    fInput = static_cast<float*>(fftwf_malloc(sizeof(float) * size_t(w * h)));
    // The spectrum of real input is symmetric, so w / 2 + 1 bins per row suffice: 5 for w = 8.
    fOutput = static_cast<std::complex<float>*>(fftwf_malloc(sizeof(fftwf_complex) * size_t((w / 2 + 1) * h)));
    if (!fInput || !fOutput) {
        Release();
        ThrowLException(4);
    }
    fWidth = int32_t(w);
    fHeight = int32_t(h);
}

void FFTWrapper::Forward() {
    if (!fInput) return;
    if (!fPlan) {
        // FFTW_ESTIMATE never touches the buffers while planning.
        const std::lock_guard<std::mutex> planner(KIV7_AVX::FftPlannerMutex());
        // FFTW takes the slowest-varying dimension first, hence height before width.
        fPlan = fftwf_plan_dft_r2c_2d(fHeight, fWidth, fInput, reinterpret_cast<fftwf_complex*>(fOutput),
                                      FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        if (!fPlan) ThrowLException(4);
    }
    fftwf_execute(static_cast<fftwf_plan>(fPlan));
    // A width of 1024 at height 1 gives 1 / 32.
    const float scale = float(1.0 / std::sqrt(double(fHeight) * double(fWidth)));
    float* v = reinterpret_cast<float*>(fOutput);
    const size_t n = size_t(fWidth / 2 + 1) * size_t(fHeight) * 2;
    for (size_t i = 0; i < n; ++i) v[i] *= scale;
}

const std::complex<float>* RealSpectrum(const float* samples, int32_t n, int32_t zeroCount) {
    static FFTWrapper wrapper;
    wrapper.Setup(n, 1);
    // Negative counts become 0; counts above n give pure silence, and samples is then not read.
    const int32_t zeros = std::clamp(zeroCount, 0, n);
    float* in = wrapper.Input();
    if (n - zeros > 0) std::memcpy(in, samples, sizeof(float) * size_t(n - zeros));
    std::fill(in + (n - zeros), in + n, 0.0f);
    wrapper.Forward();
    return wrapper.Output();
}

KIV_END_DEPTH
