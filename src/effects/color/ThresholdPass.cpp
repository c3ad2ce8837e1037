#include "effects/color/ThresholdPass.h"

#include "effects/framework/RowRunner.h"
#include "XPlatform/Classes/HLSColor.h"

KIV_BEGIN_DEPTH

RampBounds ComputeRampBounds(float t, float softness, bool clampSoftness) {
    float s = softness;
    if (clampSoftness) {
        const float h = s * 0.5f;
        if (t + h > 1.0f)
            s = (1.0f - t) * 2.0f;
        else if (t - h < 0.0f)
            s = t * 2.0f;
    }
    const float half = s * 0.5f;
    constexpr float white = float(kWhite);
    RampBounds b;
    b.low = (t - half) * white;
    if (b.low < 0.0f) b.low = 0.0f;
    b.high = (t + half) * white;
    if (b.high > white) b.high = white;
    return b;
}

int32_t ThresholdLevel(int32_t v, const RampBounds& b, bool invert) {
    const float width = b.high - b.low;
    const float scale = double(width) >= 0.0001 ? 1.0f / width : 1.0f;
    const float g = float(v);
    int32_t entry;
    if (width >= 0.0001f || b.high >= 0.0001f) {
        if (g <= b.low)
            entry = 0;
        else if (g >= b.high)
            entry = int32_t(kWhite);
        else
            entry = kivcolor::TruncSaturated((g - b.low) * scale * float(kWhite) + 0.5f);
    } else {
        entry = int32_t(kWhite);  // threshold 0 with no ramp left
    }
    return invert ? int32_t(kWhite) - entry : entry;
}

void BuildThresholdTables(ThresholdTables& tables, const ThresholdSettings& st) {
    const auto fill = [&](kivcolor::LevelTable& table, float t, bool invert) {
        const RampBounds b = ComputeRampBounds(t, st.softness, st.clampSoftness);
        kivcolor::FillEveryLevel(table, [&](int32_t v) { return ThresholdLevel(v, b, invert); });
    };
    tables.mode = st.mode;
    tables.single.clear();
    tables.red.clear();
    tables.green.clear();
    tables.blue.clear();
    if (st.mode == kThresholdRGBChannels) {
        fill(tables.red, st.redThreshold, st.invertRed);
        fill(tables.green, st.greenThreshold, st.invertGreen);
        fill(tables.blue, st.blueThreshold, st.invertBlue);
    } else if (st.mode >= 0 && st.mode <= kThresholdAlphaChannel) {
        fill(tables.single, st.threshold, st.invert);
    }
}

namespace {

// Grey of the table entry of a measure; source alpha kept.
template <class Measure>
void GreyRow(const Pixel* source, Pixel* output, int32_t count, const Channel* t, Measure&& measure) {
    for (int32_t x = 0; x < count; ++x) {
        const Pixel s = source[x];
        const Channel v = t[measure(s)];
        output[x] = Pixel{v, v, v, s.a};
    }
}

}  // namespace

void ThresholdRow(const Pixel* source, Pixel* output, int32_t count, const ThresholdTables& tables) {
    const Channel* t = tables.single.data();
    switch (tables.mode) {
    case kThresholdLuminance:
        GreyRow(source, output, count, t, [](const Pixel& p) { return kivcolor::WeightedLevel<29, 150, 77>(p); });
        return;
    case kThresholdLightness:
        GreyRow(source, output, count, t, [](const Pixel& p) { return kivcolor::WeightedLevel<85, 86, 85>(p); });
        return;
    case kThresholdSaturation:
        GreyRow(source, output, count, t, [](const Pixel& p) {
            return GetPixelSaturation(p);
        });
        return;
    case kThresholdRed: GreyRow(source, output, count, t, [](const Pixel& p) { return p.r; }); return;
    case kThresholdGreen: GreyRow(source, output, count, t, [](const Pixel& p) { return p.g; }); return;
    case kThresholdBlue: GreyRow(source, output, count, t, [](const Pixel& p) { return p.b; }); return;
    case kThresholdRGBChannels:
        kivcolor::LookUpRow(source, output, count, tables.red.data(), tables.green.data(), tables.blue.data());
        return;
    case kThresholdAlpha:
        for (int32_t x = 0; x < count; ++x) {
            const Channel w = Channel(kWhite);
            output[x] = Pixel{w, w, w, t[source[x].a]};
        }
        return;
    case kThresholdAlphaChannel:
        for (int32_t x = 0; x < count; ++x) {
            Pixel p = source[x];
            p.a = t[p.a];
            output[x] = p;
        }
        return;
    default:
        // Only a stored value can hold another mode: the frame stays as it was.
        if (source != output)
            for (int32_t x = 0; x < count; ++x) output[x] = source[x];
        return;
    }
}

Threshold::~Threshold() = default;

void Threshold::RenderThreshold(Host* host, const XGWorld& source, XGWorld& destination,
                                const ThresholdSettings& settings) {
    ThresholdTables tables;
    BuildThresholdTables(tables, settings);
    RunRows(host, source, destination, [&tables](const Pixel* s, Pixel* o, int32_t n) { ThresholdRow(s, o, n, tables); });
}

KIV_END_DEPTH
