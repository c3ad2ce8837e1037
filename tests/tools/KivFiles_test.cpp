// kiv as a media tool, end to end through the real plug-in: files keep what
// they have (range, channels, alpha, depth, attributes), an identity render
// gives every pixel back, sequences and outputs behave as a user expects,
// and parameters are found by the names a user types.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivFilesTests {
namespace {

using namespace kivtest;

// Saturated and mixed colours; both pixels of a 4:2:2 pair are equal, so the
// 4:2:2 layouts can carry them within rounding.
std::array<uint8_t, 3> Colour(int x, int y) {
    static const uint8_t colours[][3] = {{255, 0, 0},   {0, 255, 0},    {0, 0, 255},   {255, 255, 0}, {0, 255, 255},
                                         {255, 0, 255}, {225, 55, 165}, {10, 200, 30}, {128, 128, 128},
                                         {255, 255, 255}, {0, 0, 0},    {90, 20, 240}};
    const auto& c = colours[size_t((x / 2 + 3 * y) % 12)];
    return {c[0], c[1], c[2]};
}

enum class AlphaKind { kOpaque, kTransparentRegion, kPartlyTransparent, kProbeTransparent };

// 24 x 16 RGBA: the alpha of the kind; the probe pixel (10, 10) is opaque
// except for kProbeTransparent.
std::vector<uint8_t> Picture(AlphaKind kind, int width = 24, int height = 16) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto c = Colour(x, y);
            uint8_t a = 255;
            if (kind == AlphaKind::kTransparentRegion && x < 4) a = 0;
            if (kind == AlphaKind::kPartlyTransparent && x < 8) a = uint8_t(1 + 36 * x + y);
            if (kind == AlphaKind::kProbeTransparent && x >= 8 && x < 12) a = 100;
            rgba.insert(rgba.end(), {c[0], c[1], c[2], a});
        }
    return rgba;
}

struct KivFiles : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_files_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    RunResult Render(std::vector<std::string> args) {
        args.insert(args.begin(), {"render", "KIV Invert", "--plugin", kRealPlugin, "-y"});
        return RunKiv(args);
    }
    fs::path dir;
};

TEST_F(KivFiles, FilesGetTheFullRangeUnlessSafeLevelsAreAsked) {
    const std::vector<uint8_t> white(4 * 4 * 3, 255);
    WriteFileImage(dir / "white.png", 4, 4, 3, OIIO::TypeDesc::UINT8, white.data());
    struct Case {
        std::vector<std::string> extra;
        int expected;
    } cases[] = {{{}, 0}, {{"--safe-levels"}, 16}, {{"--set", "Safe Levels=on"}, 16}};
    for (const Case& c : cases) {
        std::vector<std::string> args{"-i", P("white.png"), "-o", P("out.png")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = Render(args);
        ASSERT_EQ(r.status, 0) << Describe(r);
        const FileImage out = ReadFileImage(dir / "out.png");
        ASSERT_EQ(out.Channels(), 3);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out.At(2, 2, ch), c.expected) << ch;
    }

    // kiv params shows the value a render uses.
    for (bool safe : {false, true}) {
        std::vector<std::string> args{"params", "KIV Invert", "--all", "--json", "--plugin", kRealPlugin};
        if (safe) args.push_back("--safe-levels");
        const RunResult r = RunKiv(args);
        ASSERT_EQ(r.status, 0) << Describe(r);
        bool found = false;
        const nlohmann::json doc = ParseJson(r);
        for (const auto& p : doc["parameters"])
            if (p["display_name"] == "Safe Levels") {
                found = true;
                EXPECT_EQ(p["value"], safe);
                EXPECT_EQ(p["qualified_name"], "General Controls/Safe Levels");
            }
        EXPECT_TRUE(found);
    }
}

// An identity render gives back every pixel: colour and alpha exactly in the
// RGB layouts, colour within the 4:2:2 rounding and alpha exactly in the
// 4:2:2 layouts with an alpha plane.  The picture is opaque where the
// plug-in probes it, fully transparent in some columns and partly in others.
TEST_F(KivFiles, AnIdentityRenderReturnsEveryPixel) {
    std::vector<uint8_t> rgba = Picture(AlphaKind::kOpaque);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            uint8_t& a = rgba[(size_t(y) * 24 + size_t(x)) * 4 + 3];
            if (x < 4) a = 0;
            else if (x >= 14) a = uint8_t(1 + 25 * (x - 14) + y);
        }
    WriteFileImage(dir / "in.png", 24, 16, 4, OIIO::TypeDesc::UINT8, rgba.data());
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + ptrdiff_t(i), rgba.begin() + ptrdiff_t(i) + 3);
    WriteFileImage(dir / "in_rgb.png", 24, 16, 3, OIIO::TypeDesc::UINT8, rgb.data());
    // A fully blended effect still mattes a transparent result over its
    // background (checked below), so it is tried on the opaque picture.
    const struct {
        const char* identity;
        const char* input;
    } runs[] = {{"Bypass=on", "in.png"}, {"Blend with Original=100", "in_rgb.png"}};
    for (const char* layout : {"bgra", "rgba", "argb", "uyvya", "yuyva"})
        for (const auto& run : runs) {
            const bool rgbInput = std::string(run.input) == "in_rgb.png";
            SCOPED_TRACE(std::string(layout) + ", " + run.identity + ", " + run.input);
            const RunResult r = Render({"-i", P(run.input), "-o", P("out.png"), "--layout", layout, "--set", run.identity});
            ASSERT_EQ(r.status, 0) << Describe(r);
            EXPECT_EQ(r.err, "");
            const FileImage out = ReadFileImage(dir / "out.png");
            ASSERT_EQ(out.header.width, 24);
            ASSERT_EQ(out.Channels(), rgbInput ? 3 : 4);
            ASSERT_EQ(out.header.format, OIIO::TypeDesc::UINT8);
            // 8-bit YCbCr holds RGB to about two levels.
            const bool ycbcr = std::string(layout).rfind("uyvy", 0) == 0 || std::string(layout).rfind("yuyv", 0) == 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x) {
                    const uint8_t* want = rgba.data() + (size_t(y) * 24 + size_t(x)) * 4;
                    for (int c = 0; c < 3; ++c) ASSERT_NEAR(out.At(x, y, c), want[c], ycbcr ? 2 : 0) << x << "," << y;
                    if (!rgbInput) {
                        ASSERT_EQ(out.At(x, y, 3), want[3]) << x << "," << y;
                    }
                }
        }
}

// What the host frame holds after "Background: None": colour flattened on
// black by its alpha (weight a x 65536 / 255, rounded), which kiv turns back
// into straight colour for the file (nearest level).
int MattedThenStraight(int c, int a) {
    if (a == 0 || a == 255) return a == 0 ? 0 : c;
    const uint64_t w = uint64_t(a) * 65536u / 255u;
    const int matted = int((w * uint64_t(c) + 0x8000u) >> 16);
    return std::min(255, (matted * 255 + a / 2) / a);
}

// A file's alpha is the picture's own: kiv tells the plug-in so, and no
// probe of one pixel makes the frame opaque.  Where the plug-in's own rules
// replace alpha, the output keeps the plug-in's result and kiv says once
// which rule did it, naming the setting that keeps alpha.
TEST_F(KivFiles, AFilesAlphaIsKeptAndAPluginRuleThatReplacesItIsNamedOnce) {
    for (int f = 1; f <= 3; ++f) {
        const std::vector<uint8_t> rgba = Picture(AlphaKind::kProbeTransparent);
        WriteFileImage(dir / ("probe000" + std::to_string(f) + ".png"), 24, 16, 4, OIIO::TypeDesc::UINT8, rgba.data());
    }
    const std::vector<uint8_t> rgba = Picture(AlphaKind::kProbeTransparent);
    // The default "Background" mattes the transparent part over the layer
    // below: opaque, named once.
    RunResult r = Render({"-i", P("probe%04d.png"), "-o", P("out%04d.png"), "--set", "Blend with Original=100"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const std::string note = "the effect's \"Background\" pass matted the result over its background";
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(note), r.err.rfind(note)) << r.err;
    EXPECT_NE(r.err.find("--set \"Background=Background: None\" keeps the alpha"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("probe"), std::string::npos) << r.err;
    FileImage out = ReadFileImage(dir / "out0002.png");
    ASSERT_EQ(out.Channels(), 4);
    EXPECT_EQ(out.At(9, 3, 3), 255);

    // "Background: None" keeps it: alpha exactly, colour through the host
    // frame's matted form.
    r = Render({"-i", P("probe0001.png"), "-o", P("kept.png"), "--set", "Blend with Original=100", "--set",
                "Background=None"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    out = ReadFileImage(dir / "kept.png");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const uint8_t* want = rgba.data() + (size_t(y) * 24 + size_t(x)) * 4;
            ASSERT_EQ(out.At(x, y, 3), want[3]) << x << "," << y;
            for (int c = 0; c < 3; ++c) ASSERT_EQ(out.At(x, y, c), MattedThenStraight(want[c], want[3])) << x << "," << y;
        }

    // The background pass mattes a transparent result over the layer below.
    const std::vector<uint8_t> partly = Picture(AlphaKind::kPartlyTransparent);
    WriteFileImage(dir / "partly.png", 24, 16, 4, OIIO::TypeDesc::UINT8, partly.data());
    r = Render({"-i", P("partly.png"), "-o", P("out.png"), "--set", "Blend with Original=100"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    const FileImage matted = ReadFileImage(dir / "out.png");
    EXPECT_EQ(matted.At(2, 2, 3), 255);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(matted.At(2, 2, c), partly[(2 * 24 + 2) * 4 + size_t(c)]);
}

// Straight alpha through effects with "Background: None": the file gets
// straight colour, as the reference un-premultiply of the host frame gives
// it, and the alpha of every pixel (alpha 128..254 everywhere, the probe
// pixel too).  (236, 72, 70, alpha 56) used to come out as (51, 16, 15).
TEST_F(KivFiles, StraightAlphaSurvivesEffectsWithBackgroundNone) {
    std::vector<uint8_t> soft, flat;
    uint32_t seed = 12345;
    for (int i = 0; i < 24 * 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1103515245u + 12345u;
            soft.push_back(uint8_t(seed >> 16));
        }
        seed = seed * 1103515245u + 12345u;
        soft.push_back(uint8_t(128 + (seed >> 16) % 127));
        flat.insert(flat.end(), {236, 72, 70, 56});
    }
    WriteFileImage(dir / "soft.png", 24, 16, 4, OIIO::TypeDesc::UINT8, soft.data());
    WriteFileImage(dir / "flat.png", 24, 16, 4, OIIO::TypeDesc::UINT8, flat.data());
    const struct {
        const char* effect;
        const char* input;
        bool inverts;
    } runs[] = {{"KIV Invert", "soft.png", true}, {"KIV Invert", "flat.png", true},
                {"KIV Blur", "flat.png", false},  {"KIV Twirl", "flat.png", false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.effect) + " " + run.input);
        const RunResult r = RunKiv({"render", run.effect, "--plugin", kRealPlugin, "-y", "-i", P(run.input), "-o",
                                    P("out.png"), "--set", "Background=None"});
        ASSERT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.err, "");
        const FileImage out = ReadFileImage(dir / "out.png");
        ASSERT_EQ(out.Channels(), 4);
        const std::vector<uint8_t>& in = std::string(run.input) == "soft.png" ? soft : flat;
        // The warp samples beyond the frame along its edges; the inside is
        // the flat colour.
        const int edge = run.inverts ? 0 : 1;
        for (int y = edge; y < 16 - edge; ++y)
            for (int x = edge; x < 24 - edge; ++x) {
                const uint8_t* p = in.data() + (size_t(y) * 24 + size_t(x)) * 4;
                ASSERT_EQ(out.At(x, y, 3), p[3]) << x << "," << y;
                for (int c = 0; c < 3; ++c) {
                    const int straight = run.inverts ? 255 - p[c] : p[c];
                    ASSERT_EQ(out.At(x, y, c), MattedThenStraight(straight, p[3])) << x << "," << y << " channel " << c;
                }
            }
    }
    // (236, 72, 70, 56) inverted: (19, 183, 185) is held as (4, 40, 40).
    EXPECT_EQ(MattedThenStraight(19, 56), 18);

    // An RGB file stays RGB; where the effect uncovers areas, kiv says so.
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < flat.size(); i += 4) rgb.insert(rgb.end(), {flat[i], flat[i + 1], flat[i + 2]});
    WriteFileImage(dir / "rgb.png", 24, 16, 3, OIIO::TypeDesc::UINT8, rgb.data());
    const RunResult r = RunKiv({"render", "KIV Slant", "--plugin", kRealPlugin, "-y", "-i", P("rgb.png"), "-o",
                                P("slant.png"), "--set", "Background=None"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.err.find("kiv: note: the effect left parts of frame 0 transparent; \"" + P("rgb.png") +
                         "\" has no alpha channel, so neither has the output and those parts are black"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFileImage(dir / "slant.png").Channels(), 3);
}

TEST_F(KivFiles, EightBitFilesStayEightBitAndAttributesAreKept) {
    const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> v;
        for (int i = 0; i < 8 * 4; ++i) v.insert(v.end(), {uint8_t(i * 7), 40, 200});
        return v;
    }();
    for (const std::string extension : {".tif", ".png"}) {
        SCOPED_TRACE(extension);
        WriteFileImage(dir / ("in" + extension), 8, 4, 3, OIIO::TypeDesc::UINT8, rgb.data(),
                       {{"ImageDescription", "kiv attribute test"}, {"Artist", "KIV tests"}});
        const RunResult r = Render({"-i", P("in" + extension), "-o", P("out" + extension)});
        ASSERT_EQ(r.status, 0) << Describe(r);
        const FileImage out = ReadFileImage(dir / ("out" + extension));
        EXPECT_EQ(out.header.format, OIIO::TypeDesc::UINT8);
        EXPECT_EQ(out.Channels(), 3);
        EXPECT_EQ(out.header.get_string_attribute("ImageDescription"), "kiv attribute test");
        EXPECT_EQ(out.header.get_string_attribute("Artist"), "KIV tests");
        EXPECT_EQ(out.At(5, 1, 0), 255 - (8 + 5) * 7);
    }
}

// 16-bit files render in 16-bit host frames and come out 16-bit.  Host
// frames hold colour levels -1197..17881 for the file's 0..65535 (8-bit 16 at
// 0, 235 at 0x4000) and alpha 0..0x4000, so an identity render gives back
// exactly every value on that grid, and any other within a level of it.
TEST_F(KivFiles, SixteenBitFilesComeOut16BitAndAnIdentityReturnsTheirPixels) {
    // Values on the host's grid for host levels h: colour
    // (h + 1197) x 65535 / 19078, alpha h x 65535 / 16384, rounded.
    std::vector<uint16_t> rgba;
    for (int i = 0; i < 6 * 4; ++i) {
        const uint32_t h = uint32_t(i * 683) % 16385u;
        const auto v = [](uint32_t level) {
            return uint16_t(((uint64_t(level) + 1197u) * 65535u + 9539u) / 19078u);
        };
        const auto a = [](uint32_t level) { return uint16_t((level * 65535u + 8192u) >> 14); };
        rgba.insert(rgba.end(), {v(h), v(16384 - h), v((h * 7) % 16385), a(i < 4 ? 0 : i < 12 ? 9000 : 16384)});
    }
    for (const std::string extension : {".png", ".tif"}) {
        SCOPED_TRACE(extension);
        WriteFileImage(dir / ("in16" + extension), 6, 4, 4, OIIO::TypeDesc::UINT16, rgba.data());
        RunResult r = Render({"-i", P("in16" + extension), "-o", P("out16" + extension), "--set", "Bypass=on"});
        ASSERT_EQ(r.status, 0) << Describe(r);
        FileImage out = ReadFileImage(dir / ("out16" + extension));
        EXPECT_EQ(out.header.format, OIIO::TypeDesc::UINT16);
        ASSERT_EQ(out.Channels(), 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(out.At(x, y, c), rgba[(size_t(y) * 6 + size_t(x)) * 4 + size_t(c)]) << x << "," << y;

        // Rendered by the effect, the file is still 16-bit: Invert of an
        // opaque 16-bit picture.
        r = Render({"-i", P("in16" + extension), "-o", P("inv16" + extension), "--set", "Bypass=off"});
        ASSERT_EQ(r.status, 0) << Describe(r);
        out = ReadFileImage(dir / ("inv16" + extension));
        EXPECT_EQ(out.header.format, OIIO::TypeDesc::UINT16);
    }

    // Every 16-bit value (a ramp of all 65536, each channel shifted) comes
    // back within the 2 codes that rounding to the host's levels and back
    // costs: through Bypass with alpha, and through a fully blended effect
    // (opaque, as the "Background" pass would matte it otherwise).
    for (const bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "Blend with Original=100" : "Bypass=on");
        std::vector<uint16_t> ramp;
        for (uint32_t i = 0; i < 65536; ++i)
            ramp.insert(ramp.end(), {uint16_t(i), uint16_t(i * 7 + 3), uint16_t(65535 - i),
                                     uint16_t(opaque ? 65535 : i * 13)});
        WriteFileImage(dir / "ramp.tif", 256, 256, 4, OIIO::TypeDesc::UINT16, ramp.data());
        const RunResult r = Render({"-i", P("ramp.tif"), "-o", P("ramp_out.tif"), "--set",
                                    opaque ? "Blend with Original=100" : "Bypass=on"});
        ASSERT_EQ(r.status, 0) << Describe(r);
        const FileImage out = ReadFileImage(dir / "ramp_out.tif");
        int worst = 0;
        for (size_t i = 0; i < ramp.size(); ++i)
            worst = std::max(worst, std::abs(int(out.At(int(i / 4 % 256), int(i / 4 / 256), int(i % 4))) - ramp[i]));
        EXPECT_LE(worst, 2);
        EXPECT_GE(worst, 1);
    }
}

// EXR stores colour multiplied by alpha; kiv makes it straight for the host,
// clips what host frames cannot hold (saying so once) and writes EXR back
// multiplied.
TEST_F(KivFiles, ExrComesOutAsExrWithAClippingWarning) {
    // (colour multiplied by alpha, alpha): a pixel above white, one within range.
    const float samples[2 * 4] = {1.0f, 0.25f, 0.125f, 0.5f, 0.2f, 0.4f, 0.6f, 1.0f};
    {
        auto out = OIIO::ImageOutput::create((dir / "in.exr").string());
        ASSERT_TRUE(out);
        OIIO::ImageSpec header(2, 1, 4, OIIO::TypeDesc::HALF);
        header.alpha_channel = 3;
        ASSERT_TRUE(out->open((dir / "in.exr").string(), header));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, samples));
        ASSERT_TRUE(out->close());
    }
    const RunResult r = Render({"-i", P("in.exr"), "-o", P("out.exr"), "--set", "Bypass=on"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.err.find("has values outside 0..1; host frames hold 0..1, so they are clipped"), std::string::npos)
        << r.err;
    const FileImage out = ReadFileImage(dir / "out.exr");
    EXPECT_EQ(out.header.format, OIIO::TypeDesc::HALF);
    ASSERT_EQ(out.Channels(), 4);
    // Straight (2.0, 0.5, 0.25) clips to (1.0, 0.5, 0.25), multiplied by 0.5 again.
    const double expected[2][4] = {{0.5, 0.25, 0.125, 0.5}, {0.2, 0.4, 0.6, 1.0}};
    for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.At(x, 0, c), expected[x][c], 1.0 / 1024) << x << "," << c;
    EXPECT_EQ(r.err.find("half floats"), std::string::npos) << r.err;

    // A 32-bit float file comes back in half floats, and kiv says so.
    {
        auto file = OIIO::ImageOutput::create((dir / "full.exr").string());
        ASSERT_TRUE(file);
        OIIO::ImageSpec header(2, 1, 4, OIIO::TypeDesc::FLOAT);
        header.alpha_channel = 3;
        ASSERT_TRUE(file->open((dir / "full.exr").string(), header));
        ASSERT_TRUE(file->write_image(OIIO::TypeDesc::FLOAT, samples));
        ASSERT_TRUE(file->close());
    }
    const RunResult full = Render({"-i", P("full.exr"), "-o", P("full_out.exr"), "--set", "Bypass=on"});
    ASSERT_EQ(full.status, 0) << Describe(full);
    EXPECT_NE(full.err.find("kiv: warning: \"" + P("full.exr") +
                            "\" holds 32-bit floats; the host frames hold 16-bit levels, so openexr files are "
                            "written with half floats"),
              std::string::npos)
        << full.err;
    EXPECT_EQ(ReadFileImage(dir / "full_out.exr").header.format, OIIO::TypeDesc::HALF);
}

TEST_F(KivFiles, ASequenceRendersEveryFrameThatExistsAndAGapIsAnErrorBeforeAnyOutput) {
    const std::vector<uint8_t> rgb(4 * 2 * 3, 100);
    for (int f = 3; f <= 5; ++f)
        WriteFileImage(dir / ("seq000" + std::to_string(f) + ".png"), 4, 2, 3, OIIO::TypeDesc::UINT8, rgb.data());
    RunResult r = Render({"-i", P("seq%04d.png"), "-o", P("out%04d.png")});
    ASSERT_EQ(r.status, 0) << Describe(r);
    for (int f = 2; f <= 6; ++f) EXPECT_EQ(fs::exists(dir / ("out000" + std::to_string(f) + ".png")), f >= 3 && f <= 5) << f;
    EXPECT_EQ(ReadFileImage(dir / "out0004.png").At(1, 1, 0), 155);

    fs::remove(dir / "seq0004.png");
    r = Render({"-i", P("seq%04d.png"), "-o", P("gap%04d.png")});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("lacks frame " + P("seq0004.png") + " of frames 3-5"), std::string::npos) << r.err;
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string().rfind("gap", 0), 0u);
}

TEST_F(KivFiles, OutputsAreNotOverwrittenWithoutYesAndNeverOverAnInput) {
    const std::vector<uint8_t> rgb(4 * 2 * 3, 100);
    WriteFileImage(dir / "in.png", 4, 2, 3, OIIO::TypeDesc::UINT8, rgb.data());
    {
        std::ofstream keep(dir / "out.png");
        keep << "keep me";
    }
    RunResult r = RunKiv({"render", "KIV Invert", "--plugin", kRealPlugin, "-i", P("in.png"), "-o", P("out.png")});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("output \"" + P("out.png") + "\" exists; -y overwrites"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P("out.png")), "keep me");
    r = Render({"-i", P("in.png"), "-o", P("out.png")});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(ReadFileImage(dir / "out.png").At(0, 0, 0), 155);

    // The input as output: refused even with -y, the input untouched.
    const std::string before = ReadFile(P("in.png"));
    for (const std::string& out : {P("in.png"), (dir / "." / "in.png").string()}) {
        r = Render({"-i", P("in.png"), "-o", out});
        EXPECT_EQ(r.status, 2) << Describe(r);
        EXPECT_NE(r.err.find("is also an input"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFile(P("in.png")), before);
}

TEST_F(KivFiles, VideoContainersAreRefusedWithTheWayIn) {
    {
        std::ofstream clip(dir / "clip.mp4");
        clip << "not really a movie";
    }
    const std::vector<uint8_t> rgb(4 * 2 * 3, 100);
    WriteFileImage(dir / "in.png", 4, 2, 3, OIIO::TypeDesc::UINT8, rgb.data());
    RunResult r = Render({"-i", P("clip.mp4"), "-o", P("out.png")});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("\"" + P("clip.mp4") + "\" is a video container"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("image sequence"), std::string::npos) << r.err;
    r = Render({"-i", P("in.png"), "-o", P("out.mov")});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("not video containers"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    EXPECT_FALSE(fs::exists(dir / "out.mov"));
}

// A Rec. 709 frame in a 4:2:2 layout comes back through an effect blended
// fully with its original within the rounding of the 4:2:2 form (8-bit
// YCbCr holds RGB to about two levels), as a 601 one does.
TEST_F(KivFiles, Rec709FramesRoundTripThroughTheYCbCrLayouts) {
    const std::vector<uint8_t> rgba = Picture(AlphaKind::kOpaque);
    WriteFileImage(dir / "in.png", 24, 16, 4, OIIO::TypeDesc::UINT8, rgba.data());
    for (const char* model : {"709", "601"})
        for (const char* layout : {"uyvy", "yuyv"}) {
            SCOPED_TRACE(std::string(model) + " " + layout);
            const RunResult r = Render({"-i", P("in.png"), "-o", P("out.png"), "--layout", layout, "--model", model,
                                        "--set", "Blend with Original=100"});
            ASSERT_EQ(r.status, 0) << Describe(r);
            const FileImage out = ReadFileImage(dir / "out.png");
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_NEAR(out.At(x, y, c), rgba[(size_t(y) * 24 + size_t(x)) * 4 + size_t(c)], 2)
                            << x << "," << y << " channel " << c;
        }
}

TEST_F(KivFiles, ListAndParamsNeedNoImageModule) {
    const std::vector<std::string> noModule{"KIV_IMAGE_MODULE=/nonexistent/kiv_image.so",
                                            "KIV_PNG_MODULE=/nonexistent/kiv_png.so"};
    RunResult r = RunKiv({"list", "--plugin", kRealPlugin}, noModule);
    EXPECT_EQ(r.status, 0) << Describe(r);
    r = RunKiv({"params", "KIV Invert", "--plugin", kRealPlugin}, noModule);
    EXPECT_EQ(r.status, 0) << Describe(r);
    r = RunKiv({"render", "KIV Invert", "--plugin", kRealPlugin, "-o", P("out.tif"), "--size", "8x8"}, noModule);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("cannot load the image module \"/nonexistent/kiv_image.so\""), std::string::npos) << r.err;
    r = RunKiv({"render", "KIV Invert", "--plugin", kRealPlugin, "-o", P("out.png"), "--size", "8x8"}, noModule);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("cannot load the image module \"/nonexistent/kiv_png.so\""), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- names

TEST_F(KivFiles, ParametersByTheNamesAUserTypes) {
    const std::vector<uint8_t> red{255, 0, 0, 255, 0, 0};
    WriteFileImage(dir / "red.png", 2, 1, 3, OIIO::TypeDesc::UINT8, red.data());
    // "Channel" is Invert's own and the chooser's: the own one wins.
    RunResult r = Render({"-i", P("red.png"), "-o", P("out.png"), "--set", "Channel=YIQ"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const FileImage out = ReadFileImage(dir / "out.png");
    EXPECT_EQ(out.At(0, 0, 0), 0);
    EXPECT_EQ(out.At(0, 0, 1), 255);
    EXPECT_EQ(out.At(0, 0, 2), 254);
    // Group/Name reaches the chooser's, whose items Invert's own lacks.
    r = Render({"-i", P("red.png"), "-o", P("out.png"), "--set", "PC Matte/Channel=Hue Diff"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    r = Render({"-i", P("red.png"), "-o", P("out.png"), "--set", "Channel=Hue Diff"});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("(items: \"RGB\", \"RGBA\", \"Red\""), std::string::npos) << r.err;

    const struct {
        const char* set;
        const char* message;
    } failures[] = {
        {"Next Preset=on",
         "parameter \"Next Preset\" of \"KIV Invert\" is ambiguous: it may be \"Next Preset\" (181_28503), "
         "\"PixelChooser/Next Preset\" (181_6357035); name it as one of those"},
        {"Chanel=YIQ", "unknown parameter \"Chanel\" for \"KIV Invert\"; did you mean \"Channel\""},
        {"Blend with Orignal=50", "did you mean \"Blend with Original\""},
        {"Blend with Original=150", "is out of range 0 .. 100"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.set);
        r = Render({"-i", P("red.png"), "-o", P("bad.png"), "--set", f.set});
        EXPECT_EQ(r.status, 2) << Describe(r);
        EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "bad.png"));
    }
}

TEST_F(KivFiles, ParamsShowTheEffectsOwnParametersFirst) {
    RunResult r = RunKiv({"params", "KIV Invert", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    std::vector<std::string> names;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_NE(line.find("2 parameters of its own (--all shows the"), std::string::npos) << line;
    std::getline(lines, line);  // heading
    while (std::getline(lines, line)) names.push_back(line.substr(0, line.find("  ")));
    EXPECT_EQ(names, (std::vector<std::string>{"Channel", "Blend with Original"}));

    r = RunKiv({"params", "KIV Invert", "--all", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out.find("Channel "), r.out.find('\n', r.out.find('\n') + 1) + 1) << r.out;
    EXPECT_NE(r.out.find("General Controls/Safe Levels"), std::string::npos);
    EXPECT_NE(r.out.find("PC Matte/Channel"), std::string::npos);
}

}  // namespace

namespace {

// What kiv would otherwise ignore or answer confusingly is refused or said.
TEST_F(KivFiles, NothingIsIgnoredWithoutAWord) {
    const std::vector<uint8_t> rgb(4 * 4 * 3, 90);
    WriteFileImage(dir / "in.png", 4, 4, 3, OIIO::TypeDesc::UINT8, rgb.data());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        // A separator line of a popup is no choice, by index or by text.
        {{"-i", P("in.png"), "-o", P("out.png"), "--set", "Channel=6"},
         2,
         "is item 6, a separator line, not a choice (items: \"RGB\""},
        {{"-i", P("in.png"), "-o", P("out.png"), "--set", "Channel=--------------------"}, 2, "a separator line"},
        {{"-i", P("in.png"), "-o", P("out.png"), "--size", "8x8"},
         0,
         "kiv: warning: --size is ignored: it sizes the test card, and frames read with -i, -a or -b have the size "
         "of their files"},
        {{"-i", P("in.png"), "-o", "-"}, 2, "-o -: kiv writes image files, not to standard output"},
        {{"-i", P("in####.png"), "-o", P("out.png")},
         2,
         "does not exist; kiv numbers the frames of a sequence with %04d (e.g. frame%04d.png), not with #"},
        {{"-o", P("out.png"), "--frames", "0-99999999999"},
         2,
         "is not a range A-B of frame numbers (whole numbers from 0, A <= B)"},
        // A --set of a parameter that has key frames would be lost.
        {{"-i", P("in.png"), "-o", P("out.png"), "--set", "Blend with Original=20", "--key",
          "Blend with Original@0=50"},
         0,
         "kiv: warning: --set \"Blend with Original=20\" has no effect: \"Blend with Original\" has key frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const RunResult r = Render(c.args);
        EXPECT_EQ(r.status, c.status) << Describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("21474835"), std::string::npos) << r.err;
    }
}

// Two parameters of one name get names of their own: "Threshold #1" and
// "Threshold #2", which kiv params shows, --set takes and errors suggest.
TEST(KivNames, ParametersThatShareANameAreNumbered) {
    RunResult r = RunKiv({"params", "KIV Threshold", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    std::vector<std::string> names;
    const nlohmann::json doc = ParseJson(r);
    for (const auto& p : doc["parameters"]) names.push_back(p["qualified_name"]);
    EXPECT_NE(std::find(names.begin(), names.end(), "Threshold #1"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Threshold #2"), names.end());

    r = RunKiv({"render", "KIV Threshold", "--plugin", kRealPlugin, "--size", "8x8", "-o", "/dev/null/x.png",
                "--set", "Threshold=40"});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("\"Threshold #1\" (178_8126465), \"Threshold #2\" (178_8126472); name it as one of those"),
              std::string::npos)
        << r.err;

    // Each by its name: the slider at 40 % and the popup at "G".
    const fs::path dir = fs::temp_directory_path() / ("kiv_names_" + std::to_string(getpid()));
    fs::create_directories(dir);
    r = RunKiv({"render", "KIV Threshold", "--plugin", kRealPlugin, "--size", "8x8", "-y", "-o",
                (dir / "t.png").string(), "--set", "Threshold #1=40", "--set", "threshold #2=G"});
    EXPECT_EQ(r.status, 0) << Describe(r);

    // A bare id names one of the effect's entries; kiv says which.
    r = RunKiv({"render", "231", "--plugin", kRealPlugin, "--size", "8x8", "-y", "-o", (dir / "t.png").string()});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.err.find("kiv: note: effect 231 has 2 entries; rendering KIV_231_Filter (\"KIV Twirl MT\")"),
              std::string::npos)
        << r.err;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace KivFilesTests
