#include "resources/StringListResources.h"

namespace kivres {

namespace {

// List 424: miscellaneous texts.  Entry 1 titles every message box; entry 86
// titles the watch-folder browser.  Entries no caller uses stay empty.
constexpr std::string_view kMiscTexts[86] = {
    "Kivara", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {},       {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {},       {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {},       {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, "Choose Watch Folder",
};

constexpr StringListSource kLists[] = {
    {424, kMiscTexts, sizeof kMiscTexts / sizeof kMiscTexts[0]},
};

}  // namespace

// Lists are added here as "{ id, texts, count }" rows next to the arrays of
// their texts.
const StringListSource* StringLists(size_t& count) {
    count = sizeof kLists / sizeof kLists[0];
    return kLists;
}

}  // namespace kivres
