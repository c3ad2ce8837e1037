// The lines of a conform file: kind, new parameter id, type word and the
// rest of the line, separated by white space.  Read from outside data, so
// every line is bounded and a malformed line is skipped.
#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// One line of a conform file.
struct ConformEntry {
    int32_t id = -1;    // new parameter id, -1 for an empty entry
    std::string type;   // "double", "bool", "uint", "sint", "color", "point", "ignore"
    std::string rest;   // the rest of the line (at most 255 characters), kept unused
};

// The three entry lists of a conform file.
struct ConformLists {
    std::vector<ConformEntry> leading;   // kind -2
    std::vector<ConformEntry> numbered;  // kind n > 0, sized by the kind-0 line
    std::vector<ConformEntry> trailing;  // kind -1
};

// Reads conform lines from a stream into lists: a kind-0 line sizes the
// numbered list to id + 1 empty entries; a numbered line outside the list is
// ignored; leading and trailing lines are appended in order.  A line that
// does not read as kind, id and type is skipped; the rest of a line keeps at
// most 255 characters.
void ReadConformLines(std::istream& in, ConformLists& lists);

KIV_END_DEPTH
