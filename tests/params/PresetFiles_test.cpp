// The preset model and its XML and binary files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "params/PresetParameters.h"
#include "params/XmlWriter.h"
#include "shell/tables/TempEnvironment.h"

namespace PresetFilesTests {
namespace {

using kivtest::ReadFileBytes;
using kivtest::TempFolder;
using kivtest::WriteFileBytes;

// Records the messages shown and answers the import dialog as told.
class RecordingContext : public PresetContext {
public:
    // The text is copied into a std::string, so a test can check it long after the call that
    // showed it. Messages stay in call order, which lets tests use an index.
    void ShowErrorString(const char* text) override { messages.push_back(text); }
    // The dialog is counted before the answer is given, so a cancelled import still raises the
    // count. Both options come back false in either case. Setting cancelImport makes the call
    // answer false, which the reader must treat as a refusal to import.
    bool AskImportOptions(bool& preserveTiming, bool& currentFrame) override {
        ++dialogs;
        preserveTiming = false;
        currentFrame = false;
        return !cancelImport;
    }
    // Only ID 955 takes part in the remapping, so a test can place a remapped popup beside
    // ordinary ones in the same preset.
    bool IsRemappedPopup(int32_t id) override { return id == 955; }
    // Saving turns 12 into 11 and loading turns 11 back into 12, so a 12 survives the round trip.
    // The pair is not a full inverse: an 11 would be saved as 11 and loaded as 12, so tests that
    // expect the same value back must use 12.
    int32_t RemapPopupForSave(int32_t value) override { return value == 12 ? 11 : value; }
    int32_t RemapPopupForLoad(int32_t value) override { return value == 11 ? 12 : value; }
    // The fixed names make the header predictable; the static XML test looks for this api text in
    // the api element.
    void GetHostNames(std::string& name, std::string& api, std::string& version) override {
        name = "Test Host";
        api = "RUV2";
        version = "1.0";
    }
    std::vector<std::string> messages;
    int dialogs = 0;
    bool cancelImport = false;
};

// Returns the text between the first open mark at or after from and the next close mark. A missing
// open mark gives "<missing>", so a failed comparison shows the cause. A missing close mark makes
// the length huge, and substr then cuts it to the rest of the text.
std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t from = 0) {
    const size_t a = text.find(open, from);
    if (a == std::string::npos) return "<missing>";
    const size_t b = text.find(close, a + open.size());
    return text.substr(a + open.size(), b - a - open.size());
}

// Adds the same values to an XML and a binary object and compares the stored records. The two keep
// different raw numbers for the same value, so raw fields must be read through the getters of the
// object that made them.
TEST(PresetModel, AddsRecordsOncePerIdAndConvertsPopupsAndPoints) {
    PresetParametersXML xml(nullptr);
    PresetParametersBinary binary(nullptr, 10);

    EXPECT_TRUE(xml.AddFixedValue(5, "Radius", 100, kPresetTypeFixed));
    // The ID alone decides what counts as a duplicate. The second add is refused although its name
    // and value differ, and the checks below show that the first record keeps both 100 and
    // "Radius".
    EXPECT_FALSE(xml.AddFixedValue(5, "Other", 7, kPresetTypeFixed));
    ASSERT_EQ(xml.RecordCount(), 1u);
    EXPECT_EQ(xml.RecordAt(0).fixedValue, 100);
    EXPECT_EQ(xml.RecordAt(0).name, "Radius");

    // A popup at index 2: 3 in XML, 2 in binary, both read back as 2.
    xml.AddPopupValue(7, "Mode", 2, kPresetTypePopup);
    binary.AddPopupValue(7, "Mode", 2, kPresetTypePopup);
    // XML popups are stored counting from one, so index 2 becomes 2 + 1 = 3, and GetPopupValue
    // takes the one off again. The binary object stores the index as it is.
    EXPECT_EQ(xml.FindParamRecord(7)->intValue, 3);
    EXPECT_EQ(binary.FindParamRecord(7)->intValue, 2);
    EXPECT_EQ(xml.GetPopupValue(*xml.FindParamRecord(7)), 2);
    EXPECT_EQ(binary.GetPopupValue(*binary.FindParamRecord(7)), 2);

    xml.AddPointFromDouble(8, "Centre", 0.5, 0.25, kPresetTypePoint);
    binary.AddPointFromDouble(8, "Centre", 0.5, 0.25, kPresetTypePoint);
    // XML points carry an extra factor of 1000 on top of the 16.16 scale: 0.5 * 1000 * 65536 =
    // 32768000. The binary object uses 16.16 alone, giving 0.5 * 65536 = 32768. GetPointAsDouble
    // must undo the same factor that the add applied.
    EXPECT_EQ(xml.FindParamRecord(8)->fixedValue, 32768000);
    EXPECT_EQ(xml.FindParamRecord(8)->fixedValue2, 16384000);
    EXPECT_EQ(binary.FindParamRecord(8)->fixedValue, 32768);
    EXPECT_EQ(binary.FindParamRecord(8)->fixedValue2, 16384);
    double x = 0, y = 0;
    xml.GetPointAsDouble(*xml.FindParamRecord(8), x, y);
    EXPECT_DOUBLE_EQ(x, 0.5);
    EXPECT_DOUBLE_EQ(y, 0.25);

    // Only the XML object keeps an entry for arbitrary data.
    EXPECT_TRUE(xml.AddArbitraryEntry(9, "Curve", kPresetTypeArbitrary));
    EXPECT_FALSE(binary.AddArbitraryEntry(9, "Curve", kPresetTypeArbitrary));
    // Applying the arbitrary record answers true here even though the entry was added without any
    // data.
    EXPECT_TRUE(xml.ApplyArbitraryValue(*xml.FindParamRecord(9)));
}

// Runs stored names against effect names. "KIV Ligh" is exactly eight characters long and fits
// "KIV Light Sweep", while "KIV Blur" and "KIV Glow" already differ at the fifth character. An
// empty stored name fits as well. Differing names fit only when the preset shares its presets and
// the caller accepts shared ones; one flag alone is not enough.
TEST(PresetModel, MatchesEffectNamesOnTheirFirstEightCharacters) {
    struct Case {
        const char* stored;
        const char* effect;
        bool shares;
        bool accepts;
        bool fits;
    } cases[] = {
        {"KIV Light Sweep", "KIV Light Sweep", false, false, true},
        {"KIV Ligh", "KIV Light Sweep", false, false, true},
        {"", "KIV Glow", false, false, true},
        {"KIV Blur", "KIV Glow", false, false, false},
        {"KIV Blur", "KIV Glow", true, false, false},
        {"KIV Blur", "KIV Glow", true, true, true},
    };
    for (const Case& c : cases) {
        PresetParametersXML preset(nullptr);
        preset.filterName = c.stored;
        preset.sharesLightRaysPresets = c.shares;
        // The second name equals none of the stored names, so the outcome rests on the effect name
        // and the two sharing flags.
        EXPECT_EQ(preset.MatchesEffect(c.effect, "Dummy String - No Match", c.accepts), c.fits) << c.stored;
        // A mismatch also leaves its reason in errorType, while a match leaves it at 0. Callers
        // can therefore report the refusal afterwards without keeping the result.
        EXPECT_EQ(preset.errorType, c.fits ? 0 : kPresetErrWrongEffect) << c.stored;
    }
}

// Merges an older preset into a newer one. On a shared ID the newer record wins, so ID 1 keeps 10
// and not 99. ID 2 exists only in the older preset and is appended behind the existing records
// with its merged mark set.
TEST(PresetModel, MergeAppendsMissingRecordsMarkedAndWrittenWhateverTheIdList) {
    PresetParametersXML fresh(nullptr), old(nullptr);
    fresh.AddFixedValue(1, "A", 10, kPresetTypeSlider);
    old.AddFixedValue(1, "A", 99, kPresetTypeSlider);
    old.AddFixedValue(2, "B", 20, kPresetTypeSlider);
    // Two empty key frames are enough to show that a merge carries the animation along with the
    // static value.
    old.RecordAt(1).keyframes.resize(2);
    fresh.MergeMissingFrom(old);
    ASSERT_EQ(fresh.RecordCount(), 2u);
    EXPECT_EQ(fresh.RecordAt(0).fixedValue, 10);
    EXPECT_EQ(fresh.RecordAt(0).merged, 0);
    EXPECT_EQ(fresh.RecordAt(1).id, 2);
    EXPECT_EQ(fresh.RecordAt(1).merged, 1);
    EXPECT_EQ(fresh.RecordAt(1).keyframes.size(), 2u);

    // A non-null list with a count of 0 selects no IDs, unlike the null list used elsewhere, which
    // writes all records. ID 1 is therefore left out, while ID 2 is still written because its
    // merged mark overrides the list. Without that, saving a selection would drop parameters taken
    // over from the old file.
    const int32_t none = 0;
    const std::string text = fresh.WriteText(&none, 0);
    EXPECT_EQ(text.find("<ID>1</ID>"), std::string::npos);
    EXPECT_NE(text.find("<ID>2</ID>"), std::string::npos);
}

TEST(PresetModel, ErrorTypesShowTheirMessages) {
    RecordingContext context;
    PresetParametersXML preset(&context);
    // Eleven types go in and ten messages come out, so one of them shows nothing and a message's
    // index need not equal its type. The value 42 stands for a type outside the consecutive run.
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 42}) {
        preset.errorType = type;
        preset.ReportError();
    }
    ASSERT_EQ(context.messages.size(), 10u);
    EXPECT_EQ(context.messages[0], "Unable to read preset file.");
    EXPECT_EQ(context.messages[1], "Unable to parse XML.  Please ensure you are using a validly formed XML document.");
    EXPECT_EQ(context.messages[3],
              "This preset file is incompatible with the current filter version.\nIt was saved in a newer version of the "
              "product than the current filter.");
    EXPECT_EQ(context.messages[5], "Unable to read preset.  Possible corrupt, malformed, empty, or invalid preset file.");
    EXPECT_EQ(context.messages[6], context.messages[5]);
    EXPECT_EQ(context.messages[9], "Unable to read preset file.");
}

// Writes one record of each static kind, checks the text, then reads it back into a fresh object.
// Checking both directions matters, because a mistake made alike in writing and reading would pass
// a round trip alone.
TEST(PresetXml, StaticDocumentHasTheHeaderAndValuesOfEachType) {
    RecordingContext context;
    PresetParametersXML preset(&context);
    preset.presetName = "Current";
    preset.filterName = "KIV Glow";
    // Fixed values are 16.16 numbers: 12.5 * 65536 = 819200 is stored, the file shows 12.5, and
    // reading must give 819200 again. The slider below is stored as a plain 42 and is written
    // without scaling.
    preset.AddFixedValue(0x10001, "Amount", int32_t(12.5 * 65536), kPresetTypeFixed);
    preset.AddFixedValue(0x10002, "Count", 42, kPresetTypeSlider);
    preset.AddPopupValue(0x10003, "Mode", 2, kPresetTypePopup);
    // The packed colour holds alpha in its top byte, then red, green and blue. 0x10 is 16, which
    // is the red value expected in the file.
    preset.AddColorValue(0x10004, "Tint", 0xFF102030u, kPresetTypeColor);
    preset.AddPointFromDouble(0x10005, "Centre", 0.5, 0.5, kPresetTypePoint);
    preset.AddBoolValue(0x10006, "Invert", true, kPresetTypeCheckbox);
    // AddIntValue stores 12 without the popup shift, so the remapping by the context is the only
    // change on the way to the file. Reading turns the 11 back into 12.
    preset.AddIntValue(955, "Shape", 12, kPresetTypePopup);
    const std::string text = preset.WriteText(nullptr, 0);

    // rfind with position 0 can match only at the very start, so this is a prefix test: nothing
    // may come before the XML declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone=\"yes\"?>\n<preset version=\"6\">\n", 0),
              0u)
        << text;
    EXPECT_EQ(Between(text, "<filtername>", "</"), "KIV Glow");
    EXPECT_EQ(Between(text, "<filterversion>", "</"), "7.3.0.1");
    EXPECT_EQ(Between(text, "<sharesLightRaysPresets>", "</"), "False");
    EXPECT_EQ(Between(text, "<api>", "</"), "RUV2");
    EXPECT_EQ(text.find("<duration>"), std::string::npos);  // static presets carry none
    EXPECT_NE(text.find("<val>12.5</val>"), std::string::npos);
    EXPECT_NE(text.find("<val>42</val>"), std::string::npos);
    EXPECT_NE(text.find("<val>3</val>"), std::string::npos);
    EXPECT_NE(text.find("<r>16</r>"), std::string::npos);
    EXPECT_NE(text.find("<x>0.5</x>"), std::string::npos);
    EXPECT_NE(text.find("<val>11</val>"), std::string::npos);  // remapped for the file

    PresetParametersXML back(&context);
    ASSERT_TRUE(back.ReadText(text.data(), text.size(), false, true));
    EXPECT_EQ(back.fileVersion, 6);
    EXPECT_EQ(back.filterName, "KIV Glow");
    ASSERT_EQ(back.RecordCount(), 7u);
    EXPECT_EQ(back.FindParamRecord(0x10001)->fixedValue, 819200);
    EXPECT_EQ(back.FindParamRecord(0x10002)->fixedValue, 42);
    EXPECT_EQ(back.GetPopupValue(*back.FindParamRecord(0x10003)), 2);
    const uint8_t* c = back.FindParamRecord(0x10004)->color;
    EXPECT_EQ(c[1], 0x10);
    EXPECT_EQ(c[2], 0x20);
    EXPECT_EQ(c[3], 0x30);
    EXPECT_EQ(back.FindParamRecord(0x10005)->fixedValue, 32768000);
    EXPECT_EQ(back.FindParamRecord(0x10006)->intValue, 1);
    EXPECT_EQ(back.FindParamRecord(955)->intValue, 12);
    EXPECT_EQ(back.FindParamRecord(0x10001)->name, "Amount");
}

// Key times are written relative to the span from the first key to the last. Here that is 0.25 to
// 0.75, so the span is 0.5; the times become 0 and 1, and the duration becomes 4.0 * 0.5 = 2. The
// colour key at 0.5 lies inside the span and does not widen it.
TEST(PresetXml, AnimatedPresetNormalisesKeyTimesAndKeepsColourKeys) {
    TempFolder folder;
    const std::string path = folder.Path() + "/look.QAP";
    RecordingContext context;
    PresetParametersXML preset(&context);
    preset.filterName = "KIV Glow";
    preset.duration = 4.0;
    PresetParamRecord* amount = preset.NewRecord(1, "Amount", kPresetTypeFixed);
    amount->keyframes.resize(2);
    amount->keyframes[0].time = 0.25;
    amount->keyframes[0].value[0] = 1.5;
    amount->keyframes[1].time = 0.75;
    amount->keyframes[1].value[0] = 3.0;
    amount->extrapolation = 1;
    PresetParamRecord* tint = preset.NewRecord(2, "Tint", kPresetTypeColor);
    tint->keyframes.resize(1);
    tint->keyframes[0].time = 0.5;
    tint->keyframes[0].value[0] = 1.0;
    // Colour channels of key frames run from 0 to 1 in memory and from 0 to 255 in the file. 0.5
    // is written as 127.5, without rounding, so it reads back as exactly 0.5.
    tint->keyframes[0].value[1] = 0.5;
    tint->keyframes[0].in.temporalType = kPresetInterpBezier;
    tint->keyframes[0].out.temporalType = kPresetInterpBezier;
    tint->keyframes[0].flags = kKeyAuto;
    ASSERT_TRUE(preset.Write(path, nullptr, 0));
    // Write works out the span and leaves it in the object, so it can be checked only after the
    // call.
    EXPECT_DOUBLE_EQ(preset.span, 0.5);

    const std::string text = ReadFileBytes(path);
    EXPECT_EQ(Between(text, "<duration>", "</"), "2");
    EXPECT_EQ(Between(text, "<time>", "</"), "0");
    // Starting one character past the first time element makes the search find the second one,
    // which is the last key of Amount.
    EXPECT_EQ(Between(text, "<time>", "</", text.find("<time>") + 1), "1");
    EXPECT_EQ(Between(text, "<extrapolation>", "</"), "hold");
    EXPECT_NE(text.find("<r>255</r>"), std::string::npos);
    EXPECT_NE(text.find("<g>127.5</g>"), std::string::npos);
    EXPECT_NE(text.find("<component>RGB</component>"), std::string::npos);
    EXPECT_EQ(Between(text, "<auto>", "</"), "True");

    // Without the no-dialog flag the import options are asked for.
    PresetParametersXML back(&context);
    ASSERT_TRUE(back.Read(path, false));
    EXPECT_EQ(context.dialogs, 1);
    // The context answered false to both options. Declining to preserve the timing comes back as
    // stretch 1, and fromCurrentFrame stays 0.
    EXPECT_EQ(back.stretch, 1);
    EXPECT_EQ(back.fromCurrentFrame, 0);
    EXPECT_DOUBLE_EQ(back.duration, 2.0);
    const PresetParamRecord* a = back.FindParamRecord(1);
    ASSERT_EQ(a->keyframes.size(), 2u);
    EXPECT_EQ(a->extrapolation, 1);
    EXPECT_DOUBLE_EQ(a->keyframes[1].time, 1.0);
    EXPECT_DOUBLE_EQ(a->keyframes[1].value[0], 3.0);
    const PresetParamRecord* t = back.FindParamRecord(2);
    ASSERT_EQ(t->keyframes.size(), 1u);
    EXPECT_DOUBLE_EQ(t->keyframes[0].value[0], 1.0);
    EXPECT_DOUBLE_EQ(t->keyframes[0].value[1], 0.5);
    EXPECT_EQ(t->keyframes[0].flags, kKeyAuto);
    EXPECT_EQ(t->keyframes[0].in.temporalType, kPresetInterpBezier);

    context.cancelImport = true;
    PresetParametersXML cancelled(&context);
    // Cancelling the dialog makes the whole read fail and leaves no records, so a caller cannot
    // apply half an import by mistake.
    EXPECT_FALSE(cancelled.Read(path, false));
    EXPECT_EQ(cancelled.RecordCount(), 0u);
}

// The second object never held ID 1, so Write has to read the file already at the path and merge
// it before replacing it. The new value 20 for ID 2 wins over the old 2, and ID 1 follows behind
// it.
TEST(PresetXml, SavingOverAnExistingFileKeepsItsOtherParametersAfterTheNewOnes) {
    TempFolder folder;
    const std::string path = folder.Path() + "/look.qsp";
    PresetParametersXML first(nullptr);
    first.AddFixedValue(1, "A", 1, kPresetTypeSlider);
    first.AddFixedValue(2, "B", 2, kPresetTypeSlider);
    ASSERT_TRUE(first.Write(path, nullptr, 0));
    PresetParametersXML second(nullptr);
    second.AddFixedValue(2, "B", 20, kPresetTypeSlider);
    ASSERT_TRUE(second.Write(path, nullptr, 0));
    PresetParametersXML back(nullptr);
    ASSERT_TRUE(back.Read(path, true));
    ASSERT_EQ(back.RecordCount(), 2u);
    EXPECT_EQ(back.RecordAt(0).id, 2);
    EXPECT_EQ(back.RecordAt(0).fixedValue, 20);
    EXPECT_EQ(back.RecordAt(1).id, 1);
}

TEST(PresetXml, ReadingEdgeCases) {
    // Each row gives a text with the expected result, error type and record count. Versions below
    // 6, or no version at all, are no error but yield no records.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        int32_t errorType;
        size_t records;
    } cases[] = {
        {"not xml", "<preset version=\"6\"><header>", false, kPresetErrXmlParse, 0},
        {"no preset", "<?xml version=\"1.0\"?><other/>", false, kPresetErrNoPresetElement, 0},
        {"old version", "<preset version=\"5\"><paramlist><param><ID>1</ID></param></paramlist></preset>", true, 0, 0},
        {"no version", "<preset><paramlist><param><ID>1</ID></param></paramlist></preset>", true, 0, 0},
        {"unknown custom", "<preset version=\"6\"><paramlist><param><ID>1</ID><type>11</type><custom><odd/></custom>"
                           "</param></paramlist></preset>", true, 0, 1},
        {"huge value", "<preset version=\"6\"><paramlist><param><ID>1</ID><type>2</type><value><val>1e300</val>"
                       "</value></param></paramlist></preset>", true, 0, 1},
        // Cut short between two parameters: refused, not taken for the whole preset.
        {"cut after a param",
         "<preset version=\"6\"><header><presetname>P</presetname></header><paramlist><param><ID>1</ID>"
         "<type>2</type></param>\n",
         false, kPresetErrXmlParse, 1},
    };
    for (const Case& c : cases) {
        PresetParametersXML preset(nullptr);
        EXPECT_EQ(preset.ReadText(c.text.data(), c.text.size(), false, true), c.ok) << c.name;
        EXPECT_EQ(preset.errorType, c.errorType) << c.name;
        // The count is checked after failed reads too. The text cut after a parameter keeps the
        // one record already parsed, so callers must go by the result and not by whether records
        // exist.
        EXPECT_EQ(preset.RecordCount(), c.records) << c.name;
    }
    // A value before its type is decoded as a fixed slider.
    const std::string early =
        "<preset version=\"6\"><paramlist><param><ID>1</ID><value><val>2.5</val></value><type>1</type>"
        "</param></paramlist></preset>";
    PresetParametersXML preset(nullptr);
    ASSERT_TRUE(preset.ReadText(early.data(), early.size(), false, true));
    // The value arrives before the type, so it is decoded under the default: 2.5 * 65536 = 163840.
    // The type element that follows sets the type without decoding the value again.
    EXPECT_EQ(preset.RecordAt(0).fixedValue, 163840);
    EXPECT_EQ(preset.RecordAt(0).type, 1);

    // A key frame without interpData keeps the defaults.
    const std::string keys =
        "<preset version=\"6\"><paramlist><param><ID>1</ID><type>2</type><KeyframeList><keyframe><time>0.5</time>"
        "<value><val>3</val></value></keyframe></KeyframeList></param></paramlist></preset>";
    PresetParametersXML animated(nullptr);
    ASSERT_TRUE(animated.ReadText(keys.data(), keys.size(), true, true));
    // at() throws when the key frame is missing, so a failed parse ends the test instead of
    // reading past an empty vector.
    const PresetKeyframe& k = animated.RecordAt(0).keyframes.at(0);
    EXPECT_EQ(k.in.temporalType, kPresetInterpLinear);
    EXPECT_EQ(k.out.spatialType, kPresetInterpBezier);
    EXPECT_DOUBLE_EQ(k.in.timeHandle2, 0.16667);
    EXPECT_DOUBLE_EQ(k.value[0], 3.0);
    // With no extrapolation element the record keeps -1, which stays distinct from the 1 that
    // "hold" gives.
    EXPECT_EQ(animated.RecordAt(0).extrapolation, -1);

    // Names with markup characters survive the trip.
    PresetParametersXML named(nullptr);
    // Both the header text and the record names need escaping. A bare < or & would make the
    // document malformed, and the read below would fail.
    named.filterName = "A<B & C>";
    named.AddFixedValue(1, "x<y", 1, kPresetTypeSlider);
    const std::string text = named.WriteText(nullptr, 0);
    PresetParametersXML back(nullptr);
    ASSERT_TRUE(back.ReadText(text.data(), text.size(), false, true));
    EXPECT_EQ(back.filterName, "A<B & C>");
    EXPECT_EQ(back.RecordAt(0).name, "x<y");
}

// Write shows its message through the context by itself, with no call to ReportError, and does so
// exactly once. A caller that also reported the failure would show it twice.
TEST(PresetXml, WriteFailureIsReportedAndAnsweredFalse) {
    RecordingContext context;
    PresetParametersXML preset(&context);
    EXPECT_FALSE(preset.Write("/nonexistent-folder-kiv/x.qsp", nullptr, 0));
    ASSERT_EQ(context.messages.size(), 1u);
    EXPECT_EQ(context.messages[0], "Memory Allocation Error.");
}

// ---------------------------------------------------------------- binary

std::string Be32(uint32_t v) {
    // Puts the highest byte first, so 77 becomes 00 00 00 4D. The brace list builds the string
    // byte by byte and keeps zero bytes, which a C string would end at.
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string Be16(uint16_t v) { return std::string{char(v >> 8), char(v)}; }
// One length byte followed by the characters, with no terminator. "KIV Glow" becomes 08 and its
// eight bytes; a single length byte limits the text to 255.
std::string PStr(const std::string& s) { return std::string(1, char(s.size())) + s; }

// Compares the written file with bytes built by hand, so a change of layout shows up even if
// reader and writer change together.
TEST(PresetBinary, WritesTheDocumentedBytesAndReadsThemBack) {
    TempFolder folder;
    const std::string path = folder.Path() + "/look.qcp";
    RecordingContext context;
    // The count given here matches the three records added below and is the number written ahead
    // of the entries. The object that reads the file starts at 0 and takes its count from there.
    PresetParametersBinary preset(&context, 3);
    preset.presetName = "Current";
    preset.filterName = "KIV Glow";
    preset.AddFixedValue(0x10001, "", 0x000C8000, kPresetTypeFixed);
    // The popup is written as 11 because the context remaps 12 for saving; the binary format adds
    // no one to the index.
    preset.AddPopupValue(955, "", 12, kPresetTypePopup);
    preset.AddColorValue(0x10004, "", 0xFF102030u, kPresetTypeColor);
    preset.firstBlocks.push_back({77, {1, 2, 3}});
    ASSERT_TRUE(preset.Write(path, nullptr, 0));

    // The order is version, two names, one byte, two block lists, the count and the entries. A
    // block is an ID, a size and its bytes, and an ID of 0 ends a list, so the four zeros after
    // the block are the ends of both lists. An entry takes 20 bytes: ID, integer, two fixed values
    // and four colour bytes.
    const std::string expected = Be16(6) + PStr("Current") + PStr("KIV Glow") + std::string(1, '\0') +
                                 Be32(77) + Be32(3) + std::string("\x01\x02\x03", 3) + Be32(0) + Be32(0) +
                                 Be32(0) + Be32(0) + Be32(3) +
                                 Be32(0x10001) + Be32(0) + Be32(0xC8000) + Be32(0) + Be32(0) +
                                 Be32(955) + Be32(11) + Be32(0) + Be32(0) + Be32(0) +
                                 Be32(0x10004) + Be32(0) + Be32(0) + Be32(0) + std::string("\xFF\x10\x20\x30", 4);
    EXPECT_EQ(ReadFileBytes(path), expected);

    PresetParametersBinary back(&context, 0);
    ASSERT_TRUE(back.Read(path, true));
    EXPECT_EQ(back.fileVersion, 6);
    EXPECT_EQ(back.filterName, "KIV Glow");
    EXPECT_EQ(back.paramCount, 3);
    ASSERT_EQ(back.RecordCount(), 3u);
    EXPECT_EQ(back.FindParamRecord(0x10001)->fixedValue, 0xC8000);
    EXPECT_EQ(back.FindParamRecord(955)->intValue, 12);
    ASSERT_EQ(back.firstBlocks.size(), 1u);
    EXPECT_EQ(back.firstBlocks[0].bytes, (std::vector<uint8_t>{1, 2, 3}));

    // Written again, the file is the same byte for byte.
    const std::string again = folder.Path() + "/again.qcp";
    // The path is new, so no existing file is merged in. Equal bytes show that the blocks and the
    // remapped popup survive a full load and save.
    ASSERT_TRUE(back.Write(again, nullptr, 0));
    EXPECT_EQ(ReadFileBytes(again), expected);
    EXPECT_TRUE(context.messages.empty());
}

TEST(PresetBinary, ReadsEachVersionAndRefusesBadFiles) {
    // The explicit length 4 is needed because the colour starts with a zero byte; without it the
    // literal would count as empty and the entry would be four bytes short.
    const std::string entry = Be32(5) + Be32(1) + Be32(2) + Be32(3) + std::string("\x00\x01\x02\x03", 4);
    const std::string names = PStr("P") + PStr("KIV Glow");
    // The rows show how the layout grew: version 1 goes from the names to the count, version 3 has
    // an extra byte and one block list, and version 5 has a second list. In the version 5 row the
    // second list ends with ID 0 and size 7, so the ID alone ends it and no bytes follow.
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        int32_t errorType;
        size_t records;
        size_t first;
        size_t second;
    } cases[] = {
        {"version 1", Be16(1) + names + Be32(1) + entry, true, 0, 1, 0, 0},
        {"version 3", Be16(3) + names + "\x01" + Be32(9) + Be32(1) + "x" + Be32(0) + Be32(0) + Be32(1) + entry, true,
         0, 1, 1, 0},
        {"version 5", Be16(5) + names + std::string(1, '\0') + Be32(9) + Be32(0) + Be32(0) + Be32(0) + Be32(8) + Be32(2) + "ab" +
                          Be32(0) + Be32(7) + Be32(1) + entry,
         true, 0, 1, 1, 1},
        {"dropped entry", Be16(1) + names + Be32(2) + Be32(uint32_t(-999)) + entry, true, 0, 1, 0, 0},
        {"no entries", Be16(6) + names + std::string(1, '\0') + Be32(0) + Be32(0) + Be32(0) + Be32(0) + Be32(0), true, 0, 0, 0, 0},
        {"version 7", Be16(7) + names, false, kPresetErrNewerVersion, 0, 0, 0},
        {"truncated entry", Be16(1) + names + Be32(2) + entry + entry.substr(0, 10), false, 0, 1, 0, 0},
        {"block larger than file", Be16(3) + names + std::string(1, '\0') + Be32(9) + Be32(0x7FFFFFF0) + "abc", false, 0, 0, 0, 0},
        {"huge count", Be16(1) + names + Be32(0xFFFFFFFF) + entry, false, 0, 1, 0, 0},
        {"empty", "", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PresetParametersBinary preset(nullptr, 0);
        EXPECT_EQ(preset.ReadBytes(c.bytes.data(), int32_t(c.bytes.size())), c.ok) << c.name;
        EXPECT_EQ(preset.errorType, c.errorType) << c.name;
        // An entry with ID -999 takes up only its four ID bytes, yet counts towards the total: a
        // count of 2 then gives one record. Truncated entries and a huge count fail, but keep the
        // records read before the data ran out.
        EXPECT_EQ(preset.RecordCount(), c.records) << c.name;
        EXPECT_EQ(preset.firstBlocks.size(), c.first) << c.name;
        EXPECT_EQ(preset.secondBlocks.size(), c.second) << c.name;
    }
}

// Picks the class by the extension, ignoring case. Only the last part of the path counts, so the
// dot in "dir.x" does no harm and "dir.qsp/a" has no extension. Unknown extensions give null,
// which callers must test before using the result.
TEST(PresetFiles, TheExtensionChoosesTheFormat) {
    EXPECT_FALSE(MakePresetForFile("a.qcp", nullptr, 0)->IsXML());
    EXPECT_TRUE(MakePresetForFile("a.QSP", nullptr, 0)->IsXML());
    EXPECT_TRUE(MakePresetForFile("dir.x/a.qap", nullptr, 0)->IsXML());
    EXPECT_EQ(MakePresetForFile("a.txt", nullptr, 0), nullptr);
    EXPECT_EQ(MakePresetForFile("dir.qsp/a", nullptr, 0), nullptr);
    EXPECT_TRUE(IsAnimatedPresetName("x.QaP"));
    // Values outside the int32_t range are held at its limits and a NaN becomes 0. A plain cast
    // would be undefined behaviour for all three, and preset files can contain such numbers, as
    // the 1e300 row above shows.
    EXPECT_EQ(PresetDoubleToInt(1e300), INT32_MAX);
    EXPECT_EQ(PresetDoubleToInt(-1e300), INT32_MIN);
    EXPECT_EQ(PresetDoubleToInt(0.0 / 0.0), 0);
}

}  // namespace
}  // namespace PresetFilesTests
