// Gradients that colour a pixel by its relation to an outline (the
// reference shape R the drawing shape passes in): by distance from it (pen,
// shadow), by which way the nearest stretch of it faces against a light
// direction (bevel, centred bevel, contour), or by where the pixel lies
// between a centre and it (centre gradient).  Each builds an edge list over
// R's contours at construction and asks it, per sample, for the signed
// distance and the direction of the nearest outline point.  One texture
// serves one thread.
#pragma once
#include <cstdint>
#include <memory>

#include "vector/EdgeList.h"
#include "vector/Mapping.h"
#include "vector/PixelSampler.h"
#include "vector/Texture.h"

KIV_BEGIN_DEPTH

// A colour kept in the three depths.
struct OutsideColor {
    uint32_t c32 = 0;
    uint64_t c64 = 0;
    PixelFloat cf;
    void Set(uint32_t c);
};

// R: the reference outline (a packed path) and its fill type (0 winding,
// 1 even-odd, 2 open frame, 3 closed frame).
struct ReferenceOutline {
    const uint32_t* packed = nullptr;
    int32_t fillType = 0;
};

// The parts shared by the six classes: ramp, edge list and query.
class OutlineGradientBase {
protected:
    // words: the stop count followed by the stops; mapping: null to build
    // the edges in shape space, else through it (device space).
    OutlineGradientBase(const int32_t* countAndStops, const ReferenceOutline& r, const Mapping* mapping);
    PixelCache fRamp;
    std::unique_ptr<EdgeList> fEdges;
    DistanceQuery fQuery;
    OutsideColor fStart, fEnd;
};

// A texture D whose samples are its colour at the pixel's corner,
// D::Colour<P>(x, y) at each depth.
template <class D>
class CornerColourTexture : public SpanTexture<D> {
public:
    uint32_t Sample(Fixed x, Fixed y) override { return Self().template Colour<uint32_t>(x, y); }
    uint64_t Sample64(Fixed x, Fixed y) override { return Self().template Colour<uint64_t>(x, y); }
    PixelFloat SampleFloat(Fixed x, Fixed y) override { return Self().template Colour<PixelFloat>(x, y); }

private:
    D& Self() { return static_cast<D&>(*this); }
};

// A texture D antialiased by the adaptive sampler, its point samples
// D::Colour<P>(x, y) at each depth.
template <class D>
class SampledColourTexture : public SpanTexture<D>, public PixelSampler<D> {
public:
    uint32_t Sample(Fixed x, Fixed y) override { return this->Supersample(x, y); }
    uint64_t Sample64(Fixed x, Fixed y) override { return this->Supersample64(x, y); }
    PixelFloat SampleFloat(Fixed x, Fixed y) override { return this->SupersampleFloat(x, y); }
    uint32_t PointSample(Fixed x, Fixed y) { return Self().template Colour<uint32_t>(x, y); }
    uint64_t PointSample64(Fixed x, Fixed y) { return Self().template Colour<uint64_t>(x, y); }
    PixelFloat PointSampleFloat(Fixed x, Fixed y) { return Self().template Colour<PixelFloat>(x, y); }

private:
    D& Self() { return static_cast<D&>(*this); }
};

class UPenGradient final : public CornerColourTexture<UPenGradient>, private OutlineGradientBase {
public:
    UPenGradient(const int32_t* words, const Mapping& shape, const ReferenceOutline& r, Fixed width);

private:
    friend class CornerColourTexture<UPenGradient>;
    template <typename P>
    P Colour(Fixed x, Fixed y);
    double fWidth = 0.0, fInverseWidth = 0.0;
    InverseMapper fMapper;
};

class UShadowGradient final : public CornerColourTexture<UShadowGradient>, private OutlineGradientBase {
public:
    UShadowGradient(const int32_t* words, const Mapping& shape, const ReferenceOutline& r, Fixed offset);

private:
    friend class CornerColourTexture<UShadowGradient>;
    template <typename P>
    P Colour(Fixed x, Fixed y);
    double fOffset = 0.0, fBand = 0.0, fInverseBand = 0.0;
    InverseMapper fMapper;
};

// Kind 3: the bevel, and (centred) the ridge of a frame centred on its
// outline, whose two sides face opposite ways.
class UBevelGradient final : public SampledColourTexture<UBevelGradient>, private OutlineGradientBase {
public:
    UBevelGradient(const int32_t* words, const Mapping& shape, const ReferenceOutline& r, bool centred);
    bool Centred() const { return fCentred; }

private:
    friend class SampledColourTexture<UBevelGradient>;
    template <typename P>
    P Colour(Fixed x, Fixed y);
    FixedAngle fLight = 0;
    bool fCentred = false;
};

class UContourGradient final : public SampledColourTexture<UContourGradient>, private OutlineGradientBase {
public:
    UContourGradient(const int32_t* words, const Mapping& shape, const ReferenceOutline& r);

private:
    friend class SampledColourTexture<UContourGradient>;
    template <typename P>
    P Colour(Fixed x, Fixed y);
    Mapping fInverse;
    FixedAngle fLight = 0;
    Fixed fWidth = 0;
};

class UCenterGradient final : public CornerColourTexture<UCenterGradient>, private OutlineGradientBase {
public:
    UCenterGradient(const int32_t* words, const Mapping& shape, const ReferenceOutline& r);

private:
    friend class CornerColourTexture<UCenterGradient>;
    template <typename P>
    P Colour(Fixed x, Fixed y);
    Fixed fCx = 0, fCy = 0;
    InverseMapper fMapper;
};

KIV_END_DEPTH
