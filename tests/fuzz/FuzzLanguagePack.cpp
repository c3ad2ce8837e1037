// Fuzz target: the language pack parser.  Every pair it answers has a key
// and a translation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "params/LanguagePack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (const auto& [key, text] : ParseLanguagePack(data, size, 2))
        if (key.empty() || text.empty() || key.size() > 1024 || text.size() > 1024) std::abort();
    return 0;
}
