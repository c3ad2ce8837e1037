// "KIV Vo. Vizazuzu": the frame repainted with a smooth gradient of its own
// colours.  The input's colours along the line from "Sample A" to "Sample
// B" make a gradient of 257 entries; one channel of a flow layer (or of the
// input) smoothed by two triangle blurs picks each pixel's entry.  The pixel
// chooser can be the flow, pull the flow toward either end outside the
// chosen pixels, or only blend the result.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/KeptFloatMap.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH

class Float32Map;

namespace VoVizazuzuFilterNS {

inline constexpr int32_t kVoVizazuzuFilterId = 277;
inline constexpr int32_t kFlowLayerId = 0x7A0071;
inline constexpr int32_t kFlowFromId = 0x7A0072;
inline constexpr int32_t kSmoothnessId = 0x7A0073;
inline constexpr int32_t kSampleAId = 0x7A0074;  // y 0x7A0075
inline constexpr int32_t kSampleBId = 0x7A0076;  // y 0x7A0077
inline constexpr int32_t kRevolveId = 0x7A0078;
inline constexpr int32_t kColorLoopId = 0x7A0079;
inline constexpr int32_t kApplyChooserId = 0x7A007A;

enum ChooserUse : int32_t { kFlow = 0, kFadeToA, kFadeToB, kBlend };

class VoVizazuzuRenderer final : public BaseKIVDistortionRenderer {
public:
    // flowWorld: where the flow is read (the flow layer or the input).
    VoVizazuzuRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map,
                       XGWorld* flowWorld = nullptr, KeptFloatMap* keep = nullptr);
    ~VoVizazuzuRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;
    // The flow map; on the way, the reading's bands sample what they can of
    // the gradient (BuildGradient samples what is left).
    void BuildFlowMap();
    void BuildGradient();
    // Every row shaded from the flow map and the gradient (both built), in
    // bands on the pool.
    void ShadeFrame();
    const Pixel& Entry(int32_t i) const { return fGradient[size_t(i)]; }
    // Entry i (0..256) as sampled from the input on its own.
    Pixel GradientEntry(int32_t i) const;
    // One pixel from a flow value (clamped to 0..1).
    Pixel Shade(float flow, int32_t row, int32_t column) const;
    // Shade for each of a row's flow values; weights: the chooser's weights
    // of the row, read only where they fade the flow.
    void ShadeRow(const float* flow, const int32_t* weights, Pixel* out, int32_t width) const;

private:
    // The next few gradient entries no thread has taken yet, sampled; false
    // when every entry has been taken.
    bool SampleGradientChunk();
    // Every gradient entry sampled, by this thread or by the others that
    // took them.
    void CompleteGradient();
    // The flow map; with shade, on the pool, each run of rows is shaded as
    // the map's blurs leave it, where they can (true: every row shaded).
    bool MakeFlowMap(bool shade);

    XGWorld* fFlowWorld;
    KeptFloatMap fOwnFlow;  // holds the flow map without a keeper
    KeptFloatMap* fKeep;
    std::optional<KeptFloatMap::Lease> fFlowLease;
    Float32Map* fFlowMap = nullptr;
    std::array<Pixel, 257> fGradient{};
    // The first gradient entry no thread has taken yet, and how many entries
    // are sampled.
    std::atomic<int32_t> fGradientTaken{0};
    std::atomic<int32_t> fGradientDone{0};
    // The walk from A to B the entries sample: the step of one entry, the
    // sample's radius, the period of a loop and its direction.
    float fStepX = 0, fStepY = 0, fSampleRadius = 0, fPeriod = 257.0f;
    bool fThereAndBack = false, fReversed = false;
    float fSmooth = 0, fAx = 0, fAy = 0, fBx = 0, fBy = 0, fRevolve = 0;
    int32_t fColorLoop = 0, fFlowFrom = 4, fApplyChooser = 0;
    bool fFlowFromChooser = false, fFadeFlow = false, fFadeToA = false;
    bool fLanes;  // the processor's wider lanes, chosen when the frame begins
};

class VoVizazuzuFilter final : public KIVStylizeFilter {
public:
    VoVizazuzuFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;

protected:
    // The chooser's map is kept for the flow even without a region.
    bool RunPixelChooser(PixWorld* source, PixWorld* output) override;
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;

private:
    KeptFloatMap fFlow;  // the flow map, kept from frame to frame
};

}  // namespace VoVizazuzuFilterNS
KIV_END_DEPTH
