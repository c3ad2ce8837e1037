// The language pack: translations of the English texts shown to users.
//
// The pack is the file "Qorvane Language Pack.ecs" in the presets root
// folder: UTF-16 text (little-endian; big-endian when it starts with the
// swapped byte-order mark) in a small XML-like grammar:
//
//   <?xml ...?> <settings> <language>German</language> </settings>
//   <STRINGS> <E> <KEY>Render</KEY> <de>Rendern</de> </E> ... </STRINGS>
//
// It is read once per process, on the first lookup.  A text the table does
// not know is its own translation.  The table is guarded by a mutex, and the
// strings it hands out stay valid until the table is cleared.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Language numbers: 0 English, 1 French, 2 German, 3 Italian, 4 Spanish,
// 5 Chinese, 6 Japanese, 7 Korean, 8 Polish, 9 Dutch.
// The language of the user's interface (from LC_ALL, LC_MESSAGES or LANG).
int32_t SystemLanguageNumber();

// Parses a pack; the pairs (English key, translation in UTF-8) in file order,
// without the entries that are skipped.  systemLanguage serves "Automatic".
std::vector<std::pair<std::string, std::string>> ParseLanguagePack(const uint8_t* bytes, size_t size,
                                                                   int32_t systemLanguage);

// The translation of text (loading the pack on first use).
const std::string& TranslateString(const std::string& text);
const std::string& LookupLanguageString(int32_t length, const char* characters);
// Frees the table; the next lookup loads the pack again.
void ClearLanguageTable();

KIV_END_DEPTH
