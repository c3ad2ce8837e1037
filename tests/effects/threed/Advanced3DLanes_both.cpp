// The Advanced 3D renderer's vector rows give the same bytes as its plain
// rows: random planes (turned, moved, seen edge on or from behind, lit with
// and without highlights), odd sizes and sizes across the row chunks, one
// band and the pool, pictures with every alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "effects/distort/DistortTestSupport.h"
#include "effects/threed/Advanced3D.h"
#include "helpers/ParticleGeometry.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace Advanced3DLanesTests {
namespace {

using namespace Advanced3DFilterNS;

// A plane built the way the effect builds one, from random settings.
Advanced3DPlane RandomPlane(std::mt19937& rng, float w, float h) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto between = [&](double a, double b) { return a + (b - a) * unit(rng); };
    RotationMatrix r;
    // Now and then a right angle: the plane seen edge on.
    const double edge = rng() % 6 == 0 ? 90.0 : between(-180.0, 180.0);
    RotationMatrixFromAngles(r, between(-80.0, 80.0), edge, between(-180.0, 180.0));
    const double f = double(w) / (2.0 * std::tan(between(5.0, 170.0) * 3.14159265358979 / 360.0 + 0.0001));
    const double hw = double(w) * 0.5;
    Advanced3DPlane p;
    p.focalLength = float(f);
    const double anchorZ = between(-0.5, 0.5);
    const double position[3] = {between(-0.6, 0.6) * hw, between(-0.6, 0.6) * hw, f + between(-0.8, 2.0) * hw};
    for (int i = 0; i < 3; ++i) {
        p.axisU[i] = r[i * 3];
        p.axisV[i] = r[i * 3 + 1];
        p.normal[i] = r[i * 3 + 2];
        p.origin[i] = position[i] - anchorZ * hw * p.normal[i];
    }
    p.anchorU = float(between(-0.5, 0.5) * w);
    p.anchorV = float(between(-0.5, 0.5) * h);
    const double a = between(-3.2, 3.2), depth = between(-1.0, 1.0);
    double l[3] = {std::cos(a) * (1 - std::fabs(depth)), std::sin(a) * (1 - std::fabs(depth)), -depth};
    const double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    for (int i = 0; i < 3; ++i) p.light[i] = l[i] / len;
    p.ambient = float(between(0.0, 0.5));
    p.diffuse = float(between(0.0, 1.0));
    const int32_t shine = int32_t(rng() % 3);
    p.specular = shine == 0 ? 0.0f : shine == 1 ? 0.5f : 1.0f;
    p.exponent = float(1.0 / (between(0.0, 0.5) + 0.0001));
    return p;
}

PixWorld RandomPicture(std::mt19937& rng, int32_t w, int32_t h) {
    PixWorld p(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t kind = int32_t(rng() % 4);
            const Channel a = kind == 0 ? Channel(0) : kind == 1 ? Channel(kWhite / 2) : Channel(kWhite);
            p.GetRow(y).row[x] = Pixel{Channel(rng() % (kWhite + 1)), Channel(rng() % (kWhite + 1)),
                                       Channel(rng() % (kWhite + 1)), a};
        }
    return p;
}

PixWorld Render(PixWorld& in, const Advanced3DPlane& plane, kivsimd::KernelPath path, bool pool) {
    kivsimd::ScopedKernelPath scoped(path);
    Advanced3DFilter describes;
    FixedTestHost host(pool);
    KeyFrame keyFrame(kAdvanced3DFilterId, &host);
    PixWorld out(in.GetWidth(), in.GetHeight());
    Advanced3DRenderer r(&host, &keyFrame, &in, &out, &plane, 1, float(in.GetWidth()), float(in.GetHeight()));
    r.Render();
    return out;
}

TEST(KIV_SUITE(Advanced3DLanes), VectorRowsGiveThePlainBytes) {
    std::vector<kivsimd::KernelPath> paths;
    for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path)
        if (kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) paths.push_back(kivsimd::KernelPath(path));
    if (paths.empty()) GTEST_SKIP() << "no vector path on this processor";
    std::mt19937 rng(2024);
    // Widths across the lanes of every path and the row chunks.
    const struct {
        int32_t w, h;
    } sizes[] = {{37, 23}, {131, 41}, {64, 3}, {1, 9}, {67, 1}, {13, 5}};
    int32_t drawn = 0, lit = 0;
    for (const auto& size : sizes) {
        PixWorld in = RandomPicture(rng, size.w, size.h);
        for (int32_t i = 0; i < 40; ++i) {
            const Advanced3DPlane plane = RandomPlane(rng, float(size.w), float(size.h));
            const PixWorld plain = Render(in, plane, kivsimd::KernelPath::kPortable, true);
            for (const kivsimd::KernelPath path : paths) {
                const PixWorld lanes = Render(in, plane, path, i % 2 == 0);
                ASSERT_EQ(Differences(plain, lanes), 0)
                    << kivsimd::KernelPathName(path) << " " << size.w << " x " << size.h << ", plane " << i;
            }
            drawn += ClearPixels(plain) < size.w * size.h;
            lit += plane.specular != 0.0f && ClearPixels(plain) < size.w * size.h;
        }
    }
    // The random planes do show the layer, highlights among them.
    EXPECT_GT(drawn, 60);
    EXPECT_GT(lit, 30);
}

// One plane at high quality is, pixel by pixel, the plain geometry of that
// pixel's rays, the area average of its box and its light: every path, rows
// where every ray hits and rows with gaps, one band and the pool.
TEST(KIV_SUITE(Advanced3DLanes), RowsArePixelByPixelBoxesAndLight) {
    std::mt19937 rng(77);
    const struct {
        int32_t w, h;
    } sizes[] = {{37, 11}, {131, 7}, {1, 5}, {70, 3}};
    int32_t gaps = 0, whole = 0;
    for (const auto& size : sizes) {
        PixWorld in = RandomPicture(rng, size.w, size.h);
        FixedTestHost host(false);
        AreaResample area(&host, &in, true);
        for (int32_t i = 0; i < 12; ++i) {
            // Every third plane faces the camera square on, so that every ray hits.
            Advanced3DPlane plane = RandomPlane(rng, float(size.w), float(size.h));
            if (i % 3 == 0) {
                plane = Advanced3DPlane{};
                plane.focalLength = float(size.w);
                plane.origin[2] = double(size.w);
                const double light[3] = {0.48, -0.6, -0.64};
                for (int k = 0; k < 3; ++k) plane.light[k] = light[k];
                plane.diffuse = 0.4f;
                plane.specular = i % 2 == 0 ? 0.5f : 0.0f;
                plane.exponent = 8.0f;
            }
            PixWorld want(size.w, size.h);
            int32_t misses = 0;
            for (int32_t y = 0; y < size.h; ++y)
                for (int32_t x = 0; x < size.w; ++x) {
                    const double ox[1] = {double(float(x) - float(size.w) * 0.5f)};
                    const Advanced3DRenderer::FrameTerms frame{float(size.w) * 0.5f, float(size.h) * 0.5f, 1.0f, 1.0f};
                    Advanced3DRenderer::RowGeometry g;
                    Advanced3DRenderer::GeometryPlain(plane, ox, 1, double(float(y) - float(size.h) * 0.5f), frame, g);
                    Pixel p{0, 0, 0, 0};
                    if (g.hit[0]) {
                        area.SampleBox(g.sx[0] + 0.5f, g.sy[0] + 0.5f, g.rx[0], g.ry[0], p);
                        p = ApplyLight(p, g.light[0]);
                    }
                    misses += !g.hit[0];
                    want.GetRow(y).row[x] = p;
                }
            (misses > 0 ? gaps : whole) += 1;
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                for (const bool pool : {false, true})
                    ASSERT_EQ(Differences(want, Render(in, plane, kivsimd::KernelPath(path), pool)), 0)
                        << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " " << size.w << " x " << size.h
                        << ", plane " << i << (pool ? ", pool" : "");
            }
        }
    }
    EXPECT_GT(gaps, 4);
    EXPECT_GT(whole, 8);
}

}  // namespace
}  // namespace Advanced3DLanesTests
KIV_END_DEPTH
