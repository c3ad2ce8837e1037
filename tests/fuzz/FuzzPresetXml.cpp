// Fuzz target: XML preset files.  The first byte chooses a static or an
// animated file; a document that reads is written again and must read back
// with the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "params/PresetParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool animated = (data[0] & 1) != 0;
    PresetParametersXML preset(nullptr);
    try {
        if (!preset.ReadText(data + 1, size - 1, animated, true)) return 0;
    } catch (int32_t) {
        return 0;  // out of memory
    }
    const std::string text = preset.WriteText(nullptr, 0);
    PresetParametersXML back(nullptr);
    if (!back.ReadText(text.data(), text.size(), animated, true)) std::abort();
    if (back.RecordCount() != preset.RecordCount()) std::abort();
    for (size_t i = 0; i < preset.RecordCount(); ++i) {
        if (back.RecordAt(i).id != preset.RecordAt(i).id) std::abort();
        if (back.RecordAt(i).keyframes.size() != (animated ? preset.RecordAt(i).keyframes.size() : 0)) std::abort();
    }
    return 0;
}
