// Adaptive antialiasing for textures whose colour jumps inside a pixel (the
// seam of an angular gradient, the line where the nearest outline edge
// changes, a minified or skewed bitmap).  A texture derives from
// PixelSampler<Itself> and gives three point samplers (the colour at one
// exact position); Supersample and its twins evaluate the pixel's four
// corners and split the pixel into right triangles only where the colours
// differ, with a tolerance that doubles at every level.  The point samplers
// are reached without a virtual call (the derived class is a template
// argument), so a pixel costs no call through a table.
//
// A run of pixels along a row reuses the right-hand corners of its left
// neighbour: uniform regions cost two point samples per pixel after the
// first.  One sampler serves one thread, at one depth for its whole life.
#pragma once
#include <cmath>
#include <cstdint>

#include "vector/FixedMath.h"
#include "vector/Texture.h"

KIV_BEGIN_DEPTH

template <class Derived>
class PixelSampler {
public:
    // The subdivision depth limit.
    int32_t maxDepth = 4;

    // The antialiased colour of the pixel whose top-left corner is (x, y).
    uint32_t Supersample(Fixed x, Fixed y) {
        uint32_t tl, bl;
        Corners(x, y, tl, bl, fTR32, fBR32, [this](Fixed u, Fixed v) { return Self().PointSample(u, v); });
        const uint32_t tr = fTR32, br = fBR32;
        if (tl == tr && tl == bl && tl == br) return tl;
        const Pt A{x, y, tl}, B{x + 0x10000, y, tr}, C{x + 0x10000, y + 0x10000, br}, D{x, y + 0x10000, bl};
        const uint32_t h = Subdivide32(0, A, B, C), l = Subdivide32(0, A, D, C);
        return Average32(h, l);
    }

    uint64_t Supersample64(Fixed x, Fixed y) {
        uint64_t tl, bl;
        Corners(x, y, tl, bl, fTR64, fBR64, [this](Fixed u, Fixed v) { return Self().PointSample64(u, v); });
        const uint64_t tr = fTR64, br = fBR64;
        if (tl == tr && tl == bl && tl == br) return tl;
        const Pt64 A{x, y, tl}, B{x + 0x10000, y, tr}, C{x + 0x10000, y + 0x10000, br}, D{x, y + 0x10000, bl};
        const uint64_t h = Subdivide64(0, A, B, C), l = Subdivide64(0, A, D, C);
        return Average64(h, l);
    }

    // Float channels: the same subdivision, a difference below
    // 2^(depth + 1) / 32768 counting as equal (the 16-bit rule's tolerance).
    PixelFloat SupersampleFloat(Fixed x, Fixed y) {
        PixelFloat tl, bl;
        Corners(x, y, tl, bl, fTRf, fBRf, [this](Fixed u, Fixed v) { return Self().PointSampleFloat(u, v); });
        const PixelFloat tr = fTRf, br = fBRf;
        if (tl == tr && tl == bl && tl == br) return tl;
        const PtF A{x, y, tl}, B{x + 0x10000, y, tr}, C{x + 0x10000, y + 0x10000, br}, D{x, y + 0x10000, bl};
        return AverageF(SubdivideF(0, A, B, C), SubdivideF(0, A, D, C));
    }

    // Point samples taken since construction (for tests and profiling).
    int64_t pointSamples = 0;

protected:
    PixelSampler() = default;
    ~PixelSampler() = default;

private:
    struct Pt {
        Fixed x, y;
        uint32_t c;
    };
    struct Pt64 {
        Fixed x, y;
        uint64_t c;
    };
    struct PtF {
        Fixed x, y;
        PixelFloat c;
    };

    Derived& Self() { return static_cast<Derived&>(*this); }

    template <typename C, typename F>
    void Corners(Fixed x, Fixed y, C& tl, C& bl, C& tr, C& br, F sample) {
        if (x == Fixed(uint32_t(fLastX) + 0x10000u) && y == fLastY && fCached) {
            tl = tr;
            bl = br;
        } else {
            tl = sample(x, y);
            bl = sample(x, y + 0x10000);
            pointSamples += 2;
        }
        tr = sample(x + 0x10000, y);
        br = sample(x + 0x10000, y + 0x10000);
        pointSamples += 2;
        fLastX = x;
        fLastY = y;
        fCached = true;
    }

    static uint32_t Average32(uint32_t v, uint32_t w) {
        uint32_t out = 0;
        for (int i = 0; i < 32; i += 8) out |= ((((v >> i) & 0xFF) + ((w >> i) & 0xFF) + 1) >> 1) << i;
        return out;
    }
    static uint64_t Average64(uint64_t v, uint64_t w) {
        uint64_t out = 0;
        for (int i = 0; i < 64; i += 16) out |= ((((v >> i) & 0xFFFF) + ((w >> i) & 0xFFFF) + 1) >> 1) << i;
        return out;
    }
    static PixelFloat AverageF(const PixelFloat& v, const PixelFloat& w) {
        return {(v.b + w.b) * 0.5f, (v.g + w.g) * 0.5f, (v.r + w.r) * 0.5f, (v.a + w.a) * 0.5f};
    }

    // B is the right-angle vertex.
    uint32_t Subdivide32(int32_t depth, const Pt& A, const Pt& B, const Pt& C) {
        if (depth >= maxDepth) {
            uint32_t out = 0;
            for (int i = 0; i < 32; i += 8)
                out |= ((((A.c >> i) & 0xFF) + 2 * ((B.c >> i) & 0xFF) + ((C.c >> i) & 0xFF)) >> 2) << i;
            return out;
        }
        const uint32_t mask = (254u << depth) & 0xFF;
        bool same = true;
        for (int i = 0; i < 32 && same; i += 8) {
            const int32_t a = int32_t((A.c >> i) & 0xFF), b = int32_t((B.c >> i) & 0xFF), c = int32_t((C.c >> i) & 0xFF);
            same = ((uint32_t(a > b ? a - b : b - a) | uint32_t(b > c ? b - c : c - b)) & mask) == 0;
        }
        if (same) return B.c;
        const Fixed mx = Fixed((int64_t(A.x) + C.x) >> 1), my = Fixed((int64_t(A.y) + C.y) >> 1);
        const Pt M{mx, my, Self().PointSample(mx, my)};
        ++pointSamples;
        return Average32(Subdivide32(depth + 1, A, M, B), Subdivide32(depth + 1, B, M, C));
    }

    uint64_t Subdivide64(int32_t depth, const Pt64& A, const Pt64& B, const Pt64& C) {
        if (depth >= maxDepth) {
            uint64_t out = 0;
            for (int i = 0; i < 64; i += 16)
                out |= ((((A.c >> i) & 0xFFFF) + 2 * ((B.c >> i) & 0xFFFF) + ((C.c >> i) & 0xFFFF)) >> 2) << i;
            return out;
        }
        const uint64_t mask = (uint64_t(0xFFFE) << depth) & 0xFFFF;
        bool same = true;
        for (int i = 0; i < 64 && same; i += 16) {
            const int64_t a = int64_t((A.c >> i) & 0xFFFF), b = int64_t((B.c >> i) & 0xFFFF), c = int64_t((C.c >> i) & 0xFFFF);
            same = ((uint64_t(a > b ? a - b : b - a) | uint64_t(b > c ? b - c : c - b)) & mask) == 0;
        }
        if (same) return B.c;
        const Fixed mx = Fixed((int64_t(A.x) + C.x) >> 1), my = Fixed((int64_t(A.y) + C.y) >> 1);
        const Pt64 M{mx, my, Self().PointSample64(mx, my)};
        ++pointSamples;
        return Average64(Subdivide64(depth + 1, A, M, B), Subdivide64(depth + 1, B, M, C));
    }

    PixelFloat SubdivideF(int32_t depth, const PtF& A, const PtF& B, const PtF& C) {
        auto mix = [](float a, float b, float c) { return (a + 2.0f * b + c) * 0.25f; };
        if (depth >= maxDepth)
            return {mix(A.c.b, B.c.b, C.c.b), mix(A.c.g, B.c.g, C.c.g), mix(A.c.r, B.c.r, C.c.r),
                    mix(A.c.a, B.c.a, C.c.a)};
        const float tolerance = float(2 << depth) / 32768.0f;
        auto near = [tolerance](float a, float b, float c) {
            return std::abs(a - b) < tolerance && std::abs(b - c) < tolerance;
        };
        if (near(A.c.b, B.c.b, C.c.b) && near(A.c.g, B.c.g, C.c.g) && near(A.c.r, B.c.r, C.c.r) &&
            near(A.c.a, B.c.a, C.c.a))
            return B.c;
        const Fixed mx = Fixed((int64_t(A.x) + C.x) >> 1), my = Fixed((int64_t(A.y) + C.y) >> 1);
        const PtF M{mx, my, Self().PointSampleFloat(mx, my)};
        ++pointSamples;
        return AverageF(SubdivideF(depth + 1, A, M, B), SubdivideF(depth + 1, B, M, C));
    }

    Fixed fLastX = 1, fLastY = 0;
    bool fCached = false;
    uint32_t fTR32 = 0, fBR32 = 0;
    uint64_t fTR64 = 0, fBR64 = 0;
    PixelFloat fTRf, fBRf;
};

KIV_END_DEPTH
