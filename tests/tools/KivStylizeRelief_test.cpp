// The height-field and stroke stylize effects through the real plug-in:
// listed, their parameters shown, and documented values rendered by kiv
// render from PNGs at 8 and 16 bits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivStylizeReliefTests {
namespace {

using namespace kivtest;

// Renders generated PNGs through the plug-in's command line and checks samples against worked
// levels, the input or a second render. WriteInput fills in.png from a callable, Run builds the
// command, and Render adds the status check and reads out.png. Tests that render numbered frames
// call Run directly, because they need their own file pattern and options. Level puts 8-bit and
// 16-bit files on one scale, so the same numbers serve both depths. kKeepAlpha goes with the
// renders whose alpha is tested for transparency.
const char* const kKeepAlpha = "General Controls/Background=Background: None";

// One row per effect for the list test: entries counts the listings under id, transition entries
// included, and parameter is text that the params output for name must contain.
struct ReliefEffect {
    int id;
    const char* name;
    int entries;
    const char* parameter;  // one of its own
};
const ReliefEffect kReliefEffects[] = {
    {262, "KIV 3D Relief", 2, "Bevel Width"},    {264, "KIV Emboss", 2, "PC Relief Amount"},
    {263, "KIV Burn Film", 3, "Hole Strength"},  {268, "KIV Scatterize", 2, "Shutter Angle"},
    {187, "KIV Zedidororo", 2, "Blob Layer"},    {188, "KIV Glass", 2, "Bump Map"},
    {190, "KIV Doze Daz", 2, "Brush Position (Must Animate)"}};

TEST(KivStylizeRelief, ListedWithTheirParameters) {
    const RunResult r = RunKiv({"list", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    for (const ReliefEffect& e : kReliefEffects) {
        int found = 0;
        for (const auto& entry : doc["entries"]) {
            if (entry["effect_id"] != e.id) continue;
            ++found;
            // A transition entry stands among the obsolete effects.
            EXPECT_EQ(entry["category"], entry["variant"] == "transition" ? "KIV Obsolete" : "KIV Stylize") << e.id;
        }
        EXPECT_EQ(found, e.entries) << e.name;
        const RunResult p = RunKiv({"params", e.name, "--plugin", kRealPlugin});
        ASSERT_EQ(p.status, 0) << Describe(p);
        EXPECT_NE(p.out.find(e.parameter), std::string::npos) << e.name;
    }
}

struct KivReliefRender : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_relief_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // An opaque w x h picture, pixel (x, y) from the callable (r, g, b).
    void WriteInput(int w, int h, const std::function<std::array<int, 3>(int, int)>& colour) {
        std::vector<uint8_t> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto c = colour(x, y);
                // Each level is cut to 8 bits, so a callable that passes 255 wraps: 260 is stored
                // as 4.
                px.insert(px.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255});
            }
        WritePngRgba(dir / "in.png", w, h, px);
    }
    // Returns without checking, so the caller must look at the status. out may be a plain name or
    // a frame pattern such as run_%04d.png. Each of settings gets its own --set, while extra is
    // passed on as it stands and must bring its own switches.
    RunResult Run(const std::string& effect, const std::string& depth, const std::vector<std::string>& settings,
                  const std::string& out, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-i", (dir / "in.png").string(),
                                      "-o", (dir / out).string(), "-y", "-q", "--depth", depth};
        for (const auto& s : settings) args.insert(args.end(), {"--set", s});
        args.insert(args.end(), extra.begin(), extra.end());
        return RunKiv(args);
    }
    FileImage Render(const std::string& effect, const std::string& depth, const std::vector<std::string>& settings) {
        const RunResult r = Run(effect, depth, settings, "out.png");
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadFileImage(dir / "out.png");
    }
    // A sample on 8-bit levels (16-bit files come back within 2 of a level x 257).
    static int Level(const FileImage& f, int x, int y, int c) {
        const int v = f.At(x, y, c);
        // Adding about half of 257 before dividing rounds to the nearest level: 51398 and 51402
        // both give 200, and 65535 gives 255. Plain division would turn 51398 into 199.
        return f.type.basetype == OIIO::TypeDesc::UINT16 ? (v + 128) / 257 : v;
    }

    fs::path dir;
};

TEST_F(KivReliefRender, EmbossOfAFlatFrameIsTheBackground) {
    // The three channels differ, so any source colour left in the result would stand out from the
    // even 127.
    WriteInput(48, 32, [](int, int) { return std::array<int, 3>{10, 200, 30}; });
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const FileImage out = Render("KIV Emboss", depth, {});
        for (int y = 0; y < 32; y += 3)
            for (int x = 0; x < 48; x += 5) {
                for (int c = 0; c < 3; ++c) ASSERT_EQ(Level(out, x, y, c), 127) << x << ", " << y;
                ASSERT_EQ(Level(out, x, y, 3), 255) << x << ", " << y;
            }
        const FileImage clear = Render("KIV Emboss", depth, {"Background=Transparent", kKeepAlpha});
        for (int y = 0; y < 32; y += 3)
            for (int x = 0; x < 48; x += 5) ASSERT_EQ(clear.At(x, y, 3), 0) << x << ", " << y;
    }
}

TEST_F(KivReliefRender, EmbossSamplesReflectAtTheEdge) {
    // Red runs 10 levels a column; "Direction" 90 and "Relief" 2 sample two
    // columns to each side: at x = 0 both samples are column 2.
    WriteInput(40, 8, [](int x, int) { return std::array<int, 3>{10 * x, 60, 60}; });
    // Each result is 127 plus the left sample minus the right. At x = 20 that is 127 + 180 - 220 =
    // 87; at x = 1 column -1 reflects to column 1, giving 127 + 10 - 30 = 107. Repeating the edge
    // column instead would give 97 there. Red wraps from column 26 on, so the samples tested stay
    // left of it.
    const FileImage out = Render("KIV Emboss", "8", {"Direction=90", "Relief=2"});
    EXPECT_EQ(out.At(0, 4, 0), 127);
    EXPECT_EQ(out.At(1, 4, 0), 107);
    EXPECT_EQ(out.At(20, 4, 0), 87);
    EXPECT_EQ(out.At(20, 4, 1), 127);
}

TEST_F(KivReliefRender, ThreeDReliefOfFlatGreyIsTheFrontColourAtTheCentre) {
    WriteInput(720, 486, [](int, int) { return std::array<int, 3>{128, 128, 128}; });
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const FileImage out = Render("KIV 3D Relief", depth, {});
        // The middle of 720 x 486, as far from the frame's edges as a pixel can lie.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(Level(out, 360, 243, c), 96) << c;
        EXPECT_EQ(Level(out, 360, 243, 3), 255);
    }
}

TEST_F(KivReliefRender, BurnFilmWithoutBurnCopiesAndOneHoleBurnsTheCentreOnly) {
    WriteInput(160, 120, [](int x, int y) { return std::array<int, 3>{x, y, 200}; });
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const FileImage same = Render("KIV Burn Film", depth, {"Burn Amount=0"});
        for (int y = 0; y < 120; y += 7)
            for (int x = 0; x < 160; x += 9) {
                // Red holds the column number, so a sideways shift by even one pixel would fail.
                ASSERT_EQ(Level(same, x, y, 0), x) << x << ", " << y;
                ASSERT_EQ(Level(same, x, y, 2), 200) << x << ", " << y;
            }
        // "Burn Amount" 10: the centre hole's radius is 0.2 x the diagonal
        // (200): 40 pixels.  Darkened inside it, untouched outside.
        const FileImage one = Render("KIV Burn Film", depth, {"Burn Amount=10", "Hole Count=1"});
        EXPECT_LE(Level(one, 80, 60, 2), 101);
        EXPECT_EQ(Level(one, 80, 60, 3), 255);
        // The first two points lie 41 pixels from the centre (80, 60), the third 42 and the last
        // about 93. The first three thus sit just outside the radius of 40 and catch a hole that
        // is slightly too large.
        for (const auto& p : {std::pair{80, 19}, std::pair{121, 60}, std::pair{38, 60}, std::pair{5, 5}})
            EXPECT_EQ(Level(one, p.first, p.second, 2), 200) << p.first << ", " << p.second;
    }
}

TEST_F(KivReliefRender, ZedidororoCutOffHundredIsTransparent) {
    WriteInput(64, 48, [](int x, int y) { return std::array<int, 3>{4 * x, 5 * y, 100}; });
    for (const char* depth : {"8", "16"}) {
        const FileImage out = Render("KIV Zedidororo", depth, {"Cut Off=100", kKeepAlpha});
        for (int y = 0; y < 48; y += 3)
            for (int x = 0; x < 64; x += 3) ASSERT_EQ(out.At(x, y, 3), 0) << depth << " " << x << ", " << y;
    }
}

TEST_F(KivReliefRender, GlassOfHeightZeroShowsTheSourceUnshiftedAndEvenlyLit) {
    // Columns of two colours: every pixel of one colour comes out alike.
    WriteInput(64, 48, [](int x, int) { return x % 3 == 0 ? std::array<int, 3>{200, 60, 30} : std::array<int, 3>{40, 90, 160}; });
    const FileImage plain = Render("KIV Glass", "8", {"Height=0", "Light/Shadow On=off"});
    // Every column is read: with a period of three, a shift by one column would put the wrong
    // colour in two columns out of three.
    for (int y = 0; y < 48; y += 5)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(plain.At(x, y, 0), x % 3 == 0 ? 200 : 40) << x << ", " << y;
    const FileImage lit = Render("KIV Glass", "8", {"Height=0", "Noise=0"});
    // Light must change the level, or the evenness check below would also pass on a plain copy.
    EXPECT_NE(lit.At(0, 0, 0), 200);
    // The reference is the pixel of the same phase in the first row, for example column 1 for x =
    // 10, so light that varied with position would fail.
    for (int y = 0; y < 48; y += 5)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(lit.At(x, y, c), lit.At(x % 3, 0, c)) << x << ", " << y;
}

TEST_F(KivReliefRender, DozeDazWithoutAStrokeIsTransparent) {
    WriteInput(64, 48, [](int x, int y) { return std::array<int, 3>{4 * x, 5 * y, 100}; });
    // A still brush and a span of a frame and a half: frame 5 paints nothing.
    const RunResult r = Run("KIV Doze Daz", "8", {"Time Span (secs)=0.05", kKeepAlpha}, "still_%04d.png",
                            {"--frames", "5-5", "--fps", "30"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const FileImage out = ReadFileImage(dir / "still_0005.png");
    for (int y = 0; y < 48; y += 3)
        for (int x = 0; x < 64; x += 3) ASSERT_EQ(out.At(x, y, 3), 0) << x << ", " << y;
}

// The effects that read other times: frame N alone is frame N of a run.
TEST_F(KivReliefRender, AFrameAloneIsThatFrameOfARun) {
    WriteInput(64, 48, [](int x, int y) { return std::array<int, 3>{4 * x, 5 * y, 100}; });
    // These settings go to Run as extra, since --key is a switch of its own and must not follow
    // --set. The two keys make a parameter change over time.
    const struct {
        const char* effect;
        std::vector<std::string> settings;
    } cases[] = {
        {"KIV Doze Daz", {"--key", "Brush Position (Must Animate) (X Point)@0=0.2", "--key",
                          "Brush Position (Must Animate) (X Point)@8=0.8", "--set", kKeepAlpha}},
        {"KIV Scatterize", {"--key", "Amount@0=0", "--key", "Amount@8=40", "--set", kKeepAlpha}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> extra = c.settings;
        // Frame 6 here has six frames rendered before it, and below it is rendered first. Anything
        // an effect carried over from one frame to the next could make the two differ.
        extra.insert(extra.end(), {"--fps", "30", "--frames", "0-6"});
        RunResult r = Run(c.effect, "8", {}, "run_%04d.png", extra);
        ASSERT_EQ(r.status, 0) << Describe(r);
        // Started again from the case's settings, so that the command holds a single --frames. The
        // alone_ pattern keeps the second render from overwriting run_0006.png.
        extra = c.settings;
        extra.insert(extra.end(), {"--fps", "30", "--frames", "6-6"});
        r = Run(c.effect, "8", {}, "alone_%04d.png", extra);
        ASSERT_EQ(r.status, 0) << Describe(r);
        const FileImage run = ReadFileImage(dir / "run_0006.png");
        const FileImage alone = ReadFileImage(dir / "alone_0006.png");
        EXPECT_EQ(run.bytes, alone.bytes) << c.effect;
        // Two empty frames or two fully covered ones would also be equal, so the drawn pixels must
        // number more than 20 and fewer than all 3072.
        int drawn = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) drawn += alone.At(x, y, 3) != 0;
        EXPECT_GT(drawn, 20) << c.effect;
        EXPECT_LT(drawn, 64 * 48) << c.effect;
    }
}

}  // namespace
}  // namespace KivStylizeReliefTests
