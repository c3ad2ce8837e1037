/*
 * Inverts pixels row by row, with one row function per item of the channel popup. InvertRowFor is
 * the single place that turns an item into a function, and the effect's Render, RenderInvert and
 * InvertPass all go through it. Plain channels are subtracted from white directly, while the HLS
 * and YIQ items convert each pixel, change components and convert back. InvertPass captures row
 * addresses and sizes when it is built and only uses them afterwards, so its worlds must not move
 * their pixels in between.
 */
#include "effects/color/Invert.h"

#include <algorithm>
#include <cstring>

#include "XPlatform/Classes/RowKernels.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/framework/ParamRowGroups.h"
#include "effects/framework/RowRunner.h"
#include "XPlatform/Classes/HLSColor.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- YIQ

YIQColor RGBToYIQ(const Pixel& pixel) {
    // The luma weights add up to 1 and each chroma row adds up to 0, so a grey pixel gets its own
    // level as y and, apart from rounding, no i or q. Float sums depend on their grouping, and
    // ToRGB truncates, so regrouping the terms can shift a result by one level.
    const float r = float(pixel.r), g = float(pixel.g), b = float(pixel.b);
    YIQColor c;
    c.y = (r * 0.299f + b * 0.114f) + g * 0.587f;
    c.i = (r * 0.596f + b * -0.321f) + g * -0.275f;
    c.q = (r * 0.212f + b * 0.311f) + g * -0.523f;
    c.alpha = pixel.a;
    return c;
}

void YIQColor::ToRGB(Pixel& out) const {
    const float r = (y * 1.0f + i * 0.956f) + q * 0.621f;
    const float g = (y * 1.0f + i * -0.272f) + q * -0.647f;
    const float b = (y * 1.0f + i * -1.105f) + q * 1.702f;
    // Changed components can lead outside the channel range, so the clamp is needed. With 8 bits,
    // pure red has y 76.2, i 152.0 and q 54.1; inverting y to 178.8 gives about 357.6, 102.4 and
    // 102.8, stored as 255, 102 and 102.
    out.r = ClampChannel(int32_t(r));
    out.g = ClampChannel(int32_t(g));
    out.b = ClampChannel(int32_t(b));
    out.a = Channel(alpha);
}

namespace KIVInvertFilterNS {

namespace {

constexpr Channel kW = Channel(kWhite);

// Through the HLS model at this build's white; the pixel keeps its alpha.
template <class Change>
inline Pixel ViaHLS(const Pixel& s, Change&& change) {
    DepthHLSColor c;
    RGBToHLS(c, s);
    change(c);
    Pixel out;
    c.ToRGB(out);
    // Set after ToRGB, so the source alpha wins over whatever the conversion wrote.
    out.a = s.a;
    return out;
}

// Keeps the turned hue below 360 degrees: 200 becomes 380 and then 20. One correction is enough
// for a hue that starts within 0..360.
inline float TurnHue(float hue) {
    const float h = hue + 180.0f;
    if (h >= 360.0f) return h - 360.0f;
    if (h < 0.0f) return h + 360.0f;
    return h;
}

// Needs no alpha line of its own, unlike ViaHLS, because YIQColor carries the alpha through both
// conversions.
template <class Change>
inline Pixel ViaYIQ(const Pixel& s, Change&& change) {
    YIQColor c = RGBToYIQ(s);
    change(c);
    Pixel out;
    c.ToRGB(out);
    return out;
}

// The item is a template argument, so the choice is made at compile time and the row loop has no
// branch per pixel. Taking the pixel by value leaves the untouched channels as they were and lets
// a row be inverted in place.
template <int32_t Item>
inline Pixel InvertPixel(Pixel p) {
    if constexpr (Item == kInvertRGB || Item == kInvertRGBA) {
        p.r = Channel(kW - p.r);
        p.g = Channel(kW - p.g);
        p.b = Channel(kW - p.b);
        if constexpr (Item == kInvertRGBA) p.a = Channel(kW - p.a);
        return p;
    } else if constexpr (Item == kInvertRed) {
        p.r = Channel(kW - p.r);
        return p;
    } else if constexpr (Item == kInvertGreen) {
        p.g = Channel(kW - p.g);
        return p;
    } else if constexpr (Item == kInvertBlue) {
        p.b = Channel(kW - p.b);
        return p;
    } else if constexpr (Item == kInvertAlpha) {
        p.a = Channel(kW - p.a);
        return p;
    } else if constexpr (Item == kInvertHLS) {
        return ViaHLS(p, [](DepthHLSColor& c) {
            c.hue = TurnHue(c.hue);
            c.saturation = 1.0f - c.saturation;
            // Lightness is on the channel scale, 0..white, while saturation runs 0..1, hence the
            // different constants they are subtracted from.
            c.lightness = float(kWhite) - c.lightness;
        });
    } else if constexpr (Item == kInvertHue) {
        return ViaHLS(p, [](DepthHLSColor& c) { c.hue = TurnHue(c.hue); });
    } else if constexpr (Item == kInvertLightness) {
        return ViaHLS(p, [](DepthHLSColor& c) { c.lightness = float(kWhite) - c.lightness; });
    } else if constexpr (Item == kInvertSaturation) {
        return ViaHLS(p, [](DepthHLSColor& c) { c.saturation = 1.0f - c.saturation; });
    } else if constexpr (Item == kInvertYIQ) {
        return ViaYIQ(p, [](YIQColor& c) {
            c.y = float(kWhite) - c.y;
            c.i = -c.i;
            c.q = -c.q;
        });
    } else if constexpr (Item == kInvertLuminance) {
        return ViaYIQ(p, [](YIQColor& c) { c.y = float(kWhite) - c.y; });
    } else if constexpr (Item == kInvertInPhase) {
        return ViaYIQ(p, [](YIQColor& c) { c.i = -c.i; });
    } else {
        // Stops the build if an item without a branch above, such as a separator, is instantiated,
        // instead of treating it as quadrature.
        static_assert(Item == kInvertQuadrature);
        return ViaYIQ(p, [](YIQColor& c) { c.q = -c.q; });
    }
}

template <int32_t Item>
void InvertRow(const Pixel* source, Pixel* output, int32_t count) {
    for (int32_t x = 0; x < count; ++x) output[x] = InvertPixel<Item>(source[x]);
}

// A row rendered onto itself needs no copy; memmove also copes with rows that partly overlap.
void CopyRow(const Pixel* source, Pixel* output, int32_t count) {
    if (source != output) std::memmove(output, source, size_t(count) * sizeof(Pixel));
}

}  // namespace

// RGB and RGBA come from the shared row kernels, the other items from the templates above. A value
// outside the popup's range falls to the copy, so the result here does not depend on the item
// being valid.
InvertRowFunction InvertRowFor(int32_t item) {
    switch (item) {
    case kInvertRGB: return FindRowKernel(RowKernelId::kInvertRGB);
    case kInvertRGBA: return FindRowKernel(RowKernelId::kInvertRGBA);
    case kInvertRed: return &InvertRow<kInvertRed>;
    case kInvertGreen: return &InvertRow<kInvertGreen>;
    case kInvertBlue: return &InvertRow<kInvertBlue>;
    case kInvertAlpha: return &InvertRow<kInvertAlpha>;
    case kInvertHLS: return &InvertRow<kInvertHLS>;
    case kInvertHue: return &InvertRow<kInvertHue>;
    case kInvertLightness: return &InvertRow<kInvertLightness>;
    case kInvertSaturation: return &InvertRow<kInvertSaturation>;
    case kInvertYIQ: return &InvertRow<kInvertYIQ>;
    case kInvertLuminance: return &InvertRow<kInvertLuminance>;
    case kInvertInPhase: return &InvertRow<kInvertInPhase>;
    case kInvertQuadrature: return &InvertRow<kInvertQuadrature>;
    default: return &CopyRow;  // the separators and unknown items
    }
}

void RenderInvert(Host* host, const XGWorld& source, XGWorld& output, int32_t item) {
    RunRows(host, source, output, InvertRowFor(item));
}

// A null item means RGB. If a world is null or has no pixels, the constructor leaves early with
// null row addresses and a height of 0, and both render methods then do nothing.
InvertPass::InvertPass(Host* host, const XGWorld* source, XGWorld* output, const int32_t* channelItem)
    : BaseGenericXYPass(host, nullptr, output), fRow(InvertRowFor(channelItem ? *channelItem : kInvertRGB)) {
    SetRowsInAnyOrder();
    if (!source || !output || !source->HasPixels() || !output->HasPixels()) return;
    const PixelRowRef in = source->GetRow(0), out = output->GetRow(0);
    fSourceRow0 = reinterpret_cast<const uint8_t*>(in.row);
    fOutputRow0 = reinterpret_cast<uint8_t*>(out.row);
    // Steps are in bytes and may be negative, so row addresses are computed on byte pointers and
    // cast to Pixel afterwards. Source and output each keep their own step, since their layouts
    // may differ.
    fSourceStep = in.step;
    fOutputStep = out.step;
    fWidth = std::min(source->GetWidth(), output->GetWidth());
    fHeight = std::min(source->GetHeight(), output->GetHeight());
    fBottomUp = out.step < 0;
}

void InvertPass::RenderRow(int32_t row, int32_t band) {
    (void)band;
    if (!fOutputRow0 || row < 0 || row >= fHeight) return;
    fRow(reinterpret_cast<const Pixel*>(fSourceRow0 + fSourceStep * row),
         reinterpret_cast<Pixel*>(fOutputRow0 + fOutputStep * row), fWidth);
}

// Works on whole rows: the rectangle's left and right are not read, and top and bottom are limited
// to the rows both worlds have.
void InvertPass::RenderRect(const Rect& rect, int32_t band) {
    const int32_t top = std::max<int32_t>(rect.top, 0);
    const int32_t bottom = std::min<int32_t>(rect.bottom, fHeight);
    // Memory order: ascending addresses stream fastest.
    if (fBottomUp)
        for (int32_t y = bottom - 1; y >= top; --y) RenderRow(y, band);
    else
        for (int32_t y = top; y < bottom; ++y) RenderRow(y, band);
}

// ---------------------------------------------------------------- the effect

namespace {
// The position of an entry is its InvertChannel value, and the "(-" separators count too: "Hue" is
// entry 8. Adding or moving an entry means changing the enum and InvertRowFor with it.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kInvertChannelId, "Channel",
                     "RGB|RGBA|Red|Green|Blue|Alpha|(-|HLS|Hue|Lightness|Saturation|(-|YIQ|Luminance|"
                     "In Phase Chrominance|Quadrature Chrominance",
                     kInvertRGB),
};

// Built on the first call and kept for the rest of the run, so the references handed out by
// GetEffectTable and InvertParamTable stay valid.
const EffectParamTable& InvertTable() {
    static const EffectParamTable kTable = kivrows::ParamTableBuilder(CatalogueRowOf(kInvertFilterId).effectName)
                                               .Add(kOwnParams)
                                               .Mix("Blend with Original", kInvertBlendId)
                                               .Tracker()
                                               .Chooser(kivrows::ChooserRows::kPlain)
                                               .Build();
    return kTable;
}
}  // namespace

const std::vector<ParamTableRow>& InvertParamTable() { return InvertTable().rows; }

KIVInvertFilter::KIVInvertFilter() : KIVEffectFilter(CatalogueRowOf(kInvertFilterId)) { DescribeClassOnce(); }

KIVInvertFilter::~KIVInvertFilter() = default;

const EffectParamTable& KIVInvertFilter::GetEffectTable() { return InvertTable(); }

const int32_t* KIVInvertFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kInvertChannelId, kInvertBlendId, -1};
    return kIds;
}

// Has to agree with InvertPixel: a new item that writes alpha must be listed here as well. The
// separators copy the source and so count as leaving alpha alone.
bool KIVInvertFilter::LeavesAlpha(const EffectFrame& frame) {
    const int32_t item = frame.Int(kInvertChannelId);
    return item != kInvertRGBA && item != kInvertAlpha;
}

int32_t KIVInvertFilter::Render(EffectFrame& frame) {
    // RendersInOneRowPass promises a single pass over the rows, so further work belongs in the row
    // function, not in a second RunRows.
    RunRows(frame, InvertRowFor(frame.Int(kInvertChannelId)));
    return 0;
}

KIV_REGISTER_EFFECT(KIVInvertFilter, kInvertFilterId);

}  // namespace KIVInvertFilterNS

KIV_END_DEPTH
