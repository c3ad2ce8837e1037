// The Advanced 3D plane the benchmarks render: the layer turned 30 degrees
// about y at the default lens (45 degrees) and lighting (ambient 0.5,
// specular 0.5, roughness 0.01, light from -45 degrees).
#pragma once
#include <cmath>
#include <cstdint>

#include "effects/threed/Advanced3D.h"
#include "helpers/ParticleGeometry.h"

namespace kivbench {

inline Advanced3DFilterNS::Advanced3DPlane Advanced3DTurnedPlane(int32_t width) {
    RotationMatrix r;
    RotationMatrixFromAngles(r, 0.0, -30.0, 0.0);
    Advanced3DFilterNS::Advanced3DPlane plane;
    const double f = double(width) / (2.0 * std::tan(45.0 * 3.14159265358979 / 360.0 + 0.0001));
    plane.focalLength = float(f);
    for (int i = 0; i < 3; ++i) {
        plane.axisU[i] = r[i * 3];
        plane.axisV[i] = r[i * 3 + 1];
        plane.normal[i] = r[i * 3 + 2];
        plane.origin[i] = i == 2 ? f : 0.0;
    }
    const double a = (-45.0 - 90.0) * 3.14159265358979 / 180.0;
    plane.light[0] = std::cos(a), plane.light[1] = std::sin(a), plane.light[2] = 0;
    plane.ambient = 0.5f, plane.diffuse = 0.0f, plane.specular = 0.5f, plane.exponent = float(1.0 / 0.0101);
    return plane;
}

}  // namespace kivbench
