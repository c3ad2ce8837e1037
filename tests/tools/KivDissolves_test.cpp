// The dissolves end to end: transition entries rendered by kiv from two
// image files (-a the outgoing clip, -b the incoming one) through the real
// plug-in, at 8 and 16 bits.  A transition's output is opaque: the host
// mattes it over black, as an editing host does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivDissolvesTests {
namespace {

using namespace kivtest;

constexpr int kW = 16, kH = 16;

struct KivDissolves : ::testing::TestWithParam<int> {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_dissolves_" + std::to_string(getpid()));
        fs::create_directories(dir);
        Write("a.png", {30, 20, 10, 255});
        Write("b.png", {0, 100, 200, 255});
        Write("grey128.png", {128, 128, 128, 255});
        Write("grey127.png", {127, 127, 127, 255});
        Write("clear.png", {0, 0, 0, 0});
    }
    void TearDown() override { fs::remove_all(dir); }

    // A uniform picture (R, G, B, A on the 8-bit scale) at the test's depth.
    void Write(const std::string& name, std::vector<int> rgba) {
        std::vector<int> samples;
        for (int i = 0; i < kW * kH; ++i) samples.insert(samples.end(), rgba.begin(), rgba.end());
        WriteFileImageAtDepth(dir / name, kW, kH, 4, samples, GetParam());
    }
    std::vector<std::string> Args(const std::string& effect, const std::string& a, const std::string& b,
                                  const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-a", (dir / a).string(), "-b",
                                      (dir / b).string(), "-o", (dir / out).string(), "-y", "-q", "--depth",
                                      std::to_string(GetParam())};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // The middle pixel on the 8-bit scale.
    std::vector<double> Render(const std::string& effect, const std::string& a, const std::string& b,
                               std::vector<std::string> extra) {
        const RunResult r = RunKiv(Args(effect, a, b, "out.png", extra));
        EXPECT_EQ(r.status, 0) << Describe(r);
        const FileImage out = ReadFileImage(dir / "out.png");
        const double m = out.type == OIIO::TypeDesc::UINT16 ? 65535.0 : 255.0;
        std::vector<double> px;
        for (int c = 0; c < 4; ++c) px.push_back(out.At(kW / 2, kH / 2, c) * 255.0 / m);
        return px;
    }
    static void ExpectNear(const std::vector<double>& got, std::vector<double> want) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 1.0) << "channel " << c;
    }
    static std::vector<std::string> AtPercent(double percent, std::vector<std::string> more = {}) {
        std::vector<std::string> v{"--set", "Animation=Pct. Done", "--set", "Percent Done=" + std::to_string(percent)};
        v.insert(v.end(), more.begin(), more.end());
        return v;
    }
    fs::path dir;
};

TEST_P(KivDissolves, TonerDissolveRunsFromTheOutgoingClipToTheIncomingOne) {
    const std::vector<std::string> only{"--set", "Filter Rendering=Dissolve Only"};
    ExpectNear(Render("KIV_357_Trans", "a.png", "b.png", AtPercent(0, only)), {30, 20, 10, 255});
    ExpectNear(Render("KIV_357_Trans", "a.png", "b.png", AtPercent(100, only)), {0, 100, 200, 255});
    // Halfway: the outgoing clip at alpha 127 over the incoming one.
    ExpectNear(Render("KIV_357_Trans", "a.png", "b.png", AtPercent(50, only)), {15, 60, 105, 255});
    // Over a transparent incoming clip, matted on black: (30, 20, 10) at
    // alpha 127.
    ExpectNear(Render("KIV_357_Trans", "a.png", "clear.png", AtPercent(50, only)), {15, 10, 5, 255});
}

TEST_P(KivDissolves, ThresholdDissolveCutsTheSourceLayer) {
    const std::vector<std::string> cut{"--set", "Filter Image=Source Layer", "--set", "Threshold=50",
                                       "--set", "Softness=0"};
    // (255, 255, 255, 127) and (0, 0, 0, 127), matted on black.
    ExpectNear(Render("KIV_355_Trans", "grey128.png", "clear.png", AtPercent(50, cut)), {127, 127, 127, 255});
    ExpectNear(Render("KIV_355_Trans", "grey127.png", "clear.png", AtPercent(50, cut)), {0, 0, 0, 255});
}

TEST_P(KivDissolves, SuperDissolveEndsOnTheTwoClips) {
    ExpectNear(Render("KIV_314_Trans", "a.png", "b.png", AtPercent(0)), {30, 20, 10, 255});
    ExpectNear(Render("KIV_314_Trans", "a.png", "b.png", AtPercent(100)), {0, 100, 200, 255});
}

TEST_P(KivDissolves, EveryTransitionEndsOnTheTwoClips) {
    // Difference Wipe, Water Waves, Blur, Glow, Spiral Blur, Turbulent and
    // Vector Blur Dissolve, each in its own default setting.
    for (const char* effect : {"KIV_354_Trans", "KIV_361_Trans", "KIV_299_Trans", "KIV_360_Trans", "KIV_358_Trans",
                               "KIV_359_Trans", "KIV_362_Trans"}) {
        SCOPED_TRACE(effect);
        ExpectNear(Render(effect, "a.png", "b.png", AtPercent(0)), {30, 20, 10, 255});
        ExpectNear(Render(effect, "a.png", "b.png", AtPercent(100)), {0, 100, 200, 255});
    }
    // Difference Wipe with a hard threshold: grey 127 against grey 128
    // differs by 1 per channel, 3 summed: "RGB Combined" keeps the incoming
    // clip from 1 % on (limit 2.55 x 3), and "Outgoing on Top" keeps the
    // outgoing clip until 99 %.
    const std::vector<std::string> hard{"--set", "Mix Back Slope=100"};
    ExpectNear(Render("KIV_354_Trans", "grey127.png", "grey128.png", AtPercent(1, hard)), {128, 128, 128, 255});
    std::vector<std::string> outgoingOnTop = hard;
    outgoingOnTop.insert(outgoingOnTop.end(), {"--set", "Blend Order=Outgoing on Top"});
    ExpectNear(Render("KIV_354_Trans", "grey127.png", "grey128.png", AtPercent(98, outgoingOnTop)),
               {127, 127, 127, 255});
}

TEST_P(KivDissolves, AFrameRenderedAloneEqualsTheSameFrameOfASweep) {
    const std::vector<std::string> keys{"--set", "Animation=Pct. Done", "--key", "Percent Done@0=0",
                                        "--key", "Percent Done@24=100"};
    std::vector<std::string> sweep = Args("KIV_357_Trans", "a.png", "b.png", "s%04d.png", keys);
    sweep.insert(sweep.end(), {"--frames", "0-24"});
    RunResult r = RunKiv(sweep);
    ASSERT_EQ(r.status, 0) << Describe(r);
    std::vector<std::string> alone = Args("KIV_357_Trans", "a.png", "b.png", "one%04d.png", keys);
    alone.insert(alone.end(), {"--frames", "12-12"});
    r = RunKiv(alone);
    ASSERT_EQ(r.status, 0) << Describe(r);
    const FileImage a = ReadFileImage(dir / "s0012.png"), b = ReadFileImage(dir / "one0012.png");
    for (int c = 0; c < 4; ++c) EXPECT_EQ(a.At(3, 5, c), b.At(3, 5, c)) << c;
    // In Auto the last frame stays below 100 %: not yet the incoming clip.
    std::vector<std::string> autoSweep = Args("KIV_357_Trans", "a.png", "b.png", "auto%04d.png",
                                              {"--set", "Filter Rendering=Dissolve Only"});
    autoSweep.insert(autoSweep.end(), {"--frames", "0-24"});
    r = RunKiv(autoSweep);
    ASSERT_EQ(r.status, 0) << Describe(r);
    const FileImage first = ReadFileImage(dir / "auto0000.png"), last = ReadFileImage(dir / "auto0024.png");
    const double m = first.type == OIIO::TypeDesc::UINT16 ? 65535.0 : 255.0;
    EXPECT_NEAR(first.At(1, 1, 0) * 255.0 / m, 30.0, 0.5);
    EXPECT_GT(last.At(1, 1, 0) * 255.0 / m, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Depths, KivDissolves, ::testing::Values(8, 16));

}  // namespace
}  // namespace KivDissolvesTests
