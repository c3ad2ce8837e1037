// Output of the kiv commands: aligned text columns for people, and the JSON
// forms of the host's typed values.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ruv2host {
struct TypedValue;
}

namespace kiv {

// Rows of text cells printed in columns two spaces apart; the first row is
// the heading.  Widths count characters, not bytes; the last column is not
// padded.
class TextTable {
public:
    explicit TextTable(std::vector<std::string> heading);
    void AddRow(std::vector<std::string> cells);
    void Print(std::FILE* out) const;

private:
    std::vector<std::vector<std::string>> fRows;
};

// A typed value as JSON: Booleans as true/false, integers and doubles as
// numbers, texts and UIDs as strings, data as {"size": n, "hex": "..."}.
nlohmann::json ValueJson(const ruv2host::TypedValue& value);

// Writes the document indented by two, with a final new line.
void PrintJson(std::FILE* out, const nlohmann::json& document);

}  // namespace kiv
