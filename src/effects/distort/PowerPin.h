// "KIV Power Pin": pins the whole source frame into the four-cornered shape
// of four corner points, between an affine-looking and a true perspective
// placement; with "Unstretch" it pulls the area inside the corners out to
// fill the frame instead.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace PowerPinFilterNS {

inline constexpr int32_t kPowerPinFilterId = 231;
inline constexpr int32_t kTopLeftId = 0x8E004D;
inline constexpr int32_t kTopRightId = 0x8E004F;
inline constexpr int32_t kBottomLeftId = 0x8E0051;
inline constexpr int32_t kBottomRightId = 0x8E0053;
inline constexpr int32_t kPerspectiveId = 0x8E0055;
inline constexpr int32_t kUnstretchId = 0x8E0056;
inline constexpr int32_t kExpandOutputId = 0x8E0057;

struct PinPoint {
    double x = 0.0, y = 0.0;
};

// Corner q moved one unit beyond the line through p and r.
PinPoint MoveCornerAcrossDiagonal(PinPoint p, PinPoint q, PinPoint r);

// One edge of the pinned shape: nx x + ny y + c is the signed distance to it,
// negative inside a normally oriented shape; a set flip negates it.
struct PinEdge {
    float nx = 0.0f, ny = 0.0f, c = 0.0f, length = 0.0f;
    int16_t flip = 0;
    float Distance(float x, float y) const {
        const float d = nx * x + ny * y + c;
        return flip ? -d : d;
    }
};

class PowerPinRenderer final : public DistortRenderer {
public:
    PowerPinRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map,
                     int32_t originX = 0, int32_t originY = 0);
    // Unstretch mode copies at "Undistort" 100 %; pin mode always renders.
    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

    // The edges top, right, bottom, left.
    const PinEdge& Edge(int32_t i) const { return fEdges[i]; }

protected:
    // Each row is computed from its index and the settings alone.
    bool RowsAreIndependent() const override { return true; }

private:
    void BuildEdges(const PinPoint corners[4]);
    void PinnedPixel(int32_t c, int32_t r, const int32_t* mapRow, Pixel& out) const;
    void UnstretchedPixel(int32_t c, int32_t r, const int32_t* mapRow, Pixel& out) const;

    bool fUnstretch = false, fMix = false;
    int32_t fOriginX, fOriginY;
    PinPoint fTL, fTRd, fBLd, fBRd;  // unstretch: TL and the differences TR - TL, BL - TL, BR - TR
    PinEdge fEdges[4];
};

class PowerPinFilter final : public KIVDistortFilter {
public:
    PowerPinFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace PowerPinFilterNS
KIV_END_DEPTH
