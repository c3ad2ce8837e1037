// The rasterizer's fast forms against their plain ones: random outlines of
// lines and quadratic pieces (several contours, odd frame widths, both fill
// rules) give the coverage and composited pixels the engine gave before the
// fast forms (their checksums are pinned here), solid fills equal coverage
// passed through the transfer mode pixel by pixel, the root finder equals a
// plain bisection and the crossings curve edges keep equal the root finder,
// and edge lists come out in the order of sorted insertion.  The coverage
// of pixels that several edges pass through (crossing, meeting, bending
// inside the row) equals the area inside them, worked out apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "vector/EdgeList.h"
#include "vector/Quadratic.h"
#include "vector/Rasterizer.h"
#include "vector/VectorPath.h"

namespace VectorFastPathsTests {
namespace {

struct Frame {
    int16_t width, height;
};

// Odd widths and heights, small enough for many rounds.
constexpr Frame kFrames[] = {{37, 29}, {61, 47}, {97, 33}, {127, 71}};

// A random outline over the frame (and a little beyond it): 1..3 contours
// of 3..12 points, each point on or off the curve at random.
ContourBlock* RandomOutline(std::mt19937& rng, const Frame& f) {
    std::uniform_real_distribution<double> x(-4.0, f.width + 4.0), y(-4.0, f.height + 4.0);
    std::uniform_int_distribution<int32_t> contours(1, 3), points(3, 12), coin(0, 2);
    VectorPath path;
    const int32_t nc = contours(rng);
    for (int32_t c = 0; c < nc; ++c) {
        const int32_t n = points(rng);
        PathContour& pc = path.MoveTo(DoubleToFixed(x(rng)), DoubleToFixed(y(rng)), coin(rng) == 0);
        for (int32_t i = 1; i < n; ++i) {
            // Some points on whole or half pixels, where the edge cases are.
            double px = x(rng), py = y(rng);
            if (coin(rng) == 0) {
                px = std::round(px * 2) / 2;
                py = std::round(py * 2) / 2;
            }
            if (coin(rng) == 0) pc.OffCurveTo(DoubleToFixed(px), DoubleToFixed(py));
            else pc.LineTo(DoubleToFixed(px), DoubleToFixed(py));
        }
    }
    return path.Pack();
}

uint64_t Fnv(uint64_t h, const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// fn(frame, rasterizer, coverage) for `rounds` random outlines per frame
// size under one fill rule.
template <typename Fn>
void ForEachOutline(std::mt19937& rng, int32_t rule, int32_t rounds, const Fn& fn) {
    for (const Frame& f : kFrames) {
        for (int32_t round = 0; round < rounds; ++round) {
            ContourBlock* block = RandomOutline(rng, f);
            EdgeList list(block->Data(), nullptr, rule);
            CRasterizer r(list, rule);
            std::vector<int32_t> cov(size_t(f.width) * f.height, 0);
            r.FillCoverage({cov.data(), f.width * 4, MakeRect(0, 0, f.height, f.width), 1}, 0);
            fn(f, r, cov);
            ReleaseContourBlock(block);
        }
    }
}

// The coverage of every pixel of a frame worked out apart from the
// rasterizer, from the edge list's segments in doubles: each pixel row is
// cut at the heights where segments start or end, and each piece of the
// row is sampled on lines across it (more for flat segments: where a
// crossing passes a column side a pixel's inside length bends by the
// segment's slope); on each line the crossings of the segments give the
// inside stretches by the fill rule exactly, and their lengths in each
// pixel are summed.  Good to a few 1/65536 of a pixel.
std::vector<double> SampledCoverage(const EdgeList& list, int32_t rule, const Frame& f) {
    struct Seg {
        double ax, ay, cx, cy, bx, by;  // top to bottom; a line has c = a
        bool curve;
        int32_t winding;
    };
    std::vector<Seg> segs;
    const std::vector<FixedPoint>& pts = list.Points();
    for (const uint32_t d : list.Descriptors()) {
        const uint32_t i = d & kDescIndexMask;
        const bool curve = (d & kDescCurve) != 0;
        FixedPoint a = curve ? pts[i] : list.TopOf(d), b = curve ? pts[i + 2] : list.BottomOf(d);
        const FixedPoint c = curve ? pts[i + 1] : a;
        if (curve && (d & kDescReversed)) std::swap(a, b);
        if (a.y == b.y) continue;
        segs.push_back({FixedToDouble(a.x), FixedToDouble(a.y), FixedToDouble(c.x), FixedToDouble(c.y),
                        FixedToDouble(b.x), FixedToDouble(b.y), curve, (d & kDescReversed) ? -1 : 1});
    }
    auto crossing = [](const Seg& s, double y) {
        if (!s.curve) return s.ax + (s.bx - s.ax) * (y - s.ay) / (s.by - s.ay);
        // y(t) = y on a piece monotone in y: one root in 0..1.
        const double A = s.ay - 2 * s.cy + s.by, B = 2 * (s.cy - s.ay), C = s.ay - y;
        double t = -C / B;
        if (std::abs(A) >= 1e-12) {
            const double q = -0.5 * (B + std::copysign(std::sqrt(std::max(B * B - 4 * A * C, 0.0)), B));
            const double t1 = q / A, t2 = q != 0 ? C / q : t1;
            t = (t1 >= -1e-9 && t1 <= 1 + 1e-9) ? t1 : t2;
        }
        t = std::clamp(t, 0.0, 1.0);
        const double u = 1 - t;
        return u * u * s.ax + 2 * t * u * s.cx + t * t * s.bx;
    };
    std::vector<double> cov(size_t(f.width) * f.height, 0.0);
    std::vector<std::pair<double, int32_t>> xs;
    std::vector<const Seg*> active;
    for (int32_t row = 0; row < f.height; ++row) {
        std::vector<double> cuts{double(row), double(row + 1)};
        for (const Seg& s : segs)
            for (const double y : {s.ay, s.by})
                if (y > row && y < row + 1) cuts.push_back(y);
        std::sort(cuts.begin(), cuts.end());
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const double y0 = cuts[k], y1 = cuts[k + 1];
            if (y1 <= y0) continue;
            double slope = 1;
            active.clear();
            for (const Seg& s : segs) {
                if (s.ay >= y1 || s.by <= y0) continue;
                active.push_back(&s);
                const double d1 = std::abs(s.cx - s.ax) / std::max(std::abs(s.cy - s.ay), 1e-9);
                const double d2 = std::abs(s.bx - s.cx) / std::max(std::abs(s.by - s.cy), 1e-9);
                slope = std::max({slope, s.curve ? std::max(d1, d2) : std::abs(s.bx - s.ax) / (s.by - s.ay)});
            }
            const int32_t lines = int32_t(std::clamp(128.0 * std::sqrt(slope) * (y1 - y0), 64.0, 2048.0));
            const double h = (y1 - y0) / lines;
            for (int32_t j = 0; j < lines; ++j) {
                const double y = y0 + (j + 0.5) * h;
                xs.clear();
                for (const Seg* s : active)
                    if (y >= s->ay && y < s->by) xs.emplace_back(crossing(*s, y), s->winding);
                std::sort(xs.begin(), xs.end());
                int32_t w = 0;
                for (size_t m = 0; m + 1 < xs.size(); ++m) {
                    w += xs[m].second;
                    if ((rule == 0 ? w : (w & 1)) == 0) continue;
                    const double l = std::max(xs[m].first, 0.0), r = std::min(xs[m + 1].first, double(f.width));
                    for (int32_t x = int32_t(std::floor(l)); x < r; ++x) {
                        const double part = std::min(r, x + 1.0) - std::max(l, double(x));
                        if (part > 0) cov[size_t(row) * f.width + size_t(x)] += part * h * 65536.0;
                    }
                }
            }
        }
    }
    return cov;
}

// 2..4 closed contours of 3..8 points over the frame, crossing one another,
// some sides upright or horizontal; with curves, each side bulges by up to a fifth of its length, so that no
// piece turns sharply inside one pixel (where the curve edges' own
// Simpson's rule is the limit, not how edges are put together).
ContourBlock* CrossingOutline(std::mt19937& rng, const Frame& f, bool curves) {
    std::uniform_real_distribution<double> x(-4.0, f.width + 4.0), y(-4.0, f.height + 4.0), bulge(-0.2, 0.2);
    std::uniform_int_distribution<int32_t> contours(2, 4), points(3, 8), snap(0, 3);
    VectorPath path;
    for (int32_t c = contours(rng); c > 0; --c) {
        std::vector<std::pair<double, double>> p;
        for (int32_t i = points(rng); i > 0;) {
            double px = x(rng), py = y(rng);
            // Some points straight below or beside the last one, on a half
            // pixel: upright edges and horizontal sides.
            if (!p.empty() && snap(rng) == 0) px = p.back().first;
            else if (!p.empty() && snap(rng) == 0) py = p.back().second;
            if (snap(rng) == 0) px = std::round(px * 2) / 2;
            if (!p.empty() && std::hypot(px - p.back().first, py - p.back().second) < 6.0) continue;
            p.emplace_back(px, py);
            --i;
        }
        PathContour& pc = path.MoveTo(DoubleToFixed(p[0].first), DoubleToFixed(p[0].second));
        for (size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            if (curves) {
                const double u = bulge(rng);
                pc.OffCurveTo(DoubleToFixed((a.first + b.first) / 2 - u * (b.second - a.second)),
                              DoubleToFixed((a.second + b.second) / 2 + u * (b.first - a.first)));
            }
            if (i + 1 < p.size()) pc.LineTo(DoubleToFixed(b.first), DoubleToFixed(b.second));
        }
    }
    return path.Pack();
}

// Pixels that several edges pass through get the area inside them: edges
// crossing inside the row (once, or twice for curves), meeting and bending
// there, with the fill rule deciding which stretches between them count,
// against the coverage sampled apart.  Lines are exact but for rounding;
// curves take Simpson's rule inside each pixel.  The random outlines of the
// tests above hold pixels where edges cross or stand in another order
// inside the column than across the row (a sliver between two curves that
// cross twice came out 458 instead of about 961; a run of pixels under a
// flat curve 40960 instead of 35303 .. 39948).
TEST(VectorFastPaths, EdgePixelsCoverTheAreaInsideThem) {
    struct Case {
        bool curves;
        double tolerance;  // 1/65536 of a pixel
    };
    for (const Case& k : {Case{false, 16.0}, Case{true, 160.0}}) {
        std::mt19937 rng(4159);
        for (int32_t rule : {0, 1}) {
            for (const Frame& f : kFrames) {
                for (int32_t round = 0; round < 6; ++round) {
                    ContourBlock* block = CrossingOutline(rng, f, k.curves);
                    EdgeList list(block->Data(), nullptr, rule);
                    CRasterizer r(list, rule);
                    std::vector<int32_t> cov(size_t(f.width) * f.height, 0);
                    r.FillCoverage({cov.data(), f.width * 4, MakeRect(0, 0, f.height, f.width), 1}, 0);
                    const std::vector<double> want = SampledCoverage(list, rule, f);
                    for (size_t i = 0; i < cov.size(); ++i)
                        ASSERT_NEAR(cov[i], want[i], k.tolerance)
                            << (k.curves ? "curves" : "lines") << " rule " << rule << " frame " << f.width << "x"
                            << f.height << " round " << round << " pixel " << i % size_t(f.width) << ","
                            << i / size_t(f.width);
                    ReleaseContourBlock(block);
                }
            }
        }
    }
    // The pixels of the random outlines named above (seed 4149, rule 0):
    // the third outline of 37 x 29, row 20, and the fourth of 97 x 33, row 30.
    std::mt19937 rng(4149);
    struct Pixels {
        int32_t frame, round, row, first, last;
    };
    const Pixels kPixels[] = {{0, 2, 20, 17, 21}, {2, 3, 30, 44, 45}};
    int32_t done = 0;
    for (int32_t fi = 0; fi < 3; ++fi) {
        for (int32_t round = 0; round < 20 && done < 2; ++round) {
            const Frame& f = kFrames[fi];
            ContourBlock* block = RandomOutline(rng, f);
            for (const Pixels& p : kPixels) {
                if (p.frame != fi || p.round != round) continue;
                EdgeList list(block->Data(), nullptr, 0);
                CRasterizer r(list, 0);
                std::vector<int32_t> cov(size_t(f.width) * f.height, 0);
                r.FillCoverage({cov.data(), f.width * 4, MakeRect(0, 0, f.height, f.width), 1}, 0);
                const std::vector<double> want = SampledCoverage(list, 0, f);
                for (int32_t x = p.first; x <= p.last; ++x) {
                    const size_t i = size_t(p.row) * f.width + size_t(x);
                    EXPECT_NEAR(cov[i], want[i], 16.0) << "frame " << f.width << " pixel " << x << "," << p.row;
                }
                ++done;
            }
            ReleaseContourBlock(block);
        }
    }
    EXPECT_EQ(done, 2);
}

// Checksums of 60 random outlines per frame size and rule: the coverage,
// an opaque and a translucent colour over a ramp at 32 bits, and the opaque
// colour at 64 bits.  Pinned again when pixels that several edges share
// came to get the area inside them (about one pixel in 180 moved).
uint64_t RasterChecksum(int32_t rule) {
    std::mt19937 rng(4141 + rule);
    uint64_t h = 0xCBF29CE484222325ull;
    ForEachOutline(rng, rule, 60, [&](const Frame& f, CRasterizer& r, const std::vector<int32_t>& cov) {
        const size_t n = cov.size();
        const Rect bounds = MakeRect(0, 0, f.height, f.width);
        h = Fnv(h, cov.data(), n * 4);
        for (const uint32_t color : {0xFF3080C0u, 0x80C04020u}) {
            std::vector<uint32_t> px(n);
            for (size_t i = 0; i < n; ++i) px[i] = 0xFF000000u | uint32_t(i * 0x010203u);
            r.FillSolid({px.data(), f.width * 4, bounds, 1}, 0, color, 0, 0);
            h = Fnv(h, px.data(), n * 4);
        }
        std::vector<uint64_t> wide(n, 0x8000000000000000ull);
        r.FillSolid({wide.data(), f.width * 8, bounds, 2}, 0, 0xFF3080C0u, 0, 0);
        h = Fnv(h, wide.data(), n * 8);
    });
    return h;
}

TEST(VectorFastPaths, RandomOutlinesKeepTheirPixels) {
    EXPECT_EQ(RasterChecksum(0), 0xFC660FEC1C377450ull);
    EXPECT_EQ(RasterChecksum(1), 0xAD037DFBB640EDF7ull);
}


// Outlines of quadratic pieces larger than the frames above: pieces that
// run flat through many columns of a row and steep down many rows, where
// the curve edges find their parameters ahead.  The coverage and an opaque
// fill give the checksums the engine gave before (pinned: recorded with the
// general root finder at every crossing), and the same outline rasterized
// in bands of 13 rows, or one field of rows at a time, gives the same rows.
TEST(VectorFastPaths, LargeQuadraticOutlinesKeepTheirCoverage) {
    constexpr Frame kLarge[] = {{203, 97}, {331, 65}, {129, 257}};
    std::mt19937 rng(4147);
    uint64_t h = 0xCBF29CE484222325ull;
    for (int32_t rule : {0, 1}) {
        for (const Frame& f : kLarge) {
            for (int32_t round = 0; round < 30; ++round) {
                std::uniform_real_distribution<double> x(-10.0, f.width + 10.0), y(-10.0, f.height + 10.0);
                std::uniform_int_distribution<int32_t> contours(1, 3), points(3, 9), coin(0, 4);
                VectorPath path;
                for (int32_t c = contours(rng); c > 0; --c) {
                    PathContour& pc = path.MoveTo(DoubleToFixed(x(rng)), DoubleToFixed(y(rng)), coin(rng) != 0);
                    for (int32_t i = points(rng); i > 1; --i) {
                        double px = x(rng), py = y(rng);
                        if (coin(rng) == 0) {
                            px = std::round(px * 2) / 2;
                            py = std::round(py * 2) / 2;
                        }
                        if (coin(rng) != 0) pc.OffCurveTo(DoubleToFixed(px), DoubleToFixed(py));
                        else pc.LineTo(DoubleToFixed(px), DoubleToFixed(py));
                    }
                }
                ContourBlock* block = path.Pack();
                EdgeList list(block->Data(), nullptr, rule);
                CRasterizer r(list, rule);
                const size_t n = size_t(f.width) * f.height;
                const Rect bounds = MakeRect(0, 0, f.height, f.width);
                std::vector<int32_t> whole(n, 0), banded(n, 0), fields(n, 0);
                r.FillCoverage({whole.data(), f.width * 4, bounds, 1}, 0);
                for (int32_t top = 0; top < f.height; top += 13) {
                    const int16_t bottom = int16_t(std::min<int32_t>(top + 13, f.height));
                    r.FillCoverage({banded.data() + size_t(top) * f.width, f.width * 4,
                                    MakeRect(int16_t(top), 0, bottom, f.width), 1},
                                   0);
                }
                ASSERT_EQ(whole, banded) << "rule " << rule << " width " << f.width << " round " << round;
                r.FillCoverage({fields.data(), f.width * 4, bounds, 1}, 1);
                r.FillCoverage({fields.data(), f.width * 4, bounds, 1}, 2);
                ASSERT_EQ(whole, fields) << "rule " << rule << " width " << f.width << " round " << round;
                std::vector<uint32_t> px(n);
                for (size_t i = 0; i < n; ++i) px[i] = 0xFF000000u | uint32_t(i * 0x010203u);
                r.FillSolid({px.data(), f.width * 4, bounds, 1}, 0, 0xFF3080C0u, 0, 0);
                h = Fnv(h, whole.data(), n * 4);
                h = Fnv(h, px.data(), n * 4);
                ReleaseContourBlock(block);
            }
        }
    }
    EXPECT_EQ(h, 0xA662A2DB0026B5D3ull);
}

// The fills take runs of edge pixels whole (NextPixels): the coverage they
// write equals the spans NextSpan gives one by one (zero pixels left
// alone), over the whole frame, in bands of 5 rows and one field at a time.
TEST(VectorFastPaths, WholeRunsOfEdgePixelsEqualTheSpans) {
    std::mt19937 rng(4149);
    for (int32_t rule : {0, 1}) {
        ForEachOutline(rng, rule, 20, [&](const Frame& f, CRasterizer& r, const std::vector<int32_t>& cov) {
            (void)cov;
            for (int32_t scanMode : {0, 1, 2}) {
                for (int32_t rows : {int32_t(f.height), 5}) {
                    for (int32_t top = 0; top < f.height; top += rows) {
                        const Rect band =
                            MakeRect(int16_t(top), 0, int16_t(std::min<int32_t>(top + rows, f.height)), f.width);
                        std::vector<int32_t> spans(cov.size(), -7), runs(cov.size(), -7);
                        r.Begin(band, scanMode);
                        Span s;
                        int32_t n;
                        while ((n = r.NextSpan(s)) > 0)
                            for (int32_t i = 0; i < n; ++i) spans[size_t(s.y) * f.width + size_t(s.x + i)] = s.coverage;
                        r.FillCoverage({runs.data() + size_t(top) * f.width, f.width * 4, band, 1}, scanMode);
                        ASSERT_EQ(spans, runs) << "rule " << rule << " width " << f.width << " band " << top;
                    }
                }
            }
        });
    }
}

// A band may start at any row (the band renderer cuts the frame where the
// thread count puts the seams): bands of 1 and 5 rows starting at every row
// of random outlines, and bands of one field, equal the whole frame's rows,
// through the spans and through the whole runs of edge pixels.
TEST(VectorFastPaths, ABandStartingAtAnyRowEqualsTheWholeFrame) {
    for (const uint32_t seed : {4149u, 4151u, 4153u, 4157u}) {
        std::mt19937 rng(seed);
        for (int32_t rule : {0, 1}) {
            ForEachOutline(rng, rule, 20, [&](const Frame& f, CRasterizer& r, const std::vector<int32_t>& cov) {
                std::vector<int32_t> spans(cov.size()), runs(cov.size());
                for (int32_t scanMode : {0, 1, 2}) {
                    for (int32_t rows : {1, 5}) {
                        for (int32_t top = 0; top < f.height; ++top) {
                            const int32_t bottom = std::min<int32_t>(top + rows, f.height);
                            const Rect band = MakeRect(int16_t(top), 0, int16_t(bottom), f.width);
                            std::fill(spans.begin(), spans.end(), 0);
                            std::fill(runs.begin(), runs.end(), 0);
                            r.Begin(band, scanMode);
                            Span s;
                            int32_t n;
                            while ((n = r.NextSpan(s)) > 0)
                                for (int32_t i = 0; i < n; ++i)
                                    spans[size_t(s.y) * f.width + size_t(s.x + i)] = s.coverage;
                            r.FillCoverage({runs.data() + size_t(top) * f.width, f.width * 4, band, 1}, scanMode);
                            for (int32_t y = top; y < bottom; ++y) {
                                if (scanMode != 0 && (y & 1) != scanMode - 1) continue;
                                for (int32_t x = 0; x < f.width; ++x) {
                                    const size_t i = size_t(y) * f.width + size_t(x);
                                    ASSERT_EQ(spans[i], cov[i]) << "seed " << seed << " rule " << rule << " frame "
                                                                << f.width << "x" << f.height << " band " << top
                                                                << "+" << rows << " field " << scanMode
                                                                << " pixel " << x << "," << y;
                                    ASSERT_EQ(runs[i], cov[i]) << "seed " << seed << " rule " << rule
                                                               << " band " << top << "+" << rows << " pixel " << x
                                                               << "," << y << " (whole runs)";
                                }
                            }
                        }
                    }
                }
            });
        }
    }
}

// Solid fills write whole runs several pixels at a time and blend over
// opaque pixels through a constant divisor: every pixel equals the plain
// form, the rasterizer's coverage passed through the transfer mode.
TEST(VectorFastPaths, SolidFillsEqualCoverageThroughTheMode) {
    std::mt19937 rng(4143);
    for (int32_t rule : {0, 1}) {
        ForEachOutline(rng, rule, 12, [&](const Frame& f, CRasterizer& r, const std::vector<int32_t>& cov) {
            const size_t n = cov.size();
            const Rect bounds = MakeRect(0, 0, f.height, f.width);
            for (const uint32_t color : {0xFF3080C0u, 0xFFFFFFFFu, 0xFF01FE7Fu, 0x80C04020u}) {
                std::vector<uint32_t> base(n), px(n);
                // Opaque pixels, and translucent or empty ones every few.
                for (size_t i = 0; i < n; ++i)
                    base[i] = (i % 7 == 3 ? 0x40000000u : i % 11 == 5 ? 0u : 0xFF000000u) | uint32_t(i * 0x010203u);
                px = base;
                r.FillSolid({px.data(), f.width * 4, bounds, 1}, 0, color, 0, 0);
                for (size_t i = 0; i < n; ++i) {
                    const uint32_t want = cov[i] == 0 ? base[i] : TransferPixel32(0, cov[i], color, base[i]);
                    ASSERT_EQ(px[i], want) << "rule " << rule << " width " << f.width << " pixel " << i;
                }
                std::vector<uint64_t> wide(n, 0x8000000000000000ull);
                r.FillSolid({wide.data(), f.width * 8, bounds, 2}, 0, color, 0, 0);
                const uint64_t black = 0x8000000000000000ull;
                for (size_t i = 0; i < n; ++i) {
                    const uint64_t want = cov[i] == 0 ? black : TransferPixel64(0, cov[i], Pixel32To64(color), black);
                    ASSERT_EQ(wide[i], want) << "rule " << rule << " width " << f.width << " pixel " << i;
                }
            }
        });
    }
    // Runs of every length from 0 to 40 at every alignment.
    std::vector<uint32_t> words(64);
    std::vector<uint64_t> wide(64);
    for (int32_t at = 0; at < 8; ++at) {
        for (int32_t len = 0; len <= 40; ++len) {
            std::fill(words.begin(), words.end(), 7u);
            std::fill(wide.begin(), wide.end(), 7u);
            FillPixels(words.data() + at, len, 0xABCDEF01u);
            FillPixels(wide.data() + at, len, 0x0123456789ABCDEFull);
            for (int32_t i = 0; i < 64; ++i) {
                const bool in = i >= at && i < at + len;
                ASSERT_EQ(words[size_t(i)], in ? 0xABCDEF01u : 7u) << at << " " << len;
                ASSERT_EQ(wide[size_t(i)], in ? 0x0123456789ABCDEFull : 7u) << at << " " << len;
            }
        }
    }
}

// Every coverage from 0 to 0x10000 once, as spans of three pixels, row by
// row over a frame of kWidth pixels.
class EveryCoverage final : public BaseBlitter {
public:
    static constexpr int32_t kWidth = 300, kSpans = kWidth / 3, kHeight = (0x10001 + kSpans - 1) / kSpans;
    void Begin(const Rect&, int32_t) override { fNext = 0; }
    int32_t NextSpan(Span& out) override {
        if (fNext > 0x10000) return 0;
        out = {(fNext % kSpans) * 3, fNext / kSpans, fNext};
        ++fNext;
        return 3;
    }
    const FixedRect* GetBounds() const override { return &fBounds; }

private:
    int32_t fNext = 0;
    FixedRect fBounds{0, 0, EveryCoverage::kWidth << 16, EveryCoverage::kHeight << 16};
};

// An opaque colour in mode 0 blends over opaque pixels with weights worked
// out once a span: every coverage over opaque, translucent and empty
// pixels of every channel value gives the general mode's pixel.
TEST(VectorFastPaths, OpaqueColoursBlendAsTheModeAtEveryCoverage) {
    EveryCoverage spans;
    const size_t n = size_t(EveryCoverage::kWidth) * EveryCoverage::kHeight;
    const Rect bounds = MakeRect(0, 0, int16_t(EveryCoverage::kHeight), int16_t(EveryCoverage::kWidth));
    for (const uint32_t color : {0xFF3080C0u, 0xFFFFFFFFu, 0xFF000000u, 0xFF01FE7Fu}) {
        std::vector<uint32_t> base(n), px(n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t alpha = i % 13 == 4 ? 0u : i % 5 == 2 ? uint32_t(i * 7 % 255) : 255u;
            base[i] = (alpha << 24) | (uint32_t(i * 0x9E3779B1u >> 8) & 0xFFFFFFu);
        }
        px = base;
        spans.FillSolid({px.data(), EveryCoverage::kWidth * 4, bounds, 1}, 0, color, 0, 0);
        for (size_t i = 0; i < n; ++i) {
            const int32_t cov = int32_t(i / 3);
            const uint32_t want = cov > 0x10000 ? base[i] : TransferPixel32(0, cov, color, base[i]);
            ASSERT_EQ(px[i], want) << std::hex << "colour " << color << " coverage " << cov << " over " << base[i];
        }
    }
}

// The 30-bit parameter a bisection finds: the largest T whose value is
// still <= 0 (from the negative end; mirrored from the other).
Fract BisectParam(int32_t a, int32_t b, int32_t c) {
    if (a == 0) return 0;
    if (c == 0) return kFractOne;
    const bool mirrored = c < a;
    const int64_t d = mirrored ? c : a, e = mirrored ? a : c, m = b;
    auto value = [&](int64_t T) {
        const __int128 u = (int64_t(1) << 30) - T;
        return __int128(d) * u * u + __int128(2 * m) * T * u + __int128(e) * T * T;
    };
    int64_t lo = 0, hi = int64_t(1) << 30;  // value(lo) <= 0 < value(hi)
    while (hi - lo > 1) {
        const int64_t mid = (lo + hi) / 2;
        if (value(mid) <= 0) lo = mid;
        else hi = mid;
    }
    return mirrored ? kFractOne - Fract(lo) : Fract(lo);
}

// Monotone pieces (the control value between the ends), as the edges of
// the rasterizer have them: small and large spans, flat ends, whole pixels.
TEST(VectorFastPaths, TheRootOfAMonotonePieceIsTheBisectionsAnswer) {
    std::mt19937 rng(4144);
    std::uniform_int_distribution<int32_t> small(1, 0x40000), large(1, 0x3FFFFFFF), pick(0, 5);
    for (int32_t i = 0; i < 200000; ++i) {
        const bool big = (i & 1) != 0;
        int32_t a = -(big ? large(rng) : small(rng)), c = big ? large(rng) : small(rng);
        if (pick(rng) == 0) a &= ~0xFFFF;
        if (pick(rng) == 0) c &= ~0xFFFF;
        if (a == 0) a = -1;
        if (c == 0) c = 1;
        const int32_t kind = pick(rng);
        const int32_t b = kind == 0 ? a : kind == 1 ? c : int32_t(a + int64_t(uint32_t(rng()) % (uint64_t(c) - a + 1)));
        ASSERT_EQ(ParamAtZero(a, b, c), BisectParam(a, b, c)) << a << " " << b << " " << c;
        ASSERT_EQ(ParamAtZero(c, b, a), BisectParam(c, b, a)) << c << " " << b << " " << a;
    }
}

// The crossing kept per edge answers what ParamAtZero answers for every
// value asked: monotone pieces crossed inside (the fast path), pieces whose
// ends lie on one side of the value, values at an end, control values
// beyond the ends, small and large spans.
TEST(VectorFastPaths, KeptCrossingsAnswerAsTheRootFinder) {
    std::mt19937 rng(4146);
    std::uniform_int_distribution<int32_t> small(-0x80000, 0x80000), large(-0x3FFFFFFF, 0x3FFFFFFF), pick(0, 7);
    for (int32_t i = 0; i < 40000; ++i) {
        auto value = [&] { return (i & 3) == 3 ? large(rng) : small(rng); };
        int32_t a = value(), c = value();
        if (pick(rng) == 0) a &= ~0xFFFF;
        if (pick(rng) == 0) c &= ~0xFFFF;
        const int32_t kind = pick(rng);
        const int64_t lo = std::min(a, c), hi = std::max(a, c);
        int32_t b = kind == 0   ? a
                    : kind == 1 ? c
                    : kind == 2 ? int32_t(std::clamp<int64_t>(lo - 1 - (rng() & 0xFF), INT32_MIN / 2, INT32_MAX / 2))
                                : int32_t(lo + int64_t(uint32_t(rng()) % uint64_t(hi - lo + 1)));
        QuadraticCrossing q;
        q.Init(a, b, c);
        int32_t previous = a;
        for (int32_t k = 0; k < 12; ++k) {
            // Values between the ends (the rasterizer's case), at the ends,
            // and a few beyond them.
            int64_t s = lo + int64_t(uint64_t(rng()) % uint64_t(hi - lo + 1));
            if (k == 0) s = a;
            if (k == 1) s = c;
            if (k == 2) s = lo - 1 - (rng() & 0xFFFF);
            if (k == 3) s = s & ~int64_t(0xFFFF);
            if (s < INT32_MIN / 2 || s > INT32_MAX / 2) continue;
            const int32_t v = int32_t(s);
            ASSERT_EQ(q.ParamAt(v), ParamAtZero(a - v, b - v, c - v)) << a << " " << b << " " << c << " at " << v;
            // Two values at once answer as each alone.
            Fract t0 = -1, t1 = -1;
            q.ParamPair(previous, v, t0, t1);
            ASSERT_EQ(t0, q.ParamAt(previous)) << a << " " << b << " " << c << " at " << previous << " with " << v;
            ASSERT_EQ(t1, q.ParamAt(v)) << a << " " << b << " " << c << " at " << v << " with " << previous;
            previous = v;
        }
    }
}

// Values that the piece reaches exactly at t = 1/4, 1/2 or 3/4, where the
// root lies on a whole unit of the parameter and a guess cannot tell the
// unit on its own (its error reaches across), and the values one above
// and below them.
TEST(VectorFastPaths, KeptCrossingsAnswerAsTheRootFinderOnWholeUnits) {
    std::mt19937 rng(4148);
    std::uniform_int_distribution<int32_t> small(-0x80000, 0x80000), large(-0x3FFFFFF0, 0x3FFFFFF0);
    for (int32_t i = 0; i < 20000; ++i) {
        auto value = [&] { return (i & 3) == 3 ? large(rng) : small(rng); };
        int32_t a = value(), c = value();
        if (a == c) continue;
        const int64_t lo = std::min(a, c), hi = std::max(a, c);
        const int32_t b = int32_t(lo + int64_t(uint32_t(rng()) % uint64_t(hi - lo + 1)));
        // B(1/2) = (a + 2b + c) / 4, B(1/4) = (9a + 6b + c) / 16,
        // B(3/4) = (a + 6b + 9c) / 16: the ends are moved (9 is odd) until
        // the sums divide.
        const int32_t at = i % 3;
        auto sum = [&] {
            return at == 0 ? int64_t(a) + 2 * int64_t(b) + c
                 : at == 1 ? 9 * int64_t(a) + 6 * int64_t(b) + c
                           : int64_t(a) + 6 * int64_t(b) + 9 * int64_t(c);
        };
        const int64_t divisor = at == 0 ? 4 : 16;
        int32_t& end = at == 2 ? c : a;
        // One way only (towards 0): within 16 steps the sum divides.
        const int32_t step = end < 0 ? 1 : -1;
        while (sum() % divisor != 0) end += step;
        if (std::min(a, c) > b || std::max(a, c) < b || a == c) continue;
        QuadraticCrossing q;
        q.Init(a, b, c);
        const int64_t exact = sum() / divisor;
        for (int64_t s : {exact - 1, exact, exact + 1}) {
            const int32_t v = int32_t(s);
            ASSERT_EQ(q.ParamAt(v), ParamAtZero(a - v, b - v, c - v)) << a << " " << b << " " << c << " at " << v;
        }
        // Two values at once answer as each alone: the near-whole ones,
        // and a value anywhere from end to end with one of them.
        const int32_t anywhere = int32_t(lo + int64_t(uint32_t(rng()) % uint64_t(hi - lo + 1)));
        const int32_t pairs[3][2] = {{int32_t(exact - 1), int32_t(exact + 1)},
                                     {int32_t(exact), anywhere},
                                     {anywhere, int32_t(exact - 1)}};
        for (const auto& pair : pairs) {
            Fract t0 = -1, t1 = -1;
            q.ParamPair(pair[0], pair[1], t0, t1);
            ASSERT_EQ(t0, q.ParamAt(pair[0])) << a << " " << b << " " << c << " at " << pair[0];
            ASSERT_EQ(t1, q.ParamAt(pair[1])) << a << " " << b << " " << c << " at " << pair[1];
        }
    }
}

// Descriptors come out in the order that inserting each, as it is added,
// after those that compare equal gives: sorted by where the segments
// start, and among equal ones by their first point.
TEST(VectorFastPaths, EdgeListsComeOutInTheOrderOfSortedInsertion) {
    std::mt19937 rng(4145);
    for (int32_t round = 0; round < 200; ++round) {
        const Frame& f = kFrames[round % 4];
        ContourBlock* block = RandomOutline(rng, f);
        EdgeList list(block->Data(), nullptr, 0);
        const std::vector<uint32_t>& d = list.Descriptors();
        for (size_t i = 1; i < d.size(); ++i) {
            const int32_t c = list.CompareDescriptors(d[i - 1], d[i]);
            ASSERT_TRUE(c > 0 || (c == 0 && (d[i - 1] & kDescIndexMask) < (d[i] & kDescIndexMask))) << round << " " << i;
        }
        ReleaseContourBlock(block);
    }
    // Ties: one segment walked there and back three times, and segments
    // from one top point along one slope with different lengths.
    VectorPath path;
    PathContour& c = path.MoveTo(10 << 16, 10 << 16);
    for (int32_t k = 0; k < 3; ++k) {
        c.LineTo(20 << 16, 30 << 16);
        c.LineTo(10 << 16, 10 << 16);
    }
    c.LineTo(15 << 16, 20 << 16);
    c.LineTo(10 << 16, 10 << 16);
    c.LineTo(5 << 16, 30 << 16);
    ContourBlock* block = path.Pack();
    EdgeList list(block->Data(), nullptr, 0);
    const std::vector<uint32_t>& d = list.Descriptors();
    ASSERT_EQ(d.size(), 10u);
    int32_t ties = 0;
    for (size_t i = 1; i < d.size(); ++i) {
        const int32_t cmp = list.CompareDescriptors(d[i - 1], d[i]);
        ties += cmp == 0;
        ASSERT_TRUE(cmp > 0 || (cmp == 0 && (d[i - 1] & kDescIndexMask) < (d[i] & kDescIndexMask))) << i;
    }
    EXPECT_GE(ties, 6);
    ReleaseContourBlock(block);
    // Long runs in both directions (convex outlines, either way round, and
    // stars whose runs are short and alternate), with repeated points.
    for (int32_t round = 0; round < 24; ++round) {
        const int32_t n = 16 << (round % 6);
        VectorPath path;
        const double turn = (round & 1) ? 1.0 : -1.0;
        auto at = [&](int32_t i, double& px, double& py) {
            const double a = turn * 2.0 * M_PI * (i + 0.3) / n;
            const double r = round >= 12 && (i & 1) ? 20.0 : 40.0;
            px = 50.0 + r * std::cos(a);
            py = 45.0 + r * std::sin(a);
            if (i % 7 == 3) py = std::round(py);
        };
        double px, py;
        at(0, px, py);
        PathContour& c = path.MoveTo(DoubleToFixed(px), DoubleToFixed(py), false);
        for (int32_t i = 1; i < n; ++i) {
            at(i % 5 == 4 ? i - 1 : i, px, py);
            if (i % 3 == 1) c.OffCurveTo(DoubleToFixed(px), DoubleToFixed(py));
            else c.LineTo(DoubleToFixed(px), DoubleToFixed(py));
        }
        ContourBlock* block = path.Pack();
        EdgeList list(block->Data(), nullptr, 0);
        const std::vector<uint32_t>& d = list.Descriptors();
        for (size_t i = 1; i < d.size(); ++i) {
            const int32_t cmp = list.CompareDescriptors(d[i - 1], d[i]);
            ASSERT_TRUE(cmp > 0 || (cmp == 0 && (d[i - 1] & kDescIndexMask) < (d[i] & kDescIndexMask)))
                << "outline " << round << " descriptor " << i;
        }
        ReleaseContourBlock(block);
    }
}


// The unsigned distance (no inside test, corners of far boxes passed over)
// is the size of the signed one, asked in any order on one query; a
// signed distance asked after an unsigned one at the same point still
// carries its side.
TEST(VectorFastPaths, UnsignedDistancesAreTheSizeOfTheSignedOnes) {
    std::mt19937 rng(4146);
    for (int32_t round = 0; round < 60; ++round) {
        const Frame& f = kFrames[round % 4];
        ContourBlock* block = RandomOutline(rng, f);
        const int32_t mode = round % 3 == 0 ? 2 : round & 1;
        EdgeList list(block->Data(), nullptr, mode);
        DistanceQuery plain, fast;
        list.InitQuery(plain);
        list.InitQuery(fast);
        std::uniform_int_distribution<int32_t> px(-8 << 16, (f.width + 8) << 16), py(-8 << 16, (f.height + 8) << 16);
        for (int32_t i = 0; i < 400; ++i) {
            // Runs along rows, as the chooser asks, and jumps.
            const FixedPoint p = i % 8 == 0 ? FixedPoint{px(rng), py(rng)} : FixedPoint{fast.point.x + 0x10000, fast.point.y};
            const Fixed signedDistance = list.Distance(p, plain);
            const Fixed size = list.UnsignedDistance(p, fast);
            ASSERT_EQ(size, signedDistance < 0 ? -signedDistance : signedDistance) << round << " " << i;
            ASSERT_EQ(list.Distance(p, fast), signedDistance) << round << " " << i;
            ASSERT_EQ(list.UnsignedDistance(p, fast), size) << round << " " << i;
        }
        ReleaseContourBlock(block);
    }
}

}  // namespace
}  // namespace VectorFastPathsTests
