#include "effects/color/Tint.h"

KIV_BEGIN_DEPTH
namespace TintFilterNS {

int32_t TintStep(int32_t i) { return kivcolor::TruncSaturated(float(i) * 65536.0f * 0.003921569f + 0.5f); }

void BuildTintTables(TintTables& tables, const Pixel32& black, const Pixel32& white) {
    kivcolor::FillLevelTable(tables.red, [&](int32_t i) { return kivcolor::RampChannel(black.r, white.r, TintStep(i)); });
    kivcolor::FillLevelTable(tables.green,
                             [&](int32_t i) { return kivcolor::RampChannel(black.g, white.g, TintStep(i)); });
    kivcolor::FillLevelTable(tables.blue, [&](int32_t i) { return kivcolor::RampChannel(black.b, white.b, TintStep(i)); });
}

int32_t TintSourceWeight(float amount) { return kivcolor::TruncSaturated((1.0f - amount) * 65536.0f + 0.5f); }

void TintRow(const Pixel* source, Pixel* output, int32_t count, const TintTables& t) {
    kivcolor::LuminanceLookUpRow<29, 150, 77>(source, output, count, t.red.data(), t.green.data(), t.blue.data());
}

void TintRowWithAmount(const Pixel* source, Pixel* output, int32_t count, const TintTables& t, int32_t d) {
    const Channel* r = t.red.data();
    const Channel* g = t.green.data();
    const Channel* b = t.blue.data();
    const int64_t w = d;
    const auto mix = [w](Channel tinted, Channel src) {
        return Channel(int64_t(tinted) + (((int64_t(src) - int64_t(tinted)) * w) >> 16));
    };
    for (int32_t x = 0; x < count; ++x) {
        const Pixel s = source[x];
        const int32_t l = kivcolor::WeightedLevel<29, 150, 77>(s);
        output[x] = Pixel{mix(b[l], s.b), mix(g[l], s.g), mix(r[l], s.r), s.a};
    }
}

}  // namespace TintFilterNS
KIV_END_DEPTH
