// The spline mask of a fuzzed preset, shared by the fuzz targets that read
// one: the preset document is read (claiming the given file version) and
// its spline mask taken from it; the mask must stay within its 40 points.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/chooser/SplineMaskData.h"
#include "params/PresetParameters.h"

namespace kivfuzz {

class FuzzSplineMask : public SplineMaskData {
public:
    bool CommitSplineEdits() override { return false; }
};

// False when the document does not read as a preset (or memory runs out).
inline bool ReadFuzzedSplineMask(const uint8_t* xml, size_t size, uint8_t version, FuzzSplineMask& mask) {
    PresetParametersXML preset(nullptr);
    try {
        if (!preset.ReadText(xml, size, false, true)) return false;
    } catch (int32_t) {
        return false;  // out of memory
    }
    preset.fileVersion = int16_t(version % 8);
    mask.Reset(false);
    ReadSplineMaskPreset(&mask, &preset);
    const int32_t count = mask.GetPointCount();
    if (count < 0 || count > kSplineMaxPoints) std::abort();
    return true;
}

}  // namespace kivfuzz
