// The spot light: a cone of light above the picture plane with a target, a
// cone angle, a soft edge, a colour and an intensity.  For each destination
// row it keeps a span of lit columns [first, last) and lays one light value
// per lit pixel (0 unlit, kLightFull full light, more is over-bright) over the row
// in one of the light modes.
//
// Two modes.  In 3-D mode (threeD 1) the caller (a 3-D light over a moved
// picture) sets each row's span and computes the values, then asks the light
// to apply them:
//
//     SpotLight light(host, width, height, spot, apply);
//     light.SetRowSpan(y, first, last);
//     ... values[x] for x in [first, last) ...
//     light.ApplyLightToRow(sourceRow, destinationRow, nullptr, values, y);
//
// In plane mode (threeD 0) the light lights the flat source picture by
// itself: the cone cut by the picture plane (an ellipse, or a hyperbola past
// the horizon) gives the row spans, each lit pixel's value comes from its
// distance to the light and the cone fall-off, an optional gel (the texture
// world) colours or masks the light, an optional edge light adds a second
// colour, and the rows are rendered in bands on the shared pool:
//
//     SpotLight light(host, &source, &destination, &gel, nullptr, spot, apply, nullptr);
//     light.Render();
//
// Gel modes: 1 the texture projected through the light as colours, 2 the
// texture's colours at the same pixel, 3 the projected texture's luminance as
// a mask, 4 the texture's luminance at the same pixel as a mask.  Projected
// gels are sampled bilinearly (gelSampling 1), at the nearest pixel (2), or
// distorted once into a gel image of the destination's size (0).
//
// The cone fall-off is a Catmull-Rom curve over the angle from the axis:
// full light inside the inner cone, none outside the outer cone, a soft edge
// (and an optional broad spread) between; a negative spread gives a ring.
#pragma once
#include <cstdint>
#include <vector>

#include <memory>

#include "BackEnd/HostServices/HostDependent.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/light/LightApply.h"
#include "imaging/light/LightParams.h"
#include "BackEnd/Sampling/FixedDistortionMap.h"

KIV_BEGIN_DEPTH

class EdgeLight;
class FilterUtil;
class PixWorld;
class ProcessMap;
class SpotLightConic;
class XGWorld;

// The band passes of a plane-mode light.
enum : int32_t {
    kPlanePassGelMap = 0,     // the gel distortion map's rows (grid rows 0..height)
    kPlanePassLightMap = 1,   // light values into the attached light map
    kPlanePassRender = 2,     // values computed and applied row by row
    kPlanePassApply = 3,      // the attached precomputed values applied
};

class SpotLight : public HostDependent {
public:
    // 3-D mode.  width and height: the destination's.  The records are read
    // here only; the distance guard may scale spot.height in place.  Throws
    // std::invalid_argument for a plane-mode light (threeD 0), which needs its
    // worlds.
    SpotLight(Host* host, int32_t width, int32_t height, SpotLightParams& spot, const LightApplyParams& apply);
    // Plane mode (spot.threeD must be 0).  source and destination: pictures
    // of one size; texture: the gel (needed by gel modes 1..4, any size);
    // background (or null): a picture of the destination's size that the
    // modes combine with in place of the source; edge (or null): the edge
    // light.  With gel sampling 0 a projected gel is distorted into the gel
    // image here, on the pool.  Throws std::invalid_argument for missing or
    // mismatched worlds.
    SpotLight(Host* host, XGWorld* source, XGWorld* destination, XGWorld* texture, XGWorld* background,
              SpotLightParams& spot, const LightApplyParams& apply, const EdgeLightParams* edge);
    ~SpotLight() override;
    SpotLight(const SpotLight&) = delete;
    SpotLight& operator=(const SpotLight&) = delete;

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

    // ---- plane mode ----

    // Runs one pass over every row in bands on the host's pool (inline
    // without one): pass 2 renders the destination.
    void Render(int32_t pass = kPlanePassRender);
    // One band's rows [rect.top, rect.bottom) of a pass; band < 64 indexes
    // the band buffers, which PrepareBand must have made.
    void RenderBand(const BandRect& rect, int32_t pass, int32_t band);
    // Makes the band's light, edge and colour buffers (colours opaque black)
    // unless it has them.
    void PrepareBand(int32_t band);
    // Computes and applies one row with the band's buffers.
    void RenderRow(int32_t row, int32_t band);
    // The light values of a lit row's span [first, last) into values (on
    // the weight scale of the build).  With an active edge light and an
    // edge buffer the edge values go there; without one they are added to
    // the values.
    void ComputeRowLight(int32_t row, uint32_t* values, uint32_t* edgeValues) const;
    // Gel mode 4: values (and edge values, when given) scaled by the
    // luminance of the texture at the same pixel, over the row's span.
    void ModulateByTexture(int32_t row, uint32_t* values, uint32_t* edgeValues) const;
    // The projected gel's colours over the row's span into buffer.
    void FetchGelRow(Pixel* buffer, int32_t row) const;
    // Where destination grid point (row 0..height, col 0..width) takes the
    // gel from: the texture position in 24.8, row first.  The gel fills the
    // cone, turned as through a lens; an open cone places it across the
    // beam in perspective.
    MapNode GelMapPoint(int32_t row, int32_t col) const;
    // The gel pixel at a 24.8 texture position: nearest (gel sampling 2,
    // transparent outside the texture) or bilinear.
    Pixel SampleGel(int32_t gelRow, int32_t gelColumn) const;
    // 77 R + 150 G + 29 B on the 8-bit scale (0..65280), scaled by alpha.
    static uint32_t GelLuminance(const Pixel& p);
    // The inputs of passes 1 and 3: a light map of the destination's size
    // (one int32 per pixel), and precomputed values, one row of the
    // destination's width per row.  Not owned.
    void AttachLightMap(ProcessMap* map) { fLightMap = map; }
    void AttachPrecomputedValues(const uint32_t* const* rows) { fPrecomputed = rows; }
    // The edge light (plane mode; null in 3-D mode) and its edge map, which
    // the caller fills with edge strengths.
    EdgeLight* GetEdgeLight() const { return fEdgeLight.get(); }
    bool IsPlaneMode() const { return fPlane; }
    int32_t GetGelMode() const { return fGelMode; }
    const SpotLightConic* GetCone() const { return fCone.get(); }
    const PixWorld* GetGelImage() const { return fGelImage.get(); }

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
    class PlaneRenderer;
    struct BandBuffers {
        std::vector<uint32_t> values, edgeValues;
        std::vector<Pixel> colours, gel;
    };

    // What both modes share, after the spans are made.
    void Init(SpotLightParams& spot, const LightApplyParams& apply);
    void BuildPlaneTables(float height);
    void BuildGelTables();
    void BuildGelImage();
    void BuildGelMapRow(int32_t row);
    uint32_t PlaneConeFactor(int32_t row, int32_t col) const;
    Pixel ProjectedGelPixel(int32_t row, int32_t col) const;
    void ApplyRowWithColours(int32_t row, uint32_t* values, const Pixel* colours, Pixel* gelBuffer) const;
    void ApplyRowPlain(int32_t row, const uint32_t* values) const;
    void ApplyColouredSpan(const Pixel* source, Pixel* destination, const Pixel* base, uint32_t* values,
                           const Pixel* colours, int32_t first, int32_t last) const;
    void UpdateConeAngles();
    void BuildConeTable();
    float Curve(float t) const;
    void ApplyRowSimple(const Pixel* source, Pixel* destination, const uint32_t* values, int32_t row) const;
    void ApplyRowGeneral(const Pixel* source, Pixel* destination, const Pixel* base, const uint32_t* values,
                         int32_t row) const;
    // The general form's unlit row, or the columns beside a lit row's span
    // [first, last) (false for an unlit row).
    bool ApplyOutsideSpan(const Pixel* source, Pixel* destination, int32_t row, int32_t& first, int32_t& last) const;
    // Light only: each span pixel's alpha scaled by its value (at most full).
    static void LightOnlyAlpha(Pixel* destination, const uint32_t* values, int32_t first, int32_t last);
    // Columns [from, to) outside the light in the general form.
    void ApplyUnlit(const Pixel* source, Pixel* destination, int32_t from, int32_t to, bool inRow) const;
    void ApplyToTransparent(Pixel& destination, uint32_t v, const Pixel& source, const Pixel& colour) const;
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

    // Plane mode.
    bool fPlane = false;
    XGWorld* fSource = nullptr;
    XGWorld* fDestination = nullptr;
    XGWorld* fTexture = nullptr;
    XGWorld* fBackground = nullptr;
    int32_t fGelSampling = 0;
    bool fOpenCone = false;
    bool fGelProjected = false;
    bool fEdgeActive = false;
    float fPlaneHeight = 0.0f;  // the light's height after the distance guard
    std::unique_ptr<SpotLightConic> fCone;
    std::unique_ptr<EdgeLight> fEdgeLight;
    std::vector<uint32_t> fColumnTerm;   // int((col - lightX)^2 x 16)
    std::vector<float> fDx, fDx2;        // lightX - col and its square
    std::vector<float> fDy, fDy2H2;      // lightY - row x rowStep, dy^2 + height^2
    // Gel projection: along and across distances (8.8) as column and row
    // terms, the angle tables and the texture's sizes.
    std::vector<int32_t> fAlongColumn, fAlongRow, fAcrossColumn, fAcrossRow;
    std::vector<int32_t> fAlongTable, fAcrossTable;
    int32_t fTableHalf = 0;
    int32_t fTexWidth = 0, fTexHeight = 0;
    float fPhi = 0.0f, fSinHalf = 0.0f;
    std::unique_ptr<FilterUtil> fGelSampler;
    std::unique_ptr<FixedDistortionMap> fGelMap;
    std::unique_ptr<PixWorld> fGelImage;
    std::vector<BandBuffers> fBands;
    std::vector<uint8_t> fBandAllocated;
    ProcessMap* fLightMap = nullptr;
    const uint32_t* const* fPrecomputed = nullptr;
};

KIV_END_DEPTH
