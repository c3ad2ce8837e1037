#include "effects/stylize/GlowRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "BackEnd/Blur/ChannelBlur.h"
#include "BackEnd/Blur/ColourMap8.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/stylize/StylizeSupport.h"
#include "effects/transitions/DissolveMixRow.h"
#include "helpers/PixelColorHelpers.h"
#include "imaging/world/Composite.h"

KIV_BEGIN_DEPTH

namespace kivglow {

int32_t MapGlowOperation(int32_t item) {
    static const int32_t kIndex[15] = {0, 1, 2, 5, 4, 6, 7, 8, 11, 12, 10, 9, 13, 16, 14};
    return item >= 0 && item < 15 ? kIndex[item] : 0;
}

Window ThresholdWindow(float thresholdPercent, float boost) {
    const float threshold = thresholdPercent * 0.01f;
    const float w = 1.0f / (float(double(boost) * 0.01) * 16.0f);
    float lo = threshold - w, hi = threshold + w;
    if (lo < 0.0f) lo = 0.0f;
    if (hi > 1.0f) hi = 1.0f;
    Window out;
    out.low = int32_t(std::floor(double(lo * 255.0f + 0.5f)));
    out.high = int32_t(std::floor(double(hi * 255.0f + 0.5f)));
    const float span = hi - lo;
    // A window of no width (boost beyond any threshold step) passes as a
    // hard step.
    out.gain = span > 0.0f ? int32_t(std::min(2.0e9f, (1.0f / span) * 256.0f)) : 2000000000;
    return out;
}

Window ChooserWindow(const Window& w, int32_t u) {
    if (u >= 1024) return w;
    if (u <= 0) return Window{0, 255, 256};
    return Window{(w.low * u) >> 10, (((w.high - 255) * u) >> 10) + 255,
                  int32_t((int64_t(w.gain - 256) * u) >> 10) + 256};
}

}  // namespace kivglow

namespace {

using namespace kivglow;

constexpr int32_t ScaleLevel(int32_t level8) {
    if constexpr (kIs16Bit) return int32_t((int64_t(level8) * kWhite + 127) / 255);
    else return level8;
}

using kivstylize::HostStops;

inline float ChannelFraction(int32_t v) {
    if constexpr (kIs16Bit) return float(v) * (1.0f / float(kWhite));
    else return float(v) * 0.003921569f;
}

// The extracted plane shown as grey on opaque pixels.
void DrawTinted(const ChannelBuffer<Channel>& buffer, XGWorld& world, const Pixel& tint) {
    const int32_t h = std::min(buffer.GetHeight(), world.GetHeight()), w = std::min(buffer.GetWidth(), world.GetWidth());
    for (int32_t i = 0; i < h; ++i) {
        const Channel* in = buffer.GetRow(i);
        Pixel* out = world.GetRow(i).row;
        for (int32_t j = 0; j < w; ++j) {
            const int64_t v = in[j];
            auto tinted = [v](int64_t c) { return Channel((c * v + kWhite / 2) / kWhite); };
            out[j] = Pixel{tinted(tint.b), tinted(tint.g), tinted(tint.r), Channel(kWhite)};
        }
    }
}

void WriteAlpha(const ChannelBuffer<Channel>& buffer, XGWorld& world) {
    const int32_t dx = (world.GetWidth() - buffer.GetWidth()) / 2, dy = (world.GetHeight() - buffer.GetHeight()) / 2;
    for (int32_t y = 0; y < world.GetHeight(); ++y) {
        Pixel* out = world.GetRow(y).row;
        const int32_t by = y - dy;
        for (int32_t x = 0; x < world.GetWidth(); ++x) {
            const int32_t bx = x - dx;
            const bool inside = by >= 0 && by < buffer.GetHeight() && bx >= 0 && bx < buffer.GetWidth();
            out[x].a = inside ? buffer.GetRow(by)[bx] : Channel(0);
        }
    }
}

void ReadAlpha(ChannelBuffer<Channel>& buffer, const XGWorld& world) {
    const int32_t h = std::min(buffer.GetHeight(), world.GetHeight()), w = std::min(buffer.GetWidth(), world.GetWidth());
    for (int32_t i = 0; i < h; ++i) {
        const Pixel* in = world.GetRow(i).row;
        Channel* out = buffer.GetRow(i);
        for (int32_t j = 0; j < w; ++j) out[j] = in[j].a;
    }
}

void AllocateLike(PixWorld& world, const XGWorld& like) {
    world.AllocateSize(like.GetWidth(), like.GetHeight(), true);
}

}  // namespace

GlowRenderer::GlowRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                           ChannelProcessMap* map)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map), fMap(map) {
    auto popup = [keyFrame](int32_t id) { return keyFrame ? keyFrame->GetInt(uint32_t(id)) : 0; };
    fBasedOn = popup(kBasedOnId);
    fComposite = popup(kCompositeId);
    fOperation = popup(kOperationId);
    fTransferMode = MapGlowOperation(fOperation);
    fABColors = popup(kColorsId) == 1;
    fLooping = popup(kLoopingId);
    const uint32_t colorA = keyFrame ? keyFrame->GetBits(kColorAId) : 0xFFFFFFFFu;
    const uint32_t colorB = keyFrame ? keyFrame->GetBits(kColorBId) : 0xFF000000u;
    fThreshold = Param(kThresholdId) * 0.01f;
    fMidpoint = Param(kMidpointId) * 0.01f;
    fAspect = Param(kAspectId) * 0.01f;
    fIntensity = Param(kIntensityId);
    fLoops = Param(kLoopsId);
    fPhase = Param(kPhaseId) * 0.0027777778f;
    fOperationMix = Param(kOperationMixId);

    const float sx = fInvScaleX, sy = fInvScaleY;
    const float r = float(double(Param(kRadiusId)) * 1.15);
    fRadius = r * (1.0f / (std::sqrt(314928.0f) / std::sqrt(sx * sy * float(fDestWidth) * float(fDestHeight)) + 0.000001f));

    fWindow = ThresholdWindow(Param(kThresholdId), Param(kBoostId));
    fLow = ScaleLevel(fWindow.low);
    fHigh = ScaleLevel(fWindow.high);

    if (fMap) {
        const int32_t use = popup(kApplyChooserId);
        fBoostByChooser = use == kInitialBoost;
        fBlurByChooser = use == kBlurByChooser;
        fIntensityByChooser = use == kFadeIntensity || use == kNormalizeIntensity;
        fFadeToZero = use == kFadeIntensity;
    }
    if (!fABColors) {
        // Every channel value's result, so that the row passes look it up.
        constexpr int32_t values = int32_t(std::numeric_limits<Channel>::max()) + 1;
        if (!fBoostByChooser) fWindowTable = std::make_unique_for_overwrite<Channel[]>(size_t(values));
        if (!fIntensityByChooser) fIntensityTable = std::make_unique_for_overwrite<Channel[]>(size_t(values));
        Channel* const window = fWindowTable.get();
        Channel* const intensity = fIntensityTable.get();
        const int64_t k = IntensityScale();
        const auto fill = [&](int32_t first, int32_t end) {
            if (window)
                for (int32_t v = first; v < end; ++v) window[v] = Channel(ApplyWindow(v, fLow, fHigh, fWindow.gain));
            if (intensity)
                for (int32_t c = first; c < end; ++c) intensity[c] = ScaleByIntensity(Channel(c), k);
        };
        // The 65,536 entries of 16-bit channels in bands on the pool, not on
        // the calling thread alone.
        if constexpr (kIs16Bit) ForEachRowBand(fHost, values, fill);
        else fill(0, values);
        return;
    }
    fChannel = std::make_unique<ChannelBuffer<Channel>>(fDestWidth, fDestHeight);
    if (fDestWidth > 0 && fDestHeight > 0 && !fChannel->GetData()) throw int32_t(-108);
    fSplit = (1.0f - fMidpoint) * 0.988f + 0.006f;
    fInvSplit = 1.0f / fSplit;
    fInvRest = 1.0f / (1.0f - fSplit);
    for (int i = 0; i < 3; ++i) {
        fA[i] = float((colorA >> (16 - 8 * i)) & 0xFF) * 0.003921569f;
        fB[i] = float((colorB >> (16 - 8 * i)) & 0xFF) * 0.003921569f;
    }
    if (fIntensityByChooser) {
        fMap->SetWeightRamp(0.0f, 1.0f);
        return;
    }
    const int32_t size = kIs16Bit ? 257 : 256;
    fTable.resize(size_t(size));
    for (int32_t i = 0; i < size; ++i)
        fTable[size_t(i)] = ComputeLoopColor(kIs16Bit ? float(i) * (1.0f / 256.0f) : float(i) * 0.003921569f, fIntensity);
}

GlowRenderer::~GlowRenderer() = default;

Pixel GlowRenderer::ComputeLoopColor(float c, float intensity) const {
    const float d = c * fLoops + fPhase;
    float k = std::floor(d);
    if (k == d) k = d - 1.0f;
    const float f = d - k;
    float s;
    switch (fLooping) {
    case 0: s = f; break;
    case 1: s = 1.0f - f; break;
    case 2: s = f < 0.5f ? 2.0f * f : 2.0f * (1.0f - f); break;
    default: s = f < 0.5f ? 1.0f - 2.0f * f : 2.0f * f - 1.0f; break;
    }
    const float t = s > fSplit ? 0.5f * (s - fSplit) * fInvRest + 0.5f : 0.5f * s * fInvSplit;
    FloatARGB out;
    out.alpha = std::min(1.0f, c * intensity);
    const float q = out.alpha / (c + 0.00001f);
    out.red = std::min(c, ((1.0f - t) * fB[0] + t * fA[0]) * q);
    out.green = std::min(c, ((1.0f - t) * fB[1] + t * fA[1]) * q);
    out.blue = std::min(c, ((1.0f - t) * fB[2] + t * fA[2]) * q);
    Pixel p;
    PackFloatColor(out, p);
    return p;
}

int32_t GlowRenderer::ChooserWeight(int32_t row, int32_t x) const { return fMap->GetRow(row)[x]; }

kivglow::Window GlowRenderer::WindowAt(int32_t row, int32_t x) const {
    if (!fBoostByChooser) return Window{fLow, fHigh, fWindow.gain};
    const int32_t u = ChooserWeight(row, x);
    const Window w = ChooserWindow(fWindow, u);
    return Window{ScaleLevel(w.low), ScaleLevel(w.high), w.gain};
}

void GlowRenderer::ThresholdColorsRow(int32_t row) {
    const Pixel* in = fSource->GetRow(row).row;
    Pixel* out = fDestination->GetRow(row).row;
    if (fWindowTable) {
        const Channel* t = fWindowTable.get();
        for (int32_t x = 0; x < fDestWidth; ++x) {
            const Pixel s = in[x];
            out[x] = Pixel{t[s.b], t[s.g], t[s.r], s.a};
        }
        return;
    }
    for (int32_t x = 0; x < fDestWidth; ++x) {
        const Window w = WindowAt(row, x);
        const Pixel s = in[x];
        out[x] = Pixel{Channel(ApplyWindow(s.b, w.low, w.high, w.gain)), Channel(ApplyWindow(s.g, w.low, w.high, w.gain)),
                       Channel(ApplyWindow(s.r, w.low, w.high, w.gain)), s.a};
    }
}

void GlowRenderer::ExtractChannelRow(int32_t row) {
    const Pixel* in = fSource->GetRow(row).row;
    Channel* out = fChannel->GetRow(row);
    for (int32_t x = 0; x < fDestWidth; ++x) {
        const Pixel s = in[x];
        const uint32_t a = s.a;
        uint32_t v;
        switch (fBasedOn) {
        case kAlpha: v = a; break;
        case kColorChannels: v = ((uint32_t(s.r) + 2u * s.g) * 77u + uint32_t(s.b) * 25u) >> 8; break;
        case kLightness: v = uint32_t((uint64_t(uint32_t(s.r) + s.g + s.b) * 21823u + 32768u) >> 16); break;
        case kBrightness: v = std::max({s.r, s.g, s.b}); break;
        case kRed: v = s.r; break;
        case kGreen: v = s.g; break;
        case kBlue: v = s.b; break;
        default: v = 0; break;
        }
        if (fBasedOn != kAlpha && a < uint32_t(kWhite)) v = (v * a) >> kProductShift;
        const Window w = WindowAt(row, x);
        int32_t c = ApplyWindow(int32_t(v), w.low, w.high, w.gain);
        if (fBasedOn == kAlpha) c = int32_t((uint32_t(c) * a) >> kProductShift);
        out[x] = Channel(c);
    }
}

void GlowRenderer::ColorizeRow(int32_t row) {
    const Channel* in = fChannel->GetRow(row);
    Pixel* out = fDestination->GetRow(row).row;
    if (!fIntensityByChooser) {
        const Pixel* table = fTable.data();
        for (int32_t x = 0; x < fDestWidth; ++x) out[x] = table[TableIndex(in[x])];
        return;
    }
    const float base = fFadeToZero ? 0.0f : 1.0f;
    const float* ramp = fMap->GetWeightRamp();
    for (int32_t x = 0; x < fDestWidth; ++x) {
        const int32_t u = ChooserWeight(row, x);
        const float i = u >= 1024 ? fIntensity : u <= 0 ? base : (fIntensity - base) * ramp[u] + base;
        out[x] = ComputeLoopColor(ChannelFraction(in[x]), i);
    }
}

int64_t GlowRenderer::IntensityScale() const { return int64_t(fIntensity * 256.0f + 0.5f); }

Channel GlowRenderer::ScaleByIntensity(Channel c, int64_t k) {
    return Channel(std::min<int64_t>(kWhite, (int64_t(c) * k + 128) >> 8));
}

void GlowRenderer::ApplyIntensityRow(int32_t row) {
    Pixel* out = fDestination->GetRow(row).row;
    if (fIntensityTable) {
        const Channel* t = fIntensityTable.get();
        for (int32_t x = 0; x < fDestWidth; ++x) {
            Pixel& p = out[x];
            p = Pixel{t[p.b], t[p.g], t[p.r], p.a};
        }
        return;
    }
    const int64_t k = IntensityScale();
    const int64_t base = fFadeToZero ? 0 : 256;
    for (int32_t x = 0; x < fDestWidth; ++x) {
        int64_t kk = k;
        if (fIntensityByChooser) {
            const int32_t u = ChooserWeight(row, x);
            kk = u >= 1024 ? k : u <= 0 ? base : (((k - base) * u) >> 10) + base;
        }
        Pixel& p = out[x];
        p = Pixel{ScaleByIntensity(p.b, kk), ScaleByIntensity(p.g, kk), ScaleByIntensity(p.r, kk), p.a};
    }
}

void GlowRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    if (fABColors) ExtractChannelRow(line);
    else ThresholdColorsRow(line);
}

void GlowRenderer::RenderLineWithArg(int32_t line, int32_t arg) {
    if (arg == 2) {
        GlowOverInputRow(line);
        return;
    }
    if (arg != 1) return;
    if (fABColors) ColorizeRow(line);
    else ApplyIntensityRow(line);
}

// The glow pixel over the input pixel by the glow's alpha, as
// CompositeRowBySource lays a row over another, written where the glow was:
// the dissolve mix's row over at full strength (a pixel faded by 256 is the
// pixel itself), on its vector lanes, from a copy of the glow row kept by
// the band's thread.
void GlowRenderer::GlowOverInputRow(int32_t row) { CompositeSpan(nullptr, row, 0, fDestWidth); }

// Pixels x0 <= x < x1 of row y of the glow: through the transfer mode with
// the input (compositor: its row steps, or null), then, "On Top", laid over
// the input.
void GlowRenderer::CompositeSpan(const ApplyModeCompositor* compositor, int32_t y, int32_t x0, int32_t x1) {
    const int32_t n = x1 - x0;
    if (n <= 0) return;
    if (compositor) compositor->RowSpan(y, x0, x1);
    if (fComposite != kOnTop) return;
    Pixel* out = fDestination->GetRow(y).row + x0;
    // A glow pixel of full alpha covers its input pixel: the over gives the
    // glow pixel itself, so a span covered throughout (every span of an
    // opaque source) is left as it is.
    if (AlphaAtLeastWhite(out, n)) return;
    thread_local std::vector<Pixel> glow;
    if (glow.size() < size_t(n)) glow.resize(size_t(n));
    std::copy(out, out + n, glow.data());
    kivtrans::FadeOverRow(glow.data(), fSource->GetRow(y).row + x0, out, n, 256);
}

// The colours through the threshold table, blurred and through the
// intensity table in one go, when the blur can read and write through
// tables (a small radius, a source apart from the destination): the pixels
// of the three passes without their two whole-frame walks.  With finish,
// on the pool, each row then goes through CompositeSpan as the blur leaves
// it (finished: it did).  False: nothing written.
bool GlowRenderer::BlurThroughTables(float rx, float ry, const ApplyModeCompositor* compositor, bool finish,
                                     bool& finished) {
    if (fABColors || fBlurByChooser || !fWindowTable || !fIntensityTable) return false;
    if (fSource->GetWidth() != fDestWidth || fSource->GetHeight() != fDestHeight) return false;
    XGWorld& d = *fDestination;
    const auto composite = [this, compositor](int32_t y, int32_t x0, int32_t x1) { CompositeSpan(compositor, y, x0, x1); };
    // Without a transfer mode the span is only the over, which leaves a
    // glow of white alpha as it is: passes over an opaque source need not
    // call it (measured at about a tenth of the frame on eight threads,
    // though each call finds its span covered).
    PixWorldBlur::RowFinisher finisher = RowSpanFunction::Of(composite);
    finisher.keepsOpaqueSpans = !compositor;
    const auto run = [&](PixWorldBlur& blur) {
        // On one thread the blur's rows are whole frame rows, and the
        // composite's rows beside them crowd the cache: it was measured
        // slower there than a pass of its own afterwards.  A pool of one
        // processor is one thread too.
        const bool finishing = finish && blur.IsMultiProcess() && GetProcessorCount() > 1;
        const bool done =
            finishing ? blur.BlurThroughMapsThenFinishRows(rx, ry, fWindowTable.get(), fIntensityTable.get(), finisher)
                      : blur.BlurThroughMaps(rx, ry, fWindowTable.get(), fIntensityTable.get());
        finished = done && finishing;
        return done;
    };
    // The tables as the windows they hold (ApplyWindow, and the intensity's
    // scale as a window from 0 past every value), which 16-bit passes
    // compute in lanes in place of reading 128 KB tables at random.
    const blur::WindowMap window{fLow, fHigh, fWindow.gain, kWhite};
    const int64_t k = IntensityScale();
    const blur::WindowMap scale{0, std::numeric_limits<Channel>::max(), int32_t(k), kWhite};
    const bool windowFits = fLow >= 0 && fHigh >= fLow && fHigh <= kWhite && fWindow.gain >= 0 &&
                            fWindow.gain <= blur::WindowMap::kMaxGain;
    const bool scaleFits = k >= 0 && k <= blur::WindowMap::kMaxGain;
    const auto windows = [&](PixWorldBlur& blur) {
        blur.SetMapWindows(windowFits ? &window : nullptr, scaleFits ? &scale : nullptr);
        return run(blur);
    };
    // The source's opacity tested as the passes read it (where they cannot,
    // before they start).
    if (fHighQuality) {
        PixWorldTriangleBlur blur(nullptr, &d, fSource, fHost, kBlurAlphaAutoInPasses, true);
        return windows(blur);
    }
    PixWorldBoxBlur blur(nullptr, &d, fSource, fHost, kBlurAlphaAutoInPasses, true);
    return windows(blur);
}

void GlowRenderer::BlurStage(float rx, float ry) {
    XGWorld& d = *fDestination;
    if (!fABColors) {
        PixWorld unblurred;
        if (fBlurByChooser) {
            AllocateLike(unblurred, *fSource);
            kivstylize::CopyPixels(d, unblurred);
        }
        if (fHighQuality) {
            PixWorldTriangleBlur blur(nullptr, &d, &d, fHost, kBlurAlphaAuto, true);
            blur.Blur(rx, ry, true, false);
        } else {
            PixWorldBoxBlur blur(nullptr, &d, &d, fHost, kBlurAlphaAuto, true);
            blur.Blur(rx, ry, true, false);
        }
        if (fBlurByChooser) fMap->ApplyMixMP(unblurred, d, 0);
        return;
    }
    PixWorld before;
    if (fBlurByChooser) {
        AllocateLike(before, *fSource);
        WriteAlpha(*fChannel, before);
    }
    if (fHighQuality) {
        ChannelTriangleBlur<Channel> blur(fChannel.get(), fChannel.get(), nullptr, fHost, kChannelBlurMirror);
        blur.Blur(rx, ry);
    } else {
        ChannelBoxBlur<Channel> blur(fChannel.get(), fChannel.get(), nullptr, fHost, kChannelBlurMirror);
        blur.Blur(rx, ry);
    }
    if (fBlurByChooser) {
        PixWorld after;
        AllocateLike(after, *fSource);
        WriteAlpha(*fChannel, after);
        fMap->ApplyMixMP(before, after, 0);
        ReadAlpha(*fChannel, after);
    }
}

void GlowRenderer::Render() {
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    float rx, ry;
    if (fAspect > 0.0f) {
        rx = fRadius;
        ry = (1.0f - fAspect) * fRadius;
    } else {
        rx = fRadius * (fAspect + 1.0f);
        ry = fRadius;
    }
    rx *= fScaleX;
    ry *= fScaleY;
    // A squeezed direction whose radius went negative is not blurred.
    rx = std::max(rx, 0.0f);
    ry = std::max(ry, 0.0f);
    const bool blurs = rx != 0.0f || ry != 0.0f;
    const bool channelView = Param(kChannelViewId) != 0.0f;
    // The transfer mode with the input, and whether its row steps (and the
    // over) can run on each row as the blur leaves it.
    std::optional<ApplyModeCompositor> compositor;
    if (fTransferMode != 0) {
        ApplyModeOptions options;
        InitApplyModeLevels(options.levels);
        options.Set(fTransferMode, 100.0f, 1);
        options.channel = 2;
        options.amount = float(std::floor(double(fOperationMix) * 2.56 + 0.5));
        compositor.emplace(*fSource, *fDestination, *fDestination, options);
    }
    const bool finishInBlur = (compositor || fComposite == kOnTop) && (!compositor || compositor->PrepareRowSpans(nullptr));
    const ApplyModeCompositor* spans = compositor ? &*compositor : nullptr;
    KIVRenderProcess process(fHost, this, false);
    bool finished = false;  // the composite ran with the blur
    if (blurs && !channelView && BlurThroughTables(rx, ry, spans, finishInBlur, finished)) {
        if (HostStops(fHost)) return;
    } else {
        process.Run();
        if (channelView) {
            if (fChannel) DrawTinted(*fChannel, *fDestination, Pixel{Channel(kWhite), Channel(kWhite), Channel(kWhite), Channel(kWhite)});
            return;
        }
        if (process.IsAborted() || HostStops(fHost)) return;
        if (blurs) BlurStage(rx, ry);
        if (HostStops(fHost)) return;
        process.RunBands(1, false, kKIVRenderLines);
    }
    if (process.IsAborted() || HostStops(fHost)) return;
    // The glow over the input as each row leaves the compositor's bands.
    class OverEachRow final : public ApplyModeRowFinish {
    public:
        explicit OverEachRow(GlowRenderer& renderer) : fRenderer(renderer) {}
        void FinishRow(int32_t y, Pixel*) override { fRenderer.GlowOverInputRow(y); }

    private:
        GlowRenderer& fRenderer;
    };
    OverEachRow over(*this);
    bool laidOver = finished;
    if (compositor && !finished) {
        if (fComposite == kOnTop) compositor->SetRowFinish(&over);
        compositor->Render(nullptr);
        laidOver = fComposite == kOnTop && compositor->RenderedInRowBands();
    }
    if (HostStops(fHost)) return;
    switch (fComposite) {
    case kOnTop:
        // The glow over the input, row by row in bands (no frame-sized copy
        // of the glow).
        if (!laidOver) process.RunBands(2, false, kKIVRenderLines);
        break;
    case kBehind: CompositeWorlds(*fSource, *fDestination, nullptr, 256.0f, false); break;
    default: break;
    }
}

KIV_END_DEPTH
