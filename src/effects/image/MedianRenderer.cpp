#include "effects/image/MedianRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/color/ColorEffectSupport.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH
namespace kivmedian {

namespace {

// The fine and coarse bins of one channel.
struct Histogram {
    int32_t fine[256];
    int32_t coarse[16];

    void Clear() {
        std::memset(fine, 0, sizeof fine);
        std::memset(coarse, 0, sizeof coarse);
    }
    void Add(int32_t bin, int32_t w) {
        fine[bin] += w;
        coarse[bin >> 4] += w;
    }
    // The smallest bin whose cumulative weight reaches half.
    int32_t Median(int32_t half) const {
        int32_t sum = 0, k = 0;
        while (k < 15 && sum + coarse[k] < half) sum += coarse[k++];
        int32_t j = k * 16;
        const int32_t end = j + 15;
        while (j < end && sum + fine[j] < half) sum += fine[j++];
        return j;
    }
};

class MedianPass final : public BaseGenericXYPass {
public:
    MedianPass(Host* host, XGWorld& destination, MedianRenderer& renderer)
        : BaseGenericXYPass(host, nullptr, &destination), fRenderer(renderer) {
        SetRowsInAnyOrder();
    }
    void RenderRow(int32_t row, int32_t) override { fRenderer.FilterRow(row); }

private:
    MedianRenderer& fRenderer;
};

}  // namespace

MedianSettings MedianWindow(float horizontal, float vertical, bool lockVertical, float scaleX, float scaleY,
                            int32_t width, int32_t height) {
    MedianSettings s;
    const int32_t h = int32_t(std::floor(horizontal + 0.5f));
    const int32_t v = int32_t(std::floor(vertical + 0.5f));
    const int32_t sizeX = 2 * h + 1;
    const int32_t sizeY = lockVertical ? sizeX : 2 * v + 1;
    const int32_t w = int32_t(std::floor(float(sizeX) * scaleX + 0.5f));
    const int32_t hh = int32_t(std::floor(float(sizeY) * scaleY + 0.5f));
    s.windowWidth = std::max(1, std::min(width, w) | 1);
    s.windowHeight = std::max(1, std::min(height, hh) | 1);
    s.copyOnly = s.windowWidth == 1 && s.windowHeight == 1;
    s.radiusX = s.windowWidth / 2;
    s.radiusY = s.windowHeight / 2;
    s.area = s.windowWidth * s.windowHeight;
    return s;
}

MedianRenderer::MedianRenderer(Host* host, const XGWorld& source, XGWorld& destination,
                               const MedianSettings& settings, const ChannelProcessMap* map, int32_t bands)
    : HostDependent(host), fSource(source), fDestination(destination), fSettings(settings), fMap(map),
      fBands(bands) {}

MedianRenderer::~MedianRenderer() = default;

void MedianRenderer::Render() {
    if (fSettings.copyOnly) {
        kivcolor::CopyFrame(GetHost(), fSource, fDestination);
        return;
    }
    if (!fSource.HasPixels() || !fDestination.HasPixels()) return;
    MedianPass pass(GetHost(), fDestination, *this);
    GenericXYProcess process(GetHost(), nullptr, &fDestination, false, fBands);
    process.Process(&pass, kXYRows);
}

void MedianRenderer::FilterRow(int32_t y) {
    const int32_t width = std::min(fSource.GetWidth(), fDestination.GetWidth());
    const int32_t height = std::min(fSource.GetHeight(), fDestination.GetHeight());
    if (y < 0 || y >= height || width <= 0) return;
    const int32_t rx = fSettings.radiusX, ry = fSettings.radiusY;
    const int32_t rows = 2 * ry + 1;
    // The window's source rows (clamped) and, when biasing, its map rows.
    const Pixel* src[256];
    const int32_t* weights[256];
    std::vector<const Pixel*> srcMore;
    std::vector<const int32_t*> weightsMore;
    const Pixel** srcRows = src;
    const int32_t** mapRows = weights;
    if (rows > 256) {
        srcMore.resize(size_t(rows));
        weightsMore.resize(size_t(rows));
        srcRows = srcMore.data();
        mapRows = weightsMore.data();
    }
    const bool bias = fSettings.bias && fMap && fMap->GetHeight() > 0 && fMap->GetWidth() > 0;
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t sy = std::clamp(y - ry + i, 0, height - 1);
        srcRows[i] = fSource.GetRow(sy).row;
        if (bias) mapRows[i] = fMap->GetRow(std::clamp(sy, 0, fMap->GetHeight() - 1));
    }
    const int32_t mapWidth = bias ? fMap->GetWidth() : 0;
    const int32_t minimum = fSettings.minimumBias;

    Histogram colour[3], alpha;
    for (Histogram& h : colour) h.Clear();
    alpha.Clear();
    int32_t total = 0;
    // Adds (sign 1) or removes (-1) source column x over the window rows.
    const auto column = [&](int32_t x, int32_t sign) {
        const int32_t cx = std::clamp(x, 0, width - 1);
        const int32_t mx = bias ? std::min(cx, mapWidth - 1) : 0;
        for (int32_t i = 0; i < rows; ++i) {
            const Pixel p = srcRows[i][cx];
            alpha.Add(MedianBin(p.a), sign);
            int32_t w = p.a;
            if (bias) {
                const int32_t m = mapRows[i][mx];
                if (m == 0) w = minimum;
                else if (m != 1024) w = std::max(minimum, (int32_t(p.a) * m) >> 10);
            }
            if (w == 0) continue;
            w *= sign;
            colour[0].Add(MedianBin(p.r), w);
            colour[1].Add(MedianBin(p.g), w);
            colour[2].Add(MedianBin(p.b), w);
            total += w;
        }
    };
    for (int32_t x = -rx; x < rx; ++x) column(x, 1);
    const Pixel* centre = fSource.GetRow(y).row;
    Pixel* out = fDestination.GetRow(y).row;
    const int32_t alphaHalf = (fSettings.area + 1) / 2;
    const int32_t channels = fSettings.channels;
    for (int32_t x = 0; x < width; ++x) {
        column(x + rx, 1);
        const Pixel s = centre[x];
        Pixel m;
        const Channel a = MedianValue(alpha.Median(alphaHalf));
        if (total > 0) {
            const int32_t half = (total + 1) / 2;
            m = Pixel{MedianValue(colour[2].Median(half)), MedianValue(colour[1].Median(half)),
                      MedianValue(colour[0].Median(half)), a};
        } else {
            m = Pixel{s.b, s.g, s.r, a};
        }
        // The channels the choice does not filter stay the source's.
        switch (channels) {
        case kChannelsRGB: m.a = s.a; break;
        case kChannelsRed: m = Pixel{s.b, s.g, m.r, s.a}; break;
        case kChannelsGreen: m = Pixel{s.b, m.g, s.r, s.a}; break;
        case kChannelsBlue: m = Pixel{m.b, s.g, s.r, s.a}; break;
        case kChannelsAlpha: m = Pixel{s.b, s.g, s.r, m.a}; break;
        default: break;
        }
        out[x] = m;
        column(x - rx, -1);
    }
}

}  // namespace kivmedian
KIV_END_DEPTH
