#include "effects/image/MinMaxRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "effects/color/ColorEffectSupport.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PadRowEdges.h"
#include "XPlatform/Classes/PixWorld.h"

KIV_BEGIN_DEPTH
namespace kivminmax {

namespace {

bool Stops(Host* host) { return host && host->ReportProgress(0, 0, false); }

// out[i] = extreme(a[i], b[i]) for count channels; out may be a.
template <bool Maximum>
void ExtremeOf(const Channel* a, const Channel* b, Channel* out, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    constexpr size_t kLanes = 16 / sizeof(Channel);
    for (; i + kLanes <= count; i += kLanes) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i r;
        if constexpr (kIs16Bit) {
            // Unsigned 16-bit extremes from saturating differences.
            const __m128i d = _mm_subs_epu16(x, y);
            r = Maximum ? _mm_add_epi16(d, y) : _mm_sub_epi16(x, d);
        } else {
            r = Maximum ? _mm_max_epu8(x, y) : _mm_min_epu8(x, y);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
#endif
    for (; i < count; ++i) out[i] = Maximum ? std::max(a[i], b[i]) : std::min(a[i], b[i]);
}

template <bool Maximum>
void Sliding(Channel* in, int32_t count, int32_t window, int32_t lanes, Channel* out) {
    const size_t l = size_t(lanes);
    if (window <= 1) {
        std::memcpy(out, in, size_t(count) * l * sizeof(Channel));
        return;
    }
    const int32_t length = count + window - 1;
    int32_t p = 1;
    // Ascending, a sample reads the one p ahead before that one is changed.
    for (; 2 * p <= window; p *= 2) ExtremeOf<Maximum>(in, in + size_t(p) * l, in, size_t(length - 2 * p + 1) * l);
    ExtremeOf<Maximum>(in, in + size_t(window - p) * l, out, size_t(count) * l);
}

// The work lines of one band.
struct LineBuffers {
    std::vector<Channel> padded, scratch, large, small;
    void Size(size_t paddedChannels, size_t lineChannels) {
        padded.resize(paddedChannels);
        scratch.resize(paddedChannels);
        large.resize(lineChannels);
        small.resize(lineChannels);
    }
};

class MinMaxPass final : public BaseGenericXYPass {
public:
    MinMaxPass(Host* host, const XGWorld& from, XGWorld& to, bool vertical, const int32_t* extremes, int32_t count,
               const MinMaxWindow& window)
        : BaseGenericXYPass(host, nullptr, &to),
          fFrom(from),
          fTo(to),
          fVertical(vertical),
          fExtremes(extremes),
          fCount(count),
          fWindow(window),
          fPad(std::max(window.size / 2, window.interpSize / 2)),
          fWidth(std::min(from.GetWidth(), to.GetWidth())),
          fHeight(std::min(from.GetHeight(), to.GetHeight())) {}

    void RenderRect(const Rect& rect, int32_t) override {
        LineBuffers b;
        if (!fVertical) {
            const size_t lanes = 4;
            b.Size(size_t(fWidth + 2 * fPad) * lanes, size_t(fWidth) * lanes);
            for (int32_t y = std::max<int32_t>(rect.top, 0); y < std::min<int32_t>(rect.bottom, fHeight); ++y) {
                if (y % 32 == 0 && Stops(fHost)) return;
                PadRowEdges(fWidth, fFrom.GetRow(y).row, fPad, reinterpret_cast<Pixel*>(b.padded.data()), kPadReplicate,
                            Pixel{});
                Line(b, fWidth, 4, reinterpret_cast<Channel*>(fTo.GetRow(y).row));
            }
            return;
        }
        const int32_t left = std::max<int32_t>(rect.left, 0), right = std::min<int32_t>(rect.right, fWidth);
        if (right <= left || fHeight <= 0) return;
        // Strips of at most kStrip columns keep a strip's rows in the cache.
        constexpr int32_t kStrip = 64;
        const size_t most = size_t(std::min(kStrip, right - left)) * 4;
        b.Size(size_t(fHeight + 2 * fPad) * most, size_t(fHeight) * most);
        std::vector<Channel> out(size_t(fHeight) * most);
        for (int32_t x0 = left; x0 < right; x0 += kStrip) {
            if (Stops(fHost)) return;
            const size_t lanes = size_t(std::min(kStrip, right - x0)) * 4;
            for (int32_t i = 0; i < fHeight + 2 * fPad; ++i) {
                const int32_t y = std::clamp(i - fPad, 0, fHeight - 1);
                std::memcpy(b.padded.data() + size_t(i) * lanes, fFrom.GetRow(y).row + x0, lanes * sizeof(Channel));
            }
            Line(b, fHeight, int32_t(lanes), out.data());
            for (int32_t y = 0; y < fHeight; ++y)
                std::memcpy(fTo.GetRow(y).row + x0, out.data() + size_t(y) * lanes, lanes * sizeof(Channel));
        }
    }

private:
    // The extreme of windows of `size` from the padded line (margin fPad)
    // into out; the padded line is kept.
    void Extreme(LineBuffers& b, int32_t n, int32_t lanes, int32_t size, bool maximum, Channel* out) {
        const size_t l = size_t(lanes);
        const Channel* from = b.padded.data() + size_t(fPad - size / 2) * l;
        std::memcpy(b.scratch.data(), from, size_t(n + size - 1) * l * sizeof(Channel));
        if (maximum) Sliding<true>(b.scratch.data(), n, size, lanes, out);
        else Sliding<false>(b.scratch.data(), n, size, lanes, out);
    }

    // Re-pads a line of n samples into the padded buffer (edge samples
    // repeated).
    void Repad(LineBuffers& b, const Channel* line, int32_t n, int32_t lanes) {
        const size_t l = size_t(lanes);
        Channel* p = b.padded.data();
        std::memmove(p + size_t(fPad) * l, line, size_t(n) * l * sizeof(Channel));
        for (int32_t i = 0; i < fPad; ++i) {
            std::memcpy(p + size_t(i) * l, line, l * sizeof(Channel));
            std::memcpy(p + size_t(fPad + n + i) * l, line + size_t(n - 1) * l, l * sizeof(Channel));
        }
    }

    // The line's extremes in turn into out (n samples of `lanes`), blended
    // between the two windows when interpolating.
    void Line(LineBuffers& b, int32_t n, int32_t lanes, Channel* out) {
        const size_t total = size_t(n) * size_t(lanes);
        if (!fWindow.interpolate) {
            for (int32_t k = 0; k < fCount; ++k) {
                Channel* dst = k + 1 == fCount ? out : b.large.data();
                Extreme(b, n, lanes, fWindow.size, fExtremes[k] == kMaximum, dst);
                if (k + 1 < fCount) Repad(b, dst, n, lanes);
            }
            return;
        }
        // Both windows from the same padded line; a second extreme re-pads
        // each result in turn.
        Extreme(b, n, lanes, fWindow.interpSize, fExtremes[0] == kMaximum, b.large.data());
        Extreme(b, n, lanes, fWindow.size, fExtremes[0] == kMaximum, b.small.data());
        for (int32_t k = 1; k < fCount; ++k) {
            Repad(b, b.large.data(), n, lanes);
            Extreme(b, n, lanes, fWindow.interpSize, fExtremes[k] == kMaximum, b.large.data());
            Repad(b, b.small.data(), n, lanes);
            Extreme(b, n, lanes, fWindow.size, fExtremes[k] == kMaximum, b.small.data());
        }
        const int32_t factor = int32_t(fWindow.fraction * 1024.0f);
        const Channel* large = b.large.data();
        const Channel* small = b.small.data();
        for (size_t i = 0; i < total; ++i)
            out[i] = Channel(int32_t(small[i]) + ((factor * (int32_t(large[i]) - int32_t(small[i]))) >> 10));
    }

    const XGWorld& fFrom;
    XGWorld& fTo;
    bool fVertical;
    const int32_t* fExtremes;
    int32_t fCount;
    MinMaxWindow fWindow;
    int32_t fPad;
    int32_t fWidth, fHeight;
};

}  // namespace

void SlidingExtreme(Channel* in, int32_t count, int32_t window, int32_t lanes, bool maximum, Channel* out) {
    if (maximum) Sliding<true>(in, count, window, lanes, out);
    else Sliding<false>(in, count, window, lanes, out);
}

MinMaxWindow SetUpWindow(float radius, int32_t length, bool smoother) {
    MinMaxWindow w;
    w.interpolate = smoother && std::fabs(radius - std::floor(radius + 0.5f)) >= 0.0001f;
    const int32_t r = w.interpolate ? int32_t(radius) : int32_t(radius + 0.5f);
    int32_t size = std::max(1, std::min(length, 2 * r + 1));
    if (size % 2 == 0) ++size;
    w.size = size;
    w.interpSize = size;
    if (w.interpolate) {
        w.fraction = radius - float(r);
        if (size + 2 > length) w.interpolate = false;
        else w.interpSize = size + 2;
    }
    return w;
}

MinMaxRenderer::MinMaxRenderer(Host* host, const XGWorld& source, XGWorld& destination,
                               const MinMaxSettings& settings, int32_t bands)
    : HostDependent(host), fSource(source), fDestination(destination), fSettings(settings), fBands(bands) {}

MinMaxRenderer::~MinMaxRenderer() = default;

void MinMaxRenderer::RunPass(const XGWorld& from, XGWorld& to, bool vertical, const int32_t* extremes, int32_t count,
                             const MinMaxWindow& window) {
    if (Stops(GetHost())) return;
    MinMaxPass pass(GetHost(), from, to, vertical, extremes, count, window);
    GenericXYProcess process(GetHost(), nullptr, &to, false, fBands);
    process.Process(&pass, vertical ? kXYColumnRects : kXYRowRects);
}

void MinMaxRenderer::RunOpenClose(XGWorld& to, const MinMaxWindow& horizontal) {
    const bool opening = fSettings.operation == kMinimumThenMaximum;
    const int32_t first = opening ? kMinimum : kMaximum;
    const int32_t both[2] = {first, opening ? kMaximum : kMinimum};
    RunPass(fSource, to, false, &both[0], 1, horizontal);
    RunPass(to, to, true, both, 2, fSettings.vertical);
    RunPass(to, to, false, &both[1], 1, horizontal);
}

int32_t MinMaxRenderer::Render() {
    const MinMaxSettings& s = fSettings;
    const bool across = s.horizontal.interpolate || s.horizontal.size != 1;
    const bool down = s.vertical.interpolate || s.vertical.size != 1;
    if (!across && !down) {
        kivcolor::CopyFrame(GetHost(), fSource, fDestination);
        return 0;
    }
    const int32_t op = s.operation;
    if (op != kMinimumThenMaximum && op != kMaximumThenMinimum) {
        const int32_t extreme = op == kMaximum ? kMaximum : kMinimum;
        if (across) RunPass(fSource, fDestination, false, &extreme, 1, s.horizontal);
        if (down) RunPass(across ? fDestination : fSource, fDestination, true, &extreme, 1, s.vertical);
    } else if (!across || !down) {
        const int32_t both[2] = {op == kMinimumThenMaximum ? kMinimum : kMaximum,
                                 op == kMinimumThenMaximum ? kMaximum : kMinimum};
        RunPass(fSource, fDestination, down, both, 2, down ? s.vertical : s.horizontal);
    } else if (!s.horizontal.interpolate) {
        RunOpenClose(fDestination, s.horizontal);
    } else {
        // Rows do not interpolate inside the three passes: the whole
        // sequence runs with each window and the two frames are blended.
        const int32_t width = fDestination.GetWidth(), height = fDestination.GetHeight();
        PixWorld a(width, height), b(width, height);
        if (!a.HasPixels() || !b.HasPixels()) return 4;
        MinMaxWindow large = s.horizontal, small = s.horizontal;
        large.interpolate = small.interpolate = false;
        large.size = large.interpSize = s.horizontal.interpSize;
        small.interpSize = small.size;
        RunOpenClose(a, large);
        RunOpenClose(b, small);
        const int32_t factor = int32_t(s.horizontal.fraction * 1024.0f);
        for (int32_t y = 0; y < height; ++y) {
            const Channel* pa = reinterpret_cast<const Channel*>(a.GetRow(y).row);
            const Channel* pb = reinterpret_cast<const Channel*>(b.GetRow(y).row);
            Channel* out = reinterpret_cast<Channel*>(fDestination.GetRow(y).row);
            for (int32_t i = 0; i < width * 4; ++i)
                out[i] = Channel(int32_t(pb[i]) + ((factor * (int32_t(pa[i]) - int32_t(pb[i]))) >> 10));
        }
    }
    RestoreChannels();
    return 0;
}

void MinMaxRenderer::RestoreChannels() {
    switch (fSettings.channel) {
    case kChannelRGB: fDestination.CopyAlphaFrom(fSource); break;
    case kChannelRed: fDestination.CopyGreenBlueFrom(fSource); fDestination.CopyAlphaFrom(fSource); break;
    case kChannelGreen: fDestination.CopyRedBlueFrom(fSource); fDestination.CopyAlphaFrom(fSource); break;
    case kChannelBlue: fDestination.CopyRedGreenFrom(fSource); fDestination.CopyAlphaFrom(fSource); break;
    case kChannelAlpha: fDestination.CopyRGBFrom(fSource); break;
    default: break;
    }
}

}  // namespace kivminmax
KIV_END_DEPTH
