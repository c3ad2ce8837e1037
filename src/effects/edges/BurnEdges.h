// "KIV Burn Edges": the layer's edges look burnt.  The alpha, blurred by the
// burn width and roughened by a noise texture, becomes a burn map; each
// pixel is recoloured from its map value: transparent outside, a rim that
// runs from Color 1 through Color 2 and 3 to Color 4 inwards, and the layer
// almost untouched deep inside.  "Burn Progression" moves the rim.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "platform/KernelPath.h"
#include "effects/edges/EdgeEffect.h"

KIV_BEGIN_DEPTH

class XGWorld;

namespace BurnEdgesFilterNS {

inline constexpr int32_t kBurnEdgesFilterId = 256;
inline constexpr int32_t kBurnWidthId = 0x92007D;
inline constexpr int32_t kDisappearingEdgeId = 0x92007E;
inline constexpr int32_t kColor1Id = 0x92007F;
inline constexpr int32_t kColor2Id = 0x920080;
inline constexpr int32_t kColor3Id = 0x920081;
inline constexpr int32_t kColor4Id = 0x920082;
inline constexpr int32_t kColorBlendId = 0x920083;
inline constexpr int32_t kProgressionId = 0x920084;
inline constexpr int32_t kTextureAmountId = 0x920085;
inline constexpr int32_t kGrainSizeId = 0x920086;
inline constexpr int32_t kIntensityId = 0x920087;
inline constexpr int32_t kBorderOptionsId = 0x920088;
inline constexpr int32_t kAddOriginalId = 0x920089;
inline constexpr int32_t kConformAlphaId = 0x92008A;
inline constexpr int32_t kFadeWidthId = 0x92008B;

using kivedges::kBorderMirror;
using kivedges::kBorderOpaque;
using kivedges::kBorderRepeat;
using kivedges::kBorderTransparent;

// The renderer's values, read from the parameters at the render time.
struct BurnEdgesParams : BaseGenericXYParams {
    BurnEdgesParams() = default;
    explicit BurnEdgesParams(Host& host) : BaseGenericXYParams(host) {}

    float burnWidth = 0.0f;
    int32_t disappearingEdge = 1;  // forced on without "Conform Alpha"
    float colourBlend = 1.0f;
    float progression = -0.3f;
    float textureAmount = 0.0f;
    float grain = 0.0f;
    float intensity = 1.0f;
    float inputWeight = 1.0f;
    int32_t borderOption = kBorderRepeat;
    int32_t highQuality = 0;
    // Color 1, Color 1, Color 2, Color 3, Color 4 (8-bit parameter colours).
    Pixel32 ramp[5] = {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}};
    bool conformAlpha = false;
    float fadeWidth = 0.0001f;
    float fadeScale = 10000.0f;

    // Reads the values from the key frame (null: leaves them) at its time.
    void Read(KeyFrame* keyFrame, bool highQualityRender);
    // The values of the parameters' defaults, with the host's scales.
    static BurnEdgesParams Defaults(Host& host, bool highQualityRender);
};

// The colour step of one pixel: input p, burn-map value v (0..255).
Pixel BurnPixel(const BurnEdgesParams& params, float sharpness, const Pixel& p, float v);

// The colour step of a row of count pixels, each as BurnPixel gives it.
using BurnRowFunction = void (*)(const BurnEdgesParams& params, float sharpness, const Pixel* in, const float* map,
                                 Pixel* out, int32_t count);
// The form of the active kernel path, or of one path (the portable one where
// that path has no form of its own).
BurnRowFunction FindBurnRow();
BurnRowFunction FindBurnRow(kivsimd::KernelPath path);

// The texture step of a row of count burn-map values: each value moved by
// the grain of its random word bits[x] (amplitude: the texture amount times
// the grain's square), weighted down near the burn's inner edge, and
// limited to 0..255.  One form a kernel path, all giving the same values.
using TextureRowFunction = void (*)(float* row, const uint32_t* bits, int32_t count, float progression,
                                    float amplitude);
TextureRowFunction FindTextureRow(kivsimd::KernelPath path);

// The burn pipeline on input and output of one size.  bandCount fixes the
// number of bands (0: the band renderer's choice); the texture is seeded by
// band, so its pattern follows the bands.
class BurnEdgesRenderer : public BaseRenderer {
public:
    BurnEdgesRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& input, XGWorld& output,
                      const BurnEdgesParams& params, int32_t bandCount = 0);
    ~BurnEdgesRenderer() override;
    // Runs every step; false when the host asked to stop.
    bool Render();
    const Float32Map* GetBurnMap() const { return fMap.get(); }

private:
    bool Stopped();
    void RunStep(int32_t step);
    // The grain map's two blurs with the colour step in one pool cycle, the
    // grain map then the burn map; false where that form is not taken (the
    // burn map is then as it was).  With soft, the soft edge's row pass
    // follows the colour step in that cycle and its column pass runs after
    // it; soft is then cleared (it stays set where the soft edge is still to
    // be made).
    bool GrainAndColour(float radius, bool& soft);
    void SoftAlphaRadii(float& rx, float& ry) const;
    void SoftAlpha();

    const XGWorld& fInput;
    XGWorld& fOutput;
    BurnEdgesParams fParams;
    int32_t fBandCount;
    std::unique_ptr<Float32Map> fMap;
};

class BurnEdgesFilter final : public KIVEdgeFilter {
public:
    BurnEdgesFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace BurnEdgesFilterNS
KIV_END_DEPTH
