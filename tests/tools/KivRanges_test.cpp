// Values beyond a slider's ends: the plug-in's parameters may take a wider
// (or narrower) range than their slider shows, as presets do.  kiv takes a
// value inside that valid range, says when it lies beyond the slider, refuses
// one outside it naming both ranges, and `kiv params` shows both.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivProcess.h"

namespace KivRangesTests {
namespace {

using namespace kivtest;

struct KivRanges : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_ranges_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    RunResult Render(const std::string& effect, const std::vector<std::string>& sets, const std::string& size,
                     const std::string& out) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "--size", size,
                                      "-o", (dir / out).string(), "-y", "-q"};
        for (const auto& s : sets) args.insert(args.end(), {"--set", s});
        return RunKiv(args);
    }
    fs::path dir;
};

TEST_F(KivRanges, ValuesBeyondTheSliderInsideTheValidRangeRender) {
    struct Case {
        const char* effect;
        const char* name;
        const char* beyond;  // outside the slider, inside the valid range
        const char* end;     // the slider's nearer end
        const char* slider;
        const char* valid;
        std::vector<std::string> others;
        const char* size = "96x54";
    } cases[] = {
        {"KIV Water Waves", "Number of Waves", "0", "1", "1 .. 100", "0 .. 100", {}},
        {"KIV Water Waves", "Amplitude", "1000", "300", "-300 .. 300", "-10000 .. 10000", {}},
        {"KIV Water Waves", "Random Seed", "500", "200", "0 .. 200", "0 .. 32767", {}},
        {"KIV Chroma Luma Blur", "Horizontal", "500", "300", "0 .. 300", "0 .. 1000", {"Link Vertical=off"},
         "320x180"},
        {"KIV Tiler", "Softness", "6", "4", "0 .. 4", "0 .. 10", {"Scale X=0.3"}},
        {"KIV Slant", "Slant", "20", "5", "-5 .. 5", "-100 .. 100", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " " + c.name);
        std::vector<std::string> beyond = c.others, end = c.others;
        beyond.push_back(std::string(c.name) + "=" + c.beyond);
        end.push_back(std::string(c.name) + "=" + c.end);
        const RunResult a = Render(c.effect, beyond, c.size, "beyond.png");
        ASSERT_EQ(a.status, 0) << Describe(a);
        EXPECT_NE(a.err.find(std::string("lies beyond the slider's ends ") + c.slider + ", inside its valid range " +
                             c.valid),
                  std::string::npos)
            << a.err;
        const RunResult b = Render(c.effect, end, c.size, "end.png");
        ASSERT_EQ(b.status, 0) << Describe(b);
        EXPECT_EQ(b.err.find("beyond the slider"), std::string::npos) << b.err;
        // The value reached the effect: it renders other pixels than the
        // slider's end.
        EXPECT_NE(ReadFile((dir / "beyond.png").string()), ReadFile((dir / "end.png").string()));
    }
}

TEST_F(KivRanges, ValuesOutsideTheValidRangeAreRefusedNamingBothRanges) {
    const RunResult r = Render("KIV Water Waves", {"Amplitude=10000.5"}, "32x18", "out.png");
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("value 10000.5 of parameter \"Amplitude\" (232_9306159) is outside its valid range "
                         "-10000 .. 10000 (the slider runs -300 .. 300)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    // A parameter whose slider is its whole range keeps the plain message.
    const RunResult m = Render("KIV Tiler", {"Blend with Original=2"}, "32x18", "out.png");
    EXPECT_EQ(m.status, 2) << Describe(m);
    EXPECT_NE(m.err.find("is out of range 0 .. 1"), std::string::npos) << m.err;
}

TEST_F(KivRanges, ParamsShowTheValidRangeBesideTheSlider) {
    const RunResult text = RunKiv({"params", "KIV Water Waves", "--plugin", kRealPlugin});
    ASSERT_EQ(text.status, 0) << Describe(text);
    EXPECT_NE(text.out.find("-300 .. 300 (valid -10000 .. 10000)"), std::string::npos) << text.out;
    const RunResult json = RunKiv({"params", "KIV Water Waves", "--plugin", kRealPlugin, "--json"});
    ASSERT_EQ(json.status, 0) << Describe(json);
    bool seen = false;
    const nlohmann::json doc = ParseJson(json);
    for (const auto& p : doc["parameters"]) {
        if (p["display_name"] == "Amplitude") {
            seen = true;
            EXPECT_EQ(p["minimum"], -300.0);
            EXPECT_EQ(p["valid_minimum"], -10000.0);
            EXPECT_EQ(p["valid_maximum"], 10000.0);
        }
        // Points and the framework's own sliders have no range apart from
        // the slider's.
        if (p["display_name"] == "Spotlight (X Point)") {
            EXPECT_TRUE(p["valid_minimum"].is_null());
        }
    }
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace KivRangesTests
