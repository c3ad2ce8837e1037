// The effect renderer family: band seeds, hook choice per band, mirrored and
// clamped rows, sampling, the time renderers' band jobs, and frames rendered
// on the pool against the same frames on one band.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/KIVRenderer.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LException.h"
#include "platform/KernelPath.h"

namespace KIVRendererTests {
namespace {
using worldtest::At;
using worldtest::Px8;

constexpr int32_t kFilter = 7;

// A distortion that reads the source through every sampler of the base and
// writes a band-independent picture.
class SwirlRenderer : public BaseKIVRenderer {
public:
    using BaseKIVRenderer::BaseKIVRenderer;
    // The second argument goes unused, so a row depends on its line and the source alone. Each
    // call writes just its own destination row, which lets bands run side by side and still match
    // a one-band frame.
    void RenderLine(int32_t line, int32_t) override {
        Pixel* out = fDestination->GetRow(line).row;
        // The offsets push the first three rows above the source and the last five below it, so
        // the mirroring and clamping are exercised at both edges.
        const Pixel* mirrored = GetSourceRowMirrored(line - 3);
        const Pixel* clamped = GetSourceRowClamped(line + 5);
        for (int32_t x = 0; x < fDestWidth; ++x) {
            const float sx = float(x) + 0.37f * float((x * 7 + line * 3) % 11) - 1.0f;
            const float sy = float(line) - 0.61f * float((x + line) % 5) + 0.5f;
            Pixel a, b;
            SamplePixel(sx, sy, a);
            SampleArea(sx, sy, 1.3f, 0.7f, b);
            const Pixel m = mirrored[x % fSourceWidth];
            const Pixel c = clamped[(x * 3) % fSourceWidth];
            // Each sampler feeds at least one channel: green carries the mirrored row, red the
            // clamped one, blue and alpha both samplers. A difference in one of them between bands
            // therefore reaches the compared bytes.
            out[x] = Pixel{Channel((a.b + b.b) / 2), Channel((a.g + m.g) / 2), Channel((b.r + c.r) / 2),
                           Channel((a.a + b.a) / 2)};
        }
    }
};

// Depends on x and y alone, so two worlds of one size get the same picture. The last value is 0 on
// every seventh diagonal and otherwise 200 to 255, since x & 55 is at most 55.
void PaintCard(XGWorld& w) {
    worldtest::Paint(w, [](int x, int y) {
        return Px8((x * 37 + y * 11) & 255, (x * y) & 255, (y * 29) & 255, (x + y) % 7 == 0 ? 0 : 200 + (x & 55));
    });
}

// GoogleTest builds a new fixture for each test, so flags set on the host or values set in the key
// frame do not carry over. The host is declared before the key frame because the key frame is
// given its address.
class KIV_SUITE(KIVRenderer) : public ::testing::Test {
protected:
    void SetUp() override { SetProcessorCountOverride(8); }
    void TearDown() override { SetProcessorCountOverride(0); }
    MPTestHost host;
    KeyFrame kf{kFilter, &host};
};

TEST_F(KIV_SUITE(KIVRenderer), PooledFrameEqualsOneBandFrame) {
    const int32_t sizes[][2] = {{1, 1}, {1, 37}, {41, 1}, {1921, 1081}, {63, 70}};
    for (auto [w, h] : sizes) {
        for (bool bottomUp : {false, true}) {
            XGWorld src(w, h), pooled(w, h), single(w, h);
            // The one-band world keeps its default row order. The comparison below goes through
            // GetRow, so it matches picture rows however the two worlds store them.
            src.SetBottomUp(bottomUp);
            pooled.SetBottomUp(bottomUp);
            PaintCard(src);
            {
                host.allowMP = true;
                SwirlRenderer r(&host, &kf, &src, &pooled, false);
                KIVRenderProcess process(&host, &r, false);
                process.Run();
                EXPECT_FALSE(process.IsAborted());
            }
            {
                host.allowMP = false;
                SwirlRenderer r(&host, &kf, &src, &single, false);
                KIVRenderProcess process(&host, &r, false);
                // These two checks keep the reference honest: if it also ran in several bands,
                // equal frames would say nothing about the split.
                EXPECT_FALSE(process.UsesPool());
                EXPECT_EQ(process.GetBandCount(), 1);
                process.Run();
            }
            for (int32_t y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(pooled.GetRow(y).row, single.GetRow(y).row, size_t(w) * sizeof(Pixel)), 0)
                    << w << "x" << h << " row " << y << (bottomUp ? " bottom-up" : "");
        }
    }
}

// A pooled fill writes what XGWorld::Fill writes, and nothing else: every
// row of top-down and bottom-up worlds, on one processor and several (the
// shared pool and a host's, and a host that refuses the pool), colours that
// differ in every channel.
TEST_F(KIV_SUITE(KIVRenderer), PooledFillEqualsPlainFill) {
    const int32_t sizes[][2] = {{1, 1}, {3, 1}, {1, 29}, {517, 301}, {1920, 1080}};
    const uint32_t colours[] = {0u, 0x80FF4001u};
    for (int32_t processors : {1, 3, 9}) {
        // Replaces the count of 8 from SetUp; TearDown passes 0 when the test ends.
        SetProcessorCountOverride(processors);
        for (auto [w, h] : sizes)
            for (bool bottomUp : {false, true})
                for (uint32_t colour : colours)
                    for (int32_t hostKind = 0; hostKind < 3; ++hostKind) {
                        // Both worlds start with the card, so a row the pooled fill misses still
                        // shows the card and differs from the plain one, even for colour 0.
                        XGWorld pooled(w, h), plain(w, h);
                        pooled.SetBottomUp(bottomUp);
                        plain.SetBottomUp(bottomUp);
                        PaintCard(pooled);
                        PaintCard(plain);
                        // Kind 0 passes no host, kind 1 a host that allows the pool, and kind 2 a
                        // host that refuses it.
                        host.allowMP = hostKind != 2;
                        FillRowsInBands(hostKind == 0 ? nullptr : &host, pooled, colour);
                        plain.Fill(colour);
                        for (int32_t y = 0; y < h; ++y)
                            ASSERT_EQ(std::memcmp(pooled.GetRow(y).row, plain.GetRow(y).row, size_t(w) * sizeof(Pixel)),
                                      0)
                                << w << "x" << h << " row " << y << (bottomUp ? " bottom-up" : "") << " processors "
                                << processors << " host " << hostKind << " colour " << colour;
                    }
    }
    XGWorld empty;
    FillRowsInBands(nullptr, empty, 0u);  // nothing to fill, nothing done
    EXPECT_FALSE(empty.HasPixels());
}

// Records which hooks ran, with which lines.
class HookRenderer : public BaseKIVRenderer {
public:
    using BaseKIVRenderer::BaseKIVRenderer;
    struct Call {
        char kind;
        int32_t line, a, b;
    };
    // Hooks can run on several pool threads at once, so the list is locked while it grows. With
    // more than one band the order of the entries is not fixed.
    void Add(Call c) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(c);
    }
    void RenderLineFull(int32_t line, int32_t first, int32_t last, KIVRenderLineSequence*) override {
        Add({'F', line, first, last});
    }
    void RenderLineWithArg(int32_t line, int32_t arg) override { Add({'A', line, arg, 0}); }
    void RenderLine(int32_t line, int32_t) override { Add({'L', line, 0, 0}); }
    void RenderRect(const Rect& r, int32_t arg, KIVRenderLineSequence*) override { Add({'R', r.top, r.bottom, arg}); }
    void RenderIndex(int32_t index, int32_t first, int32_t last, int32_t, KIVRenderLineSequence*) override {
        Add({'I', index, first, last});
    }
    // Returning false keeps the band's own range. Returning true substitutes the range written to
    // the two outputs, here without its first line: rows 0..9 become 1..9.
    bool PrepareBand(int32_t first, int32_t last, int32_t& outFirst, int32_t& outLast) override {
        if (!replace) return false;
        outFirst = first + 1;
        outLast = last;
        return true;
    }
    void BandStarting(int32_t band) override { started.push_back(band); }
    bool replace = false;
    std::mutex mutex;
    std::vector<Call> calls;
    std::vector<int32_t> started;
};

// With a single band the recorded calls have a fixed order, so the test can look at calls[0] and
// calls[6] directly.
TEST_F(KIV_SUITE(KIVRenderer), HookChoicePerBand) {
    host.allowMP = false;  // one band of rows 0..9
    XGWorld src(6, 10), dst(6, 10);
    {
        HookRenderer r(&host, &kf, &src, &dst, false);
        r.replace = true;
        KIVRenderProcess p(&host, &r, false);
        p.Run();  // arg 0 and a replacement range: RenderLineFull over 1..9
        ASSERT_EQ(r.calls.size(), 9u);
        EXPECT_EQ(r.calls[0].kind, 'F');
        EXPECT_EQ(r.calls[0].line, 1);
        // The lines visited start at 1, but the first and last handed to the hook are still the
        // band's own 0 and 9, not the replacement range.
        EXPECT_EQ(r.calls[0].a, 0);
        EXPECT_EQ(r.calls[0].b, 9);
        EXPECT_EQ(r.started, std::vector<int32_t>{0});
        r.calls.clear();
        p.RunBands(3, false, kKIVRenderLines);  // arg 3: the same range, through RenderLineWithArg
        ASSERT_EQ(r.calls.size(), 9u);
        EXPECT_EQ(r.calls[0].kind, 'A');
        EXPECT_EQ(r.calls[0].line, 1);
        EXPECT_EQ(r.calls[0].a, 3);
        r.calls.clear();
        p.RunBands(0, false, kKIVRenderIndices);  // per-index flag clear: nothing
        EXPECT_TRUE(r.calls.empty());
        p.RunBands(0, true, kKIVRenderIndices);  // width + 1 indices
        // The width is 6, so the indices run from 0 to 6 and the seventh call carries index 6.
        ASSERT_EQ(r.calls.size(), 7u);
        EXPECT_EQ(r.calls[6].kind, 'I');
        EXPECT_EQ(r.calls[6].line, 6);
        r.calls.clear();
        p.RunBands(4, true, kKIVRenderRects);  // rectangles only without the per-index flag
        EXPECT_TRUE(r.calls.empty());
        p.RunBands(4, false, kKIVRenderRects);
        // A rectangle pass makes one call for the whole band. Its bottom of 10 is one past the
        // last row, 9, and the argument 4 arrives unchanged.
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_EQ(r.calls[0].kind, 'R');
        EXPECT_EQ(r.calls[0].a, 10);
        EXPECT_EQ(r.calls[0].b, 4);
    }
    {
        HookRenderer r(&host, &kf, &src, &dst, false);
        KIVRenderProcess p(&host, &r, false);
        // Cancelling before Run must stop the band ahead of BandStarting as well as ahead of the
        // line hooks, hence both lists stay empty.
        host.cancel = true;
        p.Run();
        EXPECT_TRUE(r.calls.empty());
        EXPECT_TRUE(r.started.empty());
    }
}

TEST_F(KIV_SUITE(KIVRenderer), BandSeedsFromTheProcessSeed) {
    uint32_t seeds[3];
    // The expected seeds are fixed numbers, so a change in how they are derived from 5 shows up
    // here. The same array is then compared with the seeds of the real jobs.
    BandSeeds(5, 3, seeds);
    EXPECT_EQ(seeds[0], 18655u);
    EXPECT_EQ(seeds[1], 8457u);
    EXPECT_EQ(seeds[2], 10616u);

    XGWorld src(8, 12), dst(8, 12);  // 12 rows: three bands of 4 with the pool
    HookRenderer r(&host, &kf, &src, &dst, false);
    KIVRenderProcess p(&host, &r, false);
    // Set before Run, because the jobs' seeds are read back after it and must come from this
    // value.
    p.SetRandomSeed(5);
    p.Run();
    if (!p.UsesPool()) GTEST_SKIP() << "no pool on this machine";
    ASSERT_EQ(p.GetBandCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(p.GetJob(i)->GetRandomSeed(), seeds[i]);
    // One call per row over the three bands. Just the number is checked, since the bands may
    // finish in any order.
    EXPECT_EQ(r.calls.size(), 12u);
}

TEST_F(KIV_SUITE(KIVRenderer), MirroredAndClampedRows) {
    XGWorld src(2, 5), dst(2, 5);
    src.SetBottomUp(true);
    HookRenderer r(&host, &kf, &src, &dst, false);
    auto row = [&](int32_t i) { return src.GetRow(i).row; };
    // Mirroring does not repeat the edge row: with five rows, -1 gives row 1 and 5 gives row 3 (8
    // - 5).
    EXPECT_EQ(r.GetSourceRowMirrored(-1), row(1));
    EXPECT_EQ(r.GetSourceRowMirrored(5), row(3));
    EXPECT_EQ(r.GetSourceRowMirrored(2), row(2));
    EXPECT_EQ(r.GetSourceRowMirrored(-9), row(0));  // still outside after mirroring
    EXPECT_EQ(r.GetSourceRowClamped(-3), row(0));
    EXPECT_EQ(r.GetSourceRowClamped(7), row(4));
    // With one row, a mirrored index other than 0 is still outside, so all of them must end on row
    // 0.
    XGWorld one(3, 1);
    HookRenderer r1(&host, &kf, &one, &dst, false);
    for (int32_t i : {-2, -1, 0, 1, 2}) EXPECT_EQ(r1.GetSourceRowMirrored(i), one.GetRow(0).row);
}

TEST_F(KIV_SUITE(KIVRenderer), CachedStateAndNearestSampling) {
    kf.SetFloat(kCenterXId, 0.5f);
    kf.SetFloat(kCenterYId, 0.25f);
    kf.SetFloat(kUndistortId, 40.0f);
    kf.SetFloat(1000, 0.25f);
    kf.SetFloat(1001, 0.5f);
    XGWorld src(10, 8), dst(20, 6);
    PaintCard(src);
    class LowQuality : public MPTestHost {
        int32_t GetQuality() override { return 1; }
    } low;
    BaseKIVDistortionRenderer r(&low, &kf, &src, &dst);
    // The centre is a fraction of the source size: 0.5 of 10 is 5 and 0.25 of 8 is 2. The
    // destination, 20 by 6, would give other numbers.
    EXPECT_EQ(r.GetCenterH(), 5);
    EXPECT_EQ(r.GetCenterV(), 2);
    EXPECT_FLOAT_EQ(r.GetUndistort(), 0.4f);
    EXPECT_TRUE(r.IsDistorting());
    EXPECT_FALSE(r.IsHighQuality());
    float x, y;
    // Reads x from the given id and y from the next one, scaled by the destination: 0.25 of 20 is
    // 5 and 0.5 of 6 is 3. With true the point is relative to the destination's centre (10, 3),
    // giving (-5, 0).
    r.GetPointParam(1000, x, y, false);
    EXPECT_FLOAT_EQ(x, 5.0f);
    EXPECT_FLOAT_EQ(y, 3.0f);
    r.GetPointParam(1000, x, y, true);
    EXPECT_FLOAT_EQ(x, -5.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);

    Pixel p;
    // Positions round down rather than toward zero: -0.2 lies left of the source and reads clear,
    // and 2.9 reads column 2.
    r.SamplePixel(-0.2f, 5.0f, p);
    EXPECT_TRUE(worldtest::Same(p, Pixel{0, 0, 0, 0}));
    r.SamplePixel(2.9f, 5.0f, p);
    EXPECT_TRUE(worldtest::Same(p, At(src, 2, 5)));
    // At low quality the radii of 3 have no effect; the result is the single pixel (9, 7), the
    // last one of the source.
    r.SampleArea(9.99f, 7.5f, 3.0f, 3.0f, p);
    EXPECT_TRUE(worldtest::Same(p, At(src, 9, 7)));
    // A position that is not a number counts as outside. The pixel held a visible colour before,
    // so alpha 0 shows that it was overwritten.
    r.SamplePixel(std::nanf(""), 1.0f, p);
    EXPECT_EQ(p.a, 0);
    r.SampleReflectionMap(1.0f, 1.0f, 1.0f, 1.0f, p);  // no map: clear
    EXPECT_EQ(p.a, 0);
    XGWorld map(4, 4);
    map.Fill(0xFF336699u);
    r.SetReflectionMap(&map);
    r.SampleReflectionMap(3.5f, 0.0f, 1.0f, 1.0f, p);
    EXPECT_TRUE(worldtest::Same(p, At(map, 3, 0)));
    // The map is 4 wide, so 3.5 still reads its last column while 4.0 is already outside and gives
    // clear instead of wrapping round.
    r.SampleReflectionMap(4.0f, 0.0f, 1.0f, 1.0f, p);
    EXPECT_EQ(p.a, 0);

    // High quality reads a one-pixel box: a pixel position gives the pixel.
    BaseKIVRenderer hq(&host, &kf, &src, &dst, false);
    EXPECT_TRUE(hq.IsHighQuality());
    hq.SamplePixel(3.0f, 4.0f, p);
    if (At(src, 3, 4).a == kWhite) {
        EXPECT_TRUE(worldtest::Same(p, At(src, 3, 4)));
    }

    BaseKIVDistortionRenderer plain(&host, nullptr, &src, &dst);
    EXPECT_FALSE(plain.IsDistorting());
    // A given map is ramped from full distortion at weight 0 to none at 1024.
    ChannelProcessMap weights(4, 4, false, true);
    BaseKIVDistortionRenderer mapped(&host, nullptr, &src, &dst, &weights);
    // There is no key frame here, so the map alone makes it distort. Its ramp falls in a straight
    // line: 1 - 512/1024 is 0.5.
    EXPECT_TRUE(mapped.IsDistorting());
    ASSERT_NE(weights.GetWeightRamp(), nullptr);
    EXPECT_EQ(weights.GetWeightRamp()[0], 1.0f);
    EXPECT_EQ(weights.GetWeightRamp()[512], 0.5f);
    EXPECT_EQ(weights.GetWeightRamp()[1024], 0.0f);
    // A host is required and its absence throws, whereas the renderers above were built without a
    // key frame.
    EXPECT_THROW(BaseKIVRenderer(nullptr, &kf, &src, &dst, false), LException);
}

// A row sampled through AreaRow gives, column by column, what SampleArea
// and SamplePixel give one pixel at a time, passed through the finish: both
// qualities, every kernel path the resampler can take, rows shorter and
// longer than one run of boxes, skipped columns left alone, boxes inside,
// across the edges and outside, positions and radii that are not numbers.
TEST_F(KIV_SUITE(KIVRenderer), AreaRowGivesEachPixelsSample) {
    // A fixed seed repeats the same picture and positions on each run, so a failing column can be
    // looked at again.
    std::mt19937 rng(40);
    XGWorld src(53, 31), dst(200, 4);
    worldtest::Paint(src, [&](int, int) {
        const uint32_t kind = rng() % 4;
        return Px8(rng() & 255, rng() & 255, rng() & 255, kind == 0 ? 0 : kind == 1 ? 255 : rng() & 255);
    });
    class LowQuality : public MPTestHost {
        int32_t GetQuality() override { return 1; }
    } low;
    // Both rows start with this marker. Skipped columns keep it in the expected row, so the final
    // comparison also catches a write to a column that was not asked for.
    const Pixel kUnwritten{1, 2, 3, 4};
    // A finish that depends on the column, as a rim fade does.
    auto fade = [](int32_t c, Pixel& p) { p.a = Channel(int32_t(p.a) * (c % 5) / 4); };
    for (MPTestHost* h : {static_cast<MPTestHost*>(&host), static_cast<MPTestHost*>(&low)})
        for (const kivsimd::KernelPath path : {kivsimd::KernelPath::kPortable, kivsimd::KernelPath::kAVX2}) {
            if (!kivsimd::KernelPathAvailable(path)) continue;
            std::unique_ptr<BaseKIVRenderer> r;
            {
                // The path is forced only while the renderer is built. Sampling happens after the
                // scope ends, so the test relies on the renderer keeping the path it was built
                // with.
                kivsimd::ScopedKernelPath scoped(path);
                r = std::make_unique<BaseKIVRenderer>(h, &kf, &src, &dst, false);
            }
            // Positions reach 3 pixels past each side of the 53 by 31 source, so that boxes also
            // fall across its edges and outside.
            std::uniform_real_distribution<float> px(-3.0f, 56.0f), py(-3.0f, 34.0f), radius(0.0f, 2.0f);
            for (const int32_t width : {1, 7, 64, 65, 200})
                for (int32_t round = 0; round < 6; ++round) {
                    std::vector<Pixel> got(size_t(width), kUnwritten), want(size_t(width), kUnwritten);
                    {
                        BaseKIVRenderer::AreaRow<decltype(fade)> row(*r, got.data(), fade);
                        const float y0 = py(rng);
                        for (int32_t c = 0; c < width; ++c) {
                            if (c % 7 == 3) continue;  // a column the row writes itself
                            // Neighbouring positions along a row, with jumps.
                            float x = c % 11 == 0 ? px(rng) : float(c) * 0.3f + 1.0f, y = y0 + float(c % 9) * 0.2f;
                            float rx = c % 13 == 0 ? 9.0f : radius(rng), ry = radius(rng);
                            // These cases overlap: column 0 gets all of them. Even columns ignore
                            // the radii, and column 17 is skipped, so a NaN x first reaches Area
                            // at column 51.
                            if (c % 17 == 0) x = std::nanf("");
                            if (c % 19 == 0) rx = std::nanf("");
                            if (c % 23 == 0) y = 5.0e6f;
                            if (c % 2 == 0) {
                                row.Point(c, x, y);
                                r->SamplePixel(x, y, want[size_t(c)]);
                            } else {
                                row.Area(c, x, y, rx, ry);
                                r->SampleArea(x, y, rx, ry, want[size_t(c)]);
                            }
                            // The row applies the finish itself, so the expected pixel gets it by
                            // hand. In column 2 an alpha of 200 becomes 200 * 2 / 4 = 100.
                            fade(c, want[size_t(c)]);
                        }
                        // Must come before got is compared, as the row may still hold samples it
                        // has not written.
                        row.Flush();
                    }
                    for (int32_t c = 0; c < width; ++c)
                        ASSERT_TRUE(worldtest::Same(got[size_t(c)], want[size_t(c)]))
                            << "quality " << h->GetQuality() << " path " << int(path) << " width " << width
                            << " column " << c;
                }
        }
}

// A time job that counts the lines it is given and checks its buffer.
class CountingTimeJob : public BaseKIVTimeRendererLineSequence {
public:
    // Lines are numbered in the picture but rows in the buffer start at the band's first line,
    // hence the subtraction. The count belongs to this job alone and is added up after all have
    // run.
    void Run() override {
        for (int32_t line = fFirstLine; line <= fLastLine; ++line) {
            int32_t* row = fFirstRow + ptrdiff_t(line - fFirstLine) * fDestWidth;
            row[0] = line;
            ++lines;
        }
    }
    int lines = 0;
};

class CountingTimeRenderer : public BaseKIVMPTimeRenderer {
public:
    using BaseKIVMPTimeRenderer::BaseKIVMPTimeRenderer;
    // The renderer's jobs come from here, which is what makes the cast to CountingTimeJob in the
    // test below valid. Ownership passes to the caller.
    std::unique_ptr<BaseKIVTimeRendererLineSequence> NewTimeJob() override {
        return std::make_unique<CountingTimeJob>();
    }
};

TEST_F(KIV_SUITE(KIVRenderer), TimeRendererBandJobs) {
    XGWorld src(5, 40), dst(9, 30);
    int32_t counters[4] = {};
    // The values all differ, so two fields swapped on the way into the time values would be
    // noticed.
    const KIVTimeRecord record{100, 90, 123, 600, 20, 0.75, 0.25, 7};
    CountingTimeRenderer r(&host, &kf, nullptr, counters, &src, &dst, record, 2.5f, false);
    const KIVTimeValues& t = r.GetTimeValues();
    EXPECT_EQ(t.timeStep, 20);
    EXPECT_EQ(t.frameStart, 90);
    EXPECT_EQ(t.currentTime, 100);
    EXPECT_EQ(t.fraction, 0.25f);
    EXPECT_EQ(t.timeScale, 600);
    EXPECT_EQ(t.spare, 7);
    EXPECT_EQ(t.shutter, 0.75f);
    EXPECT_EQ(t.value, 2.5f);
    r.Run();
    int total = 0;
    for (int32_t i = 0; i < r.GetBands().GetBandCount(); ++i) {
        auto* job = static_cast<CountingTimeJob*>(r.GetTimeJob(i));
        const int32_t rows = r.GetBands().GetLastLine(i) - r.GetBands().GetFirstLine(i) + 3;
        EXPECT_EQ(job->GetBufferRows(), rows);
        EXPECT_EQ(job->GetBufferSize(), int64_t(rows) * 9);
        EXPECT_EQ(job->GetFirstRow(), job->GetRowBuffer() + 9);
        EXPECT_EQ(job->GetCounters(), counters);
        EXPECT_EQ(job->GetTimeValues().timeScale, 600);
        total += job->lines;
    }
    EXPECT_EQ(total, 30);  // the destination height

    // Set before the renderer is built, since the band count is checked without a Run. The host is
    // the same as before, so this value is what asks for a single band.
    kf.SetFloat(kTimeSingleBandId, 1.0f);
    CountingTimeRenderer single(&host, &kf, nullptr, counters, &src, &dst, record, 0.0f, false);
    EXPECT_FALSE(single.UsesPool());
    EXPECT_EQ(single.GetBands().GetBandCount(), 1);
}

}  // namespace
}  // namespace KIVRendererTests
