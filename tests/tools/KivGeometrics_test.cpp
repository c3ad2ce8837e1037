// The Geometrics pass end to end through kiv and the real plug-in: a filter
// given a second input (-a, -b) carries the Geometrics group; defaults leave
// the frame as it was, a centred 50 % scale gives the half-size picture on
// the background, a 50/50 crop leaves nothing, tumble and spin draw the
// picture in perspective.  At 8 and 16 bits, pre- and post-applied.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivGeometricsTests {
namespace {

using namespace kivtest;

constexpr int kW = 24, kH = 16;

struct KivGeometrics : ::testing::TestWithParam<int> {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_geometrics_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // 2 x 2 blocks of one colour each.
        const int bits = GetParam();
        std::vector<uint16_t> wide;
        std::vector<uint8_t> narrow;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int v = ((x / 2) * 21 + (y / 2) * 37 + c * 70) % 256;
                    narrow.push_back(uint8_t(v));
                    wide.push_back(uint16_t(v * 257));
                }
        if (bits == 16)
            WriteFileImage(dir / "in.png", kW, kH, 3, OIIO::TypeDesc::UINT16, wide.data());
        else
            WriteFileImage(dir / "in.png", kW, kH, 3, OIIO::TypeDesc::UINT8, narrow.data());
    }
    void TearDown() override { fs::remove_all(dir); }

    FileImage Render(const std::string& name, std::vector<std::string> sets, RunResult* failed = nullptr) {
        std::vector<std::string> args{"render", "KIV Invert", "--plugin", kRealPlugin, "-y", "-q",
                                      "-a", (dir / "in.png").string(), "-b", (dir / "in.png").string(),
                                      "-o", (dir / name).string(), "--set", "Background=Background: None"};
        for (const std::string& s : sets) args.insert(args.end(), {"--set", s});
        const RunResult r = RunKiv(args);
        if (failed) {
            *failed = r;
            return {};
        }
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadFileImage(dir / name);
    }
    fs::path dir;
};

TEST_P(KivGeometrics, DefaultsScaleAndCrop) {
    const FileImage ref = Render("ref.png", {});
    ASSERT_EQ(ref.Channels(), 3);
    // Geometrics values at their defaults leave the frame byte for byte.
    const FileImage same = Render("same.png", {"Scale X=100", "Scale Y=100", "Rotate=0", "Left Crop=0"});
    EXPECT_EQ(same.bytes, ref.bytes);

    for (const char* order : {"Geometrics: Pre-Apply", "Geometrics: Post-Apply"}) {
        const FileImage half =
            Render("half.png", {"Scale X=50", "Scale Y=50", std::string("Apply Order=") + order});
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    const bool inside = y >= 4 && y < 12 && x >= 6 && x < 18;
                    const double expected = inside ? ref.At((x - 6) * 2, (y - 4) * 2, c) : 0.0;
                    ASSERT_EQ(half.At(x, y, c), expected) << order << " " << x << "," << y << "," << c;
                }
    }
    const FileImage crop = Render("crop.png", {"Left Crop=50", "Right Crop=50"});
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(crop.At(x, y, c), 0.0) << x << "," << y;
}

TEST_P(KivGeometrics, TumbleAndSpinDrawThePictureInPerspective) {
    const FileImage ref = Render("ref.png", {});
    const double one = GetParam() == 16 ? 257.0 : 1.0;  // one 8-bit level
    auto rowEmpty = [](const FileImage& im, int y) {
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                if (im.At(x, y, c) != 0.0) return false;
        return true;
    };
    auto columnEmpty = [](const FileImage& im, int x) {
        for (int y = 0; y < kH; ++y)
            for (int c = 0; c < 3; ++c)
                if (im.At(x, y, c) != 0.0) return false;
        return true;
    };
    // Tumbled about the horizontal centre line: the picture is shorter, the
    // centre line keeps its pixels, and the edge moving away leaves the
    // background; the opposite angle mirrors which edge that is.
    const FileImage down = Render("down.png", {"Tumble=30"});
    const FileImage up = Render("up.png", {"Tumble=-30"});
    EXPECT_TRUE(rowEmpty(down, kH - 1));
    EXPECT_FALSE(rowEmpty(down, 0));
    EXPECT_TRUE(rowEmpty(up, 0));
    EXPECT_FALSE(rowEmpty(up, kH - 1));
    for (int x = 10; x < 12; ++x)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(down.At(x, 8, c), ref.At(x, 8, c), one) << x << "," << c;
            EXPECT_NEAR(up.At(x, 7, c), ref.At(x, 7, c), one) << x << "," << c;
        }
    // Spun about the vertical centre line: narrower, with the background on
    // the side that moves away.
    const FileImage spun = Render("spun.png", {"Spin=30"});
    EXPECT_TRUE(columnEmpty(spun, 0));
    EXPECT_FALSE(columnEmpty(spun, kW - 1));
    for (int y = 6; y < 10; ++y)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(spun.At(12, y, c), ref.At(12, y, c), one) << y << "," << c;
}

TEST_P(KivGeometrics, SixteenBitRotationKeepsFineLevels) {
    // A ramp of 16-bit levels a few apart, rotated and scaled: the resampled
    // picture keeps far more levels than the 256 an 8-bit cut would leave.
    if (GetParam() != 16) GTEST_SKIP() << "16-bit frames only";
    constexpr int kRampW = 64, kRampH = 48;
    std::vector<uint16_t> ramp;
    for (int y = 0; y < kRampH; ++y)
        for (int x = 0; x < kRampW; ++x)
            for (int c = 0; c < 3; ++c) ramp.push_back(uint16_t(12000 + 5 * x + 3 * y + 4000 * c));
    WriteFileImage(dir / "in.png", kRampW, kRampH, 3, OIIO::TypeDesc::UINT16, ramp.data());
    const FileImage out = Render("rotated.png", {"Rotate=30", "Scale X=80", "Scale Y=80"});
    ASSERT_EQ(out.header.width, kRampW);
    std::set<double> levels;
    for (int y = 0; y < kRampH; ++y)
        for (int x = 0; x < kRampW; ++x) levels.insert(out.At(x, y, 1));
    EXPECT_GT(levels.size(), 256u);
}

INSTANTIATE_TEST_SUITE_P(Depths, KivGeometrics, ::testing::Values(8, 16));

}  // namespace
}  // namespace KivGeometricsTests
