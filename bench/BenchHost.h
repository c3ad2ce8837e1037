// A host of a square-pixel 1080p frame at high quality for the renderer
// benchmarks.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixWorld.h"
#include "params/Host.h"

namespace kivbench {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A host of a square-pixel 1080p frame at high quality; `pooled` chooses the
// shared pool or one band on the calling thread.
class BenchHost final : public Host {
public:
    explicit BenchHost(bool pooled) : fPooled(pooled) {}
    int32_t GetNewEntryFlags() override { return 4; }
    float GetFrameWidth() override { return float(kWidth); }
    float GetFrameHeight() override { return float(kHeight); }
    float GetFrameRate() override { return 30.0f; }
    float GetPixelAspect() override { return 1.0f; }
    bool HasDownsampleFractions() override { return false; }
    void GetDownsample(int32_t& xn, int32_t& xd, int32_t& yn, int32_t& yd) override { xn = xd = yn = yd = 1; }
    float GetDownsampleX() override { return 1.0f; }
    float GetDownsampleY() override { return 1.0f; }
    int32_t GetRenderState() override { return 0; }
    int32_t QueryShell(int32_t) override { return 0; }
    bool IsRenderingFields() override { return false; }
    float GetFieldScale() override { return 1.0f; }
    bool IsLowerField() override { return false; }
    bool IsInterlacedSource() override { return false; }
    bool IsFieldDependent(int32_t) override { return false; }
    float GetTimeBase() override { return 30.0f; }
    void* GetHostData() override { return nullptr; }
    uint32_t GetFieldCode() override { return 0x4672616D; }  // 'Fram'
    bool IsCaching() override { return false; }
    int32_t GetQuality() override { return 2; }
    int16_t ReportError(int32_t, int32_t) override { return 0; }
    bool IsMultiProcessingAllowed() override { return fPooled; }

private:
    bool fPooled;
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
