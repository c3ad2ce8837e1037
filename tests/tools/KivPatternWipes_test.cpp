// The pattern wipes and Light Wipe end to end: transition entries rendered
// by kiv from two image files (-a the outgoing clip, -b the incoming one)
// through the real plug-in, at 8 and 16 bits.  The wipes change the
// outgoing clip's alpha (Light Wipe lights it too); the host lays the
// result over the incoming clip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivPatternWipesTests {
namespace {

using namespace kivtest;

constexpr int kW = 24, kH = 16;

struct KivPatternWipes : ::testing::TestWithParam<int> {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_pattern_wipes_" + std::to_string(getpid()));
        fs::create_directories(dir);
        Write("a.png", {30, 20, 10, 255});
        Write("b.png", {0, 100, 200, 255});
        Write("grey128.png", {128, 128, 128, 255});
        Write("grey200.png", {200, 200, 200, 255});
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const std::string& name, std::vector<int> rgba) {
        std::vector<int> samples;
        for (int i = 0; i < kW * kH; ++i) samples.insert(samples.end(), rgba.begin(), rgba.end());
        WriteFileImageAtDepth(dir / name, kW, kH, 4, samples, GetParam());
    }
    // Every pixel of the output on the 8-bit scale, rows of RGBA.
    std::vector<std::vector<double>> Render(const std::string& effect, const std::string& a, double fraction,
                                            std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-a", (dir / a).string(), "-b",
                                      (dir / "b.png").string(), "-o", (dir / "out.png").string(), "-y", "-q",
                                      "--depth", std::to_string(GetParam())};
        // A negative fraction: the caller sets the animation itself.
        if (fraction >= 0.0)
            args.insert(args.end(), {"--set", "Animation=Pct. Done", "--set", "Percent Done=" + std::to_string(fraction)});
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = RunKiv(args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        const FileImage out = ReadFileImage(dir / "out.png");
        const double m = out.type == OIIO::TypeDesc::UINT16 ? 65535.0 : 255.0;
        std::vector<std::vector<double>> px;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::vector<double> p;
                for (int c = 0; c < 4; ++c) p.push_back(out.At(x, y, c) * 255.0 / m);
                px.push_back(p);
            }
        return px;
    }
    // How many pixels are within a level of colour.
    static int Count(const std::vector<std::vector<double>>& px, std::vector<double> colour) {
        int n = 0;
        for (const auto& p : px) {
            bool same = true;
            for (int c = 0; c < 4; ++c) same = same && std::abs(p[size_t(c)] - colour[size_t(c)]) <= 1.0;
            n += same;
        }
        return n;
    }
    fs::path dir;
};

TEST_P(KivPatternWipes, EachWipeRunsFromTheOutgoingClipToTheIncomingOne) {
    for (const char* effect : {"KIV_285_Trans", "KIV_286_Trans", "KIV_287_Trans"}) {
        SCOPED_TRACE(effect);
        EXPECT_EQ(Count(Render(effect, "a.png", 0.0), {30, 20, 10, 255}), kW * kH);
        EXPECT_EQ(Count(Render(effect, "a.png", 1.0), {0, 100, 200, 255}), kW * kH);
    }
    // Grid Wipe halfway: some cells still hold the outgoing clip, the rest
    // shows the incoming one or a soft rim between.
    const auto grid = Render("KIV_285_Trans", "a.png", 0.5, {"--set", "Tiles=2"});
    EXPECT_GT(Count(grid, {30, 20, 10, 255}), 0);
    EXPECT_GT(Count(grid, {0, 100, 200, 255}), 0);
}

TEST_P(KivPatternWipes, ImageWipeOrdersByLuminance) {
    // A grey of 128 has the luminance 0.502: with a hard border it stays at
    // 40 % and is gone at 60 %.  A grey of 200 (0.784) stays at 60 %, unless
    // the gradient is inverted (0.216).
    const std::vector<std::string> hard{"--set", "Border Softness=0"};
    EXPECT_EQ(Count(Render("KIV_286_Trans", "grey128.png", 0.4, hard), {128, 128, 128, 255}), kW * kH);
    EXPECT_EQ(Count(Render("KIV_286_Trans", "grey128.png", 0.6, hard), {0, 100, 200, 255}), kW * kH);
    const std::vector<std::string> inverse{"--set", "Border Softness=0", "--set", "Inverse Gradient=true"};
    EXPECT_EQ(Count(Render("KIV_286_Trans", "grey200.png", 0.6, hard), {200, 200, 200, 255}), kW * kH);
    EXPECT_EQ(Count(Render("KIV_286_Trans", "grey200.png", 0.6, inverse), {0, 100, 200, 255}), kW * kH);
}

TEST_P(KivPatternWipes, LightWipeClearsBehindALitFront) {
    EXPECT_EQ(Count(Render("KIV_288_Trans", "a.png", 0.0), {30, 20, 10, 255}), kW * kH);
    EXPECT_EQ(Count(Render("KIV_288_Trans", "a.png", 1.0), {0, 100, 200, 255}), kW * kH);
    // Halfway (Radial, white light): the middle shows the incoming clip,
    // the corners the outgoing one brightened.
    const auto half = Render("KIV_288_Trans", "a.png", 0.5);
    const auto& middle = half[size_t(kH / 2 * kW + kW / 2)];
    const auto& corner = half[0];
    EXPECT_NEAR(middle[2], 200.0, 1.0);
    EXPECT_GT(corner[0], 31.0);
    EXPECT_NEAR(corner[3], 255.0, 0.5);
}

TEST_P(KivPatternWipes, RainWipeRunsBetweenTheClipsWithoutDropsAtTheEnds) {
    // Percent Done in percent; the second "Animation" drives two clips.
    const auto at = [](const char* percent) {
        return std::vector<std::string>{"--set", "Animation #2=Pct. Done", "--set", std::string("Percent Done=") + percent};
    };
    const auto first = Render("KIV_298_Trans", "a.png", -1.0, at("0"));
    EXPECT_EQ(Count(first, {30, 20, 10, 255}), kW * kH);
    const auto last = Render("KIV_298_Trans", "a.png", -1.0, at("100"));
    EXPECT_EQ(Count(last, {0, 100, 200, 255}), kW * kH);
}

INSTANTIATE_TEST_SUITE_P(Depths, KivPatternWipes, ::testing::Values(8, 16));

}  // namespace
}  // namespace KivPatternWipesTests
