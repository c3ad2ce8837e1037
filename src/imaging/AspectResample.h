// The fast resize of a world for three common size changes, with per-column
// tap tables and straight (not alpha-weighted) blends: a horizontal rescale
// at the same height, an exact halving both ways, and a vertical halving with
// a horizontal rescale.  Any other pair of sizes is refused (IsActive false)
// and the caller resamples another way.  Rows are rendered in bands; every
// band writes whole destination rows.
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/HostServices/HostDependent.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

enum : int32_t {
    kAspectHorizontal = 0,
    kAspectHalve2x2 = 1,
    kAspectHalveVertical = 2,
    kAspectNotApplicable = 3,
};

class AspectResample : public HostDependent, public SimpleMPRenderer {
public:
    AspectResample(Host* host, const XGWorld& source, XGWorld& destination, bool opaque);
    ~AspectResample() override;

    bool IsActive() const { return fActive; }
    int32_t GetMode() const { return fMode; }
    int32_t GetTapKind() const { return fTapKind; }
    // Renders every destination row.
    void Render();

    static int32_t ChooseMode(int32_t sw, int32_t sh, int32_t dw, int32_t dh);

    void RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence* job) override;
    void RenderRowHorizontal(int32_t row);
    void RenderRowHalve2x2(int32_t row);
    void RenderRowHalveVertical(int32_t row);

private:
    const XGWorld& fSource;
    XGWorld& fDestination;
    int32_t fWidth = 0;
    int32_t fLastColumn = 0;
    bool fActive = false;
    bool fUpsampling = false;
    std::vector<int32_t> fFirst, fW0, fW1, fW2, fW3;
    int32_t fTapKind = 2;
    bool fOpaque = false;
    int32_t fMode = kAspectNotApplicable;
    bool fDraft = false;
};

KIV_END_DEPTH
