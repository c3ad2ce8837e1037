// The adaptive sampler, the revolving gradient, the outline gradients and
// the bitmap texture of the vector engine, alone and drawn through shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "vector/OutlineGradients.h"
#include "vector/Rasterizer.h"
#include "vector/SampledTextures.h"
#include "vector/Texture.h"
#include "vector/VectorPath.h"
#include "vector/VectorShape.h"

namespace VectorSampledTexturesTests {
namespace {

constexpr int32_t kOne = 0x10000;
const std::vector<ColorStop> kBlackToWhite = {{0, 0x20000000, 0xFF000000u}, {0x40000000, 0, 0xFFFFFFFFu}};

uint64_t Make64(uint64_t a, uint64_t r, uint64_t g, uint64_t b) { return (a << 48) | (r << 32) | (g << 16) | b; }

// A texture of a colour function, counting its point samples.
struct Probe : PixelSampler<Probe> {
    std::function<uint32_t(Fixed, Fixed)> colour;
    uint32_t PointSample(Fixed x, Fixed y) { return colour(x, y); }
    uint64_t PointSample64(Fixed x, Fixed y) { return Pixel32To64(colour(x, y)); }
    PixelFloat PointSampleFloat(Fixed x, Fixed y) { return Pixel32ToFloat(colour(x, y)); }
};

TEST(VectorSampler, CornersCacheToleranceAndDepthLimit) {
    Probe p;
    p.colour = [](Fixed, Fixed) { return 0xFF336699u; };
    // A uniform texture: four samples for a row's first pixel, two for each
    // right neighbour, four again on a new row or after a gap.
    EXPECT_EQ(p.Supersample(0, 0), 0xFF336699u);
    EXPECT_EQ(p.pointSamples, 4);
    EXPECT_EQ(p.Supersample(kOne, 0), 0xFF336699u);
    EXPECT_EQ(p.Supersample(2 * kOne, 0), 0xFF336699u);
    EXPECT_EQ(p.pointSamples, 8);
    p.Supersample(0, kOne);
    EXPECT_EQ(p.pointSamples, 12);
    p.Supersample(5 * kOne, kOne);
    EXPECT_EQ(p.pointSamples, 16);

    // Corners: TL 10, TR 40, BL 200, BR 90 in every channel.
    auto corners = [](Fixed x, Fixed y) -> uint32_t {
        const uint32_t v = x == 0 && y == 0 ? 10 : x == kOne && y == 0 ? 40 : x == 0 ? 200 : x == kOne ? 90 : 120;
        return v * 0x01010101u;
    };
    Probe flat;
    flat.colour = corners;
    flat.maxDepth = 0;
    const uint32_t h = (10 + 2 * 40 + 90) >> 2, l = (10 + 2 * 200 + 90) >> 2;
    EXPECT_EQ(flat.Supersample(0, 0), ((h + l + 1) >> 1) * 0x01010101u);
    EXPECT_EQ(flat.pointSamples, 4);

    // Corners one apart in one channel are not subdivided.
    Probe close;
    close.colour = [](Fixed x, Fixed y) { return x == kOne && y == kOne ? 0xFF000001u : 0xFF000000u; };
    EXPECT_EQ(close.Supersample(0, 0), 0xFF000000u);
    EXPECT_EQ(close.pointSamples, 4);

    // A real edge subdivides, and a deeper limit samples more.
    Probe edge, deep;
    edge.colour = deep.colour = [](Fixed x, Fixed) { return x < kOne / 3 ? 0xFF000000u : 0xFFFFFFFFu; };
    deep.maxDepth = 6;
    const uint32_t e = edge.Supersample(0, 0) & 0xFF, d = deep.Supersample(0, 0) & 0xFF;
    EXPECT_GT(edge.pointSamples, 4);
    EXPECT_GT(deep.pointSamples, edge.pointSamples);
    EXPECT_NEAR(double(e), 255 * 2 / 3.0, 25.0);
    EXPECT_NEAR(double(d), 255 * 2 / 3.0, 12.0);
    // 16 bits and floats take the same corners.
    Probe wide;
    wide.colour = corners;
    wide.maxDepth = 0;
    const uint64_t w = wide.Supersample64(0, 0);
    EXPECT_NEAR(double(w & 0xFFFF), ((h + l) / 2.0) * 257 / 2, 260.0);
    Probe f;
    f.colour = [](Fixed, Fixed) { return 0xFF808080u; };
    EXPECT_EQ(f.SupersampleFloat(0, 0), Pixel32ToFloat(0xFF808080u));
}

TEST(VectorSampler, RevolvingGradient) {
    // Centre on row 0's pixel centres, start angle 0.
    GradientRecord rec = GradientRecord::WithStops(kGradientRevolve, {0, kOne / 2, 0}, kBlackToWhite);
    std::unique_ptr<BaseTexture> t = NewGradientTexture(rec, Mapping{});
    ASSERT_NE(t, nullptr);
    auto* revolve = dynamic_cast<URevolveGradient*>(t.get());
    ASSERT_NE(revolve, nullptr);
    // Half a turn on the -x side: the ramp's middle, taken directly.
    EXPECT_EQ(t->Sample(-100 * kOne, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(revolve->pointSamples, 0);
    // A quarter turn: far below the centre (y grows downwards, angles turn
    // from +x towards +y).
    EXPECT_EQ(t->Sample(0, 100 * kOne) & 0xFF, 63u);
    EXPECT_EQ(t->Sample(0, -100 * kOne) & 0xFF, 191u);
    // Just above the axis on the +x side (angles slightly negative, close to
    // a full turn) the pixel is near the seam and supersampled; a pixel
    // across the axis mixes both ends of the ramp.
    EXPECT_GE(t->Sample(100 * kOne, -kOne) & 0xFF, 250u);
    EXPECT_GT(revolve->pointSamples, 0);
    const uint32_t seam = t->Sample(100 * kOne, 0);
    EXPECT_GT(seam & 0xFF, 64u);
    EXPECT_LT(seam & 0xFF, 192u);
    // Near the centre every pixel is supersampled; the centre point itself
    // has stop 0's colour.
    EXPECT_EQ(revolve->PointSample(0, kOne / 2), 0xFF000000u);
    EXPECT_NEAR(double(t->Sample64(-100 * kOne, 0) & 0xFFFF), 0x4000, 2.0);
    // A record without stops draws nothing of its own.
    GradientRecord empty = GradientRecord::WithStops(kGradientRevolve, {0, 0, 0}, {});
    EXPECT_EQ(NewGradientTexture(empty, Mapping{}), nullptr);
}

struct Outline {
    ContourBlock* block = nullptr;
    ~Outline() { ReleaseContourBlock(block); }
};

// The square (l, t)-(r, b) in pixels, clockwise on screen.
ContourBlock* Square(double l, double t, double r, double b) {
    VectorPath path;
    PathContour& c = path.MoveTo(DoubleToFixed(l), DoubleToFixed(t));
    c.LineTo(DoubleToFixed(r), DoubleToFixed(t));
    c.LineTo(DoubleToFixed(r), DoubleToFixed(b));
    c.LineTo(DoubleToFixed(l), DoubleToFixed(b));
    return path.Pack();
}

int32_t Grey(uint32_t c) { return int32_t(c & 0xFF); }

TEST(VectorOutlineGradients, PenAndShadowBandsAroundTheOutline) {
    Outline sq{Square(10.5, 10.5, 50.5, 50.5)};
    const ReferenceOutline r{sq.block->Data(), 0};
    GradientRecord pen = GradientRecord::WithStops(kGradientPen, {}, kBlackToWhite);
    UPenGradient p(pen.words.data() + 1, Mapping{}, r, 4 * kOne);
    // Pixel centres one pixel from the edge, inside or outside: position 0.25.
    EXPECT_EQ(Grey(p.Sample(11 * kOne, 30 * kOne)), 63);
    EXPECT_EQ(Grey(p.Sample(9 * kOne, 30 * kOne)), 63);
    EXPECT_EQ(Grey(p.Sample(30 * kOne, 49 * kOne)), 63);
    EXPECT_EQ(Grey(p.Sample(30 * kOne, 48 * kOne)), 127);
    // Four pixels or more from every edge: the end colour.
    EXPECT_EQ(p.Sample(30 * kOne, 30 * kOne), 0xFFFFFFFFu);
    EXPECT_EQ(p.Sample(4 * kOne, 30 * kOne), 0xFFFFFFFFu);
    EXPECT_EQ(p.Sample64(30 * kOne, 30 * kOne), Make64(0x8000, 0x8000, 0x8000, 0x8000));

    UShadowGradient s(pen.words.data() + 1, Mapping{}, r, 2 * kOne);
    // A centre on the outline: the middle; two outside: the start colour;
    // two inside and deeper: the end colour.
    EXPECT_EQ(Grey(s.Sample(10 * kOne, 30 * kOne)), 127);
    EXPECT_EQ(s.Sample(8 * kOne, 30 * kOne), 0xFF000000u);
    EXPECT_EQ(s.Sample(12 * kOne, 30 * kOne), 0xFFFFFFFFu);
    EXPECT_EQ(s.Sample(30 * kOne, 30 * kOne), 0xFFFFFFFFu);

    // Through a shape: the pen gradient of a filled square.
    auto shape = std::make_unique<VectorShape>(sq.block);
    shape->SetColor(0xFF0000FFu);
    ASSERT_TRUE(shape->SetGradient(std::make_unique<GradientRecord>(pen)));
    shape->SetPenWidth(4 * kOne);
    std::vector<uint32_t> px(64 * 64, 0);
    shape->Draw({px.data(), 64 * 4, MakeRect(0, 0, 64, 64), 1}, 0);
    EXPECT_EQ(Grey(px[30 * 64 + 11]), 63);
    EXPECT_EQ(px[30 * 64 + 30], 0xFFFFFFFFu);
    EXPECT_EQ(px[30 * 64 + 5], 0u);  // outside the fill
    // With an outline offset the same record is a shadow gradient.
    shape->SetOutlineOffset(2 * kOne);
    std::fill(px.begin(), px.end(), 0u);
    shape->Draw({px.data(), 64 * 4, MakeRect(0, 0, 64, 64), 1}, 0);
    EXPECT_EQ(Grey(px[30 * 64 + 10]), 127);
    EXPECT_EQ(px[30 * 64 + 30], 0xFFFFFFFFu);
}

TEST(VectorOutlineGradients, BevelsFaceTheLight) {
    Outline sq{Square(10, 10, 50, 50)};
    GradientRecord bevel = GradientRecord::WithStops(kGradientBevel, {0}, kBlackToWhite);
    UBevelGradient b(bevel.words.data() + 1, Mapping{}, {sq.block->Data(), 0}, false);
    // Light along +x: the left side (facing inwards along +x) is position 0,
    // the right side the end colour, top and bottom the middle.
    EXPECT_EQ(b.Sample(12 * kOne, 30 * kOne), 0xFF000000u);
    EXPECT_EQ(b.Sample(47 * kOne, 30 * kOne), 0xFFFFFFFFu);
    EXPECT_EQ(Grey(b.Sample(30 * kOne, 12 * kOne)), 127);
    EXPECT_EQ(Grey(b.Sample(30 * kOne, 47 * kOne)), 127);
    // On the diagonal the nearest side changes inside the pixel: the pixel
    // is subdivided and mixes the two sides.
    const int64_t before = b.pointSamples;
    const int32_t corner = Grey(b.Sample(15 * kOne, 15 * kOne));
    EXPECT_GT(b.pointSamples - before, 4);
    EXPECT_GT(corner, 10);
    EXPECT_LT(corner, 120);

    // A centred frame: the two halves of the stroke face opposite ways.
    UBevelGradient ridge(bevel.words.data() + 1, Mapping{}, {sq.block->Data(), 3}, true);
    EXPECT_EQ(ridge.Sample(7 * kOne, 30 * kOne), 0xFF000000u);   // outside the left side
    EXPECT_EQ(ridge.Sample(12 * kOne, 30 * kOne), 0xFFFFFFFFu);  // inside it
    // Through a frame shape with the pen centred: the ridge class.
    auto frame = std::make_unique<VectorShape>(sq.block);
    frame->SetFillType(3);
    frame->SetPenWidth(6 * kOne);
    ASSERT_TRUE(frame->SetGradient(std::make_unique<GradientRecord>(bevel)));
    std::unique_ptr<BaseTexture> t = frame->NewTexture();
    ASSERT_NE(dynamic_cast<UBevelGradient*>(t.get()), nullptr);
    EXPECT_TRUE(dynamic_cast<UBevelGradient*>(t.get())->Centred());
    std::vector<uint32_t> px(64 * 64, 0);
    frame->Draw({px.data(), 64 * 4, MakeRect(0, 0, 64, 64), 1}, 0);
    EXPECT_EQ(px[30 * 64 + 8], 0xFF000000u);
    EXPECT_EQ(px[30 * 64 + 11], 0xFFFFFFFFu);
    EXPECT_EQ(px[30 * 64 + 30], 0u);
}

TEST(VectorOutlineGradients, ContourAndCentreGradients) {
    Outline sq{Square(10, 10, 50, 50)};
    GradientRecord contour = GradientRecord::WithStops(kGradientContour, {4 * kOne, 0}, kBlackToWhite);
    UContourGradient c(contour.words.data() + 1, Mapping{}, {sq.block->Data(), 0});
    // Deeper than the width: the ramp's middle.
    EXPECT_EQ(Grey(c.Sample(15 * kOne, 30 * kOne)), 127);
    EXPECT_EQ(Grey(c.Sample(30 * kOne, 30 * kOne)), 127);
    // On the side facing the light (the left one, whose inward direction
    // is the light's) the position is 1: the last stop; on the opposite
    // side 0.
    EXPECT_EQ(c.PointSample(10 * kOne, 30 * kOne), 0xFFFFFFFFu);
    EXPECT_EQ(c.PointSample(50 * kOne, 30 * kOne), 0xFF000000u);
    // Two pixels in, half way to the middle of the ramp.
    EXPECT_NEAR(double(Grey(c.PointSample(12 * kOne, 30 * kOne))), 255 * 0.75, 2.0);
    EXPECT_NEAR(double(Grey(c.PointSample(48 * kOne, 30 * kOne))), 255 * 0.25, 2.0);

    // A circle of radius 20 about (30, 30).
    VectorPath path;
    PathContour& pc = path.MoveTo(50 * kOne, 30 * kOne);
    pc.ArcTo(10 * kOne, 30 * kOne, {30 * kOne, 30 * kOne}, false);
    pc.ArcTo(50 * kOne, 30 * kOne, {30 * kOne, 30 * kOne}, false);
    Outline circle{path.Pack()};
    GradientRecord centre = GradientRecord::WithStops(kGradientCenter, {30 * kOne, 30 * kOne}, kBlackToWhite);
    UCenterGradient g(centre.words.data() + 1, Mapping{}, {circle.block->Data(), 0});
    EXPECT_EQ(g.Sample(30 * kOne, 30 * kOne), 0xFF000000u);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 30}, {30, 40}, {23, 23}, {45, 30}}) {
        const double dist = std::hypot(x - 30.0, y - 30.0) / 20.0;
        // The midpoint at 0.5: a linear ramp.
        EXPECT_NEAR(double(Grey(g.Sample(x * kOne, y * kOne))), 255.0 * dist, 3.0) << x << "," << y;
    }
    EXPECT_EQ(g.Sample(50 * kOne, 30 * kOne), 0xFFFFFFFFu);  // on the outline
}

TEST(VectorBitmapTexture, PixelsTilesScalesAndOpacity) {
    std::vector<uint32_t> px(64);
    for (uint32_t i = 0; i < 64; ++i) px[i] = 0xFF000000u | (i % 8) << 8 | (i / 8);  // green x, blue y
    DirectBitmap bmp(MakeRect(0, 0, 8, 8), 32, px.data());
    auto at = [](int x, int y) { return 0xFF000000u | uint32_t(x) << 8 | uint32_t(y); };
    GradientRecord plain = GradientRecord::Bitmap(0, kFractOne, Mapping{});
    UBitmapTexture t(plain.words.data() + 1, &bmp, Mapping{});
    EXPECT_FALSE(t.Supersampling());
    EXPECT_EQ(t.Sample(3 * kOne, 5 * kOne), at(3, 5));
    EXPECT_EQ(t.Sample(8 * kOne, 0), 0u);
    GradientRecord tiled = GradientRecord::Bitmap(kBitmapTile, kFractOne, Mapping{});
    UBitmapTexture tt(tiled.words.data() + 1, &bmp, Mapping{});
    EXPECT_EQ(tt.Sample(8 * kOne, 0), at(0, 0));
    EXPECT_EQ(tt.Sample(-kOne, -kOne), at(7, 7));
    DirectBitmap moved(MakeRect(10, 20, 18, 28), 32, px.data());
    UBitmapTexture tm(tiled.words.data() + 1, &moved, Mapping{});
    // Device (0, 0): column 20 + (-20 mod 8) = 24, row 10 + (-10 mod 8) = 16.
    EXPECT_EQ(tm.Sample(0, 0), at(4, 6));

    Mapping half, twice;
    ScaleMapping(half, kOne / 2, kOne / 2, 0, 0);
    ScaleMapping(twice, 2 * kOne, 2 * kOne, 0, 0);
    GradientRecord down = GradientRecord::Bitmap(0, kFractOne, half);
    UBitmapTexture td(down.words.data() + 1, &bmp, Mapping{});
    EXPECT_EQ(td.Scale(), 0x20000);
    EXPECT_TRUE(td.Supersampling());
    EXPECT_EQ(td.maxDepth, 2);
    GradientRecord up = GradientRecord::Bitmap(0, kFractOne, twice);
    UBitmapTexture tu(up.words.data() + 1, &bmp, Mapping{});
    EXPECT_EQ(tu.Scale(), 0x8000);
    EXPECT_FALSE(tu.Supersampling());
    EXPECT_EQ(tu.Sample(7 * kOne, 3 * kOne), at(3, 1));
    Mapping persp;
    persp.m[0][2] = 0x100000;  // a little perspective
    GradientRecord p1 = GradientRecord::Bitmap(0, kFractOne, persp);
    GradientRecord p2 = GradientRecord::Bitmap(kBitmapNoSupersample, kFractOne, persp);
    EXPECT_TRUE(UBitmapTexture(p1.words.data() + 1, &bmp, Mapping{}).Supersampling());
    EXPECT_FALSE(UBitmapTexture(p2.words.data() + 1, &bmp, Mapping{}).Supersampling());

    GradientRecord faint = GradientRecord::Bitmap(0, 0x20000000, Mapping{});
    UBitmapTexture tf(faint.words.data() + 1, &bmp, Mapping{});
    EXPECT_EQ(tf.Sample(3 * kOne, 5 * kOne), (at(3, 5) & 0xFFFFFF) | 0x80000000u);
    EXPECT_EQ(tf.Sample64(3 * kOne, 5 * kOne) >> 48, 0x4000u);

    // No bitmap: the 4 x 4 checkerboard of 2 x 2 cells, repeated.
    UBitmapTexture checker(plain.words.data() + 1, nullptr, Mapping{});
    for (int y = -4; y < 8; ++y)
        for (int x = -4; x < 8; ++x) {
            const bool white = (((x & 3) >> 1) ^ ((y & 3) >> 1)) != 0;
            EXPECT_EQ(checker.Sample(x * kOne, y * kOne), white ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    // A mapping without area: transparent everywhere.
    Mapping flat;
    flat.m[0][0] = flat.m[1][1] = 0;
    GradientRecord zero = GradientRecord::Bitmap(kBitmapTile, kFractOne, flat);
    UBitmapTexture tz(zero.words.data() + 1, &bmp, Mapping{});
    EXPECT_EQ(tz.Sample(3 * kOne, 5 * kOne), 0u);
    EXPECT_EQ(tz.Sample64(0, 0), 0u);

    // An 8-bit bitmap read at 16 bits is widened, not read as wider pixels.
    EXPECT_EQ(t.Sample64(7 * kOne, 7 * kOne), Pixel32To64(at(7, 7)));
}

// A bitmap whose pixels can be withheld.
class Lockable final : public BaseBitmap {
public:
    using BaseBitmap::BaseBitmap;
    std::unique_ptr<BaseBitmap> Clone() const override {
        auto b = std::make_unique<Lockable>(fBounds, fRowBytes, fPixels, fDepth);
        b->available = available;
        return b;
    }
    bool Lock() override { return available; }
    bool available = true;
};

TEST(VectorBitmapTexture, ShapesDrawTheirBitmapAnchoredOrNot) {
    std::vector<uint32_t> src(16);
    for (uint32_t i = 0; i < 16; ++i) src[i] = 0xFF000000u | (i << 16);
    Outline sq{Square(0, 0, 8, 8)};
    auto shape = std::make_unique<VectorShape>(sq.block);
    shape->SetColor(0xFF00FF00u);
    Lockable bitmap(MakeRect(0, 0, 4, 4), 16, src.data());
    shape->SetTexture(&bitmap);
    ASSERT_TRUE(shape->SetGradient(std::make_unique<GradientRecord>(GradientRecord::Bitmap(kBitmapTile, kFractOne, Mapping{}))));
    std::vector<uint32_t> px(8 * 8, 0);
    const RasterTarget target{px.data(), 32, MakeRect(0, 0, 8, 8), 1};
    shape->Draw(target, 0);
    EXPECT_EQ(px[1 * 8 + 2], src[1 * 4 + 2]);
    EXPECT_EQ(px[5 * 8 + 6], src[1 * 4 + 2]);
    // A copy draws from its own clone of the bitmap.
    VectorShape copy(*shape);
    ASSERT_NE(copy.GetTexture(), nullptr);
    EXPECT_NE(copy.GetTexture(), shape->GetTexture());
    // A bitmap that cannot be locked: the solid colour.
    bitmap.available = false;
    shape->SetTexture(&bitmap);
    shape->Draw(target, 0);
    EXPECT_EQ(px[5 * 8 + 6], 0xFF00FF00u);

    // Anchored: the bitmap stays where the record puts it in device space
    // whatever mapping the shape is drawn with.
    bitmap.available = true;
    shape->SetTexture(&bitmap);
    ASSERT_TRUE(shape->SetGradient(std::make_unique<GradientRecord>(
        GradientRecord::Bitmap(kBitmapTile | kBitmapAnchored, kFractOne, Mapping{}))));
    Mapping moved;
    MoveMapping(moved, kOne, 0);
    shape->SetMapping(moved);
    shape->AnchorTexture();
    std::fill(px.begin(), px.end(), 0u);
    shape->Draw(target, 0);
    EXPECT_EQ(px[1 * 8 + 2], src[1 * 4 + 2]);  // not shifted by the move
    EXPECT_EQ(px[1 * 8 + 0], 0u);              // the shape itself moved
    // Without the anchored bit the record stays as it was.
    ASSERT_TRUE(shape->SetGradient(std::make_unique<GradientRecord>(GradientRecord::Bitmap(kBitmapTile, kFractOne, Mapping{}))));
    shape->AnchorTexture();
    shape->Draw(target, 0);
    EXPECT_EQ(px[1 * 8 + 2], src[1 * 4 + 1]);

    // Kinds outside 0..8 and records too short for their fields are refused.
    GradientRecord bad;
    bad.words = {9, 0, 0};
    EXPECT_FALSE(shape->SetGradient(std::make_unique<GradientRecord>(bad)));
    bad.words = {kGradientBitmap, 0, kFractOne};
    EXPECT_FALSE(shape->SetGradient(std::make_unique<GradientRecord>(bad)));
    // A 16-bit target reads the 8-bit bitmap widened.
    ASSERT_TRUE(shape->SetGradient(std::make_unique<GradientRecord>(GradientRecord::Bitmap(kBitmapTile, kFractOne, Mapping{}))));
    shape->SetMapping(Mapping{});
    std::vector<uint64_t> wide(8 * 8, 0);
    shape->Draw({wide.data(), 64, MakeRect(0, 0, 8, 8), 2}, 0);
    EXPECT_EQ(wide[1 * 8 + 2], Pixel32To64(src[1 * 4 + 2]));
}

}  // namespace
}  // namespace VectorSampledTexturesTests
