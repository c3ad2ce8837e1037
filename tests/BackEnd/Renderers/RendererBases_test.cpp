// The XY params record, the generic band process, row routines, typed
// buffers, colour interpolation and the transform bases' geometry.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Renderers/RendererUtilities.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Classes/HLSColor.h"
#include "params/HostFake.h"

namespace RendererBasesTests {
namespace {

// Checks first that picture lines are shared out among threads with none lost or repeated, and
// then that small numeric routines give results worked out by hand. For the band process, a test
// pass goes to GenericXYProcess::Process, which calls its RenderRow, RenderColumn or RenderRect,
// possibly from several threads at once. The passes therefore count in atomics or take a lock, and
// the tests read the records after Process returns. The band tests share a fixture that fixes the
// processor count, so expected band numbers do not depend on the machine. The shape tests set key
// frame values by id and read back the crops, corners and shadow extents the renderer derives from
// them.
TEST(RowSlices, EveryRowOnceInSlicesThatShrinkTowardsTheEnd) {
    // One job taking every slice in turn: the slices follow one another
    // without a gap, start at an eighth of a thread's share, never grow,
    // and end at a quarter of that (or a single row).
    struct Case {
        int32_t height, threads, firstRows, lastRows;
    };
    // Worked example: 1080 rows on 9 threads are 120 rows a thread, an eighth of that is 15, and a
    // quarter of 15 truncates to 3. For 1081 rows on 2 threads, 1081 / 16 truncates to 67 and 67 /
    // 4 to 16. The 7 row case would come to 0, so it shows the floor of one row.
    for (const Case c : {Case{1080, 9, 15, 3}, Case{1081, 2, 67, 16}, Case{7, 9, 1, 1}, Case{1, 1, 1, 1},
                         Case{64, 2, 4, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.height << " rows, " << c.threads << " threads");
        for (const bool upwards : {false, true}) {
            RowSlices slices;
            slices.Plan(c.height, c.threads);
            std::vector<int32_t> rows;
            // Upward runs hand out the bottom row first, so y is mirrored here; both directions
            // must then record 0, 1, 2 and so on, and one comparison serves for both.
            slices.Run(upwards, [&](int32_t y) { rows.push_back(upwards ? c.height - 1 - y : y); });
            ASSERT_EQ(int32_t(rows.size()), c.height);
            for (int32_t i = 0; i < c.height; ++i) ASSERT_EQ(rows[size_t(i)], i);
            std::vector<int32_t> sizes;
            // The step reads the size pushed by the body just before it, so sizes is never empty
            // there. The last slice is cut to the rows that remain, as SliceRowsAt may answer more
            // than that.
            for (int32_t first = 0; first < c.height; first += sizes.back())
                sizes.push_back(std::min(slices.SliceRowsAt(first), c.height - first));
            EXPECT_EQ(sizes.front(), std::min(c.firstRows, c.height));
            for (size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i], sizes[i - 1]) << i;
            EXPECT_LE(sizes.back(), c.lastRows);
            // Asks for the uncut size at the very last row, so it holds the exact quarter, where
            // the check above only sets an upper limit on a slice that may have been cut short.
            if (c.height >= 64) {
                EXPECT_EQ(slices.SliceRowsAt(c.height - 1), c.lastRows);
            }
        }
    }
}

// Slices of set sizes taken one by one: on one thread they tile the rows in
// rising slices of at most `most` rows, never longer than the one before,
// none below `least` but the very last; taken by many threads at once, every
// row goes to exactly one of them.
TEST(RowSlices, SetSizesTakenByAnyThreadHandEveryRowOutOnce) {
    struct Case {
        int32_t count, threads, most, least;
    };
    // Two odd cases: with most 3 and least 5 the limits contradict each other and most wins, so 7
    // rows go out as 3, 3, 1; with 0 rows the first Take must already return false.
    for (const Case c : {Case{1080, 9, 32, 2}, Case{53, 9, 32, 2}, Case{1, 4, 32, 2}, Case{7, 1, 3, 5},
                         Case{0, 9, 32, 2}, Case{1000, 64, 16, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.count << " rows, " << c.threads << " threads");
        RowSlices slices;
        slices.Plan(c.count, c.threads, c.most, c.least);
        // last starts at the full row count because the first slice has no earlier one to be
        // compared with; after that it holds the previous slice's size and so enforces that sizes
        // never rise.
        int32_t first = -1, end = -1, at = 0, last = c.count;
        const int32_t least = std::min(c.least, c.most);
        while (slices.Take(first, end)) {
            ASSERT_EQ(first, at);
            ASSERT_GT(end, first);
            ASSERT_LE(end - first, std::min(c.most, last)) << first;
            // The slice that reaches the end is exempt from the lower limit, since it takes
            // whatever is left.
            if (end < c.count) {
                ASSERT_GE(end - first, least) << first;
            }
            last = end - first, at = end;
        }
        EXPECT_EQ(at, c.count);
        // A further Take after the rows have run out must keep returning false, because every
        // thread of a pass ends its loop by making such a call.
        EXPECT_FALSE(slices.Take(first, end));
    }
    // Sixteen threads at once on a long pass.
    const int32_t count = 20000;
    RowSlices slices;
    slices.Plan(count, 16, 8, 1);
    // One counter per row, so a row handed out twice shows as 2 and a lost one as 0.
    std::vector<std::atomic<int32_t>> taken(count);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            int32_t first = 0, end = 0;
            // Each thread keeps its own first and end; the slices object is the only thing they
            // compete for. Relaxed increments are enough, because the counts are read only after
            // the joins, which order them before the reads.
            while (slices.Take(first, end))
                for (int32_t y = first; y < end; ++y) taken[size_t(y)].fetch_add(1, std::memory_order_relaxed);
        });
    for (std::thread& t : threads) t.join();
    for (int32_t y = 0; y < count; ++y) ASSERT_EQ(taken[size_t(y)].load(), 1) << y;
}

TEST(GenericXYParams, ScalesFromDownsampleAspectAndFields) {
    // The arguments are the horizontal fraction 1/2, the vertical fraction 1/4, the pixel aspect
    // and the field scale. Scale X is 0.5 / 0.9, with inverse 1.8; scale Y is 0.25 x 0.5 = 0.125,
    // with inverse 8. Aspect touches only X and the field scale only Y.
    const BaseGenericXYParams p(1, 2, 1, 4, 0.9f, 0.5f);
    EXPECT_FLOAT_EQ(p.fDownsampleX, 0.5f);
    EXPECT_FLOAT_EQ(p.fDownsampleY, 0.25f);
    EXPECT_FLOAT_EQ(p.fInvPixelAspect, 1.0f / 0.9f);
    EXPECT_FLOAT_EQ(p.fFieldScale, 0.5f);
    EXPECT_FLOAT_EQ(p.fScaleX, 0.5f / 0.9f);
    EXPECT_FLOAT_EQ(p.fScaleY, 0.125f);
    EXPECT_FLOAT_EQ(p.fInvScaleX, 1.8f);
    EXPECT_FLOAT_EQ(p.fInvScaleY, 8.0f);

    // Zero terms and a zero aspect count as 1 instead of dividing by zero.
    const BaseGenericXYParams z(1, 0, 0, 3, 0.0f, 1.0f);
    // X has a zero denominator and Y a zero numerator: 1/0 and 0/3 both have to come out as 1.
    EXPECT_EQ(z.fScaleX, 1.0f);
    EXPECT_EQ(z.fScaleY, 1.0f);
    EXPECT_EQ(z.fInvScaleX, 1.0f);

    FakeHost host;
    host.hasFractions = true;
    // The same order as in the constructor above: X is 1/3 and Y is 1/2. Rendering fields halves Y
    // again, which gives the 0.25 expected below.
    host.downsample[0] = 1, host.downsample[1] = 3, host.downsample[2] = 1, host.downsample[3] = 2;
    host.renderingFields = true;
    host.frameWidth = 720, host.frameHeight = 480;  // pixel aspect 0.8888889
    const BaseGenericXYParams h(host);
    EXPECT_FLOAT_EQ(h.fDownsampleX, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(h.fScaleY, 0.25f);
    EXPECT_FLOAT_EQ(h.fInvPixelAspect, 1.0f / host.GetPixelAspect());
}

// Records every row, column and rectangle it is given.
class RecordingPass : public BaseGenericXYPass {
public:
    // lines must be the number of rows for a row pass or of columns for a column pass, since both
    // count into the same visits by index without a bounds check. Rectangle passes do not use
    // visits and give 0.
    RecordingPass(Host* host, XGWorld* world, int32_t lines)
        : BaseGenericXYPass(host, nullptr, world), visits(size_t(lines)) {}
    void RenderRow(int32_t row, int32_t) override { ++visits[size_t(row)]; }
    void RenderColumn(int32_t column, int32_t) override { ++visits[size_t(column)]; }
    void RenderRect(const Rect& r, int32_t band) override {
        // Bands may run at the same time and push_back can move the whole vector, so the
        // rectangles need a lock where the per-line atomics do not.
        std::lock_guard<std::mutex> lock(mutex);
        rects.push_back({band, r});
    }
    std::vector<std::atomic<int>> visits;
    std::mutex mutex;
    std::vector<std::pair<int32_t, Rect>> rects;
};

class GenericXYProcessTest : public ::testing::Test {
protected:
    // Eight processors are assumed whatever the machine has; the expected 16 and 8 bands in
    // BandCounts follow from this number.
    void SetUp() override { SetProcessorCountOverride(8); }
    // Put back to 0 so that the eight do not carry over into tests outside this fixture.
    void TearDown() override { SetProcessorCountOverride(0); }
    MPTestHost host;
};

TEST_F(GenericXYProcessTest, BandCounts) {
    XGWorld world(50, 300);
    // Without a pool the counts below cannot be reached, so the test is skipped instead of
    // failing.
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    GenericXYProcess three(&host, nullptr, &world, false, 3);
    GenericXYProcess deflt(&host, nullptr, &world, false, 0);
    GenericXYProcess cpu(&host, nullptr, &world, true, 0);
    EXPECT_EQ(three.GetWantedBands(), 3);
    // A band count of 0 asks for the default, two bands for each of the 8 processors; with the
    // flag set to true it is one for each. An explicit count, such as the 3 above, is taken as it
    // stands.
    EXPECT_EQ(deflt.GetWantedBands(), 16);
    EXPECT_EQ(cpu.GetWantedBands(), 8);
    // A host that does not allow multiprocessing overrides even an explicit request: one band and
    // no pool, although 3 are asked for.
    host.allowMP = false;
    GenericXYProcess none(&host, nullptr, &world, false, 3);
    EXPECT_FALSE(none.UsesPool());
    EXPECT_EQ(none.GetWantedBands(), 1);
}

TEST_F(GenericXYProcessTest, EveryModeVisitsEveryLineOnce) {
    // Neither size divides evenly by the 16 default bands: 203 = 12 x 16 + 11 and 37 = 2 x 16 + 5.
    // Bands of unequal size are therefore covered in both directions.
    XGWorld world(37, 203);
    for (bool mp : {true, false}) {
        host.allowMP = mp;
        for (int32_t mode : {kXYRows, kXYColumns}) {
            const int32_t lines = mode == kXYRows ? 203 : 37;
            RecordingPass pass(&host, &world, lines);
            GenericXYProcess process(&host, nullptr, &world, false, 0);
            process.Process(&pass, mode);
            for (int32_t i = 0; i < lines; ++i) EXPECT_EQ(pass.visits[size_t(i)].load(), 1) << mode << " " << i;
            EXPECT_FALSE(process.IsAborted());
        }
        for (int32_t mode : {kXYRowRects, kXYColumnRects}) {
            RecordingPass pass(&host, &world, 0);
            GenericXYProcess process(&host, nullptr, &world, false, 0);
            process.Process(&pass, mode);
            std::vector<int> covered(mode == kXYRowRects ? 203 : 37);
            // Bands can finish in any order, so the rectangles are not compared in sequence; each
            // must span the full other dimension, and together they must cover every line once.
            for (auto& [band, r] : pass.rects) {
                if (mode == kXYRowRects) {
                    EXPECT_EQ(r.left, 0);
                    EXPECT_EQ(r.right, 37);
                    for (int i = r.top; i < r.bottom; ++i) ++covered[size_t(i)];
                } else {
                    EXPECT_EQ(r.top, 0);
                    EXPECT_EQ(r.bottom, 203);
                    for (int i = r.left; i < r.right; ++i) ++covered[size_t(i)];
                }
            }
            for (int c : covered) EXPECT_EQ(c, 1);
        }
    }
}

// Records the order of the rows each band is given.
class OrderPass : public BaseGenericXYPass {
public:
    OrderPass(XGWorld* world, bool anyOrder) : BaseGenericXYPass(nullptr, nullptr, world) {
        // Declares that the rows do not depend on one another, which lets the process choose their
        // direction; without it they must come in picture order.
        if (anyOrder) SetRowsInAnyOrder();
    }
    void RenderRow(int32_t row, int32_t band) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Rows are kept by band, because rows of different bands interleave freely and only the
        // order inside one band means anything. The lock also covers the map, as operator[]
        // inserts the band on first use.
        rows[band].push_back(row);
    }
    std::mutex mutex;
    std::map<int32_t, std::vector<int32_t>> rows;
};

// Independent rows go in memory order: bottom to top in every band of a
// bottom-up world, top to bottom otherwise; rows that depend on each other
// keep picture order.  A process runs again with the same jobs.
TEST_F(GenericXYProcessTest, IndependentRowsGoInMemoryOrder) {
    for (bool mp : {false, true}) {
        host.allowMP = mp;
        for (bool bottomUp : {true, false}) {
            XGWorld world(9, 70);
            world.SetBottomUp(bottomUp);
            ASSERT_EQ(world.IsBottomUp(), bottomUp);
            for (bool anyOrder : {true, false}) {
                OrderPass pass(&world, anyOrder);
                // Four bands over 70 rows are uneven when the pool is used; without
                // multiprocessing there is a single band and the count of 0 makes no difference.
                GenericXYProcess process(&host, nullptr, &world, false, mp ? 4 : 0);
                // The second round uses the same process object, so state left over from the first
                // run would show up as missing, repeated or wrongly ordered rows.
                for (int run = 0; run < 2; ++run) {
                    pass.rows.clear();
                    process.Process(&pass, kXYRows);
                    // A band enters the map only when it renders a row, so this also demands that
                    // no band is empty.
                    ASSERT_EQ(pass.rows.size(), size_t(process.GetBandCount()));
                    std::vector<int> seen(70);
                    for (auto& [band, rows] : pass.rows) {
                        // GetLastLine is inclusive, hence the + 1 in the expected size.
                        const int32_t first = process.GetFirstLine(band), last = process.GetLastLine(band);
                        ASSERT_EQ(rows.size(), size_t(last - first + 1)) << band;
                        // Only independent rows in a bottom-up world run backwards. In a single
                        // band of 0 to 69 the first row is then 69; in the other three
                        // combinations it is 0.
                        const bool descending = anyOrder && bottomUp;
                        for (size_t i = 0; i < rows.size(); ++i) {
                            EXPECT_EQ(rows[i], descending ? last - int32_t(i) : first + int32_t(i))
                                << "mp " << mp << " bottom-up " << bottomUp << " any order " << anyOrder;
                            ++seen[size_t(rows[i])];
                        }
                    }
                    for (int n : seen) EXPECT_EQ(n, 1);
                }
            }
        }
    }
}

// One process over a world that grows and shrinks between passes: the kept
// band jobs are enough or are replaced, and every row is visited once.
TEST_F(GenericXYProcessTest, KeptJobsFollowTheBandCount) {
    XGWorld world(5, 6);
    GenericXYProcess process(&host, nullptr, &world, false, 0);
    // 300 rows can fill the default 16 bands, while 6 and 9 rows cannot give each band a row, so
    // the number of bands has reason to go up, down and up again on the same process.
    for (const int32_t height : {6, 300, 9, 300}) {
        ASSERT_TRUE(world.AllocateSize(5, height, false));
        // Made anew for each height, because its counters are sized once, in the constructor.
        RecordingPass pass(&host, &world, height);
        process.Process(&pass, kXYRows);
        EXPECT_GE(process.GetBandCount(), 1);
        for (int32_t i = 0; i < height; ++i) EXPECT_EQ(pass.visits[size_t(i)].load(), 1) << height << " " << i;
    }
}

TEST_F(GenericXYProcessTest, ColumnRectanglesOfFourBands) {
    XGWorld world(100, 30);
    RecordingPass pass(&host, &world, 0);
    GenericXYProcess process(&host, nullptr, &world, false, 4);
    if (!process.UsesPool()) GTEST_SKIP() << "no pool on this machine";
    process.Process(&pass, kXYColumnRects);
    // Sorted by band number first, since the rectangles were recorded in the order the bands
    // happened to run.
    std::sort(pass.rects.begin(), pass.rects.end(), [](auto& a, auto& b) { return a.first < b.first; });
    ASSERT_EQ(pass.rects.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pass.rects[size_t(i)].first, i);
        // 100 columns in 4 bands are 25 each, and MakeRect takes top, left, bottom, right: band 1
        // is columns 25 to 49 over all 30 rows.
        EXPECT_EQ(pass.rects[size_t(i)].second, MakeRect(0, int16_t(25 * i), 30, int16_t(25 * i + 25)));
    }
}

TEST_F(GenericXYProcessTest, CancelStopsBeforeAnythingAndInlineBandsEvery32Lines) {
    XGWorld world(10, 100);
    host.cancel = true;
    RecordingPass pass(&host, &world, 100);
    GenericXYProcess process(&host, nullptr, &world, false, 0);
    process.Process(&pass, kXYRows);
    for (auto& v : pass.visits) EXPECT_EQ(v.load(), 0);

    // A host that starts cancelling during the run stops an inline band at
    // its next multiple of 32.
    class LateCancel : public MPTestHost {
    public:
        bool ReportProgress(int32_t d, int32_t t, bool f) override {
            // The first two calls answer as the base host does and the third reports a cancel. The
            // 32 rows expected below depend on that count: if the process reported progress more
            // or less often before row 32, the number would change.
            return ++calls > 2 || MPTestHost::ReportProgress(d, t, f);
        }
        int calls = 0;
    } late;
    // Without multiprocessing there is one band on the calling thread, which makes the number of
    // rows rendered before the cancel exact.
    late.allowMP = false;
    RecordingPass pass2(&late, &world, 100);
    GenericXYProcess inlineProcess(&late, nullptr, &world, false, 0);
    inlineProcess.Process(&pass2, kXYRows);
    EXPECT_TRUE(inlineProcess.IsAborted());
    int rendered = 0;
    for (auto& v : pass2.visits) rendered += v.load();
    EXPECT_EQ(rendered, 32);  // rows 0..31, then the check at row 32 cancels
}

TEST(RendererRows, RowRoutines) {
    // Pixel32 is initialised as blue, green, red, alpha, so the first pixel's red is 30. The three
    // alphas cover opaque, partial and clear.
    const Pixel32 src[3] = {{10, 20, 30, 255}, {100, 200, 250, 128}, {1, 2, 3, 0}};
    Pixel32 dst[3];
    // A scale of 128 halves the colours: 100, 200, 250 become 50, 100, 125, and alpha stays at
    // 128.
    ScaleRowRGB(src, dst, 3, 128);
    EXPECT_EQ(dst[1].b, 50);
    EXPECT_EQ(dst[1].g, 100);
    EXPECT_EQ(dst[1].r, 125);
    EXPECT_EQ(dst[1].a, 128);
    CopyRowClearAlpha(src, dst, 3);
    EXPECT_EQ(dst[0].r, 30);
    EXPECT_EQ(dst[0].a, 0);
    {
        // Rows long enough for whole vectors and a tail, apart and in place.
        Pixel32 row[11], copy[11];
        // Alpha runs from 5 to 235 and is never 0, so a pixel that the clearing skipped cannot
        // pass unnoticed.
        for (int i = 0; i < 11; ++i) row[i] = Pixel32{uint8_t(i * 20), uint8_t(i * 7 + 1), uint8_t(250 - i), uint8_t(i * 23 + 5)};
        CopyRowClearAlpha(row, copy, 11);
        const auto same = [](const Pixel32& p, const Pixel32& q) {
            return p.b == q.b && p.g == q.g && p.r == q.r && p.a == q.a;
        };
        for (int i = 0; i < 11; ++i) EXPECT_TRUE(same(copy[i], Pixel32{row[i].b, row[i].g, row[i].r, 0})) << i;
        // Source and destination are the same row here. The result is compared with the earlier
        // separate copy, because the original alphas are gone afterwards.
        CopyRowClearAlpha(row, row, 11);
        for (int i = 0; i < 11; ++i) EXPECT_TRUE(same(row[i], copy[i])) << i;
    }
    // The destination comes first here, unlike in the calls around it. dst had alpha 0 from the
    // clearing copy, so the 128 below can only come from src[1], while the colours turn to 0.
    FillRowKeepAlpha(dst, src, 3);
    EXPECT_EQ(dst[1].b + dst[1].g + dst[1].r, 0);
    EXPECT_EQ(dst[1].a, 128);
    CopyPixels(src, dst, 3);
    Pixel32 alphaRow[3] = {{0, 0, 0, 255}, {0, 0, 0, 200}, {0, 0, 0, 255}};
    MultiplyRowAlpha(alphaRow, dst, 3);
    EXPECT_EQ(dst[0].a, 255);
    // 128 x 200 / 255 is 100.39, truncated to 100. Opaque times opaque has to stay exactly 255.
    EXPECT_EQ(dst[1].a, 128 * 200 / 255);
    EXPECT_EQ(dst[2].a, 0);
    // 512 would push alpha 255 past a byte, so the result is held at 255; 128 halves alpha 128 to
    // 64; the negative weight meets an alpha of 0 and must leave 0, not wrap round.
    const int32_t weights[3] = {512, 128, -5};
    // Restores the source alphas, which the multiplication above has changed.
    CopyPixels(src, dst, 3);
    ScaleRowAlphaByWeights(dst, weights, 3);
    EXPECT_EQ(dst[0].a, 255);
    EXPECT_EQ(dst[1].a, 64);
    EXPECT_EQ(dst[2].a, 0);
    // Only the first two pixels are set; the third keeps its 0 and shows that the count is
    // respected.
    SetRowAlpha(dst, 7, 2);
    EXPECT_EQ(dst[1].a, 7);
    EXPECT_EQ(dst[2].a, 0);
    // The fourth word lies beyond the count of 3 and must keep its 1.
    uint32_t words[4] = {1, 1, 1, 1};
    FillWords(words, 0xAABBCCDDu, 3);
    EXPECT_EQ(words[2], 0xAABBCCDDu);
    EXPECT_EQ(words[3], 1u);
    // A count of 0 or less does nothing.
    CopyPixels(src, dst, -1);
    ClearRowAlpha(dst, 0);
    // Still the 7 from SetRowAlpha: a copy would have brought back 255 and a clear would have left
    // 0.
    EXPECT_EQ(dst[0].a, 7);
}

TEST(RendererBuffers, AllocateFillsPixelsAndReportsFailure) {
    PixBuffer pixels;
    ASSERT_TRUE(pixels.Allocate(5));
    EXPECT_EQ(pixels.GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
        // A new pixel buffer is opaque black, not all zero bytes.
        EXPECT_EQ(pixels[i].b + pixels[i].g + pixels[i].r, 0);
        EXPECT_EQ(pixels[i].a, 255);
    }
    FloatBuffer floats;
    EXPECT_FALSE(floats.Allocate(-3));
    EXPECT_EQ(floats.GetData(), nullptr);
    // The count keeps the requested -3 even though the allocation failed, so callers must go by
    // the return value or the data pointer and not by the count.
    EXPECT_EQ(floats.GetCount(), -3);
    SInt32Buffer ints;
    // Zero elements count as success, unlike a negative number.
    EXPECT_TRUE(ints.Allocate(0));
    EXPECT_EQ(ints.GetCount(), 0);
}

TEST(RendererMath, FloorToInt) {
    // Truncation would turn -1.5 into -1 and -0.2 into 0, so these two tell floor from a plain
    // cast; -2 and 5 check that whole numbers are not moved down by one.
    const struct {
        float x;
        int32_t want;
    } cases[] = {{-1.5f, -2}, {-2.0f, -2}, {2.7f, 2}, {0.0f, 0}, {-0.2f, -1}, {5.0f, 5}};
    for (auto c : cases) EXPECT_EQ(FloorToInt(c.x), c.want) << c.x;
}

// Takes the channels in red, green, blue order and stores them in Pixel32's blue, green, red
// order, so the colours below read naturally.
Pixel32 Rgb(int r, int g, int b, int a = 255) { return Pixel32{uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(a)}; }

void ExpectRgb(const Pixel32& p, int r, int g, int b, int a) {
    EXPECT_EQ(p.r, r);
    EXPECT_EQ(p.g, g);
    EXPECT_EQ(p.b, b);
    EXPECT_EQ(p.a, a);
}

TEST(Interpolation, HLSConversions) {
    HLSColor c;
    // Worked through: the maximum is 200 and the minimum 100, so lightness is their mean, 150.
    // Blue is largest, so hue is 240 + 60 x (100 - 150) / 100 = 210. The two add up to more than
    // 255, so saturation is 100 / (510 - 300) = 0.476.
    RGBToHLS(c, Rgb(100, 150, 200));
    EXPECT_FLOAT_EQ(c.hue, 210.0f);
    EXPECT_FLOAT_EQ(c.saturation, 0.47619048f);
    EXPECT_FLOAT_EQ(c.lightness, 150.0f);
    Pixel32 back;
    c.ToRGB(back);
    ExpectRgb(back, 99, 150, 200, 255);  // the way back truncates
    RGBToHLS(c, Rgb(255, 0, 255));
    // Red and blue tie for the maximum and red wins: 60 x (0 - 255) / 255 = -60. The hue is left
    // negative here and not wrapped to 300.
    EXPECT_FLOAT_EQ(c.hue, -60.0f);
    RGBToHLS(c, Rgb(255, 128, 0));
    EXPECT_FLOAT_EQ(c.hue, 30.117647f);
    RGBToHLS(c, Rgb(200, 100, 50, 77));
    EXPECT_FLOAT_EQ(c.hue, 20.0f);
    // 200 + 50 is not above 255, so the darker form applies: 150 / 250 = 0.6.
    EXPECT_FLOAT_EQ(c.saturation, 0.6f);
    c.ToRGB(back);
    ExpectRgb(back, 200, 100, 50, 77);
    RGBToHLS(c, Rgb(128, 128, 128));
    EXPECT_EQ(c.saturation, 0.0f);
    c.ToRGB(back);
    ExpectRgb(back, 128, 128, 128, 255);
    // Hues outside 0..360 wrap.
    EXPECT_EQ(HLSHueToChannel(0.0f, 255.0f, 400.0f), HLSHueToChannel(0.0f, 255.0f, 40.0f));
    EXPECT_EQ(HLSHueToChannel(0.0f, 255.0f, -300.0f), HLSHueToChannel(0.0f, 255.0f, 60.0f));
    // The saturation scaled to a byte and rounded: 0.6 x 255 = 153, and for the next colour 20 /
    // 40 x 255 = 127.5 gives 128.
    EXPECT_EQ(GetPixelSaturation(Rgb(200, 100, 50)), 153);
    EXPECT_EQ(GetPixelSaturation(Rgb(10, 20, 30)), 128);
    EXPECT_EQ(GetPixelSaturation(Rgb(255, 0, 9)), 255);
}

TEST(Interpolation, RgbHlsHsv) {
    Pixel32 out;
    InterpolateColor(out, 0.5f, Rgb(30, 20, 10, 255), Rgb(0, 41, 20, 0), kInterpolateRGB);
    // Halves round up in RGB: green is (20 + 41) / 2 = 30.5, giving 31, and alpha 127.5 gives 128.
    ExpectRgb(out, 15, 31, 15, 128);
    InterpolateColor(out, 0.3f, Rgb(0, 0, 0, 0), Rgb(255, 255, 255, 255), 7);  // unknown space: RGB
    ExpectRgb(out, 77, 77, 77, 77);

    // Hues -12 and 12 meet at red; hues 287 and 9.4 go the short way through
    // magenta (the long way would pass green).
    InterpolateColor(out, 0.5f, Rgb(255, 0, 51), Rgb(255, 51, 0), kInterpolateHLS);
    ExpectRgb(out, 255, 0, 0, 255);
    InterpolateColor(out, 0.5f, Rgb(200, 0, 255, 10), Rgb(255, 40, 0, 10), kInterpolateHLS);
    // 9.41 is taken as 369.41, whose mean with 287.06 is 328.24. That lies 31.76 degrees before
    // red, so blue is 255 x 31.76 / 60 = 135.
    ExpectRgb(out, 255, 0, 135, 255);

    InterpolateColor(out, 0.5f, Rgb(255, 0, 51), Rgb(255, 51, 0), kInterpolateHSV);
    ExpectRgb(out, 255, 0, 0, 255);
    // HSV hue counts in sixths of the circle: red is 0 or 6, green 2, blue 4. A quarter of the way
    // from 6 to 4 is 5.5, where blue is 127.5 and truncates to 127.
    InterpolateColor(out, 0.25f, Rgb(255, 0, 0), Rgb(0, 0, 255), kInterpolateHSV);  // 6 -> 4 the short way
    ExpectRgb(out, 255, 0, 127, 255);
    InterpolateColor(out, 0.5f, Rgb(0, 0, 255), Rgb(0, 255, 0), kInterpolateHSV);
    ExpectRgb(out, 0, 255, 255, 255);

    const HSVColor hsv = RGBToHSV(Rgb(200, 100, 50, 9));
    // (100 - 50) / 150 gives the hue in sixths and 150 / 200 the saturation. The value stays on
    // the 0 to 255 scale, unlike the saturation.
    EXPECT_FLOAT_EQ(hsv.hue, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(hsv.saturation, 0.75f);
    EXPECT_EQ(hsv.value, 200.0f);
    hsv.ToRGB(out);
    ExpectRgb(out, 200, 100, 50, 9);
    // Only alpha is set, so this also relies on a default HSVColor being black.
    HSVColor black;
    black.alpha = 40;
    black.ToRGB(out);
    ExpectRgb(out, 0, 0, 0, 40);
}

// ---------------------------------------------------------------- shape geometry

constexpr int32_t kShapeFilter = 7;

class ShapeRendererTest : public ::testing::Test {
protected:
    FakeHost host;
    // Declared after host because it takes the host's address, and members are built in
    // declaration order.
    KeyFrame kf{kShapeFilter, &host};
    XGWorld world{40, 30};
    void Set(uint32_t id, float v) { kf.SetFloat(id, v); }
};

TEST_F(ShapeRendererTest, CropAndCorners) {
    Set(kShapeCropLeftId, 0.1f);
    Set(kShapeCropTopId, 0.25f);
    Set(kShapeCropRightId, 0.05f);
    Set(kShapeCropBottomId, 0.0f);
    BaseShapeRenderer r(&host, &kf, &world);
    // 35 wide and 30 high, while the world is 40 wide: the crop fractions apply to the rectangle
    // given, so left is 35 x 0.1 = 3.5, not 4.
    const Rect rect = MakeRect(0, 0, 30, 35);
    EXPECT_EQ(r.CropRect(rect), MakeRect(7, 3, 30, 34));  // 3.5 and 1.75 and 7.5 truncated
    ShapeRect fine;
    r.ApplyCrop(rect, fine);
    EXPECT_FLOAT_EQ(fine.left, 3.5f);
    EXPECT_FLOAT_EQ(fine.top, 7.5f);
    EXPECT_FLOAT_EQ(fine.right, 33.25f);
    EXPECT_FLOAT_EQ(fine.bottom, 30.0f);

    ShapePoint c[4];
    // The second size is centred in the first: 50 rows in 100 leave 25 above, 100 columns in 200
    // leave 50 on the left. The corners run clockwise from top left, so c[2] is bottom right at
    // 75, 150.
    r.CornerPoints(c, MakeRect(0, 0, 100, 200), MakeRect(0, 0, 50, 100), 0);
    EXPECT_FLOAT_EQ(c[0].v, 25.0f);
    EXPECT_FLOAT_EQ(c[0].h, 50.0f);
    EXPECT_FLOAT_EQ(c[2].v, 75.0f);
    EXPECT_FLOAT_EQ(c[2].h, 150.0f);
    r.CornerPoints(c, MakeRect(0, 0, 100, 200), MakeRect(0, 0, 50, 100), kCornerCrop);
    EXPECT_FLOAT_EQ(c[0].h, 60.0f);   // + trunc(100 x 0.1)
    EXPECT_FLOAT_EQ(c[1].h, 145.0f);  // - trunc(100 x 0.05)
    EXPECT_FLOAT_EQ(c[0].v, 37.0f);   // + trunc(50 x 0.25 = 12.5)
    r.CornerPoints(c, MakeRect(0, 0, 100, 200), MakeRect(0, 0, 50, 100), kCornerCrop | kCornerFractionalCrop);
    // With the fractional flag the 12.5 is kept whole, giving 25 + 12.5; the bottom crop is 0, so
    // c[3] stays at 75.
    EXPECT_FLOAT_EQ(c[0].v, 37.5f);
    EXPECT_FLOAT_EQ(c[3].v, 75.0f);
    EXPECT_FLOAT_EQ(c[3].h, 60.0f);
}

TEST_F(ShapeRendererTest, ShadowCornerOrders) {
    BaseShapeRenderer r(&host, &kf, &world);
    const Rect rect = MakeRect(10, 20, 30, 60);
    // Points are given as v, h, clockwise from the top left. Orientation 1 swaps left and right, 2
    // swaps top and bottom, 3 does both, and 4 and 5 shift the order by one corner either way; 9
    // is out of range and acts as 0.
    const ShapePoint A{10, 20}, B{10, 60}, C{30, 60}, D{30, 20};
    const struct {
        int32_t orientation;
        ShapePoint want[4];
    } cases[] = {{0, {A, B, C, D}}, {1, {B, A, D, C}}, {2, {D, C, B, A}}, {3, {C, D, A, B}},
                 {4, {D, A, B, C}}, {5, {B, C, D, A}}, {9, {A, B, C, D}}};
    for (const auto& k : cases) {
        ShapePoint got[4];
        r.ShadowCorners(rect, got, k.orientation);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i].v, k.want[i].v) << k.orientation << " " << i;
            EXPECT_EQ(got[i].h, k.want[i].h) << k.orientation << " " << i;
        }
    }
}

TEST_F(ShapeRendererTest, ResamplingShadowAndBounds) {
    host.hasFractions = true;  // horizontal downsample 1/1
    BaseShapeRenderer r(&host, &kf, &world);
    // A 20 x 20 square at whole positions, matching the source size: the one case here that can be
    // copied pixel for pixel. Each case after it breaks one condition: a half pixel position, a
    // source one pixel larger, a sloping top edge.
    const ShapePoint same[4] = {{5, 10}, {5, 30}, {25, 30}, {25, 10}};
    EXPECT_FALSE(r.NeedsResampling(same, ShapeRect{0, 0, 20, 20}));
    const ShapePoint fraction[4] = {{5.5f, 10}, {5.5f, 30}, {25.5f, 30}, {25.5f, 10}};
    EXPECT_TRUE(r.NeedsResampling(fraction, ShapeRect{0, 0, 20, 20}));
    EXPECT_TRUE(r.NeedsResampling(same, ShapeRect{0, 0, 20, 21}));
    const ShapePoint turned[4] = {{5, 10}, {6, 30}, {25, 30}, {25, 10}};
    EXPECT_TRUE(r.NeedsResampling(turned, ShapeRect{0, 0, 20, 20}));

    // The renderer was built before the shadow values were set, yet its answers follow each
    // change, so HasShadow reads the key frame at every call.
    EXPECT_FALSE(r.HasShadow());
    Set(kShapeShadowEnableAId, 1);
    Set(kShapeShadowEnableBId, 1);
    Set(kShapeShadowOpacityId, 50);
    Set(kShapeShadowDistanceId, 10);
    Set(kShapeShadowAngleId, 90);
    EXPECT_TRUE(r.HasShadow());
    // The off switch wins over both enables, opacity and distance.
    Set(kShapeShadowOffId, 1);
    EXPECT_FALSE(r.HasShadow());

    // Extents and offsets are refreshed by this call and must be updated again after a change, as
    // is done below for fields. It computes them although the shadow is switched off at this
    // point.
    r.UpdateShadowExtent();
    EXPECT_NEAR(r.GetShadowExtentV(), 10.0f, 1e-4);
    EXPECT_NEAR(r.GetShadowExtentH(), 0.0f, 1e-4);
    // The offset has the opposite sign to the extent: 10 against -10.
    EXPECT_EQ(r.GetShadowOffsetV(), -10);
    EXPECT_EQ(r.GetShadowOffsetH(), 0);  // cos 90 is a tiny negative or positive number
    EXPECT_EQ(r.GetShadowBounds(), MakeRect(0, 0, 41, 41));  // 30 + ceil(10.001), 40 + ceil(0.001)

    host.renderingFields = true;  // the vertical offset halves on fields
    r.UpdateShadowExtent();
    EXPECT_NEAR(r.GetShadowExtentV(), 5.0f, 1e-4);
}

}  // namespace
}  // namespace RendererBasesTests
