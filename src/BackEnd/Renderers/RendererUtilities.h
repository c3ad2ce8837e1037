// Small helpers shared by the renderer bases: typed scratch buffers, row
// routines that band code uses instead of whole-world loops, colour
// interpolation in RGB, HLS and HSV, and FloorToInt.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- buffers

// An owned array of count elements.  A failed (or negative) allocation leaves
// a null array with the count set; callers check GetData.
template <class T>
class TypedBuffer {
public:
    TypedBuffer() = default;
    TypedBuffer(const TypedBuffer&) = delete;
    TypedBuffer& operator=(const TypedBuffer&) = delete;
    virtual ~TypedBuffer() { delete[] fData; }

    T* GetData() const { return fData; }
    int32_t GetCount() const { return fCount; }
    T& operator[](int32_t i) const { return fData[i]; }

protected:
    // Frees any previous array; true when the new one exists.
    bool AllocateRaw(int32_t count);

    int32_t fCount = 0;
    T* fData = nullptr;
};

// Pixels of this depth; Allocate fills every pixel with opaque black.
class PixBuffer : public TypedBuffer<Pixel> {
public:
    bool Allocate(int32_t count);
};

// Floats; Allocate leaves the values undefined.
class FloatBuffer : public TypedBuffer<float> {
public:
    bool Allocate(int32_t count) { return AllocateRaw(count); }
};

// Signed 32-bit values; Allocate leaves the values undefined.
class SInt32Buffer : public TypedBuffer<int32_t> {
public:
    bool Allocate(int32_t count) { return AllocateRaw(count); }
};

// ---------------------------------------------------------------- rows
// Each routine takes a pointer to the first pixel and a pixel count; a count
// of 0 or less does nothing.  Alpha values are channels of this depth.

void CopyPixels(const Pixel* source, Pixel* destination, int32_t count);
void SetRowAlpha(Pixel* row, Channel alpha, int32_t count);
void ClearRowAlpha(Pixel* row, int32_t count);
// destination colour = factor x source colour >> 8 per channel (factor on
// the 256 scale); alpha copied.
void ScaleRowRGB(const Pixel* source, Pixel* destination, int32_t count, int32_t factor);
// destination alpha = source alpha x destination alpha / white.
void MultiplyRowAlpha(const Pixel* source, Pixel* destination, int32_t count);
// Every 32-bit word = value.
void FillWords(uint32_t* destination, uint32_t value, int32_t count);
// destination = black with the source pixel's alpha.
void FillRowKeepAlpha(Pixel* destination, const Pixel* source, int32_t count);
// destination = source with alpha 0.
void CopyRowClearAlpha(const Pixel* source, Pixel* destination, int32_t count);
// alpha = min(weight, 256) x alpha >> 8, one weight per pixel; a negative
// weight counts as 0.
void ScaleRowAlphaByWeights(Pixel* row, const int32_t* weights, int32_t count);

// ---------------------------------------------------------------- colours

enum : int32_t {
    kInterpolateRGB = 0,
    kInterpolateHLS = 1,
    kInterpolateHSV = 2,
};

// Hue in sextants 0..6, saturation 0..1, value 0..255.
struct HSVColor {
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
    int32_t alpha = 0;

    // Value 0 gives black; the hue is wrapped into 0..6; channels truncated;
    // the alpha is kept.
    void ToRGB(Pixel32& out) const;
};

HSVColor RGBToHSV(const Pixel32& pixel);

// Colour between first (t = 0) and second (t = 1) of 8-bit colours: space 1
// through HLS and 2 through HSV along the shorter way round the hue circle
// (alpha 255), any other space per byte in RGB.
void InterpolateColor(Pixel32& out, float t, const Pixel32& first, const Pixel32& second, int32_t space);

// (int) x for x >= 0 or an integral x, else (int) x - 1.
int32_t FloorToInt(float x);

KIV_END_DEPTH
