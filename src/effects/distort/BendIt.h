// "KIV Bend It": takes the straight strip of the picture from "Start" to
// "End" (as wide as its length divided by pi on each side) and bends it into
// a circular arc, like bending a ruler; "Bend" 100 % curls the strip's
// length into a half circle.  What lies before the start can stay, vanish,
// bend the other way or mirror.  The effect has no pixel chooser and no
// "Undistort"; everything outside the strip is clear.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace BendItFilterNS {

inline constexpr int32_t kBendItFilterId = 203;
inline constexpr int32_t kStartId = 0x890001;  // y 0x890002
inline constexpr int32_t kEndId = 0x890003;    // y 0x890004
inline constexpr int32_t kBendId = 0x890005;
inline constexpr int32_t kPrestartId = 0x890006;
inline constexpr int32_t kDistortId = 0x890007;

class BendItRenderer final : public DistortRenderer {
public:
    BendItRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination);
    // Clears the output, then bends the strip into it (nothing more when
    // Start and End coincide).
    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

private:
    bool Bent(float s, float n, Pixel& out) const;

    bool fEmpty = false, fExtended = false;
    int32_t fPrestart = 2;
    float fBend = 0, fSx = 0, fSy = 0, fL = 0, fUx = 1, fUy = 0, fR = 0, fAbsR = 0, fHalfWidth = 0;
};

class BendItFilter final : public KIVDistortFilter {
public:
    BendItFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace BendItFilterNS
KIV_END_DEPTH
