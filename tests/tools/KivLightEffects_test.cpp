// The light and image effects through the real plug-in, as a user reaches
// them: their parameters shown by kiv params and their documented values
// rendered by kiv render from a PNG, at 8 and 16 bits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivLightEffectsTests {
namespace {

using namespace kivtest;

TEST(KivLightEffects, ListedWithTheirParameters) {
    const RunResult list = RunKiv({"list", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(list.status, 0) << Describe(list);
    const nlohmann::json doc = ParseJson(list);
    const struct {
        int id;
        const char* name;
        const char* category;
        const char* parameter;
    } effects[] = {
        {234, "KIV Light Blast", "KIV Light", "Light Strength"}, {236, "KIV Light Rays", "KIV Light", "Center Area"},
        {237, "KIV Light Sweep", "KIV Light", "Light Reception"}, {238, "KIV Light Tornado", "KIV Light", "Ray Arc"},
        {239, "KIV Light Whirl", "KIV Light", "Ray Arc"},          {240, "KIV Spotlight", "KIV Light", "Gel Layer"},
        {172, "KIV MinMax", "KIV Image", "Deviation Limit"},       {244, "KIV Median", "KIV Image", "Lock Vertical"},
    };
    for (const auto& e : effects) {
        SCOPED_TRACE(e.name);
        const std::vector<nlohmann::json> entries = EntriesOf(doc, e.id);
        EXPECT_EQ(entries.size(), 2u);
        for (const auto& entry : entries) EXPECT_EQ(entry["category"], e.category);
        const RunResult params = RunKiv({"params", e.name, "--plugin", kRealPlugin});
        ASSERT_EQ(params.status, 0) << Describe(params);
        EXPECT_NE(params.out.find(e.parameter), std::string::npos) << params.out;
    }
}

struct KivLightRender : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_light_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A width x height PNG whose pixel (x, y) is pixel(x, y) (RGBA).
    void Input(int width, int height, const std::function<std::vector<uint8_t>(int, int)>& pixel) {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::vector<uint8_t> p = pixel(x, y);
                rgba.insert(rgba.end(), p.begin(), p.end());
            }
        WritePngRgba(dir / "in.png", width, height, rgba);
    }
    FileImage Render(const std::string& effect, const std::string& depth, const std::vector<std::string>& settings) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-i", (dir / "in.png").string(),
                                      "-o", (dir / "out.png").string(), "-y", "--depth", depth, "--set",
                                      "Background=Background: None"};
        for (const auto& s : settings) args.insert(args.end(), {"--set", s});
        const RunResult r = RunKiv(args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadFileImage(dir / "out.png");
    }
    // tolerance: levels a channel may differ (a 16-bit render narrowed to
    // the file's 8 bits can land one level over the 8-bit render).
    static void ExpectPixel(const FileImage& image, int x, int y, std::vector<int> rgba, int tolerance = 0) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(image.At(x, y, c), rgba[size_t(c)], tolerance) << x << ", " << y << " channel " << c;
    }

    fs::path dir;
};

TEST_F(KivLightRender, LightSweepAndSpotlightDocumentedPixels) {
    Input(720, 480, [](int, int) { return std::vector<uint8_t>{100, 100, 100, 255}; });
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        // At 16 bits the light's alpha is exactly a quarter (63.75 levels,
        // 64 at 8 bits): green lands at 162.5 and is read back as 163.
        const int tolerance = depth[0] == '1' ? 1 : 0;
        ExpectPixel(Render("KIV Light Sweep", depth, {}), 360, 120, {164, 162, 160, 255}, tolerance);
        const FileImage cutout = Render("KIV Light Sweep", depth, {"Light Reception=Cutout"});
        // The host holds the frame premultiplied: at alpha 64 the colour
        // comes back within a level.
        ExpectPixel(cutout, 360, 120, {255, 250, 240, 64}, 1);
        EXPECT_EQ(cutout.At(360, 120, 3), 64);
        EXPECT_EQ(cutout.At(0, 479, 3), 0);
    }
    Input(720, 480, [](int, int) { return std::vector<uint8_t>{200, 100, 40, 255}; });
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const FileImage spot = Render("KIV Spotlight", depth, {});
        ExpectPixel(spot, 0, 479, {50, 25, 10, 255});
        ExpectPixel(spot, 360, 240, {200, 100, 40, 255});
    }
}

TEST_F(KivLightRender, RaysWithoutRadiusAndBlastAtFullThreshold) {
    // Dark grey with a white square in the middle.
    Input(160, 120, [](int x, int y) {
        const bool white = x >= 70 && x < 90 && y >= 50 && y < 70;
        return white ? std::vector<uint8_t>{255, 255, 255, 255} : std::vector<uint8_t>{40, 40, 40, 255};
    });
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const FileImage rays = Render("KIV Light Rays", depth, {"Radius=0"});
        for (int y = 0; y < 120; y += 17)
            for (int x = 0; x < 160; x += 13) EXPECT_EQ(rays.At(x, y, 3), 0) << x << ", " << y;
        const FileImage blast = Render("KIV Light Blast", depth, {"Threshold=255"});
        EXPECT_EQ(blast.At(0, 0, 3), 0);
        EXPECT_EQ(blast.At(159, 119, 3), 0);
        EXPECT_EQ(blast.At(80, 60, 0), 255);
        EXPECT_GT(blast.At(80, 60, 3), 0);
    }
}

TEST_F(KivLightRender, MinMaxAndMedianOnOneWhitePixel) {
    Input(40, 30, [](int x, int y) {
        return x == 20 && y == 15 ? std::vector<uint8_t>{255, 255, 255, 255} : std::vector<uint8_t>{0, 0, 0, 255};
    });
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        // "Maximum" of radius 2.5: a 7 x 7 white square.
        const FileImage max = Render("KIV MinMax", depth, {"Operation=Maximum", "Horizontal Radius=2.5"});
        for (int y = 10; y < 21; ++y)
            for (int x = 15; x < 26; ++x) {
                const bool inside = x >= 17 && x <= 23 && y >= 12 && y <= 18;
                EXPECT_EQ(max.At(x, y, 0), inside ? 255 : 0) << x << ", " << y;
            }
    }
    // The median keeps 8-bit frames only: an isolated pixel goes.
    const FileImage median = Render("KIV Median", "8", {"Horizontal=1"});
    ExpectPixel(median, 20, 15, {0, 0, 0, 255});
}

TEST_F(KivLightRender, NeutralSettingsGiveTheSource) {
    Input(50, 20, [](int x, int y) {
        return std::vector<uint8_t>{uint8_t(x * 5), uint8_t(y * 12), uint8_t(200 - x), 255};
    });
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        for (const auto& [effect, setting] : {std::pair<const char*, const char*>{"KIV Channel Noise", "Red Noise=0"},
                                              {"KIV Composite", "Opacity=0"}}) {
            SCOPED_TRACE(effect);
            const FileImage out = Render(effect, depth, {setting});
            for (int y = 0; y < 20; y += 3)
                for (int x = 0; x < 50; x += 7) ExpectPixel(out, x, y, {x * 5, y * 12, 200 - x, 255});
        }
    }
}

TEST_F(KivLightRender, WireRemovalFrameOffsetReadsTheNextFrame) {
    // Three flat frames, red 0, 100 and 200: along the wire (the middle
    // column, "Thickness" 5) each frame shows the next one.
    for (int f = 0; f < 3; ++f) {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 40 * 30; ++i) rgba.insert(rgba.end(), {uint8_t(f * 100), 50, 50, 255});
        char name[32];
        std::snprintf(name, sizeof name, "seq%04d.png", f);
        WritePngRgba(dir / name, 40, 30, rgba);
    }
    const RunResult r = RunKiv({"render", "KIV Simple Wire Removal", "--plugin", kRealPlugin, "-i",
                                (dir / "seq%04d.png").string(), "-o", (dir / "out%04d.png").string(), "-y",
                                "--frames", "0-2", "--set", "Removal Style=Frame Offset", "--set", "Thickness=5",
                                "--set", "Frames to Offset=1"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    for (int f = 0; f < 2; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "out%04d.png", f);
        const FileImage out = ReadFileImage(dir / name);
        EXPECT_EQ(out.At(20, 15, 0), (f + 1) * 100) << f;  // on the wire: the next frame
        EXPECT_EQ(out.At(2, 15, 0), f * 100) << f;         // beside it: this frame
    }
}

}  // namespace
}  // namespace KivLightEffectsTests
