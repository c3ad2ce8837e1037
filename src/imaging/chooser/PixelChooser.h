// The pixel chooser: restricts an effect to part of the frame.
//
// A region chooser picks pixels by position (rectangle, oval, distance to a
// point, to the frame edge or to a line, clock wipe, linear gradient); a
// matte chooser picks them by a measure of the source picture (luma, a
// channel, saturation, hue, lightness or a distance to a reference colour).
// Each gives a weight 0..1024 per pixel in a ChannelProcessMap; the effect
// then mixes its output with the source through the map.
//
//   PixelChooserSetup    reads the chooser values of one frame from a key frame
//   FilterPixelChoosers  the region and the matte chooser, and the views
//   PixelChooser         one chooser: prepares, builds its map, mixes
//
// Maps are built and worlds mixed in row bands on the shared pool; every band
// writes whole rows, so the result does not depend on the number of bands.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/ChooserWeights.h"
#include "imaging/chooser/ShapeMask.h"

KIV_BEGIN_DEPTH

class ChannelProcessMap;
class Host;
class KeyFrame;
class XGWorld;

// Key-frame ids of the chooser values.
enum : uint32_t {
    kChooserModeId = 6357025,       // 0 Off, 1 On, 2 View Chosen, 3 Mask Unchosen, 4 View Matte Source
    kChooserIntensityId = 6357021,  // percent
    kChooserApplyId = 6357026,      // 0 Post-Effect, 1 Pre-Effect, 2 Both
    kChooserShowWidgetId = 6357039,
    kChooserViewId = 3050,
    kChooserFlagId = 3056,
    kChooserChannelId = 3054,
    kChooserTypeId = 3052,
    kChooserLevelsBlackId = 699,
    kChooserLevelsWhiteId = 700,
    kChooserThresholdId = 701,
    kChooserThresholdSoftnessId = 702,
    kChooserRangeFromId = 104,
    kChooserRangeToId = 105,
    kChooserRangeSoftnessId = 106,
    kChooserInvertLevelsId = 3055,
    kChooserInvertRangeId = 3049,
    kChooserColorId = 115,
    kChooserBlurId = 771,
    kChooserChokeId = 772,
    kChooserRegionId = 3053,
    kChooserReverseId = 3057,
    kChooserCorner1XId = 694,
    kChooserCorner1YId = 695,
    kChooserCorner2XId = 696,
    kChooserCorner2YId = 697,
    kChooserRegionBlendId = 698,
    kChooserCentreXId = 113,
    kChooserCentreYId = 114,
    kChooserFromId = 107,
    kChooserToId = 108,
    kChooserDistanceBlendId = 109,
    kChooserAngleFromId = 110,
    kChooserAngleToId = 111,
    kChooserAngleBlendId = 112,
    kChooserStretchId = 144,
    kChooserSplineCountId = 0x3E40000,
};

// Chooser modes.
enum : int32_t {
    kChooserModeOff = 0,
    kChooserModeOn = 1,
    kChooserModeViewChosen = 2,
    kChooserModeMaskUnchosen = 3,
    kChooserModeViewMatte = 4,
};

// The kind of a matte channel item 0..15 ("None" .. "Hue Diff"); 0 for
// items outside the list.
int32_t ChooserKindOfChannel(int32_t item);

// The settings of one chooser.  Points are (row, column).
struct PixelChooserSettings {
    float centreY = 0.0f;
    float centreX = 0.0f;
    int32_t kind = 0;
    float low = 0.0f;
    float high = 0.0f;
    float softness = 0.0f;
    Pixel32 color{0, 0, 0, 255};
    bool invert = false;
    float aspect = 0.0f;
    float pixelAspect = 1.0f;
    bool newStretch = true;
    float blur = 0.0f;
    float choke = 0.0f;
    int32_t chokeMode = 5;
    float point1[2] = {0.0f, 0.0f};
    float point2[2] = {0.0f, 0.0f};
    // The custom spline region: its point count in the key frame and the
    // filled shape built from the points (copies share it).
    int32_t splinePoints = 0;
    ShapeMask shape;
};

// Resets a settings record to the defaults.
void InitChooserSettings(PixelChooserSettings& settings);

// Range settings of a levels or threshold matte (a > b: inverted levels).
PixelChooserSettings MakeRangeSettings(int32_t kind, float a, float b, Pixel32 colour);
// Box settings of a rectangle or oval region: type 0 inside rectangle, 1
// outside rectangle, 2 inside oval, 3 outside oval; points are (row, column).
PixelChooserSettings MakeBoxSettings(int32_t type, const float point1[2], const float point2[2], float blend);

class ClockWipeGeometry;

class PixelChooserSetup {
public:
    // Reads the chooser values of a frame of the world's size.
    PixelChooserSetup(Host* host, KeyFrame& keyFrame, const XGWorld& world);

    static PixelChooserSettings ReadMatteSettings(Host* host, KeyFrame& keyFrame);
    static PixelChooserSettings ReadRegionSettings(Host* host, KeyFrame& keyFrame, int32_t width, int32_t height);

    int32_t GetMode() const { return fMode; }
    float GetIntensity() const { return fIntensity; }
    bool GetFlag() const { return fFlag; }
    bool IsActive() const { return fActive; }
    // True when the custom region holds spline points.
    bool HasSplineData() const { return fRegion.splinePoints > 0; }
    const PixelChooserSettings& GetMatteSettings() const { return fMatte; }
    const PixelChooserSettings& GetRegionSettings() const { return fRegion; }

private:
    PixelChooserSettings fSpare;
    PixelChooserSettings fMatte;
    PixelChooserSettings fRegion;
    int32_t fMode = 0;
    float fIntensity = 100.0f;
    bool fFlag = false;
    bool fActive = false;
};

class PixelChooser : public BaseKIVRenderer {
public:
    PixelChooser(bool fieldRendered, const PixelChooserSettings& settings, XGWorld* source, Host* host,
                 float intensity);
    ~PixelChooser() override;

    // The weights into target, or into the own map (height + extra rows,
    // width + extra columns) without one; extra 1 repeats the last column
    // and row.  Kinds 0 and 99 build nothing.
    void BuildMap(int32_t extra, ChannelProcessMap* target);
    // Kind 0 fills target with 1024; others build into it.
    void BuildFirstMap(ChannelProcessMap& target);
    // Kind 0 does nothing; others multiply target by the own map.
    void MultiplyIntoMap(ChannelProcessMap& target);
    // One row of weights (the own map built when needed); kind 99 writes
    // zeros, kind 0 1024; with extra the entry after the last repeats it.
    void GetMapRow(int32_t row, int32_t* destination, bool extra);
    // rendered = source + w x (rendered - source) >> 10 per channel.
    void MixRow(const Pixel* source, Pixel* rendered, int32_t row) const;
    void MixRowAmount(const Pixel* source, Pixel* rendered, int32_t row, int32_t amount) const;
    // Mixes the rendered world towards the source by the map and the amount
    // (0..1024, 1024 = the source); in bands.
    void MixWorlds(const XGWorld& source, XGWorld& rendered, int32_t amount);
    void MixWorldsFloat(const XGWorld& source, XGWorld& rendered, float amount) {
        MixWorlds(source, rendered, int32_t(amount * 4.0f));
    }
    void ShowMatte(XGWorld& world);
    void MaskWorld(XGWorld& world);

    int32_t GetKind() const { return fKind; }
    bool PassesAll() const { return fPassAll; }
    bool IsPrepared() const { return fPrepared; }
    int32_t GetRangeMode() const { return fWeights.rangeMode; }
    const ChooserWeights& GetWeights() const { return fWeights; }
    const PixelChooserSettings& GetSettings() const { return fSettings; }
    ChannelProcessMap* GetOwnMap() const { return fOwnMap.get(); }
    // Runs the map and mix passes on the calling thread in one band.
    void SetSingleBand(bool single) { fSingleBand = single; }

    void RenderRect(const Rect& rect, int32_t arg, KIVRenderLineSequence* job) override;

private:
    void Prepare(int32_t width, int32_t height);
    void PrepareGeometry(float s);
    void ComputeRow(int32_t row, int32_t* out, Pixel32* scratch) const;
    void ClockRow(int32_t row, int32_t* out) const;
    // The clock wipe's weight of one pixel by its angle about the centre.
    int32_t ClockAngleWeight(int32_t row, int32_t x) const;
    // The area of a boundary pixel on the sector's side of the nearer
    // boundary, in 1024ths.
    int32_t ClockEdgeWeight(int32_t row, int32_t x) const;
    void LineRow(int32_t row, int32_t* out) const;
    void EnsureOwnMap();
    void Finish(ChannelProcessMap& map);
    void RunBands(int32_t arg);

    PixelChooserSettings fSettings;
    ChooserWeights fWeights;
    int32_t fKind = 0;
    bool fInvert = false;
    bool fFieldRendered = false;
    float fPixelAspect = 1.0f;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    bool fPassAll = false;
    bool fGeometric = false;
    bool fPrepared = false;
    bool fBuilding = false;
    bool fBuilt = false;
    bool fSingleBand = false;
    float fBlur = 0.0f;
    float fChoke = 0.0f;
    int32_t fChokeMode = 5;
    float fIntensity = 100.0f;
    std::unique_ptr<ChannelProcessMap> fOwnMap;
    ChannelProcessMap* fTargetMap = nullptr;
    // Clock wipe: start angle and span in 1/256 degree, softness.
    int32_t fClockStart = 0;
    int32_t fClockSpan = 0;
    int32_t fClockSoftness = 0;
    // The sector's run lists and exact edge coverage (square pixels only).
    std::unique_ptr<ClockWipeGeometry> fClockGeometry;
    // Lines and gradients: unit direction, origin, length; column centres.
    float fLineDir[2] = {1.0f, 0.0f};
    float fLineOrigin[2] = {0.0f, 0.0f};
    float fLineLength = 0.0f;
    std::vector<float> fColumnCentres;
    // Mixing.
    const XGWorld* fMixSource = nullptr;
    XGWorld* fMixRendered = nullptr;
    int32_t fMixAmount = 0;
};

class FilterPixelChoosers {
public:
    FilterPixelChoosers(Host* host, XGWorld* source, const PixelChooserSetup& setup);
    ~FilterPixelChoosers();

    // Draws the view of the mode into world; nothing when its bounds differ
    // from the source's.
    void Apply(XGWorld& world);

    PixelChooser* GetChooser(int32_t i) const { return i == 0 ? fRegion.get() : fMatte.get(); }
    int32_t GetCount() const { return 2; }
    int32_t GetMode() const { return fMode; }

private:
    std::unique_ptr<PixelChooser> fRegion;
    std::unique_ptr<PixelChooser> fMatte;
    XGWorld* fSource;
    int32_t fMode;
    float fIntensity;
};

KIV_END_DEPTH
