// Fuzz target: binary preset files.  A body that reads is written again and
// must read back to the same records and blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "XPlatform/Toolbox/Handles.h"
#include "params/PresetParameters.h"
#include "params/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    PresetParametersBinary preset(nullptr, 0);
    try {
        if (!preset.ReadBytes(data, int32_t(size))) return 0;
    } catch (int32_t) {
        return 0;  // out of memory
    }
    Handle handle = nullptr;
    {
        StreamOutHandle<BigEndian> out(&handle, 8192);
        if (preset.WriteBody(out, nullptr, 0) != 0) std::abort();
    }
    PresetParametersBinary back(nullptr, 0);
    const bool ok = back.ReadBytes(handle->data, GetHandleSize(handle));
    DisposeHandle(handle);
    if (!ok || back.RecordCount() != preset.RecordCount() || back.firstBlocks.size() != preset.firstBlocks.size() ||
        back.secondBlocks.size() != preset.secondBlocks.size())
        std::abort();
    for (size_t i = 0; i < preset.RecordCount(); ++i)
        if (back.RecordAt(i).id != preset.RecordAt(i).id || back.RecordAt(i).intValue != preset.RecordAt(i).intValue ||
            back.RecordAt(i).fixedValue2 != preset.RecordAt(i).fixedValue2)
            std::abort();
    return 0;
}
