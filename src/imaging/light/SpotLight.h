// The spot light: a cone of light above the picture plane with a target, a
// cone angle, a soft edge, a colour and an intensity.  For each destination
// row it keeps a span of lit columns [first, last) and lays one light value
// per lit pixel (0 unlit, kLightFull full light, more is over-bright) over the row
// in one of the light modes.
//
// This build holds the light's 3-D mode: the caller (a 3-D light over a
// moved picture) sets each row's span and computes the values, then asks the
// light to apply them:
//
//     SpotLight light(host, spot, apply);
//     light.SetRowSpan(y, first, last);
//     ... values[x] for x in [first, last) ...
//     light.ApplyLightToRow(sourceRow, destinationRow, nullptr, values, y);
//
// The light's own plane mode (row spans from the cone's ellipse or
// hyperbola, gels, the edge light and its band passes) is not part of this
// build; asking for it is refused.
//
// The cone fall-off is a Catmull-Rom curve over the angle from the axis:
// full light inside the inner cone, none outside the outer cone, a soft edge
// (and an optional broad spread) between; a negative spread gives a ring.
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/light/LightApply.h"
#include "imaging/light/LightParams.h"

KIV_BEGIN_DEPTH

class SpotLight : public HostDependent {
public:
    // width and height: the destination's.  The records are read here only;
    // the distance guard may scale spot.height in place.  Throws
    // std::invalid_argument for a plane-mode light (threeD 0).
    SpotLight(Host* host, int32_t width, int32_t height, SpotLightParams& spot, const LightApplyParams& apply);
    ~SpotLight() override;

    // first < last: the row is lit over [first, last); otherwise unlit.
    void SetRowSpan(int32_t row, int32_t first, int32_t last);
    // Narrows the row's span to [first, last); an empty result is unlit.
    void ClipRowSpan(int32_t row, int32_t first, int32_t last);
    // The part of the span wholly inside the inner cone, or none.
    void SetInnerSpan(int32_t row, int32_t first, int32_t last);
    bool IsRowLit(int32_t row) const { return fLit[size_t(row)] != 0; }
    int32_t GetRowFirst(int32_t row) const { return fFirst[size_t(row)]; }
    int32_t GetRowLast(int32_t row) const { return fLast[size_t(row)]; }
    bool HasInnerSpan(int32_t row) const { return fInnerPresent[size_t(row)] != 0; }
    int32_t GetInnerFirst(int32_t row) const { return fInnerFirst[size_t(row)]; }
    int32_t GetInnerLast(int32_t row) const { return fInnerLast[size_t(row)]; }

    // 16.16 fall-off (0..65536) for the cosine of the angle between the
    // light's axis and the direction to a point.
    int32_t ConeFalloff(float cosine) const;
    int32_t RingFalloff(float cosine) const;
    // The cone table (kind 1): entry i for the cosine i / 65537.
    const std::vector<int32_t>& GetConeTable() const { return fConeTable; }
    void SetConeHalfAngle(float radians);

    // Lays the values over one row (pixels of the destination's width):
    // destination = the light applied to source; base (or null) is a
    // background row whose pixels the modes combine with.  values: one per
    // column, read over the row's span.
    void ApplyLightToRow(const Pixel* source, Pixel* destination, const Pixel* base, const uint32_t* values,
                         int32_t row) const;

    const uint32_t* GetDimTable() const { return fDimTable; }
    int32_t GetDimLevel() const { return fDimLevel; }
    bool NeedsDim() const { return fNeedsDim; }
    bool NeedsGeneral() const { return fNeedsGeneral; }
    int32_t GetMode() const { return fMode; }
    int32_t GetIntensity() const { return fIntensity; }
    float GetHalfAngle() const { return fHalfAngle; }
    float GetInnerAngle() const { return fInnerAngle; }
    float GetCosInner() const { return fCosInner; }
    float GetCosOuter() const { return fCosOuter; }
    float GetInnerFraction() const { return fInnerFraction; }
    int32_t GetMaxDistance() const { return fMaxDistance; }
    int32_t GetHeightFixed() const { return fHeightFixed; }
    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    // The cone's light foot (rows doubled while fields are rendered, moved by
    // the distance guard) and its height (as given).
    float GetConeLightY() const { return fConeLightY; }
    float GetConeLightX() const { return fConeLightX; }
    float GetConeHeight() const { return fConeHeight; }
    float GetConeAngle() const { return fConeAngle; }
    bool IsFieldRendering() const { return fFields; }
    const LightPixelState& GetPixelState() const { return fPixel; }

private:
    void UpdateConeAngles();
    void BuildConeTable();
    float Curve(float t) const;
    void ApplyRowSimple(const Pixel* source, Pixel* destination, const uint32_t* values, int32_t row) const;
    void ApplyRowGeneral(const Pixel* source, Pixel* destination, const Pixel* base, const uint32_t* values,
                         int32_t row) const;
    // Columns [from, to) outside the light in the general form.
    void ApplyUnlit(const Pixel* source, Pixel* destination, int32_t from, int32_t to, bool inRow) const;
    void ApplyToTransparent(Pixel& destination, uint32_t v, const Pixel& source) const;
    template <class Routine>
    void ApplySpan(const Pixel* source, Pixel* destination, const Pixel* base, const uint32_t* values, int32_t first,
                   int32_t last, Routine routine) const;

    int32_t fWidth, fHeight;
    bool fFields;
    int32_t fRowStep;
    // Span tables, rows 0..height.
    std::vector<uint8_t> fLit;
    std::vector<int32_t> fFirst, fLast;
    std::vector<uint8_t> fInnerPresent;
    std::vector<int32_t> fInnerFirst, fInnerLast;

    float fConeAngle;  // degrees
    Pixel fColour;
    int32_t fMode;
    float fModeAmount;
    bool fLightOnly;
    int32_t fGelMode;
    int32_t fIntensity;
    int32_t fSpecular;
    int32_t fKind;

    int32_t fDimLevel;
    bool fNeedsDim;
    bool fNeedsGeneral;
    uint32_t fDimTable[257];

    float fHalfAngle = 0, fCosOuter = 1, fInnerAngle = 0, fCosInner = 1, fInnerFraction = 0;
    float fEdge = 0, fBroadWidth = 0, fSharpWeight = 0, fBroadWeight = 0, fEdgeStart = 0, fSpread = 0;
    bool fRing = false;
    float fCore = 0, fBandStart = 0, fBandEnd = 0;
    float fKnots[11];
    std::vector<int32_t> fConeTable;

    float fConeLightY = 0, fConeLightX = 0, fConeHeight = 0;
    int32_t fMaxDistance = 0;
    int32_t fHeight2 = 0;
    int32_t fHeightFixed = 0;
    LightPixelState fPixel;
};

KIV_END_DEPTH
