// The DVE through the Geometrics pass: defaults copy, a centred half-size
// scale, crops, and what this build refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "host/RUV2NUXInterface.h"
#include "host/bridge/HostParamBlocks.h"
#include "imaging/dve/DVE.h"
#include "params/HostFake.h"

namespace DVETests {
namespace {

constexpr int32_t kFilterId = 7;

// 2 x 2 blocks of one colour each, opaque.
void Blocks(XGWorld& w) {
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x) {
            const int bx = x / 2, by = y / 2;
            w.GetRow(y).row[x] = Pixel{FromChannel8(uint8_t(bx * 9)), FromChannel8(uint8_t(by * 13)),
                                       FromChannel8(uint8_t((bx * by) & 255)), Channel(kWhite)};
        }
}

bool Eq(const Pixel& a, const Pixel& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

GeometricsValues Loaded() {
    GeometricsValues g;
    g.loaded = true;
    return g;
}

TEST(DVEGeometrics, DefaultsCopyTheFrame) {
    FakeHost host;
    XGWorld src(48, 32), dst(48, 32);
    Blocks(src);
    for (bool keepAlpha : {false, true}) {
        dst.Fill(0xFF123456u);
        GeometricsPass::Run(kFilterId, &host, Loaded(), src, dst, keepAlpha);
        for (int32_t y = 0; y < 32; ++y)
            ASSERT_EQ(std::memcmp(src.GetRow(y).row, dst.GetRow(y).row, sizeof(Pixel) * 48), 0) << y;
    }
}

TEST(DVEGeometrics, HalfScaleCentred) {
    FakeHost host;
    host.frameWidth = 48;
    host.frameHeight = 32;
    XGWorld src(48, 32), dst(48, 32);
    Blocks(src);
    GeometricsValues g = Loaded();
    g.scaleX = g.scaleY = 50.0;
    ASSERT_TRUE(GeometricsPass::IsActive(g));
    GeometricsPass::Run(kFilterId, &host, g, src, dst, false);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            const Pixel& p = dst.GetRow(y).row[x];
            const bool inside = y >= 8 && y < 24 && x >= 12 && x < 36;
            if (inside)
                EXPECT_TRUE(Eq(p, src.GetRow((y - 8) * 2).row[(x - 12) * 2])) << y << "," << x;
            else
                EXPECT_EQ(p.a, 0) << y << "," << x;
        }
}

TEST(DVEGeometrics, CropsAndPosition) {
    FakeHost host;
    XGWorld src(40, 20), dst(40, 20);
    Blocks(src);
    // Crop 50 % from left and right: nothing is left.
    GeometricsValues g = Loaded();
    g.leftCrop = g.rightCrop = 50.0;
    GeometricsPass::Run(kFilterId, &host, g, src, dst, false);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(dst.GetRow(y).row[x].a, 0);
    // A left crop of 25 % keeps the right three quarters in place.
    g = Loaded();
    g.leftCrop = 25.0;
    GeometricsPass::Run(kFilterId, &host, g, src, dst, true);
    for (int32_t y = 0; y < 20; ++y) {
        EXPECT_EQ(dst.GetRow(y).row[9].a, 0);
        EXPECT_TRUE(Eq(dst.GetRow(y).row[10], src.GetRow(y).row[10]));
        EXPECT_TRUE(Eq(dst.GetRow(y).row[39], src.GetRow(y).row[39]));
    }
    // Position moved by a quarter of the width: a whole-pixel shift.
    g = Loaded();
    g.position[0] = 0.25;
    GeometricsPass::Run(kFilterId, &host, g, src, dst, false);
    for (int32_t y = 0; y < 20; ++y) {
        EXPECT_EQ(dst.GetRow(y).row[9].a, 0);
        EXPECT_TRUE(Eq(dst.GetRow(y).row[10], src.GetRow(y).row[0]));
        EXPECT_TRUE(Eq(dst.GetRow(y).row[39], src.GetRow(y).row[29]));
    }
}

TEST(DVEGeometrics, RotationKeepsTheCentre) {
    FakeHost host;
    XGWorld src(64, 64), dst(64, 64);
    src.Fill(0xFF808080u);
    GeometricsValues g = Loaded();
    g.rotate = 30.0;
    GeometricsPass::Run(kFilterId, &host, g, src, dst, false);
    EXPECT_EQ(dst.GetRow(32).row[32].a, Channel(kWhite));
    EXPECT_TRUE(Eq(dst.GetRow(32).row[32], src.GetRow(0).row[0]));
    EXPECT_EQ(dst.GetRow(0).row[0].a, 0);
    EXPECT_EQ(dst.GetRow(63).row[63].a, 0);
}

TEST(DVEGeometrics, TumbleDrawsInPerspective) {
    FakeHost host;
    XGWorld src(64, 64), dst(64, 64);
    src.Fill(0xFF808080u);
    GeometricsValues g = Loaded();
    g.tumble = 40.0;
    GeometricsPass::Run(kFilterId, &host, g, src, dst, false);
    // The centre keeps the picture; the picture is shorter, so the top or
    // bottom row is background, and its top and bottom edges differ in width.
    EXPECT_TRUE(Eq(dst.GetRow(32).row[32], src.GetRow(0).row[0]));
    auto width = [&](int32_t y) {
        int32_t n = 0;
        for (int32_t x = 0; x < 64; ++x) n += dst.GetRow(y).row[x].a == Channel(kWhite) ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(width(0) == 0 || width(63) == 0);
    int32_t top = 0, bottom = 63;
    while (top < 63 && width(top) == 0) ++top;
    while (bottom > 0 && width(bottom) == 0) --bottom;
    EXPECT_NE(width(top + 1), width(bottom - 1));
}

TEST(DVEGeometrics, OpacityAndZeroScale) {
    FakeHost host;
    XGWorld src(16, 16), dst(16, 16);
    src.Fill(0xFFFFFFFFu);
    KeyFrame plain(kFilterId, &host);
    Matrix4 m(kFilterId, &host);
    m.Build(plain, 0.0f, dst.GetBounds());
    // A picture opacity below 100 scales only the DVE's own shadow: without
    // one the picture is drawn whole.
    KeyFrame faded(kFilterId, &host);
    faded.SetFloat(3, 50.0f);
    DVE opacity(&host, &faded, m, dst, 0);
    dst.Fill(0u);
    EXPECT_TRUE(opacity.Render(src, true, 0, nullptr));
    EXPECT_TRUE(Eq(dst.GetRow(8).row[8], src.GetRow(8).row[8]));
    // A zero scale draws nothing and leaves the destination.
    KeyFrame zero(kFilterId, &host);
    zero.SetFloat(1, 0.0f);
    Matrix4 mz(kFilterId, &host);
    mz.Build(zero, 0.0f, dst.GetBounds());
    dst.Fill(0xFF00FF00u);
    DVE none(&host, &zero, mz, dst, 0);
    EXPECT_TRUE(none.Render(src, true, 0, nullptr));
    EXPECT_EQ(dst.GetRow(8).row[8].g, Channel(kWhite));
    EXPECT_EQ(dst.GetRow(8).row[8].r, 0);
}

// The DVE's own shadow: the picture stays in place, a hard shadow of its
// alpha lies beside it by the shadow's distance and angle, at the strength
// times the opacity.
TEST(DVEGeometrics, OwnShadowLiesBesideThePicture) {
    FakeHost host;
    host.hasFractions = true;  // render scale 1
    XGWorld src(40, 40), dst(40, 40);
    src.Fill(0u);
    for (int32_t y = 10; y < 20; ++y)
        for (int32_t x = 10; x < 20; ++x) {
            Pixel& p = src.GetRow(y).row[x];
            p.a = p.r = p.g = p.b = Channel(kWhite);
        }
    KeyFrame kf(kFilterId, &host);
    kf.SetValue(2096, 1u);
    kf.SetFloat(14, 100.0f);  // strength
    kf.SetFloat(15, 5.0f);    // distance
    kf.SetFloat(16, 0.0f);    // angle: to the right
    kf.SetFloat(23, 0.0f);    // hard
    kf.SetValue(17, 0xFF000000u);
    Matrix4 m(kFilterId, &host);
    m.Build(kf, 0.0f, dst.GetBounds());
    DVE dve(&host, &kf, m, dst, 0);
    ASSERT_TRUE(dve.HasShadow());
    dst.Fill(0u);
    XGWorld extra(40, 40);
    extra.Fill(0u);
    ASSERT_TRUE(dve.Render(src, true, 0, &extra));
    EXPECT_TRUE(Eq(dst.GetRow(15).row[15], src.GetRow(15).row[15]));
    EXPECT_TRUE(Eq(extra.GetRow(15).row[15], src.GetRow(15).row[15]));
    EXPECT_EQ(extra.GetRow(15).row[22].a, 0);
    for (int32_t x = 20; x < 25; ++x) {
        const Pixel& p = dst.GetRow(15).row[x];
        EXPECT_EQ(p.a, Channel(kWhite)) << x;
        EXPECT_EQ(p.r, 0) << x;
    }
    EXPECT_EQ(dst.GetRow(15).row[25].a, 0);
    EXPECT_EQ(dst.GetRow(9).row[22].a, 0);
    EXPECT_EQ(dst.GetRow(5).row[5].a, 0);
    // Opacity 50 halves the shadow, not the picture.
    kf.SetFloat(3, 50.0f);
    DVE faded(&host, &kf, m, dst, 0);
    dst.Fill(0u);
    ASSERT_TRUE(faded.Render(src, true, 0, nullptr));
    EXPECT_TRUE(Eq(dst.GetRow(15).row[15], src.GetRow(15).row[15]));
    EXPECT_NEAR(int(dst.GetRow(15).row[22].a), kWhite / 2, kWhite / 64 + 1);
}

// A flip mirrors the picture before it is placed.
TEST(DVEGeometrics, FlipMirrors) {
    FakeHost host;
    XGWorld src(20, 10), dst(20, 10);
    Blocks(src);
    KeyFrame kf(kFilterId, &host);
    Matrix4 m(kFilterId, &host);
    m.Build(kf, 0.0f, dst.GetBounds());
    DVE dve(&host, &kf, m, dst, 0);
    dve.Render(src, false, 1, nullptr);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_TRUE(Eq(dst.GetRow(y).row[x], src.GetRow(y).row[19 - x]));
}

}  // namespace

namespace {

Pixel FromWord(uint32_t w) {
    return Pixel{FromChannel8(uint8_t(w)), FromChannel8(uint8_t(w >> 8)), FromChannel8(uint8_t(w >> 16)),
                 FromChannel8(uint8_t(w >> 24))};
}

// A 16 x 16 picture of blocks drawn at scale 100 into 24 x 24 with a border
// of the given key-frame values; softness 0 unless set.
struct BorderCase {
    FakeHost host;
    XGWorld src{16, 16}, dst{24, 24};
    KeyFrame kf{kFilterId, &host};
    BorderCase(float width, float opacity) {
        host.hasFractions = true;  // render scale 1
        Blocks(src);
        kf.SetFloat(11, width);
        kf.SetFloat(12, opacity);
        kf.SetValue(13, 0x00FF2010u);
        kf.SetFloat(22, 0.0f);
    }
    void Render(bool softEdges) {
        Matrix4 m(kFilterId, &host);
        m.Build(kf, 0.0f, dst.GetBounds());
        dst.Fill(0u);
        DVE dve(&host, &kf, m, dst, 0);
        ASSERT_TRUE(dve.Render(src, softEdges, 0, nullptr));
    }
};


TEST(DVEBorder, HardBorderFramesThePicture) {
    // Width 2 at full opacity: a ring of the colour two pixels wide round the
    // picture, the picture itself untouched, nothing outside.
    BorderCase c(2.0f, 100.0f);
    c.Render(false);
    const Pixel red = FromWord(0xFFFF2010u);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            const bool picture = y >= 4 && y < 20 && x >= 4 && x < 20;
            const bool ring = !picture && y >= 2 && y < 22 && x >= 2 && x < 22;
            const Pixel want = picture ? c.src.GetRow(y - 4).row[x - 4] : ring ? red : Pixel{};
            ASSERT_TRUE(Eq(c.dst.GetRow(y).row[x], want)) << x << "," << y;
        }
    // The caller's crop values are as they were.
    for (uint32_t id = 24; id <= 27; ++id) EXPECT_EQ(c.kf.GetFloat(id), 0.0f) << id;
}

TEST(DVEBorder, OpacityFractionAndSwitch) {
    // Half opacity: the ring's alpha is trunc(50 x 2.555) = 127 of 255, the
    // picture stays opaque.
    {
        BorderCase c(2.0f, 50.0f);
        c.Render(false);
        EXPECT_TRUE(Eq(c.dst.GetRow(2).row[10], FromWord(0x7FFF2010u)));
        EXPECT_TRUE(Eq(c.dst.GetRow(21).row[21], FromWord(0x7FFF2010u)));
        EXPECT_TRUE(Eq(c.dst.GetRow(10).row[10], c.src.GetRow(6).row[6]));
    }
    // Width 1.5: two pixels, the outer one covered by half (alpha 127), the
    // outer corners by a quarter (trunc(0.25 x white)).
    {
        BorderCase c(1.5f, 100.0f);
        c.Render(false);
        const Channel half = Channel(int32_t(0.5f * float(kWhite))), quarter = Channel(int32_t(0.25f * float(kWhite)));
        EXPECT_EQ(c.dst.GetRow(2).row[10].a, half);
        EXPECT_EQ(c.dst.GetRow(10).row[2].a, half);
        EXPECT_EQ(c.dst.GetRow(2).row[2].a, quarter);
        EXPECT_EQ(c.dst.GetRow(21).row[21].a, quarter);
        EXPECT_EQ(c.dst.GetRow(3).row[10].a, Channel(kWhite));
        EXPECT_TRUE(Eq(c.dst.GetRow(4).row[4], c.src.GetRow(0).row[0]));
    }
    // 726 set turns the border off: the picture alone, centred.
    {
        BorderCase c(2.0f, 100.0f);
        c.kf.SetValue(726, 1);
        c.Render(false);
        EXPECT_TRUE(Eq(c.dst.GetRow(3).row[10], Pixel{}));
        EXPECT_TRUE(Eq(c.dst.GetRow(4).row[4], c.src.GetRow(0).row[0]));
    }
}

TEST(DVEBorder, SoftBorderFadesOutward) {
    // With soft edges and softness 10 the border's alpha falls off outward
    // from the picture and nothing lies outside the bordered rectangle.
    BorderCase c(2.0f, 100.0f);
    c.kf.SetFloat(22, 10.0f);
    c.Render(true);
    EXPECT_TRUE(Eq(c.dst.GetRow(0).row[10], Pixel{}));
    EXPECT_TRUE(Eq(c.dst.GetRow(10).row[23], Pixel{}));
    const Pixel& inner = c.dst.GetRow(3).row[10];
    const Pixel& outer = c.dst.GetRow(2).row[10];
    EXPECT_GT(int32_t(inner.a), 0);
    EXPECT_GE(inner.a, outer.a);
    EXPECT_EQ(inner.r, FromChannel8(0xFF));
    EXPECT_EQ(c.dst.GetRow(12).row[12].a, Channel(kWhite));
}

TEST(DVEBorder, BorderUnderTheOwnShadow) {
    // With the DVE's own shadow the bordered picture is laid over the
    // shadow: the ring keeps its colour and the shadow shows outside it.
    BorderCase c(2.0f, 100.0f);
    c.kf.SetValue(2096, 1);
    c.kf.SetFloat(15, 2.0f);
    c.Render(false);
    EXPECT_TRUE(Eq(c.dst.GetRow(2).row[10], FromWord(0xFFFF2010u)));
    EXPECT_TRUE(Eq(c.dst.GetRow(10).row[10], c.src.GetRow(6).row[6]));
    int32_t shaded = 0;
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 24; ++x)
            if ((y < 2 || y >= 22 || x < 2 || x >= 22) && c.dst.GetRow(y).row[x].a != 0) ++shaded;
    EXPECT_GT(shaded, 0);
}

}  // namespace
}  // namespace DVETests
