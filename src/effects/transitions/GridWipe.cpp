#include "effects/transitions/GridWipe.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"

KIV_BEGIN_DEPTH
namespace GridWipeFilterNS {

namespace {

const EffectParamTable& Table() {
    using namespace kivparams;
    using namespace kivtrans;
    static const EffectParamTable kTable = [] {
        const ParamDecl own[] = {
            kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
            kivdistort::Angle(kRotationId, "Rotation", 45.0f),
            Slider(kBorderId, "Border", {0.01f, 20000}, {0.01f, 200}, 75, 1),
            Slider(kTilesId, "Tiles", {0.01f, 100}, {0.01f, 50}, 10, 1),
            Popup(kTransitionTypeId, "Transition Type", "Doors|Radial|Rectangular", kRadial),
            Checkbox(kReverseTransitionId, "Reverse Transition", "", false),
        };
        const Decls animation = FractionAnimationRows(kAnimationItems), shadow = DropShadowRows();
        return kivrows::ParamTableBuilder(CatalogueRowOf(kGridWipeFilterId).effectName, false)
            .Add(animation.data(), animation.size())
            .Add(own)
            .Add(shadow.data(), shadow.size())
            .Mix()
            .Chooser(kivrows::ChooserRows::kPlainWithCentre)
            .Build();
    }();
    return kTable;
}

// The position across a cell, measured from its middle: cells start at the
// centre and run by floor division, so negative coordinates get no doubled
// cell.
inline float CellOffset(float v, float cell, float half) {
    float m;
    kivtrans::FloorSlot(v, cell, m);
    return std::fabs(m - half);
}

using kivtrans::ScaleAlpha;

template <int32_t Shape, bool Reverse>
void Row(const GridWipeSetup& s, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    const float dy = float(row) * s.sy - s.centerY;
    const double dyv = double(dy) * s.m01, dyu = double(dy) * s.m11;
    float x = 0.0f;
    for (int32_t i = 0; i < width; ++i, x += s.sx) {
        Pixel p = in[i];
        const float dx = x - s.centerX;
        const float v = float(double(dx) * s.m00 + dyv);
        const float u = float(double(dx) * s.m10 + dyu);
        float d;
        if constexpr (Shape == kDoors) d = std::fabs(u);
        else if constexpr (Shape == kRectangular) d = std::max(std::fabs(u), std::fabs(v));
        else d = u * u + v * v;
        if (d >= s.outer) {
            if constexpr (Reverse) p.a = 0;
        } else if (d <= s.inner) {
            if constexpr (!Reverse) p.a = 0;
        } else {
            const float mv = CellOffset(v, s.cellSize, s.halfCell);
            const float mu = CellOffset(u, s.cellSize, s.halfCell);
            const float half = (d - s.inner) * s.bandScale * s.halfCell;
            const float edge = half + 1.5f;
            if (mv > edge || mu > edge) {
                if constexpr (!Reverse) p.a = 0;
            } else {
                float k = 1.0f;
                if (mv > half) k = float(double(edge - mv) * 0.6666667);
                if (mu > half) k = float(double(edge - mu) * double(k) * 0.6666667);
                const float factor = Reverse ? 1.0f - k : k;
                if (factor != 1.0f) p.a = ScaleAlpha(p.a, factor);
            }
        }
        out[i] = p;
    }
}

using RowFn = void (*)(const GridWipeSetup&, const Pixel*, Pixel*, int32_t, int32_t);

RowFn ChooseRow(int32_t shape, bool reverse) {
    switch (shape) {
    case kRadial: return reverse ? Row<kRadial, true> : Row<kRadial, false>;
    case kRectangular: return reverse ? Row<kRectangular, true> : Row<kRectangular, false>;
    default: return reverse ? Row<kDoors, true> : Row<kDoors, false>;
    }
}

}  // namespace

GridWipeSetup PrepareGridWipe(const GridWipeValues& values, int32_t width, int32_t height, float sx, float sy) {
    GridWipeSetup s;
    s.sx = sx;
    s.sy = sy;
    const int32_t w = int32_t(float(width) * sx), h = int32_t(float(height) * sy);
    float p = values.percent;
    s.centerX = float(width) * sx * values.centerX;
    s.centerY = float(height) * values.centerY * sy;
    if (p == 0.0f) {
        s.untouched = true;
        return s;
    }
    if (p == 1.0f) {
        s.allRevealed = true;
        return s;
    }
    s.reverse = values.reverse;
    if (s.reverse) p = 1.0f - p;
    // Keyframes may reach below the controls' ranges; the divisions need a
    // positive width and count.
    const float tiles = std::max(values.tiles, 0.01f);
    const float border = float(double(std::max(values.border, 0.01f)) * 0.01);
    const float a = float(-double(values.rotation) * 0.017453292519943295);
    s.m00 = double(std::cos(a));
    s.m01 = double(-std::sin(a));
    s.m10 = double(std::sin(a));
    s.m11 = double(std::cos(a));
    s.shape = values.shape >= kDoors && values.shape <= kRectangular ? values.shape : kDoors;
    const float corners[4][2] = {{0, 0}, {float(w), 0}, {0, float(h)}, {float(w), float(h)}};
    s.extent = 1.0f;
    for (const auto& c : corners) {
        float e;
        if (s.shape == kDoors) {
            e = std::fabs(float(double(c[1] - s.centerY) * s.m11 + double(c[0] - s.centerX) * s.m10));
        } else {
            const float dx = c[0] - s.centerX, dy = c[1] - s.centerY;
            e = std::sqrt(dx * dx + dy * dy);
        }
        if (e > s.extent) s.extent = e;
    }
    s.cellSize = float(w) / tiles;
    // A frame scaled below one unit across has no cells to speak of; keep
    // the division defined.
    if (!(s.cellSize > 0.0f)) s.cellSize = 1.0f / tiles;
    s.halfCell = s.cellSize * 0.5f;
    const float borderWidth = float(w) * border;
    s.outer = (borderWidth + s.extent) * p;
    s.inner = s.outer - borderWidth;
    if (s.shape == kRadial) {
        s.outer = s.outer * s.outer;
        s.inner = s.inner >= 0.0f ? s.inner * s.inner : -(s.inner * s.inner);
    }
    s.bandScale = 1.0f / (s.outer - s.inner);
    return s;
}

void GridWipeRow(const GridWipeSetup& setup, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    ChooseRow(setup.shape, setup.reverse)(setup, in, out, width, row);
}

GridWipeFilter::GridWipeFilter() : PatternWipeFilter(CatalogueRowOf(kGridWipeFilterId), kivdistort::kChooserOptionsCentre) {
    DescribeClassOnce();
}

const EffectParamTable& GridWipeFilter::GetEffectTable() { return Table(); }

const int32_t* GridWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {0x710038, 0x710039, 0x710001, 0x710090, 0x710091, 0x710092, 0x710093, 0x71003A,
                                   0x74,     0x7100B0, 0x7100AB, 0x7100AC, 0x7100AD, 0x7100AE, 0x7100AF, 0x7100B1,
                                   0x8E00AD, 0x8E00AE, 0x8E008F, 0x8E0090, 0x8E0091, 0x8E0092, 0x8E0093, 0x8E00AF,
                                   -1};
    return kIds;
}

void GridWipeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    auto& c = *static_cast<ContainerOverlay*>(overlay);
    if (GetPopup(kAnimationModeId) != 0) c.AddSliderHandle(kPercentDoneId, 0xFFE62020u, 15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kTilesId, 0xFF2020E6u, -15.0f, kCenterId, kFrameCentre);
    c.AddRotationHandle(kRotationId, 0.0f, 0xFF2020E6u, 0, kCenterId);
}

void GridWipeFilter::RenderWipe(PixWorld& source, XGWorld& target, float p) {
    GridWipeValues v;
    v.percent = p;
    v.centerX = ReadParamFloat(kCenterId);
    v.centerY = ReadParamFloat(kCenterId + 1);
    v.rotation = ReadParamFloat(kRotationId);
    v.border = ReadParamFloat(kBorderId);
    v.tiles = ReadParamFloat(kTilesId);
    v.shape = int32_t(GetParamValue(kTransitionTypeId));
    v.reverse = GetParamValue(kReverseTransitionId) != 0;
    const BaseGenericXYParams scales = RenderScales();
    const GridWipeSetup s = PrepareGridWipe(v, target.GetWidth(), target.GetHeight(), scales.fScaleX, scales.fScaleY);
    const RowFn row = ChooseRow(s.shape, s.reverse);
    RunWipeRows(source, target, s.untouched, s.allRevealed,
                [&s, row](const Pixel* in, Pixel* out, int32_t width, int32_t y) { row(s, in, out, width, y); });
}

KIV_REGISTER_EFFECT(GridWipeFilter, kGridWipeFilterId);

}  // namespace GridWipeFilterNS
KIV_END_DEPTH
