// Labels drawn into a 1080p world: a three-line label at size 36 and a
// caption at a twelfth of the height, shadowed, white over the frame,
// through the vector engine's fonts and, beside it, through the FreeType
// rasterising path the labels used before (same face, same placement).
// Each thread draws into its own world; calls serialise on the font lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "XPlatform/Classes/CompositeOverWithOpacity.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LString.h"
#include "platform/FontRaster.h"
#include "vector/TextDrawing.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
const char kLabel[] = "Tracking point 1\nframe 12 of 300\nKIV Edges: Spot Blur";
const char kCaption[] = "Preview Ease Curve";

void FillFrame(XGWorld& w) { w.Fill(0xFF304050u); }

void DrawVector(XGWorld& w) {
    Str255 face;
    CToPStr(kivplat::kDefaultFontFamily, face);
    TextLabelStyle label{face, kTextShadowed, 36.0f, 9};
    DrawTextLines(w, Pixel32{255, 255, 255, 255}, int32_t(std::strlen(kLabel)), kLabel, &label, {});
    TextLabelStyle caption{face, kTextShadowed, kHeight / 12.0f, 0};
    DrawTextLines(w, Pixel32{255, 255, 255, 192}, int32_t(std::strlen(kCaption)), kCaption, &caption, {});
}

// The former path: FreeType's coverage masks, composited over the world.
void CompositeMask(XGWorld& world, const kivplat::CoverageMask& mask, Pixel colour, uint8_t alpha) {
    if (mask.IsEmpty() || alpha == 0) return;
    int32_t opacity[256];
    for (int32_t c = 0; c < 256; ++c) opacity[c] = int32_t((int64_t(c) * alpha * kWhite + 65025 / 2) / 65025);
    const int32_t top = std::max(mask.top, 0), bottom = std::min(mask.top + mask.height, world.GetHeight());
    const int32_t left = std::max(mask.left, 0), right = std::min(mask.left + mask.width, world.GetWidth());
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* cover = mask.coverage.data() + size_t(y - mask.top) * size_t(mask.width) - mask.left;
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = left; x < right; ++x)
            if (cover[x]) CompositeOverWithOpacity(row[x], colour, opacity[cover[x]]);
    }
}

void DrawFreeTypeOne(XGWorld& w, const char* text, float size, int32_t code, uint8_t alpha) {
    kivplat::TextRequest r;
    r.family = kivplat::kDefaultFontFamily;
    r.size = size;
    r.outline = true;
    r.code = code;
    r.text = text;
    r.width = w.GetWidth();
    r.height = w.GetHeight();
    const kivplat::TextRaster raster = kivplat::FontLibrary::Shared().Render(r);
    CompositeMask(w, raster.outline, Pixel{0, 0, 0, 255}, alpha);
    CompositeMask(w, raster.fill, Pixel{255, 255, 255, 255}, alpha);
}

void DrawFreeType(XGWorld& w) {
    DrawFreeTypeOne(w, kLabel, 36.0f, 9, 255);
    DrawFreeTypeOne(w, kCaption, kHeight / 12.0f, 0, 192);
}

template <void (*Draw)(XGWorld&)>
void BM_Labels(benchmark::State& state) {
    XGWorld w(kWidth, kHeight);
    FillFrame(w);
    Draw(w);  // the glyphs cached before timing: a repeated label
    for (auto _ : state) {
        Draw(w);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LabelsVector(benchmark::State& state) { BM_Labels<DrawVector>(state); }
void BM_LabelsFreeType(benchmark::State& state) { BM_Labels<DrawFreeType>(state); }

}  // namespace

BENCHMARK(BM_LabelsVector)->Threads(1)->Threads(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LabelsFreeType)->Threads(1)->Threads(8)->Unit(benchmark::kMillisecond)->UseRealTime();
