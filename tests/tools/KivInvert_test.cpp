// "KIV Invert" through the real plug-in, as a user reaches it: kiv list and
// kiv params show it as the host recorded it, and kiv render turns a PNG into
// the documented pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivProcess.h"

namespace KivInvertTests {
namespace {

using namespace kivtest;

TEST(KivInvert, ListedAndDefinedWithTheHost) {
    RunResult r = RunKiv({"list", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    nlohmann::json doc = ParseJson(r);
    int found = 0;
    for (const auto& e : doc["entries"]) {
        if (e["effect_id"] != 181) continue;
        ++found;
        EXPECT_EQ(e["category"], "KIV Color Correction");
        const std::string component = e["components"][0]["name"];
        EXPECT_EQ(component, e["real_time"] == true ? "KIV_181_Filter_RT" : "KIV_181_Filter");
        EXPECT_EQ(e["components"][4]["name"], component + "_UI");
        if (e["real_time"] == true) {
            EXPECT_EQ(e["display_name"], "KIV Invert");
        }
    }
    EXPECT_EQ(found, 2);

    r = RunKiv({"params", "KIV Invert", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    doc = ParseJson(r);
    bool channel = false, blend = false;
    for (const auto& p : doc["parameters"]) {
        if (p["host_name"] == "181_8126477") {
            channel = true;
            EXPECT_EQ(p["display_name"], "Channel");
            ASSERT_EQ(p["popup_items"].size(), 16u);
            EXPECT_EQ(p["popup_items"][0], "Channel: RGB");
            EXPECT_EQ(p["popup_items"][6], "--------------------");
            EXPECT_EQ(p["popup_items"][12], "Channel: YIQ");
        }
        if (p["display_name"] == "Blend with Original") {
            blend = true;
            EXPECT_EQ(p["minimum"], 0.0);
            EXPECT_EQ(p["maximum"], 100.0);
        }
    }
    EXPECT_TRUE(channel);
    EXPECT_TRUE(blend);
}

struct KivInvertRender : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_invert_" + std::to_string(getpid()));
        fs::create_directories(dir);
        // Red, white, grey 128 and a colour, all opaque.
        WritePngRgba(dir / "in.png", 4, 1, {255, 0, 0, 255, 255, 255, 255, 255, 128, 128, 128, 255, 10, 200, 30, 255});
    }
    void TearDown() override { fs::remove_all(dir); }
    // Renders `in` with the settings into out.ppm (replacing it; files get
    // the full range).
    Ppm Render(const std::string& in, std::vector<std::string> settings) {
        std::vector<std::string> args{"render", "KIV Invert", "--plugin", kRealPlugin, "-i", (dir / in).string(),
                                      "-o",     (dir / "out.ppm").string(), "-y"};
        for (const auto& s : settings) {
            args.push_back("--set");
            args.push_back(s);
        }
        const RunResult r = RunKiv(args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadPpm(dir / "out.ppm");
    }
    static std::array<int, 3> At(const Ppm& image, int x) {
        const unsigned char* p = image.At(x, 0);
        return {p[0], p[1], p[2]};
    }
    fs::path dir;
};

TEST_F(KivInvertRender, DocumentedPixelsFromAPng) {
    using Rgb = std::array<int, 3>;
    Ppm out = Render("in.png", {"181_8126477=YIQ"});
    ASSERT_EQ(out.width, 4);
    EXPECT_EQ(At(out, 0), (Rgb{0, 255, 254}));

    out = Render("in.png", {"181_8126477=In Phase Chrominance"});
    EXPECT_EQ(At(out, 1), (Rgb{254, 255, 254}));

    out = Render("in.png", {"181_8126477=Luminance"});
    EXPECT_EQ(At(out, 2), (Rgb{127, 127, 127}));

    // RGB inverts; twice gives the source back.
    out = Render("in.png", {"181_8126477=RGB"});
    EXPECT_EQ(At(out, 3), (Rgb{245, 55, 225}));
    fs::copy_file(dir / "out.ppm", dir / "once.ppm");
    out = Render("once.ppm", {"181_8126477=RGB"});
    EXPECT_EQ(At(out, 3), (Rgb{10, 200, 30}));

    // A full blend with the original gives the source.
    out = Render("in.png", {"Blend with Original=100"});
    EXPECT_EQ(At(out, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(At(out, 2), (Rgb{128, 128, 128}));
    EXPECT_EQ(At(out, 3), (Rgb{10, 200, 30}));
}

// "Compare with Layer" shows the chosen layer left of the wipe: the host
// checks out the layer the "Host Layer" menu names (input 1 by default);
// "None" falls back to the effect's own source.
TEST_F(KivInvertRender, CompareWithLayerChecksOutTheChosenLayer) {
    Ppm a{8, 2, {}}, b{8, 2, {}};
    for (int i = 0; i < 16; ++i) {
        a.rgb.insert(a.rgb.end(), {200, 0, 0});
        b.rgb.insert(b.rgb.end(), {0, 180, 0});
    }
    WritePpm(dir / "a.ppm", a);
    WritePpm(dir / "b.ppm", b);
    using Rgb = std::array<int, 3>;
    for (const char* layer : {"1st Below", "None"}) {
        SCOPED_TRACE(layer);
        const RunResult r = RunKiv({"render", "KIV Invert", "--plugin", kRealPlugin, "-a", (dir / "a.ppm").string(),
                                    "-b", (dir / "b.ppm").string(), "-o", (dir / "out.ppm").string(), "-y",
                                    "--set", "Compare Mode=Compare with Layer", "--set",
                                    std::string("Host Layer=") + layer});
        ASSERT_EQ(r.status, 0) << Describe(r);
        const Ppm out = ReadPpm(dir / "out.ppm");
        ASSERT_EQ(out.width, 8);
        EXPECT_EQ(At(out, 0), std::string(layer) == "None" ? (Rgb{200, 0, 0}) : (Rgb{0, 180, 0}));
        EXPECT_EQ(At(out, 7), (Rgb{55, 255, 255}));
    }
}

}  // namespace
}  // namespace KivInvertTests
