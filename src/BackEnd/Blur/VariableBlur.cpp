#include "BackEnd/Blur/VariableBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kMemFull = -108;
// Budget of 255 * maxRx * maxRy; beyond it both radii shrink.
constexpr double kRadiusBudget = 4166118276.15;
// Whole radii beyond this are taken as this (the tables would not fit).
constexpr int32_t kMaxWholeRadius = 65535;

inline Channel Rounded(double v) {
    const double t = v + 0.5;
    if (!(t > 0.0)) return 0;
    if (t >= double(kWhite)) return Channel(kWhite);
    return Channel(int32_t(t));
}

// A frame's tables take tens of megabytes, written once per pass: in large
// pages the first writes fault a few dozen times instead of tens of
// thousands, which cost more than the sums themselves.
double* AllocateTable(size_t entries) {
    constexpr size_t kLargePage = size_t(2) << 20;
    if (entries > (SIZE_MAX - kLargePage) / sizeof(double)) return nullptr;
    const size_t bytes = std::max<size_t>(entries, 1) * sizeof(double);
    if (bytes < kLargePage) return static_cast<double*>(std::malloc(bytes));
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, rounded);
    if (p) (void)::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without large pages it works as before
    return static_cast<double*>(p);
}

}  // namespace

void VariablePWBlur::TableFree::operator()(double* p) const { std::free(p); }

VariablePWBlur::VariablePWBlur(ProgressCounter* progress, const XGWorld& source, int32_t maxRx, int32_t maxRy,
                               bool transparentOutside)
    : fSampler(source, 0),
      fWidth(source.HasPixels() ? source.GetWidth() : 0),
      fHeight(source.HasPixels() ? source.GetHeight() : 0),
      fProgress(progress),
      fTransparentOutside(transparentOutside) {
    int32_t mx = std::clamp(maxRx, 0, kMaxWholeRadius);
    int32_t my = std::clamp(maxRy, 0, kMaxWholeRadius);
    const double product = 255.0 * double(mx) * double(my);
    if (product > kRadiusBudget) {
        const double k = std::sqrt(kRadiusBudget / product);
        mx = int32_t(double(mx) * k);
        my = int32_t(double(my) * k);
    }
    fPadX = mx + 1;
    fPadY = my + 1;
    fTableWidth = fWidth + 2 * fPadX;
    fTableHeight = fHeight + 2 * fPadY;
    fLimitX = (int64_t(fPadX) * 65536) / 2;
    fLimitY = (int64_t(fPadY) * 65536) / 2;
    const size_t entries = size_t(fTableWidth) * size_t(fTableHeight);
    for (auto& table : fTables) {
        table.reset(AllocateTable(entries));
        if (!table) throw int32_t(kMemFull);
    }
}

VariablePWBlur::~VariablePWBlur() = default;

Pixel VariablePWBlur::TableSource(int32_t i, int32_t j) const {
    int32_t x = j - fPadX, y = i - fPadY;
    const bool inside = x >= 0 && x < fWidth && y >= 0 && y < fHeight;
    if (!inside) {
        if (fTransparentOutside || fWidth <= 0 || fHeight <= 0) return Pixel{0, 0, 0, 0};
        x = std::clamp(x, 0, fWidth - 1);
        y = std::clamp(y, 0, fHeight - 1);
    }
    return blur::Premultiplied(fSampler.Row(y)[x]);
}

// The sums of whole numbers stay whole and far below 2^53, so they are exact
// in any order: each row is summed along itself, then each column down the
// rows, both in bands on the host's pool.
void VariablePWBlur::BuildSums(float subStart, float subEnd) {
    double* t[4] = {fTables[0].get(), fTables[1].get(), fTables[2].get(), fTables[3].get()};
    if (fProgress) fProgress->Step(0, 2, subStart, subEnd);
    ForEachRowBand(fHost, fTableHeight, [&](int32_t top, int32_t bottom) {
        for (int32_t i = top; i < bottom; ++i) {
            double run[4] = {0.0, 0.0, 0.0, 0.0};
            double* row[4] = {t[0] + Index(i, 0), t[1] + Index(i, 0), t[2] + Index(i, 0), t[3] + Index(i, 0)};
            const auto add = [&](int32_t j, const Pixel& p) {
                row[0][j] = run[0] += double(p.b);
                row[1][j] = run[1] += double(p.g);
                row[2][j] = run[2] += double(p.r);
                row[3][j] = run[3] += double(p.a);
            };
            // The row's table values, as TableSource gives them, from one
            // source row: the margins hold the edge pixel (or clear).
            const int32_t y = i - fPadY;
            const bool inside = y >= 0 && y < fHeight;
            if (fWidth <= 0 || fHeight <= 0 || (fTransparentOutside && !inside)) {
                for (int32_t j = 0; j < fTableWidth; ++j) add(j, Pixel{0, 0, 0, 0});
                continue;
            }
            const Pixel* src = fSampler.Row(std::clamp(y, 0, fHeight - 1));
            const Pixel left = fTransparentOutside ? Pixel{0, 0, 0, 0} : blur::Premultiplied(src[0]);
            const Pixel right = fTransparentOutside ? Pixel{0, 0, 0, 0} : blur::Premultiplied(src[fWidth - 1]);
            int32_t j = 0;
            for (; j < fPadX; ++j) add(j, left);
            for (int32_t x = 0; x < fWidth; ++x, ++j) add(j, blur::Premultiplied(src[x]));
            for (; j < fTableWidth; ++j) add(j, right);
        }
    });
    if (fProgress) fProgress->Step(1, 2, subStart, subEnd);
    ForEachRowBand(fHost, fTableWidth, [&](int32_t left, int32_t right) {
        for (int32_t i = 1; i < fTableHeight; ++i)
            for (int c = 0; c < 4; ++c) {
                double* row = t[c] + Index(i, 0);
                const double* above = t[c] + Index(i - 1, 0);
                for (int32_t j = left; j < right; ++j) row[j] += above[j];
            }
    });
}

void VariablePWBlur::IntegrateSums(float subStart, float subEnd) {
    double* t[4] = {fTables[0].get(), fTables[1].get(), fTables[2].get(), fTables[3].get()};
    for (int32_t i = 0; i < fTableHeight; ++i) {
        if (fProgress) fProgress->Step(i, fTableHeight, subStart, subEnd);
        for (int32_t j = 0; j < fTableWidth; ++j)
            for (int c = 0; c < 4; ++c) {
                double s = t[c][Index(i, j)];
                if (j > 0) s += t[c][Index(i, j - 1)];
                if (i > 0) s += t[c][Index(i - 1, j)];
                if (i > 0 && j > 0) s -= t[c][Index(i - 1, j - 1)];
                t[c][Index(i, j)] = s;
            }
    }
}

void VariablePWBlur::Sample(Pixel& out, int32_t x, int32_t y, int32_t rx16, int32_t ry16) const {
    const int64_t d = std::min<int64_t>(2 * fLimitX, std::max(rx16, 0));
    const int64_t e = std::min<int64_t>(2 * fLimitY, std::max(ry16, 0));
    Pixel a, b;
    Query(a, x, y, int32_t(d >> 16), int32_t(e >> 16));
    Query(b, x, y, int32_t(d >> 16) + 1, int32_t(e >> 16) + 1);
    const int64_t t = ((d & 0xFFFF) + (e & 0xFFFF)) >> 1;
    auto lerp = [t](int64_t from, int64_t to) { return int32_t(from + ((t * (to - from)) >> 16)); };
    const int32_t h = lerp(a.a, b.a);
    if (h <= 0) {
        out = Pixel{0, 0, 0, 0};
        return;
    }
    out = Pixel{blur::DivideBack(lerp(a.b, b.b), h), blur::DivideBack(lerp(a.g, b.g), h),
                blur::DivideBack(lerp(a.r, b.r), h), Channel(h)};
}

// ---------------------------------------------------------------- box

VariablePWBoxBlur::VariablePWBoxBlur(ProgressCounter* progress, const XGWorld& source, int32_t maxRx, int32_t maxRy,
                                     bool transparentOutside)
    : VariablePWBlur(progress, source, maxRx, maxRy, transparentOutside) {}

VariablePWBoxBlur::~VariablePWBoxBlur() = default;

void VariablePWBoxBlur::Build() { BuildSums(0.0f, 1.0f); }

void VariablePWBoxBlur::Query(Pixel& out, int32_t x, int32_t y, int32_t rx, int32_t ry) const {
    x = std::clamp(x, 0, std::max(fWidth - 1, 0));
    y = std::clamp(y, 0, std::max(fHeight - 1, 0));
    const int32_t u = std::clamp(rx, 0, fPadX - 1), v = std::clamp(ry, 0, fPadY - 1);
    const int32_t X = x + fPadX, Y = y + fPadY;
    const double area = double(2 * u + 1) * double(2 * v + 1);
    Channel c[4];
    for (int k = 0; k < 4; ++k) {
        const double* s = fTables[k].get();
        const double sum = s[Index(Y + v, X + u)] - s[Index(Y + v, X - u - 1)] - s[Index(Y - v - 1, X + u)] +
                           s[Index(Y - v - 1, X - u - 1)];
        c[k] = Rounded(sum / area);
    }
    out = Pixel{c[0], c[1], c[2], c[3]};
}

// ---------------------------------------------------------------- triangle

VariablePWTriangleBlur::VariablePWTriangleBlur(ProgressCounter* progress, const XGWorld& source, int32_t maxRx,
                                               int32_t maxRy, bool transparentOutside)
    : VariablePWBlur(progress, source, std::clamp(maxRx, 0, kMaxWholeRadius) + 2,
                     std::clamp(maxRy, 0, kMaxWholeRadius) + 2, transparentOutside) {}

VariablePWTriangleBlur::~VariablePWTriangleBlur() = default;

void VariablePWTriangleBlur::Build() {
    BuildSums(0.0f, 0.5f);
    IntegrateSums(0.5f, 1.0f);
}

// The second difference of the twice-integrated tables over +-l, +-m is the
// tent (l - |u|)(m - |v|) around (x, y), weight l^2 m^2 in all.
void VariablePWTriangleBlur::Query(Pixel& out, int32_t x, int32_t y, int32_t rx, int32_t ry) const {
    x = std::clamp(x, 0, std::max(fWidth - 1, 0));
    y = std::clamp(y, 0, std::max(fHeight - 1, 0));
    const int32_t l = std::clamp(rx + 1, 1, fPadX - 1), m = std::clamp(ry + 1, 1, fPadY - 1);
    const int32_t e = x + fPadX - 1, f = y + fPadY - 1;
    const int32_t dx[3] = {-l, 0, l}, dy[3] = {-m, 0, m};
    const double w[3] = {1.0, -2.0, 1.0};
    const double area = double(l) * double(l) * double(m) * double(m);
    Channel c[4];
    for (int k = 0; k < 4; ++k) {
        const double* s = fTables[k].get();
        double sum = 0.0;
        for (int b = 0; b < 3; ++b)
            for (int a = 0; a < 3; ++a) sum += w[a] * w[b] * s[Index(f + dy[b], e + dx[a])];
        c[k] = Rounded(sum / area);
    }
    out = Pixel{c[0], c[1], c[2], c[3]};
}

KIV_END_DEPTH
