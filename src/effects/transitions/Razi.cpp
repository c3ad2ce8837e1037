#include "effects/transitions/Razi.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"

KIV_BEGIN_DEPTH
namespace RaziFilterNS {

namespace {

const EffectParamTable& Table() {
    using namespace kivparams;
    using namespace kivtrans;
    static const EffectParamTable kTable = [] {
        const ParamDecl own[] = {
            kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
            kivdistort::Angle(kRotationId, "Rotation", 0.0f),
            kivdistort::SliderVariant(kHeightId, "Height", {0, 1}, {0, 1}, 0.125f, 2),
            Slider(kWidthId, "Width", {2, 50}, {2, 50}, 10, 1),
            Popup(kTransitionTypeId, "Transition Type", "Spikes|RoboJaw|Block", kSpikes),
        };
        return CentredPatternWipeTable(kRaziFilterId, own, std::size(own));
    }();
    return kTable;
}


// The remainder of a / b in [0, b) and the floor quotient.
inline float FloorModulo(float a, float b, int32_t& q) {
    const float f = std::floor(a / b);
    float r = a - f * b;
    int32_t i = int32_t(f);
    if (r < 0.0f) {
        r += b;
        --i;
    } else if (r >= b) {
        r -= b;
        ++i;
    }
    q = i;
    return r;
}

inline bool Odd(int32_t i) { return i % 2 != 0; }

using kivtrans::ScaleAlpha;

// The coverage of a pixel between the jaw line's gap and a jaw's body (0 <
// depth < reach): its alpha scaled by the tooth of its slot, and while the
// tips of the two jaws overlap, by the other jaw's tooth as well (from the
// source alpha again).
template <int32_t Shape>
inline void Tooth(const RaziSetup& s, float u, float v, float depth, Pixel& p, Channel sourceAlpha) {
    float r;
    const bool odd = Odd(kivtrans::FloorSlot(v, s.toothW, r));
    const bool interlock = u < -s.offset;
    const float depth2 = -u - s.offset;
    if constexpr (Shape == kSpikes) {
        const float gapDepth = (odd ? s.toothW - r : r) * s.slope;
        float k;
        if (depth <= gapDepth) {
            p.a = 0;
            k = 0.0f;
        } else if (depth - s.edge > gapDepth) {
            return;
        } else {
            k = (depth - gapDepth) * s.invEdge;
            p.a = ScaleAlpha(p.a, k);
        }
        if (!interlock) return;
        int32_t q;
        float w = FloorModulo(v + s.toothW, s.toothW, q);
        if (Odd(q)) w = s.toothW - w;
        const float gap2 = w * s.slope;
        if (gap2 >= depth2) return;
        p.a = sourceAlpha;
        if (gap2 < depth2 - s.edge) return;
        k = k + (depth2 - gap2) * s.invEdge;
        if (k > 1.0f) return;
        p.a = ScaleAlpha(sourceAlpha, k);
        return;
    } else if constexpr (Shape == kRoboJaw) {
        const float gapDepth = ((odd ? s.toothW - r : r) * 3.0f - s.toothW) * s.slope;
        float t = 0.0f;
        if (depth > gapDepth) {
            t = (depth - gapDepth) * s.invEdge;
            if (depth < 1.0f) t = std::min(t, 1.0f) * depth;
        }
        if (s.reach - depth < 1.0f) t = t + 1.0f - (s.reach - depth);
        if (t >= 1.0f) return;
        if (interlock) {
            int32_t q;
            const float w = FloorModulo(v + s.toothW, s.toothW, q);
            const float gap2 = ((Odd(q) ? s.toothW - w : w) * 3.0f - s.toothW) * s.slope;
            if (depth2 > gap2) {
                float k = (depth2 - gap2) * s.invEdge;
                if (depth2 < 1.0f) k = std::min(k, 1.0f) * depth2;
                t = t + k;
                if (t >= 1.0f) return;
            }
            if (s.reach - depth2 < 1.0f) {
                t = t + 1.0f - (s.reach - depth2);
                if (t >= 1.0f) return;
            }
        }
        p.a = ScaleAlpha(p.a, t);
    } else {
        float t = 0.0f;
        if (odd) {
            const float side = r > s.toothW / 2.0f ? s.toothW - r : r;
            t = side * s.invEdge;
            if (depth < s.edge) t = std::min(t, 1.0f) * depth * s.invEdge;
        }
        if (s.reach - depth < s.edge) t = t + 1.0f - (s.reach - depth) * s.invEdge;
        if (t >= 1.0f) return;
        if (interlock) {
            int32_t q;
            const float w = FloorModulo(v, s.toothW, q);
            if (!Odd(q)) {
                const float side = w > s.toothW / 2.0f ? s.toothW - w : w;
                float k = side * s.invEdge;
                if (depth2 < s.edge) k = std::min(k, 1.0f) * depth2 * s.invEdge;
                t = t + k;
                if (t >= 1.0f) return;
            }
            if (s.reach - depth2 < s.edge) {
                t = t + 1.0f - (s.reach - depth2) * s.invEdge;
                if (t >= 1.0f) return;
            }
        }
        p.a = ScaleAlpha(p.a, t);
    }
}

template <int32_t Shape>
void Row(const RaziSetup& s, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    const float dy = float(row) * s.sy - s.centerY;
    const double dyv = double(dy) * s.m01, dyu = double(dy) * s.m11;
    const float body = s.offset + s.reach;
    float x = 0.0f;
    for (int32_t i = 0; i < width; ++i, x += s.sx) {
        Pixel p = in[i];
        const float dx = x - s.centerX;
        float v = float(double(dx) * s.m00 + dyv);
        float u = float(double(dx) * s.m10 + dyu);
        if (u < 0.0f) {
            u = -u;
            v = v + s.toothW;
        }
        if (u >= body) {
        } else if (u <= s.offset) {
            p.a = 0;
        } else {
            Tooth<Shape>(s, u, v, u - s.offset, p, in[i].a);
        }
        out[i] = p;
    }
}

using RowFn = void (*)(const RaziSetup&, const Pixel*, Pixel*, int32_t, int32_t);

RowFn ChooseRow(int32_t shape) {
    switch (shape) {
    case kRoboJaw: return Row<kRoboJaw>;
    case kBlock: return Row<kBlock>;
    default: return Row<kSpikes>;
    }
}

}  // namespace

RaziSetup PrepareRazi(const RaziValues& values, int32_t width, int32_t height, float sx, float sy) {
    RaziSetup s;
    s.sx = sx;
    s.sy = sy;
    const float p = values.percent;
    s.shape = values.shape >= kSpikes && values.shape <= kBlock ? values.shape : kSpikes;
    if (p == 0.0f) {
        s.untouched = true;
        return s;
    }
    if (p >= 1.0f) {
        s.allRevealed = true;
        return s;
    }
    s.centerX = float(width) * sx * values.centerX;
    s.frameH = float(height) * sy;
    s.centerY = s.frameH * values.centerY;
    s.frameW = float(width) * sx;
    const float a = values.rotation * -0.0174532924f;
    s.m00 = double(std::cos(a));
    s.m01 = double(-std::sin(a));
    s.m10 = double(std::sin(a));
    s.m11 = double(std::cos(a));
    s.extent = 1.0f;
    const float corners[4][2] = {{0, 0}, {s.frameW, 0}, {0, s.frameH}, {s.frameW, s.frameH}};
    for (const auto& c : corners) {
        const float u = std::fabs(float(double(c[1] - s.centerY) * s.m11 + double(c[0] - s.centerX) * s.m10));
        if (u > s.extent) s.extent = u;
    }
    // A keyframed "Width" below the control's range would make the teeth
    // infinitely thin (and a zero width divides by zero).
    const float toothWidth = std::max(values.width, 2.0f);
    s.toothW = s.frameW * toothWidth * 0.01f;
    if (!(s.toothW > 0.0f)) s.toothW = 1.0f;
    s.toothH = s.frameW * values.height;
    s.slope = (1.0f / s.toothW) * s.toothH;
    switch (s.shape) {
    case kSpikes: s.edge = (1.0f / s.toothW) * std::sqrt(s.toothH * s.toothH + s.toothW * s.toothW); break;
    case kRoboJaw: s.edge = (1.0f / s.toothW) * std::sqrt(s.toothH * s.toothH + s.toothW * s.toothW) * 3.0f; break;
    default: s.edge = 1.5f; break;
    }
    s.reach = s.toothH + s.edge;
    s.invEdge = 1.0f / s.edge;
    s.offset = float(double(p) - double(1.0f - p) * double(s.reach) * 0.5 / double(s.extent)) * s.extent;
    return s;
}

void RaziRow(const RaziSetup& setup, const Pixel* in, Pixel* out, int32_t width, int32_t row) {
    ChooseRow(setup.shape)(setup, in, out, width, row);
}

RaziFilter::RaziFilter() : PatternWipeFilter(CatalogueRowOf(kRaziFilterId), kivdistort::kChooserOptionsCentre) {
    DescribeClassOnce();
}

const EffectParamTable& RaziFilter::GetEffectTable() { return Table(); }

const int32_t* RaziFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {0x710038, 0x710039, 0x710001, 0x710090, 0x8E00AA, 0x8E00AB, 0x8E00AC, 0x7100B0,
                                   0x7100AB, 0x7100AC, 0x7100AD, 0x7100AE, 0x7100AF, 0x7100B1, 0x8E00AD, 0x8E00AE,
                                   0x8E008F, 0x8E0090, 0x8E0091, 0x8E0092, 0x8E0093, 0x8E00AF, 0x74,     -1};
    return kIds;
}

void RaziFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    auto& c = *static_cast<ContainerOverlay*>(overlay);
    if (GetPopup(kAnimationModeId) != 0) c.AddSliderHandle(kPercentDoneId, 0xFFE62020u, 15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kHeightId, 0xFF20C020u, -15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kWidthId, 0xFF2020E6u, 45.0f, kCenterId, kFrameCentre);
    c.AddRotationHandle(kRotationId, 0.0f, 0xFFE6E620u, 0, kCenterId);
}

void RaziFilter::RenderWipe(PixWorld& source, XGWorld& target, float p) {
    RaziValues v;
    v.percent = p;
    v.centerX = ReadParamFloat(kCenterId);
    v.centerY = ReadParamFloat(kCenterId + 1);
    v.rotation = ReadParamFloat(kRotationId);
    v.height = ReadParamFloat(kHeightId);
    v.width = ReadParamFloat(kWidthId);
    v.shape = int32_t(GetParamValue(kTransitionTypeId));
    const BaseGenericXYParams scales = RenderScales();
    const RaziSetup s = PrepareRazi(v, target.GetWidth(), target.GetHeight(), scales.fScaleX, scales.fScaleY);
    const RowFn row = ChooseRow(s.shape);
    RunWipeRows(source, target, s.untouched, s.allRevealed,
                [&s, row](const Pixel* in, Pixel* out, int32_t width, int32_t y) { row(s, in, out, width, y); });
}

KIV_REGISTER_EFFECT(RaziFilter, kRaziFilterId);

}  // namespace RaziFilterNS
KIV_END_DEPTH
