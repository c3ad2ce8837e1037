// The particle effects' renderers driven directly: any cut of the frame into
// bands gives the same picture (grain included), the ball rasterizers' depth
// rules, the ripple sine and the ripples' fade.
#include <array>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <limits>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "effects/framework/EffectHarness.h"
#include "effects/particle/DozeVidide.h"
#include "effects/particle/Hair.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/particle/Ruzoruz.h"
#include "effects/particle/Zavozuv.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "helpers/HeightMapShading.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "platform/KernelPath.h"

namespace ParticleEffectsTests {
namespace {

LightProperties LitBlock(int32_t width, int32_t height) {
    LightBlockValues v;
    v.lightType = 1;  // a point light: the light vector changes with the pixel
    v.ambient = 10, v.diffuse = 100, v.specular = 50, v.noise = 500;
    return EvaluateLightProperties(v, width, height, 1, 1, false, 1234);
}

bool SamePixels(const PixWorld& a, const PixWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(PixelAt(a, x, y) == PixelAt(b, x, y))) return false;
    return true;
}

// Bands of the given height over the rows, last one short.
template <class Band>
void InBands(int32_t height, int32_t rows, Band&& band) {
    for (int32_t top = 0; top < height; top += rows)
        band(Rect{int16_t(top), 0, int16_t(std::min(top + rows, height)), 0});
}

// A record of the slice tests: rows [top, bottom) of every column, laid in
// an order that shows (red = red * 3 + value) and counted (green + 1).
struct RowRecord {
    int32_t top, bottom;
    uint8_t value;
};

void LayRecord(PixWorld& world, const Rect& clip, const RowRecord& r) {
    for (int32_t y = std::max<int32_t>(r.top, clip.top); y < std::min<int32_t>(r.bottom, clip.bottom); ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = clip.left; x < clip.right; ++x) {
            row[x].r = uint8_t(row[x].r * 3 + r.value);
            row[x].g = uint8_t(row[x].g + 1);
        }
    }
}

// The records are drawn slice by slice, the slices taken by whichever job of
// the pool is free: every record reaches every row of its own once, in list
// order and in each list's order, for one slice, a few and the most (the
// rows cut by the records' work: list 3 crowds a few rows).
TEST(ParticleBands, SlicesTakenByAnyJobDrawEveryRecordOnceInOrder) {
    const int32_t W = 13, H = 151;
    kivparticle::RecordLists<RowRecord> made(7);
    uint32_t state = 12345;
    for (size_t l = 0; l < made.size(); ++l) {
        for (int32_t i = 0; i < 40 + int32_t(l) * 9; ++i) {
            state = state * 1664525u + 1013904223u;
            const int32_t top = int32_t(state >> 8) % (H + 40) - 20;
            const int32_t rows = l == 3 ? 2 : int32_t(state >> 20) % 60;  // list 3 crowds a few rows
            made[l].push_back(RowRecord{l == 3 ? 70 + i % 5 : top, (l == 3 ? 70 + i % 5 : top) + rows,
                                        uint8_t(state >> 24)});
        }
    }
    made[5].clear();  // an empty list
    PixWorld expected(W, H);
    FillWorld(expected, PixelRGBA(0, 0, 0, 0));
    for (const auto& list : made)
        for (const RowRecord& r : list) LayRecord(expected, Rect{0, 0, int16_t(H), int16_t(W)}, r);
    auto cost = [](const RowRecord& r) { return double(r.bottom - r.top); };
    for (const int32_t bands : {1, 2, 7, 64}) {
        PixWorld generated(W, H), drawn(W, H);
        FillWorld(generated, PixelRGBA(0, 0, 0, 0));
        FillWorld(drawn, PixelRGBA(0, 0, 0, 0));
        kivparticle::RecordLists<RowRecord> lists;
        kivparticle::ResetLists(lists, made.size());
        ASSERT_TRUE(kivparticle::GenerateAndDraw(
            nullptr, generated, generated, lists, bands,
            [&made](int32_t k, std::vector<RowRecord>& list) { list = made[size_t(k)]; },
            [&generated](const Rect& clip, const WorldSampler&, const RowRecord& r) { LayRecord(generated, clip, r); },
            cost));
        ASSERT_TRUE(kivparticle::DrawInBands(
            nullptr, drawn, drawn, made, bands,
            [&drawn](const Rect& clip, const WorldSampler&, const RowRecord& r) { LayRecord(drawn, clip, r); }, cost));
        EXPECT_TRUE(SamePixels(expected, generated)) << bands;
        EXPECT_TRUE(SamePixels(expected, drawn)) << bands;
    }
}

// The jobs' grouped row sums cut the rows where the work lies: slices in
// order from row 0 to the last, as many rows each for work spread evenly,
// every inner cut inside the rows that hold all the work, whichever jobs
// made the records, and even cuts without any work.
TEST(ParticleBands, GroupedRowLoadsCutWhereTheWorkIs) {
    auto cost = [](const RowRecord& r) { return double(r.value); };
    struct Case {
        const char* what;
        int32_t height, slices;
        std::vector<RowRecord> records;
        int32_t low, high, maxRows;  // inner cuts in [low, high], slices of at most maxRows rows
    };
    std::vector<RowRecord> even, crowded;
    for (int32_t y = -5; y < 1085; y += 10) even.push_back(RowRecord{y, y + 10, 10});
    for (int32_t i = 0; i < 50; ++i) crowded.push_back(RowRecord{500 + i % 7, 512 + i % 9, uint8_t(1 + i % 5)});
    crowded.push_back(RowRecord{-40, -2, 200});  // above the picture: no work
    const Case cases[] = {
        {"even", 1080, 18, even, 0, 1080, 60 + 17},
        {"crowded", 1080, 18, crowded, 493, 527, 1080},  // the groups of 17 rows around them
        {"none", 61, 7, {RowRecord{-9, -1, 9}}, 0, 61, 9},
        {"short", 5, 9, even, 0, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kivparticle::GroupedRowLoads<RowRecord, decltype(cost)> loads(c.height, cost);
        for (size_t i = 0; i < c.records.size(); ++i) loads.Add(int32_t(i % 3) * 21, c.records[i]);
        // The same slices through their ends as fractions of the work.
        std::vector<double> ends;
        for (int32_t j = 1; j < c.slices; ++j) ends.push_back(double(j) / c.slices);
        EXPECT_EQ(loads.Cuts(ends), loads.Cuts(c.slices));
        const std::vector<int32_t> cuts = loads.Cuts(c.slices);
        ASSERT_EQ(cuts.size(), size_t(c.slices) + 1);
        EXPECT_EQ(cuts.front(), 0);
        EXPECT_EQ(cuts.back(), c.height);
        for (int32_t j = 0; j < c.slices; ++j) {
            EXPECT_LE(cuts[size_t(j)], cuts[size_t(j) + 1]) << j;
            EXPECT_LE(cuts[size_t(j) + 1] - cuts[size_t(j)], c.maxRows) << j;
            if (j > 0) {
                EXPECT_GE(cuts[size_t(j)], c.low) << j;
                EXPECT_LE(cuts[size_t(j)], c.high) << j;
            }
        }
    }
}

// The shrinking slices: ends rising inside (0, 1), each slice no larger than
// the one before it and none below the least, the first ones 1 / (2 n) of
// the work; cut from work spread evenly over 1080 rows, the last slices hold
// a few rows where the first hold many.
TEST(ParticleBands, ShrinkingSlicesEndSmall) {
    for (const int32_t threads : {1, 2, 9, 17, 64}) {
        SCOPED_TRACE(threads);
        const std::vector<double> ends = kivparticle::ShrinkingSliceEnds(threads);
        ASSERT_FALSE(ends.empty());
        const double least = 1.0 / (16 * threads);
        EXPECT_NEAR(ends[0], 1.0 / (2 * threads), 1e-12);
        double before = 0, last = 1;
        for (const double end : ends) {
            EXPECT_GT(end, before);
            EXPECT_LT(end, 1);
            EXPECT_LE(end - before, last + 1e-12);
            EXPECT_GE(end - before, least * (1 - 1e-9));
            last = end - before;
            before = end;
        }
        EXPECT_GE(1 - before, least / 2);
        EXPECT_LE(1 - before, 1.5 * least);
    }
    auto cost = [](const RowRecord& r) { return double(r.value); };
    kivparticle::GroupedRowLoads<RowRecord, decltype(cost)> loads(1080, cost);
    for (int32_t y = 0; y < 1080; y += 10) loads.Add(0, RowRecord{y, y + 10, 10});
    const std::vector<double> ends = kivparticle::ShrinkingSliceEnds(9);
    const std::vector<int32_t> cuts = loads.Cuts(ends);
    ASSERT_EQ(cuts.size(), ends.size() + 2);
    EXPECT_EQ(cuts.front(), 0);
    EXPECT_EQ(cuts.back(), 1080);
    EXPECT_NEAR(cuts[1], 60, 1);
    for (size_t j = 0; j + 1 < cuts.size(); ++j) EXPECT_LE(cuts[j], cuts[j + 1]) << j;
    EXPECT_LE(cuts[cuts.size() - 1] - cuts[cuts.size() - 2], 12);
    EXPECT_LE(cuts[cuts.size() - 2] - cuts[cuts.size() - 3], 12);
}

// Records made in the drawing's own cycle, a run at a time by whichever job
// is free, are drawn as if made first: one list of every record above, runs
// of one record, a few and all of them, one slice to the most, inline and on
// the pool (where the jobs' grouped row sums cut the slices), twice on the
// pool with the same lists (the kept spans of the first frame are rewritten).
// A run that throws reaches the caller and holds no job back.
TEST(ParticleBands, RecordsMadeInTheDrawingCycleDrawAsMadeBefore) {
    const int32_t W = 13, H = 151;
    std::vector<RowRecord> all;
    uint32_t state = 999;
    for (int32_t i = 0; i < 400; ++i) {
        state = state * 1664525u + 1013904223u;
        const int32_t top = int32_t(state >> 8) % (H + 40) - 20;
        const int32_t rows = i % 9 == 0 ? 2 : int32_t(state >> 20) % 60;
        all.push_back(RowRecord{i % 9 == 0 ? 70 + i % 5 : top, (i % 9 == 0 ? 70 + i % 5 : top) + rows,
                                uint8_t(state >> 24)});
    }
    PixWorld expected(W, H);
    FillWorld(expected, PixelRGBA(0, 0, 0, 0));
    for (const RowRecord& r : all) LayRecord(expected, Rect{0, 0, int16_t(H), int16_t(W)}, r);
    auto cost = [](const RowRecord& r) { return double(r.bottom - r.top); };
    FixedTestHost pool(true);
    for (Host* host : {static_cast<Host*>(nullptr), static_cast<Host*>(&pool)})
    for (const int32_t bands : {0, 1, 2, 7, 64}) {  // 0: slices that shrink, more of them than jobs
        for (const size_t perRange : {size_t(1), size_t(37), size_t(1000)}) {
            SCOPED_TRACE(testing::Message() << bands << " slices, runs of " << perRange << (host ? ", pool" : ""));
            kivparticle::RecordLists<RowRecord> lists(1);
            for (int frame = 0; frame < (host ? 2 : 1); ++frame) {
                PixWorld drawn(W, H);
                FillWorld(drawn, PixelRGBA(0, 0, 0, 0));
                lists[0].assign(all.size(), RowRecord{0, 0, 0});
                ASSERT_TRUE(kivparticle::MakeAndDrawInBands(
                    host, drawn, drawn, lists, perRange, bands,
                    [&](size_t first, size_t last) {
                        for (size_t i = first; i < last; ++i) lists[0][i] = all[i];
                    },
                    [&drawn](const Rect& clip, const WorldSampler&, const RowRecord& r) { LayRecord(drawn, clip, r); },
                    cost));
                EXPECT_TRUE(SamePixels(expected, drawn)) << "frame " << frame;
            }
            PixWorld drawn(W, H);
            EXPECT_THROW(kivparticle::MakeAndDrawInBands(
                             host, drawn, drawn, lists, perRange, bands,
                             [](size_t first, size_t last) {
                                 if (first <= 200 && 200 < last) throw std::runtime_error("run of record 200");
                             },
                             [](const Rect&, const WorldSampler&, const RowRecord&) {}, cost),
                         std::runtime_error);
        }
    }
}

// The bubbles' wrap gives fmod's doubles: values inside one, two and many
// periods either way, the periods' own multiples and their neighbours,
// zeros of both signs, infinities and NaN.
TEST(ParticleBands, WrapGivesTheRemaindersOfFmod) {
    auto plain = [](double v, double p) { return v >= 0 ? std::fmod(v, p) : p - std::fmod(-v, p); };
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); };
    std::mt19937_64 random(45);
    for (const double p : {7680.0, 4320.0, 4.0 * 1919 / 0.75, 3.0, 0.125, 1e-300}) {
        std::vector<double> values = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(), std::nan("")};
        for (const double k : {0.5, 1.0, 2.0, 3.0, 1e6, 1e300 / p}) {
            for (const double v : {k * p, std::nextafter(k * p, 0.0), std::nextafter(k * p, 1e308)}) {
                values.push_back(v);
                values.push_back(-v);
            }
        }
        std::uniform_real_distribution<double> within(-5 * p, 5 * p);
        for (int i = 0; i < 20000; ++i) values.push_back(within(random));
        for (const double v : values) EXPECT_TRUE(same(kivparticle::Wrap(v, p), plain(v, p))) << v << " in " << p;
    }
}

// Every shading (the standard one with its shader, the others without one),
// on every kernel path.
TEST(ParticleBands, RuzoruzBubblesDoNotDependOnTheBandCut) {
    using namespace RuzoruzFilterNS;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
    const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
    for (const int32_t shading : {3, 0, 2}) {
    SCOPED_TRACE(testing::Message() << "path " << path << " shading " << shading);
    PixWorld source = RampWorld(97, 61);
    RuzoruzParams p;
    p.amount = 60;
    p.size = 40;
    p.sizeSpread = 0.3f;
    p.amplitude = 10;
    p.phase = 1.3;
    p.drift = -20;
    p.shadingType = shading;
    p.shading = 0.75f;
    p.transparencyMap = 1;
    p.light = LitBlock(97, 61);
    p.seed = 5;
    PixWorld one(97, 61), many(97, 61);
    const WorldSampler point(source, 0);
    const LightShader shader(p.light);
    RuzoruzRenderer a(nullptr, source, one, p), b(nullptr, source, many, p);
    a.PlaceBubbles();
    b.PlaceBubbles();
    a.RenderBand(Rect{0, 0, 61, 97}, nullptr, point, shader);
    InBands(61, 7, [&](const Rect& r) { b.RenderBand(r, nullptr, point, shader); });
    EXPECT_TRUE(SamePixels(one, many));
    // The bubbles are placed in bands too, each from the generator's state
    // where the bubbles before it leave it.
    PixWorld inline1(97, 61), pooled(97, 61);
    FixedTestHost serial(false), pool(true);
    RuzoruzRenderer c(&serial, source, inline1, p), d(&pool, source, pooled, p);
    c.Render();
    d.Render();
    EXPECT_EQ(c.BubbleCount(), 240u);
    EXPECT_EQ(d.BubbleCount(), 240u);
    EXPECT_TRUE(SamePixels(inline1, pooled));
    EXPECT_TRUE(SamePixels(inline1, one));
    int32_t drawn = 0;
    for (int32_t y = 0; y < 61; ++y)
        for (int32_t x = 0; x < 97; ++x) drawn += PixelAt(one, x, y).a != 0;
    EXPECT_GT(drawn, 200);
    }
    }
}

TEST(ParticleBands, DozeVidideBallsDoNotDependOnTheBandCut) {
    using namespace DozeVidideFilterNS;
    PixWorld source = RampWorld(83, 59);
    FillWorld(source, PixelRGBA(200, 120, 40, kWhite));
    for (bool hq : {false, true}) {
        DozeVidideParams p;
        p.scatter = 200;
        p.twistAngle = 40;
        p.cell = 8;
        p.ballRadius = 3;
        p.sizeRandomization = 0.5f;
        p.lighting = kLightingStandard;
        p.light = LitBlock(83, 59);
        p.highQuality = hq;
        p.perspective = 90 * std::pow(0.98f + 0.0002f * (55 - 0.25f), 500.0f) + 0.04f;
        PixWorld one(83, 59), many(83, 59);
        DozeVidideRenderer a(nullptr, source, one, p), b(nullptr, source, many, p);
        a.PlaceBalls();
        b.PlaceBalls();
        a.RenderBand(Rect{0, 0, 59, 83});
        InBands(59, 5, [&](const Rect& r) { b.RenderBand(r); });
        EXPECT_TRUE(SamePixels(one, many)) << hq;
        EXPECT_NE(PixelAt(one, 41, 29).a, 0) << hq;
    }
}

// The grid rows are placed in bands too, each from the generator's state
// where the rows before it leave it: any cut gives the same balls.
TEST(ParticleBands, DozeVidideGridRowsPlacedInBandsMatchOnePass) {
    using namespace DozeVidideFilterNS;
    PixWorld source = RampWorld(97, 61);
    for (int32_t y = 0; y < 61; ++y)
        for (int32_t x = 0; x < 97; ++x) source.GetRow(y).row[x].a = Channel(kWhite);  // balls need opaque samples
    DozeVidideParams p;
    p.scatter = 300, p.twistAngle = 70, p.twistProperty = kRandom, p.cell = 6, p.sizeRandomization = 0.7f;
    p.instability = 20, p.lighting = kLightingStandard, p.light = LitBlock(97, 61), p.seed = 77;
    PixWorld inline1(97, 61), pooled(97, 61);
    FixedTestHost serial(false), pool(true);
    DozeVidideRenderer a(&serial, source, inline1, p), b(&pool, source, pooled, p);
    a.Render();
    b.Render();
    EXPECT_EQ(a.BallCount(), b.BallCount());
    EXPECT_GT(a.BallCount(), 100u);
    EXPECT_TRUE(SamePixels(inline1, pooled));
    // The generator's skip lands where stepping does.
    for (uint64_t n : {0ull, 1ull, 2ull, 16ull, 255ull, 4096ull, 123457ull}) {
        kivparticle::ParticleRandom stepped{77}, skipped{77};
        for (uint64_t i = 0; i < n; ++i) stepped.Next();
        skipped.Skip(n);
        EXPECT_EQ(stepped.state, skipped.state) << n;
    }
}

TEST(ParticleBands, ZavozuvRipplesDoNotDependOnTheBandCut) {
    using namespace ZavozuvFilterNS;
    PixWorld source = RampWorld(71, 53);
    ZavozuvParams p;
    p.duration = 1001, p.frameStart = 30030, p.fraction = 0.25;
    p.frameUnit = 1, p.generations = 12;
    p.displacement = 40;
    p.light = LitBlock(71, 53);
    p.seed = 3;
    for (int i = 0; i < 12; ++i) p.generation.push_back({false, 20, 0.15f, 0.015f, 75});
    PixWorld one(71, 53), many(71, 53), pooled(71, 53);
    ZavozuvRenderer a(nullptr, source, one, p), b(nullptr, source, many, p);
    a.Render();
    b.Render();  // makes the drops; the bands are redone by hand below, last first
    FillWorld(many, PixelRGBA(1, 2, 3, 4));
    const LightShader light(p.light);
    const HeightMapShader shader(&source, &many, &light, nullptr, false, p.displacement, false, 0, 1, 1);
    // Bands of one row, a few rows, and more rows than the map is built at a
    // time; the last first.
    const int16_t cuts[] = {53, 52, 49, 47, 46, 0};
    for (size_t i = 1; i < std::size(cuts); ++i) b.RenderBand(Rect{cuts[i], 0, cuts[i - 1], 71}, shader, light);
    EXPECT_TRUE(SamePixels(one, many));
    // The map built in bands of 3 rows is the map built at once.
    const std::vector<float> whole = a.HeightMap();
    std::vector<float> inBands(whole.size(), -1.0f);
    InBands(53, 3, [&](const Rect& r) { b.MapRows(r.top, r.bottom, inBands.data() + size_t(r.top) * 71); });
    EXPECT_EQ(whole, inBands);
    float peak = 0;
    for (float h : whole) peak = std::max(peak, std::fabs(h));
    EXPECT_GT(peak, 0.01f);
    // On the pool, in its own bands.
    FixedTestHost pool(true);
    ZavozuvRenderer c(&pool, source, pooled, p);
    c.Render();
    EXPECT_TRUE(SamePixels(one, pooled));
}

// A band passes by the hairs that cannot reach it: curls, heavy or
// floating growth and long hairs cross many narrow bands, and every cut
// still draws each of their pixels.
TEST(ParticleBands, HairStrandsDoNotDependOnTheBandCut) {
    using namespace HairFilterNS;
    PixWorld source = RampWorld(89, 67);
    const struct {
        bool hq;
        int32_t growth;
        float weight, curl, length;
        int16_t bandWidth;
    } cases[] = {
        {false, kHeavy, 0.25f, 3, 45, 9},          {true, kHeavy, 0.25f, 3, 45, 9},
        {false, kHeavy, 0.25f, 3, 45, 1},          {true, kFloatingHooked, 4, 0, 60, 2},
        {false, kLightStiff, -3, 0, 80, 5},        {true, kConstant, 2, 12, 30, 3},
        {false, kLightDroopy, 60, 0, 120, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hq " << c.hq << " growth " << c.growth << " bands of " << c.bandWidth);
        HairParams p;
        p.density = 40, p.length = c.length, p.thickness = 1.5f, p.curlStrength = c.curl, p.loopAngle = -6;
        p.growthStyle = c.growth, p.weight = c.weight, p.gravityAngle = 2.5f;
        p.light = LitBlock(89, 67);
        p.light.diffuse *= 4, p.light.specular *= 4;
        p.highQuality = c.hq;
        PixWorld one(89, 67), many(89, 67), grown(89, 67), pooled(89, 67);
        HairRenderer a(nullptr, source, one, source, source, p), b(nullptr, source, many, source, source, p);
        a.BuildMaps();
        b.BuildMaps();
        a.RenderBand(Rect{0, 0, 67, 89});
        for (int16_t left = 0; left < 89; left += c.bandWidth)
            b.RenderBand(Rect{0, left, 67, int16_t(std::min(left + c.bandWidth, 89))});
        EXPECT_TRUE(SamePixels(one, many));
        // Hairs grown once (in bands of root rows on the pool), then drawn
        // in bands that pass by the hairs whose segments' box misses them.
        FixedTestHost pool(true);
        HairRenderer d(&pool, source, grown, source, source, p), e(&pool, source, pooled, source, source, p);
        d.BuildMaps();
        d.GrowHairs();
        EXPECT_GT(d.HairCount(), size_t(d.Rows()) * size_t(d.Columns()) / 2);
        for (int16_t left = 88; left >= 0; left -= c.bandWidth)
            d.DrawBand(Rect{0, int16_t(std::max(left - c.bandWidth + 1, 0)), 67, int16_t(left + 1)});
        EXPECT_TRUE(SamePixels(one, grown));
        // Tiles of the band cut, rows of one, a few and many pixels, drawn
        // from the last.
        const struct {
            int32_t columns, rows, fineColumns, fineRows;
        } tilings[] = {{1, 67, 0, 1}, {5, 3, 2, 11}, {18, 4, 2, 16}, {89 / c.bandWidth + 1, 7, 1, 2}};
        for (const auto& t : tilings) {
            SCOPED_TRACE(testing::Message() << "tiles " << t.columns << " x " << t.rows << ", " << t.fineColumns
                                            << " x " << t.fineRows);
            PixWorld tiled(89, 67);
            HairRenderer f(&pool, source, tiled, source, source, p);
            f.BuildMaps();
            f.GrowHairs();
            const std::vector<Rect> tiles = HairRenderer::DrawTiles(89, 67, t.columns, t.rows, t.fineColumns, t.fineRows);
            for (size_t k = tiles.size(); k-- > 0;) f.DrawBand(tiles[k]);
            EXPECT_TRUE(SamePixels(one, tiled));
        }
        e.Render();
        EXPECT_TRUE(SamePixels(one, pooled));
        int32_t drawn = 0;
        for (int32_t y = 0; y < 67; ++y)
            for (int32_t x = 0; x < 89; ++x) drawn += PixelAt(one, x, y).a != 0;
        EXPECT_GT(drawn, 500);
    }
}

// The rendering thread keeps the hairs' row lists from frame to frame:
// frames in turn with more, fewer and no root rows (density), another
// length, a clear source and back, each drawn on the pool, equal the hairs
// grown afresh for a band of the whole frame.
TEST(ParticleBands, HairFramesInTurnEqualHairsGrownAfresh) {
    using namespace HairFilterNS;
    const PixWorld ramp = RampWorld(89, 67);
    PixWorld clear(89, 67);
    FillWorld(clear, PixelRGBA(0, 0, 0, 0));
    const struct {
        float density, length;
        bool clearSource;
    } frames[] = {{40, 45, false}, {25, 45, false}, {60, 30, false}, {0, 45, false},
                  {40, 45, true},  {60, 80, false}, {40, 45, false}};
    FixedTestHost pool(true);
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << "density " << f.density << " length " << f.length << " clear "
                                        << f.clearSource);
        const PixWorld& source = f.clearSource ? clear : ramp;
        HairParams p;
        p.density = f.density, p.length = f.length, p.curlStrength = 3, p.loopAngle = -6;
        p.light = LitBlock(89, 67);
        p.light.diffuse *= 4, p.light.specular *= 4;
        PixWorld fresh(89, 67), rendered(89, 67);
        HairRenderer a(nullptr, source, fresh, source, source, p);
        a.BuildMaps();
        a.RenderBand(Rect{0, 0, 67, 89});
        HairRenderer b(&pool, source, rendered, source, source, p);
        b.Render();
        EXPECT_TRUE(SamePixels(fresh, rendered));
        int32_t drawn = 0;
        for (int32_t y = 0; y < 67; ++y)
            for (int32_t x = 0; x < 89; ++x) drawn += PixelAt(fresh, x, y).a != 0;
        EXPECT_EQ(drawn > 500, f.density > 0 && !f.clearSource) << drawn;
    }
}

TEST(ParticleEffects, HairDrawTilesCoverTheFrameOnce) {
    using namespace HairFilterNS;
    for (const auto& [w, h, columns, rows, fineColumns, fineRows] :
         {std::array<int32_t, 6>{1920, 1080, 18, 4, 2, 16}, {89, 67, 5, 3, 2, 7}, {7, 5, 9, 6, 9, 2}, {1, 1, 1, 1, 1, 1},
          {300, 200, 4, 3, 0, 5}}) {
        std::vector<int32_t> hits(size_t(w) * size_t(h), 0);
        const std::vector<Rect> tiles = HairRenderer::DrawTiles(w, h, columns, rows, fineColumns, fineRows);
        EXPECT_EQ(tiles.size(), size_t((columns - fineColumns) * rows + fineColumns * fineRows));
        for (const Rect& r : tiles) {
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x) ++hits[size_t(y) * size_t(w) + size_t(x)];
        }
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), ptrdiff_t(hits.size())) << w << " x " << h;
        // The fine tiles come last.
        if (fineColumns > 0 && fineColumns < columns && fineRows > rows) {
            EXPECT_LT(tiles.back().Height(), tiles.front().Height());
        }
    }
}

TEST(ParticleEffects, HairGridAndSegmentNormals) {
    using namespace HairFilterNS;
    PixWorld wide(400, 100), tall(100, 400);
    HairParams p;
    p.density = 200;
    HairRenderer a(nullptr, wide, wide, wide, wide, p), b(nullptr, tall, tall, tall, tall, p);
    EXPECT_EQ(a.Columns(), 200);
    EXPECT_EQ(a.Rows(), 50);
    EXPECT_EQ(b.Columns(), 50);
    EXPECT_EQ(b.Rows(), 200);
    p.density = 0;
    HairRenderer none(nullptr, wide, wide, wide, wide, p);
    EXPECT_EQ(none.Columns(), 0);
    float n[3];
    HairRenderer::SegmentNormal(3, 4, 0, n);
    EXPECT_FLOAT_EQ(n[2], 1);
    HairRenderer::SegmentNormal(0, 0, 1, n);
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[2], 0);
    HairRenderer::SegmentNormal(1, 0, 1, n);
    EXPECT_NEAR(n[0], -0.70710678, 1e-6);
    EXPECT_NEAR(n[2], 0.70710678, 1e-6);
}

TEST(ParticleEffects, BallsMeetByDepth) {
    using namespace DozeVidideFilterNS;
    PixWorld source(30, 30);
    DozeVidideParams p;
    p.lighting = kLightingNone;
    PixWorld out(30, 30);
    const Rect band{0, 0, 30, 30};
    const Pixel a = PixelRGBA(200, 0, 0, kWhite), b = PixelRGBA(0, 0, 200, kWhite);
    {
        DozeVidideRenderer r(nullptr, source, out, p);
        const BallDepthRows depth = r.ClearDepth(band);
        // Equal depth: half and half where the interiors overlap.
        r.DrawBallInterior(band, depth, 6, 15, 15, 0, a);
        r.DrawBallInterior(band, depth, 6, 15, 15, 0, b);
        EXPECT_EQ(PixelAt(out, 15, 15), PixelRGBA(100, 0, 100, kWhite));
        // One depth unit nearer: the nearer ball alone.
        r.DrawBallInterior(band, depth, 6, 15, 15, -1, a);
        EXPECT_EQ(PixelAt(out, 15, 15), a);
        // A ball behind stays hidden; the fast form keeps the nearest.
        r.DrawBallInterior(band, depth, 6, 15, 15, 5, b);
        EXPECT_EQ(PixelAt(out, 15, 15), a);
    }
    PixWorld fast(30, 30);
    p.lighting = kLightingSimple;
    p.shading = 0;  // "Shading" 0: flat
    DozeVidideRenderer r(nullptr, source, fast, p);
    const BallDepthRows depth = r.ClearDepth(band);
    r.DrawBallFast(band, depth, 10, 15, 15, 0, a);
    r.DrawBallFast(band, depth, 10, 15, 15, 256, b);
    EXPECT_EQ(PixelAt(fast, 15, 15), a);
    EXPECT_EQ(PixelAt(fast, 13, 15), a);
    EXPECT_EQ(PixelAt(fast, 0, 0).a, 0);
}

// A drop born at a frame's start keeps its place in every later frame of its
// life, with a larger ripple; another seed moves every drop.
TEST(ParticleEffects, ZavozuvDropsKeepTheirPlaceAsTheyAge) {
    using namespace ZavozuvFilterNS;
    PixWorld world(160, 90);
    auto frame = [&](int32_t number, int32_t seed) {
        ZavozuvParams p;
        p.duration = 1001, p.frameStart = number * 1001, p.fraction = 0, p.frameUnit = 1, p.generations = 20;
        p.seed = seed;
        for (int i = 0; i < 20; ++i) p.generation.push_back({false, 12, 0.15f, 0.015f, 75});
        return ZavozuvRenderer(nullptr, world, world, p).Drops();
    };
    const std::vector<ZavozuvDrop> early = frame(30, 7), late = frame(35, 7), moved = frame(35, 8);
    int32_t matched = 0;
    for (const ZavozuvDrop& d : early) {
        if (d.generation + 5 > 20) continue;  // gone by frame 35
        for (const ZavozuvDrop& e : late) {
            if (e.generation != d.generation + 5 || e.x != d.x || e.y != d.y) continue;
            EXPECT_GT(e.radius, d.radius);
            ++matched;
        }
    }
    EXPECT_GT(matched, 40);
    int32_t kept = 0;
    for (const ZavozuvDrop& d : late)
        for (const ZavozuvDrop& e : moved) kept += d.x == e.x && d.y == e.y;
    EXPECT_EQ(kept, 0);
}

TEST(ParticleEffects, FastSineFollowsTheSine) {
    for (float x = -20; x <= 20; x += 0.01f) ASSERT_NEAR(ZavozuvFilterNS::FastSine(x), std::sin(x), 0.002) << x;
}

}  // namespace
}  // namespace ParticleEffectsTests
