// The XML preference file.
#include "params/XmlPreference.h"

#include <sys/stat.h>

#include <cstring>

#include "params/XmlReader.h"
#include "params/XmlStreams.h"
#include "params/XmlWriter.h"
#include "platform/Folders.h"

// Stores one key with its text in a small XML file and looks it up again. Reading hands a
// PreferenceSearch as the base pointer through two nested handlers: ReadPreference matches the
// name attribute, then ReadUrl collects the text, which is unescaped once the parse is over.
// Writing escapes both strings on the way out.
KIV_BEGIN_DEPTH

namespace {

struct PreferenceSearch {
    const std::string* key;
    bool found = false;
    std::string text;
};

void ReadUrl(XML::ElementRef& element, void* base) {
    auto& search = *static_cast<PreferenceSearch*>(base);
    char text[1024];
    // At most 1023 bytes and no closing zero, so the count must set the string's length.
    const int32_t n = element.ReadData(text, sizeof text);
    search.text.assign(text, size_t(n > 0 ? n : 0));
}

void ReadPreference(XML::ElementRef& element, void* base) {
    auto& search = *static_cast<PreferenceSearch*>(base);
    const char* name = element.GetAttribute("name", nullptr);
    // Returning without reading is enough: the parser skips an element whose handler consumed
    // nothing.
    if (!name || *search.key != name) return;
    // Set before the url is read, so a matching element without one counts as found with empty
    // text.
    search.found = true;
    XML::HandlerEntry h[2] = {};
    InitXMLElementHandler(&h[0], "url", ReadUrl, base);
    ParseXMLElements(element, h, base);
}

// Characters that would end the text or the attribute early.
std::string Escape(const std::string& text) {
    // Each source character is looked at once, so the "&" of an added entity is not escaped again:
    // "a<b" gives "a&lt;b".
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

bool GetPreferencesFilePath(std::string& out) {
    out = kivplat::WindowsFolder() + "/Qorvane NUX XML.ini";
    struct stat st {};
    return ::stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ReadXMLPreference(const std::string& key, std::string& out, bool& found) {
    out.clear();
    found = false;
    std::string path;
    if (!GetPreferencesFilePath(path)) return;
    PreferenceSearch search;
    search.key = &key;
    try {
        XML::FileInputStream in(path);
        XML::DocumentReader reader(in);
        XML::HandlerEntry h[2] = {};
        InitXMLElementHandler(&h[0], "preference", ReadPreference, &search);
        reader.Process(h, &search);
    } catch (const XML::ParseException&) {
        // What was read before the fault stands.
    } catch (const XML::FileException&) {
        return;
    }
    found = search.found;
    if (found) {
        // The 1023-byte limit has already been applied to the escaped form, where one "&" takes
        // five bytes.
        UnescapeXmlEntities(search.text);
        out = search.text;
    }
}

void WriteXMLPreference(const std::string& key, const std::string& value) {
    std::string path;
    // The result is ignored, since the path is filled in even when no file exists yet.
    GetPreferencesFilePath(path);
    XML::FileOutputStream out(path);
    XML::DocumentWriter writer(out);
    writer.WriteDeclaration("1.0", "US-ASCII", true);
    const std::string name = Escape(key);
    writer.OpenStartTag("preference");
    writer.WriteAttribute("name", name.c_str());
    writer.CloseStartTag();
    writer.WriteElement("url", Escape(value));
    writer.EndElement();
    out.Close();
}

KIV_END_DEPTH
