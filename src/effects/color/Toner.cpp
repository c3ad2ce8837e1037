#include "effects/color/Toner.h"

KIV_BEGIN_DEPTH
namespace TonerFilterNS {

namespace {
constexpr double kTwoOver255 = 0.007843137718737125;  // the float nearest 2 / 255
}

int32_t TonerStep(int32_t i) {
    const float t = i > 127 ? float((double(i) - 127.5) * kTwoOver255) : float(double(i) * kTwoOver255);
    return kivcolor::TruncSaturated(t * 65536.0f + 0.5f);
}

void BuildTonerTables(TonerTables& tables, const TonerColors& c) {
    const auto channel = [&c](int32_t i, uint8_t Pixel32::*member) {
        const bool upper = i > 127;
        const Pixel32& low = upper ? c.midtone : c.shadow;
        const Pixel32& high = upper ? c.highlight : c.midtone;
        return kivcolor::RampChannel(low.*member, high.*member, TonerStep(i));
    };
    kivcolor::FillLevelTable(tables.red, [&](int32_t i) { return channel(i, &Pixel32::r); });
    kivcolor::FillLevelTable(tables.green, [&](int32_t i) { return channel(i, &Pixel32::g); });
    kivcolor::FillLevelTable(tables.blue, [&](int32_t i) { return channel(i, &Pixel32::b); });
}

void TonerRow(const Pixel* source, Pixel* output, int32_t count, const TonerTables& t) {
    kivcolor::LuminanceLookUpRow<43, 136, 77>(source, output, count, t.red.data(), t.green.data(), t.blue.data());
}

}  // namespace TonerFilterNS
KIV_END_DEPTH
