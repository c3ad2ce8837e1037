// The XML preference file.
#include <gtest/gtest.h>

#include <string>

#include "params/XmlPreference.h"
#include "shell/tables/TempEnvironment.h"

namespace XmlPreferenceTests {
namespace {

TEST(XmlPreference, WritesOneKeyAndReadsItBack) {
    kivtest::TempFolder temp;
    // Points the data folder into the temporary one, so the test does not touch the user's real
    // preferences. It must be set before the path is asked for.
    kivtest::ScopedEnv data{"XDG_DATA_HOME", temp.Path()};
    std::string path, text;
    // Starts as true, so a missing preference has to clear it.
    bool found = true;
    // The path is filled in although the answer is false, because no such file exists yet.
    EXPECT_FALSE(GetPreferencesFilePath(path));
    EXPECT_EQ(path, temp.Path() + "/kiv/Qorvane NUX XML.ini");
    ReadXMLPreference("watchfolder", text, found);
    EXPECT_FALSE(found);

    WriteXMLPreference("watchfolder", "/media/In & Out");
    EXPECT_EQ(kivtest::ReadFileBytes(path),
              "<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone=\"yes\"?>\n<preference name=\"watchfolder\">\n"
              "\t<url>/media/In &amp; Out</url>\n</preference>\n");
    ReadXMLPreference("watchfolder", text, found);
    EXPECT_TRUE(found);
    // The ampersand is escaped in the file and comes back as it was.
    EXPECT_EQ(text, "/media/In & Out");
    ReadXMLPreference("other", text, found);
    EXPECT_FALSE(found);
    // Not finding a name also empties the text left by the previous read.
    EXPECT_EQ(text, "");

    // No name attribute: not found.  A fault after the element keeps it.
    kivtest::WriteFileBytes(path, "<preference><url>x</url></preference>");
    ReadXMLPreference("watchfolder", text, found);
    EXPECT_FALSE(found);
    kivtest::WriteFileBytes(path, "<preference name=\"k\"><url>/in</url></preference><broken");
    ReadXMLPreference("k", text, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(text, "/in");
}

}  // namespace
}  // namespace XmlPreferenceTests
