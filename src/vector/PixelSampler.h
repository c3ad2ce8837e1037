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
#include <type_traits>

#include "vector/FixedMath.h"
#include "vector/Texture.h"

KIV_BEGIN_DEPTH

template <class Derived>
class PixelSampler {
public:
    // The subdivision depth limit.
    int32_t maxDepth = 4;

    // The antialiased colour of the pixel whose top-left corner is (x, y).
    uint32_t Supersample(Fixed x, Fixed y) { return SupersampleAt<uint32_t>(x, y); }
    uint64_t Supersample64(Fixed x, Fixed y) { return SupersampleAt<uint64_t>(x, y); }
    // Float channels: the same subdivision, a difference below
    // 2^(depth + 1) / 32768 counting as equal (the 16-bit rule's tolerance).
    PixelFloat SupersampleFloat(Fixed x, Fixed y) { return SupersampleAt<PixelFloat>(x, y); }

    // Point samples taken since construction (for tests and profiling).
    int64_t pointSamples = 0;

protected:
    PixelSampler() = default;
    ~PixelSampler() = default;

private:
    template <typename P>
    struct Pt {
        Fixed x, y;
        P c;
    };

    Derived& Self() { return static_cast<Derived&>(*this); }

    template <typename P>
    P PointAt(Fixed x, Fixed y) {
        if constexpr (std::is_same_v<P, uint32_t>) return Self().PointSample(x, y);
        else if constexpr (std::is_same_v<P, uint64_t>) return Self().PointSample64(x, y);
        else return Self().PointSampleFloat(x, y);
    }

    // The right-hand corners kept for the next pixel of the row, per depth.
    template <typename P>
    P* RightCorners() {
        if constexpr (std::is_same_v<P, uint32_t>) return fRight32;
        else if constexpr (std::is_same_v<P, uint64_t>) return fRight64;
        else return fRightF;
    }

    template <typename P>
    P SupersampleAt(Fixed x, Fixed y) {
        P* right = RightCorners<P>();
        P tl, bl;
        if (x == Fixed(uint32_t(fLastX) + 0x10000u) && y == fLastY && fCached) {
            tl = right[0];
            bl = right[1];
        } else {
            tl = PointAt<P>(x, y);
            bl = PointAt<P>(x, y + 0x10000);
            pointSamples += 2;
        }
        right[0] = PointAt<P>(x + 0x10000, y);
        right[1] = PointAt<P>(x + 0x10000, y + 0x10000);
        pointSamples += 2;
        fLastX = x;
        fLastY = y;
        fCached = true;
        const P tr = right[0], br = right[1];
        if (tl == tr && tl == bl && tl == br) return tl;
        const Pt<P> A{x, y, tl}, B{x + 0x10000, y, tr}, C{x + 0x10000, y + 0x10000, br}, D{x, y + 0x10000, bl};
        const P h = Subdivide(0, A, B, C), l = Subdivide(0, A, D, C);
        return Average(h, l);
    }

    // Channels of 8 bits in a 32-bit word, of 16 in a 64-bit one.
    template <typename P>
    static constexpr int kBits = sizeof(P) * 2;
    template <typename P>
    static constexpr P kChannel = (P(1) << kBits<P>) - 1;

    template <typename P>
    static P Average(P v, P w) {
        if constexpr (std::is_same_v<P, PixelFloat>) {
            return {(v.b + w.b) * 0.5f, (v.g + w.g) * 0.5f, (v.r + w.r) * 0.5f, (v.a + w.a) * 0.5f};
        } else {
            P out = 0;
            for (int i = 0; i < 4 * kBits<P>; i += kBits<P>)
                out |= ((((v >> i) & kChannel<P>) + ((w >> i) & kChannel<P>) + 1) >> 1) << i;
            return out;
        }
    }

    // The weights 1, 2, 1 of the triangle's corners (B in the middle).
    template <typename P>
    static P Mix(const P& a, const P& b, const P& c) {
        if constexpr (std::is_same_v<P, PixelFloat>) {
            auto mix = [](float u, float v, float w) { return (u + 2.0f * v + w) * 0.25f; };
            return {mix(a.b, b.b, c.b), mix(a.g, b.g, c.g), mix(a.r, b.r, c.r), mix(a.a, b.a, c.a)};
        } else {
            P out = 0;
            for (int i = 0; i < 4 * kBits<P>; i += kBits<P>)
                out |= ((((a >> i) & kChannel<P>) + 2 * ((b >> i) & kChannel<P>) + ((c >> i) & kChannel<P>)) >> 2) << i;
            return out;
        }
    }

    // Whether the three colours count as one at this depth: integer
    // channels compare above the depth's lowest bits (8-bit 0xFE, 16-bit
    // 0xFFFE, one bit more per level), float channels within the 16-bit
    // tolerance.
    template <typename P>
    static bool Alike(int32_t depth, const P& a, const P& b, const P& c) {
        if constexpr (std::is_same_v<P, PixelFloat>) {
            const float tolerance = float(2 << depth) / 32768.0f;
            auto near = [tolerance](float u, float v, float w) {
                return std::abs(u - v) < tolerance && std::abs(v - w) < tolerance;
            };
            return near(a.b, b.b, c.b) && near(a.g, b.g, c.g) && near(a.r, b.r, c.r) && near(a.a, b.a, c.a);
        } else {
            using S = std::make_signed_t<P>;
            const P mask = (P(kChannel<P> - 1) << depth) & kChannel<P>;
            for (int i = 0; i < 4 * kBits<P>; i += kBits<P>) {
                const S u = S((a >> i) & kChannel<P>), v = S((b >> i) & kChannel<P>), w = S((c >> i) & kChannel<P>);
                if (((P(u > v ? u - v : v - u) | P(v > w ? v - w : w - v)) & mask) != 0) return false;
            }
            return true;
        }
    }

    // B is the right-angle vertex.
    template <typename P>
    P Subdivide(int32_t depth, const Pt<P>& A, const Pt<P>& B, const Pt<P>& C) {
        if (depth >= maxDepth) return Mix(A.c, B.c, C.c);
        if (Alike(depth, A.c, B.c, C.c)) return B.c;
        const Fixed mx = Fixed((int64_t(A.x) + C.x) >> 1), my = Fixed((int64_t(A.y) + C.y) >> 1);
        const Pt<P> M{mx, my, PointAt<P>(mx, my)};
        ++pointSamples;
        return Average(Subdivide(depth + 1, A, M, B), Subdivide(depth + 1, B, M, C));
    }

    Fixed fLastX = 1, fLastY = 0;
    bool fCached = false;
    uint32_t fRight32[2] = {0, 0};
    uint64_t fRight64[2] = {0, 0};
    PixelFloat fRightF[2];
};

KIV_END_DEPTH
