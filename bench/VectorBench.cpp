// The vector engine's fill beside FreeType's smooth rasterizer on the same
// outlines (a star of N lines and a circle of N quadratic pieces spanning a
// 1920x1080 frame, opaque colour composited into BGRA), and the pixel
// chooser's drawn "Custom" region over a 1080p frame on one thread and on
// the band renderer's pool; the same circle filled with gradients and a
// bitmap.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "imaging/chooser/PixelChooser.h"
#include "imaging/chooser/ShapeMask.h"
#include "imaging/chooser/SplineMaskData.h"
#include "vector/EdgeList.h"
#include "vector/Rasterizer.h"
#include "vector/SampledTextures.h"
#include "vector/Texture.h"
#include "vector/VectorPath.h"
#include "vector/VectorShape.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr uint32_t kColor = 0xFFE04010u;

struct Outline {
    std::vector<double> x, y;
    std::vector<bool> off;  // off-curve (quadratic control) points
};

// kind 0: a star of n lines (n even), 1: a circle of n quadratic pieces.
Outline MakeOutline(int32_t n, int32_t kind) {
    Outline o;
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;
    for (int32_t i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * (i + 0.37) / n;
        double r;
        if (kind == 0) r = (i & 1) ? 200.0 : 539.0;
        else r = 530.0 / std::cos(M_PI / n);
        o.x.push_back(cx + r * std::cos(a) * (kind == 0 ? 1.7 : 1.0));
        o.y.push_back(cy + r * std::sin(a));
        o.off.push_back(kind == 1);
    }
    return o;
}

ContourBlock* PackOutline(const Outline& o) {
    VectorPath path;
    PathContour& c = path.MoveTo(DoubleToFixed(o.x[0]), DoubleToFixed(o.y[0]), o.off[0]);
    for (size_t i = 1; i < o.x.size(); ++i) {
        if (o.off[i]) c.OffCurveTo(DoubleToFixed(o.x[i]), DoubleToFixed(o.y[i]));
        else c.LineTo(DoubleToFixed(o.x[i]), DoubleToFixed(o.y[i]));
    }
    return path.Pack();
}

void BM_VectorFillSolid(benchmark::State& state) {
    const Outline o = MakeOutline(int32_t(state.range(0)), int32_t(state.range(1)));
    ContourBlock* block = PackOutline(o);
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight, 0xFF000000u);
    const RasterTarget target{frame.data(), kWidth * 4, MakeRect(0, 0, int16_t(kHeight), int16_t(kWidth)), 1};
    for (auto _ : state) {
        EdgeList edges(block->Data(), nullptr, 0);
        CRasterizer r(edges, 0);
        r.FillSolid(target, 0, kColor, 0, 0);
        benchmark::ClobberMemory();
    }
    ReleaseContourBlock(block);
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_VectorFillSolid)
    ->ArgsProduct({{16, 256, 4096}, {0, 1}})
    ->ArgNames({"N", "curve"})
    ->Unit(benchmark::kMillisecond);

// The circle of 256 quadratic pieces filled with a texture: kind 0 a linear
// gradient, 1 the revolving gradient (adaptive sampling near its centre and
// seam), 2 a 256 x 256 bitmap tiled at its own size, 3 the same bitmap
// shown at half size (supersampled).
void BM_VectorFillTexture(benchmark::State& state) {
    const int32_t kind = int32_t(state.range(0));
    const Outline o = MakeOutline(256, 1);
    ContourBlock* block = PackOutline(o);
    VectorShape shape(block);
    ReleaseContourBlock(block);
    const std::vector<ColorStop> stops = {{0, 0x20000000, 0xFF102030u}, {0x40000000, 0, 0xFFF0E0D0u}};
    std::vector<uint32_t> tile(256 * 256);
    for (size_t i = 0; i < tile.size(); ++i) tile[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    DirectBitmap bitmap(MakeRect(0, 0, 256, 256), 256 * 4, tile.data());
    Mapping half;
    ScaleMapping(half, 0x8000, 0x8000, 0, 0);
    switch (kind) {
    case 0:
        shape.SetGradient(std::make_unique<GradientRecord>(
            GradientRecord::Linear(0, 0, kWidth << 16, 40000, Mapping{}, stops)));
        break;
    case 1:
        shape.SetGradient(std::make_unique<GradientRecord>(
            GradientRecord::WithStops(kGradientRevolve, {(kWidth / 2) << 16, (kHeight / 2) << 16, 0}, stops)));
        break;
    default:
        shape.SetTexture(&bitmap);
        shape.SetGradient(std::make_unique<GradientRecord>(
            GradientRecord::Bitmap(kBitmapTile, kFractOne, kind == 3 ? half : Mapping{})));
        break;
    }
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight, 0xFF000000u);
    const RasterTarget target{frame.data(), kWidth * 4, MakeRect(0, 0, int16_t(kHeight), int16_t(kWidth)), 1};
    for (auto _ : state) {
        shape.Draw(target, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_VectorFillTexture)->DenseRange(0, 3)->ArgName("kind")->Unit(benchmark::kMillisecond);

struct FtTarget {
    uint32_t* frame;
};

// Spans blended into the BGRA frame the way mode 0 does for an opaque colour
// (whole runs through the engine's own run fill, so that both sides store
// their runs alike).
void FtSpans(int y, int count, const FT_Span* spans, void* user) {
    FtTarget* t = static_cast<FtTarget*>(user);
    uint32_t* row = t->frame + size_t(kHeight - 1 - y) * kWidth;
    for (int i = 0; i < count; ++i) {
        uint32_t* p = row + spans[i].x;
        const int32_t cov = spans[i].coverage;
        if (cov == 255) {
            FillPixels(p, spans[i].len, kColor);
            continue;
        }
        for (int k = 0; k < spans[i].len; ++k) p[k] = TransferPixel32(0, cov * 257, kColor, p[k]);
    }
}

void BM_FreeTypeFillSolid(benchmark::State& state) {
    const Outline o = MakeOutline(int32_t(state.range(0)), int32_t(state.range(1)));
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0) {
        state.SkipWithError("FreeType did not start");
        return;
    }
    std::vector<FT_Vector> pts(o.x.size());
    std::vector<char> tags(o.x.size());
    for (size_t i = 0; i < o.x.size(); ++i) {
        pts[i].x = FT_Pos(std::lround(o.x[i] * 64.0));
        pts[i].y = FT_Pos(std::lround((kHeight - o.y[i]) * 64.0));
        tags[i] = o.off[i] ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_ON;
    }
    short end = short(o.x.size() - 1);
    FT_Outline outline{};
    outline.n_contours = 1;
    outline.n_points = short(o.x.size());
    outline.points = pts.data();
    outline.tags = tags.data();
    outline.contours = &end;
    outline.flags = FT_OUTLINE_NONE;
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight, 0xFF000000u);
    FtTarget target{frame.data()};
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = FtSpans;
    params.user = &target;
    params.clip_box = {0, 0, kWidth, kHeight};
    for (auto _ : state) {
        if (FT_Outline_Render(lib, &outline, &params) != 0) state.SkipWithError("FT_Outline_Render failed");
        benchmark::ClobberMemory();
    }
    FT_Done_FreeType(lib);
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_FreeTypeFillSolid)
    ->ArgsProduct({{16, 256, 4096}, {0, 1}})
    ->ArgNames({"N", "curve"})
    ->Unit(benchmark::kMillisecond);

// The chooser's drawn region: a circle of radius 300 px from four points
// with handles, feathered over 12 px.
void StoreCircle(KeyFrame& kf) {
    const double r = 300.0, k = 0.5522847498 * r, cx = kWidth / 2.0, cy = kHeight / 2.0;
    const double pts[5][6] = {{cx + r, cy, cx + r, cy + k, cx + r, cy - k},
                              {cx, cy + r, cx - k, cy + r, cx + k, cy + r},
                              {cx - r, cy, cx - r, cy - k, cx - r, cy + k},
                              {cx, cy - r, cx + k, cy - r, cx - k, cy - r},
                              {cx + r, cy, cx + r, cy + k, cx + r, cy - k}};
    kf.SetValue(kSplineCountId, 5u);
    for (int32_t i = 0; i < 5; ++i)
        for (int32_t c = 0; c < 6; ++c)
            kf.SetFloat(SplineCentreId(i) + c, float(pts[i][c] / ((c & 1) ? kHeight : kWidth)));
    kf.SetFloat(694, 0.0f);
    kf.SetFloat(695, 0.0f);
    kf.SetFloat(696, 1.0f);
    kf.SetFloat(697, 0.0f);
}

class MaskRenderer : public SimpleMPRenderer {
public:
    MaskRenderer(const PixelChooserSettings& s, int32_t* out, bool noMP)
        : SimpleMPRenderer(kWidth, kHeight, nullptr, noMP, nullptr, nullptr), fSettings(s), fOut(out) {}
    void RenderRect(const BandRect& r, int32_t, SimpleRenderLineSequence*) override {
        for (int32_t y = r.top; y < r.bottom; ++y) RenderShapeMaskRow(y, kWidth, fOut + size_t(y) * kWidth, fSettings);
    }

private:
    const PixelChooserSettings& fSettings;
    int32_t* fOut;
};

// state.range(0): 1 = one thread, 0 = all threads.
void BM_ChooserCustomRegion(benchmark::State& state) {
    const bool allThreads = state.range(0) == 0;
    KeyFrame kf(7, nullptr);
    StoreCircle(kf);
    PixelChooserSettings s;
    s.softness = 12.0f;
    BuildShapeMask(s.shape, kf, kWidth, kHeight, 1.0f);
    std::vector<int32_t> out(size_t(kWidth) * kHeight);
    MaskRenderer renderer(s, out.data(), !allThreads);
    // The chooser's own cut of the pass (kShapeMaskBands bands).
    const int32_t factor = std::max(1, kShapeMaskBands / GetProcessorCount());
    SimpleRenderProcess process(nullptr, &renderer, false, false, factor, !allThreads);
    if (allThreads && !process.UsesPool()) state.SkipWithError("no pool on this machine");
    for (auto _ : state) {
        process.Run(0, kRenderRects);
        benchmark::ClobberMemory();
    }
    state.counters["bands"] = process.GetBandCount();
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_ChooserCustomRegion)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
