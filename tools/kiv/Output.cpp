/*
 * Formats results for a stdio stream, as aligned columns for people or as JSON for programs. A
 * table keeps its rows until Print, because a column's width is known only when the last row is
 * in. ValueJson converts one value for a caller's document, which PrintJson then writes out.
 */
#include "tools/kiv/Output.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "acf/ACFIds.h"
#include "hostemu/Attributes.h"

namespace kiv {

namespace {

// Characters of a UTF-8 text (continuation bytes do not count).
size_t DisplayWidth(const std::string& text) {
    // "é" is stored as 0xC3 0xA9; the second byte masks to 0x80 and is skipped, so the width is 1.
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

}  // namespace

TextTable::TextTable(std::vector<std::string> heading) { fRows.push_back(std::move(heading)); }

void TextTable::AddRow(std::vector<std::string> cells) { fRows.push_back(std::move(cells)); }

void TextTable::Print(std::FILE* out) const {
    std::vector<size_t> widths;
    for (const auto& row : fRows) {
        // Rows may differ in length: the widths grow to the longest row, and a shorter row simply
        // ends early.
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    for (const auto& row : fRows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // The subtraction cannot wrap, since the first pass made widths[c] at least this wide.
            // Three characters in a column of width 5 get 4 spaces.
            if (c + 1 < row.size()) line.append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += '\n';
        std::fputs(line.c_str(), out);
    }
}

nlohmann::json ValueJson(const ruv2host::TypedValue& value) {
    // Each reading is tested for presence, not for its value, so false and 0 are still returned.
    if (auto b = value.Bool()) return *b;
    if (auto i = value.Int32()) return *i;
    if (auto d = value.Double()) return *d;
    if (auto u = value.Uid()) return acf::ToString(*u);
    if (auto t = value.Text16()) return ruv2host::Utf16ToUtf8(*t);
    if (auto t = value.Text8()) return *t;
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : value.bytes) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return nlohmann::json{{"size", value.bytes.size()}, {"hex", hex}};
}

void PrintJson(std::FILE* out, const nlohmann::json& document) {
    // Texts from the plug-in that are not valid UTF-8 are shown with U+FFFD
    // rather than failing the whole listing.
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
}

}  // namespace kiv
