// Helpers of the colour-effect tests, usable at both depths: pixels given
// by their 8-bit channels (widened at 16 bits), one pixel through a row
// function, a readable form of a pixel, and the ramp check that a table
// gives the 8-bit curve scaled.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "effects/color/ColorTables.h"

KIV_BEGIN_DEPTH
namespace colortest {

inline Pixel P8(int r, int g, int b, int a = 255) {
    return Pixel{FromChannel8(uint8_t(b)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(r)), FromChannel8(uint8_t(a))};
}

inline std::string Show(const Pixel& p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
           std::to_string(p.a) + ")";
}

template <class Row>
Pixel One(Row&& row, Pixel p) {
    Pixel out{};
    row(&p, &out, 1);
    return out;
}

// A pixel of a model computed at the build's white: at 8 bits the expected
// pixel exactly; at 16 bits each colour channel within one 8-bit step (128
// levels) of it widened, as the model's own truncations fall on 16-bit
// levels there, and alpha exactly.
inline ::testing::AssertionResult NearWidened(const Pixel& out, const Pixel& expected) {
    const auto channelOk = [](int a, int b) { return kIs16Bit ? std::abs(a - b) <= 128 : a == b; };
    if (channelOk(out.r, expected.r) && channelOk(out.g, expected.g) && channelOk(out.b, expected.b) &&
        out.a == expected.a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Show(out) << " is not " << Show(expected)
                                         << (kIs16Bit ? " within one 8-bit step" : "");
}

// Every 8-bit level i, widened, looks up the widened curve(i).
template <class Curve>
void ExpectTableIsCurve(const kivcolor::LevelTable& table, Curve&& curve, const char* what) {
    ASSERT_EQ(table.size(), size_t(kWhite + 1)) << what;
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(table[FromChannel8(uint8_t(i))], FromChannel8(uint8_t(curve(i)))) << what << " at level " << i;
}

// Every level v of the build looks up curve(v) taken on the curve's grid:
// v itself at 8 bits, v >> 2 << 2 at 16 bits.
template <class Curve>
void ExpectTableIsDeepCurve(const kivcolor::LevelTable& table, Curve&& curve, const char* what) {
    ASSERT_EQ(table.size(), size_t(kWhite + 1)) << what;
    for (int32_t v = 0; v <= int32_t(kWhite); ++v) {
        const int32_t on = v >> kivcolor::kCurveShift << kivcolor::kCurveShift;
        ASSERT_EQ(table[size_t(v)], Channel(curve(on))) << what << " at level " << v;
    }
}

}  // namespace colortest
KIV_END_DEPTH
