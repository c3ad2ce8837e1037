// Hosts for pool, band-renderer and blur tests (and the blur benchmarks).
// FixedTestHost answers fixed frame values (a 640x480 frame at 30 frames a
// second, no downsampling, no fields) and offers the shared pool while
// allowMP is set; MPTestHost also counts progress calls and can report a
// cancel.
#pragma once
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "params/Host.h"

KIV_BEGIN_DEPTH

class FixedTestHost : public Host {
public:
    FixedTestHost() = default;
    explicit FixedTestHost(bool multiProcessing) : allowMP(multiProcessing) {}

    int32_t GetNewEntryFlags() override { return 4; }
    float GetFrameWidth() override { return 640.0f; }
    float GetFrameHeight() override { return 480.0f; }
    float GetFrameRate() override { return 30.0f; }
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
    uint32_t GetFieldCode() override { return 0x4672616D; }
    bool IsCaching() override { return false; }
    int32_t GetQuality() override { return 2; }
    int16_t ReportError(int32_t, int32_t) override { return 0; }

    bool IsMultiProcessingAllowed() override { return allowMP; }

    bool allowMP = true;
};

class MPTestHost : public FixedTestHost {
public:
    bool ReportProgress(int32_t done, int32_t total, bool force) override {
        if (force) {
            ++forcedCalls;
            std::lock_guard<std::mutex> lock(mutex);
            forced.emplace_back(done, total);
            return cancelForced.load();
        }
        ++pollCalls;
        return cancel.load();
    }

    std::vector<std::pair<int32_t, int32_t>> Forced() {
        std::lock_guard<std::mutex> lock(mutex);
        return forced;
    }

    std::atomic<bool> cancel{false};        // answer to ReportProgress(…, false)
    std::atomic<bool> cancelForced{false};  // answer to ReportProgress(…, true)
    std::atomic<int> pollCalls{0};
    std::atomic<int> forcedCalls{0};

private:
    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> forced;
};

KIV_END_DEPTH
