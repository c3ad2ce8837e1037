#include "resources/StringListResources.h"

namespace kivres {

// No string list of the resources is used yet; lists are added here as
// "{ id, texts, count }" rows next to the arrays of their texts.
const StringListSource* StringLists(size_t& count) {
    count = 0;
    return nullptr;
}

}  // namespace kivres
