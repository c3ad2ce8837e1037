#include "effects/stylize/HeightFieldRenderer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/stylize/StylizeSupport.h"
#include "helpers/HeightMapShading.h"

KIV_BEGIN_DEPTH

namespace {

// Every value of the kept map is written in every render that takes it, so
// what the last one left never shows.
constexpr size_t kKeptMapValues = size_t(16) << 20;
std::mutex gKeptMapLock;
std::unique_ptr<Float32Map> gKeptMap;

}  // namespace

std::unique_ptr<Float32Map> TakeKeptHeightMap(Host* host, int32_t rows, int32_t columns) {
    {
        const std::lock_guard<std::mutex> lock(gKeptMapLock);
        if (gKeptMap && gKeptMap->GetRows() == rows && gKeptMap->GetColumns() == columns) return std::move(gKeptMap);
    }
    return std::make_unique<Float32Map>(host, rows, columns, false);
}

void KeepHeightMap(std::unique_ptr<Float32Map> map) {
    if (!map || size_t(map->GetRows()) * size_t(map->GetColumns()) > kKeptMapValues) return;
    const std::lock_guard<std::mutex> lock(gKeptMapLock);
    map.swap(gKeptMap);  // the map kept before is freed after the lock
}

namespace {

constexpr float kInv255 = 0.003921569f;

// Rows a band shades at a time when the bands share their rows.
constexpr int32_t kShadePiece = 4;

class ShadePass final : public BaseGenericXYPass {
public:
    ShadePass(Host* host, XGWorld& output, const HeightFieldRenderer& r, const HeightMapShader& shader,
              const LightShader& light)
        : BaseGenericXYPass(host, nullptr, &output), fR(r), fShader(shader), fLight(light) {}
    // Bands of the process's split (bandCount wanted over the rows) that
    // share their rows: each goes down its own a few rows at a time, and one
    // that is done takes the back half of the largest range left, so that a
    // band on a slow processor leaves its rows to the others.  A row's
    // pixels (grain included) do not depend on the band that shades it.
    void ShareRows(int32_t rows, int32_t bandCount) {
        kivstylize::ShareBandRows(fShared, rows, bandCount, 2 * kShadePiece);
    }
    void RenderRect(const Rect& rect, int32_t band) override {
        HeightMapRowScratch scratch;
        kivstylize::RowsOfBand(fShared, rect.top, rect.bottom, band, kShadePiece,
                               [&](int32_t y) { fR.ShadeRow(y, fShader, fLight, scratch); });
    }

private:
    const HeightFieldRenderer& fR;
    const HeightMapShader& fShader;
    const LightShader& fLight;
    SharedRanges fShared;
};

}  // namespace

void HeightFieldSettings::SetScales(float dsX, float dsY, float aspect, float field) {
    downsampleX = dsX, downsampleY = dsY, aspectScale = aspect, fieldScale = field;
    xScale = downsampleX * aspectScale;
    yScale = downsampleY * fieldScale;
    if (!(xScale > 0)) xScale = 1;
    if (!(yScale > 0)) yScale = 1;
    inverseXScale = 1 / xScale;
    inverseYScale = 1 / yScale;
}

void HeightFieldSettings::DeriveBlobs(float smoothnessParam, float displacementParam, float cutOffParam,
                                      int32_t width, int32_t heightPixels) {
    glass = false;
    smoothness = smoothnessParam * 0.75f;
    const float wf = float(width) / xScale, hf = float(heightPixels) / yScale;
    float t = displacementParam * 0.1f;
    t = (std::sqrt(hf * hf + wf * wf) / std::sqrt(160000.0f)) * t * 40.0f;
    displacement = -t;
    float c = cutOffParam * 0.01f * 1.0001f;
    cutOff = c < 0.000075f ? 0.000075f : c;
}

void HeightFieldSettings::DeriveGlass(float smoothnessParam, float heightParam, float displacementParam) {
    glass = true;
    smoothness = smoothnessParam * 0.75f;
    height = heightParam;
    float t = displacementParam * 0.02f;
    t = height * t * 0.5f;
    displacement = height > 0 ? -t : t;
    cutOff = 0;
}

int32_t HeightChannelCode(int32_t item) {
    static constexpr int32_t kCodes[8] = {kFloatMapRed,        kFloatMapGreen,          kFloatMapBlue, kFloatMapAlpha,
                                          kFloatMapPremulLuma, kFloatMapPremulAverage, kFloatMapHue,  kFloatMapSaturation};
    return item >= 0 && item < 8 ? kCodes[item] : kFloatMapLuma;
}

HeightFieldRenderer::HeightFieldRenderer(Host* host, const XGWorld& source, XGWorld& destination,
                                         const HeightFieldSettings& settings)
    : fHost(host), fSource(source), fDestination(destination), fS(settings) {}

HeightFieldRenderer::~HeightFieldRenderer() { KeepHeightMap(std::move(fMap)); }

void HeightFieldRenderer::BuildHeightMap() {
    const XGWorld& from = fS.heightSource ? *fS.heightSource : fSource;
    const int32_t w = fDestination.GetWidth(), h = fDestination.GetHeight();
    // The map has the destination's size whatever the layer's: a layer of
    // another size gives its common area, zeros beyond it (every value
    // written in bands).
    // The channel is read inside the first blur's row pass, each band just
    // before its rows are blurred.
    const float rx = 0.7037037f * fS.smoothness * fS.downsampleX;
    const float ry = 0.7037037f * fS.smoothness * fS.downsampleY * fS.fieldScale;
    KeepHeightMap(std::move(fMap));
    fMap = TakeKeptHeightMap(fHost, h, w);
    fMap->ReadChannelEveryValueBlurred(fHost, from, HeightChannelCode(fS.channel), false, rx, ry, 255.0f);
    if (kivstylize::HostStops(fHost)) return;
    fMap->Blur(rx, ry, fHost, *fMap, 255.0f, false);
}

bool HeightFieldRenderer::ShadeAsTheMapIsMade(const HeightMapShader& shader, const LightShader& light) {
    const XGWorld& from = fS.heightSource ? *fS.heightSource : fSource;
    const int32_t w = fDestination.GetWidth(), h = fDestination.GetHeight();
    // Rows are written while the rows below them are still to be read.
    if (fMapFirst || blur::BlurUsesPool(fHost) || !from.HasPixels() || kivstylize::RowsOverlap(fDestination, from))
        return false;
    const float rx = 0.7037037f * fS.smoothness * fS.downsampleX;
    const float ry = 0.7037037f * fS.smoothness * fS.downsampleY * fS.fieldScale;
    KeepHeightMap(std::move(fMap));
    fMap = TakeKeptHeightMap(fHost, h, w);
    // The sweep finishes the map's rows in order from the top, so a row's
    // upper neighbour is made before it.
    HeightMapRowScratch scratch;
    const std::function<void(int32_t, int32_t)> finish = [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) ShadeRow(y, shader, light, scratch);
    };
    return fMap->ReadChannelEveryValueBlurredTwice(fHost, from, HeightChannelCode(fS.channel), false, rx, ry, 255.0f,
                                                   nullptr, &finish, true);
}

void HeightFieldRenderer::ShadeRow(int32_t y, const HeightMapShader& shader, const LightShader& light,
                                   HeightMapRowScratch& scratch) const {
    const int32_t w = std::min(fDestination.GetWidth(), fMap->GetColumns());
    if (y < 0 || y >= fMap->GetRows() || w <= 0) return;
    const float* R = fMap->GetRow(y);
    const float* P = fMap->GetRowClamped(y - 1);
    const int32_t* weights = fS.chooserMap && y < fS.chooserMap->GetHeight() ? fS.chooserMap->GetRow(y) : nullptr;
    const int32_t weightColumns = weights ? fS.chooserMap->GetWidth() : 0;
    const float mH = weights && fS.modifyHeight ? 1.0f : 0.0f;
    const float mD = weights && fS.modifyDisplacement ? 1.0f : 0.0f;
    const float mL = weights && fS.modifyLighting ? 1.0f : 0.0f;
    const int32_t srcRow = std::min(y, fSource.GetHeight() - 1), srcW = fSource.GetWidth();
    if (srcRow < 0 || srcW <= 0) return;
    const Pixel* src = fSource.GetRow(srcRow).row;
    Pixel* out = fDestination.GetRow(y).row;
    LightGrain grain = light.GrainForRow(y);
    const float heightScale = fS.glass && fS.height < 0 ? -kInv255 : kInv255;
    const float glassZ = 1.0f / (std::fabs(fS.height) + 0.00001f);
    if (!weights && !fPixelForm) {
        // Without a chooser every pixel takes the full height, displacement
        // and lighting: the shader's row form (glass: one z for every pixel).
        if (fS.glass) {
            shader.ShadeRow(R, P, nullptr, glassZ, y, src, srcW, out, w, heightScale, grain, scratch);
            return;
        }
        if (scratch.z.size() < size_t(w)) scratch.z.resize(size_t(w));
        float* z = scratch.z.data();
        for (int32_t x = 0; x < w; ++x) z[x] = (R[x] * kInv255 - fS.cutOff) * 0.25f;
        shader.ShadeRow(R, P, z, 0, y, src, srcW, out, w, heightScale, grain, scratch);
        return;
    }
    for (int32_t x = 0; x < w; ++x) {
        const float e = weights ? float(weights[std::min(x, weightColumns - 1)]) * (1.0f / 1024.0f) : 1.0f;
        const float hw = 1 - (1 - e) * mH, dw = 1 - (1 - e) * mD, lm = (1 - e) * mL;
        const float here = R[x];
        const float left = R[x > 0 ? x - 1 : 0];
        const float z = fS.glass ? glassZ : (here * kInv255 - hw * fS.cutOff) * 0.25f;
        shader.ShadePixel(here, left, P[x], x, y, src[std::min(x, srcW - 1)], out[x], z, heightScale, hw, lm, dw,
                          false, grain);
    }
}

void HeightFieldRenderer::Render() {
    if (!fSource.HasPixels() || !fDestination.HasPixels()) return;
    const LightShader light(fS.light);
    std::unique_ptr<AreaResample> box;
    if (fS.highQuality) box = std::make_unique<AreaResample>(fHost, &fSource, true);
    const HeightMapShader shader(&fSource, &fDestination, &light, box.get(), fS.highQuality, fS.displacement,
                                 !fS.glass, fS.glass ? 0.0f : fS.cutOff, fS.xScale, fS.yScale);
    fShadedAsMade = ShadeAsTheMapIsMade(shader, light);
    if (fShadedAsMade) return;
    if (kivstylize::HostStops(fHost)) return;
    BuildHeightMap();
    if (kivstylize::HostStops(fHost)) return;
    ShadePass pass(fHost, fDestination, *this, shader, light);
    GenericXYProcess process(fHost, nullptr, &fDestination, false, 0);
    if (process.UsesPool()) pass.ShareRows(fDestination.GetHeight(), process.GetWantedBands());
    process.Process(&pass, kXYRowRects);
}

KIV_END_DEPTH
