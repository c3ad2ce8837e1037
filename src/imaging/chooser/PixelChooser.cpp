/*
 * Chooses pixels by giving each a weight from 0 to 1024, taken from a channel range or from a
 * geometric region, and uses the weights to blend, mask or display images. PixelChooserSetup turns
 * a key frame into matte and region settings, and FilterPixelChoosers makes one PixelChooser of
 * each. A chooser's constructor runs Prepare, which fixes thresholds and reduces trivial settings
 * to all or nothing. The map is built on first need: BuildMap runs bands through RenderRect and
 * ComputeRow, then Finish blurs, chokes and scales it. Bands read their maps and worlds from
 * members, which have to be set before RunBands.
 */
#include "imaging/chooser/PixelChooser.h"

#include "imaging/chooser/SectorGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Utilities/Geometry2D.h"
#include "BackEnd/Utilities/MathTables.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LException.h"
#include "imaging/chooser/AlphaEdge.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

// 1024 x sqrt(2): an open bound.
constexpr float kOpenBound = 1448.1547f;
constexpr float kHueScale = 1.4117647f;  // 255 -> 360 degrees
constexpr int32_t kFullTurn = 92160;     // 360 degrees in 1/256 degree

// The lowest byte becomes the first member: 0xFF204060 gives 0x60, 0x40, 0x20, 0xFF. Shifting
// keeps this independent of the machine's byte order.
Pixel32 PixelFromWord(uint32_t w) {
    return Pixel32{uint8_t(w & 0xFF), uint8_t((w >> 8) & 0xFF), uint8_t((w >> 16) & 0xFF), uint8_t(w >> 24)};
}

// Halves go towards plus infinity, also below zero: 2.5 gives 3 and -2.5 gives -2, where
// std::round would give -3.
int32_t RoundHalfUp(double v) { return int32_t(std::floor(v + 0.5)); }

// Band modes of the chooser's rectangle hook.
enum : int32_t {
    kBandMixLerp = 0,
    kBandMix = 1,
    // Writes weights into fTargetMap, whereas the mixing modes read fMixSource and overwrite
    // fMixRendered.
    kBandBuild = 2,
};

}  // namespace

// Items 0..9 keep their number, 10..12 become 18..20 and 13..15 become 15..17. An item outside the
// table gives kind 0, which PixelChooserSetup counts as inactive.
int32_t ChooserKindOfChannel(int32_t item) {
    static constexpr int32_t kKinds[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 18, 19, 20, 15, 16, 17};
    return item >= 0 && item < 16 ? kKinds[item] : 0;
}

void InitChooserSettings(PixelChooserSettings& settings) { settings = PixelChooserSettings{}; }

// The order of a and b carries the direction. a = 64, b = 192 gives a low bound of 64 with
// softness 128 and an open top; a = 192, b = 64 gives a high bound of 192 with the same softness
// and an open bottom. Equal values take the first form with softness 0.
PixelChooserSettings MakeRangeSettings(int32_t kind, float a, float b, Pixel32 colour) {
    PixelChooserSettings s;
    s.kind = kind;
    s.color = colour;
    s.invert = false;
    if (a > b) {
        if (kind == kChooserHue) {
            s.low = 0.0f;
            s.high = a * kHueScale;
        } else {
            s.high = a;
            // Far enough below zero that, for levels of 0..255, low plus softness stays negative
            // and Prepare picks a one-sided range mode.
            s.low = -kOpenBound;
        }
        s.softness = a - b;
    } else {
        if (kind == kChooserHue) {
            s.low = a * kHueScale;
            s.high = 360.0f;
        } else {
            s.low = a;
            // Lies above any level of 0..255, so Prepare's test for an empty range (low >= high)
            // does not fire on such a setting.
            s.high = kOpenBound;
        }
        s.softness = b - a;
    }
    return s;
}

// Types 0 and 1 are the inside and outside of a box, 2 and 3 those of a radial shape. Points come
// as {y, x}, row first.
PixelChooserSettings MakeBoxSettings(int32_t type, const float point1[2], const float point2[2], float blend) {
    PixelChooserSettings s;
    const float left = point1[1] - 0.5f;
    const float right = point2[1] + 0.5f;
    const float top = point1[0] - 0.5f;
    const float bottom = point2[0] + 0.5f;
    // The half pixel added on each side makes this true exactly when point 2 is not beyond point 1
    // on an axis: x1 = x2 = 10 spans 9.5..10.5, a width of 1. An inside shape then chooses nothing
    // and a hard outside shape everything; an outside shape with a blend goes on with absolute
    // sizes.
    if (right - left <= 1.0f || bottom - top <= 1.0f) {
        if (type == 0 || type == 2) {
            s.kind = kChooserNothing;
            return s;
        }
        if (blend == 0.0f) {
            s.kind = kChooserAll;
            return s;
        }
    }
    s.kind = type < 2 ? kChooserBox : kChooserRadial;
    s.centreX = (left + right) / 2.0f;
    s.centreY = (top + bottom) / 2.0f;
    const float w = std::fabs(left - right);
    const float h = std::fabs(top - bottom);
    // The shape is kept as the smaller half size plus a ratio. A 200 x 100 box has aspect 0.5 and
    // high 50; PrepareGeometry later divides 50 by 0.5 to get the half-width of 100 back.
    s.aspect = w != 0.0f ? h / w : 0.0f;
    s.high = (s.aspect > 1.0f ? w : h) / 2.0f;
    s.softness = blend;
    // Cancels the softness in PrepareGeometry's range test, which selects the one-sided mode: the
    // shape is filled and has no inner edge.
    s.low = -blend;
    s.invert = type == 1 || type == 3;
    // Makes PrepareGeometry read aspect as a plain height to width ratio.
    s.newStretch = false;
    return s;
}

// ---------------------------------------------------------------- setup

PixelChooserSetup::PixelChooserSetup(Host* host, KeyFrame& keyFrame, const XGWorld& world) {
    fMode = keyFrame.GetInt(kChooserModeId);
    // Writes to the caller's key frame: modes 0 and 1 store view 0, and modes 2, 3 and 4 store 1,
    // 2 and 3. A mode outside that range leaves the stored view alone.
    if (fMode >= 0 && fMode <= 4) keyFrame.SetValue(kChooserViewId, uint32_t(fMode <= 1 ? 0 : fMode - 1));
    fMatte = ReadMatteSettings(host, keyFrame);
    const Rect bounds = world.GetBounds();
    fRegion = ReadRegionSettings(host, keyFrame, bounds.Width(), bounds.Height());
    fIntensity = keyFrame.GetFloat(kChooserIntensityId);
    // Has to follow both reads, which would otherwise set the kinds again, and precede the fActive
    // test.
    if (fMode == kChooserModeOff) {
        fMatte.kind = 0;
        fRegion.kind = 0;
    }
    fFlag = keyFrame.GetInt(kChooserFlagId) != 0;
    fActive = fMatte.kind != 0 || fRegion.kind != 0;
}

PixelChooserSettings PixelChooserSetup::ReadMatteSettings(Host* host, KeyFrame& kf) {
    PixelChooserSettings s;
    const int32_t kind = ChooserKindOfChannel(kf.GetInt(kChooserChannelId));
    const Pixel32 colour = PixelFromWord(kf.GetBits(kChooserColorId));
    switch (kf.GetInt(kChooserTypeId)) {
        case 0: {
            const float b = kf.GetFloat(kChooserLevelsBlackId);
            const float w = kf.GetFloat(kChooserLevelsWhiteId);
            // Swapping the ends is the whole inversion here: MakeRangeSettings sees a > b and
            // opens the range at the other side, so its invert flag stays false.
            const bool inverted = kf.GetInt(kChooserInvertLevelsId) != 0;
            s = MakeRangeSettings(kind, inverted ? w : b, inverted ? b : w, colour);
            break;
        }
        case 1: {
            const float t = kf.GetFloat(kChooserThresholdId);
            // The added 0.1 keeps the two ends apart at softness 0. Threshold 128 then gives
            // 127.95 and 128.05; with equal ends the swapped order would not show and the
            // inversion would be lost. Softness 20 gives 10.05 to each side.
            const float softness = float((double(kf.GetFloat(kChooserThresholdSoftnessId)) + 0.1) * 0.5);
            const bool inverted = kf.GetInt(kChooserInvertLevelsId) != 0;
            s = MakeRangeSettings(kind, inverted ? t + softness : t - softness, inverted ? t - softness : t + softness,
                                  colour);
            break;
        }
        // An explicit from/to range keeps both its bounds, so inversion has to travel in the flag.
        default:
            s.kind = kind;
            s.color = colour;
            s.low = kf.GetFloat(kChooserRangeFromId);
            s.high = kf.GetFloat(kChooserRangeToId);
            s.softness = kf.GetFloat(kChooserRangeSoftnessId);
            s.invert = kf.GetInt(kChooserInvertRangeId) != 0;
            break;
    }
    s.blur = kf.GetFloat(kChooserBlurId);
    s.choke = kf.GetFloat(kChooserChokeId);
    s.pixelAspect = host ? host->GetPixelAspect() : 1.0f;
    return s;
}

// Centres are fractions of the width and height, while distances and their blend are fractions of
// the width alone. Several cases below replace these first values with ones in their own units.
PixelChooserSettings PixelChooserSetup::ReadRegionSettings(Host* host, KeyFrame& kf, int32_t width, int32_t height) {
    PixelChooserSettings s;
    const float w = float(width);
    const float h = float(height);
    int32_t code = kf.GetInt(kChooserRegionId);
    s.aspect = kf.GetFloat(kChooserStretchId);
    s.centreX = kf.GetFloat(kChooserCentreXId) * w;
    s.centreY = kf.GetFloat(kChooserCentreYId) * h;
    s.low = kf.GetFloat(kChooserFromId) * w;
    s.high = kf.GetFloat(kChooserToId) * w;
    s.softness = kf.GetFloat(kChooserDistanceBlendId) * w;
    s.invert = kf.GetInt(kChooserReverseId) != 0;
    // Reversing exchanges inside and outside codes, 1 with 2 and 3 with 4. The flag alone would
    // not do for these four, because s.invert is overwritten below by the value MakeBoxSettings
    // derives from the code.
    if (s.invert) {
        static constexpr int32_t kSwap[5] = {0, 2, 1, 4, 3};
        if (code >= 1 && code <= 4) code = kSwap[code];
    }
    const float aspect = host ? host->GetPixelAspect() : 1.0f;
    s.pixelAspect = aspect;
    const bool fields = host && host->IsRenderingFields();

    // The region blend, scaled by the render's downsampling.
    auto scaledBlend = [&]() {
        float blend = kf.GetFloat(kChooserRegionBlendId);
        if (host) {
            int32_t xn = 1, xd = 1, yn = 1, yd = 1;
            host->GetDownsample(xn, xd, yn, yd);
            // The horizontal factor scales the blend: at 1/2 a blend of 10 becomes 5. A zero
            // numerator or denominator leaves it unscaled.
            if (xn != 0 && xd != 0) blend = blend * float(xn) / float(xd);
        }
        return blend;
    };

    switch (code) {
        case 0: s.kind = kChooserAll; break;
        case 5:
            s.kind = kChooserRadial;
            // Prepare multiplies the bounds of this kind by the pixel aspect; dividing here makes
            // the two cancel, so the bounds remain fractions of the width.
            s.low /= aspect;
            s.high /= aspect;
            break;
        case 6:
            s.kind = kChooserEdgeDistance;
            s.low /= aspect;
            s.high /= aspect;
            break;
        case 7:
            s.kind = kChooserClock;
            // Angles replace the width-scaled distances set above.
            s.low = kf.GetFloat(kChooserAngleFromId);
            s.high = kf.GetFloat(kChooserAngleToId);
            s.softness = kf.GetFloat(kChooserAngleBlendId);
            break;
        case 11:
            s.kind = kChooserMatte;
            s.softness = scaledBlend();
            s.splinePoints = std::max(0, kf.GetInt(kChooserSplineCountId));
            // Rows of a field render are every other row of the frame.
            BuildShapeMask(s.shape, kf, width, fields ? 2 * height : height, aspect);
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 8:
        case 9: {
            const float x1 = kf.GetFloat(kChooserCorner1XId) * w;
            float y1 = kf.GetFloat(kChooserCorner1YId) * h;
            const float x2 = kf.GetFloat(kChooserCorner2XId) * w;
            float y2 = kf.GetFloat(kChooserCorner2YId) * h;
            const float blend = scaledBlend();
            // Moves the corners to frame rows, which are twice the field rows. LineRow doubles its
            // row in the same way, so the stored points stay in this scale.
            if (fields) {
                y1 *= 2.0f;
                y2 *= 2.0f;
            }
            const float p1[2] = {y1, x1};
            const float p2[2] = {y2, x2};
            if (code == 8 || code == 9) {
                s.kind = code == 8 ? kChooserGradient : kChooserLineDistance;
                s.point1[0] = y1;
                s.point1[1] = x1;
                s.point2[0] = y2;
                s.point2[1] = x2;
            } else {
                // Codes 1..4 become types 0..3. The fields are copied singly, so that what was
                // already read, such as the pixel aspect, is not reset to a default.
                const PixelChooserSettings box = MakeBoxSettings(code - 1, p1, p2, blend);
                s.kind = box.kind;
                s.centreX = box.centreX;
                s.centreY = box.centreY;
                s.aspect = box.aspect;
                s.high = box.high;
                s.low = box.low;
                s.softness = box.softness;
                s.invert = box.invert;
                s.newStretch = box.newStretch;
                s.point1[0] = y1;
                s.point1[1] = x1;
                s.point2[0] = y2;
                s.point2[1] = x2;
            }
            if (fields) {
                // The box centre was computed from doubled rows and returns to field rows here,
                // the scale of fWeights.centreRow.
                s.centreY *= 0.5f;
                if (code == 8) s.softness *= 0.5f;
            }
            // An inside rectangle that reaches beyond every edge by the blend
            // chooses everything.
            if (code == 1 && s.kind == kChooserBox) {
                const float xs[2] = {x1, x2};
                const float ys[2] = {y1, y2};
                // The blend zone has to lie outside as well: with a width of 100 and a blend of
                // 10, one corner must be at x <= -10 and the other at x >= 110.
                const bool left = std::min(xs[0], xs[1]) <= -blend;
                const bool right = std::max(xs[0], xs[1]) >= w + blend;
                const bool top = std::min(ys[0], ys[1]) <= -blend;
                const bool bottom = std::max(ys[0], ys[1]) >= h + blend;
                if (left && right && top && bottom) s.kind = kChooserAll;
            }
            break;
        }
        default: s.kind = kChooserAll; break;
    }
    // The two-corner regions are left out because they did their own field scaling above; their
    // centre would otherwise be halved twice.
    if (fields && code != 0 && !(code >= 1 && code <= 4) && code != 8 && code != 9) {
        s.centreY *= 0.5f;
        s.softness *= 0.5f;
    }
    if (host) {
        const int32_t fieldMode = host->GetFieldMode();
        // Added after the field scaling, so that the half row is not itself halved. The centre and
        // both points move together, since each kind reads its own choice of them.
        const float shift = fieldMode == 1 ? 0.5f : fieldMode == 2 ? -0.5f : 0.0f;
        s.centreY += shift;
        s.point1[0] += shift;
        s.point2[0] += shift;
    }
    return s;
}

// ---------------------------------------------------------------- chooser

PixelChooser::PixelChooser(bool fieldRendered, const PixelChooserSettings& settings, XGWorld* source, Host* host,
                           float intensity)
    : BaseKIVRenderer(host, nullptr, source, source, false),
      fSettings(settings),
      fFieldRendered(fieldRendered),
      fPixelAspect(settings.pixelAspect),
      fIntensity(intensity) {
    // The source is dereferenced here, so it must exist. Its size becomes the chooser's size, and
    // MixWorlds declines worlds of another size.
    const Rect bounds = source->GetBounds();
    Prepare(bounds.Width(), bounds.Height());
}

PixelChooser::~PixelChooser() = default;

// Changes fSettings in place (scaled bounds, swapped angles), so a second call on the same
// settings would scale them again. fKind and fInvert are working copies that the steps below may
// replace.
void PixelChooser::Prepare(int32_t width, int32_t height) {
    PixelChooserSettings& s = fSettings;
    fWidth = width;
    fHeight = height;
    fWeights.width = width;
    fWeights.height = height;
    fWeights.fieldRendered = fFieldRendered;
    // Centres are kept in 1/256 pixel relative to the middle of pixel 0: centreY = 50 gives 49.5 x
    // 256 = 12672. A row's own position is then just row x 256.
    fWeights.centreRow = int32_t((s.centreY - 0.5f) * 256.0f);
    fWeights.centreColumn = int32_t((s.centreX - 0.5f) * 256.0f);
    fKind = s.kind;
    fInvert = s.invert;
    if (fKind == kChooserRGBDiff) {
        s.low *= 3.0f;
        s.high *= 3.0f;
    }
    // Whole units: a softness of 2.9 counts as 2 in the thresholds below. Read before the
    // geometric kinds scale their softness.
    const int32_t d = int32_t(s.softness);
    fWeights.reference.Set(s.color);

    // Scaled thresholds of the measure kinds.
    const int32_t f = (fKind >= 1 && fKind <= 5) || fKind == kChooserRGBDiff ? 16 : fKind == kChooserHue ? 1 : 4;
    // With factor 16, a low of 64 and softness 128 give L = 1024 and lowInner = 1024 + 2048 =
    // 3072, which is 192 x 16: the other end given to MakeRangeSettings.
    const int32_t L = RoundHalfUp(double(s.low) * f);
    const int32_t H = RoundHalfUp(double(s.high) * f);
    ChooserRange range;
    range.low = L;
    range.high = H;
    range.mid = RoundHalfUp((double(L) + double(H)) * 0.5);
    range.highOuter = RoundHalfUp(double(H) + double(d) * f);
    range.highInner = RoundHalfUp(double(H) - double(d) * f);
    range.lowInner = RoundHalfUp(double(L) + double(d) * f);
    range.lowOuter = RoundHalfUp(double(L) - double(d) * f);
    fWeights.channel = range;
    // Hue marks are stored as offsets from the low bound, so a range can be measured from its own
    // start around the colour circle.
    fWeights.hueLow = L;
    fWeights.hueWidth = H - L;
    fWeights.hueMid = range.mid - L;
    fWeights.hueInner = range.highInner - L;
    fWeights.hueSoftness = d;

    bool angular = false;
    switch (fKind) {
        case kChooserAll: fPassAll = true; break;
        case kChooserRadial:
        case kChooserBox:
        case kChooserEdgeDistance:
            s.low *= fPixelAspect;
            s.high *= fPixelAspect;
            s.softness *= fPixelAspect;
            fGeometric = true;
            break;
        case kChooserClock: {
            // The complement of a sector is again a sector: 30..90 degrees inverted becomes
            // 90..390. Clearing fInvert keeps the later steps from inverting a second time.
            if (fInvert) {
                const float oldLow = s.low;
                s.low = s.high;
                s.high = oldLow + 360.0f;
                fInvert = false;
            }
            AspectCorrectAngle(s.low, fPixelAspect);
            AspectCorrectAngle(s.high, fPixelAspect);
            fGeometric = true;
            angular = true;
            break;
        }
        case kChooserGradient:
        case kChooserLineDistance: {
            // Settings hold points as {y, x}; these are {x, y}, with x stretched by the pixel
            // aspect so that both axes measure alike.
            const float p1[2] = {s.point1[1] * fPixelAspect, s.point1[0]};
            const float p2[2] = {s.point2[1] * fPixelAspect, s.point2[0]};
            const float dx = p1[0] - p2[0];
            const float dy = p1[1] - p2[1];
            const float length = std::sqrt(dx * dx + dy * dy);
            // A unit vector from point 2 towards point 1. Coinciding points would divide by zero,
            // so they take the direction (1, 0).
            fLineDir[0] = length > 0.0f ? dx / length : 1.0f;
            fLineDir[1] = length > 0.0f ? dy / length : 0.0f;
            fLineOrigin[0] = p1[0];
            fLineOrigin[1] = p1[1];
            fLineLength = length;
            fColumnCentres.resize(size_t(std::max(width, 0)));
            // Computed once, since the values depend on the column alone; LineRow reads them for
            // each row.
            for (int32_t x = 0; x < width; ++x) fColumnCentres[size_t(x)] = (float(x) + 0.5f) * fPixelAspect;
            fGeometric = true;
            break;
        }
        case kChooserMatte:
            fBlur = s.blur;
            fGeometric = true;
            break;
        default:
            if (fKind != kChooserNothing) {
                // The low bound counts only when low plus softness is above zero. Otherwise the
                // range is treated as open downwards, as with the -1448 of MakeRangeSettings.
                fWeights.rangeMode = (float(d) + s.low > 0.0f) ? (fInvert ? kChooserOutside : kChooserInside)
                                                                 : (fInvert ? kChooserAbove : kChooserBelow);
                if (HostDependent::GetHost()) {
                    fBlur = s.blur;
                    fChoke = s.choke;
                }
                fChokeMode = s.chokeMode;
            }
            angular = fKind == kChooserHue;
            break;
    }
    // Needs the bounds already scaled, the line or clock values set and fInvert settled, because
    // it copies them into fWeights.
    if (fGeometric && fKind != kChooserMatte) PrepareGeometry(s.softness);
    // Angles wrap round, so a one-sided mode makes no sense for them. This must follow
    // PrepareGeometry, which sets rangeMode from the low bound for the clock too.
    if (angular) fWeights.rangeMode = fInvert ? kChooserOutside : kChooserInside;

    // Settings that choose nothing or everything.
    const bool geometric = fGeometric;
    // An inverted full range leaves nothing, while an inverted range that is empty even after its
    // softness leaves everything.
    if (fInvert) {
        if (!geometric && !angular && s.low == 0.0f && s.high >= 256.0f && fKind != 0 && fKind != kChooserMatte)
            fKind = kChooserNothing;
        else if (s.low >= 2.0f * float(d) + s.high && fKind != kChooserGradient && fKind != kChooserMatte &&
                 fKind != kChooserNothing)
            fKind = kChooserAll;
        else if (angular && s.high - s.low > 360.0f && fKind != 0 && fKind != kChooserMatte)
            fKind = kChooserNothing;
    } else {
        // The mirror case: an empty range chooses nothing, and an angular one covering the full
        // turn plus both soft edges chooses everything. With d = 10 the span has to reach 379.99
        // degrees. A gradient is exempt because it has no use for low and high.
        if (s.low >= s.high && fKind != 0 && fKind != kChooserGradient && fKind != kChooserMatte)
            fKind = kChooserNothing;
        else if (angular && s.high - s.low >= 2.0f * float(d) + 359.99f && fKind != kChooserNothing &&
                 fKind != kChooserMatte)
            fKind = kChooserAll;
    }
    // Set again from the final kind, since the tests above may have turned a real range into all
    // or nothing.
    fPassAll = fKind == kChooserAll;
    fWeights.kind = fKind;
    fPrepared = true;
}

void PixelChooser::PrepareGeometry(float s) {
    const PixelChooserSettings& st = fSettings;
    // Widths are in 1/256 pixel. Even at softness 0 the edge keeps a ramp: 256, one pixel, or 424
    // for the radial kind.
    const int32_t e = fKind == kChooserRadial ? int32_t((s + 1.66f) * 256.0f) : int32_t((s + 1.0f) * 256.0f);
    const float limit = 2896.3093f;
    const int32_t R0 = int32_t(std::clamp(st.low, -limit, limit) * 256.0f);
    const int32_t R1 = int32_t(std::clamp(st.high, -limit, limit) * 256.0f);
    ChooserRange range = ChooserRange::Make(R0, R1, e);
    range.mid = int32_t((int64_t(R0) + R1) / 2);
    fWeights.region = range;
    fWeights.edgeWidth = e;
    const double high2 = std::clamp(double(st.high) * double(st.high), -8388608.0, 8388608.0);
    fWeights.radialInner = int64_t(high2 * 256.0);
    // Both radial limits are squared distances in 1/256 square pixel, which spares a root.
    // Dropping four bits gives 1/16 pixel, whose square has that unit. For high = 10 and softness
    // 0, radialInner is 25600 and radialOuter is (2984 >> 4)^2 = 186^2 = 34596, a radius of about
    // 11.6 pixels.
    const int64_t outer = (int64_t(R1) + e) >> 4;
    fWeights.radialOuter = outer * outer;

    // Stretch factor.
    float k = 1.0f;
    bool columns = true;
    // In this form aspect is a signed amount around 0: 100 gives k = 1 / 4.3 on the columns and
    // -100 the same k on the rows. In the other form it is a ratio around 1: 0.5 gives k = 0.5 on
    // the columns and 2 gives k = 0.5 on the rows.
    if (st.newStretch) {
        if (st.aspect > 0.0f) {
            k = 1.0f / (st.aspect * 0.033f + 1.0f);
            columns = true;
        } else {
            k = 1.0f / (1.0f - st.aspect * 0.033f);
            columns = false;
        }
    } else if (st.aspect < 1.0f) {
        k = st.aspect;
        columns = true;
    } else {
        k = 1.0f / st.aspect;
        columns = false;
    }
    // 16.16 fixed point, rounded: 0.5 is stored as 32768.
    fWeights.stretch = int32_t(k * 65536.0f + 0.5f);
    fWeights.stretchColumns = columns;
    fWeights.verticalDivisor = 1.0f;
    // If the inner bound does not exceed the softness there is no hole and the mode is one-sided:
    // low = 0 gives a filled shape, while low = 10 with softness 4 gives a ring. Prepare replaces
    // this for the clock.
    fWeights.rangeMode = (int64_t(R0) + int64_t(256 * int32_t(st.softness)) < 1) ? (fInvert ? kChooserAbove : kChooserBelow)
                                                                                 : (fInvert ? kChooserOutside : kChooserInside);
    if (fKind == kChooserBox) {
        // Dividing by k lengthens the stretched axis: R1 of 50 pixels with k = 0.5 reaches 100. An
        // aspect of 0 makes k 0, and the half size is then left unstretched.
        const int32_t stretched = k > 0.0f ? int32_t(float(R1) / k) : R1;
        const int32_t horizontal = columns ? stretched : R1;
        const int32_t vertical = columns ? R1 : stretched;
        fWeights.boxHorizontal[0] = horizontal;
        fWeights.boxHorizontal[1] = horizontal + e;
        fWeights.boxHorizontal[2] = horizontal - e;
        fWeights.boxVertical[0] = vertical;
        fWeights.boxVertical[1] = vertical + e;
        fWeights.boxVertical[2] = vertical - e;
    }
    if (fKind == kChooserClock) {
        // Start, span and softness are in 1/256 degree; the softness is first cut to whole
        // degrees.
        fClockStart = int32_t(st.low * 256.0f);
        fClockSpan = int32_t((st.high - st.low) * 256.0f);
        fClockSoftness = int32_t(st.softness) * 256;
        fClockGeometry.reset();
        // The sector geometry is given no pixel aspect, so it serves square pixels. In other cases
        // the pointer stays empty and ClockRow computes an angle per pixel.
        if (fPixelAspect == 1.0f && fWidth > 0 && fHeight > 0) {
            ClockWipeGeometry::Settings g;
            // Converted back from the fixed-point values, so that the runs and ClockAngleWeight
            // share the same rounded boundaries.
            g.start = float(fClockStart) / 256.0f;
            g.end = float(fClockStart + fClockSpan) / 256.0f;
            g.feather = float(fClockSoftness) / 256.0f;
            g.cx = fSettings.centreX;
            g.cy = fSettings.centreY;
            g.fieldDoubling = fFieldRendered;
            g.lastRow = fHeight;  // the bottom edge of the last pixel row
            g.width = fWidth;
            fClockGeometry = std::make_unique<ClockWipeGeometry>(g);
            fClockGeometry->Prepare();
        }
    }
}

int32_t PixelChooser::ClockAngleWeight(int32_t row, int32_t x) const {
    float dy = float(row) + 0.5f - fSettings.centreY;
    if (fFieldRendered) dy *= 2.0f;
    const float dx = (float(x) + 0.5f - fSettings.centreX) * fPixelAspect;
    // The inputs are 16.16 fixed point; the shift by 8 brings the angle to the unit of
    // fClockStart.
    const int32_t angle = FixedAtan2Degrees(int32_t(dy * 65536.0f), int32_t(dx * 65536.0f)) >> 8;  // 1/256 degree
    int32_t f = (angle - fClockStart) % kFullTurn;
    // The remainder takes the sign of the dividend, so it is brought into 0..92159. A start of 350
    // degrees (89600) and an angle of 10 (2560) give -87040, then 5120, which is 20 degrees into
    // the sector.
    if (f < 0) f += kFullTurn;
    return int32_t(ClockWeight(f, fClockSpan, fClockSoftness));
}

void PixelChooser::ClockRow(int32_t row, int32_t* out) const {
    if (!fClockGeometry) {
        for (int32_t x = 0; x < fWidth; ++x) out[x] = ClockAngleWeight(row, x);
        return;
    }
    // Whole runs inside or outside the sector are filled without an angle;
    // the feather bands take the angular weight, and without a feather a
    // pixel a boundary passes through takes the area on the sector's side.
    const std::vector<SectorRun> runs = fClockGeometry->BuildRowSpans(row);
    // x runs on across the runs, each of which gives just its end. They therefore have to come in
    // column order, and a run ending at or before x adds nothing.
    int32_t x = 0;
    for (const SectorRun& run : runs) {
        // Keeps a run that reaches beyond the image from writing past the row.
        const int32_t end = std::min(run.end, fWidth);
        for (; x < end; ++x) {
            switch (run.state) {
            case 0: out[x] = 1024; break;
            case 1: out[x] = 0; break;
            case 3: out[x] = fClockSoftness > 0 ? ClockAngleWeight(row, x) : ClockEdgeWeight(row, x); break;
            default: out[x] = ClockAngleWeight(row, x); break;
            }
        }
    }
    // Columns past the last run (a list cut at its seventh run).
    for (; x < fWidth; ++x) out[x] = ClockAngleWeight(row, x);
}

int32_t PixelChooser::ClockEdgeWeight(int32_t row, int32_t x) const {
    // The boundary nearer to the pixel's angle decides.
    float dy = float(row) + 0.5f - fSettings.centreY;
    if (fFieldRendered) dy *= 2.0f;
    const float dx = float(x) + 0.5f - fSettings.centreX;
    const int32_t angle = FixedAtan2Degrees(int32_t(dy * 65536.0f), int32_t(dx * 65536.0f)) >> 8;
    int32_t f = (angle - fClockStart) % kFullTurn;
    if (f < 0) f += kFullTurn;
    // Distances go the shorter way round: an offset of 359 degrees lies 1 degree from the start.
    // With a span of 90, an offset of 80 is 80 from the start and 10 from the end, so the end
    // boundary is used; a tie goes to the start.
    const int32_t toStart = std::min(f, kFullTurn - f);
    const int32_t toEnd = std::min(std::abs(f - fClockSpan), kFullTurn - std::abs(f - fClockSpan));
    // Dereferences the sector geometry, so this method may be called only when it exists. ClockRow
    // guarantees that by returning early without it.
    return fClockGeometry->EdgeCoverage(row, x, toEnd < toStart);
}

void PixelChooser::LineRow(int32_t row, int32_t* out) const {
    float qy = float(row) + 0.5f;
    // Brings a field row to the frame-row scale in which the line's points are stored.
    if (fFieldRendered) qy *= 2.0f;
    for (int32_t x = 0; x < fWidth; ++x) {
        const float qx = fColumnCentres[size_t(x)];
        if (fKind == kChooserLineDistance) {
            // The cross product with a unit direction is the perpendicular distance, so no
            // division is needed. It measures from the endless line, not from the segment between
            // the points.
            const float distance =
                std::fabs((qx - fLineOrigin[0]) * fLineDir[1] - (qy - fLineOrigin[1]) * fLineDir[0]);
            out[x] = int32_t(fWeights.LineDistanceWeight(distance));
        } else {
            // Projects the pixel on the line, counted from point 1 towards point 2. On a line of
            // length 100, t = 25 gives 256.
            const float t = (fLineOrigin[0] - qx) * fLineDir[0] + (fLineOrigin[1] - qy) * fLineDir[1];
            int32_t value;
            // The two outer cases also protect the division: with length 0, each t is either <= 0
            // or > 0, so the last branch is not reached.
            if (t <= 0.0f) value = 0;
            else if (t > fLineLength) value = 1024;
            else value = int32_t(std::floor(t / fLineLength * 1024.0f + 0.5f));
            out[x] = int32_t(GradientWeight(value, fInvert));
        }
    }
}

void PixelChooser::ComputeRow(int32_t row, int32_t* out, Pixel32* scratch) const {
    // The weight functions take unsigned values. Viewing int32_t storage as uint32_t is allowed by
    // the aliasing rules.
    uint32_t* weights = reinterpret_cast<uint32_t*>(out);
    switch (fKind) {
        case kChooserAll: std::fill(out, out + fWidth, 1024); return;
        case kChooserNothing: std::fill(out, out + fWidth, 0); return;
        case kChooserRadial:
        case kChooserBox:
        case kChooserEdgeDistance: fWeights.ComputeRegionWeights(row, weights); return;
        case kChooserClock: ClockRow(row, out); return;
        case kChooserGradient:
        case kChooserLineDistance: LineRow(row, out); return;
        // The mask was built at full frame height for a field render, so a field row reads frame
        // row 2 x row.
        case kChooserMatte: RenderShapeMaskRow(fFieldRendered ? 2 * row : row, fWidth, out, fSettings); return;
        default: break;
    }
    const PixelRowRef src = fSource->GetRow(row);
    // A source row narrower than the chooser limits the count; columns from n on are not written
    // here.
    const int32_t n = std::min(fWidth, src.width);
    if constexpr (kIs16Bit) {
        // The channel weights take 8-bit pixels, so deep rows are narrowed first. scratch has to
        // hold at least n pixels; in the 8-bit build it may be empty.
        for (int32_t x = 0; x < n; ++x) scratch[x] = NarrowPixel(src.row[x]);
        fWeights.ComputeChannelWeights(scratch, weights, n);
    } else {
        (void)scratch;
        fWeights.ComputeChannelWeights(src.row, weights, n);
    }
}

void PixelChooser::RenderRect(const Rect& rect, int32_t arg, KIVRenderLineSequence* job) {
    (void)job;
    if (arg == kBandBuild) {
        // One buffer per call, so bands do not share it.
        std::vector<Pixel32> scratch(kIs16Bit ? size_t(std::max(fWidth, 1)) : 0);
        for (int32_t y = rect.top; y < rect.bottom; ++y) ComputeRow(y, fTargetMap->GetRow(y), scratch.data());
        return;
    }
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const Pixel* src = fMixSource->GetRow(y).row;
        Pixel* dst = fMixRendered->GetRow(y).row;
        if (arg == kBandMix) MixRowAmount(src, dst, y, fMixAmount);
        else LerpPixelRow(src, dst, fWidth, 1024 - fMixAmount);
    }
}

void PixelChooser::RunBands(int32_t arg) {
    if (fSingleBand || fHeight <= 0) {
        // Covers the whole image in a direct call without a band process.
        RenderRect(MakeRect(0, 0, int16_t(fHeight), int16_t(fWidth)), arg, nullptr);
        return;
    }
    const bool drawnRegion = arg == kBandBuild && fKind == kChooserMatte;
    KIVRenderProcess process(HostDependent::GetHost(), this, true, drawnRegion ? kShapeMaskBands : 0);
    process.RunBands(arg, false, kKIVRenderRects);
}

void PixelChooser::EnsureOwnMap() {
    // For kChooserNothing BuildMap returns without making a map, so fOwnMap can still be null
    // afterwards. Callers handle that kind before dereferencing, or treat a null map as weight 0.
    if (!fOwnMap && fKind != kChooserAll) BuildMap(0, nullptr);
}

void PixelChooser::BuildMap(int32_t extra, ChannelProcessMap* target) {
    if (fKind == kChooserAll || fKind == kChooserNothing) return;
    // Ignores a nested call, which would otherwise replace fTargetMap while the outer build is
    // using it.
    if (fBuilding) return;
    fBuilding = true;
    try {
        // Without a target the chooser makes and keeps its own map; with one, the caller's map is
        // filled and fOwnMap is left alone.
        if (!target) {
            fOwnMap = std::make_unique<ChannelProcessMap>(fHeight + extra, fWidth + extra, fFieldRendered, true);
            target = fOwnMap.get();
        }
        fTargetMap = target;
        RunBands(kBandBuild);
        if (extra) {
            for (int32_t y = 0; y < fHeight; ++y) {
                int32_t* r = target->GetRow(y);
                // Repeats the last column, then the last row including the new corner, as padding.
                // This comes before Finish, so the blur and the choke work on the padded map.
                r[fWidth] = fWidth > 0 ? r[fWidth - 1] : 0;
            }
            if (fHeight > 0) std::copy_n(target->GetRow(fHeight - 1), fWidth + 1, target->GetRow(fHeight));
        }
        fBuilt = true;
        Finish(*target);
    } catch (...) {
        // If the flag stayed set after an exception, the guard above would turn later calls into
        // no-ops.
        fBuilding = false;
        throw;
    }
    fBuilding = false;
}

void PixelChooser::Finish(ChannelProcessMap& map) {
    Host* h = HostDependent::GetHost();
    if (fBlur != 0.0f && h) {
        const Rect frame = h->GetFrameSize();
        const float frameWidth = h->GetFrameWidth();
        // Fits the radius to the rendered size: a render 960 wide of a 1920 frame halves it. A
        // frame width of 0 counts as scale 1.
        const float scale = frameWidth != 0.0f ? float(frame.Width()) / frameWidth : 1.0f;
        map.BlurMap(fBlur * scale, h, 1024);
    }
    // The alpha-edge softening of the map: pulls its soft edge in (a
    // positive choke) or pushes it out (a negative one).
    if (fChoke != 0.0f && h) AlphaMapProcess(h, map, fChoke, fChokeMode).ProcessMap();
    // Comes last, so that the intensity acts on the finished weights and is not changed by the
    // choke's levels. It also runs without a host, when blur and choke are skipped.
    map.ApplyIntensity(fIntensity * 0.01f, fIntensity != 100.0f);
}

void PixelChooser::BuildFirstMap(ChannelProcessMap& target) {
    if (fKind == kChooserAll) {
        target.Fill(1024);
    } else if (fKind == kChooserNothing) {
        target.Fill(0);
        // A built map gets its intensity in Finish; this kind skips BuildMap, so the same step is
        // made here.
        target.ApplyIntensity(fIntensity * 0.01f, fIntensity != 100.0f);
    } else {
        BuildMap(0, &target);
    }
}

void PixelChooser::MultiplyIntoMap(ChannelProcessMap& target) {
    // Full weight is the neutral factor, so the target can stay as it is.
    if (fKind == kChooserAll) return;
    if (fKind == kChooserNothing) {
        // This kind has no map of its own, so a zero map stands in and still passes through the
        // intensity step.
        ChannelProcessMap zeros(fHeight, fWidth, fFieldRendered, true);
        zeros.ApplyIntensity(fIntensity * 0.01f, fIntensity != 100.0f);
        target.MultiplyBy(zeros);
        return;
    }
    EnsureOwnMap();
    target.MultiplyBy(*fOwnMap);
}

void PixelChooser::GetMapRow(int32_t row, int32_t* destination, bool extra) {
    if (fKind == kChooserNothing || fKind == kChooserAll) {
        // The destination must have room for fWidth values, and one more when extra is set.
        std::fill(destination, destination + fWidth + (extra ? 1 : 0), fKind == kChooserAll ? 1024 : 0);
        return;
    }
    EnsureOwnMap();
    const int32_t* r = fOwnMap->GetRow(row);
    std::copy_n(r, fWidth, destination);
    if (extra) destination[fWidth] = fWidth > 0 ? r[fWidth - 1] : 0;
}

void PixelChooser::MixRow(const Pixel* source, Pixel* rendered, int32_t row) const {
    if (fPassAll) return;
    // The method is const and does not build the map, so EnsureOwnMap has to run first. Without a
    // map the weight is 0 and the source pixel is put back.
    const int32_t* w = fOwnMap ? fOwnMap->GetRow(row) : nullptr;
    for (int32_t x = 0; x < fWidth; ++x) {
        const int32_t k = w ? w[x] : 0;
        Pixel& d = rendered[x];
        const Pixel& s = source[x];
        // Weight 0 gives the source, 1024 keeps the rendered value, and 512 between 100 and 200
        // gives 150. The result replaces the rendered pixel.
        d.b = Channel(s.b + ((k * (int32_t(d.b) - int32_t(s.b))) >> 10));
        d.g = Channel(s.g + ((k * (int32_t(d.g) - int32_t(s.g))) >> 10));
        d.r = Channel(s.r + ((k * (int32_t(d.r) - int32_t(s.r))) >> 10));
        d.a = Channel(s.a + ((k * (int32_t(d.a) - int32_t(s.a))) >> 10));
    }
}

void PixelChooser::MixRowAmount(const Pixel* source, Pixel* rendered, int32_t row, int32_t amount) const {
    if (amount == 0) {
        MixRow(source, rendered, row);
        return;
    }
    // The amount leads back to the source: weight 512 with amount 256 gives m = 768 and a final
    // weight of 384.
    const int32_t m = 1024 - amount;
    if (fPassAll) {
        LerpPixelRow(source, rendered, fWidth, m);
        return;
    }
    const int32_t* w = fOwnMap ? fOwnMap->GetRow(row) : nullptr;
    // An amount outside 0..1024 extrapolates: -512 makes m 1536, so a full weight goes beyond the
    // rendered value and can leave the channel's range.
    const bool clamped = amount < 0 || amount > 1024;
    for (int32_t x = 0; x < fWidth; ++x) {
        const int32_t g = ((w ? w[x] : 0) * m) >> 10;
        if (clamped) {
            Pixel out;
            LerpPixelClamped(out, rendered[x], source[x], g);
            rendered[x] = out;
        } else {
            Pixel& d = rendered[x];
            const Pixel& s = source[x];
            d.b = Channel(s.b + ((g * (int32_t(d.b) - int32_t(s.b))) >> 10));
            d.g = Channel(s.g + ((g * (int32_t(d.g) - int32_t(s.g))) >> 10));
            d.r = Channel(s.r + ((g * (int32_t(d.r) - int32_t(s.r))) >> 10));
            d.a = Channel(s.a + ((g * (int32_t(d.a) - int32_t(s.a))) >> 10));
        }
    }
}

void PixelChooser::MixWorlds(const XGWorld& source, XGWorld& rendered, int32_t amount) {
    if (fPassAll && amount == 0) return;
    // Both cases result in the plain source, so no map is built.
    if (fKind == kChooserNothing || amount == 1024) {
        source.CopyTo(rendered);
        return;
    }
    // The rows are walked with the chooser's own width and height, so worlds of another size are
    // left unchanged.
    if (source.GetBounds() != rendered.GetBounds() || source.GetWidth() != fWidth || source.GetHeight() != fHeight)
        return;
    // The map must be complete before the mixing bands start, as MixRow just reads it. Building it
    // uses RunBands as well.
    if (!fPassAll) EnsureOwnMap();
    fMixSource = &source;
    fMixRendered = &rendered;
    fMixAmount = amount;
    RunBands(kBandMix);
}

void PixelChooser::ShowMatte(XGWorld& world) {
    if (fKind == kChooserAll) {
        world.Fill(0xFFFFFFFFu);
        return;
    }
    // Both constant kinds are answered before the map is touched, because EnsureOwnMap makes none
    // for them.
    if (fKind == kChooserNothing) {
        world.Fill(0xFF000000u);
        return;
    }
    EnsureOwnMap();
    fOwnMap->ShowAsGrey(world);
}

void PixelChooser::MaskWorld(XGWorld& world) {
    if (fKind == kChooserAll) return;
    std::unique_ptr<ChannelProcessMap> zeros;
    const ChannelProcessMap* map;
    if (fKind == kChooserNothing) {
        zeros = std::make_unique<ChannelProcessMap>(fHeight, fWidth, fFieldRendered, true);
        zeros->ApplyIntensity(fIntensity * 0.01f, fIntensity != 100.0f);
        map = zeros.get();
    } else {
        EnsureOwnMap();
        map = fOwnMap.get();
    }
    // Only the area common to world and map is masked; pixels outside it stay as they are.
    const int32_t rows = std::min(world.GetHeight(), map->GetHeight());
    const int32_t cols = std::min(world.GetWidth(), map->GetWidth());
    for (int32_t y = 0; y < rows; ++y) {
        Pixel* p = world.GetRow(y).row;
        const int32_t* w = map->GetRow(y);
        for (int32_t x = 0; x < cols; ++x) {
            const int32_t k = w[x];
            // Full weight changes nothing. Below it the colours are scaled towards black, 200 at
            // weight 512 giving 100, and alpha is kept.
            if (k >= 1024) continue;
            p[x].b = Channel((int32_t(p[x].b) * k) >> 10);
            p[x].g = Channel((int32_t(p[x].g) * k) >> 10);
            p[x].r = Channel((int32_t(p[x].r) * k) >> 10);
        }
    }
}

// ---------------------------------------------------------------- the pair

FilterPixelChoosers::FilterPixelChoosers(Host* host, XGWorld* source, const PixelChooserSetup& setup)
    : fSource(source), fMode(setup.GetMode()), fIntensity(setup.GetIntensity()) {
    const bool fields = host && host->IsRenderingFields();
    // Both choosers get the same source, and so the same size, and each applies the intensity to
    // its own map.
    fRegion = std::make_unique<PixelChooser>(fields, setup.GetRegionSettings(), source, host, fIntensity);
    fMatte = std::make_unique<PixelChooser>(fields, setup.GetMatteSettings(), source, host, fIntensity);
}

FilterPixelChoosers::~FilterPixelChoosers() = default;

void FilterPixelChoosers::Apply(XGWorld& world) {
    if (world.GetBounds() != fSource->GetBounds()) return;
    PixelChooser* choosers[2] = {fRegion.get(), fMatte.get()};
    switch (fMode) {
        case kChooserModeOff:
        case kChooserModeViewChosen: {
            bool drawn = false;
            for (PixelChooser* c : choosers) {
                // The first chooser that restricts anything draws its map as grey, and the second
                // scales that picture, so the result shows the product of both. If neither
                // restricts, the world becomes white.
                if (c->PassesAll()) continue;
                if (!drawn) c->ShowMatte(world);
                else c->MaskWorld(world);
                drawn = true;
            }
            if (!drawn) world.Fill(0xFFFFFFFFu);
            break;
        }
        case kChooserModeMaskUnchosen: {
            const Rect b = world.GetBounds();
            ChannelProcessMap map(b.Height(), b.Width(), fRegion->IsRenderingFields(), true);
            // The region starts the map and the matte multiplies into it, so a pixel needs weight
            // in both to count as chosen.
            fRegion->BuildFirstMap(map);
            if (!fMatte->PassesAll()) fMatte->MultiplyIntoMap(map);
            const Pixel red{0, 0, Channel(kWhite), Channel(kWhite)};
            for (int32_t y = 0; y < b.Height(); ++y) {
                const Pixel* s = fSource->GetRow(y).row;
                Pixel* d = world.GetRow(y).row;
                const int32_t* w = map.GetRow(y);
                for (int32_t x = 0; x < b.Width(); ++x) {
                    // Half of the missing weight: an unchosen pixel gets 512, an even mix with
                    // red, and a fully chosen one gets 0 and stays as in the source.
                    const int32_t g = (1024 - w[x]) >> 1;
                    d[x].b = Channel(s[x].b + ((g * (int32_t(red.b) - int32_t(s[x].b))) >> 10));
                    d[x].g = Channel(s[x].g + ((g * (int32_t(red.g) - int32_t(s[x].g))) >> 10));
                    d[x].r = Channel(s[x].r + ((g * (int32_t(red.r) - int32_t(s[x].r))) >> 10));
                    d[x].a = Channel(s[x].a + ((g * (int32_t(red.a) - int32_t(s[x].a))) >> 10));
                }
            }
            break;
        }
        case kChooserModeViewMatte: fSource->CopyTo(world); break;
        default: break;
    }
}

KIV_END_DEPTH
