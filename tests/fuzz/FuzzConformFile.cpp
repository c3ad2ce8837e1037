// Fuzz target: the conform-file reader with arbitrary text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "host/ConformFile.h"

// The bytes become one in-memory stream, embedded zeros included, and a numbered entry whose rest
// is longer than 255 characters traps the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KIV_DEPTH_NS::ConformLists lists;
    KIV_DEPTH_NS::ReadConformLines(in, lists);
    for (const auto& e : lists.numbered)
        if (e.rest.size() > 255) __builtin_trap();
    return 0;
}
