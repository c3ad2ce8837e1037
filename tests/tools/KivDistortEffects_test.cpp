// The distortion effects through the real plug-in, as a user reaches them:
// listed in "KIV Distort" and rendered by kiv render from a PNG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivDistortEffectsTests {
namespace {

using namespace kivtest;

// The host's background pass off: the output keeps the effect's own alpha.
const std::string kNoBackground = "Background=Background: None";

// Clear: without the host's background pass the output keeps the effect's
// transparency.
bool IsBlank(const FileImage& image, int x, int y) {
    // Exact zeros in all four channels: a pixel with alpha 0 that still carries colour does not
    // count as blank.
    return image.At(x, y, 0) == 0 && image.At(x, y, 1) == 0 && image.At(x, y, 2) == 0 && image.At(x, y, 3) == 0;
}

TEST(KivDistortEffects, ListedInTheirCategory) {
    const RunResult r = RunKiv({"list", "--json", "--plugin", kRealPlugin});
    // Fatal, because the output of a failed run is not worth parsing.
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    const struct {
        int id;
        const char* name;
    } effects[] = {{216, "KIV Bulge"},         {231, "KIV Twirl"},          {232, "KIV Water Waves"},
                   {217, "KIV RA Rezi Zorud"}, {218, "KIV RA Zideved"},     {222, "KIV Power Pin"},
                   {220, "KIV Zozudore"},      {221, "KIV Lens"},           {193, "KIV Bend It"},
                   {224, "KIV Slant"},         {225, "KIV Slant Matte"},    {226, "KIV Smear"},
                   {227, "KIV Spherize"},      {228, "KIV Split"},          {230, "KIV Tiler"},
                   {223, "KIV Ripple Pulse"}};
    for (const auto& e : effects) {
        const std::vector<nlohmann::json> entries = EntriesOf(doc, e.id);
        // The count is checked first because an effect with no entries would pass the category
        // loop below without a single check. It is not fatal, so the remaining effects are still
        // tested.
        EXPECT_EQ(entries.size(), 2u) << e.name;
        for (const auto& entry : entries) EXPECT_EQ(entry["category"], "KIV Distort") << e.name;
    }
}

// Each test gets a fresh fixture object, so the input vector starts empty. It stays in memory as
// the reference that rendered pixels are compared with.
struct KivDistortRender : ::testing::Test {
    static constexpr int kW = 48, kH = 32;
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("kiv_distort_" + std::to_string(getpid()));
        fs::create_directories(dir);
        // Rows from the top, four samples per pixel, so (x, y) starts at index (y * kW + x) * 4.
        // Red follows x and green follows y (at most 235 and 217, so neither wraps), which gives
        // each pixel its own colour and makes any displacement visible. Pixel (24, 16) is (120,
        // 112, 248, 255).
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                input.insert(input.end(), {uint8_t(x * 5), uint8_t(y * 7), uint8_t((x * 3 + y * 11) & 255), 255});
        WritePngRgba(dir / "in.png", kW, kH, input);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Each call writes the same out.png, so the picture is read back before the next call replaces
    // it.
    FileImage Render(const std::string& effect, const std::vector<std::string>& settings) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-i", (dir / "in.png").string(),
                                      "-o", (dir / "out.png").string(), "-y"};
        for (const auto& s : settings) args.insert(args.end(), {"--set", s});
        const RunResult r = RunKiv(args);
        // Not an ASSERT, which GoogleTest allows only in functions returning void.
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadFileImage(dir / "out.png");
    }
    // Pixels whose four samples differ from the input's.
    int Changed(const FileImage& out) const {
        // Samples are compared as raw 8-bit numbers without tolerance, so the output must have
        // 8-bit depth and four channels.
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 4; ++c)
                    if (out.At(x, y, c) != input[(size_t(y) * kW + size_t(x)) * 4 + size_t(c)]) {
                        ++n;
                        // One differing sample is enough; a pixel is counted once.
                        break;
                    }
        return n;
    }
    fs::path dir;
    std::vector<uint8_t> input;
};

TEST_F(KivDistortRender, UndistortOneHundredIsAnExactCopy) {
    for (const char* effect : {"KIV Twirl", "KIV Water Waves", "KIV RA Rezi Zorud", "KIV RA Zideved"}) {
        SCOPED_TRACE(effect);
        const FileImage out = Render(effect, {"Undistort=100"});
        // Checked before Changed(), which reads channel 3.
        ASSERT_EQ(out.Channels(), 4);
        EXPECT_EQ(Changed(out), 0);
        // The default settings must alter the picture, otherwise an effect that never does
        // anything would pass the copy check above.
        EXPECT_GT(Changed(Render(effect, {})), 0);
    }
}

TEST_F(KivDistortRender, WaterWavesRepeatsItselfAndShowsItsTexture) {
    const FileImage a = Render("KIV Water Waves", {"Random Seed=12"});
    const FileImage b = Render("KIV Water Waves", {"Random Seed=12"});
    EXPECT_EQ(a.bytes, b.bytes);
    // A different seed must give a different picture, which shows that the match above is not due
    // to the seed being ignored.
    EXPECT_NE(Render("KIV Water Waves", {"Random Seed=13"}).bytes, a.bytes);
    const FileImage t = Render("KIV Water Waves", {"View Texture=X Y Independent"});
    int lit = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            EXPECT_EQ(t.At(x, y, 1), 0);
            EXPECT_EQ(t.At(x, y, 3), 255);
            // Adds 1 when red or blue is above 0. Pixels with both at 0 are tolerated as long as
            // more than half of the frame, 768 pixels, is lit.
            lit += t.At(x, y, 0) > 0 || t.At(x, y, 2) > 0;
        }
    EXPECT_GT(lit, kW * kH / 2);
}

TEST_F(KivDistortRender, BulgeAndPowerPinAtTheirDefaults) {
    // Bulge: the corners lie beyond four height radii and are copied.
    const FileImage bulge = Render("KIV Bulge", {});
    EXPECT_GT(Changed(bulge), 0);
    // The first four samples of the input are pixel (0, 0), so the channel alone is the index.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(bulge.At(0, 0, c), input[size_t(c)]);
    // Power Pin: the top-left corner is pinned to 10 % of the frame; the
    // frame's own corner stays clear.
    const FileImage pin = Render("KIV Power Pin", {kNoBackground});
    // 10 % of 48 x 32 is (4.8, 3.2), so pixels (0, 0) and (1, 0) both lie outside the pinned
    // picture.
    EXPECT_TRUE(IsBlank(pin, 0, 0));
    EXPECT_TRUE(IsBlank(pin, 1, 0));
    EXPECT_EQ(pin.At(kW - 2, kH - 2, 3), 255);
}

TEST_F(KivDistortRender, IdentityAndEmptySettings) {
    EXPECT_EQ(Changed(Render("KIV Zozudore", {"Horizontal Scale=100", "Vertical Scale=100"})), 0);
    // Only the horizontal scale is set: zero width alone must empty the frame.
    const FileImage zero = Render("KIV Zozudore", {"Horizontal Scale=0", kNoBackground});
    const FileImage flat = Render("KIV Slant", {"Height=0", kNoBackground});
    // "End" on "Start" (both at the frame centre).
    const FileImage bend = Render("KIV Bend It", {"End (X Point)=0", "End (Y Point)=0", kNoBackground});
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            EXPECT_TRUE(IsBlank(zero, x, y)) << x << ", " << y;
            EXPECT_TRUE(IsBlank(flat, x, y)) << x << ", " << y;
            EXPECT_TRUE(IsBlank(bend, x, y)) << x << ", " << y;
        }
    // Lens without convergence: the input inside the disc (radius 14.4
    // around the centre), nothing outside.
    const FileImage lens = Render("KIV Lens", {"Convergence=0", kNoBackground});
    // Both corners are about 28 pixels from the centre (24, 16), well beyond the radius of 14.4.
    EXPECT_TRUE(IsBlank(lens, 0, 0));
    EXPECT_TRUE(IsBlank(lens, kW - 1, kH - 1));
    // The centre pixel must keep its input colour (120, 112, 248); its alpha is not compared.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(lens.At(24, 16, c), input[(size_t(16) * kW + 24) * 4 + size_t(c)]);
}

}  // namespace
}  // namespace KivDistortEffectsTests
