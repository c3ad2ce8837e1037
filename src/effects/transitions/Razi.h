// "KIV Razi": the outgoing picture opens like a pair of toothed jaws.  A line
// through "Center", turned by "Rotation", parts the frame into two jaws with
// a row of teeth each ("Spikes", "RoboJaw" or "Block"); at 0 % the teeth
// interlock across the line, and as Percent Done grows the jaws move apart
// and the widening gap between them becomes transparent.  Only alpha
// changes.
#pragma once
#include <cstdint>
#include <vector>

#include "effects/transitions/PatternWipe.h"

KIV_BEGIN_DEPTH
namespace RaziFilterNS {

inline constexpr int32_t kRaziFilterId = 296;

inline constexpr int32_t kCenterId = 0x710001;
inline constexpr int32_t kRotationId = 0x710090;
inline constexpr int32_t kHeightId = 0x8E00AA;  // percent slider: a fraction of the frame width
inline constexpr int32_t kWidthId = 0x8E00AB;   // percent of the frame width
inline constexpr int32_t kTransitionTypeId = 0x8E00AC;

enum RaziShape : int32_t { kSpikes = 0, kRoboJaw = 1, kBlock = 2 };

struct RaziValues {
    float percent = 0.0f;  // 0..1
    float centerX = 0.5f, centerY = 0.5f;
    float rotation = 0.0f;  // degrees
    float height = 0.125f;
    float width = 10.0f;
    int32_t shape = kSpikes;
};

// The frame's geometry in scaled units.
struct RaziSetup {
    float frameW = 0, frameH = 0;
    float centerX = 0, centerY = 0;
    float extent = 1;
    float toothW = 1, toothH = 0;
    float reach = 0;
    float offset = 0;  // the tips' distance from the line (negative while they interlock)
    float slope = 0;
    float edge = 1, invEdge = 1;
    double m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    bool untouched = false;
    bool allRevealed = false;
    int32_t shape = kSpikes;
    float sx = 1, sy = 1;
    // Unrotated Spikes jaws on the AVX-512 rows: v is the column's own
    // offset (a tooth more where the row's u is below 0), so each column's
    // gap to its tooth's edge is made once a frame, for rows with u at or
    // above 0 ([0]) and below it ([1]); empty for other jaws and processors.
    std::vector<float> uprightGaps[2];
};

// "Width" below 2 counts as 2; a shape outside the list counts as Spikes.
RaziSetup PrepareRazi(const RaziValues& values, int32_t width, int32_t height, float sx, float sy);
// One row (the setup neither untouched nor all revealed): by spans where the
// columns lie at exact multiples of sx, else pixel by pixel.
void RaziRow(const RaziSetup& setup, const Pixel* in, Pixel* out, int32_t width, int32_t row);
// The same row pixel by pixel (the definition the span form keeps to).
void RaziRowPlain(const RaziSetup& setup, const Pixel* in, Pixel* out, int32_t width, int32_t row);

class RaziFilter final : public kivtrans::PatternWipeFilter {
public:
    RaziFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;

protected:
    void RenderWipe(PixWorld& source, XGWorld& target, float p) override;
    bool CancelsAfterShadow() override { return false; }
    int32_t CenterId() override { return kCenterId; }
};

}  // namespace RaziFilterNS
KIV_END_DEPTH
