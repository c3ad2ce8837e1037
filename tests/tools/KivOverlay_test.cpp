// kiv overlay and kiv drag over the plug-in's split-screen divider: the only
// on-screen handle every frame effect has (Invert stands for them).
#include <gtest/gtest.h>

#include <array>
#include <unistd.h>

#include "tools/KivProcess.h"

using namespace kivtest;

namespace {

struct KivOverlay : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_overlay_" + std::to_string(getpid()));
        fs::create_directories(dir);
        Ppm grey{40, 10, std::vector<unsigned char>(40 * 10 * 3, 128)};
        WritePpm(dir / "grey.ppm", grey);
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

}  // namespace
