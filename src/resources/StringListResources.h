// The string lists compiled into the plug-in's resources ("STR#" by id).
// The error-message list 420 and the effect-name list 450 are not among them:
// they live in memory (shell/tables/StringTables.h).
#pragma once
#include <cstddef>
#include <string_view>

namespace kivres {

struct StringListSource {
    int id;
    const std::string_view* strings;
    size_t count;
};

// Every list of the plug-in's resources.
const StringListSource* StringLists(size_t& count);

}  // namespace kivres
