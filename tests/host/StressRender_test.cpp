// Several host threads render at once through the emulator, each with its own
// effect instance (its own channel, picture and frame size); some frames are
// stopped half-way by the host's progress callback.  No thread may deadlock,
// every frame that finishes must equal the frame rendered alone, and a
// stopped frame must leave the instance able to render the next one exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hostemu/FrameRenderer.h"

namespace StressRenderTests {
namespace {

constexpr const char* kChannelParameter = "181_8126477";  // KIV Invert's "Channel" popup

struct Job {
    const char* channel;
    int32_t width, height, seed;
};

std::vector<uint8_t> Picture(int32_t width, int32_t height, int32_t seed) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(x * 3 + y + seed);
            p[1] = uint8_t(y * 5 + seed * 7);
            p[2] = uint8_t((x ^ y) + seed * 13);
            p[3] = uint8_t(255 - ((x + y + seed) & 31));
        }
    return rgba;
}

std::unique_ptr<ruv2host::FrameRenderer> MakeRenderer(const Job& job) {
    ruv2host::FrameRendererSetup setup;
    setup.effect = "KIV Invert";
    setup.width = job.width;
    setup.height = job.height;
    auto renderer = std::make_unique<ruv2host::FrameRenderer>(setup);
    renderer->SetPopupItem(kChannelParameter, job.channel);
    renderer->SetInputRGBA8(Picture(job.width, job.height, job.seed));
    return renderer;
}

std::vector<uint8_t> Output(const ruv2host::FrameRenderer& renderer) {
    const ruv2host::HostImage& out = renderer.Output();
    return std::vector<uint8_t>(out.Data(), out.Data() + out.ByteSize());
}

TEST(StressRender, ThreadsRenderInstancesAtOnceSomeStoppedMidFrame) {
    const Job jobs[] = {
        {"RGB", 640, 360, 1}, {"Red", 333, 517, 2}, {"HLS", 480, 270, 3},
        {"YIQ", 701, 203, 4}, {"Alpha", 256, 640, 5}, {"Lightness", 512, 288, 6},
    };
    constexpr int32_t kFrames = 6;

    // Each instance's frame, rendered alone.
    std::vector<std::vector<uint8_t>> expected;
    for (const Job& job : jobs) {
        auto renderer = MakeRenderer(job);
        renderer->RenderFrame(0);
        expected.push_back(Output(*renderer));
    }

    // The instances are made one after the other, then all render at once.
    std::vector<std::unique_ptr<ruv2host::FrameRenderer>> renderers;
    for (const Job& job : jobs) renderers.push_back(MakeRenderer(job));
    std::atomic<int32_t> stopped{0}, finished{0}, mismatches{0}, failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < renderers.size(); ++t) {
        threads.emplace_back([&, t] {
            ruv2host::FrameRenderer& renderer = *renderers[t];
            while (!go.load()) std::this_thread::yield();
            for (int32_t frame = 0; frame < kFrames; ++frame) {
                // Odd threads stop every other frame at the second progress
                // report; the frames between them must come out whole.
                const bool stop = (t % 2 == 1) && (frame % 2 == 0);
                auto reports = std::make_shared<std::atomic<int32_t>>(0);
                renderer.SetProgressCallback([stop, reports](int32_t, int32_t, int32_t) {
                    return stop && reports->fetch_add(1) >= 1 ? 1 : 0;
                });
                try {
                    renderer.RenderFrame(frame);
                } catch (const std::runtime_error&) {
                    if (stop) ++stopped;
                    else ++failures;
                    continue;
                }
                ++finished;
                if (Output(renderer) != expected[t]) ++mismatches;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    renderers.clear();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(stopped.load(), 0) << "no frame was stopped by the progress callback";
    EXPECT_GE(finished.load(), int32_t(std::size(jobs) / 2) * kFrames);
}

}  // namespace
}  // namespace StressRenderTests
