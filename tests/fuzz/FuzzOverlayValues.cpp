// Fuzz target: the values of custom controls and overlays read from project
// data — the spline curve's and the colour gradient's stored bytes (then
// rebuilt, sampled and edited), the curve's preset XML and the spline
// editor's stored selection.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/OverlayComponent.h"
#include "shell/controls/ColorGradientData.h"
#include "shell/controls/SplineCurveData.h"

// The first byte modulo 4 picks one decoder and the remaining bytes feed it; empty input takes
// case 0 with no body. Results are not compared with anything, so a run fails only by crashing or
// by a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace KIV_DEPTH_NS;
    const uint8_t selector = size > 0 ? data[0] : 0;
    const uint8_t* body = size > 0 ? data + 1 : data;
    const size_t n = size > 0 ? size - 1 : 0;
    switch (selector % 4) {
    case 0: {
        SplineCurveValue v;
        std::memset(&v, 0, sizeof v);
        // A body shorter than the stored size skips unflattening and overlays the zeroed value, so
        // the fields it doesn't reach stay zero.
        if (n >= kSplineCurveSize) UnflattenCurve(body, kSplineCurveSize, v);
        else std::memcpy(&v, body, n);
        RebuildCurveTable(v);
        const int32_t x = n > 0 ? body[0] : 0, y = n > 1 ? body[1] : 0;
        const CurveHit hit = HitTestCurve(v, x, y);
        // The sign of kind separates the two edits: negative drags the point, positive drags a
        // handle, and zero does neither.
        if (hit.index >= 0 && hit.kind < 0) MoveCurvePoint(v, x + 3, y - 3, hit.index);
        if (hit.index >= 0 && hit.kind > 0) MoveCurveHandle(v, x, y, hit.index, hit.kind);
        InsertCurvePoint(v, x, y);
        RebuildCurveTable(v);
        // With x = 10 and y = 20 the segment runs from (-90, 20) to (310, -30).
        int32_t p0[2] = {x - 100, y}, p1[2] = {x + 300, y - 50};
        ClipCurveSegment(p0, p1);
        break;
    }
    case 1: {
        ColorGradientValue v;
        std::memset(&v, 0, sizeof v);
        if (n >= kColorGradientSize) UnflattenGradient(body, kColorGradientSize, v);
        else std::memcpy(&v, body, n);
        // The step is exact in binary, so this takes 13 samples, including both ends and positions
        // outside 0 to 1.
        for (float x = -0.25f; x <= 1.25f; x += 0.125f) (void)GradientColorAt(v, x);
        AddGradientStop(v, GradientColor{1, 0, 0, 1}, 0.5f, true);
        // The index is a raw byte, 0 to 255, not limited to the stops present.
        MoveGradientStop(v, n > 0 ? body[0] : 0, 0.25f);
        DeleteGradientStop(v, n > 1 ? body[1] : 0);
        ReverseGradient(v);
        ColorGradientValue out;
        ColorGradientValue other;
        std::memset(&other, 0, sizeof other);
        SetGradientPreset(other, 1);
        InterpolateGradients(v, other, 0.5f, out);
        (void)CompareGradients(v, out);
        break;
    }
    case 2: {
        SplineCurveValue v;
        int32_t id = 0;
        CurveFromXml(std::string(reinterpret_cast<const char*>(body), n), v, id);
        break;
    }
    // Selector 3 lands here; the first body byte is both block data and the last argument.
    default: (void)DecodeSelectionBlock(body, n, n > 0 ? body[0] : 40); break;
    }
    return 0;
}
