// Yes/no user preferences, one small XML file per key in the user's
// application-data folder (kivplat::LocalAppDataFolder):
//
//   KIV7Pref_<key>.xml:
//   <?xml version="1.0" encoding="UTF-8"?>\n<dict>\n\t<key> KEY </key>\n\t< YES />\n</dict>\0
//
// A missing file reads as YES and is created with YES; an empty or unreadable
// file reads as YES; any other text reads as YES only when its value token is
// exactly "YES".  Neither operation reports failure to the caller.
#pragma once
#include <string>

// The template the files are written from and read back with: the key, then
// the value ("YES" or "NO").
inline constexpr char kXmlPreferenceTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dict>\n\t<key> %s </key>\n\t< %s />\n</dict>";

// "KIV7Pref_" + key + ".xml"
std::string XmlPreferenceFileName(const std::string& key);
// The file's full path; "" when the application-data folder is not available.
std::string XmlPreferencePath(const std::string& key);

bool ReadXmlPreference(const std::string& key);

// Stores value and answers the value stored before (YES when there was no
// file, which is then created first).
bool WriteXmlPreference(const std::string& key, bool value);
