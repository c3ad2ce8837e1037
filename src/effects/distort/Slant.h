// "KIV Slant" shears the picture sideways and scales it vertically about a
// horizontal floor line, as if it leaned over; "KIV Slant Matte" renders the
// same slanted shape as a flat matte of one colour (a cast shadow).  Both
// render with SlantRenderer.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH

namespace SlantFilterNS {

inline constexpr int32_t kSlantFilterId = 233;
inline constexpr int32_t kSlantId = 0x8E0029;
inline constexpr int32_t kFloorId = 0x8E002A;  // y 0x8E002B
inline constexpr int32_t kHeightId = 0x8E002C;
inline constexpr int32_t kMatteColorId = 0x8E002D;

class SlantRenderer final : public DistortRenderer {
public:
    SlantRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    // Height 0 clears the frame; the matte is always rendered; otherwise
    // "Undistort" 100 % copies.
    void Render(bool matte);
    void Render() { Render(false); }
    void RenderLine(int32_t line, int32_t arg) override;
    // At high quality, without the matte, the runs at either end of a row
    // whose boxes lie wholly outside the source are clear and left
    // unwritten.
    RowSpan RenderLineLeavingClear(int32_t line) override;

protected:
    // Each row is computed from its index and the settings alone.
    bool RowsAreIndependent() const override { return true; }

private:
    // A row; leaveClear leaves the clear runs at its ends unwritten.
    // Answers the columns written.
    RowSpan RenderRow(int32_t r, bool leaveClear);

    bool fMatte = false;
    Pixel fMatteColour{0, 0, 0, Channel(kWhite)};
    float fFloor = 0.0f, fShear = 0.0f, fInvHeight = 0.0f, fRx = 0.5f, fRy = 0.5f;
};

// The handles both effects show: "Slant" and "Height" around the frame
// centre.
void AddSlantHandles(ContainerOverlay& overlay);

class SlantFilter final : public KIVDistortFilter {
public:
    SlantFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace SlantFilterNS

namespace SlantMatteFilterNS {

inline constexpr int32_t kSlantMatteFilterId = 234;

class SlantMatteFilter final : public KIVDistortFilter {
public:
    SlantMatteFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace SlantMatteFilterNS

KIV_END_DEPTH
