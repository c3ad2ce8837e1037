// A host of a square-pixel 1080p frame at high quality for the renderer
// benchmarks.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixWorld.h"
#include "BackEnd/HostServices/Host.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace kivbench {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A host of a square-pixel 1080p frame at high quality (the tests' fixed
// host with the frame size changed); `pooled` chooses the shared pool or one
// band on the calling thread.
class BenchHost final : public FixedTestHost {
public:
    explicit BenchHost(bool pooled) : FixedTestHost(pooled) {}
    float GetFrameWidth() override { return float(kWidth); }
    float GetFrameHeight() override { return float(kHeight); }
    float GetPixelAspect() override { return 1.0f; }
};

// An opaque 1080p frame of ramps.
inline PixWorld MakeFrame() {
    PixWorld w(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = w.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) row[x] = Pixel{uint8_t(x), uint8_t(y * 3), uint8_t(x + y), 255};
    }
    return w;
}

}  // namespace kivbench
