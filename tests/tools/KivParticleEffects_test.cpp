// The particle effects through the real plug-in, as a user reaches them:
// listed in "KIV Particle", their parameters shown, rendered by kiv render
// from a PNG at 8 and 16 bits, alike alone and inside a run of frames.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivParticleEffectsTests {
namespace {

using namespace kivtest;

const struct {
    int id;
    const char* name;
} kEffects[] = {{173, "KIV Doze Vidide"}, {195, "KIV Ruzoruz"}, {174, "KIV Zavozuv"}, {175, "KIV Hair"},
                {274, "KIV Rain"},        {275, "KIV Snow"},    {276, "KIV Zozi Zozuv"},
                {271, "KIV Diravive Vovevar IV"}, {176, "KIV Ze. Vudadir"}};

TEST(KivParticleEffects, ListedInTheirCategoryWithTheirParameters) {
    const RunResult r = RunKiv({"list", "--json", "--plugin", kRealPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    for (const auto& e : kEffects) {
        const std::vector<nlohmann::json> entries = EntriesOf(doc, e.id);
        EXPECT_EQ(entries.size(), 2u) << e.name;
        for (const auto& entry : entries) EXPECT_EQ(entry["category"], "KIV Particle") << e.name;
    }
    // Zerar Aruve: its real-time entry in "KIV Particle", its transition entry
    // among the obsolete ones.
    const std::vector<nlohmann::json> zerar = EntriesOf(doc, 273);
    ASSERT_EQ(zerar.size(), 2u);
    int particle = 0;
    for (const auto& entry : zerar) particle += entry["category"] == "KIV Particle";
    EXPECT_EQ(particle, 1);
    const RunResult z = RunKiv({"params", "KIV Zerar Aruve", "--plugin", kRealPlugin});
    ASSERT_EQ(z.status, 0) << Describe(z);
    for (const char* name : {"Shift Start Time (secs)", "Center Force", "Enable Depth Sort", "Textured Square"})
        EXPECT_NE(z.out.find(name), std::string::npos) << name;
    const RunResult p = RunKiv({"params", "KIV Zavozuv", "--all", "--plugin", kRealPlugin});
    ASSERT_EQ(p.status, 0) << Describe(p);
    for (const char* name : {"Birth Rate", "Longevity (secs)", "Ripple Wavelength", "Light/Shadow On", "Specular Spread"})
        EXPECT_NE(p.out.find(name), std::string::npos) << name;
    // Diravive Vovevar IV: its popups with their separators, the light block
    // without rows.
    const RunResult v = RunKiv({"params", "KIV Diravive Vovevar IV", "--all", "--plugin", kRealPlugin});
    ASSERT_EQ(v.status, 0) << Describe(v);
    for (const char* name : {"Animation System: Jet Sideways", "Particle Objects: Advanced Lens", "Prestart (secs)",
                             "Opacity Map: Fade Out Fast", "Motion Tracker/Apply"})
        EXPECT_NE(v.out.find(name), std::string::npos) << name;
    EXPECT_EQ(v.out.find("Specular Spread"), std::string::npos);
    const RunResult z2 = RunKiv({"params", "KIV Ze. Vudadir", "--all", "--plugin", kRealPlugin});
    ASSERT_EQ(z2.status, 0) << Describe(z2);
    for (const char* name : {"Influence Map: Come in&out", "Animation System: Bidirectional Normalized",
                             "Light/Shadow On", "Base Blob Height", "Modify Displacement", "PC Region/Shape"})
        EXPECT_NE(z2.out.find(name), std::string::npos) << name;
    // Duzavoda Zezav: real-time only, its popups with their separators (the
    // items counted), its guides' group.
    const std::vector<nlohmann::json> duzavoda = EntriesOf(doc, 272);
    ASSERT_EQ(duzavoda.size(), 1u);
    EXPECT_EQ(duzavoda[0]["category"], "KIV Particle");
    const RunResult dz = RunKiv({"params", "KIV Duzavoda Zezav", "--all", "--plugin", kRealPlugin});
    ASSERT_EQ(dz.status, 0) << Describe(dz);
    // The items of a popup's line, separators ("----") included.
    auto items = [&](const std::string& popup) {
        const size_t at = dz.out.find(popup + ": ");
        if (at == std::string::npos) return 0;
        const std::string line = dz.out.substr(at, dz.out.find('\n', at) - at);
        int n = 1;
        for (size_t k = line.find(" | "); k != std::string::npos; k = line.find(" | ", k + 1)) ++n;
        return n;
    };
    EXPECT_EQ(items("Animation System"), 15);
    EXPECT_EQ(items("Particle Objects"), 23);
    EXPECT_EQ(items("Opacity Map"), 9);
    EXPECT_EQ(items("Floor Interaction"), 4);
    EXPECT_EQ(items("Motion Blur"), 2);
    for (const char* name : {"Animation System: Fractal Uni", "Particle Objects: Lens Bubble", "Opacity Map: Constant",
                             "Grid: Floor w. particles off", "Grid/Axis Box On", "Directions/Rot Z Distribution",
                             "Camera/Lens Angle", "Render/Delay Particle Release"})
        EXPECT_NE(dz.out.find(name), std::string::npos) << name;
    const RunResult d = RunKiv({"params", "KIV Doze Vidide", "--plugin", kRealPlugin});
    ASSERT_EQ(d.status, 0) << Describe(d);
    EXPECT_NE(d.out.find("Fast Top"), std::string::npos);
    EXPECT_EQ(d.out.find("Light/Shadow On"), std::string::npos);
}

struct KivParticleRender : ::testing::Test {
    static constexpr int kW = 120, kH = 64;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_particle_" + std::to_string(getpid()));
        fs::create_directories(dir);
        WriteInput(255);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Colour ramps of one alpha (uniform: one colour everywhere).
    void WriteInput(int alpha, bool uniform = false) {
        std::vector<uint8_t> input;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (uniform) input.insert(input.end(), {150, 100, 50, uint8_t(alpha)});
                else input.insert(input.end(), {uint8_t(x * 2), uint8_t(y * 3), 90, uint8_t(alpha)});
            }
        WritePngRgba(dir / "in.png", kW, kH, input);
    }

    RunResult Run(const std::string& effect, const std::string& depth, const std::vector<std::string>& settings,
                  const std::string& out, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"render", effect, "--plugin", kRealPlugin, "-i", (dir / "in.png").string(),
                                      "-o", (dir / out).string(), "-y", "--depth", depth, "--set",
                                      "Background=Background: None"};
        for (const auto& s : settings) args.insert(args.end(), {"--set", s});
        args.insert(args.end(), extra.begin(), extra.end());
        return RunKiv(args);
    }
    FileImage Render(const std::string& effect, const std::string& depth, const std::vector<std::string>& settings) {
        const RunResult r = Run(effect, depth, settings, "out.png");
        EXPECT_EQ(r.status, 0) << Describe(r);
        return ReadFileImage(dir / "out.png");
    }

    static int Covered(const FileImage& image, int& x0, int& x1, int& y0, int& y1) {
        int count = 0;
        x0 = y0 = 1 << 20, x1 = y1 = -1;
        for (int y = 0; y < image.header.height; ++y)
            for (int x = 0; x < image.header.width; ++x) {
                if (image.At(x, y, 3) == 0) continue;
                ++count;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        return count;
    }
    static bool Same(const FileImage& a, const FileImage& b) { return a.bytes == b.bytes; }

    fs::path dir;
};

TEST_F(KivParticleRender, RuzoruzAmountCountsBubblesByQuarters) {
    for (const char* depth : {"8", "16"}) {
        // 4 x 0.2 < 1: no bubble, and the cleared output stays clear.
        int x0, x1, y0, y1;
        EXPECT_EQ(Covered(Render("KIV Ruzoruz", depth, {"Bubble Amount=0.2"}), x0, x1, y0, y1), 0) << depth;
        // 0.25: one bubble; over the seeds, the first that lands in the frame
        // covers one disc (radius at most 4 x 8 x 2 x 1.1 logical pixels).
        bool seen = false;
        for (int seed = 0; seed < 24 && !seen; ++seed) {
            const FileImage one =
                Render("KIV Ruzoruz", depth, {"Bubble Amount=0.25", "Random Seed=" + std::to_string(seed)});
            if (Covered(one, x0, x1, y0, y1) == 0) continue;
            seen = true;
            EXPECT_LE(x1 - x0, 2 * 71) << seed;
            EXPECT_LE(y1 - y0, 2 * 71) << seed;
        }
        EXPECT_TRUE(seen) << depth;
    }
}

TEST_F(KivParticleRender, DozeVidideDrawsNoBallOfASourceBelowAlpha253) {
    for (const char* depth : {"8", "16"}) {
        int x0, x1, y0, y1;
        WriteInput(255);
        EXPECT_GT(Covered(Render("KIV Doze Vidide", depth, {}), x0, x1, y0, y1), kW * kH / 2) << depth;
        WriteInput(252);
        EXPECT_EQ(Covered(Render("KIV Doze Vidide", depth, {}), x0, x1, y0, y1), 0) << depth;
    }
}

TEST_F(KivParticleRender, ZavozuvWithoutLongevityLightsEvenlyAndMovesNothing) {
    WriteInput(255, true);
    for (const char* depth : {"8", "16"}) {
        // A flat surface: one colour in, one colour out, however far the
        // displacement would refract.
        const FileImage flat = Render("KIV Zavozuv", depth, {"Longevity (secs)=0", "Noise=0", "Displacement=100"});
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 4; ++c) ASSERT_EQ(flat.At(x, y, c), flat.At(0, 0, c)) << x << "," << y;
        const FileImage still = Render("KIV Zavozuv", depth, {"Longevity (secs)=0", "Noise=0", "Displacement=0"});
        EXPECT_TRUE(Same(flat, still)) << depth;
    }
}

TEST_F(KivParticleRender, HairGrowsFromOpaqueRootsOnly) {
    for (const char* depth : {"8", "16"}) {
        int x0, x1, y0, y1;
        WriteInput(255);
        EXPECT_GT(Covered(Render("KIV Hair", depth, {}), x0, x1, y0, y1), kW * kH / 4) << depth;
        WriteInput(0);
        EXPECT_EQ(Covered(Render("KIV Hair", depth, {"Density=1000"}), x0, x1, y0, y1), 0) << depth;
    }
}

// Rain draws a drop for every 0.2 of "Rain Amount" and Snow a flake for
// every 0.4 of "Snow Amount": below that the output is the input.
TEST_F(KivParticleRender, RainAndSnowBelowOneParticleCopyTheInput) {
    const FileImage input = ReadFileImage(dir / "in.png");
    for (const char* depth : {"8", "16"}) {
        EXPECT_TRUE(Same(Render("KIV Rain", depth, {"Rain Amount=0.19"}), input)) << depth;
        EXPECT_TRUE(Same(Render("KIV Snow", depth, {"Snow Amount=0.39"}), input)) << depth;
        // Opaque drops of 1 (five drops) and the defaults draw.
        EXPECT_FALSE(Same(Render("KIV Rain", depth, {"Rain Amount=1", "Opacity=1"}), input)) << depth;
        EXPECT_FALSE(Same(Render("KIV Snow", depth, {}), input)) << depth;
        EXPECT_FALSE(Same(Render("KIV Rain", depth, {}), input)) << depth;
    }
}

// Zerar Aruve before its start is the picture whole; Zozi Zozuv draws stars
// over a cleared frame and "Mix with Original" 1 brings the input back.
TEST_F(KivParticleRender, ShatterAndStarsAtTheirEnds) {
    const FileImage input = ReadFileImage(dir / "in.png");
    for (const char* depth : {"8", "16"}) {
        EXPECT_TRUE(Same(Render("KIV Zerar Aruve", depth, {}), input)) << depth;  // frame 0: not started
        EXPECT_TRUE(Same(Render("KIV Zerar Aruve", depth, {"Shift Start Time (secs)=-1"}), input) == false) << depth;
        int x0, x1, y0, y1;
        const FileImage stars = Render("KIV Zozi Zozuv", depth, {});
        EXPECT_GT(Covered(stars, x0, x1, y0, y1), 50) << depth;
        EXPECT_LT(Covered(stars, x0, x1, y0, y1), kW * kH / 2) << depth;
        EXPECT_TRUE(Same(Render("KIV Zozi Zozuv", depth, {"Mix with Original=1"}), input)) << depth;
    }
}

// Diravive Vovevar IV at time 0 without a prestart has nothing to draw; the
// default prestart already shows 0.2 s of particles; "Mix with Original" 100
// gives the input back.
TEST_F(KivParticleRender, DiraviveStartsWithItsPrestart) {
    const FileImage input = ReadFileImage(dir / "in.png");
    for (const char* depth : {"8", "16"}) {
        int x0, x1, y0, y1;
        EXPECT_EQ(Covered(Render("KIV Diravive Vovevar IV", depth, {"Prestart (secs)=0"}), x0, x1, y0, y1), 0) << depth;
        const FileImage first = Render("KIV Diravive Vovevar IV", depth, {});
        EXPECT_GT(Covered(first, x0, x1, y0, y1), 20) << depth;
        // Around the emitter at the centre, the explosion inside the frame.
        EXPECT_LE(x0, kW / 2);
        EXPECT_GE(x1, kW / 2);
        EXPECT_TRUE(Same(Render("KIV Diravive Vovevar IV", depth, {"Mix with Original=100"}), input)) << depth;
    }
}

// Ze. Vudadir at time 0 without a prestart pours nothing (the cleared output
// stays); the default prestart already shows half a second of liquid; "Mix
// with Original" 100 gives the input back.
TEST_F(KivParticleRender, ZeVudadirPoursFromItsPrestart) {
    const FileImage input = ReadFileImage(dir / "in.png");
    for (const char* depth : {"8", "16"}) {
        int x0, x1, y0, y1;
        EXPECT_EQ(Covered(Render("KIV Ze. Vudadir", depth, {"Prestart (secs)=0"}), x0, x1, y0, y1), 0) << depth;
        EXPECT_GT(Covered(Render("KIV Ze. Vudadir", depth, {"Birth Rate=8"}), x0, x1, y0, y1), 20) << depth;
        EXPECT_TRUE(Same(Render("KIV Ze. Vudadir", depth, {"Mix with Original=100"}), input)) << depth;
    }
}

// Duzavoda Zezav: "Mix with Original" 100 gives the input back; the grid's
// modes without particles draw the guides alone, as a birth rate of 0 does;
// "Grid" off and no births leave the cleared output clear.
TEST_F(KivParticleRender, DuzavodaGuidesWithoutParticles) {
    const FileImage input = ReadFileImage(dir / "in.png");
    for (const char* depth : {"8", "16"}) {
        int x0, x1, y0, y1;
        EXPECT_TRUE(Same(Render("KIV Duzavoda Zezav", depth, {"Mix with Original=100"}), input)) << depth;
        const FileImage guides = Render("KIV Duzavoda Zezav", depth, {"Birth Rate=0"});
        EXPECT_GT(Covered(guides, x0, x1, y0, y1), 100) << depth;
        const FileImage particlesOff =
            Render("KIV Duzavoda Zezav", depth, {"Birth Rate=50", "Grid=Grid: Floor w. particles off"});
        EXPECT_TRUE(Same(guides, particlesOff)) << depth;
        const FileImage particles = Render("KIV Duzavoda Zezav", depth, {"Birth Rate=50"});
        EXPECT_GT(Covered(particles, x0, x1, y0, y1), Covered(guides, x0, x1, y0, y1)) << depth;
        EXPECT_EQ(Covered(Render("KIV Duzavoda Zezav", depth, {"Birth Rate=0", "Grid=Grid: Off"}), x0, x1, y0, y1), 0)
            << depth;
    }
}

// Frame N alone is frame N of a run, for the effects whose particles live
// over time; another seed moves them.
TEST_F(KivParticleRender, AFrameAloneIsThatFrameOfARun) {
    for (const char* effect : {"KIV Ruzoruz", "KIV Zavozuv", "KIV Rain", "KIV Snow", "KIV Zozi Zozuv", "KIV Zerar Aruve",
                               "KIV Diravive Vovevar IV", "KIV Ze. Vudadir", "KIV Duzavoda Zezav"}) {
        const std::vector<std::string> settings{"Birth Rate=4", "Bubble Amount=40", "Longevity (secs)=1"};
        std::vector<std::string> own;
        const RunResult probe = RunKiv({"params", effect, "--plugin", kRealPlugin});
        for (const auto& s : settings)
            if (probe.out.find(s.substr(0, s.find('='))) != std::string::npos) own.push_back(s);
        RunResult r = Run(effect, "8", own, "run_%04d.png", {"--frames", "0-6"});
        ASSERT_EQ(r.status, 0) << Describe(r);
        r = Run(effect, "8", own, "alone_%04d.png", {"--frames", "6-6"});
        ASSERT_EQ(r.status, 0) << Describe(r);
        const FileImage run = ReadFileImage(dir / "run_0006.png");
        const FileImage alone = ReadFileImage(dir / "alone_0006.png");
        EXPECT_TRUE(Same(run, alone)) << effect;
        if (probe.out.find("Random Seed") == std::string::npos) continue;  // Ze. Vudadir seeds by birth time only
        std::vector<std::string> reseeded = own;
        reseeded.push_back("Random Seed=77");
        r = Run(effect, "8", reseeded, "seed_%04d.png", {"--frames", "6-6"});
        ASSERT_EQ(r.status, 0) << Describe(r);
        EXPECT_FALSE(Same(run, ReadFileImage(dir / "seed_0006.png"))) << effect;
    }
}

}  // namespace
}  // namespace KivParticleEffectsTests
