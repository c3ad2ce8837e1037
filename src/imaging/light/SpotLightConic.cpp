/*
 * Cuts a light cone with the picture plane, records which columns of each row the cut covers, and
 * supplies the fixed-point arithmetic for the light a plane pixel receives. The constructor works
 * out the pose, then the half-axes and centre of an ellipse or hyperbola, and unless spans are
 * skipped BuildRowSpans solves one quadratic per row from them. Rows without a solution stay
 * unlit. The plane light functions use none of that state: the pair from PlaneHeightTerms goes
 * into PlaneIncidentLight, and PlanePointLight scales its result by a cone factor.
 */
#include "imaging/light/SpotLightConic.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "BackEnd/Utilities/Geometry2D.h"
#include "imaging/ChooserWeights.h"

KIV_BEGIN_DEPTH

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kFullTurn = int64_t(360) * 65536;
}  // namespace

// Interpolates between whole-degree table entries with an 8-bit fraction. For 30.5 the index is
// 1998848, so whole is 30, f is 128 and the result is the mean of entries 30 and 31. Since whole
// can reach 359, the table needs an entry 360 too.
float SineDegrees(float x) {
    const SineTable& table = SharedSineTable();
    if (std::fabs(x) > 32000.0f) {
        if (x >= 0.0f) x = std::fmod(x, 360.0f);
        else x = 360.0f - std::fmod(-x, 360.0f) - 0.01f;
    }
    int64_t index = int64_t(std::trunc(double(x) * 65536.0 + 0.5)) % kFullTurn;
    if (index < 0) index += kFullTurn;
    const auto whole = size_t(index >> 16);
    const int64_t f = (index >> 8) & 255;
    const int64_t v = (int64_t(table.entries[whole]) * (256 - f) + int64_t(table.entries[whole + 1]) * f) >> 8;
    return float(v) / 65536.0f;
}

SpotLightConic::SpotLightConic(int32_t rows, int32_t columns, bool fields, Point light, Point target, float height,
                               float coneAngle, bool skipSpans, bool openCone, bool threeD)
    : fRows(rows), fColumns(columns), fRowStep(fields ? 2 : 1), fLight(light), fTarget(target), fHeight(height),
      fCone(coneAngle), fFirst(size_t(std::max(rows, 0)) + 1, 0), fLast(size_t(std::max(rows, 0)) + 1, 0),
      fLit(size_t(std::max(rows, 0)) + 1, 0) {
    (void)SharedSineTable();
    // Field rows lie two picture rows apart, so all the geometry is done in doubled y and
    // BuildRowSpans multiplies its row index by fRowStep to match.
    if (fields) {
        fLight.y *= 2.0f;
        fTarget.y *= 2.0f;
    }
    const float dy = fTarget.y - fLight.y, dx = fTarget.x - fLight.x;
    const float sum = dx * dx + dy * dy;
    // fH is the distance in the plane from the light's foot to the target. fNear and fFar are
    // measured from the target, towards the light and away from it.
    fH = sum != 0.0f ? std::sqrt(sum) : 0.0f;
    if (dx != 0.0f) fPhi = std::atan2(dy, dx);
    else fPhi = dy >= 0.0f ? float(kPi / 2) : float(-kPi / 2);
    fPhiDegrees = float(fPhi * 180.0 / kPi);
    // A light straight above its target counts as pointing straight down even at height 0, where
    // atan2 would give 0. The tilt is then the axis's angle from the vertical.
    const float elevation = fH == 0.0f ? float(kPi / 2) : std::atan2(height, fH);
    fTilt = float(kPi / 2) - elevation;
    fTiltFixed = int32_t(fTilt * 65536.0f * float(180.0 / kPi) + 0.5f);
    const float half = fCone * 0.5f;
    float nearAngle = fTilt - half;
    // A closed cone is held 0.01 radian short of the horizon on both sides, which keeps the
    // tangents finite and the cut an ellipse.
    if (!openCone) nearAngle = std::max(nearAngle, 0.01f - float(kPi / 2));
    fNear = fH - std::tan(nearAngle) * height;
    // In 3-D mode only the pose and the near distance are set; every row stays unlit here.
    if (threeD) return;

    float farAngle = half + fTilt;
    if (!openCone) farAngle = std::min(farAngle, float(kPi / 2) - 0.01f);
    // The tangent blows up at the horizon, so a far edge within 0.001 radian of it is moved just
    // below and treated as an ellipse.
    if (std::fabs(farAngle - float(kPi / 2)) < 0.001f) farAngle = float(kPi / 2) - 0.001f;
    float nearPrime = nearAngle;
    if (std::fabs(float(kPi / 2) + nearAngle) < 0.001f) nearPrime = 0.001f - float(kPi / 2);
    fShape = nearPrime < float(-kPi / 2) || farAngle > float(kPi / 2) ? 2 : 0;

    const float lx = fLight.x - fTarget.x, ly = fLight.y - fTarget.y;
    const float distance = std::sqrt(lx * lx + ly * ly + height * height);
    fDistance = distance;
    if (distance > 0.0f) {
        fAxis[0] = lx / distance;
        fAxis[1] = ly / distance;
        fAxis[2] = height / distance;
    }
    fFar = std::tan(farAngle) * height - fH;
    if (fShape == 0) {
        // The centre lies midway between the near and far edges, measured from the light's foot.
        // With height 100, the target directly below and a half angle of 45 degrees, near and far
        // are both 100, the offset is 0 and fA is 100.
        fCentreOffset = (fFar - fNear) * 0.5f + fH;
        fCentre = fH == 0.0f ? fLight
                             : Point{fLight.y + fCentreOffset * std::sin(fPhi), fLight.x + fCentreOffset * std::cos(fPhi)};
        fLength = fNear + fFar;
        fA = fLength / 2.0f;
        // t is the distance from the light to the end of the minor axis, found from the cone angle
        // there; removing the offset and height leaves fB. In the example above t is 141.4 and fB
        // is 100, a circle. Keep fA as the first argument of min: it is then also the result when
        // the root is not a number.
        const float t = (height * height / distance + fH / distance * fCentreOffset) / std::cos(half);
        fB = std::min(fA, std::sqrt(t * t - fCentreOffset * fCentreOffset - height * height));
        fScale = 2.0f * fB;
    } else {
        const double T = std::pow(std::tan(double(half)), 2.0), ct = std::cos(double(fTilt)), st = std::sin(double(fTilt));
        // J is the squared term along the axis in the cone's equation and must be negative for a
        // hyperbola; the cap also keeps the divisions by J finite. With tilt 60, half angle 45
        // degrees and height 100, J is -0.5, e is -173.2, fA is 200 and fB is 141.4. The vertex
        // ahead of the light is at 26.8, which equals 100 tan 15.
        const double J = std::min(ct * ct - T * st * st, -1e-7);
        const double L = 2.0 * (T + 1.0) * height * st * ct;
        const double e = L / (2.0 * J);
        const double Hq = 1.0 / ((st * st - T * ct * ct) * double(height) * height - L * L / (4.0 * J));
        if (J * Hq > 0.0) {
            fA = float(1.0 / std::sqrt(J * Hq));
            fB = float(1.0 / std::sqrt(-Hq));
        } else {
            fB = float(1.0 / std::sqrt(Hq));
            fA = float(1.0 / std::sqrt(-J * Hq));
        }
        fCentre = Point{fLight.y + float(e) * std::sin(fPhi), fLight.x + float(e) * std::cos(fPhi)};
    }
    if (!skipSpans) ComputeSpans();
}

void SpotLightConic::ComputeSpans() {
    if (fScale >= 1e-8f || fShape == 2) {
        fRatio = fScale != 0.0f ? fLength / fScale : 0.0f;
        BuildRowSpans();
    }
}

// Rounds outwards to a half-open span clipped to the picture: 10.3 to 20.2 becomes [10, 21). A
// span wholly to one side leaves the row unlit.
void SpotLightConic::SetSpan(int32_t row, double x1, double x2) {
    if (x1 <= double(fColumns) && x2 >= 0.0) {
        fLit[size_t(row)] = 1;
        fFirst[size_t(row)] = std::max(0, int32_t(std::trunc(x1)));
        fLast[size_t(row)] = std::min(fColumns, int32_t(std::trunc(x2 + 0.999)));
    }
}

void SpotLightConic::BuildRowSpans() {
    const double s = SineDegrees(fPhiDegrees), c = SineDegrees(fPhiDegrees + 90.0f);
    for (int32_t i = 0; i <= fRows; ++i) {
        const double o = double(i) * fRowStep - fCentre.y;
        if (fShape == 0) {
            const double w = double(fRatio) * fRatio;
            // The ellipse equation, turned by phi and scaled by fB squared, as a quadratic in x
            // relative to the centre; o is the row's offset from it.
            const double qa = w * s * s + c * c, qb = -2.0 * (w - 1.0) * o * s * c;
            const double qc = (w * c * c + s * s) * o * o - double(fB) * fB * w;
            const double disc = qb * qb - 4.0 * qa * qc;
            if (disc < 0.0 || qa == 0.0) continue;
            const double r = std::sqrt(disc);
            double x1 = (-qb - r) / (2.0 * qa), x2 = (-qb + r) / (2.0 * qa);
            if (x1 > x2) std::swap(x1, x2);
            SetSpan(i, x1 + fCentre.x, x2 + fCentre.x);
        } else {
            const double A2 = double(fA) * fA, B2 = double(fB) * fB;
            const double B = 2.0 * (B2 + A2) * o * s * c, D = B2 * c * c - A2 * s * s;
            const double C = (B2 * s * s - A2 * c * c) * o * o - B2 * A2;
            const double disc = B * B - 4.0 * C * D;
            if (disc < 0.0) continue;
            double E, F;
            // The row runs parallel to an asymptote, so the quadratic becomes linear and has a
            // single crossing.
            if (D == 0.0) {
                if (B == 0.0) continue;
                E = F = -C / B;
            } else {
                const double r = std::sqrt(disc);
                E = (-B - r) / (2.0 * D);
                F = (-B + r) / (2.0 * D);
            }
            if (E > F) std::swap(E, F);
            E += fCentre.x;
            F += fCentre.x;
            const double y = double(i) * fRowStep - fLight.y;
            // The equation describes both branches of the hyperbola, but the cone lights only one.
            // Crossings are sorted by whether they lie on the target's side of the light's foot.
            auto ahead = [&](double X) { return (X - fLight.x) * c + y * s > 0.0; };
            const bool eAhead = ahead(E), fAhead = ahead(F);
            // With one crossing on each side the lit stretch has no second edge, so the whole row
            // is taken. Such a span can include columns outside the cone.
            if (eAhead != fAhead) {
                fLit[size_t(i)] = 1;
                fFirst[size_t(i)] = 0;
                fLast[size_t(i)] = fColumns;
            } else if (eAhead) {
                SetSpan(i, E, F);
            }
        }
    }
}

// Returns the squared height times 16 and the height in 8.8. Height 100 gives M 25600, q 400 and
// the pair 160000 and 25600. The square is at least 1, and the second term never exceeds its root
// in 8.8, which PlaneIncidentLight relies on. Heights must stay below 16384 for q * q to fit 32
// bits.
PlaneHeight PlaneHeightTerms(float height) {
    const auto M = uint32_t(std::max(int32_t(height * 256.0f), 0));
    const uint32_t q = M >> 6;
    const uint32_t height2 = std::max(1u, q * q);
    return {height2, std::min(IntegerSquareRoot(height2) << 6, M)};
}

// The factor is 16.16 and capped at 1.0; as the incident light is at most 65535, the product fits
// 32 bits.
uint32_t PlanePointLight(uint32_t d, uint32_t height2, uint32_t columnTerm, uint32_t heightFixed, int32_t intensity,
                         uint32_t factor) {
    const uint32_t lit = PlaneIncidentLight(d, height2, columnTerm, heightFixed, intensity);
    return (lit * std::min(factor, 65536u)) >> 16;
}

// Light is the cosine of incidence, height over distance, times an intensity where 32768 means
// 1.0. The three squared terms are all scaled by 16, and their sum must fit 32 bits.
uint32_t PlaneIncidentLight(uint32_t d, uint32_t height2, uint32_t columnTerm, uint32_t heightFixed,
                            int32_t intensity) {
    const uint32_t s = d + height2 + columnTerm;
    // The integer square root of a 32-bit value: the double square root,
    // truncated, is exact there (and much faster than the bit-pair method).
    const uint32_t g = uint32_t(std::sqrt(double(s))) << 6;
    // inc is heightFixed / g in 16.16. Larger distances shift both sides less, so the numerator
    // stays below 2^30 as long as heightFixed is at most g. Rounding the divisor up keeps inc from
    // passing 65536. Directly below a light at height 100, g is 25600 and inc is (25600 << 14) /
    // 6400 = 65536.
    uint32_t inc;
    if (g == 0) inc = 0;  // light on the plane at the pixel: no incidence
    else if (g < 0x4000u) inc = (heightFixed << 16) / g;
    else if (g < 0x10000u) inc = (heightFixed << 14) / ((g + 3) >> 2);
    else if (g < 0x40000u) inc = (heightFixed << 12) / ((g + 15) >> 4);
    else inc = uint32_t(double(heightFixed) * 65536.0 / double(g));
    return std::min((inc * uint32_t(intensity)) >> 15, 65535u);
}

KIV_END_DEPTH
