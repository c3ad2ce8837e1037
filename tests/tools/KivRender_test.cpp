// kiv render end to end: the built kiv drives the test plug-in through the
// host emulator; images go in and out as binary PPM files the test writes
// and reads itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivRenderTests {
namespace {

namespace fs = std::filesystem;

using kivtest::kBuildDir;
using kivtest::kTestPlugin;
using kivtest::Ppm;
using kivtest::ReadPpm;
using kivtest::WritePpm;

struct KivRun {
    int status = -1;
    std::string err;
};

// kiv with the test plug-in.
KivRun RunKiv(std::vector<std::string> args) {
    args.insert(args.begin(), {"--plugin", kTestPlugin});
    const kivtest::RunResult r = kivtest::RunKiv(args);
    return KivRun{r.status, r.err};
}

// A grey ramp across, rows alternating in brightness so that fields differ.
Ppm Ramp(int width, int height) {
    Ppm image{width, height, std::vector<unsigned char>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) image.rgb[(size_t(y) * width + x) * 3 + c] = (unsigned char)(60 + x + (y & 1) * 40);
    return image;
}

struct KivRenderTest : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_render_" + std::to_string(getpid()));
        fs::create_directories(dir);
        WritePpm(dir / "in.ppm", Ramp(32, 8));
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(KivRenderTest, RendersTheTestEffectInEveryHostLayout) {
    // The test effect inverts; the instance's Safe Levels keep these values.
    for (const char* layout : {"bgra", "rgba", "argb", "uyvy", "yuyv"}) {
        SCOPED_TRACE(layout);
        const std::string out = P(std::string("out_") + layout + ".ppm");
        const KivRun r = RunKiv({"render", "KIV_207_Filter", "-i", P("in.ppm"), "-o", out, "--layout", layout});
        ASSERT_EQ(r.status, 0) << r.err;
        const Ppm result = ReadPpm(out);
        ASSERT_EQ(result.width, 32);
        ASSERT_EQ(result.height, 8);
        const int tolerance = std::string(layout) == "uyvy" || std::string(layout) == "yuyv" ? 2 : 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_NEAR(result.At(x, y)[1], 255 - (60 + x + (y & 1) * 40), tolerance) << x << "," << y;
    }
}

TEST_F(KivRenderTest, InterlacedSequenceRendersBothFieldsOfEveryFrame) {
    // Every row differs, so a field written back onto the other field's rows
    // (or interpolated rows taken for its own) shows.
    Ppm ramp{32, 8, std::vector<unsigned char>(32 * 8 * 3)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c) ramp.rgb[(size_t(y) * 32 + x) * 3 + c] = (unsigned char)(40 + x + 20 * y);
    WritePpm(dir / "vramp.ppm", ramp);
    // Speed Optimized renders each field on its own; Quality Optimized
    // rebuilds a whole frame around it and takes the field's rows back;
    // Progressive Input weaves in the other field of the same frame, Motion
    // Detect de-interlaces that woven frame (a still picture keeps it).
    for (const char* mode : {"Speed Optimized", "Quality Optimized", "Motion Detect", "Progressive Input"})
    for (const char* fields : {"upper", "lower"}) {
        SCOPED_TRACE(std::string(fields) + ", " + mode);
        const KivRun r = RunKiv({"render", "KIV_207_Filter", "-i", P("vramp.ppm"), "-o", P("f%04d.ppm"), "-y",
                                 "--frames", "2-4", "--fields", fields, "--set", std::string("Field Rendering=") + mode});
        ASSERT_EQ(r.status, 0) << r.err;
        // Not a terminal: no progress lines.
        EXPECT_EQ(r.err, "");
        for (int f = 2; f <= 4; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "f%04d.ppm", f);
            const Ppm result = ReadPpm(dir / name);
            ASSERT_EQ(result.height, 8) << name;
            for (int y = 0; y < 8; ++y) EXPECT_EQ(result.At(5, y)[0], 255 - (45 + 20 * y)) << name << " row " << y;
        }
    }
}

// An effect that asks for another frame of its input gets that frame of the
// sequence: the test time effect shows the frame before the current one.
TEST_F(KivRenderTest, ATimeEffectGetsOtherFramesOfTheSequence) {
    for (int f = 1; f <= 3; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "seq%04d.ppm", f);
        WritePpm(dir / name, Ppm{4, 2, std::vector<unsigned char>(4 * 2 * 3, (unsigned char)(50 * f))});
    }
    const KivRun r = RunKiv({"render", "KIV_284_Filter", "-i", P("seq%04d.ppm"), "-o", P("t%04d.ppm"), "--frames",
                             "1-3", "--set", "Safe Levels=off"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Frames 2 and 3 show frames 1 and 2; frame 1 asks for frame 0, which
    // the sequence lacks: the host gives a blank opaque black layer.
    const int expected[] = {255, 255 - 50, 255 - 100};
    for (int f = 1; f <= 3; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "t%04d.ppm", f);
        const Ppm out = ReadPpm(dir / name);
        ASSERT_EQ(out.width, 4) << name;
        EXPECT_EQ(out.At(2, 1)[1], expected[f - 1]) << name;
    }
}

TEST_F(KivRenderTest, TestCardWithoutInput) {
    const KivRun r = RunKiv({"render", "KIV Blur MT", "-o", P("card.ppm"), "--size", "64x32", "--set", "Amount=50"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Ppm card = ReadPpm(dir / "card.ppm");
    ASSERT_EQ(card.width, 64);
    // The first bar is 75% white, inverted.
    EXPECT_EQ(card.At(1, 1)[0], 255 - 191);
}

TEST_F(KivRenderTest, BadInputFailsWithItsStatusAndNoOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int status = 2;  // usage; 1 a render that failed
    } cases[] = {
        {{"-i", "missing.ppm"}, "does not exist"},
        {{"--set", "Nope=1"}, "unknown parameter \"Nope\""},
        {{"--set", "Amount=500"}, "out of range"},
        {{"--set", "Mode=Four"}, "neither an item nor an index"},
        {{"--layout", "rgb565"}, "unknown --layout"},
        {{"--layout", "uyvyy"}, "did you mean \"uyvy\""},
        {{"--depth", "16"}, "16-bit render library", 1},
        {{"--depth", "float"}, "the float render library is not part of this package"},
        // Frame numbers: no wrapping, no trailing text, none the host cannot
        // count in hundredths of a frame.
        {{"--frames", "4294967296-4294967296"}, "--frames \"4294967296-4294967296\" is not a range A-B"},
        {{"--frames", "2-3junk"}, "--frames \"2-3junk\" is not a range A-B"},
        {{"--frames", "2147483647-2147483647"}, "is not a range A-B of frame numbers"},
        {{"--frames", "21474836-21474836"}, "is not a range A-B of frame numbers"},
        {{"--frames", "-1-2"}, "is not a range A-B"},
        {{"--frames", "3-2"}, "is not a range A-B"},
        {{"--key", "Amount@21474836=5"}, "--key \"Amount@21474836=5\" is not NAME@FRAME=VALUE"},
        {{"--key", "Amount@nan=5"}, "is not NAME@FRAME=VALUE"},
        {{"--fps", "1e30"}, "--fps must be above 0 and at most 1000"},
        {{"--fps", "0"}, "--fps must be above 0"},
        {{"--set", "Amount=nan"}, "not a finite number"},
        {{"--set", "Amount=inf"}, "not a finite number"},
        {{"--set", "Amount=-1"}, "out of range 0 .. 100"},
        {{"--set", "Mode=1e10"}, "neither an item nor an index"},
        {{"--set", "Mode=Tree"}, "did you mean \"Three\"? (items: \"One\", \"Two\", \"Three\")"},
        {{"--set", "Amout=5"}, "unknown parameter \"Amout\" for KIV_207_Filter (\"KIV Blur MT\"); did you mean \"Amount\"?"},
        {{"--set", "Mode=nan"}, "neither an item nor an index"},
        // A header claiming a huge image is refused before any allocation.
        {{"-i", "huge.ppm"}, "is 30000x30000, larger than 16384x16384"},
    };
    {
        std::ofstream huge(dir / "huge.ppm", std::ios::binary);
        huge << "P6\n30000 30000\n255\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"render", "KIV_207_Filter", "-o", P("bad.ppm"), "--size", "16x16"};
        for (const std::string& a : c.args) args.push_back(a == "missing.ppm" || a == "huge.ppm" ? P(a) : a);
        const KivRun r = RunKiv(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "bad.ppm"));
        // Nothing half-written is left beside it either.
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".bad"), std::string::npos);
    }
}

TEST_F(KivRenderTest, PathPatternsTakeOneFrameNumberOfAtMostNineDigits) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        // Cut short into a small buffer, every frame would land in one file.
        {{"-o", "s%040d.ppm", "--frames", "1-3"}, "wider than 9 digits"},
        {{"-o", "s%d_%d.ppm", "--frames", "1-2"}, "more than one frame number"},
        {{"-o", "s%s_%04d.ppm", "--frames", "1-2"}, "a '%' that is not a frame number"},
        {{"-o", "s100%.ppm"}, "a '%' that is not a frame number"},
        {{"-i", "in%x.ppm", "-o", "s.ppm"}, "a '%' that is not a frame number"},
        {{"-o", "s.ppm", "--size", "4294967312x16"}, "--size \"4294967312x16\" is not WxH"},
        {{"-o", "s.ppm", "--size", "16x16junk"}, "--size \"16x16junk\" is not WxH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"render", "KIV_207_Filter"};
        for (const std::string& a : c.args) args.push_back(a.ends_with(".ppm") ? P(a) : a);
        const KivRun r = RunKiv(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().filename().string().front(), 's') << e.path();
    }

    // "%%" is a percent sign; nine digits is the widest frame number.
    const KivRun r = RunKiv({"render", "KIV_207_Filter", "-o", P("p%%_%09d.ppm"), "--frames", "1-2", "--size", "8x8"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadPpm(dir / "p%_000000001.ppm").width, 8);
    EXPECT_EQ(ReadPpm(dir / "p%_000000002.ppm").width, 8);
    // The output gets the usual permissions of a new file, not the
    // temporary's private ones, and no temporary is left beside it.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(unsigned(fs::status(dir / "p%_000000001.ppm").permissions()), unsigned(0666 & ~mask));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".kiv-"), std::string::npos) << e.path();
}

TEST_F(KivRenderTest, PopupValuesByItemWithOrWithoutTheHostPrefixOrByIndex) {
    for (const char* value : {"Mode=Two", "Mode=mode: two", "Mode=1"}) {
        SCOPED_TRACE(value);
        const KivRun r =
            RunKiv({"render", "KIV_207_Filter", "-o", P("popup.ppm"), "-y", "--size", "16x16", "--set", value});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    const KivRun bad = RunKiv({"render", "KIV_207_Filter", "-o", P("popup.ppm"), "--size", "16x16", "--set", "Mode=Tw"});
    EXPECT_EQ(bad.status, 2);
}

// A minimal uncompressed 16-bit RGB TIFF (little-endian, one strip).
void WriteTiff16(const fs::path& path, int width, int height, uint16_t value) {
    std::vector<unsigned char> b;
    auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    const uint32_t pixelBytes = uint32_t(width) * uint32_t(height) * 6;
    const uint32_t bitsOffset = 8, dataOffset = 16, ifdOffset = dataOffset + pixelBytes;
    for (unsigned char c : {'I', 'I', '*', '\0'}) b.push_back(c);
    u32(ifdOffset);
    u16(16); u16(16); u16(16); u16(0);  // the three BitsPerSample values (+ padding)
    for (uint32_t i = 0; i < uint32_t(width) * uint32_t(height) * 3; ++i) u16(value);
    struct Tag { uint16_t tag, type; uint32_t count, value; };
    const Tag tags[] = {
        {256, 4, 1, uint32_t(width)}, {257, 4, 1, uint32_t(height)}, {258, 3, 3, bitsOffset},
        {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, dataOffset}, {277, 3, 1, 3},
        {278, 4, 1, uint32_t(height)}, {279, 4, 1, pixelBytes}, {284, 3, 1, 1},
    };
    u16(uint16_t(std::size(tags)));
    for (const Tag& t : tags) {
        u16(t.tag);
        u16(t.type);
        u32(t.count);
        if (t.type == 3 && t.count == 1) { u16(t.value); u16(0); } else { u32(t.value); }
    }
    u32(0);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST_F(KivRenderTest, DepthEightRendersA16BitTiffInEightBitHostFramesAndKeepsThe16BitFile) {
    // 0x8080 of 65535 is 128 at 8 bits; the test effect inverts it to 127,
    // written back at 16 bits as 127 x 257.
    WriteTiff16(dir / "in16.tif", 8, 4, 0x8080);
    const KivRun r = RunKiv({"render", "KIV_207_Filter", "-i", P("in16.tif"), "-o", P("out16.tif"), "--depth", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    const kivtest::FileImage result = kivtest::ReadFileImage(dir / "out16.tif");
    ASSERT_EQ(result.header.width, 8);
    ASSERT_EQ(result.header.height, 4);
    EXPECT_EQ(result.header.format, OIIO::TypeDesc::UINT16);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(result.At(3, 2, c), 127 * 257) << c;
}

}  // namespace

namespace {

TEST_F(KivRenderTest, AnErrorTheEffectReportsFailsTheRunWithTheEffectsMessage) {
    // The test effect cannot render a frame whose top-left pixel is
    // (1, 2, 3): frame 2 of this sequence.
    for (int f = 0; f < 4; ++f) {
        Ppm frame = Ramp(32, 8);
        if (f == 2) frame.rgb[0] = 1, frame.rgb[1] = 2, frame.rgb[2] = 3;
        WritePpm(dir / ("seq" + std::to_string(1000 + f).substr(1) + ".ppm"), frame);
    }
    const KivRun r = RunKiv({"render", "KIV_207_Filter", "-i", P("seq%03d.ppm"), "-o", P("out%03d.ppm")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("failed to render frame 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[Kivara] An unspecified error has occurred."), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("out002.ppm")));
}

TEST_F(KivRenderTest, SetAndKeyChangesReachThePluginAsUserEdits) {
    // "Filter Help" set on the command line is a press the plug-in answers
    // through its update-params component: it asks for the help document
    // (absent here) and releases the button, so the render goes on.
    const KivRun help =
        RunKiv({"render", "KIV_207_Filter", "-i", P("in.ppm"), "-o", P("help.ppm"), "--set", "Filter Help=on"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.err.find("Launch Help File Failed"), std::string::npos) << help.err;
    // The test effect shows what it renders with when the source's top-left
    // pixel is (4, 5, 6): Amount in red, Mode (the item's index from 0) in
    // green.
    Ppm probe = Ramp(8, 4);
    probe.rgb[0] = 4, probe.rgb[1] = 5, probe.rgb[2] = 6;
    WritePpm(dir / "probe.ppm", probe);
    const KivRun set = RunKiv({"render", "KIV_207_Filter", "-i", P("probe.ppm"), "-o", P("set.ppm"), "--set",
                               "Amount=100", "--set", "Mode=Three"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(ReadPpm(dir / "set.ppm").At(0, 0)[0], 100);
    EXPECT_EQ(ReadPpm(dir / "set.ppm").At(0, 0)[1], 2);
    // Keys on a slider are announced once; every frame of the sequence
    // renders with the value of its time.
    for (int f = 0; f < 4; ++f) fs::copy_file(P("probe.ppm"), P("seq" + std::to_string(1000 + f).substr(1) + ".ppm"));
    const KivRun keyed = RunKiv({"render", "KIV_207_Filter", "-i", P("seq%03d.ppm"), "-o", P("out%03d.ppm"), "--key",
                                 "Amount@0=10", "--key", "Amount@3=90", "--frames", "0-3"});
    ASSERT_EQ(keyed.status, 0) << keyed.err;
    std::vector<int> amounts;
    for (int f = 0; f < 4; ++f) amounts.push_back(ReadPpm(dir / ("out00" + std::to_string(f) + ".ppm")).At(0, 0)[0]);
    EXPECT_EQ(amounts, (std::vector<int>{10, 37, 63, 90}));
}

TEST_F(KivRenderTest, SpeedOptimizedLineDoublesTheOtherFieldATimeEffectAsksFor) {
    // Every row differs.  The test time effect shows, inverted, what it gets
    // for the time one step before: in a field render, the other field.
    Ppm ramp{8, 8, std::vector<unsigned char>(8 * 8 * 3)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) ramp.rgb[(size_t(y) * 8 + x) * 3 + c] = (unsigned char)(40 + 20 * y);
    WritePpm(dir / "vramp.ppm", ramp);
    auto rowsOf = [&](const char* mode) {
        const KivRun r = RunKiv({"render", "KIV_284_Filter", "-i", P("vramp.ppm"), "-o", P("t%04d.ppm"), "-y",
                                 "--frames", "3-3", "--fields", "upper", "--set", "Safe Levels=off", "--set",
                                 std::string("Field Rendering=") + mode});
        EXPECT_EQ(r.status, 0) << r.err;
        const Ppm out = ReadPpm(dir / "t0003.ppm");
        std::vector<int> rows;
        for (int y = 0; y < out.height; ++y) rows.push_back(out.At(2, y)[0]);
        return rows;
    };
    // Speed Optimized: the other field's lines come doubled, so the rows of
    // one field of the output repeat in pairs.
    const std::vector<int> speed = rowsOf("Speed Optimized");
    ASSERT_EQ(speed.size(), 8u);
    EXPECT_EQ(speed[0], speed[2]);
    EXPECT_EQ(speed[4], speed[6]);
    EXPECT_NE(speed[2], speed[4]);
    // Quality Optimized keeps every line of the other field.
    const std::vector<int> quality = rowsOf("Quality Optimized");
    ASSERT_EQ(quality.size(), 8u);
    EXPECT_NE(quality[0], quality[2]);
}

}  // namespace
}  // namespace KivRenderTests
