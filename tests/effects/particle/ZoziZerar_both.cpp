// The star field and the shattered picture at both depths: a star's dome and
// its depth rules pixel by pixel, the pieces of a shatter that has not moved
// (the unmoved mosaic), the cells that keep their pieces, and that any cut
// into bands gives the same picture.
#include <gtest/gtest.h>

#include <vector>

#include "XPlatform/Classes/PixelOps.h"
#include "effects/framework/EffectHarness.h"
#include "ParticleWorlds.h"
#include "effects/particle/ZerarAruve.h"
#include "effects/particle/ZerarAruveRenderer.h"
#include "effects/particle/ZoziZozuv.h"
#include "effects/particle/ZoziZozuvRenderer.h"

KIV_BEGIN_DEPTH
namespace ZoziZerarTests {
namespace {

using namespace particletest;

using ZerarAruveFilterNS::ZerarAruveParams;
using ZerarAruveFilterNS::ZerarAruvePiece;
using ZoziZozuvFilterNS::ZoziZozuvParams;

Channel Darker(Channel c, int32_t k) { return Channel((int32_t(c) * (256 - k)) >> 8); }

TEST(KIV_SUITE(ZoziZozuvRenderer), AStarIsADomeInTheDepthBuffer) {
    PixWorld world(20, 20);
    FillWorld(world, PixelRGBA(0, 0, 0, 0));
    std::vector<int32_t> depth(400, 127);
    const Pixel colour = PixelRGBA(FromChannel8(200), FromChannel8(100), FromChannel8(50), kWhite);
    ZoziZozuvFilterNS::DrawZoziStar(world, depth.data(), Rect{0, 0, 20, 20}, 2, 10, 10, 0, colour);
    // Centre: the colour, the buffer at the dome's top ((0 - 4) / 2) x 256.
    EXPECT_EQ(PixelAt(world, 10, 10), colour);
    EXPECT_EQ(depth[10 * 20 + 10], -512);
    // One pixel off: k = 32, darker by 224/256, the dome at -384.
    EXPECT_EQ(PixelAt(world, 11, 10), PixelRGBA(Darker(colour.r, 32), Darker(colour.g, 32), Darker(colour.b, 32), kWhite));
    EXPECT_EQ(depth[10 * 20 + 11], -384);
    // Outside the radius nothing; the rim (d^2 = 2 > 1) fades and keeps the buffer.
    EXPECT_EQ(PixelAt(world, 12, 10).a, 0);
    EXPECT_EQ(PixelAt(world, 9, 9).a, Channel(int32_t(float(kWhite) * (4.0f - 2) / (4 - 1))));
    EXPECT_EQ(depth[9 * 20 + 9], 127);
    // A star far behind the picture plane: hidden by opaque pixels, seen
    // through transparent ones.
    PixWorld back(20, 20);
    FillWorld(back, PixelRGBA(9, 9, 9, kWhite));
    std::fill(depth.begin(), depth.end(), 127);
    ZoziZozuvFilterNS::DrawZoziStar(back, depth.data(), Rect{0, 0, 20, 20}, 2, 10, 10, 40, colour);
    EXPECT_EQ(PixelAt(back, 10, 10), PixelRGBA(9, 9, 9, kWhite));
    FillWorld(back, PixelRGBA(0, 0, 0, 0));
    ZoziZozuvFilterNS::DrawZoziStar(back, depth.data(), Rect{0, 0, 20, 20}, 2, 10, 10, 40, colour);
    EXPECT_EQ(PixelAt(back, 10, 10), colour);
}

ZoziZozuvParams DefaultZozi(int32_t width, int32_t height) {
    ZoziZozuvParams p;
    p.scatterX = p.scatterY = p.scatterDepth = 2;
    p.gridSpacing = 8;
    p.starSize = 1;
    p.timePhase = 5000;
    p.sourceX = width * 0.5f, p.sourceY = height * 0.5f;
    return p;
}

TEST(KIV_SUITE(ZoziZozuvRenderer), StarsComeFromOpaqueSamplesAndDoNotDependOnBands) {
    const PixWorld source = OpaqueRamp(120, 70);
    const ZoziZozuvParams p = DefaultZozi(120, 70);
    PixWorld one(120, 70), many(120, 70);
    FillWorld(one, PixelRGBA(0, 0, 0, 0));
    ZoziZozuvFilterNS::ZoziZozuvRenderer(nullptr, source, one, p, 1).Render();
    EXPECT_GT(Drawn(one), 300);
    // The grid's rows are placed by as many jobs as there are bands (nine
    // grid rows: some jobs place none, some several).
    for (const int32_t bands : {2, 5, 11, 16}) {
        FillWorld(many, PixelRGBA(0, 0, 0, 0));
        ZoziZozuvFilterNS::ZoziZozuvRenderer(nullptr, source, many, p, bands).Render();
        EXPECT_TRUE(SamePixels(one, many)) << bands << " bands";
    }
    // A transparent source draws no star; the destination keeps what it held.
    PixWorld clear(120, 70), out(120, 70);
    FillWorld(clear, PixelRGBA(0, 0, 0, 0));
    FillWorld(out, PixelRGBA(1, 2, 3, 4));
    ZoziZozuvFilterNS::ZoziZozuvRenderer(nullptr, clear, out, p).Render();
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(PixelAt(out, x, y), PixelRGBA(1, 2, 3, 4));
    // Half a spacing at or past the height: nothing.
    ZoziZozuvParams wide = p;
    wide.gridSpacing = 140;
    FillWorld(out, PixelRGBA(0, 0, 0, 0));
    ZoziZozuvFilterNS::ZoziZozuvRenderer(nullptr, source, out, wide).Render();
    EXPECT_EQ(Drawn(out), 0);
}

ZerarAruveParams StillShatter(int32_t object) {
    ZerarAruveParams p;
    p.objectType = object;
    p.gridSpacing = 6;
    p.directionRandomness = 0.125f, p.speedRandomness = 0.875f;
    return p;  // all three amounts 0
}

TEST(KIV_SUITE(ZerarAruveRenderer), UnmovedPiecesRebuildThePicture) {
    const PixWorld source = OpaqueRamp(60, 48);
    // Textured pieces show the layer's own pixels inside every piece.
    for (int32_t object : {ZerarAruveFilterNS::kTexturedSquare, ZerarAruveFilterNS::kTexturedPolygon}) {
        PixWorld out(60, 48);
        FillWorld(out, PixelRGBA(0, 0, 0, 0));
        ZerarAruveFilterNS::ZerarAruveRenderer(nullptr, source, out, StillShatter(object)).Render();
        int32_t same = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 60; ++x) same += PixelAt(out, x, y) == PixelAt(source, x, y);
        EXPECT_GT(same, 60 * 48 * 6 / 10) << object;
    }
    // Flat squares: one source colour a square, the colour of its cell's centre.
    PixWorld out(60, 48);
    FillWorld(out, PixelRGBA(0, 0, 0, 0));
    ZerarAruveFilterNS::ZerarAruveRenderer(nullptr, source, out, StillShatter(ZerarAruveFilterNS::kSquare)).Render();
    EXPECT_EQ(PixelAt(out, 12, 12), PixelAt(source, 12, 12));
    EXPECT_EQ(PixelAt(out, 10, 14), PixelAt(source, 12, 12));
    EXPECT_EQ(PixelAt(out, 14, 10), PixelAt(source, 12, 12));
    // The separator item draws nothing.
    FillWorld(out, PixelRGBA(0, 0, 0, 0));
    ZerarAruveFilterNS::ZerarAruveRenderer(nullptr, source, out, StillShatter(ZerarAruveFilterNS::kSeparator))
        .Render();
    EXPECT_EQ(Drawn(out), 0);
}

TEST(KIV_SUITE(ZerarAruveRenderer), EveryCellWithContentKeepsItsPiece) {
    // A layer smaller than one cell keeps the piece of its one cell with
    // content (cells (0, 0) and (15, 0); the second lies outside).
    PixWorld small = OpaqueRamp(10, 10);
    ZerarAruveParams p = StillShatter(ZerarAruveFilterNS::kPolygon);
    p.gridSpacing = 15;
    EXPECT_EQ(ZerarAruveFilterNS::BuildZerarAruvePieces(p, small, 10, 10).size(), 1u);
    // A transparent layer has none.
    FillWorld(small, PixelRGBA(0, 0, 0, 0));
    EXPECT_TRUE(ZerarAruveFilterNS::BuildZerarAruvePieces(p, small, 10, 10).empty());
    // Every cell of an opaque layer whose centre pixel lies inside it: rows
    // 0, 12, 24, 36 and cells 0, 6, ..., 54.
    const PixWorld source = OpaqueRamp(60, 48);
    p.gridSpacing = 6;
    EXPECT_EQ(ZerarAruveFilterNS::BuildZerarAruvePieces(p, source, 60, 48).size(), 4u * 10u);
}

TEST(KIV_SUITE(ZerarAruveRenderer), TheDepthSortKeepsTheBuildOrderOfEqualDepths) {
    std::vector<ZerarAruvePiece> pieces(6);
    const double depths[] = {3, 1, 3, -2, 1, 3};
    for (size_t i = 0; i < 6; ++i) pieces[i].depth = depths[i], pieces[i].parity = int32_t(i);
    ZerarAruveFilterNS::SortPiecesByDepth(pieces);
    const int32_t order[] = {3, 1, 4, 0, 2, 5};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(pieces[i].parity, order[i]) << i;
}

TEST(KIV_SUITE(ZerarAruveRenderer), FlyingPiecesDoNotDependOnBands) {
    const PixWorld source = OpaqueRamp(96, 64);
    for (int32_t object : {ZerarAruveFilterNS::kPolygon, ZerarAruveFilterNS::kTexturedPolygon,
                           ZerarAruveFilterNS::kSquare, ZerarAruveFilterNS::kTexturedSquare}) {
        ZerarAruveParams p = StillShatter(object);
        p.scatter = 0.4f, p.gravity = 0.1f, p.rotation = 60;
        p.depthSort = true, p.highQuality = object == ZerarAruveFilterNS::kTexturedSquare;
        PixWorld one(96, 64), many(96, 64);
        FillWorld(one, PixelRGBA(0, 0, 0, 0));
        FillWorld(many, PixelRGBA(0, 0, 0, 0));
        ZerarAruveFilterNS::ZerarAruveRenderer(nullptr, source, one, p, 1).Render();
        ZerarAruveFilterNS::ZerarAruveRenderer(nullptr, source, many, p, 9).Render();
        EXPECT_TRUE(SamePixels(one, many)) << object;
        EXPECT_GT(Drawn(one), 500) << object;
        // Large pieces turned far, over bands of four rows: a piece wholly
        // outside a band leaves nothing on the band's edge rows (a sliver
        // seen nearly edge-on once did, on the textured polygons).
        p.gridSpacing = 11, p.scatter = 0.9f, p.rotation = 170;
        FillWorld(one, PixelRGBA(0, 0, 0, 0));
        FillWorld(many, PixelRGBA(0, 0, 0, 0));
        ZerarAruveFilterNS::ZerarAruveRenderer(nullptr, source, one, p, 1).Render();
        ZerarAruveFilterNS::ZerarAruveRenderer(nullptr, source, many, p, 16).Render();
        EXPECT_TRUE(SamePixels(one, many)) << object;
        EXPECT_GT(Drawn(one), 500) << object;
    }
}

}  // namespace
}  // namespace ZoziZerarTests
KIV_END_DEPTH
