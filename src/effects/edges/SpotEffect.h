// What the five spot effects of the "KIV Edges" category share: the spot
// group's rows (described with each effect's defaults), the spot of a frame
// read from the key frame, the on-screen spot widget and the tracker
// targets ("Apply" item 1 drives the chooser's "Point 1", 2..5 the four
// positions, 6 "Offset").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/edges/EdgeEffect.h"
#include "imaging/SpotShape.h"
#include "overlays/SpotShapeWidget.h"

KIV_BEGIN_DEPTH

class KeyFrame;

namespace kivedges {

// Described by the spot effects (a popup of kind 48, 0) without a row: it
// always reads 0.
inline constexpr int32_t kSpotHiddenPopupId = 0x92008C;

inline constexpr const char* kSpotTrackerItems = "None|PixelChooser|Position 1|Position 2|Position 3|Position 4|Offset";
int32_t SpotTrackerTarget(int32_t item);

// The rows of the spot group (group start, shape, four positions, the
// offset when the effect has it, border width, its position when the effect
// has it, angle, rotate about, corner rounding, group end) with the
// effect's defaults.
std::vector<kivparams::ParamDecl> SpotGroupDecls(const SpotShapeDefaults& defaults, bool withOffset,
                                                 bool withBorderPosition = true, bool withCornerRounding = true);

// The spot of a frame of width x height render pixels at the scales sx, sy
// (render to full-resolution pixels): positions (plus the offset, when the
// effect reads it) in full-resolution pixels, the angle in radians.
SpotShapeSettings ReadSpotShape(KeyFrame& keyFrame, int32_t width, int32_t height, float sx, float sy,
                                bool withOffset);

}  // namespace kivedges

class KIVSpotFilter : public KIVEdgeFilter {
public:
    KIVSpotFilter(const CatalogueRow& row, const Traits& traits, const SpotShapeDefaults& defaults);

    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    // The spot widget and its angle dial, with the border-width
    // (AddsBorderHandle) and corner-rounding (AddsCornerHandle) ovals.
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t GetPopupText(std::string& text) override;

protected:
    // The render of an effect whose renderer reads its params from the key
    // frame: Params(host).Read(key frame, width, height), then
    // Renderer(host, key frame, source, output, params).Render().
    template <class Params, class Renderer>
    int32_t RenderSpot(EffectFrame& frame) {
        if (!frame.keyFrame) {
            frame.source.CopyTo(frame.output);
            return 0;
        }
        Params params = frame.host ? Params(*frame.host) : Params();
        params.Read(*frame.keyFrame, frame.Width(), frame.Height());
        Renderer(frame.host, frame.keyFrame, frame.source, frame.output, params).Render();
        return HostWantsStop() ? kShellErrCancelled : 0;
    }

    virtual bool AddsCornerHandle() { return true; }
    virtual bool AddsBorderHandle() { return true; }
    // Further handles of the effect, anchored at the spot's centre
    // (fractions of the layer).
    virtual void AddEffectHandles(ContainerOverlay& container, OverlayPoint centre) {
        (void)container;
        (void)centre;
    }

private:
    SpotShapeDefaults fDefaults;
};

KIV_END_DEPTH
