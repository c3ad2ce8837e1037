// Labels drawn into a 1080p world: a three-line label at size 36 and a
// caption at a twelfth of the height, shadowed, white over the frame,
// through the vector engine's fonts, beside a copy of the frame.  Each
// thread draws into its own world; calls serialise on the font lock.  (The
// FreeType rasterising path the labels used before measured 1.5 times this
// on one thread; the figures are in the notes of the change that removed
// it.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LString.h"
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

void CopyFrame(XGWorld& w) {
    static XGWorld source = [] {
        XGWorld s(kWidth, kHeight);
        FillFrame(s);
        return s;
    }();
    for (int32_t y = 0; y < kHeight; ++y)
        std::memcpy(w.GetRow(y).row, source.GetRow(y).row, size_t(kWidth) * sizeof(Pixel));
}

void BM_LabelsVector(benchmark::State& state) { BM_Labels<DrawVector>(state); }
void BM_LabelsFrameCopy(benchmark::State& state) { BM_Labels<CopyFrame>(state); }

}  // namespace

BENCHMARK(BM_LabelsVector)->Threads(1)->Threads(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LabelsFrameCopy)->Threads(1)->Threads(8)->Unit(benchmark::kMillisecond)->UseRealTime();
