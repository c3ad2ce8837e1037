/*
 * Shears and vertically scales a picture about a floor line by mapping each output row back to one
 * source row and one sideways shift. The constructor reduces the settings to a few constants,
 * Render chooses between clearing, copying and rendering, and RenderRow draws a row with a box
 * average for each pixel. The matte takes the same path but replaces the colour of the samples and
 * keeps their alpha. Both filters build a renderer for each frame and differ in the flag they pass
 * to Render, which has to be set before any row is drawn.
 */
#include "effects/distort/Slant.h"

#include <algorithm>
#include <cmath>

#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

namespace SlantFilterNS {

namespace {

kivparams::ParamDecl SlantDecl(float defaultValue) {
    return kivparams::Slider(kSlantId, "Slant", {-100, 100}, {-5, 5}, defaultValue, 3);
}
kivparams::ParamDecl HeightDecl() { return kivparams::Slider(kHeightId, "Height", {-10, 10}, {-5, 5}, 1.0f, 3); }

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.tracker = {"None|PixelChooser|Floor", 3, {0, 0, kFloorId}};
    return t;
}

}  // namespace

SlantRenderer::SlantRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                             ChannelProcessMap* map)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    // Red, green and blue sit in bits 16 to 23, 8 to 15 and 0 to 7, and the top byte is ignored:
    // 0xFF404040 gives 64 for each. Without a key frame the matte stays black.
    const uint32_t colour = uint32_t(IntValue(kMatteColorId));
    if (fKeyFrame) {
        fMatteColour.r = FromChannel8(uint8_t(colour >> 16));
        fMatteColour.g = FromChannel8(uint8_t(colour >> 8));
        fMatteColour.b = FromChannel8(uint8_t(colour));
    }
    const float s = Value(kSlantId), h = Value(kHeightId);
    // Returning here avoids dividing by zero below. The geometry is left at its defaults, so
    // Render has to test fNoOp before it draws.
    if (h == 0.0f) {
        fNoOp = true;
        return;
    }
    // Source rows covered by one output row: Height 0.5 gives 2 and so fRy = 1, while Height 2
    // gives fRy = 0.25. The limit of 100 bounds the box when Height is near zero. The absolute
    // value is used because a negative Height mirrors the picture about the floor.
    const float g = std::min(100.0f, 1.0f / std::fabs(h));
    fRx = std::min(100.0f, std::fabs(s) * g * 2.0f + 1.0f) * 0.5f;
    fRy = g * 0.5f;
    fFloor = fH * Value(kFloorId + 1);
    // Slant 1 shifts a row lying one source height from the floor by one picture width. For 400 by
    // 200, Slant 0.5 and Height 1, that is one pixel per row.
    fShear = fW * s / (fH * h);
    fInvHeight = 1.0f / h;
}

void SlantRenderer::Render(bool matte) {
    fMatte = matte;
    if (fNoOp) {
        for (int32_t r = 0; r < fDestHeight; ++r) std::fill(OutRow(r), OutRow(r) + fDestWidth, Pixel{0, 0, 0, 0});
        return;
    }
    fUndistort = Param(kUndistortId) * 0.01f;
    // A matte is rendered even at full "Undistort", because a copy would keep the source's
    // colours.
    if (std::fabs(double(fUndistort) - 1.0) >= 0.002 || fMatte)
        RenderAll();
    else
        CopySource();
}

void SlantRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    RenderRow(r, false);
}

// A matte row is written in full, since its pixels take the matte colour whatever alpha was
// sampled.
DistortRenderer::RowSpan SlantRenderer::RenderLineLeavingClear(int32_t line) { return RenderRow(line, !fMatte); }

DistortRenderer::RowSpan SlantRenderer::RenderRow(int32_t r, bool leaveClear) {
    Pixel* out = OutRow(r);
    const int32_t* mapRow = MapRow(r);
    const float y = float(r);
    // The floor row maps to itself. With the floor at 200 and Height 0.5, row 150 reads source row
    // 100. Both this and the shift depend on the row alone, so they are worked out once.
    const float ys0 = fFloor + (y - fFloor) * fInvHeight;
    const float shift = (y - fFloor) * fShear;
    // The matte keeps the sampled alpha in the matte's colour.
    auto matte = [this](int32_t, Pixel& p) {
        if (!fMatte) return;
        p.r = fMatteColour.r;
        p.g = fMatteColour.g;
        p.b = fMatteColour.b;
    };
    struct Box {
        float xs, ys, rx, ry;
    };
    // Used for finding the ends of the row as well as for drawing, so that the columns skipped are
    // judged by the very boxes that would be drawn.
    auto boxAt = [&](int32_t c) {
        Box b{float(c) + shift, ys0, fRx, fRy};
        if (fDistorting) {
            const DistortMix mix = MixAt(mapRow, c);
            MixRadii(mix, b.rx, b.ry);
            MixPosition(mix, float(c), y, b.xs, b.ys);
        }
        return b;
    };
    AreaRow<decltype(matte)> samples(*this, out, matte);
    int32_t first = 0, last = fDestWidth;
    if (leaveClear && !fDistorting) {
        // The boxes move along the row with the column.
        samples.InsideRun([shift](int32_t c) { return float(c) + shift; }, ys0, fRx, fRy, fDestWidth, first, last);
    } else if (leaveClear) {
        // With a mix, positions and sizes can vary from pixel to pixel, so the ends are tested
        // column by column. Clear pixels between them are still drawn. In a wholly clear row first
        // reaches last and nothing is drawn.
        const auto outside = [&](int32_t c) {
            const Box b = boxAt(c);
            return samples.Outside(b.xs, b.ys, b.rx, b.ry);
        };
        while (first < last && outside(first)) ++first;
        while (last > first && outside(last - 1)) --last;
    }
    for (int32_t c = first; c < last; ++c) {
        const Box b = boxAt(c);
        samples.Area(c, b.xs, b.ys, b.rx, b.ry);
    }
    samples.Flush();
    // The span is half open: last is not written, and equal values mean an empty row.
    return {first, last};
}

void AddSlantHandles(ContainerOverlay& c) {
    c.AddSliderHandle(kSlantId, kivdistort::kHandleRed, 15.0f, kivdistort::kNoAnchor, kFrameCentre);
    c.AddSliderHandle(kHeightId, kivdistort::kHandleBlue, -15.0f, kivdistort::kNoAnchor, kFrameCentre);
}

namespace {
// The floor starts at the bottom edge, and only its y enters the geometry. The default slant moves
// the top of the picture left by 13 % of its width.
const kivparams::ParamDecl kSlantParams[] = {
    SlantDecl(-0.13f),
    kivdistort::Point(kFloorId, "Floor", 0.5f, 1.0f),
    HeightDecl(),
    kivdistort::Undistort(10000.0f),
};
}  // namespace

SlantFilter::SlantFilter() : KIVDistortFilter(CatalogueRowOf(kSlantFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& SlantFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivdistort::DistortTableBuilder(CatalogueRowOf(kSlantFilterId).effectName)
                                               .Add(kSlantParams)
                                               .Tracker()
                                               .Chooser(false)
                                               .Build();
    return kTable;
}

int32_t SlantFilter::Render(EffectFrame& frame) {
    SlantRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render(false);
    return 0;
}

void SlantFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) AddSlantHandles(*static_cast<ContainerOverlay*>(overlay));
}

KIV_REGISTER_EFFECT(SlantFilter, kSlantFilterId);

}  // namespace SlantFilterNS

namespace SlantMatteFilterNS {

using namespace SlantFilterNS;

namespace {
// Slant 0 and Height 1 leave the geometry unchanged, so the matte first coincides with the
// source's shape.
const kivparams::ParamDecl kMatteParams[] = {
    SlantDecl(0.0f),
    kivdistort::Point(kFloorId, "Floor", 0.5f, 1.0f),
    HeightDecl(),
    kivparams::Colour(kMatteColorId, "Matte Color", 0xFF404040u),
    kivdistort::Undistort(),
};

// The matte is a shadow of its own: the host draws no drop shadow under it.
kivdistort::DistortTraits MatteTraits() {
    kivdistort::DistortTraits t = Traits();
    t.hostDropShadow = false;
    return t;
}
}  // namespace

SlantMatteFilter::SlantMatteFilter() : KIVDistortFilter(CatalogueRowOf(kSlantMatteFilterId), MatteTraits()) {
    DescribeClassOnce();
}

const EffectParamTable& SlantMatteFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kSlantMatteFilterId).effectName)
            .Add(kMatteParams)
            .Tracker()
            .Chooser(false)
            .Build();
    return kTable;
}

int32_t SlantMatteFilter::Render(EffectFrame& frame) {
    SlantRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render(true);
    return 0;
}

void SlantMatteFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) SlantFilterNS::AddSlantHandles(*static_cast<ContainerOverlay*>(overlay));
}

KIV_REGISTER_EFFECT(SlantMatteFilter, kSlantMatteFilterId);

}  // namespace SlantMatteFilterNS

KIV_END_DEPTH
