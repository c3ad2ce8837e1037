#include "effects/distort/Spherize.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendModes.h"
#include "overlays/ContainerOverlay.h"
#include "platform/KernelPath.h"
#include "shell/registry/EffectCatalogue.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH
namespace SpherizeFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
    kivparams::Checkbox(kWidthFollowsHeightId, "Width follows Height", "", true),
    kivparams::Checkbox(kClipId, "Clip to Sphere", "", false),
    kivparams::Slider(kHeightId, "Height", {0, 1000}, {0, 300}, 50.0f, 2),
    kivparams::Slider(kWidthId, "Width", {0, 1000}, {0, 300}, 50.0f, 2),
    kivparams::Slider(kDepthId, "Depth %", {-100, 100}, {-100, 100}, 100.0f, 1),
    kivdistort::Undistort(),
};

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.chooserOptions = kivdistort::kChooserOptionsCentre;
    t.tracker = {"None|PixelChooser|Center", 3, {0, 0, kCenterId}};
    t.centrePointId = kCenterId;
    return t;
}

#if KIV_HAVE_AVX2_PATH
// The arcsine of eight values of 0..1 (of anything else the lanes hold no
// meaning) by the same single-precision steps, one after another, as the C
// library takes for them: x itself below 2^-27, x + x t p(t) (t = x^2) below
// 1/2, and above it pi/2 - 2 asin(sqrt((1 - x) / 2)) in two forms split at
// 0.975, pi/2 at 1.
KIV_TARGET_AVX2 inline __m256 AsinPolyLanes(__m256 t) {
    __m256 p = _mm256_mul_ps(t, _mm256_set1_ps(4.216630880e-2f));
    p = _mm256_mul_ps(t, _mm256_add_ps(_mm256_set1_ps(2.417951451e-2f), p));
    p = _mm256_mul_ps(t, _mm256_add_ps(_mm256_set1_ps(4.547037598e-2f), p));
    p = _mm256_mul_ps(t, _mm256_add_ps(_mm256_set1_ps(7.495297643e-2f), p));
    return _mm256_mul_ps(t, _mm256_add_ps(_mm256_set1_ps(1.666675248e-1f), p));
}

// Lanes whose bits (as integers) lie below those of a value of 0..1.
KIV_TARGET_AVX2 inline __m256 BitsBelow(__m256i ix, uint32_t bits) {
    return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(bits)), ix));
}

KIV_TARGET_AVX2 inline __m256 AsinOfUnitLanes(__m256 x) {
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 pio2Hi = _mm256_set1_ps(1.57079637050628662109375f);
    const __m256 pio2Lo = _mm256_set1_ps(-4.37113900018624283e-8f);
    const __m256 pio4Hi = _mm256_set1_ps(0.785398185253143310546875f);
    const __m256i ix = _mm256_castps_si256(x);
    const __m256 belowHalf = BitsBelow(ix, 0x3F000000u);
    const int32_t halfLanes = _mm256_movemask_ps(belowHalf);
    // The forms by the bits of x (all below 2^31 for 0..1); each form is
    // worked out only where a lane takes it.
    __m256 r = _mm256_setzero_ps();
    if (halfLanes != 0xFF) {
        // From 1/2.
        const __m256 t = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), x), _mm256_set1_ps(0.5f));
        const __m256 p = AsinPolyLanes(t);
        const __m256 s = _mm256_sqrt_ps(t);
        const __m256 steep =
            _mm256_sub_ps(pio2Hi, _mm256_sub_ps(_mm256_mul_ps(two, _mm256_add_ps(s, _mm256_mul_ps(s, p))), pio2Lo));
        const __m256 w = _mm256_and_ps(s, _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(0xfffff000u))));
        const __m256 c = _mm256_div_ps(_mm256_sub_ps(t, _mm256_mul_ps(w, w)), _mm256_add_ps(s, w));
        const __m256 pc =
            _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(two, s), p), _mm256_sub_ps(pio2Lo, _mm256_mul_ps(two, c)));
        const __m256 qc = _mm256_sub_ps(pio4Hi, _mm256_mul_ps(two, w));
        const __m256 gentle = _mm256_sub_ps(pio4Hi, _mm256_sub_ps(pc, qc));
        r = _mm256_blendv_ps(steep, gentle, BitsBelow(ix, 0x3F79999Au));
    }
    if (halfLanes != 0) {
        // Below 1/2.
        const __m256 small = _mm256_add_ps(x, _mm256_mul_ps(x, AsinPolyLanes(_mm256_mul_ps(x, x))));
        r = _mm256_blendv_ps(r, small, belowHalf);
    }
    const __m256 one = _mm256_add_ps(_mm256_mul_ps(x, pio2Hi), _mm256_mul_ps(x, pio2Lo));
    r = _mm256_blendv_ps(r, x, BitsBelow(ix, 0x32000000u));
    return _mm256_blendv_ps(r, one, _mm256_castsi256_ps(_mm256_cmpeq_epi32(ix, _mm256_set1_epi32(0x3F800000))));
}

// AsinOfUnit's steps of eight; answers the values done.
KIV_TARGET_AVX2 int32_t AsinOfUnitAVX2(const float* x, float* out, int32_t n) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, AsinOfUnitLanes(_mm256_loadu_ps(x + i)));
    _mm256_zeroupper();
    return i;
}

// The settings of one row of the sphere: a column's offset nx = ((c - hx)
// invX - cx) / rxd and ny, the depth's arcsine terms, the source position's
// scales and the mix toward the pixel's own position (m, without a map).
struct SphereRowSteps {
    const float* nx;  // by column
    float ny;
    float absD, asinD;
    bool pinch;  // depth below 0
    float rx, ry, centreX, centreY, xScale, yScale, halfX, halfY;
    bool mix;
    float m, row;
};

// (s n radius + centre) scale + half, one axis of the source position.
KIV_TARGET_AVX2 inline __m256 SourceAlong(__m256 s, __m256 n, float radius, float centre, float scale, float half) {
    const __m256 moved =
        _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(s, n), _mm256_set1_ps(radius)), _mm256_set1_ps(centre));
    return _mm256_add_ps(_mm256_mul_ps(moved, _mm256_set1_ps(scale)), _mm256_set1_ps(half));
}

// The row loop's arithmetic for the eight columns from c: their source
// positions into xs and ys, and whether each lies inside the ellipse (bit
// k for column c + k), with the steps of the plain loop, lane by lane.
KIV_TARGET_AVX2 uint32_t SphereColumnsAVX2(const SphereRowSteps& k, int32_t c, float* xs, float* ys) {
    const __m256 cf = _mm256_add_ps(_mm256_set1_ps(float(c)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 nx = _mm256_loadu_ps(k.nx + c);
    const __m256 ny = _mm256_set1_ps(k.ny);
    const __m256 l = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(nx, nx), _mm256_mul_ps(ny, ny)));
    const uint32_t inside = uint32_t(_mm256_movemask_ps(_mm256_cmp_ps(l, _mm256_set1_ps(1.0f), _CMP_LE_OQ)));
    if (inside != 0) {
        const __m256 eps = _mm256_set1_ps(0.000001f);
        const __m256 q =
            _mm256_div_ps(AsinOfUnitLanes(_mm256_mul_ps(_mm256_set1_ps(k.absD), l)), _mm256_set1_ps(k.asinD));
        const __m256 s = k.pinch ? _mm256_div_ps(l, _mm256_add_ps(q, eps)) : _mm256_div_ps(q, _mm256_add_ps(l, eps));
        __m256 x = SourceAlong(s, nx, k.rx, k.centreX, k.xScale, k.halfX);
        __m256 y = SourceAlong(s, ny, k.ry, k.centreY, k.yScale, k.halfY);
        if (k.mix && k.m == 1.0f) {
            x = cf;
            y = _mm256_set1_ps(k.row);
        } else if (k.mix && k.m != 0.0f) {
            const __m256 m = _mm256_set1_ps(k.m);
            x = _mm256_add_ps(x, _mm256_mul_ps(_mm256_sub_ps(cf, x), m));
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(k.row), y), m));
        }
        _mm256_storeu_ps(xs, x);
        _mm256_storeu_ps(ys, y);
    }
    _mm256_zeroupper();
    return inside;
}
#endif

}  // namespace

void AsinOfUnit(const float* x, float* out, int32_t n) {
    int32_t i = 0;
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) i = AsinOfUnitAVX2(x, out, n);
#endif
    for (; i < n; ++i) out[i] = std::asin(x[i]);
}

SpherizeRenderer::SpherizeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                   ChannelProcessMap* map, bool scaling)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    fRx = float(double(fW) * double(fInvX) * double(Value(kWidthId)) * 0.005);
    fRy = float(double(fH) * double(fInvY) * double(Value(kHeightId)) * 0.005);
    if (IntValue(kWidthFollowsHeightId) != 0) fRx = fRy;
    float d = Value(kDepthId) * 0.01f;
    if (d < -0.98f) d = -0.98f;
    if (std::fabs(d) < 0.01f) d = d > 0.0f ? 0.01f : -0.01f;
    const float mag = std::pow(std::fabs(d), 0.15915458f);
    fD = d < 0.0f ? -mag : mag;
    fAbsD = mag;
    fAsinD = std::asin(std::min(mag, 1.0f));
    fClip = IntValue(kClipId) != 0;
    fHx = std::trunc(fW * 0.5f);
    fHy = std::trunc(fH * 0.5f);
    float px = 0.0f, py = 0.0f;
    GetPointParam(kCenterId, px, py, false);
    fCx = (px - fHx) * fInvX;
    fCy = (py - fHy) * fInvY;
    if (scaling && fUndistort != 0.0f) {
        fCx *= 1.0f - fUndistort;
        fCy *= 1.0f - fUndistort;
        if (fRx != 0.0f && fRy != 0.0f) {
            const float D = std::sqrt(fHx * fInvX * fHx * fInvX + fHy * fInvY * fHy * fInvY);
            const float k = std::max(D / fRx, D / fRy);
            fRx *= fUndistort * k + 1.0f - fUndistort;
            fRy *= fUndistort * k + 1.0f - fUndistort;
        }
    }
    fE1 = (fFs / fRy + (1.0f / fPar) / fRx) * 0.5f;
    fE2 = fE1 * 0.25f + 1.0f;
    const float divisor = fRx + 0.000001f;
    // The column term of the radius, the same along every row.
    fNx.resize(size_t(std::max(fDestWidth, 0)));
    for (int32_t c = 0; c < fDestWidth; ++c) fNx[size_t(c)] = ((float(c) - fHx) * fInvX - fCx) / divisor;
    fSearchSpan = fInvX > 0.0f && std::isfinite(fInvX) && std::isfinite(fHx) && std::isfinite(fCx) &&
                  divisor > 0.0f && std::isfinite(divisor);
}

void SpherizeRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    RenderRow(r, false);
}

DistortRenderer::RowSpan SpherizeRenderer::RenderLineLeavingClear(int32_t line) { return RenderRow(line, fClip); }

DistortRenderer::RowSpan SpherizeRenderer::RenderRow(int32_t r, bool leaveClear) {
    Pixel* out = OutRow(r);
    const bool rowInSource = r < fSourceHeight;
    const Pixel* in = rowInSource ? InRow(r) : nullptr;
    const int32_t* mapRow = MapRow(r);
    const float ny = ((float(r) - fHy) * fInvY - fCy) / (fRy + 0.000001f);
    auto source = [&](int32_t c) { return rowInSource && c < fSourceWidth ? in[c] : Pixel{0, 0, 0, 0}; };
    auto normX = [&](int32_t c) { return ((float(c) - fHx) * fInvX - fCx) / (fRx + 0.000001f); };
    auto radius = [&](int32_t c) {
        const float nx = normX(c);
        return std::sqrt(nx * nx + ny * ny);
    };
    // The columns inside whose radius lies surely short of the rim's fade
    // (set below).
    RowSpan calm{0, 0};
    // The sphere's rim fades over the source.
    auto rim = [&](int32_t c, Pixel& p) {
        if (c >= calm.first && c < calm.last) return;
        const float t = fE2 - radius(c);
        if (t > 0.0f && t <= fE1 && std::isfinite(fE1)) {
            p.a = Channel(float(p.a) * t / fE1);
            if (!fClip) CompositeOverInto(source(c), p, p);
        }
    };
    RowSpan inside{0, fDestWidth};
    if (fSearchSpan && fDestWidth > 0)
        inside = ColumnsWithin(fDestWidth, normX, radius, [](float l) { return l <= 1.0f; });
    // The fade takes only the columns where fE2 - radius <= fE1 (and more
    // than 0): the ends of the run inside.  Short of them, where fE2 - radius
    // exceeds fE1, the radius need not be found again.
    if (fSearchSpan && inside.first < inside.last) {
        if (!std::isfinite(fE1)) calm = inside;
        else calm = ColumnsWithin(inside.first, inside.last, normX, radius, [this](float l) { return fE2 - l > fE1; });
    }
    // Outside the ellipse: clear with the clip, else the source.
    auto outside = [&](int32_t from, int32_t to) {
        int32_t copied = from;
        if (!fClip && rowInSource && from < to) {
            copied = std::clamp(fSourceWidth, from, to);
            std::copy(in + from, in + copied, out + from);
        }
        std::fill(out + copied, out + to, Pixel{0, 0, 0, 0});
    };
    if (!leaveClear) {
        outside(0, inside.first);
        outside(inside.last, fDestWidth);
    }
    AreaRow<decltype(rim)> samples(*this, out, rim);
    int32_t c = inside.first;
#if KIV_HAVE_AVX2_PATH
    // Eight columns a step where the mix is the same along the row.
    if ((!fDistorting || !mapRow) && kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) {
        const DistortMix mix = MixAt(nullptr, 0);
        const SphereRowSteps k{fNx.data(), ny,      fAbsD,   fAsinD, fD < 0.0f, fRx,         fRy,
                               fCx,        fCy,     fXScale, fYScale, fHx,      fHy,         fDistorting,
                               mix.m,      float(r)};
        alignas(32) float xs[8], ys[8];
        for (; c + 8 <= inside.last; c += 8) {
            const uint32_t in = SphereColumnsAVX2(k, c, xs, ys);
            if (in == 0xFFu) {
                samples.Points(c, xs, ys, 8);
                continue;
            }
            for (int32_t j = 0; j < 8; ++j) {
                if ((in >> j) & 1u) samples.Point(c + j, xs[j], ys[j]);
                else out[c + j] = fClip ? Pixel{0, 0, 0, 0} : source(c + j);
            }
        }
    }
#endif
    for (; c < inside.last; ++c) {
        const float nx = normX(c);
        const float l = std::sqrt(nx * nx + ny * ny);
        if (!(l <= 1.0f)) {
            out[c] = fClip ? Pixel{0, 0, 0, 0} : source(c);
            continue;
        }
        const float q = std::asin(fAbsD * l) / fAsinD;
        const float s = fD < 0.0f ? l / (q + 0.000001f) : q / (l + 0.000001f);
        float xs = (s * nx * fRx + fCx) * fXScale + fHx;
        float ys = (s * ny * fRy + fCy) * fYScale + fHy;
        if (fDistorting) MixPosition(MixAt(mapRow, c), float(c), float(r), xs, ys);
        samples.Point(c, xs, ys);
    }
    samples.Flush();
    return leaveClear ? inside : RowSpan{0, fDestWidth};
}

SpherizeFilter::SpherizeFilter() : KIVDistortFilter(CatalogueRowOf(kSpherizeFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& SpherizeFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kSpherizeFilterId).effectName)
            .Add(kOwnParams)
            .Tracker()
            .Chooser(true)
            .Build();
    return kTable;
}

int32_t SpherizeFilter::HandleUserChangedSupervisorParameter() {
    KIVDistortFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SetParamEnabled(kWidthId, "Width", !GetCheckbox(kWidthFollowsHeightId), false);
    return 0;
}

int32_t SpherizeFilter::Render(EffectFrame& frame) {
    SpherizeRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void SpherizeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    kivdistort::AddLockedSizeHandle(c, GetCheckbox(kWidthFollowsHeightId), kHeightId, kWidthId, kHeightId,
                                    kivdistort::kHandleRed, 15.0f, kCenterId);
    c.AddSliderHandle(kDepthId, kivdistort::kHandleBlue, -15.0f, kCenterId, kFrameCentre);
}

KIV_REGISTER_EFFECT(SpherizeFilter, kSpherizeFilterId);

}  // namespace SpherizeFilterNS
KIV_END_DEPTH
