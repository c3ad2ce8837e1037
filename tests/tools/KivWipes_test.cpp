// The wipes end to end: transition entries rendered by kiv from two image
// files (-a the outgoing clip, -b the incoming one) through the real
// plug-in, at 8 and 16 bits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivWipesTests {
namespace {

using namespace kivtest;

constexpr int kWipeW = 24, kWipeH = 16;

// The transition entries of the wipes.
const char* const kWipeEntries[] = {"KIV_291_Trans", "KIV_290_Trans", "KIV_297_Trans", "KIV_293_Trans",
                                    "KIV_292_Trans"};

struct KivWipes : ::testing::TestWithParam<int> {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_wipes_" + std::to_string(getpid()));
        fs::create_directories(dir);
        Write("a.png", 1);
        Write("b.png", 2);
    }
    void TearDown() override { fs::remove_all(dir); }

    // An opaque picture with detail, at the test's depth.
    void Write(const std::string& name, int seed) {
        std::vector<int> samples;
        for (int y = 0; y < kWipeH; ++y)
            for (int x = 0; x < kWipeW; ++x)
                for (int v : {(x * 23 + seed * 70) & 255, (y * 31 * seed) & 255, ((x ^ y) * 17) & 255, 255})
                    samples.push_back(v);
        WriteFileImageAtDepth(dir / name, kWipeW, kWipeH, 4, samples, GetParam());
    }
    std::vector<std::string> Args(const std::string& effect, const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-a", (dir / "a.png").string(), "-b",
                                      (dir / "b.png").string(), "-o", (dir / out).string(), "-y", "-q", "--depth",
                                      std::to_string(GetParam())};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    void Run(const std::string& effect, const std::string& out, std::vector<std::string> extra) {
        const RunResult r = RunKiv(Args(effect, out, extra));
        ASSERT_EQ(r.status, 0) << Describe(r);
    }
    // Equal on the 8-bit scale (16-bit files pass through the host's
    // 15-bit scale, which may move a value by one step of that scale).
    // The first place where they differ, or "" when they are the same.
    static std::string Difference(const FileImage& a, const FileImage& b) {
        const double tolerance = a.type == OIIO::TypeDesc::UINT16 ? 2.0 : 0.0;
        for (int y = 0; y < kWipeH; ++y)
            for (int x = 0; x < kWipeW; ++x)
                for (int c = 0; c < 4; ++c)
                    if (std::abs(a.At(x, y, c) - b.At(x, y, c)) > tolerance)
                        return std::to_string(x) + ", " + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                               std::to_string(a.At(x, y, c)) + " and " + std::to_string(b.At(x, y, c));
        return "";
    }
    FileImage Read(const std::string& name) { return ReadFileImage(dir / name); }
    fs::path dir;
};

TEST_P(KivWipes, DistortionWipesRunFromTheOutgoingClipToTheIncomingOneUndistorted) {
    for (const char* entry : kWipeEntries) {
        SCOPED_TRACE(entry);
        const std::vector<std::string> manual{"--set", "Animation #2=Pct. Done", "--set"};
        std::vector<std::string> first = manual, last = manual, mid = manual;
        first.push_back("Percent Done=0");
        last.push_back("Percent Done=100");
        mid.push_back("Percent Done=50");
        Run(entry, "first.png", first);
        Run(entry, "last.png", last);
        Run(entry, "mid.png", mid);
        EXPECT_EQ(Difference(Read("first.png"), Read("a.png")), "");
        EXPECT_EQ(Difference(Read("last.png"), Read("b.png")), "");
        EXPECT_NE(Difference(Read("mid.png"), Read("a.png")), "");
        EXPECT_NE(Difference(Read("mid.png"), Read("b.png")), "");
    }
}

TEST_P(KivWipes, AFrameRenderedAloneEqualsTheSameFrameOfASweep) {
    for (const char* entry : {"KIV_291_Trans", "KIV_297_Trans"}) {
        SCOPED_TRACE(entry);
        // Percent Done keyed across the sweep (Auto follows the clip's
        // length, which a render of one frame does not share).
        const std::vector<std::string> keys{"--set", "Animation #2=Pct. Done", "--key", "Percent Done@0=0",
                                            "--key", "Percent Done@12=100"};
        std::vector<std::string> sweep = Args(entry, "s%04d.png", keys), alone = Args(entry, "one%04d.png", keys);
        sweep.insert(sweep.end(), {"--frames", "0-12"});
        alone.insert(alone.end(), {"--frames", "5-5"});
        RunResult r = RunKiv(sweep);
        ASSERT_EQ(r.status, 0) << Describe(r);
        r = RunKiv(alone);
        ASSERT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(Difference(Read("s0005.png"), Read("one0005.png")), "");
        // Auto: the first frame is the outgoing clip itself.
        r = RunKiv(Args(entry, "auto%04d.png", {"--frames", "0-12"}));
        ASSERT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(Difference(Read("auto0000.png"), Read("a.png")), "");
    }
}

TEST_P(KivWipes, TwisterTurnsTheOutgoingClipOverToTheIncomingOne) {
    // "Percent Done" is a fraction here.
    Run("KIV_170_Trans", "first.png", {"--set", "Animation=Pct. Done", "--set", "Percent Done=0"});
    Run("KIV_170_Trans", "last.png", {"--set", "Animation=Pct. Done", "--set", "Percent Done=1"});
    Run("KIV_170_Trans", "mid.png", {"--set", "Animation=Pct. Done", "--set", "Percent Done=0.5"});
    EXPECT_EQ(Difference(Read("first.png"), Read("a.png")), "");
    EXPECT_EQ(Difference(Read("last.png"), Read("b.png")), "");
    EXPECT_NE(Difference(Read("mid.png"), Read("a.png")), "");
    EXPECT_NE(Difference(Read("mid.png"), Read("b.png")), "");
}

TEST_P(KivWipes, ScaleWipesLeaveTheSourceAtTheirNeutralSettings) {
    const auto plain = [&](const std::string& effect, const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-i", (dir / "a.png").string(),
                                      "-o", (dir / out).string(), "-y", "-q", "--depth", std::to_string(GetParam())};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = RunKiv(args);
        ASSERT_EQ(r.status, 0) << Describe(r);
    };
    // Radial Scale Wipe, Manual, Radius 0; Rectangular Scale Wipe, Radius 0;
    // Scale Wipe at its default amount 0.
    plain("KIV_168_Filter", "radial.png", {"--set", "Animation=Manual", "--set", "Radius=0"});
    plain("KIV_338_Filter", "rectangular.png", {"--set", "Radius=0"});
    plain("KIV_289_Filter", "scale.png", {});
    for (const char* out : {"radial.png", "rectangular.png", "scale.png"})
        EXPECT_EQ(Difference(Read(out), Read("a.png")), "") << out;
    // And something else otherwise.
    plain("KIV_168_Filter", "radial.png", {"--set", "Animation=Manual", "--set", "Radius=20"});
    plain("KIV_289_Filter", "scale.png", {"--set", "Scale Amount=4"});
    for (const char* out : {"radial.png", "scale.png"}) EXPECT_NE(Difference(Read(out), Read("a.png")), "") << out;
}

TEST_P(KivWipes, GlassWipeRunsFromTheOutgoingClipToTheIncomingOne) {
    // "Pct. Done" 0 is the start; the stored Percent Done runs the other way.
    const std::vector<std::string> manual{"--set", "Animation=Pct. Done", "--set"};
    std::vector<std::string> first = manual, last = manual, mid = manual;
    first.push_back("Percent Done=0");
    last.push_back("Percent Done=100");
    mid.push_back("Percent Done=50");
    Run("KIV_189_Trans", "first.png", first);
    Run("KIV_189_Trans", "last.png", last);
    Run("KIV_189_Trans", "mid.png", mid);
    EXPECT_EQ(Difference(Read("first.png"), Read("a.png")), "");
    EXPECT_EQ(Difference(Read("last.png"), Read("b.png")), "");
    EXPECT_NE(Difference(Read("mid.png"), Read("a.png")), "");
    EXPECT_NE(Difference(Read("mid.png"), Read("b.png")), "");
    // A frame alone equals the same frame of a sweep (one machine: one band
    // count).
    const std::vector<std::string> keys{"--set", "Animation=Pct. Done", "--key", "Percent Done@0=0", "--key",
                                        "Percent Done@12=100"};
    std::vector<std::string> sweep = Args("KIV_189_Trans", "s%04d.png", keys),
                             alone = Args("KIV_189_Trans", "one%04d.png", keys);
    sweep.insert(sweep.end(), {"--frames", "0-12"});
    alone.insert(alone.end(), {"--frames", "6-6"});
    RunResult r = RunKiv(sweep);
    ASSERT_EQ(r.status, 0) << Describe(r);
    r = RunKiv(alone);
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(Difference(Read("s0006.png"), Read("one0006.png")), "");
    EXPECT_NE(Difference(Read("s0006.png"), Read("a.png")), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, KivWipes, ::testing::Values(8, 16));

}  // namespace
}  // namespace KivWipesTests
