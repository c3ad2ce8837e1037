// "KIV Emboss": a stamped, raised look.  Every output pixel is the
// difference of two source samples a short way apart along "Direction"
// ("Relief" pixels), times "Contrast", added to a background colour (a flat
// colour, the pixels of another layer, or nothing, with alpha taken from
// the result).  Chosen channels can keep the source; the pixel chooser can
// reduce the relief per pixel or only limit the blend.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH

namespace EmbossFilterNS {

inline constexpr int32_t kEmbossFilterId = 273;
inline constexpr int32_t kChannelsId = 0x7A0089;
inline constexpr int32_t kDirectionId = 0x7A0088;
inline constexpr int32_t kReliefId = 0x7A008A;
inline constexpr int32_t kContrastId = 0x7A008B;
inline constexpr int32_t kBackgroundId = 0x7A0090;
inline constexpr int32_t kBackgroundColorId = 0x7A008D;
inline constexpr int32_t kBackgroundLayerId = 0x7A008E;
inline constexpr int32_t kRoughLookId = 0x7A008F;
inline constexpr int32_t kApplyChooserId = 0x7A0086;
inline constexpr int32_t kChooserReliefId = 0x7A0091;

enum Channels : int32_t { kRGBObsolete = 0, kRGB, kRed, kGreen, kBlue, kOffObsolete };
enum Background : int32_t { kBackgroundColor = 0, kBackgroundLayer, kBackgroundTransparent };
enum ChooserUse : int32_t { kBlend = 0, kRelief, kReliefAndBlend };

// One index reflected once at each edge (-i below 0, 2n - 2 - i past the
// end), then held inside 0..n - 1 (an offset larger than the image).
inline int32_t ReflectOnce(int32_t i, int32_t n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * n - 2 - i;
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

class EmbossRenderer final : public BaseKIVDistortionRenderer {
public:
    // map: the chooser's map when it reduces the relief; background: the
    // world whose pixels give the background colour ("Layer"), or null.
    EmbossRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map,
                   XGWorld* background = nullptr);
    ~EmbossRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

    bool CopiesOnly() const { return fCopyOnly; }
    // For tests: every pixel through the per-pixel form, the definition
    // the row kernels are checked against.
    void UsePixelForm(bool on) { fPixelForm = on; }
    float OffsetX() const { return fDx; }
    float OffsetY() const { return fDy; }

private:
    // The relief reduction of a chooser weight (0..1024): the factor of
    // the offsets.
    float ChooserFactor(int32_t weight) const;
    struct RowCache;
    template <bool kBilinear, bool kChooser>
    void RenderRowOf(int32_t y, RowCache* cache);

    float fAngle = 0, fRelief = 0, fContrast = 0, fMix = 0, fDx = 0, fDy = 0;
    int32_t fChannels = kRGB;
    bool fCopyOnly = false;
    bool fPixelForm = false;
    float fBackground[3] = {0, 0, 0};  // red, green, blue, 0..1
    XGWorld* fBackgroundWorld;
    bool fRough = false;
    float fChooserRelief = 0;
    int32_t fBackgroundMode = kBackgroundColor;
    bool fTransparentAlpha = false;
    // Column indices of the samples without the chooser: P at cP0 / cP1,
    // N at cN0 / cN1 (bilinear neighbours), reflected at the edges.
    std::vector<int32_t> fColP0, fColP1, fColN0, fColN1;
    // This render's number, which tells the threads' converted rows of one
    // render from another's (0 before the render).
    uint64_t fRenderSerial = 0;
    float fFx = 0, fFy = 0;
    int32_t fNx = 0, fNy = 0, fSx = 0, fSy = 0;
};

class EmbossFilter final : public KIVStylizeFilter {
public:
    EmbossFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace EmbossFilterNS
KIV_END_DEPTH
