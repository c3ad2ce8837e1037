// kiv render --audio: an AIFF file as the clip's audio track drives the audio
// reactor of "KIV Color Offset" and "KIV Blur" through the real plug-in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/params/AiffBytes.h"
#include "tests/tools/KivProcess.h"

namespace KivAudioTests {
namespace {

using namespace kivtest;

class KivAudio : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_audio_" + std::to_string(getpid()));
        fs::create_directories(dir);
        // 2 s at 44100 Hz: silence, a 440 Hz tone from 0.5 s to 1.0 s, silence.
        ASSERT_TRUE(aifftest::WriteFile((dir / "burst.aif").string(), aifftest::ToneBurst(44100, 2.0, 0.5, 1.0, 440)));
    }
    void TearDown() override { fs::remove_all(dir); }
    RunResult Render(const std::string& pattern, std::vector<std::string> extra,
                     const std::string& effect = "KIV Color Offset") {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-o",
                                      (dir / pattern).string(), "--frames", "0-44", "--fps", "30", "--size", "64x32", "-q", "-y"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunKiv(args);
    }
    std::string Frame(const std::string& prefix, int frame) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%04d.ppm", prefix.c_str(), frame);
        return ReadFile((dir / name).string());
    }
    fs::path dir;
};

TEST_F(KivAudio, AToneBurstChangesTheTargetExactlyOnItsFrames) {
    const RunResult base = Render("base%04d.ppm", {});
    ASSERT_EQ(base.status, 0) << Describe(base);
    const RunResult full = Render("full%04d.ppm", {"--set", "Red Offset=100"});
    ASSERT_EQ(full.status, 0) << Describe(full);
    const RunResult audio =
        Render("audio%04d.ppm", {"--audio", (dir / "burst.aif").string(), "--set", "Enable Sonivo=on", "--set",
                                 "Apply Parameter A=Red Offset", "--set", "Show Graph=No", "--set",
                                 "Audio Apply Options A/Sampler=Toggle ON/OFF"});
    ASSERT_EQ(audio.status, 0) << Describe(audio);
    for (int frame = 0; frame <= 44; ++frame) {
        // A frame analyses 2048 samples from its time: the tone sounds in
        // that window from frame 14 (0.467 s + 46 ms) to frame 29 (0.967 s).
        const double t = frame / 30.0;
        const bool tone = t + 2048.0 / 44100 > 0.5 && t < 1.0;
        const std::string got = Frame("audio", frame);
        ASSERT_FALSE(got.empty()) << frame;
        if (tone) {
            EXPECT_EQ(got, Frame("full", frame)) << "frame " << frame << " should carry the offset";
        } else {
            EXPECT_EQ(got, Frame("base", frame)) << "frame " << frame << " should be untouched";
        }
    }
}

// "KIV Blur": the tone's frames are blurred exactly as with "Vertical" set
// to the reactor's value by hand; "Link Vertical" stays on and "Horizontal"
// at 0, so only the driven direction blurs.
TEST_F(KivAudio, AToneBlursExactlyAsTheDrivenAmountSetByHand) {
    const std::string blur = "KIV Blur";
    const RunResult base = Render("base%04d.ppm", {}, blur);
    ASSERT_EQ(base.status, 0) << Describe(base);
    const RunResult full = Render("full%04d.ppm", {"--set", "Link Vertical=off", "--set", "Vertical=12"}, blur);
    ASSERT_EQ(full.status, 0) << Describe(full);
    const RunResult audio = Render(
        "audio%04d.ppm",
        {"--audio", (dir / "burst.aif").string(), "--set", "Enable Sonivo=on", "--set", "Apply Parameter A=Vertical",
         "--set", "Show Graph=No", "--set", "Audio Apply Options A/Output Max=12", "--set",
         "Audio Apply Options A/Sampler=Toggle ON/OFF"},
        blur);
    ASSERT_EQ(audio.status, 0) << Describe(audio);
    EXPECT_NE(Frame("full", 20), Frame("base", 20)) << "the driven amount blurs the picture";
    for (int frame = 0; frame <= 44; ++frame) {
        const double t = frame / 30.0;
        const bool tone = t + 2048.0 / 44100 > 0.5 && t < 1.0;
        const std::string got = Frame("audio", frame);
        ASSERT_FALSE(got.empty()) << frame;
        EXPECT_EQ(got, Frame(tone ? "full" : "base", frame)) << "frame " << frame;
    }
}

TEST_F(KivAudio, BadAudioFilesAreRefusedOrShownInTheFrame) {
    // Not a file, not an AIFF name: usage errors before anything renders.
    RunResult r = Render("x%04d.ppm", {"--audio", (dir / "missing.aif").string()});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("missing.aif"), std::string::npos) << r.err;
    ASSERT_TRUE(aifftest::WriteFile((dir / "notes.txt").string(), {'h', 'i'}));
    r = Render("x%04d.ppm", {"--audio", (dir / "notes.txt").string()});
    EXPECT_EQ(r.status, 2) << Describe(r);
    // Past the bounds (length, sample rate): refused with the bound named.
    std::vector<uint8_t> fast = aifftest::Form({aifftest::CommChunk(1, 1, 16, 44100),
                                                aifftest::SsndChunk(aifftest::Samples16({1}))});
    for (int i = 0; i < 10; ++i) fast[12 + 16 + i] = i == 0 ? 0x43 : i == 1 ? 0xE4 : i == 2 ? 0x80 : 0;  // 2^997
    ASSERT_TRUE(aifftest::WriteFile((dir / "fast.aif").string(), fast));
    r = Render("x%04d.ppm", {"--audio", (dir / "fast.aif").string()});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("fast.aif\" has a sample rate of 1.3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("e+300 Hz; kiv takes 1000 Hz to 768000 Hz"), std::string::npos) << r.err;
    ASSERT_TRUE(aifftest::WriteFile((dir / "long.aif").string(), aifftest::ToneBurst(44100, 0.1, 0.0, 0.1, 440)));
    fs::resize_file(dir / "long.aif", 300u << 20);
    r = Render("x%04d.ppm", {"--audio", (dir / "long.aif").string()});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("long.aif\" is 300 MiB; kiv takes audio files of at most 256 MiB"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "x0000.ppm"));
    // A corrupt AIFF: the frame shows the reactor's message over black.
    ASSERT_TRUE(aifftest::WriteFile((dir / "bad.aif").string(), {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'}));
    r = RunKiv({"render", "KIV Color Offset", "--plugin", kRealPlugin, "-o", (dir / "bad.ppm").string(), "-y",
                "--audio", (dir / "bad.aif").string(), "--set", "Enable Sonivo=on"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Ppm image = ReadPpm(dir / "bad.ppm");
    ASSERT_FALSE(image.rgb.empty());
    EXPECT_EQ(image.rgb[0], 0);  // the corner is black
    bool white = false;
    for (size_t i = 0; i < image.rgb.size(); ++i) white = white || image.rgb[i] == 255;
    EXPECT_TRUE(white);  // the message's text
    // Where the position codes put the lines: the message centred a quarter
    // of the height above the middle (code 3), the file's path a quarter
    // below it (code 4); nothing lit around the middle.
    const int32_t w = image.width, h = image.height;
    double sumTop = 0, sumBottom = 0, sumX = 0;
    int32_t top = 0, bottom = 0, middle = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = &image.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            if (p[0] < 128) continue;
            if (y < h / 2) {
                sumTop += y;
                sumX += x;
                ++top;
            } else {
                sumBottom += y;
                ++bottom;
            }
            middle += std::abs(y - h / 2) < h / 12;
        }
    ASSERT_GT(top, 0);
    ASSERT_GT(bottom, 0);
    EXPECT_NEAR(sumTop / top, h / 4.0, h / 20.0);
    EXPECT_NEAR(sumBottom / bottom, 3 * h / 4.0, h / 20.0);
    EXPECT_NEAR(sumX / top, w / 2.0, w / 10.0);
    EXPECT_EQ(middle, 0);
}

// The number of bytes in which two files differ (all of the longer one's
// extra bytes count).
size_t ByteDifferences(const std::string& a, const std::string& b) {
    size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

// The distortion effects that carry the reactor: with a toggle sampler
// replacing the value, the driven parameter holds "Output Min" while the
// window is silent and "Output Max" while the tone sounds, so each frame
// equals a render with the parameter set by hand to that value (whatever the
// parameter's own value).
TEST_F(KivAudio, TheDistortionEffectsReactorsDriveTheirTargets) {
    struct Case {
        const char* effect;
        const char* item;    // of "Apply Parameter A"
        const char* target;  // the parameter it drives, by display name
        const char* low;
        const char* high;
        std::vector<std::string> sets;  // besides
    };
    const Case cases[] = {
        {"KIV Bulge", "Depth", "Depth", "-40", "60", {}},
        {"KIV Tiler", "Scale", "Scale X", "0.3", "0.7", {}},
        {"KIV Split", "Split", "Split", "10", "40", {}},
        {"KIV Lens", "Undistort", "Undistort", "20", "70", {}},
        {"KIV Flo Motion", "Knot 1 Amount", "Knot 1 Amount", "-2", "3", {}},
        {"KIV Variru", "Bend", "Bend", "5", "45", {}},
        {"KIV Bend It", "Bend", "Bend", "20", "80", {}},
    };
    // Frames 12 and 13 analyse silence, 14 and 15 the tone.
    const auto render = [&](const Case& c, const std::string& prefix, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", c.effect, "--plugin", kRealPlugin, "-o",
                                      (dir / (prefix + "%04d.ppm")).string(), "--frames", "12-15", "--fps", "30",
                                      "--size", "64x32", "-q", "-y"};
        for (const std::string& s : c.sets) args.insert(args.end(), {"--set", s});
        for (const std::string& s : extra) args.insert(args.end(), {"--set", s});
        return RunKiv(args);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const std::string target = c.target, low = c.low, high = c.high, item = c.item;
        RunResult r = render(c, "low", {target + "=" + low});
        ASSERT_EQ(r.status, 0) << Describe(r);
        r = render(c, "high", {target + "=" + high});
        ASSERT_EQ(r.status, 0) << Describe(r);
        // The parameter's own value (between the two) does not count.
        const std::string own = std::to_string((std::atof(c.low) + std::atof(c.high)) / 2);
        std::vector<std::string> args{"render", c.effect, "--plugin", kRealPlugin, "-o",
                                      (dir / "audio%04d.ppm").string(), "--frames", "12-15", "--fps", "30",
                                      "--size", "64x32", "-q", "-y", "--audio", (dir / "burst.aif").string()};
        for (const std::string& s : c.sets) args.insert(args.end(), {"--set", s});
        for (const std::string& s : std::vector<std::string>{"Enable Sonivo=on", "Apply Parameter A=" + item, std::string("Show Graph=No"),
                                     std::string("Audio Apply Options A/Sampler=Toggle ON/OFF"),
                                     std::string("Audio Apply Options A/Effect on Parameter=Replace Value"),
                                     "Audio Apply Options A/Output Min=" + low,
                                     "Audio Apply Options A/Output Max=" + high, target + "=" + own})
            args.insert(args.end(), {"--set", s});
        r = RunKiv(args);
        ASSERT_EQ(r.status, 0) << Describe(r);
        EXPECT_GT(ByteDifferences(Frame("low", 12), Frame("high", 12)), 0u) << "the target does not show";
        for (int frame = 12; frame <= 15; ++frame)
            ASSERT_FALSE(Frame("audio", frame).empty()) << frame;
        for (int frame = 12; frame <= 15; ++frame)
            EXPECT_EQ(ByteDifferences(Frame("audio", frame), Frame(frame < 14 ? "low" : "high", frame)), 0u)
                << "frame " << frame;
    }

    // The reactor's settings saved as a preset and loaded into an instance
    // whose sequence data hold the sound file: the file is still read.
    // Presets leave "Enable Sonivo" out, so the instance turns it on itself.
    const std::string preset = (dir / "bulge.qsp").string();
    RunResult r = RunKiv({"preset", "save", "KIV Bulge", "--plugin", kRealPlugin, "-o", preset, "--set",
                          "Enable Sonivo=on", "--set", "Apply Parameter A=Depth", "--set", "Show Graph=No", "--set",
                          "Audio Apply Options A/Sampler=Toggle ON/OFF", "--set",
                          "Audio Apply Options A/Effect on Parameter=Replace Value", "--set",
                          "Audio Apply Options A/Output Min=-40", "--set", "Audio Apply Options A/Output Max=60"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    r = RunKiv({"render", "KIV Bulge", "--plugin", kRealPlugin, "-o", (dir / "preset%04d.ppm").string(), "--frames",
                "12-15", "--fps", "30", "--size", "64x32", "-q", "-y", "--audio", (dir / "burst.aif").string(),
                "--preset", preset, "--set", "Enable Sonivo=on"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    r = RunKiv({"render", "KIV Bulge", "--plugin", kRealPlugin, "-o", (dir / "low%04d.ppm").string(), "--frames",
                "12-15", "--fps", "30", "--size", "64x32", "-q", "-y", "--set", "Depth=-40"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    r = RunKiv({"render", "KIV Bulge", "--plugin", kRealPlugin, "-o", (dir / "high%04d.ppm").string(), "--frames",
                "12-15", "--fps", "30", "--size", "64x32", "-q", "-y", "--set", "Depth=60"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    for (int frame = 12; frame <= 15; ++frame) ASSERT_FALSE(Frame("preset", frame).empty()) << frame;
    for (int frame = 12; frame <= 15; ++frame)
        EXPECT_EQ(ByteDifferences(Frame("preset", frame), Frame(frame < 14 ? "low" : "high", frame)), 0u)
            << "frame " << frame;
}

}  // namespace
}  // namespace KivAudioTests
