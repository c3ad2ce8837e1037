// Position providers: objects that an emitting effect asks, per frame, for
// the points its elements start from (the positions along the layer's masks,
// for one).
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// A position in full-resolution layer pixels; z is the depth (0 for flat
// sources).
struct PositionPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
using PointVector = std::vector<PositionPoint>;

class IPositionProvider {
public:
    virtual ~IPositionProvider() = default;
    // Appends the positions at time (seconds).
    virtual void GetPositions(PointVector& out, float time) = 0;
    // How many positions GetPositions appends.
    virtual int32_t GetPositionCount() { return 1; }
    // True when the positions do not change with time.
    virtual bool IsStatic() { return false; }
};

KIV_END_DEPTH
