// A forward real FFT over FFTW 3 (single precision), scaled by 1/sqrt(n).
//
// The wrapper owns a real input buffer of width x height floats and a
// complex output buffer of (width / 2 + 1) x height values, row after row.
// The plan is made on the first Forward after a Setup that changed the size,
// with the cheapest planning flag, so repeated transforms of one size plan
// once.  The audio analysis uses height 1: a one-dimensional FFT.
//
// FFTW's planner is not thread-safe: plans are made and destroyed under the
// common library's planner lock (one for the whole process); callers also
// serialise every use of one wrapper (the reactor mutex does).
#pragma once
#include <complex>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FFTWrapper {
public:
    FFTWrapper() = default;
    ~FFTWrapper();
    FFTWrapper(const FFTWrapper&) = delete;
    FFTWrapper& operator=(const FFTWrapper&) = delete;

    // Sizes become width + padX and height + padY.  Nothing happens when they
    // are the current sizes; otherwise the buffers and the plan are released
    // and new buffers allocated (LException 4 when memory runs out).
    void Setup(int32_t width, int32_t height, int32_t padX = 0, int32_t padY = 0);
    // Runs the transform of the input into the output and scales every value
    // by 1 / sqrt(width x height).  The input is destroyed.
    void Forward();

    float* Input() { return fInput; }
    std::complex<float>* Output() { return fOutput; }
    int32_t Width() const { return fWidth; }
    int32_t Height() const { return fHeight; }
    bool HasPlan() const { return fPlan != nullptr; }

private:
    void Release();

    void* fPlan = nullptr;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    float* fInput = nullptr;
    std::complex<float>* fOutput = nullptr;
};

// The analysis's transform: copies n - zeroCount samples into the shared
// wrapper's input, zero-fills the remaining zeroCount, runs the forward FFT
// and answers the n / 2 + 1 complex bins.  Callers hold the reactor mutex.
const std::complex<float>* RealSpectrum(const float* samples, int32_t n, int32_t zeroCount);

KIV_END_DEPTH
