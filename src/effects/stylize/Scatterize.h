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
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/MultiProcessing/SharedRanges.h"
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
    // One pixel's streak: from (xs, ys) at the shutter's end to (xc, yc)
    // now, z its depth now.
    struct Streak {
        float xs, ys, xc, yc, z;
        Pixel colour;
    };
    // The destination rows a pixel's streak may cover, held to -1 .. the
    // destination's height (top above bottom: none).
    struct RowSpan {
        int16_t top, bottom;
    };
    // The streak of pixel p at column x of a row yc below the centre, for
    // the random state after its step; false when it draws nothing.
    bool StreakOf(int32_t x, float yc, const Pixel& p, uint32_t state, Streak& s) const;
    // Calls visit(x, streak) for every drawn pixel of columns x0..x1 - 1 of
    // source row y, in order, from the row's random state at x0; returns
    // the state at x1.
    template <class Visit>
    uint32_t WalkColumns(int32_t y, int32_t x0, int32_t x1, uint32_t state, Visit&& visit) const;
    // Finds the rows the streaks of source rows top .. bottom - 1 reach.
    void MeasureRows(int32_t top, int32_t bottom);
    // Draws, clipped to destination rows top .. bottom - 1, every streak
    // that reaches them, in the full pass's order.
    void DrawRows(int32_t top, int32_t bottom);
    // Columns of a row whose streaks are looked up together.
    static constexpr int32_t kColumnRun = 32;
    // Rows a band takes at a time when bands share their rows: source rows
    // measured, and destination rows drawn (from the largest piece down to
    // the least as the rows run out).
    static constexpr int32_t kSourcePiece = 8;
    static constexpr int32_t kRowPiece = 64;
    static constexpr int32_t kLeastRowPiece = 8;

    ScatterizeParams fP;
    bool fIdle = false;
    std::array<float, 330> fShutterCos{}, fShutterSin{}, fShutterNegCos{}, fNowCos{}, fNowSin{}, fNowNegCos{};
    ScatterTable fTable;
    // The destination's width, half width, half height and 1 / width.
    float fWidthF = 1, fHalfWidth = 0.5f, fHalfHeight = 0.5f, fInvWidth = 1;
    // Rows of the destination the streaks of each source row reach, and of
    // each run of kColumnRun columns of it (with the random state the run
    // starts from), row after row.
    std::vector<int32_t> fRowTop, fRowBottom;
    int32_t fRuns = 0;
    std::vector<int32_t> fRunTop, fRunBottom;
    std::vector<uint32_t> fRunState;
    // With bands on the pool: each source pixel's rows (so that a band
    // passes the pixels whose streaks miss its rows without working them
    // out), and the bands' rows, which a band that is done early shares.
    std::unique_ptr<RowSpan[]> fSpans;
    SharedRanges fShared;
    std::atomic<int32_t> fRowsLeft{0};  // destination rows no band has taken yet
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
