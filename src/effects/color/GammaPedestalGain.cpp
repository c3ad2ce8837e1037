#include "effects/color/GammaPedestalGain.h"

#include <math.h>

KIV_BEGIN_DEPTH
namespace GammaPedestalGainFilterNS {

float ClampGamma(float gamma) {
    if (gamma < 0.1f) return 0.1f;
    if (!(gamma <= 99.9f)) return 99.9f;
    return gamma;
}

int32_t GammaPedestalGainLevel(int32_t level, float gamma, float pedestal, float gain, float blackStretch) {
    const float x = float(level) * 0.003921569f;
    const float v = ::powf(x, 1.0f / gamma) * 255.0f;
    const float low = (255.0f - v) * pedestal;
    const float high = v * gain;
    const float w = low + high;
    float r;
    if (w >= 128.0f) {
        r = w;
    } else {
        const float t = 1.0f - w * 0.0078125f;
        r = ((t * t) * (blackStretch - 1.0f) + 1.0f) * w;
    }
    return kivcolor::ClampLevel(kivcolor::TruncSaturated(r + 0.5f));
}

void BuildGammaPedestalGainTables(GammaPedestalGainTables& tables, const GammaPedestalGainParams& p) {
    const auto fill = [&](kivcolor::LevelTable& table, const ChannelCurve& c) {
        const float gamma = ClampGamma(c.gamma);
        kivcolor::FillLevelTable(table, [&](int32_t i) {
            return GammaPedestalGainLevel(i, gamma, c.pedestal, c.gain, p.blackStretch);
        });
    };
    fill(tables.red, p.red);
    if (p.allFollowRed) {
        tables.green.clear();
        tables.blue.clear();
    } else {
        fill(tables.green, p.green);
        fill(tables.blue, p.blue);
    }
}

}  // namespace GammaPedestalGainFilterNS
KIV_END_DEPTH
