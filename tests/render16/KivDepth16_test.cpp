// kiv render --depth 16 as a user runs it: the real plug-in hands every
// 16-bit frame to its 16-bit library, in every host layout of four
// components.  The picture goes through the host's levels both ways, so
// Invert of white comes out at host level 300 of 16384 (5 of 255) and black
// at 16684, above white (255 once written at 8 bits).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "tests/tools/KivProcess.h"

namespace {

using namespace kivtest;

TEST(KivDepth16, InvertRendersThroughTheSixteenBitLibrary) {
    const fs::path dir = fs::temp_directory_path() / ("kiv_depth16_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Red, white, grey 128, a colour and black, each twice (whole 4:2:2 pairs).
    const std::vector<std::array<int, 3>> colours = {{255, 0, 0}, {255, 255, 255}, {128, 128, 128},
                                                      {10, 200, 30}, {0, 0, 0}};
    std::vector<uint8_t> rgba;
    for (const auto& c : colours)
        for (int k = 0; k < 2; ++k) rgba.insert(rgba.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255});
    WritePngRgba(dir / "in.png", 10, 1, rgba);

    // Host levels of four components: 255 -> 16384 -> 30196 -> 2572 -> 300 (5);
    // 0 -> 2056 -> 30712 -> 16684 (255); 128 -> 8224 -> 16181 -> 16587 -> 8460 (132).
    const std::vector<std::array<int, 3>> levels = {{5, 255, 255}, {5, 5, 5}, {132, 132, 132}, {250, 60, 230},
                                                     {255, 255, 255}};
    // The 4:2:2 layouts go through the host bridge's YCbCr kernels: inverted.
    const std::vector<std::array<int, 3>> inverted = {{0, 255, 255}, {0, 0, 0}, {127, 127, 127}, {245, 55, 225},
                                                       {255, 255, 255}};
    for (const std::string layout : {"bgra", "rgba", "argb", "uyvy", "yuyva"}) {
        SCOPED_TRACE(layout);
        const RunResult r = RunKiv({"render", "KIV Invert", "--plugin", kRealPlugin, "--depth", "16", "--layout",
                                    layout, "-i", (dir / "in.png").string(), "-o", (dir / "out.ppm").string(),
                                    "--set", "Safe Levels=off"});
        ASSERT_EQ(r.status, 0) << Describe(r);
        const Ppm out = ReadPpm(dir / "out.ppm");
        ASSERT_EQ(out.width, 10);
        const bool ycc = layout == "uyvy" || layout == "yuyva";
        for (int i = 0; i < 5; ++i) {
            const unsigned char* p = out.At(2 * i, 0);
            const std::array<int, 3> want = ycc ? inverted[size_t(i)] : levels[size_t(i)];
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], want[size_t(c)], ycc ? 1 : 0) << "pixel " << 2 * i;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
