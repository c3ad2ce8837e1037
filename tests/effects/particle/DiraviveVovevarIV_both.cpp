// The Diravive Vovevar IV particles at both depths: how many slots a cohort
// fills and how many of them hold a particle, where a particle is born, its
// colour by the colour map and the fade, the fractal table, cohorts that draw
// nothing, and that any cut into bands gives the same picture for every kind
// of particle object.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "XPlatform/Classes/PixelOps.h"
#include "effects/framework/EffectHarness.h"
#include "ParticleWorlds.h"
#include "effects/particle/DiraviveVovevarIV.h"
#include "effects/particle/DiraviveVovevarIVRenderer.h"
#include "effects/particle/ParticleShapes.h"

KIV_BEGIN_DEPTH
namespace DiraviveVovevarIVTests {
namespace {

using namespace particletest;
using namespace KIVDiraviveVovevarIVFilterNS;

// One frame at 30 frames a second (time scale 30, frames of 1 unit) at time
// 40, a window of 10 frames, every cohort alike: "Birth Rate" 4, the
// emitter at (60, 35), radii 6 and 4.
DiraviveVovevarIVParams Cohorts(int32_t object, int32_t system = kExplosive) {
    DiraviveVovevarIVParams p;
    p.frames = 10;
    p.cohortCount = 9;
    p.shiftedTime = 40, p.shiftedFrameStart = 40, p.timeScale = 30, p.frameDuration = 1;
    p.shutter = 1;
    p.seed = 7;
    ParticleCohort c;
    c.empty = false;
    c.rate = 4 * 256;
    c.radiusX = 6, c.radiusY = 4;
    c.emitterX = 60, c.emitterY = 35;
    c.previousX = 0.5, c.previousY = 0.5, c.previousX2 = 0.5, c.previousY2 = 0.5;
    c.system = system, c.object = object;
    c.extra = 1, c.gravity = 0.05f, c.velocity = 1.5f, c.direction = -256;
    c.previousDirection = -256;
    c.maxOpacity = 0.75f;
    c.birthColor = PixelRGBA(FromChannel8(240), FromChannel8(240), 0, kWhite);
    c.deathColor = PixelRGBA(FromChannel8(200), 0, 0, kWhite);
    c.birthSize = 0.0625f, c.deathSize = 1, c.sizeRandomization = 0.25f;
    c.opacityShape = 0, c.lightStyle = 3, c.lightIntensity = 0.75f;
    p.cohorts.assign(10, c);
    return p;
}

TEST(KIV_SUITE(DiraviveVovevarIVParticles), SlotsAndParticlesPerCohort) {
    const PixWorld input = OpaqueRamp(120, 70);
    // At 30 frames a second "Birth Rate" 4 gives 1024 slots for the pixel
    // objects, of which about pi / 4 hold a particle.
    DiraviveVovevarIVParams p = Cohorts(kAntialiasedPixel);
    EXPECT_EQ(CohortSlots(p, 1, 120, 70), 1024);
    std::vector<ParticleDrawRecord> out;
    ASSERT_TRUE(GenerateCohort(p, input, 1, out));
    EXPECT_NEAR(double(out.size()), 804, 60);
    // A sparse object: an eighth of the slots, a quarter of them used.
    p = Cohorts(kStar);
    EXPECT_EQ(CohortSlots(p, 1, 120, 70), 128);
    out.clear();
    ASSERT_TRUE(GenerateCohort(p, input, 1, out));
    EXPECT_GT(out.size(), 10u);
    EXPECT_LT(out.size(), 45u);
    // At half resolution the pixel objects get half the slots, the others
    // keep theirs.
    p = Cohorts(kPixel);
    p.xRatio = 0.5f;
    EXPECT_EQ(CohortSlots(p, 1, 120, 70), 512);
    p = Cohorts(kShadedSphere);
    p.xRatio = 0.5f;
    EXPECT_EQ(CohortSlots(p, 1, 120, 70), 128);
    // At 60 frames a second a frame holds half as many.
    p = Cohorts(kPixel);
    p.timeScale = 60;
    EXPECT_EQ(CohortSlots(p, 1, 120, 70), 512);
}

TEST(KIV_SUITE(DiraviveVovevarIVParticles), ParticlesAreBornOnTheEmitterArea) {
    const PixWorld input = OpaqueRamp(120, 70);
    DiraviveVovevarIVParams p = Cohorts(kPixel);
    std::vector<ParticleDrawRecord> out;
    ASSERT_TRUE(GenerateCohort(p, input, 3, out));
    for (const ParticleDrawRecord& r : out) {
        const double u = (r.birthX - 60) / 6.0, v = (r.birthY - 35) / 4.0;
        EXPECT_LE(u * u + v * v, 1.0001);
    }
    // Radii 0: every particle starts on the emitter with the cohort's colour.
    for (ParticleCohort& c : p.cohorts) c.radiusX = c.radiusY = 0, c.colorMap = kOriginalToDeath;
    out.clear();
    ASSERT_TRUE(GenerateCohort(p, input, 3, out));
    ASSERT_FALSE(out.empty());
    for (const ParticleDrawRecord& r : out) {
        EXPECT_EQ(r.birthX, 60.0f);
        EXPECT_EQ(r.birthY, 35.0f);
        EXPECT_EQ(r.color, out[0].color);
    }
    // "Jet" with a still emitter spreads only by "Extra": with "Extra" 0 the
    // particles stay on the emitter and only fall.
    p = Cohorts(kPixel, kJet);
    for (ParticleCohort& c : p.cohorts) c.radiusX = c.radiusY = 0, c.extra = 0, c.previousX = 0.5, c.previousY = 0.5;
    out.clear();
    const PixWorld big = OpaqueRamp(120, 70);
    for (ParticleCohort& c : p.cohorts) c.emitterX = 60, c.emitterY = 35;
    ASSERT_TRUE(GenerateCohort(p, big, 3, out));
    for (const ParticleDrawRecord& r : out) EXPECT_EQ(r.x, 60.0f);
}

TEST(KIV_SUITE(DiraviveVovevarIVParticles), ColourByTheMapAndTheFade) {
    PixWorld input(4, 4);
    FillWorld(input, PixelRGBA(FromChannel8(10), FromChannel8(20), FromChannel8(30), kWhite));
    const Pixel birth = PixelRGBA(FromChannel8(200), 0, 0, kWhite), death = PixelRGBA(0, FromChannel8(100), 0, kWhite);
    auto mix = [](Channel a, Channel b, int32_t k) { return Channel((int32_t(a) * (256 - k) + int32_t(b) * k) >> 8); };
    // Half-way from birth to death, no fade.
    Pixel c = LookupParticleColor(kBirthToDeath, 0, 0, input, 0, birth, death, 0.5f);
    EXPECT_EQ(c, PixelRGBA(mix(birth.r, death.r, 128), mix(birth.g, death.g, 128), 0, kWhite));
    // The picture's pixel as the start; outside the picture transparent black.
    c = LookupParticleColor(kOriginalToDeath, 1, 1, input, 0, birth, death, 0);
    EXPECT_EQ(c, PixelAt(input, 1, 1));
    EXPECT_EQ(LookupParticleColor(kOriginalToOriginal, 4, 0, input, 0, birth, death, 0.3f), PixelRGBA(0, 0, 0, 0));
    EXPECT_EQ(LookupParticleColor(kBirthToOriginal, -1, 0, input, 0, birth, death, 0.3f), PixelRGBA(0, 0, 0, 0));
    // The fade takes its share of the alpha; one outside 0..256 is held there.
    EXPECT_EQ(LookupParticleColor(kBirthToDeath, 0, 0, input, 64, birth, death, 1).a, Channel((kWhite * 192) >> 8));
    EXPECT_EQ(LookupParticleColor(kBirthToDeath, 0, 0, input, -40, birth, death, 1).a, Channel(kWhite));
    EXPECT_EQ(LookupParticleColor(kBirthToDeath, 0, 0, input, 300, birth, death, 1).a, 0);
}

TEST(KIV_SUITE(DiraviveVovevarIVParticles), FractalTableAndItsLookup) {
    int32_t table[256];
    BuildFractalTable(-256, table);
    for (int32_t v : table) {
        EXPECT_GE(v, 0x2000);
        EXPECT_LE(v, 0x2000 + 0x7FFF);
    }
    EXPECT_EQ(FractalLookup(false, 3.9f, table), float(table[3]));
    EXPECT_EQ(FractalLookup(false, 259.0f, table), float(table[3]));
    // High quality: linear between cell centres.
    EXPECT_FLOAT_EQ(FractalLookup(true, 3.5f, table), float(table[3]));
    EXPECT_FLOAT_EQ(FractalLookup(true, 4.0f, table), 0.5f * float(table[3]) + 0.5f * float(table[4]));
    // A direction whose seed is 0 takes 666: another table than direction 1's.
    int32_t zero[256], one[256];
    BuildFractalTable(-1.0f / 7, zero);
    BuildFractalTable(0, one);
    EXPECT_NE(std::vector<int32_t>(zero, zero + 256), std::vector<int32_t>(one, one + 256));
}

TEST(KIV_SUITE(DiraviveVovevarIVParticles), CohortsThatDrawNothing) {
    const PixWorld input = OpaqueRamp(120, 70);
    std::vector<ParticleDrawRecord> out;
    // "Max Opacity" 0: fade 256.
    DiraviveVovevarIVParams p = Cohorts(kStar);
    for (ParticleCohort& c : p.cohorts) c.maxOpacity = 0;
    EXPECT_FALSE(GenerateCohort(p, input, 2, out));
    // A separator object or system.
    p = Cohorts(3);
    EXPECT_FALSE(GenerateCohort(p, input, 2, out));
    p = Cohorts(kStar, 6);
    EXPECT_FALSE(GenerateCohort(p, input, 2, out));
    // An empty cohort, one born before time 0, and a window of one frame.
    p = Cohorts(kStar);
    p.cohorts[1].empty = true;
    EXPECT_FALSE(GenerateCohort(p, input, 2, out));
    p = Cohorts(kStar);
    p.shiftedTime = 2;
    EXPECT_FALSE(GenerateCohort(p, input, 2, out));
    EXPECT_TRUE(GenerateCohort(p, input, 1, out));
    p.frames = 1;
    EXPECT_FALSE(GenerateCohort(p, input, 1, out));
    // An air resistance that turns the damping negative skips the particles
    // instead of throwing them to infinity.
    p = Cohorts(kStar);
    for (ParticleCohort& c : p.cohorts) c.airResistance = -1;
    out.clear();
    EXPECT_FALSE(GenerateCohort(p, input, 5, out));
    EXPECT_TRUE(out.empty());
    // Another seed moves the particles.
    p = Cohorts(kPixel);
    std::vector<ParticleDrawRecord> a, b;
    GenerateCohort(p, input, 2, a);
    p.seed = 8;
    GenerateCohort(p, input, 2, b);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a[0].x, b[0].x);
}

// Every object and system, standard and high quality: one band and eleven
// give the same picture; the cohort's draws do not depend on the band.
TEST(KIV_SUITE(DiraviveVovevarIVParticles), AnyCutIntoBandsGivesTheSamePicture) {
    const PixWorld input = OpaqueRamp(96, 64);
    const int32_t objects[] = {kPixel,     kAntialiasedPixel, kStar,        kDrop,        kShadedSphere,
                               kFadedSphere, kShadedFadedSphere, kBubble,   kMotionPolygon, kPolygon3D,
                               kSquares3D, kCuby,             kTetrahedrons, kEmblem,      kTexturedPoly,
                               kTexturedSquare, kLensConvex,   kLensConcave, kLensFade,    kLensDarkenFade,
                               kLensBubble, kAdvancedSphere,  kAdvancedLens};
    const int32_t systems[] = {kExplosive, kFractalExplosive, kTwirl,  kTwirly, kVortex, kFire, kDirectional,
                               kDirectionalNormalized, kBiDirectional, kBiDirectionalNormalized, kJet, kJetSideways};
    int32_t index = 0;
    for (const bool hq : {false, true}) {
        for (const int32_t object : objects) {
            const int32_t system = systems[index++ % 12];
            DiraviveVovevarIVParams p = Cohorts(object, system);
            p.highQuality = hq;
            for (ParticleCohort& c : p.cohorts) {
                c.emitterX = 48, c.emitterY = 32, c.previousX = 0.45, c.previousY = 0.55, c.previousX2 = 0.4;
                c.previousDirection = -200;
                c.birthSize = 0.1f, c.deathSize = 0.3f;
            }
            PixWorld one(96, 64), many(96, 64);
            FillWorld(one, PixelRGBA(0, 0, 0, 0));
            FillWorld(many, PixelRGBA(0, 0, 0, 0));
            ASSERT_TRUE(DiraviveVovevarIVRenderer(nullptr, input, one, p).Render(1));
            ASSERT_TRUE(DiraviveVovevarIVRenderer(nullptr, input, many, p).Render(11));
            EXPECT_TRUE(SamePixels(one, many)) << object << " " << system << " " << hq;
            EXPECT_GT(Drawn(one), 0) << object << " " << system << " " << hq;
        }
    }
}

// A face seen edge-on is a strip without ends; one wholly outside the band
// leaves the band alone instead of drawing along the band's edge row.
TEST(KIV_SUITE(DiraviveVovevarIVParticles), AnEdgeOnFaceOutsideTheBandDrawsNothingInIt) {
    PixWorld world(20, 20);
    FillWorld(world, PixelRGBA(0, 0, 0, 0));
    ScreenPoint a{5, 0}, b{5, 2}, c{5, 1};
    FillTriangle(a, b, c, PixelRGBA(kWhite, kWhite, kWhite, kWhite), world, Rect{10, 0, 20, 20}, true);
    EXPECT_EQ(Drawn(world), 0);
    // Inside the clip the strip still shows where the face lies.
    ScreenPoint d{5, 12}, e{5, 16}, f{5, 14};
    FillTriangle(d, e, f, PixelRGBA(kWhite, kWhite, kWhite, kWhite), world, Rect{10, 0, 20, 20}, true);
    EXPECT_GT(Drawn(world), 0);
}

}  // namespace
}  // namespace DiraviveVovevarIVTests
KIV_END_DEPTH
