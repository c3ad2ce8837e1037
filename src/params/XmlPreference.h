// The XML preference file "Qorvane NUX XML.ini" in the application-data
// folder: one `preference` element named by its key, holding a `url` text
// (the watch folder of the external media input lives there).
#pragma once
#include <string>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// The file's path; true when the file exists.
bool GetPreferencesFilePath(std::string& out);
// The value of the key: found is true and out holds the text (at most 1023
// characters) when the file has a `preference` element of that name.  A
// missing file, or a malformed one past what was read, gives not found.
void ReadXMLPreference(const std::string& key, std::string& out, bool& found);
// Writes the file anew with this one key and value.  Throws
// XML::FileException when the file cannot be written.
void WriteXMLPreference(const std::string& key, const std::string& value);

KIV_END_DEPTH
