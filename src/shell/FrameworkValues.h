// The values of the framework's Geometrics and Drop Shadow groups as the host
// adapter holds them for a frame; the shell reads them through its host
// services.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Values of the Geometrics group as a driver holds them.
struct GeometricsValues {
    bool enable = true;        // 918
    double position[2] = {0.0, 0.0};  // 919
    bool lockScale = true;     // 920
    int32_t applyOrder = 0;    // 28501
    double scaleX = 100.0;     // 921
    double scaleY = 100.0;     // 922
    double tumble = 0.0, spin = 0.0, rotate = 0.0;                            // 923..925
    double leftCrop = 0.0, topCrop = 0.0, rightCrop = 0.0, bottomCrop = 0.0;  // 926..929
    double blend = 0.0;        // 930
    bool loaded = false;
};

// Values of the Drop Shadow group as a driver holds them.
struct DropShadowValues {
    double sourceOpacity = 100.0;  // 912
    double distance = 20.0;        // 913
    double intensity = 60.0;       // 914
    double softness = 10.0;        // 915
    double angle = 135.0;          // 916
    double color[3] = {double(16.0f / 255.0f), double(16.0f / 255.0f), double(16.0f / 255.0f)};  // 917
    bool enable = false;           // 911
    bool loaded = false;
};

KIV_END_DEPTH
