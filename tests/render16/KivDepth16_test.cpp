// kiv render --depth 16 as a user runs it: the real plug-in hands every
// 16-bit frame to its 16-bit library, in every host layout of four
// components.  The emulator hands the file's levels to 16-bit host frames
// the way the plug-in reads them (8-bit 16 at 0, 235 at 0x4000), so the
// 16-bit render gives the 8-bit render's pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "tests/tools/KivProcess.h"

namespace KivDepth16Tests {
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

    // Every layout, four components or 4:2:2 through the host bridge's YCbCr
    // kernels: inverted.
    const std::vector<std::array<int, 3>> inverted = {{0, 255, 255}, {0, 0, 0}, {127, 127, 127}, {245, 55, 225},
                                                       {255, 255, 255}};
    for (const std::string layout : {"bgra", "rgba", "argb", "uyvy", "yuyva"}) {
        SCOPED_TRACE(layout);
        const RunResult r = RunKiv({"render", "KIV Invert", "--plugin", kRealPlugin, "--depth", "16", "--layout",
                                    layout, "-i", (dir / "in.png").string(), "-o", (dir / "out.ppm").string(), "-y",
                                    "--set", "Safe Levels=off"});
        ASSERT_EQ(r.status, 0) << Describe(r);
        const Ppm out = ReadPpm(dir / "out.ppm");
        ASSERT_EQ(out.width, 10);
        const bool ycc = layout == "uyvy" || layout == "yuyva";
        for (int i = 0; i < 5; ++i) {
            const unsigned char* p = out.At(2 * i, 0);
            const std::array<int, 3> want = inverted[size_t(i)];
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], want[size_t(c)], ycc ? 1 : 0) << "pixel " << 2 * i;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace KivDepth16Tests
