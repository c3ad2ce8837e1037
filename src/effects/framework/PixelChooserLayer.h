// The pixel-chooser layer of the effect shell.
//
// AEPixelChooserFilter gives an effect the pixel chooser: every frame it
// turns the chooser's parameter group ("PixelChooser", "PC Region", "PC
// Matte") into the values the chooser engine reads from a key frame, runs the
// chooser pass before the effect renders and keeps the mix map through which
// the effect mixes its result with the source afterwards.
//
//     if (ApplyPixelChooser(source, output, false)) return GetStatus();
//     ... render source into output ...
//     MixChooserResult(*source, *output);
//
// The mix map belongs to one frame: each pass decides afresh whether there is
// one, a map of another size is remade, and while the chooser is off no map
// from an earlier frame is mixed through.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"
#include "params/FrameworkIds.h"
#include "shell/FilterShell.h"
#include "tracking/AEMotionTrackerFilter.h"

KIV_BEGIN_DEPTH

class AEControl;
class ChannelProcessMap;
class Host;
class KeyFrame;
class LayerCheckout;
class XGWorld;


// Option bits of the layer.
enum : uint32_t {
    kPCOptionAlwaysApplies = 0x8,
    kPCOptionNoBlurChoke = 0x20,
    kPCOptionCentredCustom = 0x100,
    kPCOptionApplyPopup = 0x4000,
    kPCOptionApplyPopup2 = 0x10000,
};

// The group's values for one frame as the controls give them; a control the
// effect lacks keeps the value given here.
struct ChooserGroupValues {
    float intensity = 100.0f;
    int32_t applyItem = 0;
    int32_t engineShape = 0;        // MapChooserShape of the Shape item
    float point1[2] = {0.5f, 0.5f}; // x, y fractions
    float point2[2] = {1.0f, 1.0f};
    float from = 0.0f;              // percent
    float to = 0.0f;
    bool hasTo = false;
    float blend = 0.0f;
    float stretch = 0.0f;
    float scale = 100.0f;           // percent
    bool showWidget = false;
    bool reverse = false;
    int32_t modeItem = 0;
    float centre[2] = {0.5f, 0.5f}; // the effect's centre point (custom shape with option 0x100)
    int32_t channelItem = 0;
    int32_t typeItem = 0;
    bool invert = false;
    uint32_t colour = 0xFFFFFFFFu;
    float black = 0.0f;             // "Black/Threshold/From"
    float white = 0.0f;             // "White/To"
    float softness = 0.0f;          // "Matte Softness"
    bool hasBlur = false;
    float blur = 0.0f;
    bool hasChoke = false;
    float choke = 0.0f;
};

// The region's half width and half height written by a translation.
struct ChooserHalfSize {
    float width = 0.0f;
    float height = 0.0f;
};

// The spline editor of the host adapter, which supplies the custom region.
class ChooserSplineSource {
public:
    virtual ~ChooserSplineSource() = default;
    virtual bool IsActive() = 0;
    // Writes the spline points into the key frame.
    virtual void WriteShape(KeyFrame& keyFrame) = 0;
};

// Writes the group's values into the key frame under the engine's ids.
// spline is the installed spline editor or null.
void TranslateChooserGroup(const ChooserGroupValues& values, uint32_t options, ChooserSplineSource* spline,
                           KeyFrame& keyFrame, ChooserHalfSize& half);

// Adds the group's descriptions (its rows, the described ids without a row
// and, withCurve, the response-curve group) for every id the table does not
// describe yet: an earlier description of an id stands.
void DescribeChooserParams(ParamDescriptionTable& table, bool withCurve);

// Preset mapping of the Shape popup.
int32_t MapChooserShapeToPreset(int32_t value, uint32_t options);
int32_t MapChooserShapeFromPreset(int32_t value, uint32_t options);

// The chooser layer stands on the tracker layer, which every effect carries.
class AEPixelChooserFilter : public AEMotionTrackerFilter {
public:
    AEPixelChooserFilter(int32_t filterId, uint32_t options);
    ~AEPixelChooserFilter() override;

    bool HasPresetValueMap(int32_t id) override { return id == kPCShapeId || id == kPCLegacyShapeId; }
    int32_t MapValueToPreset(int32_t value) override { return MapChooserShapeToPreset(value, fOptions); }
    int32_t MapValueFromPreset(int32_t value) override { return MapChooserShapeFromPreset(value, fOptions); }
    bool UsesPixelChooser() override { return ChooserEnabled(); }
    bool HostParamQuery(int32_t id) override;
    // The group's descriptions (unless DescribesChooserParams answers false),
    // then the tracker layer's.
    bool DescribeParams(ParamDescriptionTable& table) override;
    // The Previous Preset and Next Preset buttons; other rows go to the
    // tracker layer.
    AEControl* CreateCustomControl(int32_t index, const ParamTableRow* row) override;
    // The tracker group's supervision, then the chooser group's.
    int32_t HandleUserChangedSupervisorParameter() override { return UpdateChooserParamsUI(false); }
    // Drops the generic handles of Point 1 and Point 2, which the region's
    // own handles replace (on Premiere hosts only while those show).
    void PrepareOverlay(void* widget) override;
    int32_t DoLayerEvent(EventExtra* event) override { return DoPixelChooserEvent(event); }
    // The region's handles in the viewer; 512 without an event.  Events go
    // to the tracker layer while the chooser is off or its widget hidden.
    int32_t DoPixelChooserEvent(EventExtra* event) override;

    // ---- the layer's own operations ----
    // Keeps the group's controls consistent with Mode, Shape, Channel and
    // Type: queues the enable, disable and rename of every group row for the
    // end of the UI update.  force treats the chooser as on.  Answers 0; with
    // no effect reference or without the parameter utility suite nothing is
    // queued.
    virtual int32_t UpdateChooserParamsUI(bool force);
    virtual bool UsesChooserIds() { return false; }
    virtual bool ChooserAlwaysApplies() { return (fOptions & kPCOptionAlwaysApplies) != 0; }
    virtual bool HasChooserCurve() { return false; }
    virtual int32_t MapChooserShape(int32_t item);
    virtual void SetSplineChooser(ChooserSplineSource* spline) { fSpline = spline; }
    virtual bool DescribesChooserParams() { return true; }
    // Whether the effect takes a drawn spline mask as its "Custom" region.
    virtual bool SupportsSplineMasks() { return true; }
    // Whether the effect's chooser group has the old ids (Shape 955, mode 986).
    bool UsesLegacyChooserIds() const { return GetParamIndex(kPCLegacyShapeId) != -1; }
    virtual bool ChooserEnabled() { return true; }
    virtual bool IsChooserOn();
    // The frame translation into a key frame; a track driving "Point 1"
    // then moves the region (ApplyTrackingToKeyFrame).
    virtual void WriteChooserKeyFrame(KeyFrame& keyFrame);
    // The tracker layer's driven points, then the region follows the track
    // driving "Point 1": the centre blended by "Tracker Auto-Man", a box
    // (shapes 1-4) or line (8, 9) moved whole, a custom spline shifted (11).
    void ApplyTrackingToKeyFrame(KeyFrame* keyFrame) override;
    // Control index of the effect's centre point (custom shape with option
    // 0x100); -1 without one.
    virtual int32_t GetCenterParamIndex() { return -1; }
    // Marks Shape, Channel and Type (and Curve Shape with the curve group)
    // supervised, so that their changes reach
    // HandleUserChangedSupervisorParameter.  The end of BuildControls.
    virtual void SuperviseChooserParams();

    // The chooser pass before an effect's render, with the current host or
    // with the given one.  True when it drew into the output (the effect is
    // then skipped).
    bool ApplyPixelChooser(PixWorld* source, PixWorld* output, bool forceMap);
    bool ApplyPixelChooser(Host* host, XGWorld& source, XGWorld& output, bool forceMap);
    // Mixes rendered towards source through this frame's mix map; nothing
    // when the last pass left no map.
    void MixChooserResult(const XGWorld& source, XGWorld& rendered);
    // The mix map of the last pass, or null.
    ChannelProcessMap* GetChooserMixMap() const { return fMixMapFresh ? fMixMap.get() : nullptr; }

    bool IsChooserOff();
    // The curve step of the pass: the mix map's weights through the "Curve
    // Shape" response curve, blended with the identity by "Curve Amount" /
    // 100.  Nothing without a map.
    void ApplyChooserCurve();
    // Whether the effect has the curve group and "PC Curve On" is on.
    bool ChooserCurveOn();
    // Whether the region's handles show: the chooser enabled and on (or
    // always applying), "Show Shape Widget" on, no tracker overlay and no
    // spline region.
    bool ChooserWidgetShown();
    // The "PC Layer" world when a layer is connected, else world.
    XGWorld& GetMatteLayerWorld(XGWorld& world);
    // Ends the frame's matte-layer checkout.
    void ReleaseMatteLayer();
    // The group's values as the controls give them now.
    ChooserGroupValues ReadChooserGroup();

    uint32_t GetChooserOptions() const { return fOptions; }
    const ChooserHalfSize& GetRegionHalfSize() const { return fHalf; }

private:
    bool HasControl(int32_t id) const { return GetParamIndex(id) != -1; }

    uint32_t fOptions;
    std::unique_ptr<ChannelProcessMap> fMixMap;
    bool fMixMapFresh = false;
    ChooserSplineSource* fSpline = nullptr;
    std::unique_ptr<LayerCheckout> fMatteCheckout;
    ChooserHalfSize fHalf;
};

KIV_END_DEPTH
