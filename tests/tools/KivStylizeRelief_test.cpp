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

namespace {

using namespace kivtest;

const char* const kKeepAlpha = "General Controls/Background=Background: None";

struct ReliefEffect {
    int id;
    const char* name;
    int entries;
};
const ReliefEffect kReliefEffects[] = {{262, "KIV 3D Relief", 2}, {264, "KIV Emboss", 2}};

TEST(KivStylizeRelief, ListedWithTheirParameters) {
    const RunResult r = RunKiv({"list", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    for (const ReliefEffect& e : kReliefEffects) {
        int found = 0;
        for (const auto& entry : doc["entries"]) {
            if (entry["effect_id"] != e.id) continue;
            ++found;
            EXPECT_EQ(entry["category"], "KIV Stylize") << e.id;
        }
        EXPECT_EQ(found, e.entries) << e.name;
        const RunResult p = RunKiv({"params", e.name, "--plugin", kRealPlugin});
        ASSERT_EQ(p.status, 0) << Describe(p);
        EXPECT_NE(p.out.find("Apply PixelChooser"), std::string::npos) << e.name;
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
                px.insert(px.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255});
            }
        WritePngRgba(dir / "in.png", w, h, px);
    }
    FileImage Render(const std::string& effect, const std::string& depth, const std::vector<std::string>& settings) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-i", (dir / "in.png").string(),
                                      "-o", (dir / "out.png").string(), "-y", "-q", "--depth", depth};
        for (const auto& s : settings) args.insert(args.end(), {"--set", s});
        const RunResult r = RunKiv(args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadFileImage(dir / "out.png");
    }
    // A sample on 8-bit levels (16-bit files come back within 2 of a level x 257).
    static int Level(const FileImage& f, int x, int y, int c) {
        const int v = f.At(x, y, c);
        return f.type.basetype == OIIO::TypeDesc::UINT16 ? (v + 128) / 257 : v;
    }

    fs::path dir;
};

TEST_F(KivReliefRender, EmbossOfAFlatFrameIsTheBackground) {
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
        for (int c = 0; c < 3; ++c) EXPECT_EQ(Level(out, 360, 243, c), 96) << c;
        EXPECT_EQ(Level(out, 360, 243, 3), 255);
    }
}

}  // namespace
