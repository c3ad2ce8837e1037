// The particle engines: light shading forms, line, disc, fill and solid
// rasterizers, the geometry helpers and the reflective sphere, with their
// documented values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "effects/framework/EffectHarness.h"
#include "effects/particle/ParticleShapes.h"
#include "effects/particle/ParticleSolids.h"
#include "effects/particle/SphereShading.h"
#include "helpers/LightShading.h"
#include "helpers/ParticleGeometry.h"
#include "platform/KernelPath.h"

namespace ParticleEnginesTests {
namespace {

// Draws with the particle engines into small PixWorlds and compares the pixels with values worked
// out by hand, with slow reference walks, or with a second drawing of the same shape. A new world
// reads as clear, so a nonzero alpha marks a written pixel, and several tests draw again into the
// same world and rely on what the earlier call left. The sphere tests share one fill pattern,
// seeded so that it can be rebuilt exactly for each comparison. Rect takes top, left, bottom,
// right; kAll is larger than the worlds drawn with it, so those calls are bounded by the world
// itself.
const Rect kAll{0, 0, 100, 100};

// Both ends are included: x0 = 0 and x1 = 4 give five alphas.
std::vector<int> AlphasOfRow(const PixWorld& w, int y, int x0, int x1) {
    std::vector<int> out;
    for (int x = x0; x <= x1; ++x) out.push_back(PixelAt(w, x, y).a);
    return out;
}

TEST(ParticleShapes, FadingLinesRampTheAlpha) {
    PixWorld under(8, 3), over(8, 3);
    const Pixel red = PixelRGBA(255, 0, 0, 255);
    EXPECT_TRUE(DrawFadingLine({0, 0, 4, 0}, under, kAll, red));
    EXPECT_TRUE(DrawFadingLineOver({0, 0, 4, 0}, over, kAll, red));
    // Four steps share the fall from 255 to 0, with fractions cut off: 255 * 3 / 4 = 191.25 gives
    // 191, then 127.5 gives 127 and 63.75 gives 63.
    const std::vector<int> ramp{255, 191, 127, 63, 0};
    EXPECT_EQ(AlphasOfRow(under, 0, 0, 4), ramp);
    EXPECT_EQ(AlphasOfRow(over, 0, 0, 4), ramp);
    // Only the alpha fades; the red stays at 255 and is not multiplied by the alpha.
    EXPECT_EQ(PixelAt(under, 1, 0), PixelRGBA(255, 0, 0, 191));
    // Laid under an opaque picture, nothing shows.
    PixWorld opaque(8, 3);
    FillWorld(opaque, PixelRGBA(10, 20, 30, 255));
    DrawFadingLine({0, 0, 7, 2}, opaque, kAll, red);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(opaque, x, 1), PixelRGBA(10, 20, 30, 255));
    // A box that misses the clip answers false; a zero-length line plots.
    EXPECT_FALSE(DrawFadingLine({0, 0, 4, 0}, under, Rect{2, 0, 3, 8}, red));
    PixWorld one(3, 3);
    // Start and end fall on one pixel, which gets the full colour and not the end's alpha of 0.
    // The next call puts such a point outside the 3 by 3 world and has to answer false.
    EXPECT_TRUE(DrawFadingLine({1, 1, 1, 1}, one, kAll, red));
    EXPECT_EQ(PixelAt(one, 1, 1), red);
    EXPECT_FALSE(DrawFadingLineOver({5, 5, 5, 5}, one, kAll, red));
}

// The walks written out step by step, as the reference for the clipped
// closed forms.
std::vector<std::pair<int, int>> FadingReference(int x0, int y0, int x1, int y1) {
    // An integer error walk from the first point to the last, both included. Equal points give a
    // single entry, because the loop condition already fails at the start.
    std::vector<std::pair<int, int>> out;
    const int dx = x1 - x0, dy = y1 - y0, sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    const int ax = std::abs(dx), ay = std::abs(dy);
    int x = x0, y = y0;
    out.push_back({x, y});
    // The longer axis moves on every step. A perfect diagonal is not greater, so it takes the
    // vertical branch.
    if (2 * ax > 2 * ay) {
        // The minor axis steps as soon as the error reaches 0. From (0, 0) to (4, 2) the error
        // starts at 2 * 2 - 4 = 0, so y moves at once and the walk is (0,0), (1,1), (2,1), (3,2),
        // (4,2).
        int err = 2 * ay - ax;
        while (x != x1) {
            if (err >= 0) y += sy, err -= 2 * ax;
            x += sx, err += 2 * ay;
            out.push_back({x, y});
        }
    } else {
        int err = 2 * ax - ay;
        while (y != y1) {
            if (err >= 0) x += sx, err -= 2 * ay;
            y += sy, err += 2 * ax;
            out.push_back({x, y});
        }
    }
    return out;
}

std::vector<std::pair<int, int>> SmoothMainReference(int ix0, int iy0, int ix1, int iy1) {
    // Gives the centre pixels of the smooth line without their neighbours. It differs from the
    // fading walk in leaving out the start pixel and in its first error.
    std::vector<std::pair<int, int>> out;
    const int dx = ix1 - ix0, dy = iy1 - iy0, sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    const int ax = std::abs(dx), ay = std::abs(dy);
    if (2 * ax > 2 * ay) {
        // The walk begins one step along with the minor axis unmoved, so the error already holds
        // that step: 4 * ay - ax is 2 * ay - ax plus another 2 * ay. From (0, 0) to (4, 2) it
        // starts at 4 and gives (1,0), (2,1), (3,2), (4,2).
        int x = ix0 + sx, y = iy0, err = 4 * ay - ax;
        for (;;) {
            out.push_back({x, y});
            // The test sits between the push and the step, so the end pixel is included and the
            // walk cannot run past it.
            if (x == ix1) break;
            if (err >= 0) y += sy, err -= 2 * ax;
            x += sx, err += 2 * ay;
        }
    } else {
        int y = iy0 + sy, x = ix0, err = 4 * ax - ay;
        for (;;) {
            out.push_back({x, y});
            if (y == iy1) break;
            if (err >= 0) x += sx, err -= 2 * ay;
            y += sy, err += 2 * ax;
        }
    }
    return out;
}

TEST(ParticleShapes, ClippedWalksPutPixelsWhereTheFullWalkDoes) {
    // A fixed seed and plain unsigned arithmetic, which wraps by definition, give the same 400
    // lines on every run and platform, so a failing case can be repeated.
    uint32_t seed = 7;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        // The result runs from -range / 2 upward: next(90) gives -45 to 44. With 20 added, each
        // coordinate lies between -25 and 64, so lines start and end inside the clip, outside it
        // and outside the world.
        return int((seed >> 16) % uint32_t(range)) - range / 2;
    };
    const Rect clip{10, 12, 31, 29};
    for (int i = 0; i < 400; ++i) {
        const int x0 = next(90) + 20, y0 = next(90) + 20, x1 = next(90) + 20, y1 = next(90) + 20;
        // Fading: every reference pixel inside the clip is written, none other.
        PixWorld w(64, 64);
        DrawFadingLineOver({x0, y0, x1, y1}, w, clip, PixelRGBA(255, 255, 255, 255));
        std::set<std::pair<int, int>> expected;
        const auto ref = FadingReference(x0, y0, x1, y1);
        // These lines have at most 89 steps, so the last alpha before the end is still about 255 /
        // 89, or 2. No earlier pixel fades to 0 and goes missing from the written set.
        for (size_t k = 0; k + 1 < ref.size(); ++k) {  // the end point has alpha 0
            const auto [x, y] = ref[k];
            if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) expected.insert(ref[k]);
        }
        std::set<std::pair<int, int>> written;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (PixelAt(w, x, y).a != 0) written.insert({x, y});
        ASSERT_EQ(written, expected) << x0 << "," << y0 << " -> " << x1 << "," << y1;

        // Smooth: the clipped line writes what the whole line writes inside
        // the clip, and only pixels of the walk or their neighbours across it.
        const FloatLine line{double(x0), double(y0), double(x1), double(y1)};
        PixWorld s(64, 64), full(64, 64);
        // The same line is drawn twice, once with the small clip and once with the whole world as
        // the clip, so the second picture serves as the reference for the first.
        DrawSmoothLine(line, s, clip, PixelRGBA(255, 255, 255, 255));
        DrawSmoothLine(line, full, Rect{0, 0, 64, 64}, PixelRGBA(255, 255, 255, 255));
        std::set<std::pair<int, int>> near;
        if (x0 != x1 || y0 != y1) {
            // The walk's ends are the end points + 0.5, truncated toward zero.
            const int ix0 = int(x0 + 0.5), iy0 = int(y0 + 0.5), ix1 = int(x1 + 0.5), iy1 = int(y1 + 0.5);
            const bool xMajor = std::abs(ix1 - ix0) > std::abs(iy1 - iy0);
            for (const auto& [x, y] : SmoothMainReference(ix0, iy0, ix1, iy1)) {
                // The neighbours lie across the direction of travel, above and below for a mostly
                // horizontal line, left and right otherwise. The choice must use the same strict
                // comparison as the walk, so that diagonals agree.
                for (int k = -1; k <= 1; ++k) near.insert(xMajor ? std::pair{x, y + k} : std::pair{x + k, y});
            }
        }
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                // Inside the clip the two pictures must match in every byte; outside it the pixel
                // must still equal a default Pixel, so nothing leaks over the clip's edge.
                ASSERT_EQ(PixelAt(s, x, y), inside ? PixelAt(full, x, y) : Pixel{}) << x << "," << y;
                if (PixelAt(full, x, y).a != 0) {
                    ASSERT_TRUE(near.count({x, y})) << x0 << "," << y0 << " -> " << x1 << "," << y1;
                }
            }
        }
    }
}

TEST(ParticleShapes, FarAndBrokenEndPoints) {
    PixWorld w(16, 16);
    const Pixel white = PixelRGBA(255, 255, 255, 255);
    // Ends millions of pixels away: only the pixels inside the clip are
    // walked, and they are those of the full line.
    EXPECT_TRUE(DrawFadingLineOver({-8000000, 5, 8000000, 5}, w, kAll, white));
    for (int x = 0; x < 16; ++x) EXPECT_GT(PixelAt(w, x, 5).a, 0) << x;
    EXPECT_TRUE(DrawSmoothLine({-8000000.0, 7.0, 8000000.0, 7.0}, w, kAll, white));
    for (int x = 0; x < 16; ++x) EXPECT_EQ(PixelAt(w, x, 7).a, 255) << x;
    // Beyond range, or not numbers: nothing at all.
    PixWorld clean(16, 16);
    // The ends are 4,000,000,000 apart, more than a 32-bit signed difference can hold. The call
    // must answer false before writing, and the loop below checks that the world stayed clear
    // after all three refusals.
    EXPECT_FALSE(DrawFadingLine({-2000000000, 3, 2000000000, 3}, clean, kAll, white));
    EXPECT_FALSE(DrawSmoothLine({std::nan(""), 3.0, 10.0, 3.0}, clean, kAll, white));
    EXPECT_FALSE(DrawSmoothLineWorld({1.0, 1.0, std::numeric_limits<double>::infinity(), 3.0}, clean, kAll, white));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(PixelAt(clean, x, y).a, 0);
}

TEST(ParticleShapes, SolidLinesOverwriteBothEnds) {
    PixWorld w(12, 6);
    FillWorld(w, PixelRGBA(1, 1, 1, 255));
    // The alpha of 100 tells a copy from a blend: over an opaque world only a plain overwrite
    // leaves exactly this pixel.
    const Pixel c = PixelRGBA(9, 8, 7, 100);
    EXPECT_TRUE(DrawSolidLine({0.4, 1.4, 4.4, 3.4}, w, kAll, c));
    // (0, 1) to (4, 3): a minor step only when the error is above 0.
    const std::pair<int, int> expected[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}};
    int written = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) written += PixelAt(w, x, y) == c;
    EXPECT_EQ(written, 5);
    for (const auto& [x, y] : expected) EXPECT_EQ(PixelAt(w, x, y), c) << x << "," << y;
    // Far ends: the part inside the clip is the full line's.
    PixWorld far(12, 6);
    EXPECT_TRUE(DrawSolidLine({-9000000.0, 2.0, 9000000.0, 2.0}, far, kAll, c));
    for (int x = 0; x < 12; ++x) EXPECT_EQ(PixelAt(far, x, 2), c);
    EXPECT_FALSE(DrawSolidLine({0.0, 0.0, 1e30, 2.0}, far, kAll, c));
}

TEST(ParticleShapes, SmoothLine) {
    PixWorld w(32, 32);
    const Pixel c = PixelRGBA(0, 255, 0, 255);
    EXPECT_TRUE(DrawSmoothLine({10, 10, 20, 10}, w, kAll, c));
    // The start pixel is left out and the end pixel is drawn, so x runs from 11 to 20. Joined
    // segments therefore do not paint their common point twice.
    EXPECT_EQ(PixelAt(w, 10, 10).a, 0);
    for (int x = 11; x <= 20; ++x) {
        EXPECT_EQ(PixelAt(w, x, 10), c) << x;
        EXPECT_EQ(PixelAt(w, x, 9).a, 0);
        EXPECT_EQ(PixelAt(w, x, 11).a, 0);
    }
    // The ends differ as numbers but both land on pixel 0: int(0.2) and int(0.25) are 0. A line
    // without length in pixels answers false.
    EXPECT_FALSE(DrawSmoothLine({-0.3, 4, -0.25, 4}, w, kAll, c));
    // The reversed form lays the picture over the colour: an opaque pixel stays.
    PixWorld o(32, 32);
    FillWorld(o, PixelRGBA(1, 2, 3, 255));
    EXPECT_TRUE(DrawSmoothLineWorld({10, 10, 20, 10}, o, kAll, c));
    EXPECT_EQ(PixelAt(o, 15, 10), PixelRGBA(1, 2, 3, 255));
    PixWorld t(32, 32);
    EXPECT_TRUE(DrawSmoothLineWorld({10, 10, 20, 10}, t, kAll, c));
    EXPECT_EQ(PixelAt(t, 15, 10), c);
}

TEST(ParticleShapes, DropsDiscsAndLerp) {
    PixWorld w(9, 9);
    const Pixel c = PixelRGBA(200, 100, 50, 255);
    // The position is given in 1/256 of a pixel, so 4 * 256 is pixel 4. A size of 512 covers that
    // one pixel at full colour.
    DrawDrop(512, 4 * 256, 4 * 256, 0, 0, false, c, w, kAll);
    int written = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) written += PixelAt(w, x, y).a != 0;
    EXPECT_EQ(written, 1);
    EXPECT_EQ(PixelAt(w, 4, 4), c);
    // A drop of a huge size only walks the clip.
    PixWorld big(9, 9);
    DrawDrop(std::numeric_limits<int32_t>::max(), 0, 0, 0, 0, false, c, big, kAll);
    EXPECT_EQ(PixelAt(big, 4, 4).a, 255);

    PixWorld s(9, 9);
    // A size of 0.05 leaves no trace, so the next call into the same world still starts from clear
    // pixels. At 0.5 the one pixel gets half the alpha, 127.5 cut to 127.
    DrawShadedSphere(0.05f, 4, 4, c, s, kAll, true);
    EXPECT_EQ(PixelAt(s, 4, 4).a, 0);
    DrawShadedSphere(0.5f, 4, 4, c, s, kAll, true);
    EXPECT_EQ(PixelAt(s, 4, 4), PixelRGBA(200, 100, 50, 127));
    PixWorld e(9, 9);
    // Both clips have equal edges and so no area; the shapes would otherwise cover the middle of
    // the world.
    DrawFadedSphere(3, 4, 4, c, e, Rect{0, 0, 0, 0}, true, false);
    DrawStar(4, 4, 3, c, e, Rect{5, 5, 5, 5}, true);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(PixelAt(e, x, y).a, 0);

    // The weight runs from 0 to 256, not 255, so that 256 returns the second pixel exactly. At 128
    // the alpha is 255 * 128 / 256 = 127.5, cut to 127.
    struct Case {
        int w;
        Pixel out;
    } cases[] = {{0, PixelRGBA(0, 0, 0, 0)}, {256, PixelRGBA(200, 100, 40, 255)}, {128, PixelRGBA(100, 50, 20, 127)}};
    for (const Case& k : cases) {
        Pixel out;
        LerpParticlePixel(out, PixelRGBA(0, 0, 0, 0), PixelRGBA(200, 100, 40, 255), k.w);
        EXPECT_EQ(out, k.out) << k.w;
    }
}

TEST(ParticleGeometry, FillsTurnEitherWay) {
    const Pixel c = PixelRGBA(10, 200, 30, 255);
    PixWorld a(20, 20), b(20, 20);
    ScreenPoint p[4] = {{3, 3}, {15, 4}, {14, 15}, {4, 14}};
    // The same four corners as p in the opposite turning direction; the two fills must agree in
    // every pixel.
    ScreenPoint q[4] = {{3, 3}, {4, 14}, {14, 15}, {15, 4}};
    FillQuad(p[0], p[1], p[2], p[3], c, a, kAll, true);
    FillQuad(q[0], q[1], q[2], q[3], c, b, kAll, true);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(a, x, y), PixelAt(b, x, y));
    EXPECT_EQ(PixelAt(a, 9, 9), c);
    ScreenPoint t0{2, 2}, t1{12, 2}, t2{2, 12};
    PixWorld tri(20, 20);
    FillTriangle(t0, t1, t2, c, tri, kAll, true);
    EXPECT_EQ(PixelAt(tri, 4, 4), c);
    // The slanted side is the line x + y = 14. The point (4, 4) sums to 8 and lies inside, (10,
    // 10) sums to 20 and lies outside.
    EXPECT_EQ(PixelAt(tri, 10, 10).a, 0);
    // Under an opaque picture the fast under leaves it.
    PixWorld o(20, 20);
    FillWorld(o, PixelRGBA(5, 5, 5, 255));
    ScreenPoint r[4] = {{3, 3}, {15, 4}, {14, 15}, {4, 14}};
    FillQuad(r[0], r[1], r[2], r[3], c, o, kAll, false);
    EXPECT_EQ(PixelAt(o, 9, 9), PixelRGBA(5, 5, 5, 255));
}

TEST(ParticleGeometry, CameraTimingAndShade) {
    RotationMatrix m;
    RotationMatrixFromAngles(m, 0, 0, 90);
    // The cosine of 90 degrees comes out near 6e-17 and not as 0, hence the tolerance.
    EXPECT_NEAR(m[0], 0, 1e-15);
    EXPECT_NEAR(m[1], -1, 1e-15);
    ParticleCamera camera;
    camera.depthOffset = 1;
    camera.focal = 0.5;
    Point3D p{0.2, 0.4, 0};
    double scale = 0;
    // False means the point is in front of the camera. The depth is 0 + 1 = 1 and the scale 0.5 /
    // 1 = 0.5, which halves x and y. The second point reaches depth -1 + 1 = 0, where the division
    // has no meaning: the call answers true and leaves x as it was.
    EXPECT_FALSE(ProjectPoint(p, camera, scale));
    EXPECT_DOUBLE_EQ(p.x, 0.1);
    EXPECT_DOUBLE_EQ(p.y, 0.2);
    EXPECT_DOUBLE_EQ(p.z, 1);
    EXPECT_DOUBLE_EQ(scale, 0.5);
    Point3D behind{0.2, 0.4, -1};
    EXPECT_TRUE(ProjectPoint(behind, camera, scale));
    EXPECT_DOUBLE_EQ(behind.x, 0.2);

    FrameTiming t;
    // 2500 falls back to the slot start at 2000, and the remaining 500 of 1000 is the fraction
    // 0.5. A time that is a whole multiple, such as 3000 below, is its own start with a fraction
    // of 0.
    ComputeFrameTiming(t, {2500, 1000, 30000, 0}, 1000);
    EXPECT_EQ(t.frameStart, 2000);
    EXPECT_DOUBLE_EQ(t.fraction, 0.5);
    EXPECT_DOUBLE_EQ(t.shutter, 1.0);
    ComputeFrameTiming(t, {3000, 1000, 30000, 0x8000}, 1000);
    EXPECT_EQ(t.frameStart, 3000);
    EXPECT_DOUBLE_EQ(t.fraction, 0);
    ComputeFrameTiming(t, {3000, 0, 0, 0}, 0);  // no slots: no division
    EXPECT_EQ(t.frameStart, 3000);

    Pixel out;
    EXPECT_EQ(ShadeColor(out, PixelRGBA(100, 50, 0, 255), 0.5, 384), PixelRGBA(100, 50, 0, 255));
    // A shade that is not a number gives black and keeps the alpha, so it never reaches a
    // conversion to integer with an undefined result.
    EXPECT_EQ(ShadeColor(out, PixelRGBA(100, 50, 0, 255), std::nan(""), 384), PixelRGBA(0, 0, 0, 255));
}

TEST(ParticleSolids, CubeFacesAndEdgeOnTextures) {
    const Pixel c = PixelRGBA(100, 50, 0, 255);
    // A quarter of the colour is always there: 100, 50, 0 become 25, 12, 0. Facing fully adds 191
    // to each channel, giving 216, 203, 191.
    EXPECT_EQ(FacingShade(c, 1), PixelRGBA(216, 203, 191, 255));
    EXPECT_EQ(FacingShade(c, 0), PixelRGBA(25, 12, 0, 255));
    RotationMatrix identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    PixWorld w(41, 41);
    FillCube(10, 20, 20, identity, c, w, kAll);
    EXPECT_EQ(PixelAt(w, 20, 20), PixelRGBA(216, 203, 191, 255));
    // The side faces, seen edge-on, lie as lines on the square's border.
    EXPECT_EQ(PixelAt(w, 30, 20), PixelRGBA(25, 12, 0, 255));
    EXPECT_EQ(PixelAt(w, 35, 20).a, 0);

    // Turned a quarter about the vertical axis (m8 = 0) the textures vanish.
    PixWorld src = RampWorld(41, 41), dst(41, 41);
    RotationMatrix quarter;
    RotationMatrixFromAngles(quarter, 0, 90, 0);
    // The computed cosine is a tiny nonzero number, so the entry is set to exactly 0 to reach the
    // edge-on case.
    quarter[8] = 0;
    const double light[3] = {0, 0, 1};
    TextureSource tex{&src, 41, 41, false, nullptr};
    FillTexturedSquare(true, light, 10, 20, 20, 0, quarter, 10, 20, 20, 1, tex, dst, kAll);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) ASSERT_EQ(PixelAt(dst, x, y).a, 0);
    // Face on, span equal to the size: the square copies the source one to
    // one, faded toward white by 97.
    PixWorld opaque(41, 41);
    FillWorld(opaque, PixelRGBA(100, 60, 20, 255));
    // This draws into the dst of the edge-on case, which the loop above has shown to be still
    // clear. The square reaches 10 pixels either way from 20, so 10 and 30 are its last pixels and
    // 9 is outside.
    FillTexturedSquare(true, light, 10, 20, 20, 0, identity, 10, 20, 20, 1, {&opaque, 41, 41, false, nullptr}, dst,
                       kAll);
    // White takes 97 parts of 256, and 255 * 97 >> 8 is 96; the colour keeps the other 159. For
    // 100, 60, 20 the result is 158, 133, 108.
    const Pixel faded = PixelRGBA(96 + (100 * 159 >> 8), 96 + (60 * 159 >> 8), 96 + (20 * 159 >> 8), 255);
    EXPECT_EQ(PixelAt(dst, 10, 10), faded);
    EXPECT_EQ(PixelAt(dst, 30, 30), faded);
    EXPECT_EQ(PixelAt(dst, 9, 20).a, 0);
}

// Builds a light whose direction matches the normal (0, 0, 1) used by the tests, so a diffuse
// factor of 1 returns the pixel's own colour.
LightProperties PlainLight(float ambient, float diffuse, float specular, float noise) {
    LightBlockValues v;
    v.elevation = 100;  // straight down the z axis
    v.ambient = ambient, v.diffuse = diffuse, v.specular = specular, v.noise = noise;
    return EvaluateLightProperties(v, 100, 100, 1, 1, false, 0);
}

TEST(LightShader, NormalShadingAndItsLimits) {
    const float n[3] = {0, 0, 1};
    LightProperties ambientOnly = PlainLight(100, 0, 0, 0);
    LightShader a(ambientOnly);
    LightGrain g{1};
    const Pixel p = PixelRGBA(120, 60, 30, 200);
    EXPECT_EQ(a.ShadeNormal(n, ambientOnly.light, p, ambientOnly.ambientFixed, 0, 0, g), p);
    LightProperties diffuse = PlainLight(0, 100, 0, 0);
    LightShader d(diffuse);
    EXPECT_EQ(d.ShadeNormal(n, diffuse.light, p, 0, 1, 0, g), p);
    // A negative sum is limited to 0, not raised to white.
    EXPECT_EQ(d.ShadeNormal(n, diffuse.light, p, 0, -1, 0, g), PixelRGBA(0, 0, 0, 200));
    // Ambient plus five times the diffuse: six times the colour, limited.
    EXPECT_EQ(d.ShadeNormal(n, diffuse.light, p, 32768, 5, 0, g), PixelRGBA(255, 255, 180, 200));
    // A disabled block leaves the pixel and draws no grain.
    LightProperties off = PlainLight(0, 100, 100, 500);
    off.enabled = 0;
    LightShader o(off);
    Pixel q = p;
    LightGrain grain{42};
    o.ShadePixel(q, n, 3, 4, 1, 1, off.ambientFixed, off.diffuse, off.specular, grain);
    EXPECT_EQ(q, p);
    // An unchanged seed shows that no random number was drawn, so a disabled block does not shift
    // the grain of later pixels.
    EXPECT_EQ(grain.seed, 42);

    Pixel w = PixelRGBA(9, 9, 9, 77);
    // Values are scaled by 255 and halves round up: 0.5 / 255 gives 1, and 0.5 below gives 127.5,
    // so 128. Not a number becomes 0, values beyond 0 to 1 are limited, and the alpha of 77 stays.
    WriteFloatRGB({0.5f / 255, std::nanf(""), 2}, w);
    EXPECT_EQ(w, PixelRGBA(1, 0, 255, 77));
    WriteFloatRGB({-1, 0.5f, 1}, w);
    EXPECT_EQ(w, PixelRGBA(0, 128, 255, 77));
}

TEST(SphereShading, FlatDiscFoldsAndBands) {
    PixWorld src = RampWorld(1, 1), one(21, 21), split(21, 21);
    SphereDrawRequest q;
    const Rect whole{0, 0, 21, 21};
    // The request holds pointers to the band, the source and the destination, so each must outlive
    // the draw that uses it.
    q.band = &whole;
    q.source = &src;
    q.destination = &one;
    q.radius = 6;
    q.centreX = 10, q.centreY = 10;
    q.reflectionMode = kSoftMirror;  // a 1-pixel source: every fold holds to pixel 0
    q.reflectionFactor = 1;
    DrawReflectiveSphere(q);
    EXPECT_EQ(PixelAt(one, 10, 10), PixelAt(src, 0, 0));
    EXPECT_EQ(PixelAt(one, 0, 0).a, 0);
    EXPECT_EQ(PixelAt(one, 17, 10).a, 0);
    // Bands of any split draw the same pixels.
    PixWorld ramp = RampWorld(21, 21);
    q.source = &ramp;
    q.reflectionMode = kSharpMirror;
    q.shadingType = 2;
    q.shadingAmount = 0.5f;
    q.destination = &one;
    DrawReflectiveSphere(q);
    q.destination = &split;
    for (int top = 0; top < 21; top += 4) {
        // The last band starts at 20 and is cut to a single row, so the bands cover rows 0 to 20
        // without a gap or an overlap.
        const Rect band{int16_t(top), 0, int16_t(std::min(top + 4, 21)), 21};
        q.band = &band;
        DrawReflectiveSphere(q);
    }
    PixWorld first(21, 21);
    q.destination = &first;
    // The band pointer still refers to a rectangle local to the loop above, which is gone by now,
    // so it has to be set again before the next draw.
    q.band = &whole;
    q.reflectionMode = kSoftMirror;
    q.source = &src;
    q.shadingType = 0;
    DrawReflectiveSphere(q);
    q.source = &ramp;
    q.reflectionMode = kSharpMirror;
    q.shadingType = 2;
    DrawReflectiveSphere(q);
    // "split" saw only the second sphere; "first" both, as "one".
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(PixelAt(first, x, y), PixelAt(one, x, y));
    PixWorld single(21, 21);
    q.destination = &single;
    DrawReflectiveSphere(q);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(PixelAt(single, x, y), PixelAt(split, x, y));
    // With no margin the coordinate mirrors at 0 and at 9: -3 comes back as 3, and 12 as 18 - 12 =
    // 6.
    EXPECT_EQ(FoldSphereCoordinate(-3, 0, 9), 3);
    EXPECT_EQ(FoldSphereCoordinate(12, 0, 9), 6);
    EXPECT_EQ(FoldSphereCoordinate(5, 6, 9), 5);  // period below 1: held
    // Inside the first period (its ends included) the margin is only added;
    // one period on the coordinate comes back mirrored, two periods on not.
    EXPECT_EQ(FoldSphereCoordinate(4.25f, 0.5f, 9), 4.75f);
    EXPECT_EQ(FoldSphereCoordinate(0, 0.5f, 9), 0.5f);
    EXPECT_EQ(FoldSphereCoordinate(8, 0.5f, 9), 8.5f);
    // The margin is taken off both sides, so the period is 9 - 2 * 0.5 = 8. Here 10 mirrors to 16
    // - 10 = 6, plus the margin 6.5; 20.25 drops two periods to 4.25 and gives 4.75.
    EXPECT_EQ(FoldSphereCoordinate(10, 0.5f, 9), 6.5f);
    EXPECT_EQ(FoldSphereCoordinate(20.25f, 0.5f, 9), 4.75f);
}

// Pixels of every kind a sphere meets: opaque, clear and partly clear, in
// any colour.
void FillMixed(PixWorld& w, uint32_t seed) {
    const int32_t width = w.GetWidth(), height = w.GetHeight();
    // The standard fixes the output of mt19937, so the same size and seed rebuild the same
    // picture. The comparisons below depend on that.
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = random();
            // Of four kinds one is clear, one has any alpha and two are opaque. Clear pixels still
            // carry colour bytes, so a path that handles them differently shows up in the
            // comparison.
            const uint32_t kind = (v >> 24) % 4;
            const int alpha = kind == 0 ? 0 : kind == 1 ? int(v >> 16 & 0xFF) : 255;
            w.GetRow(y).row[x] = PixelRGBA(int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), alpha);
        }
    }
}

// The wider paths draw every byte the pixel form draws: every reflection,
// transparency map and shading without the light, over and under, scaled
// frames, spheres past the source's edges (their folds, over many periods
// either way, odd and even turns, with the soft mirror's margins), a source
// so small that the soft mirror's period falls below 1, partly clear
// sources and destinations, odd widths, bands.
TEST(SphereShading, EveryPathDrawsThePixelFormsBytes) {
    PixWorld large(37, 29), tiny(4, 3), under(53, 41);
    FillMixed(large, 7);
    FillMixed(tiny, 5);
    // Same size and seed as want and got below, so this is the destination as it was before the
    // sphere.
    FillMixed(under, 11);
    struct Case {
        uint32_t mode;
        float factor, radius, cx, cy, opacity, scale;
        int32_t map, shading;
        bool over, invert;
    };
    const Case cases[] = {
        {kSharpMirror, -1, 12.5f, 26, 20, 1, 1, 1, 0, true, false},
        {kSharpMirror, 0.5f, 20, 3, 2, 0.7f, 1, 0, 1, true, true},
        {kSharpMirror, 2, 9.3f, 50, 38, 1, 1, 2, 2, false, false},
        {kSoftMirror, 1, 15, 20, 15, 1, 1, 3, 0, true, false},
        {kSoftMirror, -3, 18, 45, 5, 0.4f, 1, 4, 1, true, true},
        {kSoftMirror, 1, 6.6f, 11, 30, 1, 1, 1, 2, false, false},
        {kFlatColor, 0, 14, 26, 20, 0.9f, 1, 2, 1, true, false},
        {kFlatColor, 0, 22, 8, 36, 1, 1, 0, 0, false, false},
        {kSharpMirror, -1, 10, 17, 12, 1, 1.5f, 1, 0, true, false},
        {kSoftMirror, 1, 8, 20, 14, 0.8f, 0.75f, 3, 2, true, false},
        {kSharpMirror, 4, 40, 26, 20, 1.3f, 1, 4, 0, true, false},
        {kSharpMirror, 9, 30, 20, 18, 1, 1, 1, 0, true, false},
        {kSharpMirror, -2.5f, 26, 48, -6, 1, 1.5f, 0, 1, true, true},
        {kSoftMirror, 7, 24, -4, 30, 1, 1, 1, 0, true, false},
        {kSoftMirror, -6, 21, 30, 44, 0.9f, 0.75f, 2, 2, true, true},
    };
    for (const PixWorld* sourceWorld : {&large, &tiny})
    for (const Case& c : cases) {
        const PixWorld& source = *sourceWorld;
        for (int band = 0; band < 2; ++band) {
            PixWorld want(53, 41);
            FillMixed(want, 11);
            const Rect whole{0, 0, 41, 53};
            const Rect part{int16_t(5), int16_t(7), int16_t(30), int16_t(46)};
            const Rect* clip = band == 0 ? &whole : &part;
            // Each call fills a new request, so no setting carries over from one case to the next.
            // The scale and its inverse are separate fields and have to be set together.
            auto draw = [&](PixWorld& out, bool lanes) {
                SphereDrawRequest q;
                q.band = clip;
                q.source = &source;
                q.destination = &out;
                q.reflectionMode = c.mode, q.reflectionFactor = c.factor, q.invert = c.invert;
                q.radius = c.radius, q.centreX = c.cx, q.centreY = c.cy;
                q.opacity = c.opacity;
                q.transparencyMap = c.map;
                q.shadingType = c.shading, q.shadingAmount = 0.8f;
                q.over = c.over;
                q.scaleX = q.scaleY = c.scale, q.invScaleX = q.invScaleY = 1 / c.scale;
                q.pinStrength = 0.3f, q.pinX = 18, q.pinY = 12;
                q.flatColor = PixelRGBA(200, 100, 50, 255);
                q.lanes = lanes;
                DrawReflectiveSphere(q);
            };
            // The pixel form, with lanes off, is the reference for each kernel path in the loop
            // below.
            draw(want, false);
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                // The object needs a name: an unnamed temporary would be destroyed at the end of
                // this statement, before the draw runs.
                const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                PixWorld got(53, 41);
                FillMixed(got, 11);
                // Lanes are switched on only for paths that use AVX2. The others run the pixel
                // form under their own kernel path and must give the same bytes.
                draw(got, kivsimd::UsesAVX2(kivsimd::KernelPath(path)));
                int moved = 0;
                for (int y = 0; y < 41; ++y)
                    for (int x = 0; x < 53; ++x) moved += PixelAt(got, x, y) != PixelAt(want, x, y);
                EXPECT_EQ(moved, 0) << "path " << path << " mode " << c.mode << " map " << c.map << " shading "
                                    << c.shading << " band " << band << " source " << source.GetWidth();
            }
            int changed = 0;
            for (int y = 0; y < 41; ++y)
                for (int x = 0; x < 53; ++x) changed += PixelAt(want, x, y) != PixelAt(under, x, y);
            // Equal pictures prove little if nothing was drawn, so the full clip must change more
            // than 20 pixels. The smaller clip is exempt because it can miss a sphere: its nearest
            // pixel (45, 29) is 10.3 away from the centre (50, 38) of the one with radius 9.3.
            if (band == 0) {
                EXPECT_GT(changed, 20) << "mode " << c.mode << " map " << c.map;
            }
        }
    }
}

}  // namespace
}  // namespace ParticleEnginesTests
