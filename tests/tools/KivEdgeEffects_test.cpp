// The edge effects through the real plug-in, as a user reaches them: listed
// in "KIV Edges" and rendered by kiv render from a PNG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivEdgeEffectsTests {
namespace {

using namespace kivtest;

TEST(KivEdgeEffects, ListedInTheirCategory) {
    const RunResult r = RunKiv({"list", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    const struct {
        int id;
        const char* name;
    } effects[] = {{247, "KIV Burn Edges"}, {250, "KIV Sparkle Edges"}, {248, "KIV Gradient Blur"},
                   {249, "KIV Power Ramp"},   {251, "KIV Spot Blur"},     {252, "KIV Spot Feather"},
                   {253, "KIV Spot Frame"},   {254, "KIV Zure Zorovo"},   {255, "KIV Wiggle Edges"},
                   {171, "KIV Spot Turbulence"}};
    for (const auto& e : effects) {
        const std::vector<nlohmann::json> entries = EntriesOf(doc, e.id);
        EXPECT_EQ(entries.size(), 2u) << e.name;
        for (const auto& entry : entries) EXPECT_EQ(entry["category"], "KIV Edges") << e.name;
    }
}

struct KivEdgeRender : ::testing::Test {
    static constexpr int kW = 200, kH = 100;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_edges_" + std::to_string(getpid()));
        fs::create_directories(dir);
        // An opaque layer over the left 120 columns (so the host's opacity
        // probe at (10, 10) sees an opaque pixel), transparent to the right.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (x < 120) input.insert(input.end(), {101, 60, 30, 255});
                else input.insert(input.end(), {0, 0, 0, 0});
            }
        WritePngRgba(dir / "in.png", kW, kH, input);
    }
    void TearDown() override { fs::remove_all(dir); }

    FileImage Render(const std::string& effect, const std::string& depth, const std::vector<std::string>& settings) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-i", (dir / "in.png").string(),
                                      "-o", (dir / "out.png").string(), "-y", "--depth", depth, "--set",
                                      "Background=Background: None"};
        for (const auto& s : settings) args.insert(args.end(), {"--set", s});
        const RunResult r = RunKiv(args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadFileImage(dir / "out.png");
    }

    fs::path dir;
    std::vector<uint8_t> input;
};

TEST_F(KivEdgeRender, BurnEdgesTintsDeepInsideAndClearsWellOutside) {
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        // Without texture: the layer with a 2.5 % tint of Color 4 deep inside,
        // a rim from char to orange at the edge, nothing well outside.
        const FileImage out = Render("KIV Burn Edges", depth, {"Texture Amount=0"});
        const int deep[4] = {105, 62, 29, 255};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out.At(10, 50, c), deep[c]) << c;
        EXPECT_EQ(out.At(199, 50, 3), 0);
        EXPECT_LT(out.At(118, 50, 0), out.At(100, 50, 0));
        // Defaults (with texture): still nothing well outside.
        const FileImage textured = Render("KIV Burn Edges", depth, {});
        for (int y = 0; y < kH; y += 7) EXPECT_EQ(textured.At(199, y, 3), 0) << y;
    }
}

TEST_F(KivEdgeRender, SparkleEdgesSparkleOnTheEdgeOnly) {
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const FileImage out = Render("KIV Sparkle Edges", depth, {"Sparkle H. Size=60", "Viewable Sparkles=100"});
        // Far from the edge (which runs down column 120) nothing changes:
        // the layer on the left, nothing on the right.
        const int inside[4] = {101, 60, 30, 255};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out.At(5, 50, c), inside[c]) << c;
        EXPECT_EQ(out.At(199, 50, 3), 0);
        // Stars light transparent pixels beside the edge.
        int lit = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 120; x < 135; ++x) lit += out.At(x, y, 3) > 0;
        EXPECT_GT(lit, 0);
    }
}

TEST_F(KivEdgeRender, PowerRampPutsItsStopColoursOverTheLayer) {
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const FileImage out = Render("KIV Power Ramp", depth, {});
        // Stops at 20 % and 40 % of the 200 columns, over the opaque layer.
        const int first[4] = {45, 18, 130, 255}, second[4] = {239, 2, 31, 255};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(out.At(40, 50, c), first[c]) << c;
            EXPECT_EQ(out.At(80, 50, c), second[c]) << c;
        }
        // The layer's alpha stays: nothing where it was transparent.
        EXPECT_EQ(out.At(170, 50, 3), 0);
    }
}

TEST_F(KivEdgeRender, GradientBlurWithoutAmountsCopiesAndItsMatteClears) {
    const std::vector<std::string> zero{"Pos 1 Blur Amount=0", "Pos 2 Blur Amount=0", "Pos 3 Blur Amount=0",
                                        "Pos 4 Blur Amount=0"};
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const FileImage copy = Render("KIV Gradient Blur", depth, zero);
        for (int x = 0; x < kW; x += 13)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(copy.At(x, 50, c), input[size_t((50 * kW + x) * 4 + c)]) << x;
        std::vector<std::string> matte = zero;
        matte.push_back("Compositing=Matte Blur");
        const FileImage cleared = Render("KIV Gradient Blur", depth, matte);
        for (int x = 0; x < kW; x += 13) EXPECT_EQ(cleared.At(x, 50, 3), 0) << x;
        // The layer's edge at column 120 lies between Position 3 (110) and
        // Position 4 (140): with a large amount at 4 it is blurred.
        const FileImage blurred = Render("KIV Gradient Blur", depth, {"Pos 4 Blur Amount=200"});
        EXPECT_GT(blurred.At(125, 50, 3), 0);
        EXPECT_LT(blurred.At(117, 50, 3), 255);
    }
}

TEST_F(KivEdgeRender, SpotEffectsWorkInsideTheirSpot) {
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        // Spot Blur: the default ellipse about (100, 50) covers the layer's
        // edge at column 120, which is blurred; the frame's corner is not.
        const FileImage blurred = Render("KIV Spot Blur", depth, {});
        EXPECT_GT(blurred.At(121, 50, 3), 0);
        EXPECT_LT(blurred.At(118, 50, 3), 255);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(blurred.At(2, 2, c), input[size_t(2 * kW + 2) * 4 + c]) << c;
        const FileImage copy = Render("KIV Spot Blur", depth, {"Blur Amount=0"});
        for (int x = 0; x < kW; x += 11)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(copy.At(x, 50, c), input[size_t(50 * kW + x) * 4 + c]) << x;
        // Spot Feather: the layer keeps its alpha inside the spot and loses
        // it outside.
        const FileImage feathered = Render("KIV Spot Feather", depth, {});
        for (int c = 0; c < 4; ++c) EXPECT_EQ(feathered.At(100, 50, c), input[size_t(50 * kW + 100) * 4 + c]) << c;
        EXPECT_EQ(feathered.At(2, 2, 3), 0);
        // Spot Frame: the default rectangle from (100, 50) to (138, 80) gets
        // an opaque blue frame 20 pixels wide; outside it the layer stays.
        const FileImage framed = Render("KIV Spot Frame", depth, {});
        EXPECT_EQ(framed.At(119, 55, 2), 255);
        EXPECT_EQ(framed.At(119, 55, 3), 255);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(framed.At(10, 10, c), input[size_t(10 * kW + 10) * 4 + c]) << c;
    }
}

TEST_F(KivEdgeRender, TornWiggledAndStirredEdges) {
    auto pixel = [&](int x, int y, int c) { return int(input[size_t(y * kW + x) * 4 + c]); };
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        // Zure Zorovo: the layer deep inside the default ellipse, nothing far
        // outside it; with "Frame" the cut is untorn.
        for (const char* style : {"Tatter Style=Rugged", "Tatter Style=Frame"}) {
            const FileImage torn = Render("KIV Zure Zorovo", depth, {style});
            for (int c = 0; c < 4; ++c) EXPECT_EQ(torn.At(100, 50, c), pixel(100, 50, c)) << style << " " << c;
            EXPECT_EQ(torn.At(2, 2, 3), 0) << style;
        }
        // Wiggle Edges' map view: opaque grey, white over the layer, black
        // beyond it.
        const FileImage map = Render("KIV Wiggle Edges", depth, {"Show Wiggle Map=1"});
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(map.At(10, 50, c), 255) << c;
            EXPECT_EQ(map.At(195, 50, c), c == 3 ? 255 : 0) << c;
        }
        // Spot Turbulence with vortices that do not turn: the input.
        const FileImage still = Render("KIV Spot Turbulence", depth, {"Distortion Amplitude=0"});
        for (int x = 0; x < kW; x += 13)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(still.At(x, 50, c), pixel(x, 50, c)) << x;
    }
}

}  // namespace
}  // namespace KivEdgeEffectsTests
