// Fuzz target: a spline mask read from a preset and drawn as the pixel
// chooser's region.  The first byte chooses the file version the preset
// claims, the second the feather (its low 7 bits, pixels) and the inversion
// (its top bit); the rest is an XML preset document.  The points, whatever
// numbers they hold, go through the key frame into the vector engine's
// outline, rasterizer and distances; every weight must stay within 0..1024.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "imaging/chooser/PixelChooser.h"
#include "imaging/chooser/ShapeMask.h"
#include "params/HostFake.h"
#include "tests/fuzz/FuzzSplineMask.h"

namespace {

constexpr int32_t kSize = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    kivfuzz::FuzzSplineMask mask;
    if (!kivfuzz::ReadFuzzedSplineMask(data + 2, size - 2, data[0], mask)) return 0;
    const int32_t count = mask.GetPointCount();

    // The points as the chooser's key frame holds them, the region at rest.
    static FakeHost host;
    KeyFrame kf(7, &host);
    kf.SetValue(kSplineCountId, uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const SplinePoint& p = mask.GetPoint(i);
        const int32_t id = SplineCentreId(i);
        const double v[6] = {p.cx, p.cy, p.nx, p.ny, p.px, p.py};
        for (int32_t k = 0; k < 6; ++k) kf.SetFloat(id + k, float(v[k]));
    }
    kf.SetFloat(694, 0.0f);
    kf.SetFloat(695, 0.0f);
    kf.SetFloat(696, 1.0f);
    kf.SetFloat(697, 0.0f);
    PixelChooserSettings settings;
    settings.softness = float(data[1] & 0x7F);
    settings.invert = (data[1] & 0x80) != 0;
    try {
        BuildShapeMask(settings.shape, kf, kSize, kSize, 1.0f);
    } catch (const std::bad_alloc&) {
        return 0;  // an outline too large for memory is refused, not drawn
    }
    std::vector<int32_t> row(kSize);
    for (int32_t y = 0; y < kSize; ++y) {
        RenderShapeMaskRow(y, kSize, row.data(), settings);
        for (const int32_t w : row)
            if (w < 0 || w > 1024) std::abort();
    }
    return 0;
}
