// The perspective effects through the real plug-in, as a user reaches them:
// listed in "KIV Perspective" and the shadows rendered by kiv render from a
// PNG at both host depths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivThreeDEffectsTests {
namespace {

using namespace kivtest;

TEST(KivPerspectiveEffects, ListedInTheirCategory) {
    const RunResult r = RunKiv({"list", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    const struct {
        int id;
        const char* name;
    } effects[] = {{256, "KIV Advanced 3D"}, {257, "KIV Cylinder"},      {279, "KIV Page Turn"},
                   {259, "KIV Sphere"},      {258, "KIV Simple Shadow"}, {260, "KIV Super Shadow"}};
    // The effect entries; the transition entries of Advanced 3D and Page
    // Turn are listed under "KIV Obsolete".
    for (const auto& e : effects) {
        int listed = 0;
        for (const auto& entry : EntriesOf(doc, e.id)) {
            if (entry["category"] == "KIV Perspective") ++listed;
            else EXPECT_EQ(entry["category"], "KIV Obsolete") << e.name;
        }
        EXPECT_GE(listed, 1) << e.name;
    }
}

// A 720 x 486 frame (distances are given for that size): clear, with an
// opaque square at 100..199 in both directions.
struct KivShadowRender : ::testing::TestWithParam<const char*> {
    static constexpr int kW = 720, kH = 486;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_shadow_" + std::to_string(getpid()));
        fs::create_directories(dir);
        input.assign(size_t(kW) * kH * 4, 0);
        for (int y = 100; y < 200; ++y)
            for (int x = 100; x < 200; ++x) {
                uint8_t* p = &input[(size_t(y) * kW + size_t(x)) * 4];
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 77, p[3] = 255;
            }
        WritePngRgba(dir / "in.png", kW, kH, input);
    }
    void TearDown() override { fs::remove_all(dir); }

    FileImage Render(const std::string& effect, const std::vector<std::string>& settings) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-i", (dir / "in.png").string(),
                                      "-o", (dir / "out.png").string(), "-y", "-q", "--depth", GetParam(),
                                      "--set", "Background=Background: None"};
        for (const auto& s : settings) args.insert(args.end(), {"--set", s});
        const RunResult r = RunKiv(args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadFileImage(dir / "out.png");
    }
    // Sample c of (x, y) as a fraction of the file's white.
    static double Level(const FileImage& image, int x, int y, int c) {
        const double white = image.type.basetype == OIIO::TypeDesc::UINT16 ? 65535.0 : 255.0;
        return image.At(x, y, c) / white;
    }
    fs::path dir;
    std::vector<uint8_t> input;
};

TEST_P(KivShadowRender, SimpleShadowLiesHalfStrongBesideTheLayer) {
    // "Direction" 90: 20 pixels to the right; the RUV2 host keeps the size.
    const FileImage out = Render("KIV Simple Shadow", {"Direction=90"});
    ASSERT_EQ(out.header.width, kW);
    ASSERT_EQ(out.header.height, kH);
    ASSERT_EQ(out.Channels(), 4);
    const double step = 1.0 / 255.0;
    // Black at alpha 0.5 where only the shadow lies.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Level(out, 210, 150, c), 0.0, step) << c;
    EXPECT_NEAR(Level(out, 210, 150, 3), 128.0 / 255.0, step);
    EXPECT_NEAR(Level(out, 221, 150, 3), 0.0, step);
    // The layer over its shadow, unchanged.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(Level(out, 150, 120, c), input[(size_t(120) * kW + 150) * 4 + size_t(c)] / 255.0, step) << c;
}

TEST_P(KivShadowRender, SuperShadowWithPointsOneAndThreeTogetherTakesColourThree) {
    const FileImage out = Render("KIV Super Shadow", {"Direction=90", "Shadow Point 1 (X Point)=250"});
    ASSERT_EQ(out.header.width, kW);
    const double step = 1.0 / 255.0;
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(Level(out, 210, 150, c), 1.0, step) << c;
    EXPECT_NEAR(Level(out, 221, 150, 3), 0.0, step);
    // At the default points the left quarter of the gradient is black: a
    // shadow cast to the left lies there.
    const FileImage plain = Render("KIV Super Shadow", {"Direction=270"});
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Level(plain, 90, 150, c), 0.0, step) << c;
    EXPECT_NEAR(Level(plain, 90, 150, 3), 1.0, step);
    EXPECT_NEAR(Level(plain, 79, 150, 3), 0.0, step);
}

INSTANTIATE_TEST_SUITE_P(Depths, KivShadowRender, ::testing::Values("8", "16"));

}  // namespace
}  // namespace KivThreeDEffectsTests
