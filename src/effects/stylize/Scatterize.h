// "KIV Scatterize": the layer blown apart into its pixels.  Every visible
// pixel is thrown along one of 1001 seeded 3-D directions by "Amount"; the
// cloud is twisted about the horizontal axis by an angle running from "Left
// Twist" at the left edge to "Right Twist" at the right, and seen in
// perspective.  With "Motion Blur On" each pixel is a streak from where it
// is at the end of the shutter interval to where it is now, fading along
// its length; pixels in front of the picture plane are laid over what is
// drawn, the others under it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH

namespace KIVScatterizeFilterNS {

inline constexpr int32_t kScatterizeFilterId = 278;
inline constexpr int32_t kAmountId = 0x7A0068;
inline constexpr int32_t kRightTwistId = 0x7A0069;
inline constexpr int32_t kLeftTwistId = 0x7A006A;
inline constexpr int32_t kSeedId = 0x7A006E;
inline constexpr int32_t kMotionBlurId = 0x7A006F;
inline constexpr int32_t kShutterAngleId = 0x7A0070;
inline constexpr int32_t kRendererMixId = 0x7A0008;  // no control
inline constexpr int32_t kChooserApplyId = 0x610022;

// The motion values of one frame: now and at the end of the shutter
// interval, the seed and the renderer's own mix (0x7A0008 x 0.01).
struct ScatterizeParams {
    float amount = 1, right = 0, left = 0;
    float amountShutter = 1, rightShutter = 0, leftShutter = 0;
    int32_t seed = 1;
    float mix = 0;
};

// The 1001 seeded directions, scaled by the amounts: displacement now (x, y,
// z) and at the shutter's end, in rendered pixels.
struct ScatterTable {
    std::vector<float> x, y, z, xs, ys, zs;
};
ScatterTable BuildScatterTable(int32_t seed, float amount, float amountShutter, float scaleX, float scaleY);

class KIVScatterizeRenderer final : public BaseKIVDistortionRenderer {
public:
    KIVScatterizeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                          const ScatterizeParams& params);
    ~KIVScatterizeRenderer() override;

    // Fills the destination (which holds transparent black, or what the
    // streaks are laid under).  Throws std::bad_alloc when the working
    // tables cannot be allocated.
    void Render();
    void RenderRect(const Rect& rect, int32_t arg, KIVRenderLineSequence* job) override;
    bool IsIdle() const { return fIdle; }

private:
    // Calls visit(xs, ys, xc, yc, colour, z) for every drawn pixel of
    // columns x0..x1 - 1 of source row y, in order, from the row's random
    // state at x0; returns the state at x1.
    template <class Visit>
    uint32_t WalkColumns(int32_t y, int32_t x0, int32_t x1, uint32_t state, Visit&& visit) const;
    // Columns of a row whose streaks are looked up together.
    static constexpr int32_t kColumnRun = 32;

    ScatterizeParams fP;
    bool fIdle = false;
    std::array<float, 330> fShutterCos{}, fShutterSin{}, fShutterNegCos{}, fNowCos{}, fNowSin{}, fNowNegCos{};
    ScatterTable fTable;
    // Rows of the destination the streaks of each source row reach, and of
    // each run of kColumnRun columns of it (with the random state the run
    // starts from), row after row.
    std::vector<int32_t> fRowTop, fRowBottom;
    int32_t fRuns = 0;
    std::vector<int32_t> fRunTop, fRunBottom;
    std::vector<uint32_t> fRunState;
};

class KIVScatterizeFilter final : public KIVStylizeFilter {
public:
    KIVScatterizeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
    // The motion values of this frame: now, and at the shutter's end.
    ScatterizeParams ReadParams(const EffectFrame& frame);

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;

private:
    std::unique_ptr<PixWorld> fPreEffect;  // the scatter of the chosen pixels ("Pre-Effect", "Both")
    bool fPostEffect = false;
    Host* fHost = nullptr;  // of the frame being rendered
};

}  // namespace KIVScatterizeFilterNS
KIV_END_DEPTH
