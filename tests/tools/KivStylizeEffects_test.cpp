// The stylize and time effects through the real plug-in, as a user reaches
// them: listed in their categories and rendered by kiv render from PNGs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivStylizeEffectsTests {
namespace {

using namespace kivtest;

// Runs the plug-in's command line on generated PNGs and checks samples of what it writes back. The
// fixture puts in.png into a scratch directory, Render runs one effect on it and reads out.png,
// and the tests compare samples with the input, a second render or worked numbers. input and width
// describe the last picture written, and InputAt depends on both matching it. The time fixture
// reuses the directory but writes numbered frames instead of in.png. Opaque gives full alpha at
// the depth of the file read, 65535 for 16-bit samples and 255 otherwise.
int Opaque(const FileImage& f) { return f.type.basetype == OIIO::TypeDesc::UINT16 ? 65535 : 255; }

TEST(KivStylizeEffects, ListedInTheirCategories) {
    const RunResult r = RunKiv({"list", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    const struct {
        int id;
        const char* category;
        int entries;
    } effects[] = {{265, "KIV Stylize", 2}, {266, "KIV Stylize", 2}, {269, "KIV Stylize", 2},
                   {169, "KIV Stylize", 2}, {267, "KIV Stylize", 2}, {270, "KIV Stylize", 2},
                   {284, "KIV Time", 1}};
    // The count must match exactly, so an effect that is missing and one that is listed too often
    // both fail.
    for (const auto& e : effects) {
        int found = 0;
        for (const auto& entry : doc["entries"]) {
            if (entry["effect_id"] != e.id) continue;
            ++found;
            EXPECT_EQ(entry["category"], e.category) << e.id;
        }
        EXPECT_EQ(found, e.entries) << e.id;
    }
}

struct KivStylizeRender : ::testing::Test {
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory. Within one process the tests use the same path in turn, and TearDown removes
        // it between them.
        dir = fs::temp_directory_path() / ("kiv_stylize_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // An opaque picture of w x h: a gradient, or one colour.
    void WriteInput(int w, int h, bool flat = false) {
        width = w;
        height = h;
        // A test may call this twice. Without the clear the second picture would be appended, and
        // InputAt would still read the first.
        input.clear();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // In the gradient the divisions keep red and green under 255, while blue wraps: x
                // + y = 300 gives 44. Blue changes with each step along a row or column, so a
                // picture shifted that way by one pixel does not match.
                if (flat) input.insert(input.end(), {40, 160, 220, 255});
                else input.insert(input.end(), {uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x + y) & 255), 255});
            }
        WritePngRgba(dir / "in.png", w, h, input);
    }
    FileImage Render(const std::string& effect, const std::string& depth, const std::vector<std::string>& settings) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-i", (dir / "in.png").string(),
                                      "-o", (dir / "out.png").string(), "-y", "-q", "--depth", depth};
        for (const auto& s : settings) args.insert(args.end(), {"--set", s});
        const RunResult r = RunKiv(args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadFileImage(dir / "out.png");
    }
    // Samples lie row by row, four to a pixel: at width 160, sample 1 of (3, 2) is at (2 * 160 +
    // 3) * 4 + 1 = 1293. x and y must lie inside the picture.
    int InputAt(int x, int y, int c) const { return input[size_t((y * width + x) * 4 + c)]; }

    fs::path dir;
    int width = 0, height = 0;
    std::vector<uint8_t> input;
};

TEST_F(KivStylizeRender, FractalDefaultsAreBlackInTheMiddleAndDetailOneIsBlack) {
    WriteInput(720, 480);
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const FileImage out = Render("KIV Fractal", depth, {});
        const int black[4] = {0, 0, 0, Opaque(out)};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out.At(360, 240, c), black[c]) << c;
        const FileImage flat = Render("KIV Fractal", depth, {"Detail=1"});
        for (int y = 0; y < 480; y += 37)
            for (int x = 0; x < 720; x += 41)
                for (int c = 0; c < 4; ++c) ASSERT_EQ(flat.At(x, y, c), black[c]) << x << ", " << y;
    }
}

TEST_F(KivStylizeRender, VideoFragmentRadiusZeroIsTheInputAndFiveOpaqueLayersStayOpaque) {
    WriteInput(160, 90);
    const FileImage same = Render("KIV Video Fragment", "8", {"Radius=0"});
    for (int y = 0; y < 90; y += 7)
        for (int x = 0; x < 160; x += 9)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(same.At(x, y, c), InputAt(x, y, c)) << x << ", " << y;
    WriteInput(160, 90, true);
    for (const char* depth : {"8", "16"}) {
        const FileImage out = Render("KIV Video Fragment", depth, {"Copies=4", "Include Original=on",
                                                                   "Background=Background: None"});
        // Four copies and the original are the five layers. Together they must reach exactly full
        // alpha, so a level lost in rounding at either depth fails.
        EXPECT_EQ(out.At(80, 45, 3), Opaque(out)) << depth;
    }
}

TEST_F(KivStylizeRender, GlowBrightensAroundBrightPartsOnly) {
    // A white square on dark grey: the default glow spreads light around it
    // and leaves the far corner as it was.
    width = 120;
    height = 80;
    input.clear();
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool square = x >= 50 && x < 70 && y >= 30 && y < 50;
            const uint8_t v = square ? 255 : 30;
            input.insert(input.end(), {v, v, v, 255});
        }
    WritePngRgba(dir / "in.png", 120, 80, input);
    const FileImage out = Render("KIV Glow", "8", {"Glow Radius=20"});
    // The corner lies 48 columns and 28 rows from the square, beyond the radius of 20, so it must
    // keep its exact level.
    EXPECT_EQ(out.At(2, 2, 0), 30);
    EXPECT_GT(out.At(47, 40, 0), 30);
    // White stays at the top of the range; a sum that wrapped past 255 would come out darker here.
    EXPECT_EQ(out.At(60, 40, 0), 255);
}

TEST_F(KivStylizeRender, KaleidaUndistortHundredCopiesAndTileMixZeroIsTileOne) {
    WriteInput(96, 64);
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const FileImage same = Render("KIV Kaleida", depth, {"Undistort=100"});
        // 257 is 65535 / 255, so it carries an 8-bit level to 16 bits exactly: 200 becomes 51400.
        // The check below wants equality at 8 bits and allows two such levels, 514, at 16.
        const int scale = Opaque(same) == 255 ? 1 : 257;
        for (int y = 0; y < 64; y += 5)
            for (int x = 0; x < 96; x += 7)
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(same.At(x, y, c), InputAt(x, y, c) * scale, scale == 1 ? 0 : 2 * 257) << x << ", " << y;
        // No colours are written down for this: two settings that must mean the same are rendered
        // and compared at every sample, exactly and at both depths.
        const FileImage mix = Render("KIV Kaleida", depth, {"Tile Mix=0"});
        const FileImage one = Render("KIV Kaleida", depth, {"Output=Tile 1"});
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
                for (int c = 0; c < 4; ++c) ASSERT_EQ(mix.At(x, y, c), one.At(x, y, c)) << x << ", " << y;
    }
}

TEST_F(KivStylizeRender, LensStarWithoutTheOriginalLeavesOnlyTheStars) {
    // Dark grey with two white dots: with "Add Original" 0 and "Normal" only
    // the stars remain, over transparency.
    width = 80;
    height = 60;
    input.assign(size_t(80 * 60 * 4), 0);
    for (int i = 0; i < 80 * 60; ++i) {
        input[size_t(i * 4)] = input[size_t(i * 4 + 1)] = input[size_t(i * 4 + 2)] = 20;
        input[size_t(i * 4 + 3)] = 255;
    }
    for (const auto& d : {std::pair{20, 20}, std::pair{55, 40}})
        for (int c = 0; c < 3; ++c) input[size_t((d.second * 80 + d.first) * 4 + c)] = 255;
    WritePngRgba(dir / "in.png", 80, 60, input);
    const FileImage out = Render("KIV Lens Star", "8",
                                 {"Add Original=0", "Star Angle=0", "Background=Background: None"});
    EXPECT_EQ(out.At(5, 5, 3), 0);
    EXPECT_EQ(out.At(70, 10, 3), 0);
    EXPECT_GE(out.At(20, 20, 3), 254);  // the host frame's round trip may take one level
    // Six pixels above the first dot, and then five to the right of the second: one point on a
    // vertical arm and one on a horizontal arm, each from a different star.
    EXPECT_GT(out.At(20, 14, 3), 0);
    EXPECT_GT(out.At(60, 40, 3), 0);
}

TEST_F(KivStylizeRender, VoVizazuzuWithOneSamplePointIsOneColour) {
    WriteInput(64, 40);
    const FileImage out = Render("KIV Vo. Vizazuzu", "8",
                                 {"Sample A (X Point)=0", "Sample A (Y Point)=0", "Sample B (X Point)=0",
                                  "Sample B (Y Point)=0"});
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 64; x += 5)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(out.At(x, y, c), out.At(0, 0, c)) << x << ", " << y;
}

// Frames 0..4 of 16 x 8: colour (20 + 40 f, 235 - 40 f, 100) right of
// column 0; column 0 white in frame 3 only, else clear.
struct KivWideTime : KivStylizeRender {
    // The base SetUp has to run first, since it makes the directory the frames go into.
    void SetUp() override {
        KivStylizeRender::SetUp();
        for (int f = 0; f < 5; ++f) {
            std::vector<uint8_t> px;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) {
                    // The colour stays white in all frames and just alpha changes, so this column
                    // tests how alpha is weighed apart from colour.
                    if (x == 0) px.insert(px.end(), {255, 255, 255, uint8_t(f == 3 ? 255 : 0)});
                    else px.insert(px.end(), {uint8_t(20 + 40 * f), uint8_t(235 - 40 * f), 100, 255});
                }
            char name[32];
            std::snprintf(name, sizeof name, "in%04d.png", f);
            WritePngRgba(dir / name, 16, 8, px);
        }
    }
    // Renders frames A-B at 30 frames per second into out%04d.png.
    void RenderRun(const std::string& frames, const std::vector<std::string>& settings) {
        std::vector<std::string> args{"render", "KIV Wide Time", "--plugin", kRealPlugin, "-i",
                                      (dir / "in%04d.png").string(), "-o", (dir / "out%04d.png").string(), "-y",
                                      "-q", "--fps", "30", "--frames", frames, "--set", "Background=Background: None"};
        for (const auto& s : settings) args.insert(args.end(), {"--set", s});
        const RunResult r = RunKiv(args);
        ASSERT_EQ(r.status, 0) << Describe(r);
    }
    // The number is that of the frame, not its place in the run: 2-2 writes out0002.png.
    FileImage Out(int f) {
        char name[32];
        std::snprintf(name, sizeof name, "out%04d.png", f);
        return ReadFileImage(dir / name);
    }
};

TEST_F(KivWideTime, DefaultsWeighNeighboursHalfAndTheEndsHoldTheirFrames) {
    RenderRun("0-4", {});
    // Frame 2: 0.25 x 60 + 0.5 x 100 + 0.25 x 140 = 100 in red.
    EXPECT_EQ(Out(2).At(5, 2, 0), 100);
    // Frame 0: the step before the start is time 0: 0.75 x 20 + 0.25 x 60.
    EXPECT_EQ(Out(0).At(5, 2, 0), 30);
    // Frame 4: the step past the last file holds frame 4: 0.25 x 140 + 0.75 x 180.
    EXPECT_EQ(Out(4).At(5, 2, 0), 170);
    // Opaque only in frame 3: alpha 64 beside it, 128 on it, 0 two away.
    EXPECT_EQ(Out(2).At(0, 2, 3), 64);
    // Half of 255 is 127.5 and a quarter is 63.75, so 128 and 64 show that results are rounded,
    // not cut off.
    EXPECT_EQ(Out(3).At(0, 2, 3), 128);
    EXPECT_EQ(Out(4).At(0, 2, 3), 64);
    EXPECT_EQ(Out(1).At(0, 2, 3), 0);
    // A frame rendered alone equals the frame of the run.
    const FileImage run = Out(2);
    // This writes out0002.png again, so the frame of the run had to be read into memory first.
    RenderRun("2-2", {});
    const FileImage alone = Out(2);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(alone.At(x, y, c), run.At(x, y, c)) << x << ", " << y;
}

TEST_F(KivWideTime, NoStepsCopyTheCurrentFrame) {
    RenderRun("1-1", {"Forward Steps=0", "Backward Steps=0"});
    const FileImage out = Out(1);
    // All the weight falls on frame 1: red is 20 + 40 = 60 and green 235 - 40 = 195. Column 0 is
    // clear in that frame.
    EXPECT_EQ(out.At(5, 2, 0), 60);
    EXPECT_EQ(out.At(5, 2, 1), 195);
    EXPECT_EQ(out.At(0, 2, 3), 0);
}

}  // namespace
}  // namespace KivStylizeEffectsTests
