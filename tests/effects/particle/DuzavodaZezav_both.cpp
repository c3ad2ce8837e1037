// The Duzavoda Zezav particles and guides at both depths: the opacity
// curves, the colour of a particle (the mirrored source lookup, the custom
// gradient), the depth cue, the guide line and grid, particles that the
// floor, the depth cue or the floor projection leave out, a generation that
// is the same however often it is made, and that any cut into bands gives
// the same picture for every object and animation system.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "XPlatform/Classes/PixelOps.h"
#include "effects/framework/EffectHarness.h"
#include "ParticleWorlds.h"
#include "effects/particle/DuzavodaZezav.h"
#include "effects/particle/DuzavodaZezavGuides.h"
#include "effects/particle/DuzavodaZezavRenderer.h"
#include "effects/particle/ParticleBands.h"

KIV_BEGIN_DEPTH
namespace DuzavodaZezavTests {
namespace {

using namespace particletest;
using namespace DuzavodaZezavFilterNS;

// A camera looking straight ahead ("Distance" 1, "Lens Angle" 45): a point
// of the plane z = 0 at (x, y) lies at pixel (W x + W / 2, W y + H / 2).
DuzavodaZezavView StraightView(int32_t W, int32_t H) {
    DuzavodaZezavView v;
    v.now = v.prev = MakeParticleCamera(0, 0, 0, 45, 1);
    v.width = float(W), v.height = float(H), v.halfWidth = W * 0.5f, v.halfHeight = H * 0.5f;
    v.diagonal = std::sqrt(float(W * W + H * H));
    return v;
}

// One frame at 30 frames a second (time scale 30, frames of 1 unit) at time
// 40 with a life of 10 frames, every generation alike: "Birth Rate" 1, the
// producer at the world's origin, radii 0.05, the defaults of the effect.
DuzavodaZezavParams Generations(int32_t object, int32_t animation = kExplosive, int32_t W = 96, int32_t H = 64) {
    DuzavodaZezavParams p;
    p.generationCount = 10;
    p.timeNow = 40, p.frameStart = 40, p.timeScale = 30, p.frameDuration = 1;
    p.shutter = 1;
    p.seed = 7;
    FillOpacityCurve(p.settings.opacityCurve, 2);
    p.settings.gravity = {0, 1, 0};
    p.settings.light = NormalisedDirection(0.577, -0.577, -0.577);
    p.settings.axisDirection = {0, 1, 0};
    p.settings.rotationSpread = NormalisedDirection(0.577, 0.577, 0.577);
    p.axis = p.settings.axisDirection;
    AxisBasis(p.axis, p.axisU, p.axisV);
    p.view = StraightView(W, H);
    ParticleGeneration g;
    g.skip = false;
    g.birthCount = 256;
    g.radius = {0.05, 0.05, 0.05};
    g.producerPrev = {-0.02, 0.01, 0}, g.producerPrev2 = {-0.04, 0.02, 0};
    g.animation = animation, g.object = object;
    g.extra = 0.5f, g.gravity = 0.5f / 600, g.speed = 0.02f, g.extraAngle = -360, g.extraAnglePrev = -350;
    g.maxOpacity = 0.75f;
    g.birthColor = PixelRGBA(FromChannel8(240), FromChannel8(240), 0, kWhite);
    g.deathColor = PixelRGBA(FromChannel8(200), 0, 0, kWhite);
    g.birthSize = 0.25f, g.deathSize = 0.5f, g.sizeRandomness = 0.25f, g.floor = 0.2f;
    g.speedPrev = 0.018f;
    for (int32_t k = 0; k < 5; ++k) g.customColors[k] = PixelRGBA(kWhite, FromChannel8(uint8_t(k * 50)), 0, kWhite);
    p.generations.assign(10, g);
    return p;
}

TEST(KIV_SUITE(DuzavodaZezavSettings), OpacityCurvesOfTheOpacityMap) {
    float c[257];
    FillOpacityCurve(c, 0);  // "Fade In-Out": up and down again
    EXPECT_FLOAT_EQ(c[0], 0);
    EXPECT_FLOAT_EQ(c[64], 0.5f);
    EXPECT_FLOAT_EQ(c[128], 1);
    EXPECT_FLOAT_EQ(c[192], 0.5f);
    EXPECT_FLOAT_EQ(c[256], c[255]);
    FillOpacityCurve(c, 4);  // "Fade Out": 1 - k / 256
    EXPECT_FLOAT_EQ(c[64], 0.75f);
    FillOpacityCurve(c, 8);  // "Constant"
    for (int32_t k = 0; k <= 256; ++k) ASSERT_FLOAT_EQ(c[k], 1) << k;
    // A stored 9 (the tenth item of older tables) reads as "Fade In-Out
    // Round": 1 - (k / 128 - 1)^4.
    float round[257];
    FillOpacityCurve(c, 9);
    FillOpacityCurve(round, 2);
    for (int32_t k = 0; k <= 256; ++k) ASSERT_FLOAT_EQ(c[k], round[k]) << k;
    EXPECT_FLOAT_EQ(c[64], 1 - 0.0625f);
}

// 93 rows: the static rows carry 0x2, the others 0x20; the counts of the
// sliders are their decimals, popups count their items (separators too).
TEST(KIV_SUITE(DuzavodaZezavSettings), TableRowsFlagsAndCounts) {
    DuzavodaZezavFilter fx;
    const std::vector<ParamTableRow>& rows = fx.GetParamTable();
    ASSERT_EQ(rows.size(), 93u);
    EXPECT_EQ(rows[0].id, 0);
    EXPECT_STREQ(rows[1].name, "KIV Duzavoda Zezav");
    EXPECT_EQ(rows[92].id, 0x74);
    const struct {
        int32_t row, id;
        uint32_t flags;
        int32_t count;
    } cases[] = {
        {2, 0x7B0072, 0x20, 2},  {3, 0x7B0004, 0x20, 3},  {9, 0x7B0003, 0x20, 1},  {12, 0x7B000D, 0x20, 15},
        {14, 0x7B0009, 0x2, 2},  {15, 0x7B0015, 0x2, 2},  {19, 0x7B0026, 0x20, 1}, {22, 0x7B002B, 0x20, 23},
        {26, 0x7B0034, 0x20, 2}, {35, 0x7B0071, 0x20, 9}, {36, 0x7B0027, 0x20, 1}, {51, 0x7B001E, 0x20, 2},
        {52, 0x7A0070, 0x20, 1}, {59, 0x7B0030, 0x20, 1}, {61, 0x7B0031, 0x20, 6}, {62, 0x7B0064, 0x20, 2},
        {69, 0x7B0043, 0x2, 0},  {72, 0x7B0045, 0x2, 0},  {73, 0x7B0046, 0x2, 2},  {89, 0x7B005F, 0x20, 3},
        {90, 0x7B006D, 0x20, 2}, {91, 0x84001B, 0x20, 1}, {92, 0x74, 0x20, 1},
    };
    for (const auto& c : cases) {
        const ParamTableRow& r = rows[size_t(c.row)];
        EXPECT_EQ(r.id, c.id) << c.row;
        EXPECT_EQ(r.flags, c.flags) << c.row;
        EXPECT_EQ(r.count, c.count) << c.row;
    }
}

TEST(KIV_SUITE(DuzavodaZezavSettings), DirectionsAxisBasisAndCamera) {
    // Directions are normalised by their length; a zero one reads sqrt 3 each.
    const Point3D half = NormalisedDirection(0, 0.5, 0);
    EXPECT_DOUBLE_EQ(half.y, 1);
    EXPECT_NEAR(NormalisedDirection(0, 0, 0).x, 1.7320508075688772, 1e-15);
    Point3D u, v;
    AxisBasis(half, u, v);
    EXPECT_EQ(u.x, 1);
    EXPECT_EQ(u.z, 0);
    EXPECT_EQ(v.z, 1);
    EXPECT_EQ(v.x, 0);
    AxisBasis(Point3D{0.6, 0.8, 0}, u, v);
    EXPECT_NEAR(u.x * 0.6 + u.y * 0.8, 0, 1e-12);  // across the axis
    EXPECT_NEAR(u.x * u.x + u.y * u.y + u.z * u.z, 1, 1e-12);
    // "Lens Angle" 0 still gives a finite focal factor; "Distance" 1 puts
    // the origin at the focal depth.
    const ParticleCamera c = MakeParticleCamera(0, 0, 0, 0, 1);
    EXPECT_TRUE(std::isfinite(c.focal));
    EXPECT_NEAR(c.focal, 0.5 / std::tan(0.00001), 1e-6 * c.focal);
    EXPECT_DOUBLE_EQ(c.depthOffset, c.focal);
}

TEST(KIV_SUITE(DuzavodaZezavParticles), ColourByTheMapAndTheGradient) {
    PixWorld source = OpaqueRamp(10, 10);
    const Pixel birth = PixelRGBA(kWhite, 0, 0, kWhite), death = PixelRGBA(0, 0, kWhite, kWhite);
    // Birth to death: f 0 the birth colour, its alpha by the opacity; half
    // way every byte mixed at 128.
    Pixel c = ParticleColor(kBirthDeath, Point3D{}, source, 0.5, birth, death, 0);
    EXPECT_EQ(c.r, Channel(kWhite));
    EXPECT_EQ(c.a, Channel(int32_t(kWhite * 0.5 + 0.5)));
    c = ParticleColor(kBirthDeath, Point3D{}, source, 1, birth, death, 0.5);
    EXPECT_EQ(c.r, Channel((int32_t(kWhite) * 128) >> 8));
    EXPECT_EQ(c.b, Channel((int32_t(kWhite) * 128) >> 8));
    // The source under a point beyond the right edge is mirrored back: x =
    // (0.7 + 0.5) 10 = 12 folds to 9 - 3 = 6; y = 0.1 x 10 + 5 = 6.
    c = ParticleColor(kOriginalOriginal, Point3D{0.7, 0.1, 0}, source, 1, birth, death, 0.3);
    const Pixel s = PixelAt(source, 6, 6);
    EXPECT_EQ(c.r, s.r);
    EXPECT_EQ(c.g, s.g);
    EXPECT_EQ(c.b, s.b);
    // The custom gradient: the first colour at 0, the last at the end of the
    // life and beyond (held there), the first two mixed at 1/8.
    Pixel colors[5];
    for (int32_t k = 0; k < 5; ++k) colors[k] = PixelRGBA(FromChannel8(uint8_t(k * 60)), 0, 0, kWhite);
    EXPECT_EQ(CustomGradientColor(colors, 0).r, colors[0].r);
    EXPECT_EQ(CustomGradientColor(colors, 1).r, colors[4].r);
    EXPECT_EQ(CustomGradientColor(colors, 1.5).r, colors[4].r);
    EXPECT_EQ(CustomGradientColor(colors, 0.125).r, Channel((int32_t(colors[1].r) * 128) >> 8));
    // A source one pixel across has no period to mirror over: every point
    // reads its one column.
    PixWorld narrow = OpaqueRamp(1, 10);
    c = ParticleColor(kOriginalOriginal, Point3D{3.2, 0.1, 0}, narrow, 1, birth, death, 0.3);
    EXPECT_TRUE(c.r == PixelAt(narrow, 0, 5).r && c.g == PixelAt(narrow, 0, 5).g);
}

// A life of 3.5 frames: generation 3 at 0.9 of its frame is past the end of
// its life (3.9 / 3.5); its opacity and colours are read at their last
// entries.
TEST(KIV_SUITE(DuzavodaZezavParticles), ALastGenerationPastItsLifeReadsTheLastEntries) {
    const PixWorld source = OpaqueRamp(96, 64);
    DuzavodaZezavParams p = Generations(kShadedSphere);
    p.generationCount = 3.5f;
    p.frameFraction = 0.9f;
    FillOpacityCurve(p.settings.opacityCurve, 8);  // "Constant": every particle of the generation opaque
    for (ParticleGeneration& g : p.generations) g.useCustomColors = true, g.birthCount = 8 * 256;
    std::vector<ParticleDrawRecord> out;
    ASSERT_TRUE(GenerateGeneration(p, source, 3, out));
    for (const ParticleDrawRecord& r : out) {
        ASSERT_EQ(r.color.g, p.generations[3].customColors[4].g);
        ASSERT_EQ(r.color.a, Channel(int32_t(0.75 * kWhite + 0.5)));
    }
}

TEST(KIV_SUITE(DuzavodaZezavParticles), DepthCueFadesAndFogs) {
    DuzavodaZezavView v = StraightView(10, 10);
    v.depth = 2;
    const Pixel base = PixelRGBA(kWhite, 0, 0, kWhite);
    Pixel c = base;
    EXPECT_TRUE(ApplyDepthCue(c, v, 3));  // "None"
    EXPECT_EQ(c.a, base.a);
    v.depthCue = kCueFade;
    c = base;
    EXPECT_FALSE(ApplyDepthCue(c, v, 2));  // at the depth: hidden
    c = base;
    ASSERT_TRUE(ApplyDepthCue(c, v, 1));  // half way: alpha x 3/4
    EXPECT_EQ(c.a, Channel(int32_t(0.75f * float(kWhite))));
    v.depthCue = kCueFog;
    v.fogColor = PixelRGBA(0, kWhite, 0, kWhite);
    for (double z : {2.0, 5.0}) {  // the fog colour at the depth and beyond
        c = base;
        ASSERT_TRUE(ApplyDepthCue(c, v, z));
        EXPECT_EQ(c.r, 0);
        EXPECT_EQ(c.g, Channel(kWhite));
        EXPECT_EQ(c.a, base.a);
    }
}

TEST(KIV_SUITE(DuzavodaZezavGuides), AGuideLineStaysInsideTheBorder) {
    PixWorld w(30, 30);
    const Pixel clear = PixelRGBA(0, 0, 0, 0), white = PixelRGBA(kWhite, kWhite, kWhite, kWhite);
    FillWorld(w, clear);
    // (10, 10) to (20, 10): columns 11 to 20 of row 10 at full alpha, the
    // first end and the rows beside it untouched.
    GuideLine l{10, 10, 20, 10};
    EXPECT_TRUE(DrawGuideLine(l, w, white, true));
    for (int32_t x = 0; x < 30; ++x) {
        EXPECT_EQ(PixelAt(w, x, 10).a, (x >= 11 && x <= 20) ? Channel(kWhite) : Channel(0)) << x;
        EXPECT_EQ(PixelAt(w, x, 9).a, 0) << x;
        EXPECT_EQ(PixelAt(w, x, 11).a, 0) << x;
    }
    // A line in the one-pixel border, or outside the picture, draws nothing.
    FillWorld(w, clear);
    GuideLine border{0, 0, 29, 0}, outside{-5, 40, 35, 40};
    EXPECT_FALSE(DrawGuideLine(border, w, white, true));
    EXPECT_FALSE(DrawGuideLine(outside, w, white, true));
    EXPECT_EQ(Drawn(w), 0);
    // A line across the picture is cut to columns 1 .. 28.
    GuideLine across{-5, 15, 40, 15};
    EXPECT_TRUE(DrawGuideLine(across, w, white, false));
    EXPECT_DOUBLE_EQ(across.x0, 1);
    EXPECT_DOUBLE_EQ(across.x1, 28);
    EXPECT_EQ(PixelAt(w, 1, 15).a, 0);  // the first end
    EXPECT_EQ(PixelAt(w, 2, 15).a, Channel(kWhite));
    EXPECT_EQ(PixelAt(w, 28, 15).a, Channel(kWhite));
    EXPECT_EQ(PixelAt(w, 29, 15).a, 0);
    // Under an opaque pixel the line does not show.
    const Pixel red = PixelRGBA(kWhite, 0, 0, kWhite);
    FillWorld(w, red);
    GuideLine under{10, 10, 20, 10};
    DrawGuideLine(under, w, white, false);
    EXPECT_TRUE(PixelAt(w, 15, 10) == red);
}

// "Divisions" 16 and "Grid Size" 0.4 give 17 lines each way, 0.05 apart,
// from -0.4 to 0.4 around the centre; "Divisions" 3 gives 3.
TEST(KIV_SUITE(DuzavodaZezavGuides), GridLinesByDivisionsAndSize) {
    const int32_t W = 200, H = 200;
    const DuzavodaZezavView v = StraightView(W, H);
    const Pixel blue = PixelRGBA(0, 0, kWhite, kWhite);
    for (const int32_t n : {16, 3}) {
        PixWorld w(W, H);
        FillWorld(w, PixelRGBA(0, 0, 0, 0));
        DrawGuideGrid(n, 0.4f, kAxisZ, blue, w, Point3D{}, v);
        // Row 55 crosses the lines that run down: one pixel each.
        std::vector<int32_t> columns;
        for (int32_t x = 0; x < W; ++x)
            if (PixelAt(w, x, 55).a != 0) columns.push_back(x);
        std::vector<int32_t> expected;
        if (n == 16)
            for (int32_t j = -8; j <= 8; ++j) expected.push_back(100 + 10 * j);
        else
            expected = {20, 100, 180};
        EXPECT_EQ(columns, expected) << n;
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < H; ++y)
            if (PixelAt(w, 55, y).a != 0) rows.push_back(y);
        EXPECT_EQ(rows, expected) << n;
    }
    PixWorld w(W, H);
    FillWorld(w, PixelRGBA(0, 0, 0, 0));
    DrawGuideGrid(1, 0.4f, kAxisZ, blue, w, Point3D{}, v);
    EXPECT_EQ(Drawn(w), 0);
}

TEST(KIV_SUITE(DuzavodaZezavGuides), GridOffDrawsNoGuide) {
    const int32_t W = 80, H = 60;
    GuideSettings g;
    g.horizonColor = g.positionColor = g.pathColor = g.gridColor = PixelRGBA(kWhite, kWhite, kWhite, kWhite);
    g.axisBoxOn = true;
    auto producer = [](int32_t t) { return Point3D{t * 0.001, 0, 0}; };
    auto floor = [](int32_t) { return 0.2; };
    PixWorld w(W, H);
    FillWorld(w, PixelRGBA(0, 0, 0, 0));
    g.grid = kGridOff;
    DrawDuzavodaZezavGuides(w, g, StraightView(W, H), 40, 1, 0, producer, floor);
    EXPECT_EQ(Drawn(w), 0);
    // Every guide on: the floor grid, the cross and its drop line, the path,
    // the axis box at the top left.
    g.grid = kGridFloorOnly;
    DrawDuzavodaZezavGuides(w, g, StraightView(W, H), 40, 1, 0, producer, floor);
    EXPECT_GT(Drawn(w), 40);
    int32_t corner = 0;
    for (int32_t y = 0; y < H / 4; ++y)
        for (int32_t x = 0; x < W / 4; ++x) corner += PixelAt(w, x, y).a != 0;
    EXPECT_GT(corner, 4);
}

// Particles that are left out: born below the floor when they are to
// bounce, beyond the depth with the fading cue, and, with a light that does
// not point down, every one of a projection onto the floor.
TEST(KIV_SUITE(DuzavodaZezavParticles), ParticlesTheFloorAndTheCueLeaveOut) {
    const PixWorld source = OpaqueRamp(96, 64);
    std::vector<ParticleDrawRecord> out;
    DuzavodaZezavParams p = Generations(kAntialiasedPixel);
    ASSERT_TRUE(GenerateGeneration(p, source, 3, out));
    const size_t all = out.size();
    EXPECT_GT(all, 60u);
    for (ParticleGeneration& g : p.generations) g.floor = -1;  // the producer lies below the floor
    p.settings.floorInteraction = kFloorBounce;
    out.clear();
    EXPECT_FALSE(GenerateGeneration(p, source, 3, out));
    // Ignored, the floor keeps every particle.
    p.settings.floorInteraction = kFloorIgnored;
    out.clear();
    EXPECT_TRUE(GenerateGeneration(p, source, 3, out));
    EXPECT_EQ(out.size(), all);
    // "Above Floor" leaves out everything below it.
    p.settings.renderParticles = kAboveFloor;
    out.clear();
    EXPECT_FALSE(GenerateGeneration(p, source, 3, out));
    p = Generations(kAntialiasedPixel);
    p.view.depthCue = kCueFade;
    p.view.depth = 0.5;  // nearer than the world's centre plane
    out.clear();
    EXPECT_FALSE(GenerateGeneration(p, source, 3, out));
    p = Generations(kAntialiasedPixel);
    p.settings.renderAnimation = kProjectedOnFloor;
    p.settings.light = {0.6, 0, -0.8};
    out.clear();
    EXPECT_FALSE(GenerateGeneration(p, source, 3, out));
    // A light from above (up is negative y) projects the particles onto the
    // floor: every one drawn lies below the picture's centre line.
    p.settings.light = NormalisedDirection(0, -1, 0.1);
    out.clear();
    ASSERT_TRUE(GenerateGeneration(p, source, 3, out));
    for (const ParticleDrawRecord& r : out) EXPECT_GT(r.yc, 32) << r.xc;
}

// A generation is made from its seed alone: twice the same, and another
// "Random Seed" moves it.  At 60 frames a second a generation holds half the
// candidates.
TEST(KIV_SUITE(DuzavodaZezavParticles), AGenerationComesFromItsSeed) {
    const PixWorld source = OpaqueRamp(96, 64);
    DuzavodaZezavParams p = Generations(kPixel);
    std::vector<ParticleDrawRecord> a, b;
    ASSERT_TRUE(GenerateGeneration(p, source, 2, a));
    ASSERT_TRUE(GenerateGeneration(p, source, 2, b));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(a[i].xc == b[i].xc && a[i].yc == b[i].yc) << i;
    // About pi / 6 of the 256 candidates lie in the unit ball.
    EXPECT_NEAR(double(a.size()), 256 * 3.14159265 / 6, 25);
    p.seed = 8;
    b.clear();
    ASSERT_TRUE(GenerateGeneration(p, source, 2, b));
    EXPECT_FALSE(a[0].xc == b[0].xc && a[0].yc == b[0].yc);
    p.seed = 7;
    p.timeScale = 60;
    b.clear();
    ASSERT_TRUE(GenerateGeneration(p, source, 2, b));
    EXPECT_NEAR(double(b.size()), 128 * 3.14159265 / 6, 18);
    // A skipped generation, or one born before time 0, draws nothing.
    p = Generations(kPixel);
    p.generations[2].skip = true;
    b.clear();
    EXPECT_FALSE(GenerateGeneration(p, source, 2, b));
    p = Generations(kPixel);
    p.timeNow = 1;
    EXPECT_FALSE(GenerateGeneration(p, source, 2, b));
}

// The fractal noise of two animation systems: the same at the same point,
// within about -2..2, and not flat.
TEST(KIV_SUITE(DuzavodaZezavParticles), FractalNoiseIsBoundedAndVaries) {
    double lo = 10, hi = -10;
    for (int32_t i = 0; i < 200; ++i) {
        const double x = std::sin(i * 1.7) * 3, y = std::cos(i * 0.9) * 2, z = i * 0.013 - 1;
        const double n = FractalNoise3D(x, y, z);
        ASSERT_EQ(n, FractalNoise3D(x, y, z));
        lo = std::min(lo, n), hi = std::max(hi, n);
    }
    EXPECT_GT(lo, -2.0);
    EXPECT_LT(hi, 2.0);
    EXPECT_GT(hi - lo, 0.5);
}

TEST(KIV_SUITE(DuzavodaZezavParticles), AnyCutIntoBandsGivesTheSamePicture) {
    const int32_t W = 96, H = 64;
    const PixWorld source = OpaqueRamp(W, H);
    const int32_t objects[] = {kPixel,        kAntialiasedPixel, kStar,         kShadedSphere,  kFadedSphere,
                               kDarkFadedSphere, kBubble,        kMotionPolygon, kMotionSquare, kPolygon,
                               kSquare,       kTexturedPolygon,  kTexturedSquare, kTetrahedron, kCuby,
                               kLensConvex,   kLensConcave,      kLensFade,     kLensDarkenFade, kLensBubble};
    const int32_t systems[] = {kExplosive, kDirectionAxis, kConeAxis, kViscous, kTwirl,       kTwirly,
                               kVortex,    kFire,          kJet,      kJetSideways, kFractalOmni, kFractalUni};
    int32_t index = 0;
    for (const bool hq : {false, true}) {
        for (const int32_t object : objects) {
            const int32_t system = systems[index++ % 12];
            DuzavodaZezavParams p = Generations(object, system, W, H);
            p.highQuality = hq;
            p.view.motionSamples = hq ? 16 : 0;
            p.view.prev = MakeParticleCamera(0, 4, 0, 45, 1.02);
            p.settings.floorInteraction = index % 3 == 0 ? kFloorBounce : index % 3 == 1 ? kFloorIce : kFloorGlue;
            p.settings.bounceAmount = 0.65f, p.settings.bounceRandom = 0.3f, p.settings.bounceSpread = 0.2f;
            p.view.depthCue = index % 2 ? kCueFog : kCueFade;
            p.view.depth = 4;
            for (ParticleGeneration& g : p.generations) g.birthCount = 2 * 256, g.speed = 0.05f;
            PixWorld one(W, H), many(W, H);
            FillWorld(one, PixelRGBA(0, 0, 0, 0));
            FillWorld(many, PixelRGBA(0, 0, 0, 0));
            ASSERT_TRUE(DuzavodaZezavRenderer(nullptr, source, one, p).Render(1));
            ASSERT_TRUE(DuzavodaZezavRenderer(nullptr, source, many, p).Render(11));
            EXPECT_TRUE(SamePixels(one, many)) << object << " " << system << " " << hq;
            EXPECT_GT(Drawn(one), 0) << object << " " << system << " " << hq;
        }
    }
}

// The particles kept from one frame for the next leave no trace: frames
// drawn one after the other through the same lists (more generations, then
// fewer) equal each drawn with lists of its own.
TEST(KIV_SUITE(DuzavodaZezavParticles), KeptParticlesOfAnEarlierFrameLeaveNoTrace) {
    const int32_t W = 96, H = 64;
    const PixWorld source = OpaqueRamp(W, H);
    std::vector<std::vector<ParticleDrawRecord>> kept;
    for (const int32_t object : {kStar, kAntialiasedPixel, kCuby}) {
        for (const float life : {10.0f, 4.0f}) {
            DuzavodaZezavParams p = Generations(object, kTwirl, W, H);
            p.generationCount = life;
            p.generations.resize(size_t(life) + 1);
            PixWorld reused(W, H), fresh(W, H);
            FillWorld(reused, PixelRGBA(0, 0, 0, 0));
            FillWorld(fresh, PixelRGBA(0, 0, 0, 0));
            ASSERT_TRUE(DuzavodaZezavRenderer(nullptr, source, reused, p).Render(5, &kept));
            std::vector<std::vector<ParticleDrawRecord>> empty;
            ASSERT_TRUE(DuzavodaZezavRenderer(nullptr, source, fresh, p).Render(5, &empty));
            EXPECT_TRUE(SamePixels(reused, fresh)) << object << " " << life;
            EXPECT_EQ(kept.size(), p.generations.size());
        }
    }
}

// The draw bands' rows are cut so that each holds about as many particles:
// a crowd in rows 40..47 takes the inner cuts (a quarter of it every two
// rows); without particles the cuts are even.
TEST(KIV_SUITE(DuzavodaZezavParticles), BandRowsFollowTheCrowd) {
    kivparticle::RecordLists<ParticleDrawRecord> lists(2);
    ParticleDrawRecord r;
    r.top = 40, r.bottom = 48;
    lists[0].assign(64, r);
    std::vector<int32_t> cuts = kivparticle::BalancedRowCuts(lists, 100, 4);
    ASSERT_EQ(cuts.size(), 5u);
    EXPECT_EQ(cuts[0], 0);
    EXPECT_EQ(cuts[4], 100);
    EXPECT_EQ(cuts[1], 42);
    EXPECT_EQ(cuts[2], 44);
    EXPECT_EQ(cuts[3], 46);
    lists[0].clear();
    EXPECT_EQ(kivparticle::BalancedRowCuts(lists, 100, 4), (std::vector<int32_t>{0, 25, 50, 75, 100}));
}

// A particle behind the world's centre plane lies under the picture: over
// an opaque destination it is invisible; in front it shows.
TEST(KIV_SUITE(DuzavodaZezavParticles), ParticlesBehindThePictureAreHidden) {
    const int32_t W = 96, H = 64;
    const PixWorld source = OpaqueRamp(W, H);
    const Pixel grey = PixelRGBA(FromChannel8(90), FromChannel8(90), FromChannel8(90), kWhite);
    for (const double z : {0.3, -0.3}) {
        DuzavodaZezavParams p = Generations(kShadedSphere, kExplosive, W, H);
        for (ParticleGeneration& g : p.generations) g.producer = {0, 0, z}, g.radius = {0.05, 0.05, 0.01};
        PixWorld out(W, H);
        FillWorld(out, grey);
        ASSERT_TRUE(DuzavodaZezavRenderer(nullptr, source, out, p).Render(3));
        PixWorld plain(W, H);
        FillWorld(plain, grey);
        if (z > 0) EXPECT_TRUE(SamePixels(out, plain));
        else EXPECT_GT(Changed(out, plain), 10);
    }
}

}  // namespace
}  // namespace DuzavodaZezavTests
KIV_END_DEPTH
