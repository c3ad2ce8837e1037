// kiv drag and kiv overlay with the spline mask editor: the pixel chooser's
// Custom region of Invert drawn point by point in the viewer's spline mode.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/KivProcess.h"

namespace KivSplineTests {
using namespace kivtest;

namespace {

struct KivSpline : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_spline_" + std::to_string(getpid()));
        fs::create_directories(dir);
        Ppm grey{200, 100, std::vector<unsigned char>(200 * 100 * 3, 128)};
        WritePpm(dir / "grey.ppm", grey);
    }
    void TearDown() override { fs::remove_all(dir); }

    RunResult Kiv(std::vector<std::string> args, std::vector<std::string> sets) {
        args.insert(args.begin() + 2, {"--plugin", kRealPlugin, "--spline"});
        sets.insert(sets.begin(), "PC Region/Shape=Custom");
        for (const auto& s : sets) {
            args.push_back("--set");
            args.push_back(s);
        }
        return RunKiv(args);
    }
    fs::path dir;
};

const std::string kPoint0 = "Custom Spline Points/Custom Spline Point 0 ";

// --set values of one of a point's three host points: "NAME (X Point)=x"
// and "NAME (Y Point)=y" (host units, 1000 across the frame).
void AddPoint(std::vector<std::string>& sets, const std::string& name, int x, int y) {
    sets.push_back(name + " (X Point)=" + std::to_string(x));
    sets.push_back(name + " (Y Point)=" + std::to_string(y));
}

TEST_F(KivSpline, AClickAddsAPointThatReachesTheHostAndADragOfACentreMovesIt) {
    // A click at (50, 30) of the 200 x 100 frame: the first point, its
    // centre and both handles at (0.25, 0.3), and the count 1.
    RunResult r = Kiv({"drag", "KIV Invert", "--size", "200x100", "--from", "50,30", "--to", "50,30"}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "--set \"181_65273856=1\"\n"
                     "--set \"" + kPoint0 + "Center (X Point)=250\"\n"
                     "--set \"" + kPoint0 + "Center (Y Point)=300\"\n"
                     "--set \"" + kPoint0 + "Previous (X Point)=250\"\n"
                     "--set \"" + kPoint0 + "Previous (Y Point)=300\"\n"
                     "--set \"" + kPoint0 + "Next (X Point)=250\"\n"
                     "--set \"" + kPoint0 + "Next (Y Point)=300\"\n");

    // A press in empty space that drags pulls out the next handle (stored in
    // the host's "Previous" point) and mirrors the other one.
    r = Kiv({"drag", "KIV Invert", "--size", "200x100", "--from", "50,30", "--to", "70,40"}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.out.find(kPoint0 + "Previous (X Point)=350\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kPoint0 + "Next (X Point)=150\""), std::string::npos) << r.out;

    // With that point in the host, a drag of its centre moves it (and its
    // handles) by the drag; the count stays.
    std::vector<std::string> existing{"181_65273856=1"};
    AddPoint(existing, kPoint0 + "Center", 500, 500);
    AddPoint(existing, kPoint0 + "Previous", 550, 500);
    AddPoint(existing, kPoint0 + "Next", 450, 500);
    r = Kiv({"drag", "KIV Invert", "--size", "200x100", "--from", "100,50", "--to", "120,60"}, existing);
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "--set \"" + kPoint0 + "Center (X Point)=600\"\n"
                     "--set \"" + kPoint0 + "Center (Y Point)=600\"\n"
                     "--set \"" + kPoint0 + "Previous (X Point)=650\"\n"
                     "--set \"" + kPoint0 + "Previous (Y Point)=600\"\n"
                     "--set \"" + kPoint0 + "Next (X Point)=550\"\n"
                     "--set \"" + kPoint0 + "Next (Y Point)=600\"\n");
}

TEST_F(KivSpline, OnASicoreHostAPointPulledOutReachesTheHost) {
    // The point parameters have no layout there and are named by host name.
    RunResult r = RunKiv({"--host", "Sicore", "drag", "KIV Invert", "--plugin", kRealPlugin, "--spline", "--size",
                          "200x100", "--set", "PC Region/Shape=Custom", "--from", "50,30", "--to", "70,40"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "--set \"181_65273856=1\"\n--set \"65273857_x=250\"\n--set \"65273857_y=300\"\n"
                     "--set \"65273859_x=350\"\n--set \"65273859_y=400\"\n--set \"65273861_x=150\"\n"
                     "--set \"65273861_y=200\"\n");
}

TEST_F(KivSpline, TheOverlayDrawsThePointsAndTheCurve) {
    const std::string out = (dir / "o.ppm").string();
    const std::string p1 = "Custom Spline Points/Custom Spline Point 1 ";
    // Two corner points on the row y = 30, drawn into the viewer's overlay
    // image: a straight yellow segment 1.5 pixels wide between them (three
    // quarters of rows 29 and 30, premultiplied, over the grey frame), red
    // markers from 4 pixels left of and above each centre to 3 pixels right
    // of and below it.
    std::vector<std::string> sets{"181_65273856=2"};
    for (const char* part : {"Center", "Previous", "Next"}) {
        AddPoint(sets, kPoint0 + part, 250, 300);
        AddPoint(sets, p1 + part, 750, 300);
    }
    RunResult r = Kiv({"overlay", "KIV Invert", "-i", (dir / "grey.ppm").string(), "-o", out}, sets);
    ASSERT_EQ(r.status, 0) << Describe(r);
    Ppm image = ReadPpm(out);
    auto at = [&](int x, int y) {
        const unsigned char* p = image.At(x, y);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The rendered frame (Invert of grey 128) under the overlay.
    const std::array<int, 3> frame = at(199, 99);
    EXPECT_EQ(frame, (std::array<int, 3>{127, 127, 127}));
    // The overlay lays its colours on with the brightest channel as cover.
    auto over = [&](int colour, int cover) { return colour + (frame[0] * (255 - cover) + 127) / 255; };
    const std::array<int, 3> middle = at(100, 30);
    EXPECT_EQ(middle, (std::array<int, 3>{over(191, 191), over(191, 191), over(0, 191)}));
    EXPECT_EQ(at(100, 29), middle);
    EXPECT_EQ(at(100, 28), frame);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{46, 28}, {53, 32}, {146, 28}, {153, 32}}) {
        const std::array<int, 3> p = at(x, y);
        EXPECT_GT(p[0], 200) << x << "," << y;
        EXPECT_LT(p[1], 100) << x << "," << y;
        EXPECT_LT(p[2], 100) << x << "," << y;
    }
    // Away from the outline the rendered frame shows through.
    const std::array<int, 3> away = at(100, 60);
    EXPECT_EQ(away[0], away[1]);
    EXPECT_EQ(away[1], away[2]);

    // The pointer resting in empty space: the hint "click to start" at 10
    // points, yellow on its grey box, from 10 pixels right of and above the
    // pointer.
    const std::string hinted = (dir / "h.ppm").string();
    r = Kiv({"overlay", "KIV Invert", "-i", (dir / "grey.ppm").string(), "-o", hinted, "--hover", "60,80"}, sets);
    ASSERT_EQ(r.status, 0) << Describe(r);
    image = ReadPpm(hinted);
    int grey = 0, yellow = 0, changedElsewhere = 0;
    for (int y = 40; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const std::array<int, 3> p = at(x, y);
            const bool inBox = x >= 60 + 10 - 3 && y <= 80 - 10 + 4 && y >= 80 - 10 - 14;
            if (p == std::array<int, 3>{over(128, 128), over(128, 128), over(128, 128)}) grey += inBox;
            if (p[0] > 200 && p[1] > 200 && p[2] < 100) yellow += inBox;
            if (!inBox && p != frame) ++changedElsewhere;
        }
    EXPECT_GT(grey, 100);
    EXPECT_GT(yellow, 10);
    EXPECT_EQ(changedElsewhere, 0);
}

}  // namespace
}  // namespace KivSplineTests
