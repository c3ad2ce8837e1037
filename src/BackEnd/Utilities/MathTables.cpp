/*
 * Builds the lookup tables and evaluates angles and powers from them. Each shared accessor goes
 * through BuiltOnce, which fills a local table with its builder and keeps the result as a
 * constant. The atan2 functions divide the smaller coordinate by the larger, so the table only has
 * to cover ratios 0 to 1, and then restore octant and sign. FastPow assembles the bits of a float
 * from a scaled logarithm and a mantissa entry.
 */
#include "BackEnd/Utilities/MathTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

KIV_BEGIN_DEPTH

namespace {

constexpr double kPiD = 3.14159265358979323846;

// Call it after entries 0 to count - 1 are filled, since it copies the last one. With count 401
// the copy lands in entry 401, the final slot of the array.
void FinishTable(AngleLookupTable& t, int32_t count, float step, float scale, float offset) {
    t.entries[count] = t.entries[count - 1];
    t.count = count;
    t.step = step;
    t.scale = scale;
    t.offset = offset;
    t.built = true;
}

// The process-wide instance of a table, built once under the static guard.
template <class Table, void (*Build)(Table&)>
const Table& BuiltOnce() {
    // Each pair of template arguments has its own static, so the two degree tables share a type
    // but not an instance.
    static const Table table = [] {
        Table t;
        Build(t);
        return t;
    }();
    return table;
}

void BuildPowerTable12(PowerTable& table) { BuildPowerTable(table, 12); }

}  // namespace

int32_t AngleLookupTable::Lookup(float v) const {
    // k is the table position in 16.16: v = 0.03125 in the arctangent table gives 12.5, so i = 12
    // and f = 128, halfway between entries 12 and 13.
    float k = (v + offset) * scale * 65536.0f + 0.5f;
    const float top = static_cast<float>(count - 1) * 65536.0f;
    if (!(k >= 0.0f)) k = 0.0f;  // also NaN
    // At the top i is count - 1 and f is 0, so entries[i + 1] reads the copy with weight 0.
    if (k > top) k = top;
    const auto ki = static_cast<int32_t>(k);
    const int32_t i = ki >> 16;
    const int32_t f = (ki >> 8) & 255;
    return (entries[i] * (256 - f) + entries[i + 1] * f) >> 8;
}

void BuildRadianAtanTable(AngleLookupTable& t) {
    for (int i = 0; i <= 400; ++i)
        t.entries[i] = static_cast<int32_t>(std::lround(std::atan(std::min(i * 0.0025, 1.0)) * 65536.0));
    FinishTable(t, 401, 0.0025f, 400.0f, 0.0f);
}

void BuildRadianAcosTable(AngleLookupTable& t) {
    // The min keeps rounding from lifting the last argument above 1, where acos gives NaN.
    for (int i = 0; i <= 400; ++i)
        t.entries[i] =
            static_cast<int32_t>(std::lround(std::acos(std::min((i - 200) * 0.005, 1.0)) * 65536.0));
    FinishTable(t, 401, 0.005f, 200.0f, 1.0f);
}

const AngleLookupTable& RadianAtanTable() { return BuiltOnce<AngleLookupTable, BuildRadianAtanTable>(); }

const AngleLookupTable& RadianAcosTable() { return BuiltOnce<AngleLookupTable, BuildRadianAcosTable>(); }

void BuildDegreeAtanTable16(DegreeAtanTable& t) {
    for (int i = 0; i <= 256; ++i)
        t.entries[i] = static_cast<int32_t>(
            std::lround(std::atan(std::min(i / 256.0, 1.0)) * (180.0 / kPiD) * 65536.0));
    t.entries[257] = t.entries[256];
    t.built = true;
}

void BuildDegreeAtanTable8(DegreeAtanTable& t) {
    for (int i = 0; i <= 256; ++i)
        t.entries[i] =
            static_cast<int32_t>(std::atan(std::min(i / 256.0, 1.0)) * (180.0 / kPiD) * 256.0);
    t.entries[257] = t.entries[256];
    t.built = true;
}

const DegreeAtanTable& DegreeAtanTable16() { return BuiltOnce<DegreeAtanTable, BuildDegreeAtanTable16>(); }

const DegreeAtanTable& DegreeAtanTable8() { return BuiltOnce<DegreeAtanTable, BuildDegreeAtanTable8>(); }

float FastAtan2(const AngleLookupTable& atanTable, float y, float x) {
    const float ay = std::fabs(y);
    const float ax = std::fabs(x);
    float r;
    // Above 45 degrees the ratio is inverted and the result taken from pi/2. For y = 1, x = -1 the
    // table gives pi/4, and the step for negative x makes it 3 pi/4. The test ax > 0 keeps the
    // origin from dividing 0 by 0; it answers 0.
    if (ay > ax)
        r = kHalfPiF - static_cast<float>(atanTable.Lookup(ax / ay)) / 65536.0f;
    else if (ax > 0.0f)
        r = static_cast<float>(atanTable.Lookup(ay / ax)) / 65536.0f;
    else
        r = 0.0f;
    if (x < 0.0f) r = kPiF - r;
    if (y < 0.0f) r = -r;
    return r;
}

float FastAtan2(float y, float x) { return FastAtan2(RadianAtanTable(), y, x); }

int32_t FixedDivide16(int32_t a, int32_t b) {
    if (b <= 0) return 0;  // only 0 <= a <= b is meaningful; never divide by zero
    if (b < 0x4000) return static_cast<int32_t>((int64_t(a) * 65536) / b);
    if (b > 0x3FFFF)
        return static_cast<int32_t>(static_cast<float>(a) / static_cast<float>(b) * 65536.0f);
    // Here and below, a <= b keeps the product under 2^30, so it fits 32 bits. Rounding the
    // reduced divisor up keeps the quotient from passing 65536, the last ratio the angle table can
    // take.
    if (b > 0xFFFF) return (a * 4096) / ((b + 15) >> 4);
    return (a * 16384) / ((b + 3) >> 2);
}

int32_t FixedAtan2Degrees(int32_t y, int32_t x) {
    const int32_t* e = DegreeAtanTable16().entries;
    // Ratio r in 16.16, 0..65536.
    auto T = [e](int32_t r) {
        const int32_t i = r >> 8, f = r & 255;
        // The -1 before the shift makes this one unit larger than Tprime for the same ratio: T(0)
        // is 1. The constants ending in 0001 or FFFF and the t - 1 below take that unit out again,
        // so y = 0 with positive x gives exactly 0 and x = 0 with positive y exactly 0x5A0000, 90
        // degrees.
        return e[i] - ((f * (e[i] - e[i + 1]) - 1) >> 8);
    };
    auto Tprime = [e](int32_t r) {
        const int32_t i = r >> 8, f = r & 255;
        return e[i] + ((f * (e[i + 1] - e[i])) >> 8);
    };
    // Magnitudes saturate at INT32_MAX - 1 so that the +1 below cannot overflow.
    auto mag = [](int32_t v) {
        const int64_t m = v < 0 ? -int64_t(v) : int64_t(v);
        return static_cast<int32_t>(std::min<int64_t>(m, INT32_MAX - 1));
    };
    const int32_t Y = mag(y);
    if (x >= 0) {
        const int32_t xs = std::min(x, INT32_MAX - 1);
        if (xs >= Y) {
            // The added 1 keeps the divisor positive at the origin, which gives angle 0.
            const int32_t t = T(FixedDivide16(Y, xs + 1));
            return y >= 0 ? t - 1 : 1 - t;
        }
        const int32_t t = T(FixedDivide16(xs, Y));
        return y >= 0 ? 0x5A0001 - t : t - 0x5A0001;
    }
    const int32_t X = mag(x);
    if (X < Y) {
        return y >= 0 ? T(FixedDivide16(X, Y)) + 0x59FFFF : -Tprime(FixedDivide16(X, Y)) - 0x5A0000;
    }
    const int32_t t = T(FixedDivide16(Y, 1 + X));
    return y >= 0 ? 0xB40001 - t : t - 0xB40001;
}

void AspectCorrectAngle(float& angle, float aspect) {
    const float t = std::tan(angle * kDegToRadF);
    const float theta = std::atan(t);
    const float thetaScaled = std::atan(t / aspect);
    // Only the part within 90 degrees of zero is replaced, so half turns survive: 225 degrees at
    // aspect 2 is 225 - 45 + 26.57 = 206.57.
    angle = angle - theta * kRadToDegF + thetaScaled * kRadToDegF;
}

void BuildPowerTable(PowerTable& table, int32_t bits) {
    bits = std::clamp(bits, 1, 23);
    const int32_t size = 1 << bits;
    try {
        table.entries.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        throw 4;
    }
    for (int32_t i = 0; i < size; ++i) {
        // Samples the middle of each step, as a 23-bit fraction. The clamp below keeps an entry
        // from spilling into the exponent bits it is combined with.
        const double m = (std::exp2((i + 0.5) / size) - 1.0) * 8388608.0;
        table.entries[i] = std::min(static_cast<int32_t>(m), 8388607);
    }
    table.bits = bits;
    table.scale = 8388608.0f;
    table.built = true;
}

const PowerTable& SharedPowerTable() { return BuiltOnce<PowerTable, BuildPowerTable12>(); }

float FastPow(const PowerTable& table, float a, float b) {
    if (a <= 0.0f) return 0.0f;
    if (a == 1.0f) return 1.0f;
    // This is log2(a^b) plus the exponent bias 127, scaled by 2^23 to match the bit layout of a
    // float. For a = 2, b = 0.5 it is 127.5 * 2^23: exponent field 127 and a fraction of one half,
    // whose entry gives about 1.414.
    double d = 8388608.0 * (std::log(double(a)) * 1.44269504088896) * double(b) + 8388608.0 * 127.0;
    // Keep the exponent field in range: below it the result is the smallest
    // table value, above it the largest finite float.
    if (!(d >= 0.0)) d = 0.0;
    if (d > double(0x7F7FFFFF)) d = double(0x7F7FFFFF);
    const auto di = static_cast<uint32_t>(d);
    // The top table.bits bits of the fraction select the entry; the exponent bits pass through
    // unchanged.
    const uint32_t bits =
        (di & 0xFF800000u) | static_cast<uint32_t>(table.entries[(di & 0x7FFFFFu) >> (23 - table.bits)]);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

float FastPow(float a, float b) { return FastPow(SharedPowerTable(), a, b); }

const IdentityRamp& SharedIdentityRamp() {
    static float storage[5002];
    static const IdentityRamp ramp = [] {
        // The storage is static as well, so the pointer in the ramp stays valid for the rest of
        // the run.
        for (int i = 0; i < 5002; ++i) storage[i] = static_cast<float>(i);
        IdentityRamp r;
        r.values = storage;
        r.built = true;
        return r;
    }();
    return ramp;
}

KIV_END_DEPTH
