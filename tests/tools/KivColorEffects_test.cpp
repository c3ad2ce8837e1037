// The colour-correction effects through the real plug-in, as a user reaches
// them: each one listed with its components and rendered by kiv render from
// a PNG into its documented pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivColorEffectsTests {
namespace {

using namespace kivtest;
using Rgb = std::array<int, 3>;

TEST(KivColorEffects, ListedWithTheirComponents) {
    const RunResult r = RunKiv({"list", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    const struct {
        int id;
        const char* name;
        const char* category;
    } effects[] = {{200, "KIV Brightness-Contrast", "KIV Color Correction"},
                   {201, "KIV Color Balance HLS", "KIV Color Correction"},
                   {202, "KIV Color Balance RGB", "KIV Color Correction"},
                   {203, "KIV Color Offset", "KIV Color Correction"},
                   {199, "KIV Gamma-Pedestal-Gain", "KIV Color Correction"},
                   {302, "KIV Difference Blend", "KIV Image"},
                   {178, "KIV Threshold", "KIV Color Correction"},
                   {179, "KIV ThresholdRGB", "KIV Color Correction"},
                   {204, "KIV Replace Color", "KIV Color Correction"},
                   {205, "KIV Tint", "KIV Color Correction"},
                   {206, "KIV Toner", "KIV Color Correction"}};
    for (const auto& e : effects) {
        const std::vector<nlohmann::json> entries = EntriesOf(doc, e.id);
        EXPECT_EQ(entries.size(), 2u) << e.name;
        for (const auto& entry : entries) {
            EXPECT_EQ(entry["category"], e.category) << e.name;
            const std::string base = "KIV_" + std::to_string(e.id) + "_Filter";
            const std::string component = entry["components"][0]["name"];
            if (entry["real_time"] == true) {
                EXPECT_EQ(entry["display_name"], e.name);
                EXPECT_EQ(component, base + "_RT");
            } else {
                EXPECT_EQ(component, base);
            }
        }
    }
}

struct KivColorRender : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_color_" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::vector<uint8_t> rgba;
        for (const Rgb& p : kPixels) rgba.insert(rgba.end(), {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), 255});
        WritePngRgba(dir / "in.png", int(std::size(kPixels)), 1, rgba);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Renders the effect with the settings into out.ppm; extra arguments
    // come before the settings.
    Ppm Render(const std::string& effect, const std::vector<std::string>& settings,
               std::vector<std::string> inputs = {}) {
        if (inputs.empty()) inputs = {"-i", (dir / "in.png").string()};
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"-o", (dir / "out.ppm").string(), "-y", "--set", "Safe Levels=off"});
        for (const auto& s : settings) args.insert(args.end(), {"--set", s});
        const RunResult r = RunKiv(args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadPpm(dir / "out.ppm");
    }
    static Rgb At(const Ppm& image, int x) {
        const unsigned char* p = image.At(x, 0);
        return {p[0], p[1], p[2]};
    }

    // Greys 0, 64, 128, 192, 255, 16 and 125, a colour, pure green and grey 100.
    static constexpr Rgb kPixels[] = {{0, 0, 0},       {64, 64, 64},     {128, 128, 128}, {192, 192, 192},
                                      {255, 255, 255}, {200, 100, 50},   {16, 16, 16},    {125, 125, 125},
                                      {0, 255, 0},     {100, 100, 100}};
    fs::path dir;
};

TEST_F(KivColorRender, DocumentedPixelsOfEachEffect) {
    Ppm out = Render("KIV Brightness-Contrast", {"Contrast=-50"});
    ASSERT_EQ(out.width, 10);
    const int greys[] = {63, 95, 127, 159, 191};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(out, x), (Rgb{greys[x], greys[x], greys[x]})) << x;

    out = Render("KIV Color Balance HLS", {});
    EXPECT_EQ(At(out, 5), (Rgb{199, 100, 50}));
    out = Render("KIV Color Balance RGB", {"Green=50"});
    EXPECT_EQ(At(out, 5), (Rgb{200, 228, 50}));

    out = Render("KIV Color Offset", {"Red Offset=90", "Overflow Behavior=Wrap"});
    EXPECT_EQ(At(out, 5), (Rgb{8, 100, 50}));

    // "All Follow Red" is on: the red gamma serves every channel.
    out = Render("KIV Gamma-Pedestal-Gain", {"Red Gamma=2"});
    EXPECT_EQ(At(out, 6), (Rgb{64, 64, 64}));
    EXPECT_EQ(At(out, 2), (Rgb{181, 181, 181}));

    // Defaults: threshold 50 %, softness 10 %.
    out = Render("KIV Threshold", {});
    EXPECT_EQ(At(out, 7), (Rgb{103, 103, 103}));
    out = Render("KIV ThresholdRGB", {});
    EXPECT_EQ(At(out, 5), (Rgb{255, 0, 0}));

    // "View" alone also names the tracker's view: the host name is needed.
    out = Render("KIV Replace Color", {"204_9764865=Color Correction Mask"});
    EXPECT_EQ(At(out, 8), (Rgb{255, 255, 255}));
    EXPECT_EQ(At(out, 5), (Rgb{0, 0, 0}));

    out = Render("KIV Tint", {"Map Black to (Red)=255", "Map Black to (Green)=255", "Map Black to (Blue)=255",
                              "Map White to (Red)=0", "Map White to (Green)=0", "Map White to (Blue)=0",
                              "Tint Amount=100"});
    EXPECT_EQ(At(out, 2), (Rgb{126, 126, 126}));

    out = Render("KIV Toner", {});
    EXPECT_EQ(At(out, 2), (Rgb{127, 100, 70}));
}

TEST_F(KivColorRender, DifferenceBlendLimitsTheLayerAgainstTheSource) {
    // Source grey 100 under opaque layer pixels.
    const Ppm a{5, 1, std::vector<uint8_t>(15, 100)};
    WritePpm(dir / "a.ppm", a);
    WritePngRgba(dir / "b.png", 5, 1,
                 {250, 100, 100, 255, 130, 100, 100, 255, 0, 0, 255, 255, 157, 100, 100, 255, 20, 100, 100, 255});
    const std::vector<std::string> inputs{"-a", (dir / "a.ppm").string(), "-b", (dir / "b.png").string()};
    // Defaults: "RGB Combined", limit 115 and upper bound 229 on the sum of
    // the differences.
    Ppm out = Render("KIV Difference Blend", {}, inputs);
    ASSERT_EQ(out.width, 5);
    EXPECT_EQ(At(out, 0), (Rgb{179, 100, 100}));
    EXPECT_EQ(At(out, 1), (Rgb{130, 100, 100}));
    EXPECT_EQ(At(out, 2), (Rgb{100, 100, 100}));
    // "RGB Independent": limit 38, upper bound 76 per channel.
    out = Render("KIV Difference Blend", {"Blend Mode=RGB Independent"}, inputs);
    EXPECT_EQ(At(out, 1), (Rgb{130, 100, 100}));
    EXPECT_EQ(At(out, 3), (Rgb{119, 100, 100}));
    EXPECT_EQ(At(out, 0), (Rgb{100, 100, 100}));
    EXPECT_EQ(At(out, 4), (Rgb{100, 100, 100}));
}

// The road of one sample of a 16-bit file through a 16-bit render: onto the
// host's colour levels (-1197..17881 for 0..65535), into the render
// library's (x 1.7175466 + 2055, rounded half to even, + 1), through the
// effect's table, and back the same way.
int HostOfFile(int v) { return int((int64_t(v) * 19078 + 65535 / 2) / 65535) - 1197; }
int LibraryOfHost(int h) {
    const float v = std::clamp(float(h) * 1.7175466f + 2055.0f, -1.0f, 32767.0f);
    return int(std::nearbyint(v)) + 1;
}
int HostOfLibrary(int l) {
    const float v = std::clamp((float(l) - 2056.0f) * 0.58222586f, -32768.0f, 65535.0f);
    return std::clamp(int(std::nearbyint(v)), -32768, 32767);
}
int FileOfHost(int h) {
    const int64_t n = int64_t(h + 1197) * 65535;
    return int(std::clamp<int64_t>(n >= 0 ? (n + 19078 / 2) / 19078 : -((-n + 19078 / 2) / 19078), 0, 65535));
}

// Gamma-Pedestal-Gain at 16 bits: its table holds the curve at every
// fourth library level (white 0x8000), here gamma 2 alone.
int GammaTwoEntry(int level) {
    const int on = level >> 2 << 2;
    const float v = ::powf(float(on) * (1.0f / 32768.0f), 1.0f / 2.0f) * 32768.0f;
    return std::clamp(int(v + 0.5f), 0, 32768);
}

// A 16-bit ramp through Gamma-Pedestal-Gain keeps thousands of levels per
// channel (an 8-bit table left about 200) and every sample is the one its
// 16-bit table gives.
TEST(KivColorEffects16, GammaPedestalGainKeepsTheDepthOfA16BitFile) {
    const fs::path dir = fs::temp_directory_path() / ("kiv_color16_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<uint16_t> ramp;
    for (uint32_t i = 0; i < 65536; ++i) ramp.insert(ramp.end(), {uint16_t(i), uint16_t(65535 - i), uint16_t(i * 7)});
    WriteFileImage(dir / "ramp.tif", 256, 256, 3, OIIO::TypeDesc::UINT16, ramp.data());
    const RunResult r = RunKiv({"render", "KIV Gamma-Pedestal-Gain", "--plugin", kRealPlugin, "-i",
                                (dir / "ramp.tif").string(), "-o", (dir / "out.tif").string(), "--set", "Red Gamma=2"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const FileImage out = ReadFileImage(dir / "out.tif");
    ASSERT_EQ(out.header.format, OIIO::TypeDesc::UINT16);
    ASSERT_EQ(out.Channels(), 3);
    for (int c = 0; c < 3; ++c) {
        std::set<int> levels;
        for (int i = 0; i < 65536; ++i) {
            const int got = int(out.At(i % 256, i / 256, c));
            levels.insert(got);
            const int want = FileOfHost(HostOfLibrary(GammaTwoEntry(LibraryOfHost(HostOfFile(ramp[size_t(i) * 3 + size_t(c)])))));
            ASSERT_EQ(got, want) << "channel " << c << " sample " << ramp[size_t(i) * 3 + size_t(c)];
        }
        EXPECT_GE(levels.size(), 4000u) << "channel " << c;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace KivColorEffectsTests
