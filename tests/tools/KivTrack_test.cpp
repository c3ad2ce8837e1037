// Motion tracking through kiv render, as a user runs it: a generated
// sequence in which a textured square moves by a known path is rendered with
// "Track On-the-Fly", and the target box that kiv draws into the last frame
// sits on the square.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "shell/tables/TempEnvironment.h"
#include "tests/tools/KivProcess.h"
#include "tests/tracking/TrackingTestSupport.h"

namespace KivTrackTests {
namespace {

using namespace kivtest;

constexpr int kW = 320, kH = 240;

// Writes frames 0..frames-1 of the moving square as dir/seq%04d.png.
void WriteSequence(const fs::path& dir, const tracktest::Path& path, int frames) {
    fs::create_directories(dir);
    for (int n = 0; n < frames; ++n) {
        XGWorld world(kW, kH);
        tracktest::RenderFrame(world, path, n);
        std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Pixel p = world.GetRow(y).row[x];
                uint8_t* o = &rgb[(size_t(y) * kW + size_t(x)) * 3];
                o[0] = p.r;
                o[1] = p.g;
                o[2] = p.b;
            }
        char name[32];
        std::snprintf(name, sizeof name, "seq%04d.png", n);
        WriteFileImage(dir / name, kW, kH, 3, OIIO::TypeDesc::UINT8, rgb.data());
    }
}

// The tracker's settings that put the target on the square at frame 0: the
// host's point is centred on the frame, 1000 units across.
std::vector<std::string> TrackerSettings(const tracktest::Path& path) {
    const double x0 = (path.Column(0) / kW - 0.5) * 1000.0, y0 = (path.Row(0) / kH - 0.5) * 1000.0;
    return {"--set", "Tracker Center KF (X Point)=" + std::to_string(x0), "--set",
            "Tracker Center KF (Y Point)=" + std::to_string(y0), "--set", "Target Width=10", "--set",
            "Search Width=20"};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(KivTrack, TrackingOnTheFlyFollowsAMovingSquare) {
    const fs::path dir = fs::temp_directory_path() / ("kiv_track_" + std::to_string(getpid()));
    constexpr int kFrames = 8;
    const tracktest::Path path;
    WriteSequence(dir, path, kFrames);
    const RunResult r = RunKiv(Join({"render", "KIV_181_Filter", "--plugin", kRealPlugin, "-i",
                                     (dir / "seq%04d.png").string(), "-o", (dir / "out%04d.png").string(), "--frames",
                                     "0-7", "-q", "--set", "Track On-the-Fly=1"},
                                    TrackerSettings(path)));
    ASSERT_EQ(r.status, 0) << Describe(r);
    const FileImage last = ReadFileImage(dir / "out0007.png");
    // The target box: dashes of (16, 64, 235) and (0, 64, 215).
    int top = kH, left = kW, bottom = -1, right = -1;
    for (int y = 0; y < kH - 16; ++y)
        for (int x = 0; x < kW; ++x) {
            const int red = int(last.At(x, y, 0)), green = int(last.At(x, y, 1)), blue = int(last.At(x, y, 2));
            const bool dash = (red == 16 && green == 64 && blue == 235) || (red == 0 && green == 64 && blue == 215);
            if (!dash) continue;
            top = std::min(top, y), left = std::min(left, x), bottom = std::max(bottom, y), right = std::max(right, x);
        }
    ASSERT_GE(bottom, 0) << "no target box drawn";
    EXPECT_NEAR((top + bottom) / 2.0, path.Row(7), 1.0);
    EXPECT_NEAR((left + right) / 2.0, path.Column(7), 1.0);
    // The tracked-frames bar along the bottom: green cells of tracked frames.
    EXPECT_EQ(int(last.At(kW / 2, kH - 2, 1)) > int(last.At(kW / 2, kH - 2, 0)), true);
    fs::remove_all(dir);
}

// The keyframe text file's lines of positions: (frame, x, y) after the
// column header of the first track.
struct KeyLine {
    int frame;
    double x, y;
};
std::vector<KeyLine> ReadKeyLines(const std::string& text) {
    std::vector<KeyLine> lines;
    const size_t header = text.find("\tFrame\tX pixels\tY pixels\n");
    if (header == std::string::npos) return lines;
    std::istringstream in(text.substr(header + 25));
    std::string line;
    while (std::getline(in, line) && !line.empty()) {
        KeyLine k{};
        if (std::sscanf(line.c_str(), "\t%d\t%lf\t%lf", &k.frame, &k.x, &k.y) != 3) break;
        lines.push_back(k);
    }
    return lines;
}

class KivTrackFiles : public ::testing::Test {
protected:
    void SetUp() override {
        WriteSequence(fDir, fPath, kFrames);
        kivtest::WriteFileBytes(fSettings.string(), "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " + (fDir / "P").string() + "\n");
    }
    void TearDown() override { fs::remove_all(fDir); }
    RunResult Track(const std::vector<std::string>& args) {
        return RunKiv(Join({"track", "KIV_181_Filter", "--plugin", kRealPlugin, "-i", (fDir / "seq%04d.png").string(),
                            "--frames", "0-5", "-q"},
                           args),
                      {"KIV_SETTINGS=" + fSettings.string()});
    }
    static constexpr int kFrames = 6;
    const fs::path fDir = fs::temp_directory_path() / ("kiv_trackfiles_" + std::to_string(getpid()));
    const fs::path fSettings = fDir / "settings.ini";
    const tracktest::Path fPath;
};

TEST_F(KivTrackFiles, ExportWritesTheTrackedPathAndImportReadsItBack) {
    const std::string track = (fDir / "track.txt").string();
    const RunResult exported = Track(Join({"--export", track}, TrackerSettings(fPath)));
    ASSERT_EQ(exported.status, 0) << Describe(exported);
    const std::string text = ReadFile(track);
    EXPECT_NE(text.find("\tSource Width\t320\n\tSource Height\t240\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Effects\tKIV Invert #1\tTracker Center KF #"), std::string::npos) << text;
    EXPECT_NE(text.find("\nEnd of Keyframe Data\n"), std::string::npos) << text;
    const std::vector<KeyLine> keys = ReadKeyLines(text);
    ASSERT_EQ(keys.size(), size_t(kFrames)) << text;
    for (const KeyLine& k : keys) {
        EXPECT_NEAR(k.x, fPath.Column(k.frame), 0.5) << "frame " << k.frame;
        EXPECT_NEAR(k.y, fPath.Row(k.frame), 0.5) << "frame " << k.frame;
    }
    EXPECT_FALSE(fs::exists(track + ".part"));

    // Read back into a fresh instance and written again: the same file.
    const std::string again = (fDir / "again.txt").string();
    const RunResult roundTrip = Track({"--import", track, "--export", again});
    ASSERT_EQ(roundTrip.status, 0) << Describe(roundTrip);
    EXPECT_EQ(ReadFile(again), text);

    // An export that exists is kept unless -y.
    const RunResult kept = Track({"--import", track, "--export", again});
    EXPECT_EQ(kept.status, 2) << Describe(kept);
    EXPECT_NE(kept.err.find("exists; -y overwrites"), std::string::npos) << kept.err;
}

// The export goes through a new file of a unique name: a link planted where
// a fixed temporary name would be is left alone, as is the file it points
// to; and a track command with explicit files makes no preset folder.
TEST_F(KivTrackFiles, TheExportFollowsNoPlantedLinkAndMakesNoPresetFolder) {
    const std::string track = (fDir / "track.txt").string();
    const std::string victim = (fDir / "victim.txt").string();
    WriteFileBytes(victim, "precious");
    ASSERT_EQ(::symlink(victim.c_str(), (track + ".part").c_str()), 0);
    const RunResult exported = Track(Join({"--export", track}, TrackerSettings(fPath)));
    ASSERT_EQ(exported.status, 0) << Describe(exported);
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_NE(ReadFile(track).find("\nEnd of Keyframe Data\n"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(track + ".part"));
    const RunResult again = Track({"--import", track, "--export", (fDir / "again.txt").string()});
    ASSERT_EQ(again.status, 0) << Describe(again);
    EXPECT_FALSE(fs::exists(fDir / "P")) << "the tracker's preset folder was made";
    // Nothing else is left beside the exports.
    for (const auto& e : fs::directory_iterator(fDir)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.rfind("seq", 0) == 0 || name == "settings.ini" || name == "victim.txt" ||
                    name == "track.txt" || name == "track.txt.part" || name == "again.txt")
            << name;
    }
}

TEST_F(KivTrackFiles, ProblemsAreNamed) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{}, 2, "needs --export FILE, --import FILE or both"},
        {{"--import", (fDir / "missing.txt").string()}, 2, "is not a readable file"},
        {{"--export", (fDir / "no/such/folder.txt").string()}, 2, "does not exist"},
        // A file without positions.
        {{"--import", (fDir / "settings.ini").string()}, 1, "No tracked positions were found"},
    };
    for (const auto& c : cases) {
        const RunResult r = Track(c.args);
        EXPECT_EQ(r.status, c.status) << Describe(r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The real-time entry never tracks: the entry that does is named.
    for (const char* entry : {"KIV Invert", "KIV_181_Filter_RT"}) {
        const RunResult r = RunKiv({"track", entry, "--plugin", kRealPlugin, "-i", (fDir / "seq%04d.png").string(),
                                    "--frames", "0-5", "-q", "--export", (fDir / "rt.txt").string()},
                                   {"KIV_SETTINGS=" + fSettings.string()});
        EXPECT_EQ(r.status, 2) << Describe(r);
        EXPECT_NE(r.err.find("is the real-time entry, which does not track; its entry \"KIV Invert MT\" "
                             "(KIV_181_Filter) tracks"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(fDir / "rt.txt"));
    }
    // A tracker whose target never tracked (the range starts after the
    // frames): nothing to export, and no file.
    const std::string track = (fDir / "none.txt").string();
    const RunResult none = Track({"--export", track, "--set", "Start Tracking Frame=100"});
    EXPECT_EQ(none.status, 1) << Describe(none);
    EXPECT_NE(none.err.find("There is currently no tracked motion path to export."), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(track));
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The tracker's statuses as a user meets them: the frame shows what the
// tracker could not do, and standard error says it once, when it appears.
TEST_F(KivTrackFiles, TheTrackersStatusesShowInTheFrameAndAreSaidOnce) {
    // Past "End Tracking Frame" every frame says so, and the track keeps the
    // frames of its range only.
    const std::string track = (fDir / "short.txt").string();
    const RunResult ended = Track(Join({"--export", track, "-o", (fDir / "end%04d.png").string(), "--set",
                                        "End Tracking Frame=3"},
                                       TrackerSettings(fPath)));
    ASSERT_EQ(ended.status, 0) << Describe(ended);
    EXPECT_EQ(Count(ended.err, "tracker status 12: Outside of trim range for at least one tracker.\n"), 1u)
        << ended.err;
    const std::vector<KeyLine> keys = ReadKeyLines(ReadFile(track));
    ASSERT_EQ(keys.size(), 4u);
    for (const KeyLine& k : keys) EXPECT_LE(k.frame, 3);
    // The message frame: between its margins the source darkened to 160/256
    // (but where the text is); inside the range the picture as it is.
    const auto share = [&](const char* file, int input, double factor) {
        const FileImage in = ReadFileImage(fDir / ("seq000" + std::to_string(input) + ".png"));
        const FileImage out = ReadFileImage(fDir / file);
        int near = 0, all = 0;
        for (int y = kH / 4; y < kH * 3 / 4; y += 3)
            for (int x = 10; x < kW - 10; x += 3, ++all)
                near += std::fabs(out.At(x, y, 1) - in.At(x, y, 1) * factor) <= 2.0 ? 1 : 0;
        return double(near) / all;
    };
    EXPECT_GT(share("end0005.png", 5, 160.0 / 256.0), 0.6);
    EXPECT_GT(share("end0002.png", 2, 1.0), 0.9);

    // A proxy of a quarter of the clip's size is below "Half", the default
    // minimum resolution: nothing is tracked, the frame asks for a better
    // quality, and there is no track to export.
    const RunResult proxy =
        Track(Join({"--export", (fDir / "proxy.txt").string(), "--proxy", "4"}, TrackerSettings(fPath)));
    EXPECT_EQ(proxy.status, 1) << Describe(proxy);
    EXPECT_EQ(Count(proxy.err, "tracker status 5: Set the Video Quality menu in the Rizu timeline to the highest "
                               "Quality your system supports in order to use the Motion Tracker.\n"),
              1u)
        << proxy.err;
    EXPECT_NE(proxy.err.find("There is currently no tracked motion path to export."), std::string::npos);
    // "Quarter" accepts that proxy.
    const RunResult quarter = Track(Join({"--export", (fDir / "quarter.txt").string(), "--proxy", "4", "--set",
                                          "Minimum Tracker Resolution=Quarter"},
                                         TrackerSettings(fPath)));
    EXPECT_EQ(quarter.status, 0) << Describe(quarter);
    EXPECT_EQ(quarter.err.find("tracker status"), std::string::npos) << quarter.err;

    // A frame too small to track is shown as it is, without a message.
    const fs::path small = fDir / "small";
    fs::create_directories(small);
    std::vector<uint8_t> grey(150 * 100 * 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 7);
    for (int n = 0; n < 3; ++n)
        WriteFileImage(small / ("s000" + std::to_string(n) + ".png"), 150, 100, 3, OIIO::TypeDesc::UINT8, grey.data());
    const RunResult tiny = RunKiv({"track", "KIV_181_Filter", "--plugin", kRealPlugin, "-i", (small / "s%04d.png").string(),
                                   "-o", (small / "o%04d.png").string(), "--frames", "0-2", "-q", "--export",
                                   (small / "t.txt").string()},
                                  {"KIV_SETTINGS=" + fSettings.string()});
    EXPECT_EQ(tiny.status, 1) << Describe(tiny);
    EXPECT_EQ(Count(tiny.err, "tracker status 8\n"), 1u) << tiny.err;
    const FileImage a = ReadFileImage(small / "s0001.png"), b = ReadFileImage(small / "o0001.png");
    for (int y = 0; y < 80; y += 9)  // above the tracked-frames bar
        for (int x = 0; x < 150; x += 7)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(a.At(x, y, c), b.At(x, y, c)) << x << "," << y;
}

// The point drive end to end: the square is tracked with the tracker of
// "KIV Lens", the track is read back into a new instance whose "Apply" is
// the lens "Center", and the rendered frames show the lens (a disc, nothing
// outside it without a background) centred on the square in every frame.
TEST_F(KivTrackFiles, AnImportedTrackMovesTheLensCentreInTheRenderedFrames) {
    const std::string track = (fDir / "lens.txt").string();
    const RunResult tracked = RunKiv(Join({"track", "KIV_221_Filter", "--plugin", kRealPlugin, "-i",
                                           (fDir / "seq%04d.png").string(), "--frames", "0-5", "-q", "--export", track},
                                          TrackerSettings(fPath)),
                                     {"KIV_SETTINGS=" + fSettings.string()});
    ASSERT_EQ(tracked.status, 0) << Describe(tracked);
    const RunResult rendered =
        RunKiv({"track", "KIV_221_Filter", "--plugin", kRealPlugin, "-i", (fDir / "seq%04d.png").string(), "--frames",
                "0-5", "-q", "--import", track, "-o", (fDir / "lens%04d.png").string(), "--set",
                "Motion Tracker/Apply=Center", "--set", "Size=10", "--set", "Background=None"},
               {"KIV_SETTINGS=" + fSettings.string()});
    ASSERT_EQ(rendered.status, 0) << Describe(rendered);
    for (int n = 0; n < kFrames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "lens%04d.png", n);
        const FileImage out = ReadFileImage(fDir / name);
        double sx = 0.0, sy = 0.0;
        int count = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (out.At(x, y, 0) > 10) sx += x, sy += y, ++count;
        // A disc of radius 20 (Size 10 of the 400-pixel diagonal, halved).
        ASSERT_GT(count, 1100) << "frame " << n;
        ASSERT_LT(count, 1400) << "frame " << n;
        EXPECT_NEAR(sx / count, fPath.Column(n), 0.3) << "frame " << n;
        EXPECT_NEAR(sy / count, fPath.Row(n), 0.3) << "frame " << n;
    }
}

// Points read at earlier times follow the track too: "KIV Doze Daz" paints
// along the path its "Brush Position" took during "Time Span (secs)" (here
// frames 3 to 5).  The brush has no keys: driven by the imported track, the
// glue of frame 5 lies on the square's path; without the track the still
// brush paints nothing.
TEST_F(KivTrackFiles, AnImportedTrackMovesABrushReadAtEarlierTimes) {
    const std::string track = (fDir / "brush.txt").string();
    const RunResult tracked = Track(Join({"--export", track}, TrackerSettings(fPath)));
    ASSERT_EQ(tracked.status, 0) << Describe(tracked);
    // The painted pixels of frame 5 and their centre: the sequence has no
    // alpha, so what the effect leaves transparent is written black.
    const auto paint = [&](const std::string& apply, const std::string& name) {
        const RunResult r = RunKiv({"track", "KIV Doze Daz MT", "--plugin", kRealPlugin, "-i",
                                    (fDir / "seq%04d.png").string(), "--frames", "0-5", "-q", "--fps", "30",
                                    "--import", track, "-o", (fDir / (name + "%04d.png")).string(), "--set",
                                    "Motion Tracker/Apply=" + apply, "--set", "Time Span (secs)=0.05", "--set",
                                    "General Controls/Background=Background: None"},
                                   {"KIV_SETTINGS=" + fSettings.string()});
        EXPECT_EQ(r.status, 0) << Describe(r);
        const FileImage out = ReadFileImage(fDir / (name + "0005.png"));
        double sx = 0.0, sy = 0.0;
        int count = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (out.At(x, y, 0) + out.At(x, y, 1) + out.At(x, y, 2) > 0) sx += x, sy += y, ++count;
        return std::tuple{count, count ? sx / count : 0.0, count ? sy / count : 0.0};
    };
    const auto [count, cx, cy] = paint("Brush Position", "brush");
    EXPECT_GT(count, 20);
    // The strokes of frames 3 to 4 and 4 to 5 centre near frame 4's place
    // (the square moves 2.8 pixels a frame; the key stands 33 pixels away).
    EXPECT_NEAR(cx, fPath.Column(4), 3.0);
    EXPECT_NEAR(cy, fPath.Row(4), 3.0);
    EXPECT_EQ(std::get<0>(paint("None", "still")), 0);
}

}  // namespace
}  // namespace KivTrackTests
