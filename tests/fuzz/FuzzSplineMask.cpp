// Fuzz target: the spline mask read from a preset.  The first byte chooses
// the file version the preset claims (the version decides how the count is
// found); the rest is an XML preset document.  The mask must stay within
// its 40 points, and a mask that was read must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/chooser/SplineMaskData.h"
#include "params/PresetParameters.h"

namespace {

class Mask : public SplineMaskData {
public:
    bool CommitSplineEdits() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    PresetParametersXML preset(nullptr);
    try {
        if (!preset.ReadText(data + 1, size - 1, false, true)) return 0;
    } catch (int32_t) {
        return 0;  // out of memory
    }
    preset.fileVersion = int16_t(data[0] % 8);
    Mask mask;
    mask.Reset(false);
    ReadSplineMaskPreset(&mask, &preset);
    const int32_t count = mask.GetPointCount();
    if (count < 0 || count > kSplineMaxPoints) std::abort();

    PresetParametersXML out(nullptr);
    WriteSplineMaskPreset(&mask, &out);
    Mask back;
    back.Reset(false);
    ReadSplineMaskPreset(&back, &out);
    if (back.GetPointCount() != count) std::abort();
    return 0;
}
