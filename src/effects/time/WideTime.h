// "KIV Wide Time": neighbouring frames of the layer blended into the current
// one.  The layer is checked out from "Backward Steps" steps before to
// "Forward Steps" steps after the current time, one step being a frame at
// "Frame Rate", and the frames are averaged, alpha-weighted, with a tent
// weight that peaks in the middle of the run.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH

class LayerCheckout;

namespace WideTimeFilterNS {

inline constexpr int32_t kWideTimeFilterId = 293;
inline constexpr int32_t kForwardStepsId = 0x940005;
inline constexpr int32_t kBackwardStepsId = 0x940006;
inline constexpr int32_t kFrameRateId = 0x940007;
inline constexpr int32_t kMotionBlurModeId = 0x940008;

// "Geometric Motion Blur" items (the mode has no control: "Switched Off").
enum MotionBlurMode : int32_t { kCompensate = 0, kSwitchedOff = 1, kPreferenceSettings = 2 };

inline constexpr const char* kCompensateMessage =
    "Motionblur must be enabled for this layer in order to compensate the geometric motionblur";

// Tent weights of a run of count frames: weight of frame j (0-based) as the
// share of the frame's alpha it adds (0.5, 1, 0.5 x 0.75 / 127.5 for three).
std::vector<float> TentWeights(int32_t count);

// The running alpha-weighted sums of the frames: blue, green, red and alpha
// per pixel, on the 0..255 scale at either depth.
// Up to this many frames are held at once and averaged in one pass; more are
// added one at a time through the sums.
inline constexpr int32_t kOnePassFrames = 16;

struct TimeBlurParams {
    // 0 first frame, 1 further frame, 2 write the result (through `sums`,
    // one frame a pass); 3 every frame of `frames` by its weight of
    // `weights` and the result, in one pass with no sums kept (the same
    // arithmetic in the same order, so the same pixels).
    int32_t phase = 0;
    float weight = 0;  // of the frame being added
    int32_t count = 1;
    std::vector<float> sums;
    std::vector<const XGWorld*> frames;
    std::vector<float> weights;
};

class TimeBlurRenderer final : public BaseKIVRenderer {
public:
    // source: the frame added (phases 0, 1); destination: written in phases
    // 2 and 3.
    TimeBlurRenderer(Host* host, XGWorld* source, XGWorld* destination, TimeBlurParams& params);
    void Run();
    void RenderLine(int32_t line, int32_t arg) override;

private:
    TimeBlurParams& fParams;
    bool fPlainWeights = true;  // one pass: every weight finite, none negative
};

class WideTimeFilter final : public KIVStylizeFilter {
public:
    WideTimeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

private:
    // Checks the layer out at host time `time` into holder; 0 and the
    // world, or the status to return: the shell's error, 4 when nothing was
    // checked out, 512 for a frame of another size.
    int32_t CheckOutFrame(std::unique_ptr<LayerCheckout>& holder, int32_t time, const XGWorld& like,
                          XGWorld*& world);

    XGWorld* fCurrentFrame = nullptr;  // the render's own input
};

}  // namespace WideTimeFilterNS
KIV_END_DEPTH
