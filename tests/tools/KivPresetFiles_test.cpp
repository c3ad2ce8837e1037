// kiv render --preset and kiv preset save: preset files go in and out of the
// plug-in through its own preset menu, in a private preset folder; broken
// files are refused with the plug-in's reason and nothing is rendered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "shell/tables/TempEnvironment.h"
#include "tests/tools/KivImageFiles.h"
#include "tests/tools/KivProcess.h"

namespace KivPresetFilesTests {
namespace {

using namespace kivtest;

struct KivPresetFiles : ::testing::Test {
    // The user's own presets, which no kiv command may touch.
    void SetUp() override {
        WriteFileBytes(settings, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " + temp.Path() + "/P\n");
    }
    RunResult Kiv(std::vector<std::string> args) {
        args.push_back("--plugin");
        args.push_back(kRealPlugin);
        return RunKiv(args, {"KIV_SETTINGS=" + settings});
    }
    std::string Render(const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", "KIV Invert", "--size", "48x24", "-q", "-o", Path(name)};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = Kiv(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadFile(Path(name));
    }
    std::string Path(const std::string& name) const { return temp.Path() + "/" + name; }

    TempFolder temp;
    std::string settings = temp.Path() + "/settings.ini";
};

TEST_F(KivPresetFiles, ASavedPresetRendersTheSamePixelsAsTheValuesItWasSavedFrom) {
    RunResult r = Kiv({"preset", "save", "KIV Invert", "--set", "Blend with Original=40", "--set", "Channel=Green",
                       "-o", Path("look.qsp")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string preset = ReadFile(Path("look.qsp"));
    EXPECT_EQ(preset.rfind("<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone=\"yes\"?>", 0), 0u) << preset;
    EXPECT_NE(preset.find("<filtername>KIV Invert</filtername>"), std::string::npos) << preset;
    EXPECT_NE(preset.find("<val>40</val>"), std::string::npos) << preset;
    EXPECT_NE(preset.find("<val>4</val>"), std::string::npos) << preset;  // "Green", index 3, is 4 in the file

    const std::string fromPreset = Render("preset.png", {"--preset", Path("look.qsp")});
    const std::string fromSets = Render("sets.png", {"--set", "Blend with Original=40", "--set", "Channel=Green"});
    const std::string plain = Render("plain.png", {});
    EXPECT_FALSE(fromPreset.empty());
    EXPECT_EQ(fromPreset, fromSets);
    EXPECT_NE(fromPreset, plain);
    // --set after the preset wins over the preset's value.
    EXPECT_EQ(Render("over.png", {"--preset", Path("look.qsp"), "--set", "Blend with Original=0", "--set",
                                  "Channel=RGB"}),
              plain);
    // Nothing was saved into the user's preset folder.
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(temp.Path() + "/P", ec))
        EXPECT_FALSE(e.is_regular_file()) << e.path();
}

TEST_F(KivPresetFiles, AnAnimatedPresetKeysTheRender) {
    // "Blend with Original" from 0 to 100 over a preset of 2 seconds: at one
    // frame a second the keys land on frames 0 and 2.
    WriteFileBytes(Path("fade.qap"),
                   "<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone=\"yes\"?>\n<preset version=\"6\"><header>"
                   "<presetname>Fade</presetname><filtername>KIV Invert</filtername><duration>2</duration></header>"
                   "<paramlist><param><ID>116</ID><name>Blend with Original</name><type>2</type>"
                   "<value><val>0</val></value><KeyframeList>"
                   "<keyframe><time>0</time><interpData><dir>in</dir><type>linear</type></interpData>"
                   "<interpData><dir>out</dir><type>linear</type></interpData><value><val>0</val></value></keyframe>"
                   "<keyframe><time>1</time><interpData><dir>in</dir><type>linear</type></interpData>"
                   "<interpData><dir>out</dir><type>linear</type></interpData><value><val>100</val></value></keyframe>"
                   "</KeyframeList></param></paramlist></preset>\n");
    const RunResult r = Kiv({"render", "KIV Invert", "--size", "48x24", "-q", "--fps", "1", "--frames", "0-2",
                             "--preset", Path("fade.qap"), "-o", Path("fade%04d.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("fade0000.png")), Render("blend0.png", {}));
    EXPECT_EQ(ReadFile(Path("fade0002.png")), Render("blend100.png", {"--set", "Blend with Original=100"}));
    EXPECT_NE(ReadFile(Path("fade0001.png")), ReadFile(Path("fade0000.png")));
}

// An animated preset saved by kiv keeps the keys of --key in seconds: the
// keys lie at frames 1 and 3 of a clip at 2 frames a second, and the preset
// starts at its first key, so a render with the preset shows at frames 0 to
// 2 what a render with the keys shows at frames 1 to 3, and at 4 frames a
// second its keys land twice as many frames apart.
TEST_F(KivPresetFiles, AnAnimatedPresetSavedByKivRendersItsKeys) {
    const std::vector<std::string> keys = {"--key", "Blend with Original@1=10", "--key", "Blend with Original@3=90",
                                           "--set", "Channel=Red"};
    std::vector<std::string> save = {"preset", "save", "KIV Invert", "--fps", "2", "--length", "5", "-o",
                                     Path("anim.qap")};
    save.insert(save.end(), keys.begin(), keys.end());
    const RunResult r = Kiv(save);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::string preset = ReadFile(Path("anim.qap"));
    EXPECT_NE(preset.find("<KeyframeList>"), std::string::npos) << preset;
    // The preset lasts from its first key to its last: 1 second.
    EXPECT_NE(preset.find("<duration>1</duration>"), std::string::npos) << preset;

    auto render = [&](const std::string& stem, const std::string& fps, const std::string& frames,
                      std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", "KIV Invert", "--size", "48x24", "-q", "--fps", fps, "--frames",
                                         frames, "-o", Path(stem + "%04d.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult rr = Kiv(args);
        EXPECT_EQ(rr.status, 0) << rr.err;
    };
    auto frame = [&](const std::string& stem, int f) { return ReadFile(Path(stem + "000" + std::to_string(f) + ".png")); };
    render("preset", "2", "0-2", {"--preset", Path("anim.qap")});
    render("keys", "2", "0-3", keys);
    for (int f : {0, 1, 2}) {
        EXPECT_FALSE(frame("preset", f).empty());
        EXPECT_EQ(frame("preset", f), frame("keys", f + 1)) << f;
    }
    EXPECT_NE(frame("preset", 0), frame("preset", 2));
    render("fast", "4", "0-4", {"--preset", Path("anim.qap")});
    EXPECT_EQ(frame("fast", 0), frame("keys", 1));
    EXPECT_EQ(frame("fast", 4), frame("keys", 3));
    EXPECT_EQ(frame("fast", 2), frame("keys", 2));
    EXPECT_NE(frame("fast", 2), frame("fast", 4));
}

// The framework's values travel with the preset: a filter given a second
// input carries Geometrics, whose scale and order a preset keeps and a render
// with the preset applies.
TEST_F(KivPresetFiles, FrameworkValuesTravelWithThePreset) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            for (int c = 0; c < 3; ++c) pixels.push_back(uint8_t(((x / 2) * 21 + (y / 2) * 37 + c * 70) % 256));
    WriteFileImage(Path("in.png"), 24, 16, 3, OIIO::TypeDesc::UINT8, pixels.data());
    const std::vector<std::string> look = {"--set", "Scale X=50", "--set", "Scale Y=50", "--set",
                                           "Apply Order=Geometrics: Post-Apply", "--set", "Safe Levels=on"};
    std::vector<std::string> save = {"preset", "save", "KIV Invert", "-o", Path("geo.qsp")};
    save.insert(save.end(), look.begin(), look.end());
    const RunResult r = Kiv(save);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string preset = ReadFile(Path("geo.qsp"));
    for (const char* element : {"<ID>921</ID>", "<ID>922</ID>", "<ID>28501</ID>", "<ID>902</ID>", "<ID>919</ID>"})
        EXPECT_NE(preset.find(element), std::string::npos) << element << "\n" << preset;
    auto render = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", "KIV Invert", "-q", "-a", Path("in.png"), "-b", Path("in.png"),
                                         "-o", Path(name)};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult rr = Kiv(args);
        EXPECT_EQ(rr.status, 0) << rr.err;
        return ReadFile(Path(name));
    };
    // kiv's own rule for files keeps the full range unless --safe-levels
    // asks for it, so the preset's "Safe Levels" gives way to it.
    std::vector<std::string> sets(look.begin(), look.end() - 2);
    const std::string fromPreset = render("preset.png", {"--preset", Path("geo.qsp")});
    EXPECT_FALSE(fromPreset.empty());
    EXPECT_EQ(fromPreset, render("sets.png", sets));
    EXPECT_NE(fromPreset, render("plain.png", {}));
}

// A chooser effect's preset keeps the drawn spline mask: "PointCount" and the
// three points of every point, as frame fractions.
TEST_F(KivPresetFiles, TheSplineMaskTravelsWithAChooserEffectsPreset) {
    // Spline point parameters are shared by every effect (no effect id in
    // their host names); the count is the effect's.
    const std::vector<std::string> mask = {
        "--set", "181_6357025=On", "--set", "Shape=Custom", "--set", "181_65273856=3",
        "--set", "65273857_x=200", "--set", "65273857_y=300", "--set", "65273859_x=250",
        "--set", "65273863_x=700", "--set", "65273863_y=300", "--set", "65273869_x=450", "--set", "65273869_y=800",
        // Straight sides: the other handles on their centres; a hard edge.
        "--set", "65273859_y=300", "--set", "65273861_x=200", "--set", "65273861_y=300", "--set", "65273865_x=700",
        "--set", "65273865_y=300", "--set", "65273867_x=700", "--set", "65273867_y=300", "--set", "65273871_x=450",
        "--set", "65273871_y=800", "--set", "65273873_x=450", "--set", "65273873_y=800", "--set", "Region Blend=0"};
    std::vector<std::string> save = {"preset", "save", "KIV Invert", "-o", Path("mask.qsp")};
    save.insert(save.end(), mask.begin(), mask.end());
    const RunResult r = Kiv(save);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string preset = ReadFile(Path("mask.qsp"));
    auto param = [&](const std::string& name) {
        const size_t at = preset.find("<name>" + name + "</name>");
        if (at == std::string::npos) return std::string("<missing>");
        return preset.substr(at, preset.find("</param>", at) - at);
    };
    EXPECT_NE(param("PointCount").find("<val>3</val>"), std::string::npos) << preset;
    EXPECT_NE(param("Spline Ctr Pt 0").find("<x>0.2</x>"), std::string::npos) << param("Spline Ctr Pt 0");
    EXPECT_NE(param("Spline Next Pt 0").find("<x>0.25</x>"), std::string::npos) << param("Spline Next Pt 0");
    EXPECT_NE(param("Spline Ctr Pt 2").find("<y>0.8</y>"), std::string::npos) << param("Spline Ctr Pt 2");
    EXPECT_EQ(param("Spline Ctr Pt 3"), "<missing>");

    // Applying the preset gives the render its mask, as the values do: the
    // invert applies inside the drawn triangle (corners (9.6, 7.2),
    // (33.6, 7.2), (21.6, 19.2) in the 48 x 24 frame) and nowhere else.
    Render("inverted.png", {"--set", "181_6357025=On"});
    const FileImage inverted = ReadFileImage(Path("inverted.png"));
    int renders = 0;
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"--preset", Path("mask.qsp")}, std::vector<std::string>(mask.begin(), mask.end())}) {
        const std::string name = "masked" + std::to_string(renders++) + ".png";
        Render(name, how);
        const FileImage masked = ReadFileImage(Path(name));
        ASSERT_EQ(masked.header.width, 48);
        const int inside[][2] = {{21, 11}, {15, 9}, {28, 9}, {21, 16}};
        const int outside[][2] = {{2, 2}, {45, 20}, {21, 3}, {5, 20}, {40, 12}};
        for (int c = 0; c < 3; ++c) {
            for (const auto& p : inside)
                EXPECT_EQ(masked.At(p[0], p[1], c), inverted.At(p[0], p[1], c)) << p[0] << "," << p[1];
            for (const auto& p : outside)  // the source as it was
                EXPECT_EQ(masked.At(p[0], p[1], c), 255 - inverted.At(p[0], p[1], c)) << p[0] << "," << p[1];
        }
    }
    // Without a drawn mask the custom region shows the drawing hint over a
    // darkened frame instead of choosing everything.
    const std::vector<std::string> on = {"--set", "181_6357025=On"};
    std::vector<std::string> custom = on;
    custom.insert(custom.end(), {"--set", "Shape=Custom"});
    EXPECT_NE(Render("hint.png", custom), Render("all.png", on));
}

TEST_F(KivPresetFiles, BrokenOrForeignPresetFilesAreRefusedAndNothingIsRendered) {
    ASSERT_EQ(Kiv({"preset", "save", "KIV Invert", "--set", "Blend with Original=40", "-o", Path("look.qsp")}).status,
              0);
    const std::string whole = ReadFile(Path("look.qsp"));
    WriteFileBytes(Path("truncated.qsp"), whole.substr(0, whole.size() / 3));
    WriteFileBytes(Path("newer.qsp"), "<?xml version=\"1.0\"?><preset version=\"99\"></preset>");
    WriteFileBytes(Path("junk.qcp"), "junk");
    std::string foreign = whole;
    foreign.replace(foreign.find("KIV Invert"), 10, "KIV Emboss");
    WriteFileBytes(Path("foreign.qsp"), foreign);
    WriteFileBytes(Path("notes.txt"), "hello");
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"truncated.qsp", "Unable to parse XML"},
        {"newer.qsp", "not applied"},
        {"junk.qcp", "not applied"},
        {"foreign.qsp", "saved from a different filter"},
        {"notes.txt", "is not a preset file"},
        {"missing.qsp", "no such file"},
    };
    for (const auto& c : cases) {
        const RunResult r = Kiv({"render", "KIV Invert", "--size", "48x24", "-q", "--preset", Path(c.file), "-o",
                                 Path("out.png")});
        EXPECT_EQ(r.status, 2) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
        EXPECT_EQ(r.err.find("Custom Default"), std::string::npos) << c.file << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.png"))) << c.file;
    }
}

// A preset's values are held to what their parameter allows, with the
// refusals of --set: nothing is rendered from a value out of range or one
// that is no number (none of them may reach the plug-in's arithmetic).
TEST_F(KivPresetFiles, PresetValuesAreHeldToTheParametersRange) {
    ASSERT_EQ(Kiv({"preset", "save", "KIV Invert", "--set", "Blend with Original=40", "--set", "Channel=Green", "-o",
                   Path("look.qsp")})
                  .status,
              0);
    const std::string whole = ReadFile(Path("look.qsp"));
    ASSERT_NE(whole.find("<val>40</val>"), std::string::npos);
    ASSERT_NE(whole.find("<val>4</val>"), std::string::npos);
    const std::string blend = "of parameter \"Blend with Original\" ";
    const std::string channel = "of parameter \"Channel\" ";
    const struct {
        const char* from;
        std::string to;
        std::string message;  // empty: renders
    } cases[] = {
        {"<val>40</val>", "100", ""},
        {"<val>40</val>", "0", ""},
        {"<val>40</val>", "100.5", "value 100.5 " + blend + "is out of range 0 .. 100"},
        {"<val>40</val>", "-1", "value -1 " + blend + "is out of range 0 .. 100"},
        {"<val>40</val>", "1e308", "value 1e308 " + blend + "is out of range 0 .. 100"},
        {"<val>40</val>", "inf", "value \"inf\" " + blend + "is not a finite number"},
        {"<val>40</val>", "-inf", "value \"-inf\" " + blend + "is not a finite number"},
        {"<val>40</val>", "nan", "value \"nan\" " + blend + "is not a finite number"},
        {"<val>40</val>", "forty", "value \"forty\" " + blend + "is not a number"},
        {"<val>40</val>", "", "value \"\" " + blend + "is not a number"},
        {"<val>4</val>", "16", ""},
        {"<val>4</val>", "17", "value 17 " + channel + "is out of range 1 .. 16"},
        {"<val>4</val>", "0", "value 0 " + channel + "is out of range 1 .. 16"},
        {"<val>4</val>", "-2147483648", "value -2147483648 " + channel + "is out of range 1 .. 16"},
        {"<val>4</val>", "2.5", "value \"2.5\" " + channel + "is not a 32-bit integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        std::string text = whole;
        text.replace(text.find(c.from), std::string(c.from).size(), "<val>" + c.to + "</val>");
        WriteFileBytes(Path("edited.qsp"), text);
        std::filesystem::remove(Path("out.png"));
        const RunResult r = Kiv({"render", "KIV Invert", "--size", "48x24", "-q", "--preset", Path("edited.qsp"),
                                 "-o", Path("out.png")});
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("was not applied to"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.png")));
    }
}

// A preset chosen through the preset menu loads as one given with --preset:
// one the plug-in cannot apply fails the render and nothing is written.
TEST_F(KivPresetFiles, APresetChosenThroughTheMenuThatCannotBeAppliedFailsTheRender) {
    ASSERT_EQ(Kiv({"preset", "save", "KIV Invert", "--set", "Blend with Original=40", "-o", Path("look.qsp")}).status,
              0);
    std::string text = ReadFile(Path("look.qsp"));
    const std::string folder = Path("P/KIV Presets 7/KIV Invert");
    std::filesystem::create_directories(folder);
    WriteFileBytes(folder + "/a-good.qsp", text);
    text.replace(text.find("<val>40</val>"), 13, "<val>400</val>");
    WriteFileBytes(folder + "/b-bad.qsp", text);
    // The menu: the framework's five items and a separator, then the files.
    const std::string good = Render("good.png", {"--set", "PresetMenu=6"});
    EXPECT_EQ(good, Render("sets.png", {"--set", "Blend with Original=40"}));
    const RunResult bad = Kiv({"render", "KIV Invert", "--size", "48x24", "-q", "--set", "PresetMenu=7", "-o",
                               Path("bad.png")});
    EXPECT_EQ(bad.status, 2) << bad.err;
    EXPECT_NE(bad.err.find("was not applied to"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("value 400 of parameter \"Blend with Original\" is out of range 0 .. 100"),
              std::string::npos)
        << bad.err;
    EXPECT_FALSE(std::filesystem::exists(Path("bad.png")));
}

// A render stopped by SIGINT leaves nothing behind: not its private preset
// folder in the temporary folder, not a partial output beside its target,
// not a preference file the plug-in was writing through a temporary file of
// its own (one is planted under kiv's process id; another process's stays).
TEST_F(KivPresetFiles, AnInterruptedRenderLeavesNothingBehind) {
    ASSERT_EQ(Kiv({"preset", "save", "KIV Invert", "--set", "Blend with Original=40", "-o", Path("look.qsp")}).status,
              0);
    const std::filesystem::path tmp = Path("tmp"), out = Path("out");
    std::filesystem::create_directories(tmp);
    std::filesystem::create_directories(out);
    std::vector<std::string> envStrings;
    const std::filesystem::path data = Path("data");
    std::filesystem::create_directories(data / "kiv");
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "KIV_SETTINGS=", 13) != 0 &&
            std::strncmp(*e, "KIV_PLUGIN=", 11) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0)
            envStrings.push_back(*e);
    envStrings.push_back("TMPDIR=" + tmp.string());
    envStrings.push_back("KIV_SETTINGS=" + settings);
    envStrings.push_back("XDG_DATA_HOME=" + data.string());
    std::vector<std::string> argStrings{kKiv, "render", "KIV Invert", "--plugin", kRealPlugin, "--size", "256x256",
                                        "-q", "--preset", Path("look.qsp"), "--frames", "0-99999", "-o",
                                        (out / "f%05d.png").string()};
    std::vector<char*> argv, envp;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execve(kKiv.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Once frames are being written, the preset folder exists.
    bool writing = false;
    for (int i = 0; i < 1200 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        writing = std::filesystem::exists(out / "f00002.png") && !std::filesystem::is_empty(tmp);
    }
    EXPECT_TRUE(writing);
    const std::filesystem::path halfWritten = data / "kiv" / ("KIV7Pref_X.xml.kivtmp-" + std::to_string(pid) + "-3");
    const std::filesystem::path someoneElses = data / "kiv" / ("KIV7Pref_X.xml.kivtmp-" + std::to_string(pid + 1) + "-3");
    WriteFileBytes(halfWritten.string(), "<pref");
    WriteFileBytes(someoneElses.string(), "<pref");
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "a temporary folder is left";
    EXPECT_FALSE(std::filesystem::exists(halfWritten));
    EXPECT_TRUE(std::filesystem::exists(someoneElses));
    for (const auto& e : std::filesystem::directory_iterator(out))
        EXPECT_EQ(e.path().filename().string()[0], 'f') << "a partial output is left: " << e.path();
}

TEST_F(KivPresetFiles, SaveRefusesWhatItCannotWriteAndKeepsExistingFiles) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"-o", Path("look.txt")}, "is not a preset file name"},
        {{"-o", Path("anim.qap"), "--length", "3", "--key", "Blend with Original@5=10"}, "ends before the key"},
        {{"-o", Path("anim.qap"), "--fps", "0", "--key", "Blend with Original@5=10"}, "--fps"},
        {{"-o", Path("anim.qap"), "--set", "Blend with Original=10"}, "give them with --key"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"preset", "save", "KIV Invert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult rr = Kiv(args);
        EXPECT_EQ(rr.status, 2) << c.message;
        EXPECT_NE(rr.err.find(c.message), std::string::npos) << rr.err;
        EXPECT_FALSE(std::filesystem::exists(Path("anim.qap")));
    }
    RunResult r;
    WriteFileBytes(Path("keep.qsp"), "mine");
    r = Kiv({"preset", "save", "KIV Invert", "-o", Path("keep.qsp")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("-y overwrites"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("keep.qsp")), "mine");
    r = Kiv({"preset", "save", "KIV Invert", "--set", "Nothing=1", "-o", Path("keep.qsp"), "-y"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadFile(Path("keep.qsp")), "mine");
    r = Kiv({"preset", "save", "KIV Invert", "-o", Path("keep.qsp"), "-y"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(Path("keep.qsp")).find("<preset version=\"6\">"), std::string::npos);
    r = Kiv({"preset", "save", "KIV Invert", "-o", Path("no/such/folder/x.qsp")});
    EXPECT_EQ(r.status, 2);
    // No temporary file is left beside the output.
    for (const auto& e : std::filesystem::directory_iterator(temp.Path()))
        EXPECT_EQ(e.path().filename().string().find(".kiv-"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace KivPresetFilesTests
