#include "BackEnd/Blur/PixWorldBlur.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"

KIV_BEGIN_DEPTH

namespace {

using blur::Vec;
using Variant = PixWorldBlur::Variant;

constexpr int32_t kMemFull = -108;
constexpr int32_t kParamErr = -50;
constexpr int64_t kWhite64 = kWhite;

struct RowStep {
    ProgressCounter* progress;
    bool active;
    void operator()(int32_t y, int32_t rows) const {
        if (active && progress) progress->Step(y, rows, 0.0f, 1.0f);
    }
};

// Rows of a pass over src into dst: rows of src that fit dst's columns, and
// the part of each row that fits dst's rows.
int32_t PassRows(const XGWorld& dst, const XGWorld& src) { return std::min(src.GetHeight(), dst.GetWidth()); }
int32_t PassLength(const XGWorld& dst, const XGWorld& src) { return std::min(src.GetWidth(), dst.GetHeight()); }

inline Channel ClampWhite(int64_t v) { return Channel(v < 0 ? 0 : (v > kWhite64 ? kWhite64 : v)); }

// Lanes of a buffered pixel: blue, green, red (and alpha).
template <class S, int L>
struct BufferGet {
    const Pixel* buffer;
    Vec<S, L> operator()(int32_t i) const {
        const Pixel& q = buffer[i];
        if constexpr (L == 3) return Vec<S, 3>{{S(q.b), S(q.g), S(q.r)}};
        else return Vec<S, 4>{{S(q.b), S(q.g), S(q.r), S(q.a)}};
    }
};

// Fills the line buffer with row y: raw pixels, or premultiplied ones.
template <bool Opaque>
void LoadRow(Pixel* buffer, const Pixel* row, int32_t n) {
    if constexpr (Opaque) std::copy(row, row + n, buffer);
    else
        for (int32_t x = 0; x < n; ++x) buffer[x] = blur::Premultiplied(row[x]);
}

// The 8-bit output factor per alpha a: colour c = (S_c * mul[a] + 2^29) >> 30.
// a = white: N itself (2.30).  Otherwise Q = white / a in 16.16 and
// F = Q / (total weight) in 16.16; F above 1.0 is used as it stands (a 16.16
// product (S F + 2^15) >> 16 is the same as the 2.30 product with F << 14),
// else N' = N Q in 2.30.  Computed once per call instead of dividing per
// pixel.
struct AlphaFactors {
    int64_t mul[256];
    explicit AlphaFactors(int64_t N) {
        mul[0] = 0;
        for (int64_t a = 1; a < 255; ++a) {
            const int64_t q = (a / 2 + (kWhite64 << 16)) / a;
            const int64_t f = (q * ((N + (int64_t(1) << 13)) >> 14) + (int64_t(1) << 15)) >> 16;
            mul[a] = f > 65536 ? f << 14 : (N * q + (int64_t(1) << 15)) >> 16;
        }
        mul[255] = N;
    }
};

// Straight pixel from premultiplied sums (blue, green, red, alpha lanes) and
// N ~ 1 / (total weight) in 2.30.
inline Pixel PremultipliedOut(const blur::Lanes4& s, int64_t N, const AlphaFactors* factors) {
    const int64_t a = blur::Fix30(N, s[3]);
    if (a <= 0) return Pixel{0, 0, 0, 0};
    if constexpr (kIs16Bit) {
        (void)factors;
        if (a >= kWhite64)
            return Pixel{ClampWhite(blur::Fix30(N, s[0])), ClampWhite(blur::Fix30(N, s[1])),
                         ClampWhite(blur::Fix30(N, s[2])), Channel(kWhite)};
        // 16.16 steps are too coarse for 16-bit levels: divide the colour
        // sums by the alpha sum directly.
        const int64_t sa = s[3];
        auto c = [sa](int64_t v) { return ClampWhite((v * kWhite64 + sa / 2) / sa); };
        return Pixel{c(s[0]), c(s[1]), c(s[2]), Channel(a)};
    } else {
        const size_t i = a >= kWhite64 ? size_t(kWhite64) : size_t(a);
        const int64_t mul = factors->mul[i];
        return Pixel{ClampWhite(blur::Fix30(mul, s[0])), ClampWhite(blur::Fix30(mul, s[1])),
                     ClampWhite(blur::Fix30(mul, s[2])), Channel(i)};
    }
}

// Small triangle radii: the radius-1 result v mixed with the source pixel s
// by b (16.16); the opaque routines keep alpha white.
inline Pixel BlendTowards(const Pixel& s, const Pixel& v, int64_t b, bool keepAlphaWhite) {
    auto mix = [b](int64_t from, int64_t to) { return Channel(from + ((b * (to - from)) >> 16)); };
    return Pixel{mix(s.b, v.b), mix(s.g, v.g), mix(s.r, v.r), keepAlphaWhite ? Channel(kWhite) : mix(s.a, v.a)};
}

inline blur::Lanes4 LanesOf(const Pixel& p) { return blur::Lanes4{p.b, p.g, p.r, p.a}; }

// The rounded fractional part d(v) = (G v + 2^29) >> 30 of every lane.
struct FractionParts {
    int64_t G;
    int32_t table[256];  // 8-bit levels
    explicit FractionParts(int64_t g) : G(g) {
        for (int32_t v = 0; v < 256; ++v) table[v] = int32_t(blur::Fix30(G, v));
    }
    int32_t operator()(int32_t v) const {
        if constexpr (kIs16Bit) return int32_t(blur::Fix30(G, v));
        else return table[v];
    }
    blur::Lanes4 operator()(const blur::Lanes4& v) const {
        return blur::Lanes4{(*this)(v[0]), (*this)(v[1]), (*this)(v[2]), (*this)(v[3])};
    }
};

// A row into lanes: premultiplied (Premultiply) or raw.  8-bit rows are
// premultiplied two pixels at a time in 16-bit lanes, where c a + 128 and
// the rounding step (t + (t >> 8)) >> 8 both stay below 2^16.
template <bool Premultiply>
void LoadLanes(blur::Lanes4* out, const Pixel* row, int32_t n) {
    int32_t x = 0;
    if constexpr (Premultiply && !kIs16Bit && std::endian::native == std::endian::little) {
        using Bytes8 = uint8_t __attribute__((vector_size(8)));
        using Words8 = uint16_t __attribute__((vector_size(16)));
        const Words8 colour = {0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0};
        for (; x + 2 <= n; x += 2) {
            Bytes8 bytes;
            std::memcpy(&bytes, row + x, sizeof bytes);
            const Words8 v = __builtin_convertvector(bytes, Words8);
            const Words8 a = __builtin_shuffle(v, Words8{3, 3, 3, 3, 7, 7, 7, 7});
            const Words8 t = v * a + 128;
            const Words8 pm = (((t >> 8) + t) >> 8 & colour) | (v & ~colour);
            // Interleaving with zero words widens the lanes to 32 bits.
            const Words8 zero = {};
            out[x] = reinterpret_cast<blur::Lanes4>(__builtin_shuffle(pm, zero, Words8{0, 8, 1, 9, 2, 10, 3, 11}));
            out[x + 1] =
                reinterpret_cast<blur::Lanes4>(__builtin_shuffle(pm, zero, Words8{4, 12, 5, 13, 6, 14, 7, 15}));
        }
    }
    for (; x < n; ++x) out[x] = LanesOf(Premultiply ? blur::Premultiplied(row[x]) : row[x]);
}

// Per-call working memory of the fixed-point routines: the padded row of
// lanes, its fractional parts, and a block of finished rows waiting to be
// written transposed.
struct FixedScratch {
    std::vector<blur::Lanes4> lanes, parts;
    std::vector<Pixel> block;
    FixedScratch(int32_t n, int32_t pad) {
        try {
            lanes.resize(size_t(n) + 2 * size_t(pad));
            parts.resize(lanes.size());
            block.resize(size_t(n) * size_t(blur::kBlockRows<Pixel>));
        } catch (const std::bad_alloc&) {
            throw int32_t(kMemFull);
        }
    }
};

// Fixed point: 32-bit sums of the four lanes, 2.30 weights for the outer
// taps, one 64-bit multiply by N per channel and output.  Rows are filtered
// into a block and written transposed a block at a time.
template <bool Triangle, bool Mirror, bool Opaque, bool Frac>
void FixedRowsOf(XGWorld& dst, const XGWorld& src, int32_t n, int32_t R, int64_t G, int64_t N, int64_t blend,
                 int32_t first, int32_t end, int32_t rows, const RowStep& step) {
    FixedScratch scratch(n, R);
    blur::Lanes4* const p = scratch.lanes.data() + R;
    blur::Lanes4* const d = scratch.parts.data() + R;
    const FractionParts parts(G);
    std::unique_ptr<AlphaFactors> factors;
    if (!Opaque && !kIs16Bit) factors = std::make_unique<AlphaFactors>(N);
    const PixelRowRef out0 = dst.GetRow(0);
    constexpr int32_t kBlock = blur::kBlockRows<Pixel>;
    for (int32_t y0 = first; y0 < end; y0 += kBlock) {
        const int32_t count = std::min(kBlock, end - y0);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t y = y0 + k;
            step(y, rows);
            const Pixel* row = src.GetRow(y).row;
            LoadLanes<!Opaque>(p, row, n);
            blur::FillPads<Mirror>(p, n, R);
            if constexpr (Frac)
                for (int32_t i = -R; i < n + R; ++i) d[i] = parts(p[i]);
            Pixel* out = scratch.block.data() + ptrdiff_t(k) * n;
            const auto emit = [&](int32_t x, const blur::Lanes4& s) {
                Pixel v;
                if constexpr (Opaque) {
                    v = Pixel{ClampWhite(blur::Fix30(N, s[0])), ClampWhite(blur::Fix30(N, s[1])),
                              ClampWhite(blur::Fix30(N, s[2])), Channel(kWhite)};
                } else {
                    v = PremultipliedOut(s, N, factors.get());
                }
                if constexpr (Triangle)
                    if (blend < 65536) v = BlendTowards(row[x], v, blend, Opaque);
                out[x] = v;
            };
            if constexpr (Triangle) blur::TriangleRowPadded<Frac>(n, R, p, d, emit);
            else blur::BoxRowPadded<Frac>(n, R, p, d, emit);
        }
        blur::FlushTransposed(scratch.block.data(), n, count, y0, [&](int32_t x) { return out0.Below(x); });
    }
}

template <bool Triangle, bool Mirror, bool Opaque>
void FixedLines(XGWorld& dst, const XGWorld& src, float radius, Pixel*, int32_t first, int32_t end,
                const RowStep& step) {
    const int32_t rows = PassRows(dst, src), n = PassLength(dst, src);
    end = std::min(end, rows);
    if (first >= end || n <= 0) return;
    float r = blur::LimitRadius(radius);
    int64_t blend = 65536;
    if (Triangle && r < 1.0f) {
        blend = std::max<int64_t>(int64_t(65536.0f * r + 0.5f), 0);
        r = 1.0f;
    }
    const int32_t R = blur::KernelRadius(r);
    int64_t G, N;
    if constexpr (Triangle) {
        G = int64_t((float(R) - r) * 1073741824.0f + 0.5f);
        const int64_t D = int64_t(std::ceil(
            double(kWhite) * (double(R + 1) * double(R + 1) - double(G) * (1.0 / 1073741824.0) * double(2 * R + 1))));
        N = (D / 2 + (kWhite64 << 30)) / D;
    } else {
        G = int64_t((float(R) - r) * 1073741824.0f);
        const int64_t D = kWhite64 * (2 * R + 1) - 2 * blur::Fix30(G, kWhite64);
        N = (D / 2 + (kWhite64 << 30)) / D;
    }
    if (G != 0) FixedRowsOf<Triangle, Mirror, Opaque, true>(dst, src, n, R, G, N, blend, first, end, rows, step);
    else FixedRowsOf<Triangle, Mirror, Opaque, false>(dst, src, n, R, G, N, blend, first, end, rows, step);
}

// Single precision.  With an opaque source (Opaque) alpha is written white
// and only the colours are averaged.
template <bool Triangle, bool Mirror, bool Opaque>
void FloatLines(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end,
                const RowStep& step) {
    const int32_t rows = PassRows(dst, src), n = PassLength(dst, src);
    end = std::min(end, rows);
    if (first >= end || n <= 0) return;
    const float r = blur::LimitRadius(radius);
    const int32_t R = blur::KernelRadius(r);
    const float w = float(R) - r;
    const float total = Triangle ? float(R + 1) * float(R + 1) - w * float(2 * R + 1) : 2.0f * r + 1.0f;
    const float inv = 1.0f / total;
    const float white = float(kWhite);
    constexpr int L = Opaque ? 3 : 4;
    const PixelRowRef out0 = dst.GetRow(0);
    for (int32_t y = first; y < end; ++y) {
        step(y, rows);
        LoadRow<Opaque>(buffer, src.GetRow(y).row, n);
        const auto fetch = blur::MakeFetch<Mirror>(BufferGet<float, L>{buffer}, n);
        const auto emit = [&](int32_t x, const float* s) {
            Pixel v;
            const float round = Triangle ? 0.5f : 0.0f;
            if constexpr (Opaque) {
                v = Pixel{ClampWhite(int64_t(s[0] * inv + round)), ClampWhite(int64_t(s[1] * inv + round)),
                          ClampWhite(int64_t(s[2] * inv + round)), Channel(kWhite)};
            } else {
                int64_t a;
                float k;
                if constexpr (Triangle) {
                    a = ClampWhite(int64_t(s[3] / total + 0.5f));
                    k = a == kWhite64 ? inv : white / s[3];
                } else {
                    a = std::min<int64_t>(int64_t(s[3] / total), kWhite64);
                    k = a < kWhite64 ? white / s[3] : inv;
                }
                if (a <= 0) v = Pixel{0, 0, 0, 0};
                else
                    v = Pixel{ClampWhite(int64_t(s[0] * k + round)), ClampWhite(int64_t(s[1] * k + round)),
                              ClampWhite(int64_t(s[2] * k + round)), Channel(a)};
            }
            out0.Below(x)[y] = v;
        };
        if constexpr (Triangle) blur::TriangleRowFloat<float, L>(n, R, w, fetch, emit);
        else blur::BoxRowFloat<L>(n, R, w, fetch, emit);
    }
}

// Rows of a pass whose radius does not blur: transposed unchanged.
void CopyRowsTransposed(XGWorld& dst, const XGWorld& src, int32_t first, int32_t end) {
    const int32_t rows = PassRows(dst, src), n = PassLength(dst, src);
    end = std::min(end, rows);
    if (first >= end || n <= 0) return;
    const PixelRowRef out0 = dst.GetRow(0);
    const PixelRowRef in0 = src.GetRow(0);
    constexpr int32_t kTile = 16;
    for (int32_t y0 = first; y0 < end; y0 += kTile)
        for (int32_t x0 = 0; x0 < n; x0 += kTile) {
            const int32_t y1 = std::min(y0 + kTile, end), x1 = std::min(x0 + kTile, n);
            for (int32_t x = x0; x < x1; ++x) {
                Pixel* out = out0.Below(x);
                for (int32_t y = y0; y < y1; ++y) out[y] = in0.Below(y)[x];
            }
        }
}

template <bool Triangle, bool Mirror>
void RunVariant(Variant variant, bool opaqueSource, XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer,
                int32_t first, int32_t end, const RowStep& step) {
    if (!blur::PassBlurs(radius)) return CopyRowsTransposed(dst, src, first, end);
    switch (variant) {
        case Variant::kFloat:
            if (opaqueSource) FloatLines<Triangle, Mirror, true>(dst, src, radius, buffer, first, end, step);
            else FloatLines<Triangle, Mirror, false>(dst, src, radius, buffer, first, end, step);
            break;
        case Variant::kOpaque:
            FixedLines<Triangle, Mirror, true>(dst, src, radius, buffer, first, end, step);
            break;
        case Variant::kPremultiplied:
            FixedLines<Triangle, Mirror, false>(dst, src, radius, buffer, first, end, step);
            break;
    }
}

bool SharePixels(const XGWorld& a, const XGWorld& b) {
    return a.GetBaseAddress() != nullptr && a.GetBaseAddress() == b.GetBaseAddress();
}

}  // namespace

// ---------------------------------------------------------------- frame

PixWorldBlur::PixWorldBlur(ProgressCounter* progress, XGWorld* destination, XGWorld* source, Host* host,
                           int32_t alphaMode, bool mirrorEdges)
    : fDestination(destination),
      fSource(source),
      fProgress(progress),
      fHost(host),
      fAlphaMode(alphaMode),
      fMirrorEdges(mirrorEdges) {
    if (!destination || !source) throw int32_t(kParamErr);
    if (fAlphaMode == kBlurAlphaAuto) fAlphaMode = source->IsOpaque() ? kBlurAlphaOpaque : kBlurAlphaPremultiplied;
    fMultiProcess = destination->HasPixels() && destination->GetHeight() >= 20 && blur::BlurUsesPool(host);
    if (source->HasPixels() && destination->HasPixels()) {
        fWidth = std::min(source->GetWidth(), destination->GetWidth());
        fHeight = std::min(source->GetHeight(), destination->GetHeight());
    }
    if (fWidth > 0 && fHeight > 0 && !fInternal.AllocateSize(fHeight, fWidth, false)) throw int32_t(kMemFull);
}

PixWorldBlur::~PixWorldBlur() = default;

PixWorldBlur::Variant PixWorldBlur::ChooseVariant(float radius) const {
    if (fForceFloat || radius > FloatRadiusLimit()) return Variant::kFloat;
    if (fAlphaMode == kBlurAlphaOpaque) return Variant::kOpaque;
    return Variant::kPremultiplied;
}

void PixWorldBlur::StepRow(int32_t y, int32_t rows) {
    if (!fMultiProcess && fProgress) fProgress->Step(y, rows, 0.0f, 1.0f);
}

void PixWorldBlur::RunBlur(float rx, float ry, bool blurAlpha, bool forceFloat) {
    fForceFloat = forceFloat;
    if (fWidth <= 0 || fHeight <= 0) return;
    std::unique_ptr<Pixel[]> buffer(new (std::nothrow) Pixel[size_t(std::max(fWidth, fHeight))]);
    if (!buffer) throw int32_t(kMemFull);
    // Blurring in place overwrites the source's alpha, so keep it aside
    // when it is to be restored.
    std::vector<Channel> alpha;
    const bool restoreAlphaInPlace = !blurAlpha && SharePixels(*fSource, *fDestination);
    if (restoreAlphaInPlace) {
        try {
            alpha.resize(size_t(fWidth) * size_t(fHeight));
        } catch (const std::bad_alloc&) {
            throw int32_t(kMemFull);
        }
        for (int32_t y = 0; y < fHeight; ++y) {
            const Pixel* row = fSource->GetRow(y).row;
            for (int32_t x = 0; x < fWidth; ++x) alpha[size_t(y) * size_t(fWidth) + size_t(x)] = row[x].a;
        }
    }
    if (blur::PassBlurs(rx)) BlurPass(fInternal, *fSource, rx, buffer.get());
    else CopyTransposed(fInternal, *fSource);
    if (blur::PassBlurs(ry)) BlurPass(*fDestination, fInternal, ry, buffer.get());
    else CopyTransposed(*fDestination, fInternal);
    if (restoreAlphaInPlace) {
        for (int32_t y = 0; y < fHeight; ++y) {
            Pixel* row = fDestination->GetRow(y).row;
            for (int32_t x = 0; x < fWidth; ++x) row[x].a = alpha[size_t(y) * size_t(fWidth) + size_t(x)];
        }
    } else if (!blurAlpha) {
        fDestination->CopyAlphaFrom(*fSource);
    }
}

void PixWorldBlur::BlurPass(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer) {
    const int32_t rows = PassRows(dst, src), n = PassLength(dst, src);
    if (rows <= 0 || n <= 0) return;
    if (!fMultiProcess) {
        BlurLines(dst, src, radius, buffer, 0, rows);
        return;
    }
    blur::BlurPassProcess process(fHost);
    process.Run(rows, [&](int32_t first, int32_t end) {
        std::unique_ptr<Pixel[]> own(new (std::nothrow) Pixel[size_t(n)]);
        if (!own) throw int32_t(kMemFull);
        BlurLines(dst, src, radius, own.get(), first, end);
    });
}

void PixWorldBlur::CopyTransposed(XGWorld& dst, const XGWorld& src) {
    if (!dst.HasPixels() || !src.HasPixels()) return;
    CopyRowsTransposed(dst, src, 0, PassRows(dst, src));
}

// ---------------------------------------------------------------- box

PixWorldBoxBlur::~PixWorldBoxBlur() = default;

void PixWorldBoxBlur::Blur(float rx, float ry, bool blurAlpha, bool forceFloat) {
    RunBlur(rx, ry, blurAlpha, forceFloat);
}

// A blur's BlurLines: the edge mode and the variant choose one of its six
// routines.
#define KIV_BLUR_CHOOSE_LINES(Class)                                                                           \
    void Class::BlurLines(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first,         \
                          int32_t end) {                                                                        \
        const Variant variant = ChooseVariant(radius);                                                          \
        if (fMirrorEdges) {                                                                                     \
            if (variant == Variant::kFloat) BlurLinesMirrorFloat(dst, src, radius, buffer, first, end);         \
            else if (variant == Variant::kOpaque) BlurLinesMirrorOpaque(dst, src, radius, buffer, first, end);  \
            else BlurLinesMirror(dst, src, radius, buffer, first, end);                                         \
        } else {                                                                                                \
            if (variant == Variant::kFloat) BlurLinesClampFloat(dst, src, radius, buffer, first, end);          \
            else if (variant == Variant::kOpaque) BlurLinesClampOpaque(dst, src, radius, buffer, first, end);   \
            else BlurLinesClamp(dst, src, radius, buffer, first, end);                                          \
        }                                                                                                       \
    }

KIV_BLUR_CHOOSE_LINES(PixWorldBoxBlur)

#define KIV_BLUR_LINES(Class, Name, Triangle, Mirror, Kind)                                                    \
    void Class::Name(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end) { \
        RunVariant<Triangle, Mirror>(Kind, fAlphaMode == kBlurAlphaOpaque, dst, src, radius, buffer, first, end,   \
                                     RowStep{fProgress, !fMultiProcess});                                          \
    }

KIV_BLUR_LINES(PixWorldBoxBlur, BlurLinesClampFloat, false, false, Variant::kFloat)
KIV_BLUR_LINES(PixWorldBoxBlur, BlurLinesClamp, false, false, Variant::kPremultiplied)
KIV_BLUR_LINES(PixWorldBoxBlur, BlurLinesClampOpaque, false, false, Variant::kOpaque)
KIV_BLUR_LINES(PixWorldBoxBlur, BlurLinesMirrorFloat, false, true, Variant::kFloat)
KIV_BLUR_LINES(PixWorldBoxBlur, BlurLinesMirror, false, true, Variant::kPremultiplied)
KIV_BLUR_LINES(PixWorldBoxBlur, BlurLinesMirrorOpaque, false, true, Variant::kOpaque)

// ---------------------------------------------------------------- triangle

PixWorldTriangleBlur::~PixWorldTriangleBlur() = default;

void PixWorldTriangleBlur::Blur(float rx, float ry, bool blurAlpha, bool forceFloat) {
    RunBlur(rx, ry, blurAlpha, forceFloat);
}

KIV_BLUR_CHOOSE_LINES(PixWorldTriangleBlur)

KIV_BLUR_LINES(PixWorldTriangleBlur, BlurLinesClampFloat, true, false, Variant::kFloat)
KIV_BLUR_LINES(PixWorldTriangleBlur, BlurLinesClamp, true, false, Variant::kPremultiplied)
KIV_BLUR_LINES(PixWorldTriangleBlur, BlurLinesClampOpaque, true, false, Variant::kOpaque)
KIV_BLUR_LINES(PixWorldTriangleBlur, BlurLinesMirrorOpaque, true, true, Variant::kOpaque)
KIV_BLUR_LINES(PixWorldTriangleBlur, BlurLinesMirror, true, true, Variant::kPremultiplied)
KIV_BLUR_LINES(PixWorldTriangleBlur, BlurLinesMirrorFloat, true, true, Variant::kFloat)

#undef KIV_BLUR_LINES
#undef KIV_BLUR_CHOOSE_LINES

KIV_END_DEPTH
