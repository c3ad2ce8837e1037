// What fills a shape besides a solid colour: textures give a colour for any
// device pixel, in the depth of the target.  This holds the colour forms and
// their conversions, the texture interface, the mapper that takes device
// positions back into a texture's own space, source bitmaps, the colour
// ramp of gradients with its records, and the linear and radial gradients.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XPlatform/Classes/Rect.h"
#include "vector/FixedMath.h"
#include "vector/Mapping.h"

KIV_BEGIN_DEPTH

// Straight colours, blue, green, red, alpha; float white is 1.0.
struct PixelFloat {
    float b = 0.0f, g = 0.0f, r = 0.0f, a = 0.0f;
    friend bool operator==(const PixelFloat& x, const PixelFloat& y) {
        return x.b == y.b && x.g == y.g && x.r == y.r && x.a == y.a;
    }
};

uint64_t PixelFloatTo64(const PixelFloat& c);
PixelFloat Pixel32ToFloat(uint32_t c);
PixelFloat Pixel64ToFloat(uint64_t c);

class BaseTexture {
public:
    virtual ~BaseTexture() = default;
    // (x, y): the device position of a pixel's top-left corner, Fixed.
    virtual uint32_t Sample(Fixed x, Fixed y) = 0;
    virtual uint64_t Sample64(Fixed x, Fixed y) = 0;
    virtual PixelFloat SampleFloat(Fixed x, Fixed y) = 0;
    // The colours of n pixels of row y from column x: one call per span, so
    // the fill operations make no call per pixel.
    virtual void SampleSpan(int32_t x, int32_t y, int32_t n, uint32_t* out) = 0;
    virtual void SampleSpan64(int32_t x, int32_t y, int32_t n, uint64_t* out) = 0;
    virtual void SampleSpanFloat(int32_t x, int32_t y, int32_t n, PixelFloat* out) = 0;
};

// The span operations of a texture D from its own Sample operations, called
// without a virtual call per pixel.
template <class D>
class SpanTexture : public BaseTexture {
public:
    void SampleSpan(int32_t x, int32_t y, int32_t n, uint32_t* out) override {
        D& d = static_cast<D&>(*this);
        for (int32_t i = 0; i < n; ++i) out[i] = d.D::Sample(IntToFixed(x + i), IntToFixed(y));
    }
    void SampleSpan64(int32_t x, int32_t y, int32_t n, uint64_t* out) override {
        D& d = static_cast<D&>(*this);
        for (int32_t i = 0; i < n; ++i) out[i] = d.D::Sample64(IntToFixed(x + i), IntToFixed(y));
    }
    void SampleSpanFloat(int32_t x, int32_t y, int32_t n, PixelFloat* out) override {
        D& d = static_cast<D&>(*this);
        for (int32_t i = 0; i < n; ++i) out[i] = d.D::SampleFloat(IntToFixed(x + i), IntToFixed(y));
    }
};

// Takes device positions back into a texture's space, stepping rows and
// columns incrementally for affine mappings.
class InverseMapper {
public:
    void Init(const Mapping& forward);
    void Map(Fixed x, Fixed y);
    Fixed resultX = 0, resultY = 0;

private:
    Mapping fForward, fInverse;
    MappingType fType = 0;
    bool fRowValid = false, fColumnValid = false;
    Fixed fLastX = 0, fLastY = 0;
    int32_t fColumnTerms[3] = {0, 0, 0}, fRowTerms[3] = {0, 0, 0};
    double fAx = 0, fBx = 0, fCx = 0, fAy = 0, fBy = 0, fCy = 0, fAw = 0, fBw = 0, fCw = 0;
};

// A source bitmap of one depth; the pixels are not owned.  depth: 1 for
// 32-bit pixels, 2 for 64-bit pixels (white 0x8000), 3 for PixelFloat.  An
// accessor of another depth converts the stored pixel, so a bitmap drawn
// into a target of another depth never reads past its rows.
class BaseBitmap {
public:
    BaseBitmap(const Rect& bounds, int32_t rowBytes, void* pixels, int32_t depth = 1)
        : fBounds(bounds), fRowBytes(rowBytes), fPixels(pixels), fDepth(depth >= 1 && depth <= 3 ? depth : 1) {}
    virtual ~BaseBitmap() = default;
    virtual std::unique_ptr<BaseBitmap> Clone() const = 0;
    virtual bool Lock() { return true; }
    virtual void Unlock() {}
    uint32_t GetPixel(int32_t x, int32_t y);
    uint64_t GetPixel64(int32_t x, int32_t y);
    PixelFloat GetPixelFloat(int32_t x, int32_t y);
    const Rect& Bounds() const { return fBounds; }
    int32_t Depth() const { return fDepth; }

protected:
    const uint8_t* Row(int32_t y, int32_t which);
    Rect fBounds;
    int32_t fRowBytes;
    void* fPixels;
    int32_t fDepth = 1;
    int32_t fReserved = 0;
    const uint8_t* fRows[3] = {nullptr, nullptr, nullptr};
    int32_t fRowOf[3] = {0, 0, 0};
};

class DirectBitmap final : public BaseBitmap {
public:
    using BaseBitmap::BaseBitmap;
    std::unique_ptr<BaseBitmap> Clone() const override;
};

// ---------------------------------------------------------------- gradients

struct ColorStop {
    Fract position = 0;
    Fract midpoint = 0;
    uint32_t color = 0;
};

// A gradient record: the kind, the kind's fields and (except kind 7) the
// stop count and the stops, as 32-bit words.
enum GradientKind : int32_t {
    kGradientLinear = 0,
    kGradientRadial = 1,
    kGradientPen = 2,
    kGradientBevel = 3,
    kGradientContour = 4,
    kGradientCenter = 5,
    kGradientRevolve = 6,
    kGradientBitmap = 7,
    kGradientPowerRadial = 8,
};

struct GradientRecord {
    std::vector<int32_t> words;
    int32_t Kind() const { return words.empty() ? -1 : words[0]; }
    // Field words before the stop count (kinds 0 to 6 and 8), -1 otherwise.
    int32_t FieldCount() const;
    int32_t StopCount() const;
    const ColorStop* Stops() const;
    ColorStop* Stops();
    // Builders of the two kinds this engine draws.
    static GradientRecord Linear(Fixed x0, Fixed y0, Fixed length, FixedAngle angle, const Mapping& m,
                                 const std::vector<ColorStop>& stops);
    static GradientRecord Radial(Fixed cx, Fixed cy, Fixed radius, const Mapping& m,
                                 const std::vector<ColorStop>& stops, float gamma = 0.0f);
    // Kinds 2 to 6: the kind, its fields before the stop count, the stops.
    static GradientRecord WithStops(int32_t kind, const std::vector<int32_t>& fields,
                                    const std::vector<ColorStop>& stops);
    // Kind 7: flags (tile 1, device mapping 2, anchored 4, no supersampling
    // 8), opacity and the mapping from bitmap pixels to the shape's space.
    static GradientRecord Bitmap(int32_t flags, Fract opacity, const Mapping& m);
};

// The nine words of a mapping inside a record, and back.
Mapping ReadRecordMapping(const int32_t* words);
void WriteRecordMapping(const Mapping& m, int32_t* words);

std::unique_ptr<GradientRecord> CopyGradientRecord(const GradientRecord* record);
void ScaleGradientOpacity(GradientRecord* record, Fract factor);
void RotateGradientHue(GradientRecord* record, Fixed amount);
// Turns the hue; 1.0 (0x10000) is a third of a turn.
uint32_t RotateHue(uint32_t color, Fixed amount);

// The colour ramp of a gradient texture over a record's stops.
class PixelCache {
public:
    void Init(int32_t count, const ColorStop* stops);
    void InitPower(const ColorStop* stops, float gamma);
    uint32_t Color(Fract position) const;
    uint32_t Lookup(Fract position) const;
    uint64_t Lookup64(Fract position) const;
    uint32_t LookupPower(Fract position) const;

private:
    int32_t Interval(Fract a) const;
    std::unique_ptr<uint32_t[]> fTable;
    uint64_t fFirst64 = 0, fLast64 = 0;
    PixelFloat fFirstFloat, fLastFloat;
    int32_t fCount = 0;
    const ColorStop* fStops = nullptr;
    float fGamma = 0.0f;
};

class ULinearGradient final : public SpanTexture<ULinearGradient> {
public:
    // words: the record's fields after the kind word; shape: the shape's mapping.
    ULinearGradient(const int32_t* words, const Mapping& shape);
    uint32_t Sample(Fixed x, Fixed y) override;
    uint64_t Sample64(Fixed x, Fixed y) override;
    PixelFloat SampleFloat(Fixed x, Fixed y) override;

private:
    double Distance(Fixed x, Fixed y);
    PixelCache fRamp;
    uint32_t fStart = 0, fEnd = 0;
    uint64_t fStart64 = 0, fEnd64 = 0;
    PixelFloat fStartFloat, fEndFloat;
    double fLength = 0.0, fScale = 0.0;
    Fixed fTx = 0, fTy = 0;
    double fAx = 0.0, fAy = 0.0, fOffset = 0.0;
    MappingType fType = 0;
    double fCos = 1.0, fSin = 0.0;
    InverseMapper fMapper;
};

class URadialGradient final : public SpanTexture<URadialGradient> {
public:
    // power: the kind 8 form (two-stop power ramp after a gamma word).
    URadialGradient(const int32_t* words, const Mapping& shape, bool power);
    uint32_t Sample(Fixed x, Fixed y) override;
    uint64_t Sample64(Fixed x, Fixed y) override;
    PixelFloat SampleFloat(Fixed x, Fixed y) override;

private:
    double Radius(Fixed x, Fixed y);
    PixelCache fRamp;
    uint32_t fEnd = 0;
    uint64_t fEnd64 = 0;
    PixelFloat fEndFloat;
    double fRadius = 0.0, fScale = 0.0;
    Fixed fTx = 0, fTy = 0;
    double fI00 = 1, fI01 = 0, fI10 = 0, fI11 = 1;
    double fCx = 0.0, fCy = 0.0;
    Fixed fCentreX = 0, fCentreY = 0;
    MappingType fType = 0;
    InverseMapper fMapper;
};

// The texture of a record of kinds 0, 1, 6 and 8 (the kinds that need no
// outline or bitmap), or null for another kind or a record without stops.
std::unique_ptr<BaseTexture> NewGradientTexture(const GradientRecord& record, const Mapping& shape);

KIV_END_DEPTH
