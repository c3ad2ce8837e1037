#include "host/ConformFile.h"

#include <sstream>

KIV_BEGIN_DEPTH

namespace {
constexpr size_t kRestLimit = 255;
// A numbered list longer than this is not a conform file of this package.
constexpr int32_t kMaxEntries = 100000;
}  // namespace

void ReadConformLines(std::istream& in, ConformLists& lists) {
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int32_t kind = 0, id = -1;
        std::string type;
        if (!(fields >> kind >> id >> type)) continue;
        ConformEntry entry;
        entry.id = id;
        entry.type = type;
        std::string rest;
        std::getline(fields, rest);
        // The character after the type word is the separator.
        if (rest.size() > 1) entry.rest = rest.substr(1, kRestLimit);
        if (kind == 0) {
            if (id >= 0 && id < kMaxEntries) lists.numbered.assign(size_t(id) + 1, ConformEntry{});
        } else if (kind > 0) {
            if (size_t(kind) < lists.numbered.size()) lists.numbered[size_t(kind)] = entry;
        } else if (kind == -2) {
            lists.leading.push_back(entry);
        } else if (kind == -1) {
            lists.trailing.push_back(entry);
        }
    }
}

KIV_END_DEPTH
