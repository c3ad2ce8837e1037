// The host's Drop Shadow pass end to end: "KIV Invert" rendered through the
// real plug-in with the Drop Shadow group switched on draws the picture over
// a shadow offset by its distance and direction, at 8 and 16 bits.  The
// passes run for an effect with a layer below it (two inputs, as a filter
// over a track in a host): -a and -b give it the same picture twice.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivDropShadowTests {
namespace {

using namespace kivtest;

constexpr int kW = 64, kH = 48;

bool InBox(int x, int y, int dx = 0, int dy = 0) { return x >= 8 + dx && x < 40 + dx && y >= 8 + dy && y < 32 + dy; }

struct KivDropShadow : ::testing::TestWithParam<int> {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_dropshadow_" + std::to_string(getpid()));
        fs::create_directories(dir);
        // An opaque box (R 200, G 100, B 50) on a transparent frame, in the
        // depth of the parameter.
        const int depth = GetParam();
        std::vector<uint16_t> wide;
        std::vector<uint8_t> narrow;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int v : InBox(x, y) ? std::vector<int>{200, 100, 50, 255} : std::vector<int>{0, 0, 0, 0}) {
                    narrow.push_back(uint8_t(v));
                    wide.push_back(uint16_t(v * 257));
                }
        if (depth == 16)
            WriteFileImage(dir / "in.png", kW, kH, 4, OIIO::TypeDesc::UINT16, wide.data());
        else
            WriteFileImage(dir / "in.png", kW, kH, 4, OIIO::TypeDesc::UINT8, narrow.data());
    }
    void TearDown() override { fs::remove_all(dir); }

    FileImage Render(std::vector<std::string> settings) {
        std::vector<std::string> args{"render", "KIV Invert", "--plugin", kRealPlugin,
                                      "-a",     (dir / "in.png").string(), "-b", (dir / "in.png").string(),
                                      "-o",     (dir / "out.png").string(),
                                      "-y",     "-q", "--depth", std::to_string(GetParam()),
                                      "--set",  "Background=Background: None"};
        for (const auto& s : settings) {
            args.push_back("--set");
            args.push_back(s);
        }
        const RunResult r = RunKiv(args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadFileImage(dir / "out.png");
    }
    double Max(const FileImage& image) const { return image.type == OIIO::TypeDesc::UINT16 ? 65535.0 : 255.0; }

    // Every pixel: the inverted box where the picture is, the opaque red
    // shadow where only the moved box is, transparent elsewhere.
    void ExpectHardShadow(const FileImage& out, int dx, int dy) {
        ASSERT_EQ(out.header.width, kW);
        ASSERT_EQ(out.Channels(), 4);
        const double m = Max(out);
        int shadowPixels = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double a = out.At(x, y, 3);
                if (InBox(x, y)) {
                    ASSERT_EQ(a, m) << x << "," << y;
                    ASSERT_NEAR(out.At(x, y, 0), m - 200.0 * m / 255.0, m / 255.0) << x << "," << y;
                    ASSERT_NEAR(out.At(x, y, 2), m - 50.0 * m / 255.0, m / 255.0) << x << "," << y;
                } else if (InBox(x, y, dx, dy)) {
                    ++shadowPixels;
                    ASSERT_EQ(a, m) << x << "," << y;
                    ASSERT_EQ(out.At(x, y, 0), m) << x << "," << y;
                    ASSERT_EQ(out.At(x, y, 1), 0.0) << x << "," << y;
                    ASSERT_EQ(out.At(x, y, 2), 0.0) << x << "," << y;
                } else {
                    ASSERT_EQ(a, 0.0) << x << "," << y;
                }
            }
        EXPECT_GT(shadowPixels, 0);
    }

    fs::path dir;
};

const std::vector<std::string> kHardRed{"Enable Drop Shadow=1", "Softness=0",          "Distance=10",
                                        "Intensity=100",        "Shadow Color (Red)=255", "Shadow Color (Green)=0",
                                        "Shadow Color (Blue)=0"};

TEST_P(KivDropShadow, SoftnessZeroIsHardEdgedAndOffsetByDistanceAndDirection) {
    // The angle counts from straight up: 180 casts the shadow down, 90 to
    // the right.
    std::vector<std::string> down = kHardRed;
    down.push_back("Angle=180");
    ExpectHardShadow(Render(down), 0, 10);
    std::vector<std::string> right = kHardRed;
    right.push_back("Angle=90");
    ExpectHardShadow(Render(right), 10, 0);
}

TEST_P(KivDropShadow, SoftnessSoftensAndIntensityScalesTheShadow) {
    const FileImage out = Render({"Enable Drop Shadow=1", "Softness=5", "Distance=10", "Angle=180",
                                  "Intensity=50"});
    const double m = Max(out);
    // Below the box, in the middle of the shadow: at most half opaque.
    const double middle = out.At(24, 35, 3);
    EXPECT_GT(middle, 0.0);
    EXPECT_LE(middle, m * 0.51);
    // Its softened edge reaches past the hard shadow, fading out.
    const double edge = out.At(24, 45, 3);
    EXPECT_GT(edge, 0.0);
    EXPECT_LT(edge, middle);
    // The picture itself stays as it was.
    EXPECT_EQ(out.At(20, 20, 3), m);
}

TEST_P(KivDropShadow, AnInactiveShadowLeavesTheFrame) {
    // Enabled with intensity 0 and full source opacity: nothing changes.
    for (const auto& settings : {std::vector<std::string>{"Enable Drop Shadow=1", "Intensity=0"},
                                 std::vector<std::string>{"Enable Drop Shadow=0", "Intensity=100"}}) {
        const FileImage out = Render(settings);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) ASSERT_EQ(out.At(x, y, 3), InBox(x, y) ? Max(out) : 0.0) << x << "," << y;
    }
}

TEST_P(KivDropShadow, SixteenBitShadowsKeepFineAlphaLevels) {
    // A wide soft shadow: its alphas come from a 1024-step map; a shadow
    // cut to 8 bits on the way would show at most 256 alpha levels.
    if (GetParam() != 16) GTEST_SKIP() << "16-bit frames only";
    const FileImage out = Render({"Enable Drop Shadow=1", "Softness=20", "Distance=10", "Angle=180",
                                  "Intensity=100", "Source Opacity=50"});
    std::set<double> alphas;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) alphas.insert(out.At(x, y, 3));
    EXPECT_GT(alphas.size(), 256u);
}

INSTANTIATE_TEST_SUITE_P(Depths, KivDropShadow, ::testing::Values(8, 16));

}  // namespace
}  // namespace KivDropShadowTests
