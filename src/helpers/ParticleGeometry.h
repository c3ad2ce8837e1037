// Geometry and timing shared by the particle, perspective and time effects:
// the rotation matrix of three angles in degrees and the shutter timing of
// the current frame within a sequence of frame durations.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Nine doubles in row order m00 m01 m02 m10 ... m22.
using RotationMatrix = double[9];

// With cA, sA of ax, cB, sB of ay and cC, sC of az (degrees):
//   (sC sA sB + cC cB, cC sA sB - sC cB, sB cA)
//   (sC cA,            cC cA,            -sA  )
//   (sC sA cB - cC sB, sC sB + cC sA cB, cB cA)
// the product Ry(ay) Rx(ax) Rz(az) for column vectors.  Answers out.
double* RotationMatrixFromAngles(RotationMatrix& out, double ax, double ay, double az);

// What the shutter timing is computed from: the frame's time, the host's
// step and scale, and its shutter angle as a 16.16 fraction of a frame (0
// when the host gives none).
struct ShutterInput {
    int32_t currentTime = 0;
    int32_t timeStep = 0;
    uint32_t timeScale = 0;
    int32_t shutterAngle = 0;
};

struct ShutterTiming {
    int32_t currentTime = 0;
    int32_t frameStart = 0;  // start of the duration slot holding the time
    int32_t offset = 0;      // currentTime - frameStart
    int32_t timeScale = 0;
    int32_t timeStep = 0;
    int32_t duration = 0;
    double shutter = 0;      // the 16.16 shutter angle x 2^-16
    double fraction = 0;     // offset / duration
};

// frameStart = d trunc(t / d); meaningful for a non-zero duration only (a
// zero duration leaves frame start at the time and the fraction 0).
ShutterTiming& ComputeShutterTiming(ShutterTiming& out, const ShutterInput& in, int32_t duration);

KIV_END_DEPTH
