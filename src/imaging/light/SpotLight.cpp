/*
 * Derives a light's fall-off tables, flags and row spans from its records, then lights rows of
 * pixels with weights passed in by the caller. Init leaves the rows unlit, so a row's span has to
 * be set before the row is lit. Each row is split into the part outside its span, which is copied,
 * dimmed or cleared, and the part inside, which goes through a LightApply routine reading fPixel.
 * The simple path serves lights that need no dimming, partial mode amount, per-pixel colour,
 * background or edge light; the general path serves the rest.
 */
#include "imaging/light/SpotLight.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/ChooserWeights.h"
#include "imaging/light/EdgeLight.h"
#include "imaging/light/SpotLightConic.h"
#include "BackEnd/Sampling/FilterUtil.h"
#include "imaging/process/ProcessMapCompositor.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kConeTableSize = 65539;

}  // namespace

SpotLight::SpotLight(Host* host, int32_t width, int32_t height, SpotLightParams& spot, const LightApplyParams& apply)
    : HostDependent(host), fWidth(width), fHeight(height) {
    if (!spot.threeD)
        throw std::invalid_argument(
            "a plane-mode spot light (threeD 0) lights its own source picture: construct it with its source and "
            "destination worlds");
    Init(spot, apply);
}

// The order matters: later flags and tables are computed from fields set further up. When the
// light is too far off, spot.height is also changed in the caller's own record.
void SpotLight::Init(SpotLightParams& spot, const LightApplyParams& apply) {
    Host* host = GetHost();
    const int32_t width = fWidth, height = fHeight;
    fFields = host && host->IsRenderingFields();
    fRowStep = fFields ? 2 : 1;
    // An unlit row carries an empty span, first = width and last = 0, so clipping against it gives
    // an empty span again.
    fLit.assign(size_t(height) + 1, 0);
    fFirst.assign(size_t(height) + 1, width);
    fLast.assign(size_t(height) + 1, 0);
    fInnerPresent.assign(size_t(std::max(height, 0)), 0);
    fInnerFirst.assign(size_t(std::max(height, 0)), width);
    fInnerLast.assign(size_t(std::max(height, 0)), 0);

    // The cone's own copy of the light's foot (rows doubled for fields).
    float lightY = spot.lightY * (fFields ? 2.0f : 1.0f);
    float lightX = spot.lightX;
    // Taken before the distance guard, so it keeps the unscaled height, while fConeLightY and
    // fConeLightX get the scaled foot.
    fConeHeight = spot.height;

    fConeAngle = spot.coneAngle;
    fColour = LightColourOf(apply);
    fMode = apply.mode;
    fModeAmount = apply.modeAmount;
    fLightOnly = apply.lightOnly != 0;
    fGelMode = apply.gelMode;
    fSpecular = int32_t(apply.specular);
    fKind = spot.kind;
    // A dim of 100 percent without fall-off leaves the picture as it is, and the alpha modes
    // change no colour, so neither needs dimming.
    fNeedsDim = !((apply.dim == 100.0f && apply.dimFalloff == 0.0f) || fMode == kLightModeAlphaSubtract ||
                  fMode == kLightModeAlphaAdd);

    fHalfAngle = kPi / 180.0f * fConeAngle * 0.5f;
    const float knots[10] = {0.0f,        0.0f,        0.0627451f,  0.19607843f, 0.36470589f,
                             0.54901963f, 0.72549021f, 0.87058824f, 0.96470588f, 1.0f};
    std::memcpy(fKnots, knots, sizeof knots);
    fKnots[10] = spot.endKnot;
    const uint32_t intensity = uint32_t(int64_t(apply.intensity));
    fIntensity = int32_t(std::min(intensity, 65535u));

    // The alpha modes have no use for a per-pixel colour, so gel modes 1 and 2, which fetch one,
    // become 3 and 4, which gelColour below does not count.
    if (fMode == kLightModeAlphaSubtract || fMode == kLightModeAlphaAdd) {
        if (fGelMode == 1) fGelMode = 3;
        else if (fGelMode == 2) fGelMode = 4;
    }

    // Distance guard: keeps 16 x squared distances within 32 bits.
    auto maxCornerDistance2 = [&] {
        // fRowStep puts the picture's height on the same doubled rows as lightY. The farthest
        // picture point is a corner, so testing four points bounds the whole picture.
        const float rows = float(height * fRowStep), columns = float(width);
        float m = 0.0f;
        for (float cy : {0.0f, rows})
            for (float cx : {0.0f, columns}) {
                const float d = (cy - lightY) * (cy - lightY) + (cx - lightX) * (cx - lightX) + spot.height * spot.height;
                m = std::max(m, d);
            }
        return m;
    };
    float m = maxCornerDistance2();
    // Each pass shrinks the light's height and foot by one factor, about 0.49 for m = 268435456.
    // The picture's corners do not shrink with them, so m is measured again after each pass, for
    // at most ten passes.
    for (int32_t rescale = 0; m > 134217728.0f && rescale < 10; ++rescale) {
        const float f = (1.0f / m) * 131533373.37875f;
        spot.height *= f;
        lightY *= f;
        lightX *= f;
        m = maxCornerDistance2();
    }
    fMaxDistance = int32_t(std::sqrt(m) + 2.0f);
    fConeLightY = lightY;
    fConeLightX = lightX;

    const int32_t fixed = int32_t(spot.height * 256.0f);
    // h is the height times 4, so its square carries the factor 16 named above: a height of 100
    // gives fixed 25600, h 400 and fHeight2 160000. The floor of 1 covers a light lying in the
    // plane.
    const int32_t h = fixed >> 6;
    fHeight2 = std::max(1, h * h);
    fHeightFixed = std::min(int32_t(IntegerSquareRoot(uint64_t(fHeight2)) << 6), fixed);

    // At amount 0 the pull toward the plain colour would undo the mode's result, so the mode is
    // dropped.
    if (fModeAmount == 0.0f) fMode = 0;
    const bool gelColour = fGelMode == 1 || fGelMode == 2;
    // The simple path uses the plain form, which reads neither the mode amount nor the dim table,
    // so a light that depends on either has to set this flag.
    fNeedsGeneral = fNeedsDim || (fMode != 0 && fModeAmount != 256.0f) || gelColour || fBackground != nullptr ||
                    fEdgeActive;

    fDimLevel = int32_t(apply.dim * 2.56f);
    // Entry i is the dim factor under a light value of i/256 of full. With dim 50 and dimFalloff
    // 100, entry 0 is 128 and entry 128 is 64. With dim 100 and no fall-off the entries are 256,
    // which leaves the source unchanged.
    for (int32_t i = 0; i <= 256; ++i)
        fDimTable[i] =
            uint32_t(int32_t(apply.dim * 2.56f * (1.0f - apply.dimFalloff * 0.01f * float(i) * 0.00390625f)));

    // Fall-off widths.
    const float s = spot.spread, e = spot.edge;
    fSpread = s;
    fEdge = e;
    // Widths are fractions of the half-angle measured inward from the cone's rim. A spread of 0.5
    // with an edge of 0.2 gives a broad width of 0.6, weights of about 0.67 sharp and 0.33 broad,
    // and a fully lit inner fraction of 0.4.
    fBroadWidth = s >= 0.0f ? (1.0f - e) * s + e : s;
    fSharpWeight = 1.0f - (fBroadWidth - e) * 0.5f / fBroadWidth;
    fBroadWeight = 1.0f - fSharpWeight;
    fInnerFraction = 1.0f - std::min(std::max(std::fabs(e), std::fabs(fBroadWidth)), 0.999f);
    fEdgeStart = 1.0f - e;
    fCosOuter = std::cos(fHalfAngle);
    fInnerAngle = fInnerFraction * fHalfAngle;
    fCosInner = std::cos(fInnerAngle);
    if (s < 0.0f) {
        // Ring: dark core, lit band, soft outer edge.
        fRing = true;
        // With spread -0.5 and edge 0.2, z is 0.5 - 1.5 x 0.2 = 0.2: dark up to 0.2 of the
        // half-angle, rising to full at 0.4, full until 0.8, then falling to 0 at the rim.
        const float z = -s - (1.0f - s) * e;
        fEdge = std::min(e, (1.0f - z) * 0.5f);
        fBandStart = std::max(fEdge + z, 0.0f);
        fCore = std::max(z, 0.0f);
        fBandEnd = 1.0f - fEdge;
    }
    // A plane-mode light reads the cone table for every kind.
    if (fKind == 1 || fPlane) BuildConeTable();

    fPixel.colour = fColour;
    fPixel.modeAmount = fModeAmount;
    fPixel.dimTable = fDimTable;
}

SpotLight::~SpotLight() = default;  // out of line: the plane-mode members are complete here

// ---------------------------------------------------------------- spans

void SpotLight::SetRowSpan(int32_t row, int32_t first, int32_t last) {
    // An empty span resets only the flag and fFirst and leaves fLast as it was, so readers test
    // fLit before they use the columns.
    if (first < last) {
        fLit[size_t(row)] = 1;
        fFirst[size_t(row)] = first;
        fLast[size_t(row)] = last;
    } else {
        fLit[size_t(row)] = 0;
        fFirst[size_t(row)] = fWidth;
    }
}

// Intersects with the stored span and can only narrow it; an unlit row stays unlit. A stored
// 10..50 clipped by 30..80 becomes 30..50, and clipped by 60..80 it turns the row off.
void SpotLight::ClipRowSpan(int32_t row, int32_t first, int32_t last) {
    if (first < last) {
        first = std::max(first, fFirst[size_t(row)]);
        last = std::min(last, fLast[size_t(row)]);
        fFirst[size_t(row)] = first;
        fLast[size_t(row)] = last;
        if (first >= last) fLit[size_t(row)] = 0;
    } else {
        fLit[size_t(row)] = 0;
        fFirst[size_t(row)] = fWidth;
    }
}

// Clips against the row's outer span, which therefore has to be set first.
void SpotLight::SetInnerSpan(int32_t row, int32_t first, int32_t last) {
    if (first < last && first < fWidth && last > 0) {
        fInnerPresent[size_t(row)] = 1;
        fInnerFirst[size_t(row)] = std::max(first, fFirst[size_t(row)]);
        fInnerLast[size_t(row)] = std::min(last, fLast[size_t(row)]);
    } else {
        fInnerPresent[size_t(row)] = 0;
        fInnerFirst[size_t(row)] = fWidth;
    }
}

// ---------------------------------------------------------------- fall-off

float SpotLight::Curve(float t) const { return EvaluateCatmullRom(t, 11, fKnots); }

// Takes the cosine k of the angle from the cone's axis and returns a 16.16 weight. The two cosine
// tests settle the inner cone and the outside without an acos; between them r is the angle as a
// fraction of the half-angle.
int32_t SpotLight::ConeFalloff(float k) const {
    if (k > fCosInner) return 65536;
    if (!(k >= fCosOuter)) return 0;  // outside the cone, or not a number
    const float r = std::acos(k) / fHalfAngle;
    if (r >= 1.0f) return 0;
    if (r < fInnerFraction) return 65536;
    float a;
    if (fSpread == 0.0f) {
        a = Curve((1.0f - r) / fEdge);
    } else {
        const float b = Curve((1.0f - r) / fBroadWidth);
        // Past fEdgeStart the sharp and broad curves are blended; further in, the sharp curve
        // counts as 1 and only the broad one varies. With the widths 0.2 and 0.6, r = 0.7 gives
        // about 0.33 x Curve(0.5) + 0.67.
        a = r > fEdgeStart ? Curve((1.0f - r) / fEdge) * fSharpWeight + b * fBroadWeight
                           : b * fBroadWeight + fSharpWeight;
    }
    // A Catmull-Rom spline can overshoot its knots, so the result is held to 0..65536.
    return std::clamp(int32_t(65536.0f * a + 0.5f), 0, 65536);
}

int32_t SpotLight::RingFalloff(float k) const {
    const float r = std::acos(k) / fHalfAngle;
    // Written as a negated test so that a NaN from acos also counts as unlit.
    if (!(r < 1.0f) || r <= fCore) return 0;
    float t;
    if (r > fBandStart) {
        if (r < fBandEnd) return 65536;
        t = fEdge == 0.0f ? 0.0f : (1.0f - r) / fEdge;
    } else {
        const float width = fBandStart - fCore;
        t = width == 0.0f ? 0.0f : (r - fCore) / width;
    }
    const float a = Curve(t);
    if (a <= 0.0f) return 0;
    if (a >= 1.0f) return 65536;
    return int32_t(65536.0f * a + 0.5f);
}

// Index i stands for the cosine i/65537, so a cosine of 0.5 lies near entry 32768. The extra last
// entry repeats the one before it, so an index one past the cosine 1 still reads a valid weight.
void SpotLight::BuildConeTable() {
    fConeTable.resize(kConeTableSize);
    constexpr float kStep = 1.5258556e-05f;  // 1 / 65537 in single precision
    for (int32_t i = 0; i < kConeTableSize - 1; ++i) {
        const float k = float(i) * kStep;
        fConeTable[size_t(i)] = fRing ? RingFalloff(k) : ConeFalloff(k);
    }
    fConeTable[kConeTableSize - 1] = fConeTable[kConeTableSize - 2];
}

void SpotLight::SetConeHalfAngle(float radians) {
    fHalfAngle = radians;
    fConeAngle = 2.0f * radians;
    UpdateConeAngles();
}

// Reads fConeAngle as radians, which is how SetConeHalfAngle stores it; Init stores the record's
// degrees there, so the angle has to be set before this runs.
void SpotLight::UpdateConeAngles() {
    fCosOuter = std::cos(fHalfAngle);
    if (fRing) {
        fInnerAngle = 0.0f;
        // A cosine cannot exceed 1, so the inner test in ConeFalloff's style fails for any point.
        fCosInner = 1.01f;  // no point is wholly inside
    } else {
        fInnerAngle = fInnerFraction * fConeAngle * 0.5f;
        fCosInner = std::cos(fInnerAngle);
    }
}

// ---------------------------------------------------------------- rows

void SpotLight::ApplyToTransparent(Pixel& d, uint32_t v, const Pixel& source, const Pixel& c) const {
    const int32_t a = source.a;
    // A fully transparent source has no colour to keep, so the light's colour replaces it.
    // Returning here also keeps the division by a below from meeting zero.
    if (a == 0) {
        d.b = c.b;
        d.g = c.g;
        d.r = c.r;
        return;
    }
    constexpr int32_t kFull = int32_t(kLightFull);
    int32_t k;
    if (v < uint32_t(a)) {
        const int32_t vi = int32_t(std::min(v, kLightFull));
        // k is the share of the lit colour already in d; the rest is the light's own colour. At 8
        // bits with a = 128, v = 0 gives 256, the lit colour alone, v = 64 gives 128 + 48 = 176,
        // and from v = 128 up k stays at 128.
        k = a - (a - vi) * ((((vi * (kFull - a)) >> kLightShift) + a - kFull)) / a;
    } else {
        k = a;
    }
    auto mix = [k](int32_t cc, int32_t ch) { return ClampChannel(cc + (((ch - cc) * k) >> kLightShift)); };
    d.b = mix(c.b, d.b);
    d.g = mix(c.g, d.g);
    d.r = mix(c.r, d.r);
}

template <class Routine>
void SpotLight::ApplySpan(const Pixel* source, Pixel* destination, const Pixel* base, const uint32_t* values,
                          int32_t first, int32_t last, Routine routine) const {
    const int32_t mode = fMode < 0 || fMode > kLightModeAlphaAdd ? 0 : fMode;
    // These two modes change only the source's alpha, so they are handled here and the routine
    // passed in is not called.
    if (mode == kLightModeAlphaSubtract || mode == kLightModeAlphaAdd) {
        for (int32_t x = first; x < last; ++x) {
            Pixel p = source[x];
            const uint32_t v = values[x];
            if (v != 0) {
                // The comparison comes first because an unsigned subtraction below zero would wrap
                // to a large alpha.
                if (mode == kLightModeAlphaSubtract) p.a = v < uint32_t(p.a) ? Channel(uint32_t(p.a) - v) : Channel(0);
                else p.a = Channel(std::min(uint32_t(p.a) + v, uint32_t(kWhite)));
            }
            destination[x] = p;
        }
        return;
    }
    for (int32_t x = first; x < last; ++x) {
        // Copied before the routine writes, because its alpha is needed again afterwards and
        // source and destination may be the same row.
        const Pixel s = source[x];
        const uint32_t v = values[x];
        routine(fPixel, destination[x], base ? base[x] : s, s, v, fColour);
        if (v != 0 && s.a < kWhite) ApplyToTransparent(destination[x], v, s, fColour);
    }
}

void SpotLight::ApplyLightToRow(const Pixel* source, Pixel* destination, const Pixel* base, const uint32_t* values,
                                int32_t row) const {
    // A base row forces the general path, since the simple one has no way to pass it on.
    if (fNeedsGeneral || base) ApplyRowGeneral(source, destination, base, values, row);
    else ApplyRowSimple(source, destination, values, row);
}

void SpotLight::ApplyRowSimple(const Pixel* source, Pixel* destination, const uint32_t* values, int32_t row) const {
    auto outside = [&](int32_t from, int32_t to) {
        if (from >= to) return;
        if (fLightOnly) std::fill(destination + from, destination + to, Pixel{});
        else std::copy(source + from, source + to, destination + from);
    };
    if (!IsRowLit(row)) {
        outside(0, fWidth);
        return;
    }
    const int32_t first = std::clamp(fFirst[size_t(row)], 0, fWidth);
    // Bounding last below by first keeps the three ranges in order, so together they cover each
    // column of the row once even when the span is empty.
    const int32_t last = std::clamp(fLast[size_t(row)], first, fWidth);
    outside(0, first);
    outside(last, fWidth);
    const int32_t mode = fMode < 0 || fMode > kLightModeAlphaAdd ? 0 : fMode;
    ApplySpan(source, destination, nullptr, values, first, last, SelectLightRoutine(LightForm::kPlain, mode));
    // Has to follow ApplySpan, because it scales the alpha that ApplySpan has just written.
    if (fLightOnly) LightOnlyAlpha(destination, values, first, last);
}

void SpotLight::ApplyUnlit(const Pixel* source, Pixel* destination, int32_t from, int32_t to, bool inRow) const {
    if (from >= to) return;
    if (fLightOnly) {
        if (!fNeedsDim && inRow) {
            // Beside the span: the picture with alpha 0.
            for (int32_t x = from; x < to; ++x) {
                destination[x] = source[x];
                destination[x].a = 0;
            }
        } else {
            std::fill(destination + from, destination + to, Pixel{});
        }
        return;
    }
    if (!fNeedsDim) {
        std::copy(source + from, source + to, destination + from);
        return;
    }
    // The factor outside the light is constant, unlike the table used inside it: with dim 50 the
    // level is 128 and a channel of 200 becomes 100. Alpha is kept.
    const int32_t level = fDimLevel;
    for (int32_t x = from; x < to; ++x) {
        Pixel p = source[x];
        if (level != 0) {
            p.b = Channel((p.b * level) >> 8);
            p.g = Channel((p.g * level) >> 8);
            p.r = Channel((p.r * level) >> 8);
        } else {
            p.b = p.g = p.r = 0;
        }
        destination[x] = p;
    }
}

// Returns false when the row is unlit and already finished; first and last are set only when it
// returns true.
bool SpotLight::ApplyOutsideSpan(const Pixel* source, Pixel* destination, int32_t row, int32_t& first,
                                 int32_t& last) const {
    if (!IsRowLit(row)) {
        ApplyUnlit(source, destination, 0, fWidth, false);
        return false;
    }
    first = std::clamp(fFirst[size_t(row)], 0, fWidth);
    last = std::clamp(fLast[size_t(row)], first, fWidth);
    ApplyUnlit(source, destination, 0, first, true);
    ApplyUnlit(source, destination, last, fWidth, true);
    return true;
}

// The weight is capped so that over-bright light cannot raise alpha above the pixel's own. At 8
// bits alpha 255 under a value of 128 becomes 127.
void SpotLight::LightOnlyAlpha(Pixel* destination, const uint32_t* values, int32_t first, int32_t last) {
    for (int32_t x = first; x < last; ++x)
        destination[x].a = Channel((uint32_t(destination[x].a) * std::min(values[x], kLightFull)) >> kLightShift);
}

void SpotLight::ApplyRowGeneral(const Pixel* source, Pixel* destination, const Pixel* base,
                                const uint32_t* values, int32_t row) const {
    int32_t first, last;
    if (!ApplyOutsideSpan(source, destination, row, first, last)) return;
    const int32_t mode = fMode < 0 || fMode > kLightModeAlphaAdd ? 0 : fMode;
    ApplySpan(source, destination, base, values, first, last,
              SelectLightRoutine(base ? LightForm::kOver : LightForm::kLight, mode));
    if (fLightOnly) LightOnlyAlpha(destination, values, first, last);
}

// ---------------------------------------------------------------- plane-mode rows

void SpotLight::ApplyRowPlain(int32_t row, const uint32_t* values) const {
    ApplyRowSimple(fSource->GetRow(row).row, fDestination->GetRow(row).row, values, row);
}

void SpotLight::ApplyColouredSpan(const Pixel* source, Pixel* destination, const Pixel* base, uint32_t* values,
                                  const Pixel* colours, int32_t first, int32_t last) const {
    // Unlike ApplySpan, this path has no alpha modes: anything outside 1..20 runs as mode 0.
    const int32_t mode = fMode >= 1 && fMode <= kLightModeLuminosity ? fMode : 0;
    const LightPixelRoutine routine = SelectLightRoutine(base ? LightForm::kMappedOver : LightForm::kMapped, mode);
    for (int32_t x = first; x < last; ++x) {
        const Pixel g = colours[x];
        uint32_t v = values[x];
        // Opaque gels skip the scaling, which at 8 bits would cost a step: (255 x 256) >> 8 is
        // 255, not 256.
        if (g.a != kWhite) {
            // A partly transparent gel lets that share of the light through.
            v = uint32_t((uint64_t(g.a) * v) >> kLightShift);
            // Written back so that LightOnlyAlpha, which reads the same values after this span,
            // sees the light as weakened by the gel.
            values[x] = v;
        }
        const Pixel s = source[x];
        routine(fPixel, destination[x], base ? base[x] : s, s, v, g);
        if (v != 0 && s.a < kWhite) ApplyToTransparent(destination[x], v, s, g);
    }
}

// Picks the row's colours by gel mode: 2 reads the texture, 1 reads the ready gel image or fetches
// the row, and other modes use the colours passed in. When that leaves none, the light's single
// colour is used. values may be changed on the way.
void SpotLight::ApplyRowWithColours(int32_t row, uint32_t* values, const Pixel* colours, Pixel* gelBuffer) const {
    const Pixel* source = fSource->GetRow(row).row;
    Pixel* destination = fDestination->GetRow(row).row;
    const Pixel* base = fBackground ? fBackground->GetRow(row).row : nullptr;
    int32_t first, last;
    if (!ApplyOutsideSpan(source, destination, row, first, last)) return;
    const Pixel* g = colours;
    if (fGelMode == 2) {
        // The texture's colours at the same pixels; transparent beyond it.
        const Pixel* texture = row < fTexture->GetHeight() ? fTexture->GetRow(row).row : nullptr;
        const int32_t textureWidth = fTexture->GetWidth();
        // The buffer is indexed by picture column, so it must reach up to last. Beyond the texture
        // the pixel's alpha is 0, which brings the light's weight there down to 0.
        for (int32_t x = first; x < last; ++x) gelBuffer[x] = texture && x < textureWidth ? texture[x] : Pixel{};
        g = gelBuffer;
    } else if (fGelMode == 1) {
        if (fGelImage) {
            g = fGelImage->GetRow(row).row;
        } else {
            FetchGelRow(gelBuffer, row);
            g = gelBuffer;
        }
    }
    if (g) {
        ApplyColouredSpan(source, destination, base, values, g, first, last);
    } else {
        const int32_t mode = fMode < 0 || fMode > kLightModeAlphaAdd ? 0 : fMode;
        ApplySpan(source, destination, base, values, first, last,
                  SelectLightRoutine(base ? LightForm::kOver : LightForm::kLight, mode));
    }
    if (fLightOnly) LightOnlyAlpha(destination, values, first, last);
}

KIV_END_DEPTH
