// Colour forms, the inverse mapper, source bitmaps, the colour ramp and its
// records, and the linear and radial gradients of the vector engine.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vector/Rasterizer.h"
#include "vector/Texture.h"
#include "vector/VectorPath.h"
#include "vector/VectorShape.h"

namespace VectorTextureTests {
namespace {

// One in 16.16 fixed point, the unit of the coordinates below; 200 * kOne is 13107200, far inside
// int32_t.
constexpr int32_t kOne = 0x10000;

// Packs alpha into the top 16 bits, then red, green and blue. Nothing is masked, so a component
// above 0xFFFF would spill into its neighbour.
uint64_t Make64(uint64_t a, uint64_t r, uint64_t g, uint64_t b) { return (a << 48) | (r << 32) | (g << 16) | b; }

TEST(VectorTexture, ColourFormsMapperAndBitmaps) {
    // Full level is 0x8000 in the 64-bit form, so a byte of 128 becomes 128 * 32768 / 255 =
    // 16448.25, kept as 16448.
    EXPECT_EQ(Pixel32To64(0xFF8000FFu), Make64(0x8000, 16448, 0, 0x8000));
    // The first float lands in blue and the last in alpha; 2.0 is clamped to the full level.
    EXPECT_EQ(PixelFloatTo64({0.5f, 1.0f, 2.0f, 0.0f}), Make64(0, 0x8000, 0x8000, 16384));

    Mapping t;
    MoveMapping(t, 10 * kOne, 20 * kOne);
    InverseMapper m;
    m.Init(t);
    m.Map(10 * kOne, 20 * kOne);
    EXPECT_EQ(m.resultX, 0);
    EXPECT_EQ(m.resultY, 0);
    // Rows stepped one at a time match rows mapped from scratch.
    Mapping r;
    RotateMapping(r, 30 * kOne, 5 * kOne, 5 * kOne);
    ScaleMapping(r, 3 * kOne / 2, kOne, 0, 0);
    InverseMapper stepped, fresh;
    stepped.Init(r);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            stepped.Map(x * kOne, y * kOne);
            // Init before each point discards whatever earlier Map calls left behind. The
            // comparison is exact, so stepping may not drift by even one unit.
            fresh.Init(r);
            fresh.Map(x * kOne, y * kOne);
            EXPECT_EQ(stepped.resultX, fresh.resultX);
            EXPECT_EQ(stepped.resultY, fresh.resultY);
        }

    std::vector<uint32_t> px(16);
    for (uint32_t i = 0; i < 16; ++i) px[i] = 0xFF000000u | i;
    // The 16 is bytes per row, four 4-byte pixels, so (3, 3) reads px[3 * 4 + 3], which holds 15.
    DirectBitmap bmp(MakeRect(0, 0, 4, 4), 16, px.data());
    EXPECT_EQ(bmp.GetPixel(3, 3), 0xFF00000Fu);
    EXPECT_EQ(bmp.GetPixel(4, 0), 0u);
    EXPECT_EQ(bmp.GetPixel(0, 4), 0u);
    EXPECT_EQ(bmp.GetPixel(-1, 0), 0u);
    // The rectangle is given as top, left, bottom, right while GetPixel takes x, y: (20, 10) is
    // the top-left pixel, px[0].
    DirectBitmap moved(MakeRect(10, 20, 14, 24), 16, px.data());
    EXPECT_EQ(moved.GetPixel(20, 10), 0xFF000000u);
    std::unique_ptr<BaseBitmap> clone = bmp.Clone();
    // Written after cloning and read back through the clone at 1 * 4 + 1 = 5: both bitmaps refer
    // to the caller's pixels, which destroying the clone leaves alone.
    px[5] = 0x12345678u;
    EXPECT_EQ(clone->GetPixel(1, 1), 0x12345678u);
    clone.reset();
    EXPECT_EQ(px[5], 0x12345678u);
}

TEST(VectorTexture, RampsMidpointsPowerAndRecords) {
    const std::vector<ColorStop> one = {{0, 0x20000000, 0xFF336699u}};
    PixelCache single;
    single.Init(1, one.data());
    for (Fract a : {0, 0x10000000, 0x40000000}) EXPECT_EQ(single.Color(a), 0xFF336699u);

    // Positions are fractions with 0x40000000 as one. A stop's second number is where the blend to
    // the next stop is half done, here at 0.25 instead of 0.5.
    const std::vector<ColorStop> bw = {{0, 0x10000000, 0x00000000u}, {0x40000000, 0, 0xFFFFFFFFu}};
    PixelCache ramp;
    ramp.Init(2, bw.data());
    EXPECT_EQ(ramp.Lookup(0x10000000) & 0xFF, 127u);  // the midpoint: g = 0x8000
    EXPECT_EQ(ramp.Lookup(0x08000000) & 0xFF, 63u);   // g = 0x4000
    EXPECT_EQ(ramp.Lookup(0), 0u);
    EXPECT_EQ(ramp.Lookup(0x40000000), 0xFFFFFFFFu);
    // Visits 57 positions; no 16-bit channel may exceed the full level 0x8000.
    for (Fract a = 0; a < 0x40000000; a += 0x01234567)
        for (int i = 0; i < 4; ++i) EXPECT_LE((ramp.Lookup64(a) >> (16 * i)) & 0xFFFF, 0x8000u);
    // An inner stop's position gives exactly its colour.
    const std::vector<ColorStop> three = {{0, 0x10000000, 0xFF000000u}, {0x20000000, 0x30000000, 0xFF00FF00u},
                                          {0x40000000, 0, 0xFFFFFFFFu}};
    PixelCache tri;
    tri.Init(3, three.data());
    EXPECT_EQ(tri.Lookup(0x20000000), 0xFF00FF00u);

    const std::vector<ColorStop> lin = {{0, 0x20000000, 0xFF000000u}, {0x40000000, 0, 0xFFFFFFFFu}};
    PixelCache p1, p2;
    p1.InitPower(lin.data(), 1.0f);
    // The shift by 22 turns a position into 0..256, so 0x10000000 gives 64 and an expected level
    // of 63.75.
    for (Fract a : {0x04000000, 0x10000000, 0x30000000}) EXPECT_NEAR(double(p1.Color(a) & 0xFF), (a >> 22) * 255.0 / 256, 1.0);
    p2.InitPower(lin.data(), 2.0f);
    // A power of 2 takes the square root of the position: 0.25 reads what the plain ramp has at
    // 0.5.
    EXPECT_EQ(p2.Color(0x10000000) & 0xFF, p1.Color(0x20000000) & 0xFF);

    GradientRecord rec = GradientRecord::Linear(0, 0, 100 * kOne, 0, Mapping{}, lin);
    std::unique_ptr<GradientRecord> copy = CopyGradientRecord(&rec);
    ScaleGradientOpacity(copy.get(), 0x20000000);
    // Half of 0xFF is 127.5, rounded up to 0x80. Scaling by one afterwards changes nothing, and
    // the source record keeps its own stops.
    EXPECT_EQ(copy->Stops()[1].color, 0x80FFFFFFu);
    ScaleGradientOpacity(copy.get(), 0x40000000);
    EXPECT_EQ(copy->Stops()[1].color, 0x80FFFFFFu);
    EXPECT_EQ(rec.Stops()[1].color, 0xFFFFFFFFu);
    EXPECT_EQ(CopyGradientRecord(nullptr), nullptr);

    EXPECT_EQ(RotateHue(0xFFFF0000u, 0x10000), 0xFF00FF00u);
    // Half a step beyond green, the level is split between green and blue, 0x80 each.
    EXPECT_EQ(RotateHue(0xFFFF0000u, 0x18000), 0xFF008080u);
    EXPECT_EQ(RotateHue(0xFFFF0000u, 0x20000), 0xFFFF0000u);
    EXPECT_EQ(RotateHue(0xFFFF0000u, -0x10000), 0xFF0000FFu);
    RotateGradientHue(&rec, 0x10000);
    // Equal channels have no hue to turn, so white stays white.
    EXPECT_EQ(rec.Stops()[1].color, 0xFFFFFFFFu);
}

TEST(VectorTexture, LinearAndRadialGradients) {
    const std::vector<ColorStop> stops = {{0, 0x20000000, 0xFF000000u}, {0x40000000, 0, 0xFFFFFFFFu}};
    {
        GradientRecord rec = GradientRecord::Linear(0, 0, 100 * kOne, 0, Mapping{}, stops);
        std::unique_ptr<BaseTexture> t = NewGradientTexture(rec, Mapping{});
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Sample(0, 0), 0xFF000000u);
        // Only the distance along the gradient counts, so y = 7 has no effect. Points before 0 or
        // past 100 take the end colours.
        EXPECT_EQ(t->Sample(50 * kOne, 7 * kOne) & 0xFF, 127u);
        EXPECT_EQ(t->Sample(100 * kOne, 0), 0xFFFFFFFFu);
        EXPECT_EQ(t->Sample(-5 * kOne, 0), 0xFF000000u);
        EXPECT_EQ(t->Sample64(200 * kOne, 0), Make64(0x8000, 0x8000, 0x8000, 0x8000));
    }
    {
        // The angle is in radians: pi / 2 * 65536 = 102943.7. The gradient therefore runs along y,
        // and moving 70 along x stays on the first stop.
        GradientRecord rec = GradientRecord::Linear(0, 0, 100 * kOne, 102944, Mapping{}, stops);
        std::unique_ptr<BaseTexture> t = NewGradientTexture(rec, Mapping{});
        EXPECT_EQ(t->Sample(70 * kOne, 0), 0xFF000000u);
        EXPECT_EQ(t->Sample(0, 50 * kOne) & 0xFF, 127u);
    }
    {
        Mapping twice;
        ScaleMapping(twice, 2 * kOne, kOne, 0, 0);
        // Doubling x stretches the 100 units over 200: 100 maps back to 50, and 199 to 99.5, a
        // level of 253.7 cut to 253.
        GradientRecord rec = GradientRecord::Linear(0, 0, 100 * kOne, 0, twice, stops);
        std::unique_ptr<BaseTexture> t = NewGradientTexture(rec, Mapping{});
        EXPECT_EQ(t->Sample(100 * kOne, 0) & 0xFF, 127u);
        EXPECT_EQ(t->Sample(199 * kOne, 0) & 0xFF, 253u);
    }
    {
        GradientRecord rec = GradientRecord::Radial(50 * kOne, 50 * kOne, 10 * kOne, Mapping{}, stops);
        std::unique_ptr<BaseTexture> t = NewGradientTexture(rec, Mapping{});
        EXPECT_EQ(t->Sample(50 * kOne, 50 * kOne), 0xFF000000u);
        EXPECT_EQ(t->Sample(60 * kOne, 50 * kOne), 0xFFFFFFFFu);
        EXPECT_EQ(t->Sample(55 * kOne, 50 * kOne) & 0xFF, 127u);
        // The power form measures from half a pixel up and left.
        GradientRecord power = GradientRecord::Radial(50 * kOne, 50 * kOne, 10 * kOne, Mapping{}, stops, 1.0f);
        std::unique_ptr<BaseTexture> p = NewGradientTexture(power, Mapping{});
        // The centre acts as (49.5, 49.5), so this point lies 5 of 10 units away, half-way along
        // the ramp.
        EXPECT_EQ(p->Sample(55 * kOne - kOne / 2, 50 * kOne - kOne / 2) & 0xFF, 127u);
    }
    GradientRecord empty = GradientRecord::Linear(0, 0, 100 * kOne, 0, Mapping{}, {});
    EXPECT_EQ(NewGradientTexture(empty, Mapping{}), nullptr);
}

TEST(VectorTexture, ShapesFillWithTheirGradient) {
    VectorPath path;
    PathContour& c = path.MoveTo(0, 0);
    c.LineTo(8 * kOne, 0);
    c.LineTo(8 * kOne, 2 * kOne);
    c.LineTo(0, 2 * kOne);
    std::unique_ptr<VectorShape> s = NewShapeFromPath(path);
    s->SetColor(0xFF0000FFu);
    const std::vector<ColorStop> stops = {{0, 0x20000000, 0xFF000000u}, {0x40000000, 0, 0xFFFFFFFFu}};
    // SetGradient takes ownership of the record, so each later call is given a newly built one.
    ASSERT_TRUE(s->SetGradient(std::make_unique<GradientRecord>(GradientRecord::Linear(0, 0, 8 * kOne, 0, Mapping{}, stops))));
    std::vector<uint32_t> px(8 * 2, 0);
    const RasterTarget target{px.data(), 32, MakeRect(0, 0, 2, 8), 1};
    s->Draw(target, 0);
    EXPECT_EQ(px[0], 0xFF000000u);
    // Column 4 of 8 is exactly one half, so pixels are sampled at their left edge; a centre at 4.5
    // would give 143. Index 12 is the same column one row down.
    EXPECT_EQ(px[4] & 0xFF, 127u);
    EXPECT_EQ(px[12] & 0xFF, 127u);
    // A record without stops draws the solid colour.
    ASSERT_TRUE(s->SetGradient(std::make_unique<GradientRecord>(GradientRecord::Linear(0, 0, kOne, 0, Mapping{}, {}))));
    s->Draw(target, 0);
    EXPECT_EQ(px[4], 0xFF0000FFu);
    // 64-bit targets sample at 16 bits.
    std::vector<uint64_t> wide(8 * 2, 0);
    ASSERT_TRUE(s->SetGradient(std::make_unique<GradientRecord>(GradientRecord::Linear(0, 0, 8 * kOne, 0, Mapping{}, stops))));
    s->Draw({wide.data(), 64, MakeRect(0, 0, 2, 8), 2}, 0);
    EXPECT_EQ(wide[0], Make64(0x8000, 0, 0, 0));
    EXPECT_NEAR(double(wide[4] & 0xFFFF), 0x4000, 2);
}

}  // namespace
}  // namespace VectorTextureTests
