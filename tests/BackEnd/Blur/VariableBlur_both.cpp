// Variable-radius box and triangle blurs read from summed-area tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/Blur/VariableBlur.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "platform/KernelPath.h"

namespace VariableBlurTests {
namespace {

using worldtest::At;
using worldtest::Px8;
using worldtest::Same;
using Tables = VariablePWBlur::Tables;

// A picture with clear, partial and opaque pixels and a white patch (the
// largest sums, where a wrong bound would show).
void PaintMixed(PixWorld& w, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(0, kWhite), kind(0, 3);
    for (int y = 0; y < w.GetHeight(); ++y) {
        Pixel* row = w.GetRow(y).row;
        for (int x = 0; x < w.GetWidth(); ++x) {
            const int k = kind(rng);
            Pixel p{Channel(level(rng)), Channel(level(rng)), Channel(level(rng)), Channel(level(rng))};
            if (k == 0) p.a = 0;
            if (k == 1) p.a = Channel(kWhite);
            if (x < w.GetWidth() / 3 && y < w.GetHeight() / 2) p = Pixel{Channel(kWhite), Channel(kWhite), Channel(kWhite), Channel(kWhite)};
            row[x] = p;
        }
    }
}

// A tent or box blur of src with the largest radii rx, ry.
std::unique_ptr<VariablePWBlur> MakeBlur(bool tent, const PixWorld& src, int32_t rx, int32_t ry, bool transparent) {
    if (tent) return std::make_unique<VariablePWTriangleBlur>(nullptr, src, rx, ry, transparent);
    return std::make_unique<VariablePWBoxBlur>(nullptr, src, rx, ry, transparent);
}

// A row of n samples at positions x(k): fresh random radii, or, where keep
// says so, a run that keeps the vertical radius and widens the horizontal one.
template <class X>
void RandomRadiusRuns(int32_t n, std::mt19937& rng, X x, std::uniform_int_distribution<int32_t>& radius,
                      std::uniform_int_distribution<int32_t>& keep, std::vector<int32_t>& xs,
                      std::vector<int32_t>& rx, std::vector<int32_t>& ry) {
    for (int32_t k = 0; k < n; ++k) {
        xs[size_t(k)] = x(k);
        if (k > 0 && keep(rng) != 0) {
            rx[size_t(k)] = rx[size_t(k) - 1] + keep(rng);
            ry[size_t(k)] = ry[size_t(k) - 1];
            continue;
        }
        rx[size_t(k)] = radius(rng);
        ry[size_t(k)] = radius(rng);
    }
}

// The lane forms that finish lerped words into straight pixels give the
// scalar division's bytes for every colour word (at 8 bits all of 0 ..
// white, at 16 bits a lattice and white) over every alpha (clear and below
// too), at every offset of a row of odd length, with the alphas alone, or
// beside opaque or clear ones (pairs and fours of which skip the division)
// one to five or eight pixels at a time, on each lane path built here.
TEST(KIV_SUITE(VariableBlur), LaneFinishesAreTheDivisionForEveryColourAndAlpha) {
    std::vector<int32_t> colours, alphas;
    const int32_t step = kIs16Bit ? 97 : 1;
    for (int32_t c = 0; c <= kWhite; c += step) colours.push_back(c);
    colours.push_back(kWhite);
    for (int32_t h = -1; h <= kWhite; h += (h < 300 ? 1 : step)) alphas.push_back(h);
    alphas.push_back(kWhite);
    struct Path {
        kivsimd::KernelPath path;
        VariablePWBlur::FinishRowFn finish;
    };
    const Path paths[] = {{kivsimd::KernelPath::kAVX2, &VariablePWBlur::FinishRowAVX2},
                          {kivsimd::KernelPath::kAVX512, &VariablePWBlur::FinishRowAVX512}};
    int32_t checked = 0;
    for (const Path& path : paths) {
        if (!kivsimd::KernelPathAvailable(path.path)) continue;
        for (const int32_t mix : {0, 1, 2, 3, 4, 5, 8, -1, -2, -3, -4, -5, -8}) {
            const int32_t other = mix > 0 ? kWhite : 0, period = std::abs(mix);
            for (const int32_t h : alphas) {
                // Pixel k: colours k, k + 1, k + 2 (wrapping) over alpha h,
                // or other where mix puts a stretch of it; 13 pixels more
                // than the colours, so that every colour meets every lane.
                const int32_t n = int32_t(colours.size()) + 13;
                std::vector<int32_t> lerped(4 * size_t(n));
                for (int32_t k = 0; k < n; ++k) {
                    const bool stretch = period > 0 && (k / period) % 2 == 1;
                    for (int32_t c = 0; c < 3; ++c)
                        lerped[4 * size_t(k) + size_t(c)] = colours[size_t(k + c) % colours.size()];
                    lerped[4 * size_t(k) + 3] = stretch ? other : h;
                }
                std::vector<Pixel> got(size_t(n), Pixel{1, 2, 3, 4});
                const int32_t done = path.finish(lerped.data(), n, got.data());
                ASSERT_GE(done, n - 1) << "path " << int32_t(path.path);
                for (int32_t k = 0; k < done; ++k) {
                    const int32_t* w = lerped.data() + 4 * size_t(k);
                    const int32_t a = w[3];
                    const Pixel want = a <= 0 ? Pixel{0, 0, 0, 0}
                                              : Pixel{blur::DivideBack(w[0], a), blur::DivideBack(w[1], a),
                                                      blur::DivideBack(w[2], a), Channel(a)};
                    ASSERT_TRUE(Same(got[size_t(k)], want))
                        << "path " << int32_t(path.path) << " mix " << mix << " pixel " << k << " alpha " << a
                        << " colours " << w[0] << ", " << w[1] << ", " << w[2];
                    ++checked;
                }
            }
        }
    }
    if (kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) {
        EXPECT_GT(checked, 0);
    }
}

// Query, Sample and SampleRow of the packed tables against the double
// tables, byte for byte, at random positions (inside and outside) and radii
// (negative, fractional, beyond the margin), on every kernel path.
template <class Blur>
void ExpectPackedMatchesDouble(const PixWorld& src, int32_t maxRx, int32_t maxRy, bool transparent, uint32_t seed,
                               bool packable = true) {
    Blur plain(nullptr, src, maxRx, maxRy, transparent, Tables::kDouble);
    plain.Build();
    ASSERT_FALSE(plain.IsPacked());
    std::mt19937 rng(seed);
    const int32_t w = src.GetWidth(), h = src.GetHeight();
    std::uniform_int_distribution<int32_t> px(-3, w + 2), py(-3, h + 2);
    std::uniform_int_distribution<int32_t> r16(-65536, (std::max(maxRx, maxRy) + 3) * 65536);
    std::uniform_int_distribution<int32_t> whole(-2, std::max(maxRx, maxRy) + 3);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scope{kivsimd::KernelPath(path)};
        Blur packed(nullptr, src, maxRx, maxRy, transparent);
        packed.Build();
        ASSERT_EQ(packed.IsPacked(), packable);
        for (int k = 0; k < 300; ++k) {
            const int32_t x = px(rng), y = py(rng), rx = whole(rng), ry = whole(rng);
            Pixel a, b;
            plain.Query(a, x, y, rx, ry);
            packed.Query(b, x, y, rx, ry);
            ASSERT_TRUE(Same(a, b)) << "query path " << path << " at " << x << "," << y << " radii " << rx << "," << ry;
        }
        int32_t rowCount = 0;
        for (int32_t y = -1; y <= h; y += std::max(1, h / 5)) {
            const int32_t n = 3 * w + 5;  // every column, several times, and outside ones
            const size_t count = static_cast<size_t>(n);
            std::vector<int32_t> xs(count), rx(count), ry(count);
            // On two rows of three the radii come in runs, as an effect's
            // slowly changing radii do (a weight then repeats from pixel to
            // pixel): long ones, or runs of one to a few pixels, as a radius
            // that changes quickly gives them.
            const int32_t kind = rowCount++ % 3;
            const bool runs = kind != 0;
            std::uniform_int_distribution<int32_t> keep(0, kind == 2 ? 2 : 5);
            for (int32_t k = 0; k < n; ++k) {
                xs[size_t(k)] = k < w ? k : px(rng);
                if (runs && k > 0 && keep(rng) != 0) {
                    rx[size_t(k)] = rx[size_t(k) - 1] + keep(rng);
                    ry[size_t(k)] = ry[size_t(k) - 1] - keep(rng);
                    continue;
                }
                rx[size_t(k)] = r16(rng);
                ry[size_t(k)] = k % 7 == 0 ? rx[size_t(k)] : r16(rng);
            }
            std::vector<Pixel> row(count);
            packed.SampleRow(row.data(), y, xs.data(), rx.data(), ry.data(), n);
            for (int32_t k = 0; k < n; ++k) {
                Pixel want, one;
                plain.Sample(want, xs[size_t(k)], y, rx[size_t(k)], ry[size_t(k)]);
                packed.Sample(one, xs[size_t(k)], y, rx[size_t(k)], ry[size_t(k)]);
                ASSERT_TRUE(Same(want, row[size_t(k)]))
                    << "row path " << path << " at " << xs[size_t(k)] << "," << y << " radii " << rx[size_t(k)] << ","
                    << ry[size_t(k)];
                ASSERT_TRUE(Same(want, one)) << "sample path " << path;
            }
        }
    }
}

TEST(KIV_SUITE(VariableBlur), PackedTablesGiveTheDoubleTablesBytes) {
    struct Case {
        int32_t w, h, rx, ry;
        bool transparent;
    };
    const Case cases[] = {{61, 37, 9, 5, false}, {61, 37, 9, 5, true}, {40, 70, 15, 16, false},
                          {1, 1, 3, 3, false},   {5, 3, 0, 0, true},   {23, 2, 1, 7, false},
                          {300, 260, 60, 60, false}};  // tent sums past 2^31 at 8 bits
    uint32_t seed = 11;
    for (const Case& c : cases) {
        PixWorld src(c.w, c.h);
        PaintMixed(src, seed++);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " radii " << c.rx << "," << c.ry);
        ExpectPackedMatchesDouble<VariablePWBoxBlur>(src, c.rx, c.ry, c.transparent, seed++);
        // At 16 bits the tent's sums pass 2^32 from radius 18.
        const bool tentPacked = !kIs16Bit || std::max(c.rx, c.ry) <= 17;
        ExpectPackedMatchesDouble<VariablePWTriangleBlur>(src, c.rx, c.ry, c.transparent, seed++, tentPacked);
    }
}

// Rows sampled through windows (the tables' rows worked out as a band goes
// down, from the window's first row) answer the whole tables' bytes: on
// every path, box and tent, rows going down one by one, past the source,
// back up (a new start) and far down (another), two windows at once, one
// of them beyond the block's.
TEST(KIV_SUITE(VariableBlur), WindowsGiveTheWholeTablesBytes) {
    struct Case {
        int32_t w, h, rx, ry;
        bool transparent;
    };
    const Case cases[] = {{61, 37, 9, 5, false}, {61, 37, 9, 5, true}, {40, 70, 15, 16, false},
                          {1, 1, 3, 3, false},   {23, 2, 1, 7, false}, {50, 90, 2, 1, true}};
    uint32_t seed = 3;
    for (const Case& c : cases)
        for (const bool tent : {false, true})
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                const kivsimd::ScopedKernelPath scope{kivsimd::KernelPath(path)};
                SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (tent ? " tent " : " box ") << c.rx << ","
                                                << c.ry << " path " << path);
                PixWorld src(c.w, c.h);
                PaintMixed(src, seed++);
                const std::unique_ptr<VariablePWBlur> blur = MakeBlur(tent, src, c.rx, c.ry, c.transparent);
                ASSERT_TRUE(blur->IsPacked());
                VariablePWBlur::RowWindows windows(*blur, 1);
                blur->Build();
                std::mt19937 rng(seed);
                const int32_t n = 2 * c.w + 3;
                std::uniform_int_distribution<int32_t> px(-3, c.w + 2), keep(0, 5);
                std::uniform_int_distribution<int32_t> r16(-65536, (std::max(c.rx, c.ry) + 3) * 65536);
                std::vector<int32_t> rows;
                for (int32_t y = -2; y <= c.h + 1; ++y) rows.push_back(y);
                for (const int32_t y : {c.h / 2, c.h / 2 + 1, c.h - 1, 0, c.h / 3 + 2 * std::max(c.ry, 1) + 5, c.h - 1})
                    rows.push_back(y);
                VariablePWBlur::RowWindows::Lease a(windows), b(windows);
                for (const int32_t y : rows) {
                    const size_t count = static_cast<size_t>(n);
                    std::vector<int32_t> xs(count), rx(count), ry(count);
                    RandomRadiusRuns(
                        n, rng, [&](int32_t k) { return k < c.w ? k : px(rng); }, r16, keep, xs, rx, ry);
                    std::vector<Pixel> want(count), got(count), other(count);
                    blur->SampleRow(want.data(), y, xs.data(), rx.data(), ry.data(), n);
                    a->SampleRow(got.data(), y, xs.data(), rx.data(), ry.data(), n);
                    b->SampleRow(other.data(), c.h - 1 - y, xs.data(), rx.data(), ry.data(), n);  // rows going up
                    for (int32_t k = 0; k < n; ++k)
                        ASSERT_TRUE(Same(want[size_t(k)], got[size_t(k)]))
                            << "row " << y << " at " << xs[size_t(k)] << " radii " << rx[size_t(k)] << "," << ry[size_t(k)];
                    blur->SampleRow(want.data(), c.h - 1 - y, xs.data(), rx.data(), ry.data(), n);
                    for (int32_t k = 0; k < n; ++k)
                        ASSERT_TRUE(Same(want[size_t(k)], other[size_t(k)])) << "second window, row " << c.h - 1 - y;
                }
            }
}

// Windows of some columns only (their sums starting at the first column
// held) answer the whole tables' bytes for the pixels of those columns: box
// and tent, on every path, strips at the left margin, in the middle, at the
// right margin, one column wide and the whole width, rows going down, past
// the source and back up, and a window moved from strip to strip.
TEST(KIV_SUITE(VariableBlur), WindowsOfColumnsGiveTheWholeTablesBytes) {
    struct Strip {
        int32_t first, end;
    };
    const int32_t w = 173, h = 41;
    const Strip strips[] = {{0, 40}, {40, 97}, {97, w}, {60, 61}, {0, w}, {170, w}, {-5, 12}};
    uint32_t seed = 5;
    for (const bool transparent : {false, true})
        for (const bool tent : {false, true})
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                const kivsimd::ScopedKernelPath scope{kivsimd::KernelPath(path)};
                SCOPED_TRACE(testing::Message() << (tent ? "tent" : "box") << (transparent ? " clear" : " mirror")
                                                << " path " << path);
                PixWorld src(w, h);
                PaintMixed(src, seed++);
                const std::unique_ptr<VariablePWBlur> blur = MakeBlur(tent, src, 11, 6, transparent);
                ASSERT_TRUE(blur->IsPacked());
                blur->Build();
                VariablePWBlur::RowWindows windows(*blur, 1);
                VariablePWBlur::RowWindows::Lease window(windows);
                std::mt19937 rng(seed);
                std::uniform_int_distribution<int32_t> r16(-65536, 15 * 65536), keep(0, 4);
                for (const Strip& strip : strips) {
                    window->SetColumns(strip.first, strip.end);
                    const int32_t first = std::max(strip.first, 0);
                    const int32_t n = strip.end - first;
                    const size_t count = static_cast<size_t>(n);
                    std::vector<int32_t> xs(count), rx(count), ry(count);
                    std::vector<Pixel> want(count), got(count);
                    std::vector<int32_t> rows;
                    for (int32_t y = -2; y <= h + 1; ++y) rows.push_back(y);
                    for (const int32_t y : {3, 4, h - 1}) rows.push_back(y);
                    for (const int32_t y : rows) {
                        RandomRadiusRuns(
                            n, rng, [&](int32_t k) { return first + k; }, r16, keep, xs, rx, ry);
                        blur->SampleRow(want.data(), y, xs.data(), rx.data(), ry.data(), n);
                        window->SampleRow(got.data(), y, xs.data(), rx.data(), ry.data(), n);
                        for (int32_t k = 0; k < n; ++k)
                            ASSERT_TRUE(Same(want[size_t(k)], got[size_t(k)]))
                                << "columns " << strip.first << ".." << strip.end << " row " << y << " at "
                                << xs[size_t(k)] << " radii " << rx[size_t(k)] << "," << ry[size_t(k)];
                    }
                }
            }
}

// fn(blur) for a built packed box and tent blur (radii up to 9 x 5) of a
// mixed picture w x h on each kernel path built here, the seed one further
// each time.
template <class Fn>
void ForEachPackedBlur(int32_t w, int32_t h, uint32_t& seed, const Fn& fn) {
    for (const bool tent : {false, true})
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            const kivsimd::ScopedKernelPath scope{kivsimd::KernelPath(path)};
            SCOPED_TRACE(testing::Message() << (tent ? "tent" : "box") << " path " << path);
            PixWorld src(w, h);
            PaintMixed(src, seed++);
            const std::unique_ptr<VariablePWBlur> blur = MakeBlur(tent, src, 9, 5, false);
            ASSERT_TRUE(blur->IsPacked());
            blur->Build();
            fn(*blur);
            if (::testing::Test::HasFatalFailure()) return;
        }
}

// Rows that sample the same pixels as the row before (several calls a row,
// each of one or more chunks of the plans) read the plans of those pixels
// again and answer the whole tables' bytes: box and tent, on every path,
// a strip of columns and the whole width, rows going down past the source,
// the pixels changed now and then (the plans made again), and rows with
// more calls than the plans have room for (sampled without them).
TEST(KIV_SUITE(VariableBlur), PlansOfRepeatedRowsGiveTheWholeTablesBytes) {
    const int32_t w = 301, h = 23;
    struct Strip {
        int32_t first, end;
    };
    const Strip strips[] = {{0, w}, {90, 231}};
    uint32_t seed = 41;
    ForEachPackedBlur(w, h, seed, [&](const VariablePWBlur& blur) {
            VariablePWBlur::RowWindows windows(blur, 1, true);
            VariablePWBlur::RowWindows::Lease window(windows);
            std::mt19937 rng(seed);
            std::uniform_int_distribution<int32_t> r16(0, 10 * 65536), keep(0, 12);
            for (const Strip& strip : strips) {
                window->SetColumns(strip.first, strip.end);
                const int32_t n = strip.end - strip.first;
                const size_t count = static_cast<size_t>(n);
                std::vector<int32_t> xs(count), rx(count), ry(count);
                std::vector<Pixel> want(count), got(count);
                for (int32_t y = -2; y <= h + 1; ++y) {
                    const bool same = y > -2 && y % 9 != 0;
                    if (!same)
                        RandomRadiusRuns(
                            n, rng, [&](int32_t k) { return strip.first + k; }, r16, keep, xs, rx, ry);
                    // Calls of 1, 70 and 64 pixels and the rest; from row 9
                    // to 17 calls of three pixels, more than there is room
                    // for.
                    std::vector<int32_t> calls = {0, 1, 71, 135, n};
                    if (y >= 9 && y < 18) {
                        calls.clear();
                        for (int32_t k = 0; k < n; k += 3) calls.push_back(k);
                        calls.push_back(n);
                    }
                    window->StartRow(same);
                    for (size_t c = 0; c + 1 < calls.size(); ++c) {
                        const size_t f = size_t(calls[c]);
                        window->SampleRow(got.data() + f, y, xs.data() + f, rx.data() + f, ry.data() + f,
                                          calls[c + 1] - calls[c]);
                    }
                    blur.SampleRow(want.data(), y, xs.data(), rx.data(), ry.data(), n);
                    for (int32_t k = 0; k < n; ++k)
                        ASSERT_TRUE(Same(want[size_t(k)], got[size_t(k)]))
                            << "columns " << strip.first << ".." << strip.end << " row " << y << " at "
                            << xs[size_t(k)] << " radii " << rx[size_t(k)] << "," << ry[size_t(k)];
                }
            }
    });
}

// A window that holds the rows of four rows' queries answers rows one to
// four at a time (SampleRows; five: one at a time) with the bytes of the
// whole tables row by row, on every path, box and tent: rows of radii
// that run (long runs into the next chunk of a call, short ones, radius 0)
// on an odd width and an odd number of rows, the frame's edges in the
// queries, down to the last row, in calls of several lengths, with the
// plans of a group's first row read by the rows below and by the next
// group of the same pixels, and after rows of the single form.
TEST(KIV_SUITE(VariableBlur), RowsAtOnceGiveTheWholeTablesBytes) {
    const int32_t w = 301, h = 23;
    uint32_t seed = 57;
    ForEachPackedBlur(w, h, seed, [&](const VariablePWBlur& blur) {
            VariablePWBlur::RowWindows windows(blur, 1, true, 4);
            VariablePWBlur::RowWindows::Lease window(windows);
            ASSERT_EQ(window->RowsAtOnce(), 4);
            std::mt19937 rng(seed);
            std::uniform_int_distribution<int32_t> r16(0, 10 * 65536), keep(0, 12);
            const size_t count = size_t(w);
            std::vector<int32_t> xs(count), rx(count), ry(count);
            for (const int32_t first : {0, 90}) {
                window->SetColumns(first, w);
                const int32_t n = w - first;
                RandomRadiusRuns(
                    n, rng, [&](int32_t k) { return first + k; }, r16, keep, xs, rx, ry);
                // A long run of radius 0 and one of one radius over two
                // chunks.
                for (int32_t k = 10; k < 40; ++k) rx[size_t(k)] = ry[size_t(k)] = 0;
                for (int32_t k = 50; k < 200; ++k) rx[size_t(k)] = 3 * 65536 + 7 * k, ry[size_t(k)] = 2 * 65536;
                const std::vector<int32_t> calls = {0, 1, 71, 135, n};
                // Groups of rows: the single form first, then one to five at
                // once, the last ending at the frame's last row.
                const std::vector<int32_t> groups = {1, 1, 4, 4, 2, 3, 1, 5, 2};
                std::vector<std::vector<Pixel>> got(5, std::vector<Pixel>(count));
                std::vector<Pixel> want(count);
                int32_t y = 0;
                for (size_t g = 0; g < groups.size(); ++g) {
                    const int32_t rows = groups[g];
                    ASSERT_LE(y + rows, h);
                    const bool grouped = g >= 2;
                    window->StartRow(y > 0);
                    for (size_t c = 0; c + 1 < calls.size(); ++c) {
                        const size_t f = size_t(calls[c]);
                        const int32_t m = calls[c + 1] - calls[c];
                        Pixel* outs[5];
                        for (int32_t r = 0; r < rows; ++r) outs[r] = got[size_t(r)].data() + f;
                        if (grouped) window->SampleRows(outs, y, rows, xs.data() + f, rx.data() + f, ry.data() + f, m);
                        else window->SampleRow(outs[0], y, xs.data() + f, rx.data() + f, ry.data() + f, m);
                    }
                    for (int32_t r = 0; r < rows; ++r) {
                        blur.SampleRow(want.data(), y + r, xs.data(), rx.data(), ry.data(), n);
                        for (int32_t k = 0; k < n; ++k)
                            ASSERT_TRUE(Same(want[size_t(k)], got[size_t(r)][size_t(k)]))
                                << "from " << first << " rows " << y << "+" << rows << " row " << y + r << " at "
                                << xs[size_t(k)] << " radii " << rx[size_t(k)] << "," << ry[size_t(k)];
                    }
                    y += rows;
                }
                ASSERT_EQ(y, h);
            }
    });
}

// Runs of one whole radius that reach the end of a 64-pixel chunk of a
// call and go on in the next one (or stop there: a new radius, a column
// skipped, the source's last column, the call's end), with a fraction of
// the radius of each pixel's own, give the bytes of one query a pixel on
// every path: without kept plans, and with plans made on one row and read
// again on the next.
TEST(KIV_SUITE(VariableBlur), RunsGoingOnIntoTheNextChunkGiveOneQueryAPixelsBytes) {
    const int32_t w = 200, h = 9;
    struct Case {
        const char* name;
        int32_t n;      // pixels of the call
        int32_t first;  // column of pixel 0, then one column a pixel
        int32_t change; // pixel with a new whole radius (-1: none)
        int32_t skip;   // pixel one column further than the next (-1: none)
    };
    const Case cases[] = {
        {"throughout", 3 * 64 + 5, -3, -1, -1}, {"new radius at the chunk", 150, 0, 64, -1},
        {"new radius after one", 150, 0, 65, -1}, {"skip at the chunk", 150, 0, -1, 64},
        {"skip after one", 150, 0, -1, 65},     {"source's end at the chunk", 70, w - 64, -1, -1},
        {"source's end after one", 70, w - 65, -1, -1}, {"call ends after one", 65, 3, -1, -1},
        {"second chunk whole", 128, 5, -1, -1},
    };
    uint32_t seed = 7;
    for (const bool tent : {false, true})
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            const kivsimd::ScopedKernelPath scope{kivsimd::KernelPath(path)};
            PixWorld src(w, h);
            PaintMixed(src, seed++);
            const std::unique_ptr<VariablePWBlur> blur = MakeBlur(tent, src, 9, 5, false);
            ASSERT_TRUE(blur->IsPacked());
            blur->Build();
            VariablePWBlur::RowWindows windows(*blur, 1, true);
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << (tent ? "tent" : "box") << " path " << path << " " << c.name);
                const size_t count = size_t(c.n);
                std::vector<int32_t> xs(count), rx(count), ry(count);
                for (int32_t k = 0, x = c.first; k < c.n; ++k, ++x) {
                    if (k == c.skip) ++x;
                    const int32_t whole = k < c.change || c.change < 0 ? 3 : 5;
                    xs[size_t(k)] = x;
                    rx[size_t(k)] = whole * 65536 + (k * 7919) % 65536;
                    ry[size_t(k)] = 2 * 65536 + (k * 4099) % 65536;
                }
                std::vector<Pixel> got(count);
                VariablePWBlur::RowWindows::Lease window(windows);
                for (int32_t y = 0; y < h; ++y) {
                    blur->SampleRow(got.data(), y, xs.data(), rx.data(), ry.data(), c.n);
                    for (int32_t k = 0; k < c.n; ++k) {
                        Pixel want;
                        blur->Sample(want, xs[size_t(k)], y, rx[size_t(k)], ry[size_t(k)]);
                        ASSERT_TRUE(Same(want, got[size_t(k)])) << "row " << y << " pixel " << k;
                    }
                    // The window's plans: made on even rows, read on odd ones.
                    std::fill(got.begin(), got.end(), Pixel{1, 2, 3, 4});
                    window->StartRow(y % 2 == 1);
                    window->SampleRow(got.data(), y, xs.data(), rx.data(), ry.data(), c.n);
                    for (int32_t k = 0; k < c.n; ++k) {
                        Pixel want;
                        blur->Sample(want, xs[size_t(k)], y, rx[size_t(k)], ry[size_t(k)]);
                        ASSERT_TRUE(Same(want, got[size_t(k)])) << "window, row " << y << " pixel " << k;
                    }
                }
            }
        }
}

// Bands on the pool, each with a window leased from a set of fewer than the
// bands (some bands take memory of their own), sample every row as the
// whole tables do.
TEST(KIV_SUITE(VariableBlur), WindowsLeasedByPoolBands) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    PixWorld src(151, 203);
    PaintMixed(src, 19);
    FixedTestHost pooled(true);
    SetProcessorCountOverride(13);
    for (const bool tent : {false, true}) {
        const std::unique_ptr<VariablePWBlur> blur = MakeBlur(tent, src, 7, 11, false);
        blur->SetHost(&pooled);
        blur->Build();
        VariablePWBlur::RowWindows windows(*blur, 3);
        const int32_t w = src.GetWidth(), h = src.GetHeight();
        const size_t count = static_cast<size_t>(w);
        std::vector<Pixel> want(count * size_t(h)), got(count * size_t(h));
        std::vector<int32_t> xs(count), rx(count), ry(count);
        for (int32_t k = 0; k < w; ++k) {
            xs[size_t(k)] = k;
            rx[size_t(k)] = (k * 9973) % (9 * 65536);
            ry[size_t(k)] = (k / 5) * 65536 % (13 * 65536);
        }
        for (int32_t y = 0; y < h; ++y)
            blur->SampleRow(want.data() + size_t(y) * count, y, xs.data(), rx.data(), ry.data(), w);
        ForEachRowBand(&pooled, h, [&](int32_t top, int32_t bottom) {
            VariablePWBlur::RowWindows::Lease window(windows);
            for (int32_t y = top; y < bottom; ++y)
                window->SampleRow(got.data() + size_t(y) * count, y, xs.data(), rx.data(), ry.data(), w);
        });
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_TRUE(Same(want[size_t(y) * count + size_t(x)], got[size_t(y) * count + size_t(x)]))
                    << (tent ? "tent" : "box") << " at " << x << "," << y;
    }
    SetProcessorCountOverride(0);
}

// Tables built in bands on the pool answer what tables built on the calling
// thread answer (both integrations of the tent too), packed or not.
TEST(KIV_SUITE(VariableBlur), TablesBuiltOnThePoolMatchOneThread) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    PixWorld src(397, 283);
    PaintMixed(src, 77);
    FixedTestHost pooled(true), single(false);  // (a null host takes the shared pool too)
    SetProcessorCountOverride(13);  // odd bands
    for (const Tables form : {Tables::kFastest, Tables::kDouble}) {
        VariablePWBoxBlur box(nullptr, src, 12, 9, false, form), boxPool(nullptr, src, 12, 9, false, form);
        VariablePWTriangleBlur tent(nullptr, src, 12, 9, true, form), tentPool(nullptr, src, 12, 9, true, form);
        box.SetHost(&single);
        tent.SetHost(&single);
        boxPool.SetHost(&pooled);
        tentPool.SetHost(&pooled);
        box.Build();
        boxPool.Build();
        tent.Build();
        tentPool.Build();
        for (int32_t y = 0; y < src.GetHeight(); y += 3)
            for (int32_t x = 0; x < src.GetWidth(); x += 2) {
                const int32_t r = (x * 7 + y * 3) % (14 * 65536 / 7) * 7;
                Pixel a, b;
                box.Sample(a, x, y, r, r / 2);
                boxPool.Sample(b, x, y, r, r / 2);
                ASSERT_TRUE(Same(a, b)) << "box " << x << "," << y;
                tent.Sample(a, x, y, r, r);
                tentPool.Sample(b, x, y, r, r);
                ASSERT_TRUE(Same(a, b)) << "tent " << x << "," << y;
            }
    }
    SetProcessorCountOverride(0);
}

// The packed form is taken up to the largest radius whose sums fit in 32
// bits: there a white picture still averages to white (a sum past 2^32 would
// wrap), one more and the double tables are used.
TEST(KIV_SUITE(VariableBlur), PackedTablesUpToTheLargestSumThatFits) {
    // Tent: white (r + 2)^4 < 2^32; box: white (2r + 1)^2 < 2^32.
    const int32_t tentLimit = kIs16Bit ? 17 : 62;
    PixWorld white(2 * tentLimit + 9, 2 * tentLimit + 7);
    const Pixel full{Channel(kWhite), Channel(kWhite), Channel(kWhite), Channel(kWhite)};
    worldtest::Paint(white, [&](int, int) { return full; });
    const int32_t cx = white.GetWidth() / 2, cy = white.GetHeight() / 2;
    VariablePWTriangleBlur fits(nullptr, white, tentLimit, tentLimit, false);
    fits.Build();
    EXPECT_TRUE(fits.IsPacked());
    Pixel out;
    fits.Query(out, cx, cy, tentLimit, tentLimit);
    EXPECT_TRUE(Same(out, full));
    fits.Sample(out, cx, cy, (tentLimit + 5) * 65536, (tentLimit + 5) * 65536);
    EXPECT_TRUE(Same(out, full));
    VariablePWTriangleBlur over(nullptr, white, tentLimit + 1, tentLimit + 1, false);
    EXPECT_FALSE(over.IsPacked());
    if constexpr (kIs16Bit) {
        const int32_t boxLimit = 180;
        PixWorld wide(8, 8);
        worldtest::Paint(wide, [&](int, int) { return full; });
        VariablePWBoxBlur box(nullptr, wide, boxLimit, boxLimit, false);
        box.Build();
        EXPECT_TRUE(box.IsPacked());
        box.Query(out, 3, 3, boxLimit, boxLimit);
        EXPECT_TRUE(Same(out, full));
        EXPECT_FALSE(VariablePWBoxBlur(nullptr, wide, boxLimit + 1, boxLimit + 1, false).IsPacked());
    }
}

// Every pixel of a row at every pair of small whole radii: the tent's even
// weights (36, 144, ...) make averages that end in exactly one half, and the
// rows' quotients, worked out without a division, must round those as the
// double quotient does (an estimate one below or above, left uncorrected,
// shows here; at 16 bits in every run).  The tent of radius 60 at 8 bits
// has sums past 2^31 (2 sum + weight past 2^32).
TEST(KIV_SUITE(VariableBlur), RowsRoundHalvesAsTheDoubleQuotient) {
    struct Case {
        bool tent;
        int32_t maxR, from, to;
    };
    const Case cases[] = {{true, 8, 0, 8}, {false, 8, 0, 8}, {true, 60, 56, 60}, {false, 92, 88, 92}};
    PixWorld src(64, 48);
    PaintMixed(src, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.tent ? "tent " : "box ") << c.maxR);
        std::unique_ptr<VariablePWBlur> plain, packed[kivsimd::kKernelPathCount];
        const auto make = [&](Tables form) -> std::unique_ptr<VariablePWBlur> {
            if (c.tent) return std::make_unique<VariablePWTriangleBlur>(nullptr, src, c.maxR, c.maxR, false, form);
            return std::make_unique<VariablePWBoxBlur>(nullptr, src, c.maxR, c.maxR, false, form);
        };
        plain = make(Tables::kDouble);
        plain->Build();
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            const kivsimd::ScopedKernelPath scope{kivsimd::KernelPath(path)};
            const std::unique_ptr<VariablePWBlur> fast = make(Tables::kFastest);
            fast->Build();
            if (!fast->IsPacked()) continue;  // 16-bit tents past the packed sums
            const int32_t w = src.GetWidth();
            const size_t count = static_cast<size_t>(w);
            std::vector<int32_t> xs(count), rx(count), ry(count);
            std::vector<Pixel> row(count);
            for (int32_t u = c.from; u <= c.to; ++u)
                for (int32_t v = c.from; v <= c.to; ++v)
                    for (int32_t y = 0; y < src.GetHeight(); y += (c.maxR > 8 ? 7 : 1)) {
                        for (int32_t k = 0; k < w; ++k) {
                            xs[size_t(k)] = k;
                            rx[size_t(k)] = u * 65536;
                            ry[size_t(k)] = v * 65536;
                        }
                        fast->SampleRow(row.data(), y, xs.data(), rx.data(), ry.data(), w);
                        for (int32_t k = 0; k < w; ++k) {
                            Pixel want;
                            plain->Sample(want, k, y, rx[size_t(k)], ry[size_t(k)]);
                            ASSERT_TRUE(Same(want, row[size_t(k)]))
                                << "path " << path << " at " << k << "," << y << " radii " << u << "," << v;
                        }
                    }
        }
    }
}

// The check of a box weight's quotients answers, for every weight it is
// asked about, whether the single-float quotient without correction is the
// rounded average of every sum 0 .. white * weight: against every sum, for
// the weights up to 1024 and some up to the largest checked, odd (the box
// weights) and even (where the quotient misses halves: 82 is the first).
TEST(KIV_SUITE(VariableBlur), QuotientsWithoutCorrectionAreCheckedForEverySum) {
    if constexpr (kIs16Bit) GTEST_SKIP() << "checked at 8 bits only";
    std::vector<int32_t> areas;
    for (int32_t a = 0; a <= 1024; ++a) areas.push_back(a);
    for (int32_t a = 1025; a <= VariablePWBlur::kLargestExactArea; a += 997) areas.insert(areas.end(), {a, a + 1});
    areas.push_back(VariablePWBlur::kLargestExactArea);
    int32_t missed = 0;
    for (const int32_t a : areas) {
        bool every = a > 0;
        const float inverse = a > 0 ? 1.0f / float(a) : 0.0f;
        for (int64_t s = 0; every && s <= int64_t(kWhite) * a; ++s)
            every = int64_t(float(s) * inverse + 0.5f) == (2 * s + a) / (2 * int64_t(a));
        ASSERT_EQ(VariablePWBlur::RoundsWithoutCorrection(a), every) << "weight " << a;
        missed += every ? 0 : 1;
    }
    EXPECT_FALSE(VariablePWBlur::RoundsWithoutCorrection(82));
    EXPECT_TRUE(VariablePWBlur::RoundsWithoutCorrection(81));
    EXPECT_GT(missed, 50);  // the check has weights to refuse
}

// The tables premultiply every colour by every alpha as the rounding
// formula does (at 8 bits all of 0 .. 255 against 0 .. 255, at 16 bits the
// same lattice scaled to white), at every column of an odd width, on every
// kernel path: a query of radius 0 answers the premultiplied pixel.
TEST(KIV_SUITE(VariableBlur), TablesPremultiplyEveryColourByEveryAlpha) {
    const int32_t w = 259, h = 256;
    PixWorld src(w, h);
    const auto scaled = [](int32_t v) { return Channel(int64_t(v & 255) * kWhite / 255); };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            src.GetRow(y).row[x] = Pixel{scaled(x), scaled(x * 37 + y), scaled(255 - x), scaled(y)};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scope{kivsimd::KernelPath(path)};
        VariablePWBoxBlur box(nullptr, src, 1, 1, false);
        box.Build();
        ASSERT_TRUE(box.IsPacked());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const Pixel s = At(src, x, y);
                const auto pm = [&](int32_t c) {
                    if constexpr (kIs16Bit) return Channel((int64_t(c) * s.a + 0x4000) >> 15);
                    const int32_t t = c * s.a + 128;
                    return Channel((t + (t >> 8)) >> 8);
                };
                Pixel got;
                box.Query(got, x, y, 0, 0);
                ASSERT_TRUE(Same(got, Pixel{pm(s.b), pm(s.g), pm(s.r), s.a}))
                    << "path " << path << " at " << x << "," << y;
            }
    }
}

TEST(KIV_SUITE(VariableBlur), RadiusZeroIsThePremultipliedPixel) {
    PixWorld src(6, 5);
    blurtest::PaintRandom(src, 5, false);
    VariablePWBoxBlur box(nullptr, src, 4, 4, false);
    VariablePWTriangleBlur tri(nullptr, src, 4, 4, false);
    box.Build();
    tri.Build();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const Pixel s = At(src, x, y);
            Pixel expected = s;
            if constexpr (!kIs16Bit) {
                auto pm = [&](int c) { const int t = c * s.a + 128; return Channel((t + (t >> 8)) >> 8); };
                expected = Pixel{pm(s.b), pm(s.g), pm(s.r), s.a};
            } else {
                auto pm = [&](int c) { return Channel((int64_t(c) * s.a + 0x4000) >> 15); };
                expected = Pixel{pm(s.b), pm(s.g), pm(s.r), s.a};
            }
            Pixel a, b;
            box.Query(a, x, y, 0, 0);
            tri.Query(b, x, y, 0, 0);
            ASSERT_TRUE(Same(a, expected));
            ASSERT_TRUE(Same(b, expected));
        }
}

TEST(KIV_SUITE(VariableBlur), UniformOpaqueImageSamplesToItself) {
    PixWorld src(7, 6);
    src.Fill(0xFF4080C0u);
    VariablePWBoxBlur box(nullptr, src, 5, 3, false);
    VariablePWTriangleBlur tri(nullptr, src, 5, 3, false);
    box.Build();
    tri.Build();
    for (int r16 : {0, 65536, 98304, 5 * 65536, 40 * 65536})
        for (int y : {0, 3, 5})
            for (int x : {0, 2, 6}) {
                Pixel a, b;
                box.Sample(a, x, y, r16, r16 / 2);
                tri.Sample(b, x, y, r16, r16);
                ASSERT_TRUE(Same(a, At(src, 0, 0))) << x << " " << y << " " << r16;
                ASSERT_TRUE(Same(b, At(src, 0, 0))) << x << " " << y << " " << r16;
            }
}

TEST(KIV_SUITE(VariableBlur), TransparentOutsideAndRadiusLimits) {
    PixWorld src(8, 8);
    src.Fill(0xFFFFFFFFu);
    VariablePWBoxBlur box(nullptr, src, 3, 3, true);
    box.Build();
    Pixel corner;
    box.Query(corner, 0, 0, 1, 1);  // four source pixels and five clear ones
    EXPECT_EQ(corner.a, kIs16Bit ? 14564 : 113);
    Pixel big, capped;
    box.Query(big, 1, 1, 1000, 1000);
    box.Query(capped, 1, 1, box.GetPadX() - 1, box.GetPadY() - 1);
    EXPECT_TRUE(Same(big, capped));
}

TEST(KIV_SUITE(VariableBlur), TriangleIsTheWholeRadiusTent) {
    PixWorld src(9, 9);
    blurtest::PaintRandom(src, 2, true);
    VariablePWTriangleBlur tri(nullptr, src, 3, 3, false);
    tri.Build();
    Pixel out;
    tri.Query(out, 4, 4, 2, 2);
    double sum = 0;
    for (int v = -2; v <= 2; ++v)
        for (int u = -2; u <= 2; ++u) sum += (3 - std::abs(u)) * (3 - std::abs(v)) * At(src, 4 + u, 4 + v).r;
    EXPECT_EQ(out.r, int(sum / 81.0 + 0.5));
    EXPECT_EQ(out.a, kWhite);
}

TEST(KIV_SUITE(VariableBlur), FractionalRadiiInterpolate) {
    PixWorld src(9, 9);
    blurtest::PaintRandom(src, 8, false);
    VariablePWBoxBlur box(nullptr, src, 4, 4, false);
    box.Build();
    Pixel a, b, whole, half;
    box.Query(a, 4, 4, 1, 1);
    box.Query(b, 4, 4, 2, 2);
    box.Sample(whole, 4, 4, 65536, 65536);
    ASSERT_GT(a.a, 0);
    EXPECT_EQ(whole.a, a.a);
    EXPECT_EQ(whole.r, blur::DivideBack(a.r, a.a));
    // 0.5 in x and 0 in y: a quarter of the way to the next radius.
    box.Sample(half, 4, 4, 65536 + 32768, 65536);
    EXPECT_EQ(half.a, a.a + ((16384 * (b.a - a.a)) >> 16));
}

}  // namespace
}  // namespace VariableBlurTests
