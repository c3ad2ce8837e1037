/*
 * Adds grain to the area two worlds share, then blurs the destination in place. Render runs a pass
 * over the rows, where each block seeds its own four streams and mixes their draws with weights
 * computed once for the frame. The constructor fills the values that the pass and the blur read,
 * while the caller's time has to be set before Render. A stop request from the host leaves the
 * destination partly done.
 */
#include "helpers/SlowNoiseRenderer.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blur/BlurRadius.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

namespace {

// The multiplication wraps in uint32_t, and the 15 bits kept give draws from -127.5 to about
// 127.5.
struct Stream {
    uint32_t s;
    float Next() {
        s = s * 1103515245u + 12345u;
        return float((s >> 16) & 0x7FFFu) * 0.00778222f - 127.5f;
    }
};

class SlowNoisePass final : public BaseGenericXYPass {
public:
    SlowNoisePass(Host* host, const SlowNoiseParams* params, XGWorld* source, XGWorld* destination)
        : BaseGenericXYPass(host, params, destination), fSource(source), fParams(*params) {
        fBlock = SlowNoiseRenderer::BlockRows(destination->GetHeight());
        fHeight = std::min(source->GetHeight(), destination->GetHeight());
        fWidth = std::min(source->GetWidth(), destination->GetWidth());
        fB = fParams.time * fParams.frequency * 4.0f;
        fWeights = SlowNoiseWeightsAt(fB - std::floor(fB));
    }

    // Each block of rows is rendered whole by the band that holds its first
    // row, so every pixel has one writer.
    void RenderRect(const Rect& rect, int32_t band) override {
        (void)band;
        // Rounds up to the first block that starts inside rect: with blocks of 4 rows and rect.top
        // 5 that is block 2 at row 8, since block 1 starts at row 4, above rect.
        const int32_t firstBlock = (rect.top + fBlock - 1) / fBlock;
        for (int32_t block = firstBlock; block * fBlock < rect.bottom && block * fBlock < fHeight; ++block)
            if (!Block(block)) return;
    }

private:
    // The streams run on from pixel to pixel, so a block must be drawn from its top row, left to
    // right. Answers false when the host wants to stop.
    bool Block(int32_t block) {
        const float base = float(block) * 100.0f + fB;
        Stream st[4];
        // Going through int64_t lets a negative base wrap to a seed; converting it straight from
        // float to unsigned would be undefined.
        for (int k = 0; k < 4; ++k) st[k].s = uint32_t(int64_t(base + float(k)));
        const int32_t top = block * fBlock;
        const int32_t bottom = std::min(fHeight, top + fBlock);
        const float scale = fParams.amount / 255.0f;
        const int32_t channel = fParams.channel;
        const SlowNoiseWeights w = fWeights;
        for (int32_t y = top; y < bottom; ++y) {
            if (((y - top) & 15) == 0 && y != top && fHost && fHost->ReportProgress(0, 0, false)) return false;
            const Pixel* in = fSource->GetRow(y).row;
            Pixel* out = fWorld->GetRow(y).row;
            for (int32_t x = 0; x < fWidth; ++x) {
                Pixel p = in[x];
                // The offset follows alpha: at alpha 0 it rounds to 0 and the pixel is copied
                // unchanged, though its draws are still taken.
                const float k = float(p.a) * scale;
                auto draw = [&]() {
                    const float v0 = st[0].Next(), v1 = st[1].Next(), v2 = st[2].Next(), v3 = st[3].Next();
                    return int32_t(std::floor((v2 * w.w2 + v3 * w.w3 + v1 * w.w1 + v0 * w.w0) * k + 0.5f));
                };
                auto add = [](Channel& c, int32_t n) { c = ClampChannel(int32_t(c) + n); };
                // Each draw advances all four streams, so the channel choice also decides which
                // numbers later pixels get: four draws a pixel for RGBA, one for the mono kinds.
                switch (channel) {
                case kNoiseRGBA: {
                    const int32_t r = draw(), g = draw(), b = draw(), a = draw();
                    add(p.r, r), add(p.g, g), add(p.b, b), add(p.a, a);
                    break;
                }
                case kNoiseRGB: {
                    const int32_t r = draw(), g = draw(), b = draw();
                    add(p.r, r), add(p.g, g), add(p.b, b);
                    break;
                }
                case kNoiseRGBAMono: {
                    const int32_t n = draw();
                    add(p.r, n), add(p.g, n), add(p.b, n), add(p.a, n);
                    break;
                }
                case kNoiseRGBMono: {
                    const int32_t n = draw();
                    add(p.r, n), add(p.g, n), add(p.b, n);
                    break;
                }
                case kNoiseAlpha: add(p.a, draw()); break;
                case kNoiseRed: add(p.r, draw()); break;
                case kNoiseGreen: add(p.g, draw()); break;
                case kNoiseBlue: add(p.b, draw()); break;
                default:
                    // "None" keeps the pixel; the streams still advance once.
                    st[0].Next(), st[1].Next(), st[2].Next(), st[3].Next();
                    break;
                }
                out[x] = p;
            }
        }
        return true;
    }

    XGWorld* fSource;
    const SlowNoiseParams& fParams;
    int32_t fBlock = 4, fHeight = 0, fWidth = 0;
    float fB = 0;
    SlowNoiseWeights fWeights{};
};

}  // namespace

// At f = 0 the weights are k times 1, 2, 1, 0 and near f = 1 they reach k times 0, 1, 2, 1. When
// fB then passes a whole number the seeds move down one stream, so each seed keeps its weight and
// the one dropped had faded to 0.
SlowNoiseWeights SlowNoiseWeightsAt(float f) {
    constexpr float h = 3.1415927f * 0.5f;
    // 1 / sqrt(6): the squares of the four weights then sum to 1 at every f, so the grain keeps
    // its strength through the fade.
    constexpr float k = 0.4082483f;
    return {(std::cos((f + 1.0f) * h) + 1.0f) * k, (std::cos(f * h) + 1.0f) * k, (std::cos((f - 1.0f) * h) + 1.0f) * k,
            (std::cos((f - 2.0f) * h) + 1.0f) * k};
}

// Gives at most 64 blocks: height 1080 makes blocks of 17 rows, height 100 stays at the minimum of
// 4.
int32_t SlowNoiseRenderer::BlockRows(int32_t height) { return std::max(4, (height + 63) / 64); }

SlowNoiseRenderer::SlowNoiseRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                     SlowNoiseParams* params)
    : BaseRenderer(host, keyFrame), fSource(source), fDestination(destination), fParams(params) {
    KeyFrame* kf = keyFrame;
    // The downsample factor weakens the grain at reduced resolution: a setting of 50 gives 1 at
    // full size and 0.5 at half.
    params->amount = (kf ? kf->GetFloat(kNoiseAmountId) : 0.0f) * 0.02f * params->fDownsampleX;
    params->frequency = (kf ? kf->GetFloat(kNoiseFrequencyId) : 0.0f) * 6.666667e-5f;
    params->channel = kf ? kf->GetInt(kNoiseChannelId) : 0;
    params->blur = kf ? kf->GetFloat(kNoiseBlurId) : 0.0f;
}

SlowNoiseRenderer::~SlowNoiseRenderer() = default;

bool SlowNoiseRenderer::Render() {
    if (!fSource || !fDestination || !fSource->HasPixels() || !fDestination->HasPixels()) return true;
    {
        SlowNoisePass pass(fHost, fParams, fSource, fDestination);
        GenericXYProcess process(fHost, fParams, fDestination, false, 0);
        process.Process(&pass, kXYRowRects);
        if (process.IsAborted() || (fHost && fHost->ReportProgress(0, 0, false))) return false;
    }
    const float blur = fParams->blur;
    float rx = GaussianBlurRadius(blur * fParams->fScaleX);
    float ry = GaussianBlurRadius(blur * fParams->fScaleY);
    // The extra radius grows with blur and meets the constant without a step: 2 * 0.25 = 0.5.
    const float add = blur < 2.0f ? blur * 0.25f : 0.5f;
    rx = (rx + add) * kGaussianPassFactor;
    ry = (ry + add) * kGaussianPassFactor;
    if (rx < 0.05f && ry < 0.05f) return true;  // both passes would copy
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && fHost && fHost->ReportProgress(0, 0, false)) return false;
        PixWorldTriangleBlur triangle(nullptr, fDestination, fDestination, fHost, kBlurAlphaAuto, true);
        triangle.Blur(rx, ry, true, false);
    }
    return true;
}

KIV_END_DEPTH
