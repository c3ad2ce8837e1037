// Fuzz target: the spline mask read from a preset.  The first byte chooses
// the file version the preset claims (the version decides how the count is
// found); the rest is an XML preset document.  The mask must stay within
// its 40 points, and a mask that was read must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/FuzzSplineMask.h"

using kivfuzz::FuzzSplineMask;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    FuzzSplineMask mask;
    if (!kivfuzz::ReadFuzzedSplineMask(data + 1, size - 1, data[0], mask)) return 0;
    const int32_t count = mask.GetPointCount();

    PresetParametersXML out(nullptr);
    WriteSplineMaskPreset(&mask, &out);
    FuzzSplineMask back;
    back.Reset(false);
    ReadSplineMaskPreset(&back, &out);
    if (back.GetPointCount() != count) std::abort();
    return 0;
}
