// Angle constants, fixed-point arctangent/arccosine tables with the lookups
// that use them, a fast power function through a mantissa table, and the
// identity ramp.
//
// Every table is filled on first use and never freed.  The process-wide
// instances below are built under the C++ static-initialisation guard, so a
// renderer that asks for its table before starting its bands finds it
// complete on every worker thread.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Angle constants from pi in single precision.
inline constexpr float kPiF = 3.14159265358979323846f;
inline constexpr float kTwoPiF = kPiF * 2.0f;
inline constexpr float kDegToRadF = kPiF / 180.0f;
inline constexpr float kHalfPiF = kPiF / 2.0f;
inline constexpr float kThreeHalfPiF = kPiF * 3.0f / 2.0f;
inline constexpr float kRadToDegF = 180.0f / kPiF;

// N + 1 entries in 16.16 fixed point, then a copy of the last entry so that
// interpolation at the end reads a valid neighbour.
struct AngleLookupTable {
    static constexpr int kMaxEntries = 402;
    int32_t entries[kMaxEntries] = {};
    int32_t count = 0;     // N + 1 (the copy not counted)
    float step = 0.0f;     // argument step between entries
    float scale = 0.0f;    // entries per unit of argument
    float offset = 0.0f;   // added to the argument before scaling
    bool built = false;

    // Interpolated value at v, 16.16.  Arguments outside the table's range
    // read its first or last entry.
    int32_t Lookup(float v) const;
};

// atan(v) for v in 0..1 (401 entries, step 0.0025).
void BuildRadianAtanTable(AngleLookupTable& table);
// acos(v) for v in -1..1 (401 entries, step 0.005, offset 1).
void BuildRadianAcosTable(AngleLookupTable& table);
const AngleLookupTable& RadianAtanTable();
const AngleLookupTable& RadianAcosTable();

// atan(i / 256) in degrees for i = 0..256, plus a copy of the last entry.
struct DegreeAtanTable {
    int32_t entries[258] = {};
    bool built = false;
};
void BuildDegreeAtanTable16(DegreeAtanTable& table);  // 16.16, rounded
void BuildDegreeAtanTable8(DegreeAtanTable& table);   // 8.8, truncated
const DegreeAtanTable& DegreeAtanTable16();
const DegreeAtanTable& DegreeAtanTable8();

// atan2 in radians through the radian arctangent table.
float FastAtan2(const AngleLookupTable& atanTable, float y, float x);
float FastAtan2(float y, float x);

// a * 65536 / b for 0 <= a <= b, in the precision the size of b allows.
int32_t FixedDivide16(int32_t a, int32_t b);
// atan2 in degrees, 16.16 fixed point in -180..180, from 16.16 coordinates.
int32_t FixedAtan2Degrees(int32_t y, int32_t x);

// Re-derives the principal part of an angle (degrees) for a horizontally
// scaled frame.
void AspectCorrectAngle(float& angle, float aspect);

// 2^n mantissas for FastPow.
struct PowerTable {
    std::vector<int32_t> entries;
    int32_t bits = 12;
    bool built = false;
    float scale = 8388608.0f;  // 2^23
};
// Fills 2^bits entries (bits 1..23).  An allocation failure throws the int 4.
void BuildPowerTable(PowerTable& table, int32_t bits = 12);
const PowerTable& SharedPowerTable();

// a^b through the mantissa table: 0 for a <= 0, 1 for a == 1.
float FastPow(const PowerTable& table, float a, float b);
float FastPow(float a, float b);

// 5002 floats 0, 1, ..., 5001 (count 5000).
struct IdentityRamp {
    int32_t count = 5000;
    int32_t capacity = 5002;
    const float* values = nullptr;
    bool built = false;
};
const IdentityRamp& SharedIdentityRamp();

KIV_END_DEPTH
