// `kiv list` and `kiv params` end to end: the built kiv binary is run as a
// user runs it, and its output and exit status are checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plugin/TestPluginCatalogue.h"
#include "tests/tools/KivProcess.h"

// Runs the kiv binary through RunKiv, with an argument list and, where a case needs it, extra
// environment strings, and checks the exit status, standard output and standard error it hands
// back. The KivToolCli tests cover failures and the version line; the KivToolTestPlugin tests need
// the built test plug-in and are skipped without it. JSON output goes through ParseJson and is
// compared with the kTestPluginEntries table or with literal values, while text output is searched
// for expected pieces. The tests start their own processes and keep no state between them, so they
// can run in any order.
extern char** environ;

namespace KivToolTests {
namespace {

namespace fs = std::filesystem;

using namespace kivtest;

// A shared library of the build that exports none of the plug-in entry points.
const std::string kNotAPlugin = kBuildDir + "/plugin/KIV7_Common_AVX.so";

}  // namespace

// A plug-in that cannot be had is a failure (status 1); a command line that
// cannot be carried out is a usage error (status 2).
TEST(KivToolCli, FailuresNameTheProblemAndExitWithTheirStatus) {
    // The rows are filled in by position, so a row without environment strings still needs its
    // empty braces before the message. Between them the rows put --plugin before and after the
    // command and also name the plug-in through KIV_PLUGIN.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        // Looked for anywhere in standard error, so a row may give just the telling part, such as
        // "EFFECT is required".
        std::string message;
        // A row that leaves this out expects 1, the plug-in failure; the usage errors write their
        // 2 explicitly.
        int status = 1;
    } cases[] = {
        {{"list", "--plugin", "/nonexistent/KIV_RUV2.so"},
         {},
         "kiv: plug-in not found: \"/nonexistent/KIV_RUV2.so\" (from --plugin)"},
        {{"params", "KIV Blur", "--plugin", "/nonexistent/KIV_RUV2.so"}, {}, "\"/nonexistent/KIV_RUV2.so\""},
        {{"list"}, {"KIV_PLUGIN=/nonexistent/env.so"}, "plug-in not found: \"/nonexistent/env.so\" (from KIV_PLUGIN)"},
        {{"--plugin", kNotAPlugin, "list"}, {}, "plug-in \"" + kNotAPlugin + "\" has no entry points"},
        {{"list", "--plugin", kBuildDir}, {}, "\"" + kBuildDir + "\" is a folder"},
        {{"list", "--plugin", kBuildDir + "/CMakeCache.txt"}, {}, "cannot load plug-in \"" + kBuildDir + "/CMakeCache.txt\""},
        {{"params"}, {}, "EFFECT is required", 2},
        {{"list", "--no-such-option"}, {}, "--no-such-option", 2},
        {{"render", "KIV Invert", "-o", "x.png", "--frmes", "1-2"}, {}, "did you mean \"--frames\"?", 2},
        {{"params", "KIV Invrt", "--plugin", kRealPlugin}, {}, "unknown effect \"KIV Invrt\"; did you mean \"KIV Invert\"", 2},
    };
    for (const auto& c : cases) {
        const RunResult r = RunKiv(c.args, c.env);
        // Adds the description of this run to a failure reported in this iteration. The checks
        // below are EXPECTs, so one bad row does not keep the later rows from running.
        SCOPED_TRACE(Describe(r));
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected: " << c.message;
        // Holds for both statuses: a command that fails writes nothing to standard output, so its
        // message has to be in standard error.
        EXPECT_EQ(r.out, "");
    }
}

// The library used here has no entry points, and "list" fails on it with status 1. The version is
// still printed with status 0, because "(loaded)" says that the library was opened, not that it
// has effects.
TEST(KivToolCli, VersionNamesTheLoadedPlugin) {
    const RunResult r = RunKiv({"--version", "--plugin", kNotAPlugin});
    EXPECT_EQ(r.status, 0) << Describe(r);
    // rfind with start position 0 can match nowhere but at the beginning, so a result of 0 means
    // "starts with"; anything else gives npos. The text checks further down use the same form.
    EXPECT_EQ(r.out.rfind("kiv ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("plug-in: " + kNotAPlugin + " (loaded)"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- against the test plug-in

class KivToolTestPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp keeps the test body from running, and the test is reported as
        // skipped instead of failed.
        if (!fs::exists(kTestPlugin)) GTEST_SKIP() << "the test plug-in is not built: " << kTestPlugin;
    }
};

TEST_F(KivToolTestPlugin, ListJsonHasEveryEntryWithItsFiveComponents) {
    const RunResult r = RunKiv({"list", "--json", "--plugin", kTestPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    EXPECT_EQ(doc["plugin"], kTestPlugin);
    EXPECT_EQ(doc["host"], "Media Composer");
    // A reference into doc, not a copy, so doc has to outlive it.
    const nlohmann::json& entries = doc["entries"];
    ASSERT_TRUE(entries.is_array());
    // Fatal on a mismatch, because the loop below indexes entries by the table's count.
    ASSERT_EQ(entries.size(), size_t(kTestPluginEntryCount));
    // Parallel to suffixes: position k in both describes the same component. For KIV_207_Filter, k
    // = 1 expects kind "update-params" and name "KIV_207_Filter_UpdateParams". The order is
    // checked too, so a new kind needs its place in both arrays and in the count of 5 below.
    const char* kinds[] = {"effect", "update-params", "overlay", "conform", "modal-ui"};
    const char* suffixes[] = {"", "_UpdateParams", "_Overlay", "_Conform", "_UI"};
    for (int i = 0; i < kTestPluginEntryCount; ++i) {
        const TestPluginEntry& want = kTestPluginEntries[i];
        const nlohmann::json& e = entries[i];
        SCOPED_TRACE(want.componentName);
        // Entries are matched to the table by position, so the output must keep the table's order
        // and number it from 0.
        EXPECT_EQ(e["index"], i);
        EXPECT_EQ(e["display_name"], want.displayName);
        EXPECT_EQ(e["category"], want.category);
        EXPECT_EQ(e["inputs"], want.inputs);
        const std::string name = want.componentName;
        // substr(4) drops "KIV_" and stoi stops at the first character that is not a digit:
        // "KIV_207_Filter_RT" becomes "207_Filter_RT" and then 207. A table name without digits
        // there would make stoi throw and fail the test.
        EXPECT_EQ(e["effect_id"], std::stoi(name.substr(4)));
        const bool transition = name.find("_Trans") != std::string::npos;
        EXPECT_EQ(e["transition"], transition);
        // "_RT" entries, and the real-time-only effects' entries named without it.
        const bool realTime = name.find("_RT") != std::string::npos || name == "KIV_272_Filter" ||
                              name == "KIV_273_Filter";
        EXPECT_EQ(e["real_time"], realTime);
        ASSERT_EQ(e["components"].size(), 5u);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(e["components"][k]["kind"], kinds[k]);
            EXPECT_EQ(e["components"][k]["name"], name + suffixes[k]);
            EXPECT_EQ(e["components"][k]["registered"], true);
        }
    }
}

TEST_F(KivToolTestPlugin, ListTextHasAHeadingAndOneAlignedRowPerEntry) {
    const RunResult r = RunKiv({"list", "--plugin", kTestPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    // getline yields no extra empty line for a final newline, so the count below is one heading
    // plus one row per entry.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), size_t(kTestPluginEntryCount) + 1) << r.out;
    EXPECT_EQ(lines[0].rfind("INDEX  EFFECT  DISPLAY NAME", 0), 0u) << lines[0];
    // The heading sets the column, and the category of a row must start at this same offset. find
    // returns the first match, so a table entry whose category text also occurs earlier in its
    // row, say in the display name, would fail the check.
    const size_t categoryColumn = lines[0].find("CATEGORY");
    for (int i = 0; i < kTestPluginEntryCount; ++i) {
        const std::string& line = lines[i + 1];
        SCOPED_TRACE(line);
        // The space after the number makes it a whole-number match: for i = 1, "1 " does not match
        // a row that starts with "10".
        EXPECT_EQ(line.rfind(std::to_string(i) + " ", 0), 0u);
        EXPECT_EQ(line.find(kTestPluginEntries[i].category), categoryColumn);
        EXPECT_NE(line.find(kTestPluginEntries[i].displayName), std::string::npos);
        EXPECT_NE(line.find(std::string(kTestPluginEntries[i].componentName) +
                            "{,_UpdateParams,_Overlay,_Conform,_UI}"),
                  std::string::npos);
    }
}

// The parameter of a `kiv params --json` document with that host name.
nlohmann::json FindParameter(const nlohmann::json& doc, const std::string& hostName) {
    // Returns a copy of the first match, so the result stays valid independently of doc.
    for (const auto& p : doc["parameters"])
        if (p["host_name"] == hostName) return p;
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // ADD_FAILURE marks the test as failed and lets it go on to the return below.
    ADD_FAILURE() << "no parameter " << hostName << " in\n" << doc.dump(1);
    return nlohmann::json::object();
}

TEST_F(KivToolTestPlugin, ParamsShowHostNamesRangesDefaultsAndPopupItems) {
    const RunResult r = RunKiv({"params", "KIV_207_Filter", "--json", "--all", "--plugin", kTestPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    EXPECT_EQ(doc["effect"]["component"], "KIV_207_Filter");
    EXPECT_EQ(doc["effect"]["display_name"], "KIV Blur MT");
    EXPECT_EQ(doc["effect"]["effect_id"], 207);

    // The effect's own slider, id 0x7E0001.
    const nlohmann::json amount = FindParameter(doc, "207_8257537");
    EXPECT_EQ(amount["display_name"], "Amount");
    // 0x7E0001 is 126 * 65536 + 1 = 8257537. The host name joins the effect id and this decimal
    // number: "207_8257537".
    EXPECT_EQ(amount["parameter_id"], 8257537);
    EXPECT_EQ(amount["minimum"], 0);
    EXPECT_EQ(amount["maximum"], 100);
    EXPECT_EQ(amount["default"], 25);
    // Framework parameters of every effect, with their items on a host that
    // is not of the DS kind.
    const nlohmann::json bypass = FindParameter(doc, "207_901");
    EXPECT_EQ(bypass["display_name"], "Bypass");
    EXPECT_EQ(bypass["value_type"], "Boolean");
    EXPECT_EQ(bypass["layout_kind"], "checkbox");
    // Checks the type as well: a JSON 0 does not compare equal to false.
    EXPECT_EQ(bypass["default"], false);
    const nlohmann::json channel = FindParameter(doc, "207_941");
    EXPECT_EQ(channel["display_name"], "View Channel");
    EXPECT_EQ(channel["group"], "General Controls");
    EXPECT_EQ(channel["value_type"], "Integer");
    EXPECT_EQ(channel["layout_kind"], "popup");
    EXPECT_EQ(channel["popup_items"],
              (std::vector<std::string>{"Chan: All", "Chan: Red", "Chan: Green", "Chan: Blue", "Chan: Alpha"}));
    const nlohmann::json background = FindParameter(doc, "207_900");
    EXPECT_EQ(background["popup_items"], (std::vector<std::string>{"Background: None", "Background: Filter Layer",
                                                                   "Background: 1st Below", "Background: 2nd Below"}));
    EXPECT_EQ(background["default"], 2);
    // A point is listed as separate parts, and the suffix "_x" picks the horizontal one.
    const nlohmann::json position = FindParameter(doc, "207_919_x");
    EXPECT_EQ(position["display_name"], "Position (X Point)");
    EXPECT_EQ(position["group"], "Geometrics");
    EXPECT_EQ(position["minimum"], -999);
    // A point's parts carry their unit; other parameters none.
    EXPECT_EQ(position["unit"], "thousandths of the frame from the centre, y down");
    // A missing unit is a JSON null, not an empty text.
    EXPECT_TRUE(amount["unit"].is_null());
    EXPECT_EQ(FindParameter(doc, "207_944")["hidden"], true);

    // The text form shows the same.
    const RunResult text = RunKiv({"params", "KIV_207_Filter", "--all", "--plugin", kTestPlugin});
    ASSERT_EQ(text.status, 0) << Describe(text);
    EXPECT_EQ(text.out.rfind("KIV_207_Filter (\"KIV Blur MT\"), entry 0, plain, ", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("207_8257537"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Chan: All | Chan: Red | Chan: Green | Chan: Blue | Chan: Alpha"), std::string::npos)
        << text.out;
    // Points read in their unit, to a hundredth, without the float's noise.
    EXPECT_NE(text.out.find("\nPoints (X Point, Y Point) are in thousandths of the frame from the centre, y down.\n"),
              std::string::npos)
        << text.out;
    // Scientific notation for a tiny value, such as 1.5e-05, would contain "e-0".
    EXPECT_EQ(text.out.find("e-0"), std::string::npos) << text.out;
}

TEST_F(KivToolTestPlugin, TheHostNameChoosesTheHostKind) {
    const RunResult r =
        RunKiv({"params", "KIV_207_Filter", "--json", "--all", "--host", "Rizu DS SICORE", "--plugin", kTestPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const nlohmann::json doc = ParseJson(r);
    EXPECT_EQ(doc["host"], "Rizu DS SICORE");
    // Without --host the same parameter lists "Chan: All", "Chan: Red" and so on, as the test
    // above expects; here the prefix is gone.
    EXPECT_EQ(FindParameter(doc, "207_941")["popup_items"],
              (std::vector<std::string>{"All", "Red", "Green", "Blue", "Alpha"}));
    const nlohmann::json background = FindParameter(doc, "207_900");
    EXPECT_EQ(background["popup_items"], (std::vector<std::string>{"None", "Input 1", "Input 2", "Input 3"}));
    // The host changes the item texts but not the default, which is 2 in the test above as well.
    EXPECT_EQ(background["default"], 2);

    // That host gets no real-time mark; the entries are still told apart.
    const RunResult list = RunKiv({"list", "--json", "--host", "Rizu DS SICORE", "--plugin", kTestPlugin});
    ASSERT_EQ(list.status, 0) << Describe(list);
    // Held by value, since a reference into a temporary document would dangle after this
    // statement.
    const nlohmann::json entries = ParseJson(list)["entries"];
    ASSERT_EQ(entries.size(), size_t(kTestPluginEntryCount));
    std::vector<std::string> realTime;
    for (const auto& e : entries)
        if (e["real_time"] == true) realTime.push_back(e["components"][0]["name"]);
    // Comparing vectors checks the order too: these are the effect components of the marked
    // entries, in list order.
    EXPECT_EQ(realTime, (std::vector<std::string>{"KIV_207_Filter_RT", "KIV_285_Filter_RT", "KIV_272_Filter",
                                                  "KIV_273_Filter"}));
}

TEST_F(KivToolTestPlugin, EffectIsFoundByDisplayNameOrIdAndUnknownOrAmbiguousKeysFail) {
    RunResult r = RunKiv({"params", "KIV Blur", "--json", "--plugin", kTestPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    // The display name has to match as a whole: "KIV Blur" gives the real-time entry, although
    // "KIV Blur MT" starts with the same words.
    EXPECT_EQ(ParseJson(r)["effect"]["component"], "KIV_207_Filter_RT");
    r = RunKiv({"params", "284", "--json", "--plugin", kTestPlugin});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(ParseJson(r)["effect"]["display_name"], "KIV Wide Time");

    r = RunKiv({"params", "No Such Effect", "--plugin", kTestPlugin});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("unknown effect \"No Such Effect\""), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");

    r = RunKiv({"params", "207", "--plugin", kTestPlugin, "--json"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    // The id 207 belongs to both KIV_207_Filter and KIV_207_Filter_RT. That pair is not ambiguous:
    // the id picks the plain entry, and the real-time one is reached by its display name, as
    // above.
    EXPECT_EQ(ParseJson(r)["effect"]["display_name"], "KIV Blur MT");

    // A plain and a transition entry share 285: the id alone is ambiguous.
    r = RunKiv({"params", "285", "--plugin", kTestPlugin});
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("effect \"285\" is ambiguous"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("KIV_285_Filter (\"KIV Grid Wipe OBS\")"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("KIV_285_Trans (\"KIV Grid Wipe TR OBS\")"), std::string::npos) << r.err;
    // KIV_285_Filter_RT has the same id, but the message lists just the plain and transition
    // entries as candidates.
    EXPECT_EQ(r.err.find("KIV_285_Filter_RT"), std::string::npos) << r.err;
}
}  // namespace KivToolTests
