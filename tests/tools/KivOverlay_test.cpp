// kiv overlay and kiv drag over the plug-in's split-screen divider (Invert
// stands for every frame effect), the generic handle of a point parameter
// (Twirl's centre) and the pixel chooser's region box.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/KivProcess.h"

namespace KivOverlayTests {
using namespace kivtest;

namespace {

struct KivOverlay : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_overlay_" + std::to_string(getpid()));
        fs::create_directories(dir);
        Ppm grey{40, 10, std::vector<unsigned char>(40 * 10 * 3, 128)};
        WritePpm(dir / "grey.ppm", grey);
        Ppm wide{200, 100, std::vector<unsigned char>(200 * 100 * 3, 128)};
        WritePpm(dir / "wide.ppm", wide);
    }
    void TearDown() override { fs::remove_all(dir); }

    RunResult Kiv(std::vector<std::string> args, const std::vector<std::string>& sets) {
        args.insert(args.begin() + 2, {"--plugin", kRealPlugin});
        for (const auto& s : sets) {
            args.push_back("--set");
            args.push_back(s);
        }
        return RunKiv(args);
    }
    static std::array<int, 3> At(const Ppm& image, int x, int y) {
        const unsigned char* p = image.At(x, y);
        return {p[0], p[1], p[2]};
    }
    fs::path dir;
};

using Rgb = std::array<int, 3>;
// The divider's colour (the widgets' normal orange-red).
constexpr Rgb kDivider{0xE6, 0x20, 0x00};

TEST_F(KivOverlay, DrawsTheDividerWhereTheWipeStands) {
    const std::string out = (dir / "o.ppm").string();
    RunResult r = Kiv({"overlay", "KIV Invert", "-i", (dir / "grey.ppm").string(), "-o", out},
                      {"Compare Mode=Compare", "Wipe/Slide=25"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    Ppm image = ReadPpm(out);
    ASSERT_EQ(image.width, 40);
    // 25 % of 40 pixels: the line x = 10, two pixels wide (columns 9 and 10),
    // from the top row to the bottom row.
    for (int y : {0, 5, 9}) {
        EXPECT_EQ(At(image, 9, y), kDivider) << y;
        EXPECT_EQ(At(image, 10, y), kDivider) << y;
    }
    // Left of it the source, right of it the inverted picture.
    EXPECT_EQ(At(image, 7, 5), (Rgb{128, 128, 128}));
    EXPECT_EQ(At(image, 12, 5), (Rgb{127, 127, 127}));

    // An existing output needs -y; without the compare mode there is no line.
    r = Kiv({"overlay", "KIV Invert", "-i", (dir / "grey.ppm").string(), "-o", out}, {});
    EXPECT_EQ(r.status, 2) << Describe(r);
    r = Kiv({"overlay", "KIV Invert", "-i", (dir / "grey.ppm").string(), "-o", out, "-y"}, {"Wipe/Slide=25"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    image = ReadPpm(out);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(At(image, x, 0), (Rgb{127, 127, 127})) << x;
}

TEST_F(KivOverlay, DragMovesTheDividerAndPrintsTheNewValue) {
    const std::string in = (dir / "grey.ppm").string();
    struct Case {
        const char* from;
        const char* to;
        const char* printed;
    };
    // From the divider at x = 20 (50 %): to x = 30 is 75 %; past either edge
    // of the layer the value stays within 0..100.
    for (const Case& c : {Case{"20,5", "30,5", "--set \"Compare/Wipe/Slide=75\"\n"},
                          Case{"21,2", "-15,8", "--set \"Compare/Wipe/Slide=0\"\n"},
                          Case{"19,9", "400,0", "--set \"Compare/Wipe/Slide=100\"\n"}}) {
        SCOPED_TRACE(c.to);
        const RunResult r = Kiv({"drag", "KIV Invert", "-i", in, "--from", c.from, "--to", c.to},
                                {"Compare Mode=Compare"});
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.out, c.printed);
    }
    // "Compare with Layer" has the divider too; the printed value pastes back.
    RunResult r = Kiv({"drag", "KIV Invert", "-i", in, "--from", "10,5", "--to", "14,5"},
                      {"Compare Mode=Compare with Layer", "Wipe/Slide=25"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "--set \"Compare/Wipe/Slide=35\"\n");
}

TEST_F(KivOverlay, NothingToDragIsAFailureThatChangesNothing) {
    const std::string in = (dir / "grey.ppm").string();
    // Five pixels or more from the line, and any point with the compare off
    // or side by side, hit nothing.
    for (const std::vector<std::string>& sets : {std::vector<std::string>{"Compare Mode=Compare"},
                                                 std::vector<std::string>{"Compare Mode=Off"},
                                                 std::vector<std::string>{"Compare Mode=Side By Side"}}) {
        SCOPED_TRACE(sets.front());
        const bool on = sets.front() == "Compare Mode=Compare";
        const RunResult r = Kiv({"drag", "KIV Invert", "-i", in, "--from", on ? "25,5" : "20,5", "--to", "30,5"}, sets);
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("no handle"), std::string::npos) << r.err;
    }
    const RunResult r = Kiv({"drag", "KIV Invert", "--from", "20", "--to", "30,5"}, {});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("--from \"20\" is not X,Y"), std::string::npos) << r.err;
}

// The values kiv drag prints, by name.
std::map<std::string, double> Printed(const std::string& out) {
    std::map<std::string, double> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t open = line.find('"'), eq = line.rfind('=');
        if (open == std::string::npos || eq == std::string::npos || eq < open) continue;
        values[line.substr(open + 1, eq - open - 1)] = std::stod(line.substr(eq + 1));
    }
    return values;
}

TEST_F(KivOverlay, PointParametersGetAHandleThatDrawsAndDrags) {
    const std::string in = (dir / "wide.ppm").string();
    const std::string out = (dir / "twirl.ppm").string();
    // Twirl's centre in the middle of the 200 x 100 frame: a cross-hair in
    // the generic handles' purple, arms 15 pixels long.
    RunResult r = Kiv({"overlay", "KIV Twirl", "-i", in, "-o", out}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Ppm image = ReadPpm(out);
    const Rgb purple{0xBC, 0x35, 0x8E};
    EXPECT_EQ(At(image, 99, 38), purple);
    EXPECT_EQ(At(image, 88, 49), purple);
    EXPECT_NE(At(image, 99, 30), purple);
    EXPECT_NE(At(image, 80, 49), purple);

    // Dragged by (20, 10) pixels: the centre moves to 0.6, 0.6 of the frame,
    // which the host shows as thousandths from the middle.
    r = Kiv({"drag", "KIV Twirl", "-i", in, "--from", "100,50", "--to", "120,60"}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    auto values = Printed(r.out);
    ASSERT_EQ(values.size(), 2u) << r.out;
    EXPECT_NEAR(values["Twirl Center (X Point)"], 100.0, 1e-6);
    EXPECT_NEAR(values["Twirl Center (Y Point)"], 100.0, 1e-6);
    // Only the horizontal arm: x moves, y stays in the middle (the host's
    // default lies a hair off 0, so it may be printed as 0).
    r = Kiv({"drag", "KIV Twirl", "-i", in, "--from", "110,50", "--to", "130,70"}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    values = Printed(r.out);
    EXPECT_NEAR(values["Twirl Center (X Point)"], 100.0, 1e-6) << r.out;
    EXPECT_NEAR(values["Twirl Center (Y Point)"], 0.0, 1e-3) << r.out;
}

TEST_F(KivOverlay, TheChooserBoxResizesAboutItsCentre) {
    const std::string in = (dir / "wide.ppm").string();
    // Inside Rectangle from the middle (Point 1) to 0.95, 0.95 (Point 2):
    // the bottom-right corner dragged up and left by 10 moves the top-left
    // corner down and right by 10.
    const RunResult r = Kiv({"drag", "KIV Twirl", "-i", in, "--from", "189,94", "--to", "179,84"},
                            {"231_6357025=On", "Shape=Inside Rectangle"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    auto values = Printed(r.out);
    ASSERT_EQ(values.size(), 4u) << r.out;
    EXPECT_NEAR(values["PC Region/Point 1 (X Point)"], 50.0, 1e-6);
    EXPECT_NEAR(values["PC Region/Point 1 (Y Point)"], 100.0, 1e-6);
    EXPECT_NEAR(values["PC Region/Point 2 (X Point)"], 400.0, 1e-6);
    EXPECT_NEAR(values["PC Region/Point 2 (Y Point)"], 350.0, 1e-6);
}

TEST_F(KivOverlay, TheGeometricsAndCropFramesDrawAndDrag) {
    const std::string in = (dir / "wide.ppm").string();
    const std::string out = (dir / "frame.ppm").string();
    const Rgb frameColour{159, 53, 141};
    // Scale X 50 on the 200 x 100 frame: the Geometrics frame's sides at
    // x = 50 and x = 150 (two pixels wide, ending on the side), the Position
    // handle green in the middle, the picture inverted inside only.
    RunResult r = Kiv({"overlay", "KIV Invert", "-i", in, "-o", out, "--frame-handles", "geometrics"},
                      {"Geometrics/Enable Geometrics=on", "Geometrics/Lock Scale=off", "Geometrics/Scale X=50"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    Ppm image = ReadPpm(out);
    for (int x : {49, 50, 149, 150}) EXPECT_EQ(At(image, x, 50), frameColour) << x;
    EXPECT_EQ(At(image, 48, 50), (Rgb{128, 128, 128}));
    EXPECT_EQ(At(image, 52, 50), (Rgb{127, 127, 127}));
    EXPECT_EQ(At(image, 110, 50), (Rgb{39, 195, 39}));
    // With Geometrics off neither the frame nor its handle is drawn.
    r = Kiv({"overlay", "KIV Invert", "-i", in, "-o", out, "-y", "--frame-handles", "geometrics"},
            {"Geometrics/Enable Geometrics=off", "Geometrics/Scale X=50"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    image = ReadPpm(out);
    EXPECT_EQ(At(image, 50, 50), (Rgb{127, 127, 127}));
    EXPECT_EQ(At(image, 110, 50), (Rgb{127, 127, 127}));
    // The crop frame's right side where Right Crop puts it.
    r = Kiv({"overlay", "KIV Invert", "-i", in, "-o", out, "-y", "--frame-handles", "crop"},
            {"Geometrics/Right Crop=25"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    image = ReadPpm(out);
    EXPECT_EQ(At(image, 150, 50), frameColour);

    // The right side dragged 20 pixels out (0.1 of the frame) with Lock Scale
    // on: both scales grow by twice that.
    r = Kiv({"drag", "KIV Invert", "-i", in, "--frame-handles", "geometrics", "--from", "199,50", "--to", "219,50"},
            {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "--set \"Geometrics/Scale X=120\"\n--set \"Geometrics/Scale Y=120\"\n");
    // The crop frame's right side dragged to x = 150, then past the border.
    r = Kiv({"drag", "KIV Invert", "-i", in, "--frame-handles", "crop", "--from", "199,50", "--to", "150,50"}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "--set \"Geometrics/Right Crop=25\"\n");
    r = Kiv({"drag", "KIV Invert", "-i", in, "--frame-handles", "crop", "--from", "150,50", "--to", "260,50"},
            {"Geometrics/Right Crop=25"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "--set \"Geometrics/Right Crop=0\"\n");

    // Errors name the problem.
    r = Kiv({"drag", "KIV Invert", "-i", in, "--frame-handles", "sideways", "--from", "1,1", "--to", "2,2"}, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--frame-handles \"sideways\" is not geometrics or crop"), std::string::npos) << r.err;
    r = Kiv({"overlay", "KIV Invert", "-o", out, "-y", "--frame-handles", "crop"}, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--frame-handles needs an input image (-i)"), std::string::npos) << r.err;
}

TEST_F(KivOverlay, ColourAndBlurEffectsRegisterTheirHandles) {
    const std::string in = (dir / "wide.ppm").string();
    const std::string out = (dir / "tint.ppm").string();
    // Tint's amount: a red circle around the frame centre (radius 19 pixels
    // at amount 0); dragging its outline outwards raises the amount.
    RunResult r = Kiv({"overlay", "KIV Tint", "-i", in, "-o", out}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Ppm image = ReadPpm(out);
    // The outline is anti-aliased: mostly the handle red (230, 32, 32).
    auto reddish = [&](int x, int y) {
        const Rgb p = At(image, x, y);
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    };
    EXPECT_TRUE(reddish(100, 31));
    EXPECT_TRUE(reddish(100, 69));
    EXPECT_FALSE(reddish(100, 40));
    r = Kiv({"drag", "KIV Tint", "-i", in, "--from", "100,31", "--to", "100,16"}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    auto values = Printed(r.out);
    ASSERT_EQ(values.size(), 1u) << r.out;
    // Out to 34 pixels, half way from 19 to 0.49 x 100: half the amount's
    // range, however many steps the drag takes.
    EXPECT_NEAR(values["Tint Amount"], 50.0, 0.01);
    r = Kiv({"drag", "KIV Tint", "-i", in, "--from", "100,31", "--to", "100,16", "--steps", "1"}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_NEAR(Printed(r.out)["Tint Amount"], 50.0, 0.01) << r.out;

    // Directional Blur's direction dial: the knob 55 pixels above the centre
    // turned a quarter clockwise.
    r = Kiv({"drag", "KIV Directional Blur", "-i", in, "--from", "100,-5", "--to", "155,50"}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "--set \"Direction=90\"\n");
    // Blur's radius circle while "Link Vertical" is on.
    r = Kiv({"drag", "KIV Blur", "-i", in, "--from", "100,31", "--to", "100,16"}, {});
    ASSERT_EQ(r.status, 0) << Describe(r);
    values = Printed(r.out);
    ASSERT_EQ(values.count("Horizontal"), 1u) << r.out;
    EXPECT_GT(values["Horizontal"], 0.0);
}

// The printed value whose name ends with `suffix`; NaN when none does.
double PrintedEndingWith(const std::map<std::string, double>& values, const std::string& suffix) {
    for (const auto& [name, value] : values)
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return value;
    return std::nan("");
}

TEST_F(KivOverlay, TrackerBoxesMoveThePointAndSetTheWidths) {
    // The tracker's point in the middle of the 200 x 100 frame, "Target
    // Width" 10 and "Search Width" 20: the search box's right edge is drawn
    // at column 115.
    const std::string in = (dir / "wide.ppm").string();
    const std::vector<std::string> sets{"Track On-the-Fly=1", "Target Width=10", "Search Width=20",
                                        "Tracker Center KF (X Point)=0", "Tracker Center KF (Y Point)=0"};
    struct Case {
        const char* from;
        const char* to;
        const char* name;
        double value;
    };
    const Case cases[] = {
        // Inside the target box: the point follows the mouse, by (10, 5)
        // pixels, which the host shows as thousandths from the middle.
        {"100,50", "110,55", "Tracker Center KF (X Point)", 50.0},
        {"100,50", "110,55", "Tracker Center KF (Y Point)", 50.0},
        // The search box's right edge out by 10: half size 11 + 10 = 21
        // pixels of the smaller side (100) -> width 41; the vertical part
        // of the move does not count.
        {"115,50", "125,50", "Search Width", 41.0},
        {"115,50", "125,53", "Search Width", 41.0},
        // In by 20: not below the target width + 4.
        {"115,50", "95,50", "Search Width", 14.0},
    };
    for (const Case& c : cases) {
        const RunResult r = Kiv({"drag", "KIV_181_Filter", "-i", in, "--from", c.from, "--to", c.to}, sets);
        ASSERT_EQ(r.status, 0) << c.from << " -> " << c.to << "\n" << Describe(r);
        EXPECT_NEAR(PrintedEndingWith(Printed(r.out), c.name), c.value, 1e-3) << c.from << " -> " << c.to << "\n" << r.out;
    }
}

// The spot effects' handles (Spot Blur with a quadrilateral): the outline,
// a cross per point and a circle round it.  A drag inside a circle off its
// cross moves every point of the shape by the drag; a drag on the cross
// moves that point alone.  Host point values are (fraction - 0.5) x 1000.
TEST_F(KivOverlay, TheSpotShapeCircleMovesTheWholeShape) {
    const std::string in = (dir / "wide.ppm").string();
    auto kiv = [&](std::vector<std::string> args) {
        args.insert(args.begin() + 2, {"--plugin", kRealPlugin, "-i", in, "--set", "Spot Shape=Quadrilateral"});
        return RunKiv(args);
    };
    const std::string before = (dir / "spot.ppm").string(), after = (dir / "moved.ppm").string();
    RunResult r = kiv({"overlay", "KIV Spot Blur", "-o", before});
    ASSERT_EQ(r.status, 0) << r.err;
    // Position 3 stands at (176, 50): its circle of radius 20 crosses the
    // cross's vertical line at y = 30, yellow.
    auto yellow = [](const Rgb& p) { return p[0] > 180 && p[1] > 180 && p[2] < 90; };
    Ppm image = ReadPpm(before);
    EXPECT_TRUE(yellow(At(image, 176, 30))) << At(image, 176, 30)[0];
    EXPECT_FALSE(yellow(At(image, 186, 35)));

    // Inside Position 3's circle, 10 right of and 8 below its cross: the
    // whole quadrilateral moves 10 right and 5 down (0.05 of the frame).
    r = kiv({"drag", "KIV Spot Blur", "--from", "186,58", "--to", "196,63"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, double> moved = Printed(r.out);
    const std::map<std::string, double> expected = {
        {"Spot Shape/Position 1 (X Point)", 50},  {"Spot Shape/Position 1 (Y Point)", 50},  {"Spot Shape/Position 2 (X Point)", 240},
        {"Spot Shape/Position 2 (Y Point)", 350}, {"Spot Shape/Position 3 (X Point)", 430}, {"Spot Shape/Position 3 (Y Point)", 50},
        {"Spot Shape/Position 4 (X Point)", 70},  {"Spot Shape/Position 4 (Y Point)", -350},
    };
    ASSERT_EQ(moved.size(), expected.size()) << r.out;
    for (const auto& [name, value] : expected) EXPECT_NEAR(moved.at(name), value, 1e-6) << name;
    // Drawn with the printed values, the circle has moved with the shape.
    std::vector<std::string> args = {"overlay", "KIV Spot Blur", "-o", after};
    for (const auto& [name, value] : moved) {
        args.push_back("--set");
        args.push_back(name + "=" + std::to_string(value));
    }
    r = kiv(args);
    ASSERT_EQ(r.status, 0) << r.err;
    image = ReadPpm(after);
    EXPECT_TRUE(yellow(At(image, 186, 35)));
    EXPECT_FALSE(yellow(At(image, 176, 30)));

    // On the cross: Position 3 alone follows the mouse.
    r = kiv({"drag", "KIV Spot Blur", "--from", "176,50", "--to", "186,60"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, double> point = Printed(r.out);
    ASSERT_EQ(point.size(), 2u) << r.out;
    EXPECT_NEAR(point.at("Spot Shape/Position 3 (X Point)"), 430, 1e-6);
    EXPECT_NEAR(point.at("Spot Shape/Position 3 (Y Point)"), 100, 1e-6);
}

TEST_F(KivOverlay, TrackerBoxEdgesResizeWhereTheyAreDrawn) {
    // The point in the middle of the 200 x 100 frame.  Its cross-hair reaches
    // 14 pixels each way, over the edges of boxes this small, and the boxes'
    // corner brackets reach 5 pixels past their drawn ends: a grab on a drawn
    // edge handle must still resize that box.
    const std::string in = (dir / "wide.ppm").string();
    struct Case {
        const char* what;
        const char* search;
        const char* from;
        const char* to;
        const char* name;
        double value;
    };
    const Case cases[] = {
        // Target Width 10: half size 6 pixels, the right edge at column 107
        // (Search Width 40 leaves room above it).  Out by 10: 16 pixels,
        // width 31.
        {"target right edge", "Search Width=40", "107,50", "117,50", "Target Width", 31.0},
        // Search Width 20: the right edge at column 112; out by 10 gives 21
        // pixels, width 41.
        {"search right edge", "Search Width=20", "112,50", "122,50", "Search Width", 41.0},
        // Search Width 40: the right edge at column 122, its top corner's
        // bracket ends at row 39 and the edge handle starts at row 44; row 43
        // is nearer the edge handle.  Out by 10: 31 pixels, width 61.
        {"search edge below its corner", "Search Width=40", "122,43", "132,43", "Search Width", 61.0},
    };
    for (const Case& c : cases) {
        const RunResult r = Kiv({"drag", "KIV_181_Filter", "-i", in, "--from", c.from, "--to", c.to},
                                {"Track On-the-Fly=1", "Target Width=10", c.search, "Tracker Center KF (X Point)=0",
                                 "Tracker Center KF (Y Point)=0"});
        ASSERT_EQ(r.status, 0) << c.what << "\n" << Describe(r);
        const std::map<std::string, double> values = Printed(r.out);
        EXPECT_NEAR(PrintedEndingWith(values, c.name), c.value, 1e-3) << c.what << "\n" << r.out;
        EXPECT_TRUE(std::isnan(PrintedEndingWith(values, "(X Point)"))) << c.what << ": the point moved\n" << r.out;
    }

    // The cross-hair is still drawn while the tracker's boxes show: its left
    // arm reaches column 85, outside both boxes.
    const std::string out = (dir / "tracker.ppm").string();
    const RunResult r = Kiv({"overlay", "KIV_181_Filter", "-i", in, "-o", out},
                            {"Track On-the-Fly=1", "Target Width=10", "Search Width=20",
                             "Tracker Center KF (X Point)=0", "Tracker Center KF (Y Point)=0"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Ppm image = ReadPpm(out);
    EXPECT_EQ(At(image, 86, 49), (Rgb{0xA0, 0xA0, 0xEB}));
    EXPECT_EQ(At(image, 86, 45), (Rgb{128, 128, 128}));
}

// The distortion effects' handles, one of each kind, drawn around a point
// moved to a quarter of the 200 x 100 frame (50, 50) where they have one.
// A slider's circle has a radius of 19 pixels at the slider's minimum and
// 0.49 x 100 at its top; a drag of the outline to another radius sets the
// slider to the same fraction, however many steps the drag takes.  A width
// and height oval has the radii 0.49 x 100 x (value / top); its horizontal
// and vertical handles sit 5 pixels past them, and moving one by d scales its
// slider by (radius + d) / radius.  A dial's knob is 55 pixels out at the
// angle it shows.
TEST_F(KivOverlay, DistortionHandlesDragTheirParameters) {
    const std::string in = (dir / "wide.ppm").string();
    struct Case {
        const char* effect;
        std::vector<std::string> sets;
        const char* from;
        const char* to;
        const char* name;
        double value;
    };
    const Case cases[] = {
        // Lens "Size" 50 of 0..300: radius 19 + 30 / 6 = 24 around the
        // centre; pulled out to 34 pixels, half way: 150.
        {"KIV Lens", {"Center (X Point)=-250"}, "50,26", "50,16", "Size", 150.0},
        // Bulge with "Width Follows Height" off: "Width" 250 of 0..500 gives
        // the oval a horizontal radius of 24.5; its handle pulled 10 pixels
        // further: 250 x 34.5 / 24.5.
        {"KIV Bulge", {"Width Follows Height=off", "Width=250", "Height=250", "Center (X Point)=-250"}, "80,50",
         "90,50", "Width", 352.04},
        // The same oval's vertical handle pushed up by 10: 250 x 14.5 / 24.5.
        {"KIV Bulge", {"Width Follows Height=off", "Width=250", "Height=250", "Center (X Point)=-250"}, "50,80",
         "50,70", "Height", 147.96},
        // Twirl's "Angle" dial around its centre, turned a quarter.
        {"KIV Twirl", {"Angle=0", "Twirl Center (X Point)=-250"}, "50,-5", "105,50", "Angle", 90.0},
        // Zozudore's "Tile Size" (1..200) around the frame centre: 40.8
        // gives a radius of 19 + 30 x 0.2 = 25; pulled out to 34 pixels,
        // half way: 100.5.
        {"KIV Zozudore", {"Tile Size=40.8"}, "100,25", "100,16", "Tile Size", 100.5},
    };
    for (const Case& c : cases) {
        const RunResult r = Kiv({"drag", c.effect, "-i", in, "--from", c.from, "--to", c.to}, c.sets);
        ASSERT_EQ(r.status, 0) << c.effect << " " << c.name << "\n" << Describe(r);
        const std::map<std::string, double> values = Printed(r.out);
        EXPECT_EQ(values.size(), 1u) << c.effect << "\n" << r.out;
        EXPECT_NEAR(PrintedEndingWith(values, c.name), c.value, 0.02) << c.effect << "\n" << r.out;
    }
    // With "Width Follows Height" on, Bulge shows one circle for "Height"
    // (radius 19 + 30 x 0.1): no "Width" handle, and the circle's outline
    // drags "Height" to the same fraction.
    RunResult r = Kiv({"drag", "KIV Bulge", "-i", in, "--from", "80,50", "--to", "90,50"},
                      {"Width Follows Height=on", "Width=250", "Center (X Point)=-250"});
    EXPECT_EQ(Printed(r.out).count("Width"), 0u) << r.out;
    r = Kiv({"drag", "KIV Bulge", "-i", in, "--from", "50,28", "--to", "50,16"},
            {"Width Follows Height=on", "Center (X Point)=-250"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_NEAR(Printed(r.out)["Height"], 250.0, 0.02) << r.out;
}

}  // namespace
}  // namespace KivOverlayTests
