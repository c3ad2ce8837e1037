/*
 * Checks the exact text that XML::DocumentWriter produces, first through a string stream and then
 * through files on disk. The string tests make one run of writer calls and compare the whole
 * output, so tabs, line breaks and tag order all count. The number test compares each result both
 * with a fixed text and with what snprintf gives. The file test works in a temporary folder of its
 * own and checks what remains on disk after a normal end, an explicit Close and an exception.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "params/XmlStreams.h"
#include "params/XmlWriter.h"

namespace XmlWriterTests {
namespace {

// Binary mode keeps the bytes as they are on disk, so line breaks compare exactly. A file that
// can't be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(XmlWriter, PreferenceDocumentExactText) {
    XML::StringOutputStream out;
    XML::DocumentWriter writer(out);
    writer.WriteDeclaration("1.0", "US-ASCII", true);
    // The tag stays open after this call so that attributes can be added; CloseStartTag must come
    // before any child element.
    writer.OpenStartTag("preference");
    writer.WriteAttribute("name", "LastFolder");
    writer.CloseStartTag();
    writer.WriteElement("url", "/home/user/presets");
    writer.EndElement();
    EXPECT_EQ(out.Text(),
              "<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone=\"yes\"?>\n"
              "<preference name=\"LastFolder\">\n"
              "\t<url>/home/user/presets</url>\n"
              "</preference>\n");
}

TEST(XmlWriter, NestedElementsValuesAndInlineForms) {
    XML::StringOutputStream out;
    XML::DocumentWriter writer(out);
    writer.WriteDeclaration("1.0", "UTF-8", false);
    writer.StartElement("preset");
    writer.StartElement("param");
    writer.WriteElement("flag", true);  // depth 2: two tabs
    writer.WriteElement("off", false);
    writer.WriteElement("ID", int32_t(-12));
    writer.WriteElement("val", 127.5, 12);
    // The first byte is a length, not a character: 4 announces the four letters of Blur, and no
    // terminating null follows them.
    const unsigned char counted[] = {4, 'B', 'l', 'u', 'r'};
    writer.WriteElement("name", counted);
    writer.WriteElement("raw", std::string("a<b&c"));  // written unchanged
    writer.OpenStartTag("value");
    writer.WriteAttribute("count", int32_t(3));
    // Passing true keeps the number on the same line as the tag. EndElement(true) is its
    // counterpart; without it the end tag would be indented inside the value.
    writer.CloseStartTag(true);
    writer.WriteInt(42);
    writer.EndElement(true);  // no tabs before the end tag
    writer.EndElement();
    writer.EndElement();
    EXPECT_EQ(writer.GetDepth(), 0);
    writer.EndElement();  // nothing open: nothing written
    EXPECT_EQ(out.Text(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
              "<preset>\n"
              "\t<param>\n"
              "\t\t<flag>True</flag>\n"
              "\t\t<off>False</off>\n"
              "\t\t<ID>-12</ID>\n"
              "\t\t<val>127.5</val>\n"
              "\t\t<name>Blur</name>\n"
              "\t\t<raw>a<b&c</raw>\n"
              "\t\t<value count=\"3\">42</value>\n"
              "\t</param>\n"
              "</preset>\n");
}

// With %g the precision counts significant digits, and the exponent form starts once the exponent
// reaches it. 1234567 has exponent 6, so precision 6 gives 1.23457e+06 while precision 10 prints
// it in full. Precision 0 counts as 1.
TEST(XmlWriter, DoubleFormatsAsPrintfG) {
    struct Case {
        double value;
        int32_t precision;
        const char* text;
    };
    const Case cases[] = {
        {0.1, 6, "0.1"},
        {1234567.0, 6, "1.23457e+06"},
        {1234567.0, 10, "1234567"},
        {0.0, 6, "0"},
        {-2.5, 6, "-2.5"},
        {0.0001, 6, "0.0001"},
        {0.00001, 6, "1e-05"},
        {1.0 / 3.0, 12, "0.333333333333"},
        {100000.0, 6, "100000"},
        {1000000.0, 6, "1e+06"},
        {2.0, 0, "2"},
        {0.1, 20, "0.10000000000000000555"},
        {1e300, 3, "1e+300"},
    };
    for (const Case& c : cases) {
        XML::StringOutputStream out;
        XML::DocumentWriter writer(out);
        writer.WriteDouble(c.value, c.precision);
        EXPECT_EQ(out.Text(), c.text) << c.value << " precision " << c.precision;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.*g", c.precision, c.value);
        EXPECT_EQ(out.Text(), expected);
    }
}

TEST(XmlWriterFile, WritesReplacesAndKeepsTheOldFileOnFailure) {
    // The process id keeps test runs that share the temporary directory apart.
    const auto folder = std::filesystem::temp_directory_path() / ("kiv_xmlwriter_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "pref.xml";
    {
        // There is no Close here: leaving the block must be enough to put the text in place.
        XML::FileOutputStream file(path.string());
        XML::DocumentWriter writer(file);
        writer.StartElement("a");
        writer.EndElement();
    }
    EXPECT_EQ(ReadFile(path), "<a>\n</a>\n");
    {
        XML::FileOutputStream file(path.string());
        file.Write("b", 1);
        file.Close();
    }
    EXPECT_EQ(ReadFile(path), "b");

    // A document abandoned by an exception leaves the old file whole.
    try {
        // This block also ends without Close, but by unwinding, so the stream has to tell the two
        // exits apart: text is kept on a normal exit and dropped here.
        XML::FileOutputStream file(path.string());
        file.Write("half", 4);
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ReadFile(path), "b");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

    try {
        // The constructor itself must throw, with the system's error number in the exception;
        // nothing is written first.
        XML::FileOutputStream file((folder / "missing" / "x.xml").string());
        FAIL() << "opened a file in a missing folder";
    } catch (const XML::FileException& error) {
        EXPECT_EQ(error.GetSystemError(), ENOENT);
    }
    try {
        XML::FileInputStream file((folder / "absent.xml").string());
        FAIL() << "opened a missing file";
    } catch (const XML::FileException& error) {
        EXPECT_EQ(error.GetSystemError(), ENOENT);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace XmlWriterTests
