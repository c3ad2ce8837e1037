// The band split, the band process (pool and inline), run modes, cancel and
// progress, and pooled renders against one-band renders.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/XGWorld.h"

namespace BandRendererTests {
namespace {

using Bands = std::vector<std::pair<int32_t, int32_t>>;

// Last lines are inclusive, so 4 lines from 0 read as (0, 3). A split without bands gives an empty
// list.
Bands BandsOf(const LineGroup& group) {
    Bands bands;
    for (int32_t i = 0; i < group.GetBandCount(); ++i) bands.emplace_back(group.GetFirstLine(i), group.GetLastLine(i));
    return bands;
}

// Bands of the given sizes, one after another from first.
Bands Sizes(int32_t first, std::vector<std::pair<int32_t, int32_t>> runs) {
    Bands bands;
    // The start carries over from one run to the next: {2, 4}, {1, 2} from 0 gives (0, 3), (4, 7),
    // (8, 9).
    for (auto [count, size] : runs) {
        for (int32_t i = 0; i < count; ++i, first += size) bands.emplace_back(first, first + size - 1);
    }
    return bands;
}

// A per-pixel value that depends on both coordinates.
uint32_t PixelAt(int32_t x, int32_t y) { return uint32_t(x) * 2654435761u ^ (uint32_t(y) * 40503u + 0x9E37u); }

// Renders PixelAt into a plain buffer, as rectangles, rows or columns.
class BufferRenderer : public SimpleMPRenderer {
public:
    BufferRenderer(int32_t width, int32_t height, Host* host, bool noMP)
        : SimpleMPRenderer(width, height, host, noMP, nullptr, nullptr), pixels(size_t(width) * height, 0) {}

    void RenderRect(const BandRect& r, int32_t arg, SimpleRenderLineSequence* job) override {
        ++rects;
        // One bit per band fits in 64 bits because a split makes at most 64 bands. The or is
        // atomic since bands may finish at the same time on several threads.
        if (job) jobBands.fetch_or(uint64_t(1) << job->GetBandIndex());
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) pixels[size_t(y) * fWidth + x] = PixelAt(x, y) + uint32_t(arg);
    }
    // A run with arg 0 ends up here and one with another arg in RenderLineWithArg, so the two
    // counters show which path was taken.
    void RenderLine(int32_t line, int32_t) override {
        ++lines;
        for (int32_t x = 0; x < fWidth; ++x) pixels[size_t(line) * fWidth + x] = PixelAt(x, line);
    }
    void RenderLineWithArg(int32_t line, int32_t arg) override {
        ++argLines;
        for (int32_t x = 0; x < fWidth; ++x) pixels[size_t(line) * fWidth + x] = PixelAt(x, line) + uint32_t(arg);
    }
    void PrepareBand(int32_t band) override { prepared.push_back(band); }

    // Bands write separate parts of this buffer, so it needs no lock.
    std::vector<uint32_t> pixels;
    // A plain vector, so it relies on PrepareBand calls not overlapping; they come before the
    // bands are submitted to the pool.
    std::vector<int32_t> prepared;
    std::atomic<int> rects{0}, lines{0}, argLines{0};
    std::atomic<uint64_t> jobBands{0};
};

}  // namespace

TEST(LineGroupSplit, Table) {
    struct Case {
        int32_t lines, wanted, first;
        bool even;
        Bands bands;
    };
    // Without even, the band size is rounded up to a whole line and then to a multiple of 4, and
    // the last band takes the rest: 1080 / 16 = 67.5 gives 68, with 60 left over. Even bands
    // differ by at most one line, the larger ones first: 100 / 8 gives four of 13 and four of 12.
    // The wanted count is held to 1 to 64, and zero or negative lines give no bands.
    const Case cases[] = {
        {1080, 16, 0, false, Sizes(0, {{15, 68}, {1, 60}})},
        {10, 8, 0, false, Sizes(0, {{2, 4}, {1, 2}})},
        {10, 8, 100, false, Sizes(100, {{2, 4}, {1, 2}})},
        {0, 8, 0, false, {}},
        {0, 8, 0, true, {}},
        {-5, 8, 0, false, {}},
        {3, 8, 0, false, Sizes(0, {{1, 3}})},
        {100, 8, 50, true, Sizes(0, {{4, 13}, {4, 12}})},  // even bands start at 0 whatever the first line
        {7, 3, 0, true, Sizes(0, {{1, 3}, {2, 2}})},
        {1000, 200, 0, false, Sizes(0, {{62, 16}, {1, 8}})},  // 64 asked, 63 made
        {5, 0, 0, false, Sizes(0, {{1, 5}})},
        {64 * 4, 64, 0, false, Sizes(0, {{64, 4}})},
        {1, 64, 0, true, Sizes(0, {{1, 1}})},
    };
    for (const Case& c : cases) {
        LineGroup group;
        EXPECT_FALSE(group.IsSplitDone());
        group.SplitLines(c.lines, c.wanted, c.first, c.even);
        // Holds for the empty splits too, so a finished split does not imply that there is a band
        // to read.
        EXPECT_TRUE(group.IsSplitDone());
        EXPECT_EQ(BandsOf(group), c.bands) << c.lines << " lines into " << c.wanted << (c.even ? " even" : "");
    }
}

TEST(BandRenderProcess, WantedBandsTable) {
    struct Case {
        bool pool, cpuOnly;
        int32_t factor, processors, bands;
    };
    // Without a pool there is one band. The cpuOnly rows ignore the factor and use the processor
    // count. Otherwise factor x processors counts, but a product above 64 falls back to the
    // processor count: 16 x 8 = 128 gives 8, not 64. The result is then held to 1 to 64, so 96
    // processors give 64 and factor 0 gives 1.
    const Case cases[] = {
        {false, false, 4, 8, 1}, {true, true, 4, 8, 8},   {true, true, 1, 96, 64},
        {true, false, 4, 8, 32}, {true, false, 16, 8, 8}, {true, false, 1, 96, 64},
        {true, false, 8, 8, 64}, {true, false, 0, 8, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WantedBandCount(c.pool, c.cpuOnly, c.factor, c.processors), c.bands)
            << c.pool << c.cpuOnly << " factor " << c.factor << " x " << c.processors;
}

TEST(BandRenderProcess, PooledRenderEqualsOneBand) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    // The thin sizes leave one direction with a single line to split; the large one has odd sides,
    // so bands cannot all be equal multiples of 4.
    const int32_t sizes[][2] = {{1, 1}, {1, 777}, {777, 1}, {1921, 1081}};
    for (const auto& s : sizes) {
        for (bool columns : {false, true}) {
            BufferRenderer pooled(s[0], s[1], nullptr, false), single(s[0], s[1], nullptr, true);
            SimpleRenderProcess a(nullptr, &pooled, false, columns, 4, false);
            SimpleRenderProcess b(nullptr, &single, false, columns, 4, false);
            EXPECT_TRUE(a.UsesPool());
            EXPECT_FALSE(b.UsesPool());
            EXPECT_EQ(b.GetBandCount(), 1);
            a.Run(3, kRenderRects);
            b.Run(3, kRenderRects);
            ASSERT_EQ(pooled.pixels, single.pixels) << s[0] << "x" << s[1] << (columns ? " columns" : " rows");
            // Two equally wrong buffers would pass the comparison above, so the last pixel is also
            // checked against the formula, including the arg.
            EXPECT_EQ(pooled.pixels.back(), PixelAt(s[0] - 1, s[1] - 1) + 3);
            EXPECT_EQ(pooled.rects, a.GetBandCount());
            // Shifting a 64-bit value by 64 is undefined, so a full set of 64 bands needs its own
            // mask.
            EXPECT_EQ(pooled.jobBands, a.GetBandCount() == 64 ? ~0ull : (1ull << a.GetBandCount()) - 1);
        }
        // Row mode, with and without an arg.
        BufferRenderer pooled(s[0], s[1], nullptr, false), single(s[0], s[1], nullptr, true);
        SimpleRenderProcess a(nullptr, &pooled, true, false, 1, false);
        SimpleRenderProcess b(nullptr, &single, true, false, 1, false);
        // The default arguments must behave like the explicit arg 0 and kRenderLines of the next
        // call.
        a.Run();
        b.Run(0, kRenderLines);
        ASSERT_EQ(pooled.pixels, single.pixels) << s[0] << "x" << s[1] << " lines";
        EXPECT_EQ(pooled.lines, s[1]);
        EXPECT_EQ(pooled.argLines, 0);
        // The second run uses the same process, so its jobs must be fit for reuse; the nonzero arg
        // moves the rows to RenderLineWithArg.
        a.Run(5, kRenderLines);  // the job array is reused
        EXPECT_EQ(pooled.argLines, s[1]);
        EXPECT_EQ(pooled.pixels.front(), PixelAt(0, 0) + 5);
    }
}

// Writes PixelAt through a world's row pointers, which hide the row order.
class WorldRenderer : public SimpleMPRenderer {
public:
    // The width and height come from the world, which the test below checks before it renders.
    WorldRenderer(XGWorld* world, bool noMP) : SimpleMPRenderer(nullptr, world, nullptr, noMP) {}
    void RenderRect(const BandRect& r, int32_t, SimpleRenderLineSequence*) override {
        for (int32_t y = r.top; y < r.bottom; ++y) {
            Pixel* row = fWorld->GetRow(y).row;
            for (int32_t x = r.left; x < r.right; ++x) row[x] = MakePixel(x, y);
        }
    }
    static Pixel MakePixel(int32_t x, int32_t y) {
        Pixel p{};
        const uint32_t v = PixelAt(x, y);
        // Copies as many bytes as both types have. If Pixel is wider than 4 bytes the rest stays 0
        // from the initializer, which keeps the memcmp in the test reliable.
        std::memcpy(&p, &v, std::min(sizeof(p), sizeof(v)));
        return p;
    }
};

TEST(BandRenderProcess, PooledWorldRenderEqualsOneBandBottomUp) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 1}, {1, 777}, {777, 1}, {1921, 1081}};
    for (const auto& size : sizes)
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << (bottomUp ? " bottom-up" : ""));
        const int32_t w = size.width, h = size.height;
        XGWorld pooled(w, h), single(w, h);
        ASSERT_TRUE(pooled.HasPixels() && single.HasPixels());
        pooled.SetBottomUp(bottomUp);
        single.SetBottomUp(bottomUp);
        // Both worlds start from the same known contents, so leftover memory cannot decide the
        // comparison.
        pooled.Fill(0);
        single.Fill(0);
        WorldRenderer a(&pooled, false), b(&single, true);
        EXPECT_EQ(a.GetWidth(), w);
        EXPECT_EQ(a.GetHeight(), h);
        SimpleRenderProcess pa(nullptr, &a, false, false, 4, false), pb(nullptr, &b, false, false, 4, false);
        if (h >= 8) {
            // Without this, two one-band renders could match and prove nothing about the split.
            EXPECT_GT(pa.GetBandCount(), 1);
        }
        pa.Run(0, kRenderRects);
        pb.Run(0, kRenderRects);
        for (int32_t y = 0; y < h; ++y) {
            // Compares the w pixels by logical row, so neither the storage order nor bytes past
            // the row's end matter.
            ASSERT_EQ(std::memcmp(pooled.GetRow(y).row, single.GetRow(y).row, size_t(w) * sizeof(Pixel)), 0)
                << "row " << y;
            const Pixel expected = WorldRenderer::MakePixel(w - 1, y);
            ASSERT_EQ(std::memcmp(&pooled.GetRow(y).row[w - 1], &expected, sizeof(Pixel)), 0) << "row " << y;
        }
    }
}

TEST(BandRenderProcess, CancelBeforeRunSkipsEverything) {
    MPTestHost host;
    // Set before Run, so the check at its start sees it: no band is prepared and the job array is
    // not made, which is why GetJob gives null.
    host.cancel = true;
    BufferRenderer renderer(64, 64, &host, false);
    SimpleRenderProcess process(&host, &renderer, false, false, 4, false);
    process.Run(0, kRenderRects);
    EXPECT_TRUE(renderer.prepared.empty());
    EXPECT_EQ(renderer.rects, 0);
    EXPECT_EQ(process.GetJob(0), nullptr);
}

TEST(BandRenderProcess, AbortedRendererIsNotRun) {
    BufferRenderer renderer(64, 64, nullptr, false);
    // The renderer's own flag stops the run just as a host cancel does, here with no host at all.
    renderer.SetAbort(true);
    SimpleRenderProcess process(nullptr, &renderer, false, false, 4, false);
    process.Run(0, kRenderRects);
    EXPECT_TRUE(renderer.prepared.empty());
    EXPECT_EQ(renderer.rects, 0);
}

TEST(BandRenderProcess, HostDecidesMultiProcessing) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    BufferRenderer noHost(64, 64, nullptr, false);
    EXPECT_NE(noHost.GetPool(), nullptr);  // a null host allows multi-processing

    MPTestHost refusing;
    refusing.allowMP = false;
    BufferRenderer refused(64, 64, &refusing, false);
    // A refusing host leaves the renderer without a pool, and the process built on it then falls
    // back to one inline band.
    EXPECT_EQ(refused.GetPool(), nullptr);
    SimpleRenderProcess process(&refusing, &refused, false, false, 4, false);
    EXPECT_FALSE(process.UsesPool());
    EXPECT_EQ(process.GetBandCount(), 1);

    BufferRenderer flagged(64, 64, nullptr, true);
    EXPECT_EQ(flagged.GetPool(), nullptr);
    // This renderer does have a pool; the process's own last argument turns it off.
    SimpleRenderProcess noMP(nullptr, &noHost, false, false, 4, true);
    EXPECT_FALSE(noMP.UsesPool());
}

TEST(BandRenderProcess, ModesCallWhatTheySay) {
    MPTestHost host;
    for (bool pool : {false, true}) {
        // Mode 0 over columns visits every band (each polls for a cancel at
        // columns 0, 32, 64, 96) and renders nothing.
        BufferRenderer columns(100, 10, &host, !pool);
        SimpleRenderProcess process(&host, &columns, false, true, 4, false);
        // Both processes share the host, so the count is cleared to measure this run alone.
        host.pollCalls = 0;
        process.Run(7, kRenderLines);
        // The checks fall on fixed columns, so the total does not depend on how many bands share
        // the 100 columns.
        EXPECT_EQ(host.pollCalls, 1 + 4);  // the run's own check, then the bands'
        EXPECT_EQ(columns.lines + columns.argLines + columns.rects, 0);
        EXPECT_EQ(columns.prepared.size(), size_t(process.GetBandCount()));

        // Mode 1 only prepares the bands, in order.
        BufferRenderer rows(16, 40, &host, !pool);
        SimpleRenderProcess prepare(&host, &rows, false, false, 4, false);
        prepare.Run(0, kPrepareOnly);
        std::vector<int32_t> order;
        for (int32_t i = 0; i < prepare.GetBandCount(); ++i) order.push_back(i);
        // The order is exact with the pool as well, so preparation has to run band by band.
        EXPECT_EQ(rows.prepared, order);
        EXPECT_EQ(rows.lines + rows.argLines + rows.rects, 0);
    }
}

TEST(BandRenderProcess, CancelStopsRowBandsAtTheirNext32RowCheck) {
    // Inline, one band: rows 0..31 render, the check at row 32 stops it.
    class CancelAt32 : public MPTestHost {
    public:
        bool ReportProgress(int32_t done, int32_t total, bool force) override {
            // Poll 1 is the run's own check, poll 2 comes at row 0 and poll 3, at row 32, is the
            // first to answer with a cancel.
            return MPTestHost::ReportProgress(done, total, force) || pollCalls > 2;
        }
    } host;
    // Inline on purpose: with several bands polling, the number of finished rows would not be a
    // fixed 32.
    BufferRenderer renderer(8, 100, &host, true);
    SimpleRenderProcess process(&host, &renderer, false, false, 4, false);
    process.Run(0, kRenderLines);
    EXPECT_EQ(renderer.lines, 32);
    // A cancel in mid-run keeps the job array, with the stopped job marked, unlike an inline
    // error, which discards it.
    ASSERT_NE(process.GetJob(0), nullptr);
    EXPECT_TRUE(process.GetJob(0)->IsAborted());
}

TEST(BandRenderProcess, ErrorsInlinePropagateAndPooledStayInTheJob) {
    class Throwing : public BufferRenderer {
    public:
        using BufferRenderer::BufferRenderer;
        void RenderRect(const BandRect& r, int32_t, SimpleRenderLineSequence*) override {
            // Only the band starting at row 0 fails, so the other bands show whether an error
            // stays with its own job.
            if (r.top == 0) throw int32_t(42);
        }
    };
    Throwing inlineRenderer(8, 64, nullptr, true);
    SimpleRenderProcess inlineProcess(nullptr, &inlineRenderer, false, false, 4, false);
    EXPECT_THROW(inlineProcess.Run(0, kRenderRects), int32_t);
    EXPECT_EQ(inlineProcess.GetJob(0), nullptr);  // the job array was discarded

    // A return, not a skip, because the inline half has already been checked.
    if (!GetSharedMPPool()) return;
    Throwing pooledRenderer(8, 64, nullptr, false);
    SimpleRenderProcess pooled(nullptr, &pooledRenderer, false, false, 4, false);
    ASSERT_TRUE(pooled.UsesPool());
    // An exception on a pool thread cannot reach the caller, so Run returns normally and the code
    // is kept in the job; a caller has to ask each job for its error.
    EXPECT_NO_THROW(pooled.Run(0, kRenderRects));
    ASSERT_NE(pooled.GetJob(0), nullptr);
    EXPECT_EQ(pooled.GetJob(0)->GetError(), 42);
    EXPECT_EQ(pooled.GetJob(pooled.GetBandCount() - 1)->GetError(), 0);
}

TEST(BandRenderProcess, FailedPoolCycleIsAnErrorNotAPicture) {
    // The last PrepareBand makes the first submit fail; the run must not
    // return as if the frame had been rendered.
    class FailingSubmit : public BufferRenderer {
    public:
        using BufferRenderer::BufferRenderer;
        int32_t bands = 0;
        bool armed = true;
        void PrepareBand(int32_t band) override {
            // Fails a single post, and arming it in the last PrepareBand puts it right before the
            // first submit.
            if (armed && band == bands - 1) MPFailNextPostsForTesting(1);
        }
    };
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    FailingSubmit renderer(16, 256, nullptr, false);
    SimpleRenderProcess process(nullptr, &renderer, false, false, 4, false);
    ASSERT_TRUE(process.UsesPool());
    // The band count is known only once the process exists, so it is set here, before Run uses it.
    renderer.bands = process.GetBandCount();
    try {
        process.Run(0, kRenderRects);
        ADD_FAILURE() << "the failed cycle was not reported";
    } catch (int32_t code) {
        EXPECT_EQ(code, -108);
    }
    // The failure comes before any band starts, so nothing is drawn and the job array is gone.
    EXPECT_EQ(renderer.rects, 0);
    EXPECT_EQ(process.GetJob(0), nullptr);

    // The pool is fine afterwards.
    renderer.armed = false;
    process.Run(0, kRenderRects);
    // The first run drew no rectangle, so the count equals the bands of this run alone.
    EXPECT_EQ(renderer.rects, process.GetBandCount());
}

TEST(BandRenderProgress, CounterReportsPositionsAndThrowsOnCancel) {
    MPTestHost host;
    class Owner : public HostDependent {
    public:
        using HostDependent::HostDependent;
    } owner(&host);

    struct Recorder : MPTestHost {
        std::vector<std::pair<int32_t, int32_t>> calls;
        bool ReportProgress(int32_t done, int32_t total, bool force) override {
            calls.emplace_back(done, total);
            // Passes on the base answer, so recording does not change whether a cancel is seen.
            return MPTestHost::ReportProgress(done, total, force);
        }
    } recorder;
    Owner recorded(&recorder);

    // The two floats are the part of the whole progress this counter covers, and the last argument
    // is how many steps pass per report. Positions are on a scale of 10000, so 0.2 starts at 2000.
    ProgressCounter every(&recorded, 0.2f, 0.6f, 1);
    every.Step(5, 10);                 // (0.4 * 10000 / 10) * 5 + 2000
    every.Step(1, 4, 0.5f, 1.0f);      // lo 0.4, hi 0.6: (0.2 * 10000 / 4) + 4000
    every.Step(0, 0);                  // a plain cancel poll
    using P = std::pair<int32_t, int32_t>;
    EXPECT_EQ(recorder.calls, (std::vector<P>{{4000, 10000}, {4500, 10000}, {0, 0}}));

    recorder.calls.clear();
    ProgressCounter third(&recorded, 0.0f, 1.0f, 3);
    // With an interval of 3, the seventh step is not reported, so a caller cannot count on a final
    // report at the end of the range.
    for (int i = 1; i <= 7; ++i) third.Step(i, 7);
    ASSERT_EQ(recorder.calls.size(), 2u);  // steps 3 and 6
    EXPECT_EQ(recorder.calls[0].first, int32_t(10000.0f / 7.0f * 3.0f));

    ProgressCounter none(nullptr, 0.0f, 1.0f, 1);
    // A missing owner, like an owner without a host below, makes a step do nothing.
    EXPECT_NO_THROW(none.Step(1, 2));
    Owner hostless(nullptr);
    ProgressCounter noHost(&hostless, 0.0f, 1.0f, 1);
    EXPECT_NO_THROW(noHost.Step(1, 2));

    host.cancel = true;
    ProgressCounter cancelled(&owner, 0.0f, 1.0f, 1);
    try {
        cancelled.Step(1, 2);
        ADD_FAILURE() << "no cancel thrown";
    } catch (int32_t code) {
        // A cancel leaves Step as a thrown int32_t, so code between the step and its handler is
        // unwound and must clean up by destructors.
        EXPECT_EQ(code, 517);
    }
}
}  // namespace BandRendererTests
