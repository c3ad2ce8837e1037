// "KIV Wiggle Edges": the outline of the layer's matte crawls over time.
// The alpha, as a float map, gets a grid of small random bumps that swing
// with time near the edge level; the disturbed, smoothed map's contour is
// drawn as a centre stroke between two outer strokes, laid on top of or
// behind the layer by an apply mode, and can fill or key the layer along the
// contour.  The output changes with time at constant parameters.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/edges/EdgeEffect.h"

KIV_BEGIN_DEPTH

class ApplyModeCompositor;
class ChannelProcessMap;
class KeptWorld;
class PixWorld;
class XGWorld;

namespace WiggleEdgesFilterNS {

inline constexpr int32_t kWiggleEdgesFilterId = 264;
inline constexpr int32_t kAmplitudeId = 0x920054;
inline constexpr int32_t kLineWidthId = 0x920055;
inline constexpr int32_t kFrequencyId = 0x920056;
inline constexpr int32_t kEdgeOffsetId = 0x920057;
inline constexpr int32_t kSensitivityId = 0x920058;
inline constexpr int32_t kCenterColorId = 0x920059;
inline constexpr int32_t kOuterColorId = 0x92005A;
inline constexpr int32_t kCenterOpacityId = 0x92005B;
inline constexpr int32_t kOuterOpacityId = 0x92005C;
inline constexpr int32_t kCompositeOrderId = 0x92005D;
inline constexpr int32_t kLineKeyId = 0x92005E;
inline constexpr int32_t kAreaKeyId = 0x92005F;
inline constexpr int32_t kAreaFillId = 0x920060;
inline constexpr int32_t kBorderOptionsId = 0x920061;
inline constexpr int32_t kSpeedId = 0x920062;
inline constexpr int32_t kFreezeId = 0x920063;
inline constexpr int32_t kCycleId = 0x920064;
inline constexpr int32_t kSourceOpacityId = 0x920065;
inline constexpr int32_t kShowMapId = 0x920066;
// Described without a row: the map's channel (3, alpha).
inline constexpr int32_t kMapChannelId = 0x84002D;

// The compositor code of an "Apply Mode" item: the two soft dissolves (19,
// 20) are codes 33 and 34, the items after them move down by 2.
int32_t WiggleApplyMode(int32_t item);

struct WiggleEdgesParams : BaseGenericXYParams {
    WiggleEdgesParams() = default;
    explicit WiggleEdgesParams(Host& host) : BaseGenericXYParams(host) {}

    // Reads the parameters for an output of width x height.
    void Read(KeyFrame& keyFrame, int32_t width, int32_t height, bool highQuality);

    float edgeLevel = 0.5f;
    float cellSize = 1.0f;
    float amplitude = 0.0f;
    float speedHz = 1.0f;
    float lineWidth = 0.0f;
    Pixel32 centerColor{0, 0, 0, 255};
    Pixel32 outerColor{0, 0, 0, 255};
    float centerOpacity = 1.0f, outerOpacity = 1.0f, sourceOpacity = 1.0f;
    int32_t composite = 0;
    int32_t applyMode = 0;
    int32_t lineKey = 0, areaKey = 0, fill = 0;
    float freeze = 0.0f;
    int32_t layerBorder = kivedges::kBorderRepeat;
    float timeSec = 0.0f;
    float timeRaw = 0.0f;
    float lineLevel = 0.5f;
    float splatLevel = 0.0f;
    float softness = 0.04f;
    float freqJitter = 0.0f;
    int32_t highQuality = 0;
    float mapBlur = 0.0f;
    float waveBlur = 0.0f;
    int32_t seed = 0;
    bool showMap = false;
    int32_t channel = 3;
    const ChannelProcessMap* chooserMap = nullptr;
};

class WiggleEdgesRenderer : public BaseRenderer {
public:
    WiggleEdgesRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                        const WiggleEdgesParams& params, int32_t bandCount = 0);
    ~WiggleEdgesRenderer() override;
    // The whole pipeline; false when the host asked to stop.  A map or a
    // working world that cannot be allocated throws 4.
    bool Render();
    const Float32Map* GetMap() const { return fMap.get(); }
    // Test hook: false runs the lines, the line pass, the compositor and the
    // final keying each as a pass of its own over the whole frame, as they
    // always run where the compositor needs its whole-world passes or source
    // and output differ in size.
    void SetLinesInRows(bool on) { fLinesInRows = on; }

private:
    friend class WiggleEdgesPass;
    bool Stopped() const;
    void MakeWiggleMap();
    void BlurMap(float rx, float ry, bool twice);
    // The trace line each map blur prints on standard output.
    static void TraceMapBlur(float rx, float ry, bool twice);
    void RunPass(int32_t mode, const XGWorld& source);
    // The steps after the lines on each row in turn, in slices of rows on
    // the pool: the lines (drawLines), the line pass, the compositor's row
    // steps (when given) and the final keying.
    void RunLineRows(bool drawLines, const ApplyModeCompositor* compositor);

    const XGWorld& fSource;
    XGWorld& fOutput;
    WiggleEdgesParams fParams;
    int32_t fBandCount;
    bool fLinesInRows = true;
    std::unique_ptr<Float32Map> fMap;
    // The lines before the source pass, for the final keying (a kept world:
    // written in full before it is read).
    std::unique_ptr<KeptWorld> fLineCopy;
    // The compositor's two layers while the line pass writes them.
    PixWorld* fSourceCopy = nullptr;
    PixWorld* fLineLayer = nullptr;
};

class WiggleEdgesFilter final : public KIVEdgeFilter {
public:
    WiggleEdgesFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace WiggleEdgesFilterNS
KIV_END_DEPTH
