// The records that describe one light: where it stands and points
// (SpotLightParams), how its colour is laid over the picture
// (LightApplyParams) and its edge light (EdgeLightParams).  Callers fill them;
// the lights read them at construction.  Positions are destination pixels, y
// the row and x the column, the picture plane z = 0.  The defaults are those
// the DVE gives its three lights before it reads their parameters (kind 1,
// clip to the cone, opaque black, dim and mode amount 256): a light that
// should leave the picture undimmed takes dim 100.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelTypes.h"

struct SpotLightParams {
    float targetY = 0.0f;  // row of the point the light aims at
    float targetX = 0.0f;  // column of that point
    float lightY = 0.0f;   // row of the light's foot point
    float lightX = 0.0f;   // column of the light's foot point
    float height = 0.0f;   // height above the plane
    int32_t kind = 1;      // 0 point light, 1 spot light, 2 strip light
    float coneAngle = 0.0f;  // full cone angle, degrees
    float spread = 0.0f;     // broad fall-off width (fraction of the half-angle); < 0: ring profile
    float edge = 0.0f;       // edge fall-off width (fraction of the half-angle)
    int32_t gelSampling = 0;  // 0 distorted once into an image, 1 bilinear, 2 nearest
    float endKnot = 1.0f;     // last knot of the fall-off spline
    uint8_t openCone = 0;     // cone edges may reach the horizon
    uint8_t threeD = 0;       // 1: the caller computes spans and values in 3-D
    float eyeX = 0.0f, eyeY = 0.0f, eyeZ = 0.0f;
    uint8_t stripInSource = 0;
    float stripAngle = 0.0f;  // degrees
    float stripWidth = 0.0f;  // fraction of the destination width
    int32_t reserved = 0;
    uint8_t clipToCone = 1;
};

struct LightApplyParams {
    Pixel32 colour{0, 0, 0, 255};  // the light colour (its alpha is forced to 255)
    float dim = 256.0f;             // percent of the picture kept outside the light (100 = unchanged)
    float intensity = 0.0f;         // 256 = 100 percent
    int32_t mode = 0;               // light mode 0..22
    float modeAmount = 256.0f;      // strength of the mode, 0..256
    uint8_t lightOnly = 0;          // output only the light, transparent outside it
    int32_t gelMode = 0;            // 0 none, 1..4 gel modes
    float dimFalloff = 0.0f;        // percent by which the dim falls over the light values
    uint8_t flagA = 0;
    float specular = 0.0f;          // 0: no specular highlight
    float specularPower = 0.0f;
    uint8_t flagB = 0;
    int32_t ambient = 0;
};

struct EdgeLightParams {
    float reserved0[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float strength = 0.0f;  // 0: the edge light is off
    float reserved5[2] = {0.0f, 0.0f};
    float widthFactor = 0.0f;
    Pixel32 colour{0, 0, 0, 255};
    int32_t combineMode = 0;  // 0 off, 1 add, 2 edge lowers the light first
    float reserved10[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t flag0 = 0;
    int32_t reservedInts[3] = {0, 0, 0};
    uint8_t flag1 = 0;
};
