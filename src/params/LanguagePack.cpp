// The language pack and the process-wide translation table.
#include "params/LanguagePack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "params/PresetFolders.h"
#include "params/RegistrySettings.h"

KIV_BEGIN_DEPTH

namespace {

using Units = std::vector<char16_t>;

// The position of pattern (ASCII, letters matched in any case) in
// [from, to); to when absent.
size_t FindTag(const Units& text, size_t from, size_t to, const char* pattern) {
    // The limit doubles as the answer for not found, so callers compare with the limit they
    // passed. A search started at the limit answers it again, which lets a missing tag carry
    // through the next search.
    const size_t n = std::strlen(pattern);
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (to > text.size()) to = text.size();
    for (size_t i = from; i + n <= to; ++i) {
        size_t k = 0;
        while (k < n && lower(text[i + k]) == lower(char16_t(static_cast<unsigned char>(pattern[k])))) ++k;
        if (k == n) return i;
    }
    return to;
}

// UTF-16 to UTF-8; false for a lone surrogate or more than 1024 bytes.
bool ToNarrow(const Units& text, size_t from, size_t to, std::string& out) {
    out.clear();
    for (size_t i = from; i < to; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= to || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the index
            // steps over the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        // Tested after each character, so exactly 1024 bytes still pass; a false answer leaves a
        // partial text in out.
        if (out.size() > 1024) return false;
    }
    return true;
}

void ReplaceAll(std::string& text, const char* from, const char* to) {
    const size_t n = std::strlen(from);
    // Each search restarts at the beginning, so the replacement must not contain the pattern, or
    // the loop would not end.
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, n, to);
}

// Entities, then comment spans.
void CleanText(std::string& text) {
    ReplaceAll(text, "&amp;", "&");
    ReplaceAll(text, "&gt;", ">");
    ReplaceAll(text, "&lt;", "<");
    ReplaceAll(text, "&quot;", "\"");
    ReplaceAll(text, "&apos;", "'");
    // Entities are already decoded, so a comment whose angle brackets were written as entities is
    // removed too. A span with no end stays in the text.
    for (;;) {
        const size_t open = text.find("<!--");
        if (open == std::string::npos) break;
        const size_t close = text.find("-->", open + 4);
        if (close == std::string::npos) break;
        text.erase(open, close + 3 - open);
    }
}

int32_t LanguageFromValue(const std::string& value, int32_t systemLanguage) {
    static const struct {
        const char* name;
        int32_t number;
    } kNames[] = {{"Auto", -1},   {"French", 1},   {"German", 2}, {"Italian", 3}, {"Spanish", 4},
                  {"Chinese", 5}, {"Japanese", 6}, {"Korean", 7}, {"Polish", 8},  {"Dutch", 9}};
    // The first table entry whose name occurs anywhere in the value wins, so spaces around the
    // name do no harm; an unknown value gives 0, the "en" tag.
    for (const auto& n : kNames)
        if (value.find(n.name) != std::string::npos) return n.number < 0 ? systemLanguage : n.number;
    return 0;
}

struct Table {
    std::mutex mutex;
    std::map<std::string, std::string> pairs;  // ordered by unsigned bytes
    bool loaded = false;
};

Table& TheTable() {
    static Table* table = new Table;  // lives for the process
    return *table;
}

void LoadPack(Table& table) {
    // Set before the early returns, so a missing setting or file is not tried again on each
    // lookup; ClearLanguageTable allows a new try.
    table.loaded = true;
    std::string presets;
    if (!ReadProductString("Presets", presets) || presets.empty()) return;
    const std::string path = GetPresetRoot("Qorvane Language Pack.ecs");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    std::vector<uint8_t> bytes;
    uint8_t buffer[8192];
    size_t n;
    // Stops at 64 MiB; what lies beyond is not parsed.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bytes.size() < (64u << 20))
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    // emplace keeps the first text when a key occurs twice.
    for (auto& [key, text] : ParseLanguagePack(bytes.data(), bytes.size(), SystemLanguageNumber()))
        table.pairs.emplace(std::move(key), std::move(text));
}

}  // namespace

int32_t SystemLanguageNumber() {
    const char* value = nullptr;
    // The first variable that is set and not empty decides alone: LC_ALL of "C" with LANG of
    // "de_DE" gives 0, not 2.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if ((value = std::getenv(name)) && *value) break;
    if (!value) return 0;
    static const struct {
        const char* prefix;
        int32_t number;
    } kLanguages[] = {{"zh", 5}, {"de", 2}, {"es", 4}, {"fr", 1}, {"it", 3},
                      {"ja", 6}, {"ko", 7}, {"nl", 9}, {"pl", 8}};
    for (const auto& l : kLanguages)
        if (std::strncmp(value, l.prefix, 2) == 0) return l.number;
    return 0;
}

std::vector<std::pair<std::string, std::string>> ParseLanguagePack(const uint8_t* bytes, size_t size,
                                                                   int32_t systemLanguage) {
    std::vector<std::pair<std::string, std::string>> out;
    Units text(size / 2);
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // A big-endian file starts with the bytes FE FF, which read low byte first give 0xFFFE, so the
    // units are swapped.
    if (!text.empty() && text[0] == 0xFFFE)
        for (char16_t& c : text) c = char16_t((c >> 8) | (c << 8));
    const size_t end = text.size();
    const size_t header = FindTag(text, 0, end, "<?xml");
    if (header == end) return out;
    const size_t settings = FindTag(text, header, end, "<settings>");
    const size_t settingsEnd = FindTag(text, settings, end, "</settings>");
    if (settings == end || settingsEnd == end) return out;

    int32_t language = 0;
    const size_t langOpen = FindTag(text, settings, settingsEnd, "<language>");
    if (langOpen != settingsEnd) {
        const size_t valueStart = langOpen + 10;
        const size_t langClose = FindTag(text, valueStart, settingsEnd, "</language>");
        std::string value;
        // Without a closing tag the value runs to the end of the settings; when it cannot be
        // converted the language stays 0.
        if (ToNarrow(text, valueStart, langClose, value)) language = LanguageFromValue(value, systemLanguage);
    }
    // Indexed by the language number, so the order must match kNames and kLanguages, and
    // systemLanguage must lie in 0 to 9.
    static const char* const kTags[] = {"en", "fr", "de", "it", "es", "zh", "ja", "ko", "pl", "nl"};
    const std::string open = std::string("<") + kTags[language] + ">";
    const std::string close = std::string("</") + kTags[language] + ">";

    const size_t strings = FindTag(text, settingsEnd, end, "<STRINGS>");
    const size_t stringsEnd = FindTag(text, strings, end, "</STRINGS>");
    for (size_t at = strings; at < stringsEnd;) {
        const size_t entry = FindTag(text, at, stringsEnd, "<E>");
        if (entry == stringsEnd) break;
        const size_t entryEnd = FindTag(text, entry + 3, stringsEnd, "</E>");
        if (entryEnd == entry + 3) break;  // an empty entry ends the list
        // Moved on before the checks below, so that a continue goes to the next entry; an entry
        // without its end tag is the last one.
        at = entryEnd == stringsEnd ? stringsEnd : entryEnd + 4;
        const size_t key = FindTag(text, entry + 3, entryEnd, "<KEY>");
        const size_t keyEnd = FindTag(text, key, entryEnd, "</KEY>");
        if (key == entryEnd || keyEnd == entryEnd) continue;
        const size_t tr = FindTag(text, keyEnd + 6, entryEnd, open.c_str());
        const size_t trEnd = FindTag(text, tr, entryEnd, close.c_str());
        if (tr == entryEnd || trEnd == entryEnd) continue;
        std::string k, t;
        if (!ToNarrow(text, key + 5, keyEnd, k) || !ToNarrow(text, tr + open.size(), trEnd, t)) continue;
        CleanText(k);
        CleanText(t);
        // Tested after cleaning, since a text may consist of nothing but a comment.
        if (k.empty() || t.empty()) continue;
        out.emplace_back(std::move(k), std::move(t));
    }
    return out;
}

const std::string& LookupLanguageString(int32_t length, const char* characters) {
    Table& table = TheTable();
    // The lock is held while the pack loads and is not recursive, so nothing called from LoadPack
    // may look up a string.
    std::lock_guard<std::mutex> lock(table.mutex);
    if (!table.loaded) LoadPack(table);
    std::string key(characters ? characters : "", characters && length > 0 ? size_t(length) : 0);
    auto it = table.pairs.find(key);
    // A text without a translation is stored as its own, so that the returned reference has an
    // owner. Map nodes do not move on later inserts, so the reference stays valid after the lock
    // is released, until ClearLanguageTable.
    if (it == table.pairs.end()) it = table.pairs.emplace(key, key).first;
    return it->second;
}

const std::string& TranslateString(const std::string& text) {
    return LookupLanguageString(int32_t(text.size()), text.data());
}

// Destroys the strings, so references handed out earlier must no longer be used; the next lookup
// loads the pack again.
void ClearLanguageTable() {
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.pairs.clear();
    table.loaded = false;
}

KIV_END_DEPTH
