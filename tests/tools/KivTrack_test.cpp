// Motion tracking through kiv render, as a user runs it: a generated
// sequence in which a textured square moves by a known path is rendered with
// "Track On-the-Fly", and the target box that kiv draws into the last frame
// sits on the square.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"
#include "tests/tracking/TrackingTestSupport.h"

namespace {

using namespace kivtest;

TEST(KivTrack, TrackingOnTheFlyFollowsAMovingSquare) {
    const fs::path dir = fs::temp_directory_path() / ("kiv_track_" + std::to_string(getpid()));
    fs::create_directories(dir);
    constexpr int kW = 320, kH = 240, kFrames = 8;
    const tracktest::Path path;
    for (int n = 0; n < kFrames; ++n) {
        XGWorld world(kW, kH);
        tracktest::RenderFrame(world, path, n);
        std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Pixel p = world.GetRow(y).row[x];
                uint8_t* o = &rgb[(size_t(y) * kW + size_t(x)) * 3];
                o[0] = p.r;
                o[1] = p.g;
                o[2] = p.b;
            }
        char name[32];
        std::snprintf(name, sizeof name, "seq%04d.png", n);
        WriteFileImage(dir / name, kW, kH, 3, OIIO::TypeDesc::UINT8, rgb.data());
    }
    // The host's point is centred on the frame, 1000 units across.
    const double x0 = (path.Column(0) / kW - 0.5) * 1000.0, y0 = (path.Row(0) / kH - 0.5) * 1000.0;
    const RunResult r = RunKiv({"render", "KIV_181_Filter", "--plugin", kRealPlugin, "-i", (dir / "seq%04d.png").string(),
                                "-o", (dir / "out%04d.png").string(), "--frames", "0-7", "-q", "--set",
                                "Track On-the-Fly=1", "--set", "Tracker Center KF (X Point)=" + std::to_string(x0),
                                "--set", "Tracker Center KF (Y Point)=" + std::to_string(y0), "--set",
                                "Target Width=10", "--set", "Search Width=20"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const FileImage last = ReadFileImage(dir / "out0007.png");
    // The target box: dashes of (16, 64, 235) and (0, 64, 215).
    int top = kH, left = kW, bottom = -1, right = -1;
    for (int y = 0; y < kH - 16; ++y)
        for (int x = 0; x < kW; ++x) {
            const int red = int(last.At(x, y, 0)), green = int(last.At(x, y, 1)), blue = int(last.At(x, y, 2));
            const bool dash = (red == 16 && green == 64 && blue == 235) || (red == 0 && green == 64 && blue == 215);
            if (!dash) continue;
            top = std::min(top, y), left = std::min(left, x), bottom = std::max(bottom, y), right = std::max(right, x);
        }
    ASSERT_GE(bottom, 0) << "no target box drawn";
    EXPECT_NEAR((top + bottom) / 2.0, path.Row(7), 1.0);
    EXPECT_NEAR((left + right) / 2.0, path.Column(7), 1.0);
    // The tracked-frames bar along the bottom: green cells of tracked frames.
    EXPECT_EQ(int(last.At(kW / 2, kH - 2, 1)) > int(last.At(kW / 2, kH - 2, 0)), true);
    fs::remove_all(dir);
}

}  // namespace
