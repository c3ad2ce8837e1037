#include "helpers/ParticleGeometry.h"

#include <cmath>

KIV_BEGIN_DEPTH

double* RotationMatrixFromAngles(RotationMatrix& m, double ax, double ay, double az) {
    constexpr double kRad = 0.017453292519943295;
    const double a = ax * kRad, b = ay * kRad, c = az * kRad;
    const double cA = std::cos(a), sA = std::sin(a);
    const double cB = std::cos(b), sB = std::sin(b);
    const double cC = std::cos(c), sC = std::sin(c);
    m[0] = sC * sA * sB + cC * cB;
    m[1] = cC * sA * sB - sC * cB;
    m[2] = sB * cA;
    m[3] = sC * cA;
    m[4] = cC * cA;
    m[5] = -sA;
    m[6] = sC * sA * cB - cC * sB;
    m[7] = sC * sB + cC * sA * cB;
    m[8] = cB * cA;
    return m;
}

ShutterTiming& ComputeShutterTiming(ShutterTiming& out, const ShutterInput& in, int32_t duration) {
    out.currentTime = in.currentTime;
    out.timeScale = int32_t(in.timeScale);
    out.timeStep = in.timeStep;
    out.duration = duration;
    out.shutter = double(float(in.shutterAngle) * (1.0f / 65536.0f));
    if (duration == 0) {
        out.frameStart = in.currentTime;
        out.offset = 0;
        out.fraction = 0;
        return out;
    }
    out.frameStart = int32_t(double(duration) * std::trunc(double(in.currentTime) / double(duration)));
    out.offset = in.currentTime - out.frameStart;
    out.fraction = double(out.offset) / double(duration);
    return out;
}

KIV_END_DEPTH
