// The colour-correction effects' own passes on a 1920x1080 8-bit BGRA frame,
// each with its per-frame tables built inside the timed loop, on one band and
// on the default band split over the shared pool.  Compare with
// BM_PlainFrameCopy of the same run:
//     kiv_bench --benchmark_filter='PlainFrameCopy|ColorEffect'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Blend/LimitedDifference.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/BrightnessContrast.h"
#include "effects/color/ColorBalance.h"
#include "effects/color/ColorOffset.h"
#include "effects/color/GammaPedestalGain.h"
#include "effects/color/ReplaceColor.h"
#include "effects/color/ThresholdPass.h"
#include "effects/color/Tint.h"
#include "effects/color/Toner.h"

namespace {

// Times whole frames through a chain of small helpers. A benchmark hands RunPass a lambda that
// does one frame: it builds the effect's tables or parameters, then sends a row function through
// RunBands, with LookUp in between for effects that are plain per-channel tables. RunBands wraps
// the row function in a RowPass and lets GenericXYProcess divide the rows into bands.
// DifferenceBlend leaves this chain after RunPass and drives its own renderer. The benchmark
// argument travels the whole way as the band count, 1 for a single band and 0 for the default
// split.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// The pattern depends only on position and seed, so runs are comparable. Alpha cycles from 255
// down to 192 every 64 pixels, so the rows hold both opaque and partly transparent pixels. The
// casts to uint8_t wrap, which makes the colours repeating ramps.
PixWorld MakeFrame(int32_t seed) {
    PixWorld w(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = w.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x)
            row[x] = Pixel{uint8_t(x + seed), uint8_t(y * 3), uint8_t(x + y), uint8_t(255 - ((x + seed) & 63))};
    }
    return w;
}

// Runs row(source row, output row, width) over the frame in bands: one band
// on the calling thread, or (bands 0) the default split over the pool.
template <class RowFunction>
class RowPass final : public BaseGenericXYPass {
public:
    // The pass keeps references, not copies, so the source, the output and the row function must
    // all outlive it.
    RowPass(const XGWorld& source, XGWorld& output, const RowFunction& row)
        : BaseGenericXYPass(nullptr, nullptr, &output), fSource(source), fOutput(output), fRow(row) {}
    // Only the top and bottom of the rect are used, with bottom excluded, and the width is always
    // that of the whole output. Bands must therefore be full rows: two rects side by side would
    // make two bands write the same pixels. The source must be at least as large as the output.
    // With several bands the one row function is shared, so it may only read what it captured.
    void RenderRect(const Rect& rect, int32_t) override {
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            fRow(fSource.GetRow(y).row, fOutput.GetRow(y).row, fOutput.GetWidth());
    }

private:
    const XGWorld& fSource;
    XGWorld& fOutput;
    const RowFunction& fRow;
};

// A template, so that the row function is called by its own type; the std::function in FramePass
// costs one indirect call per frame and none per row.
template <class RowFunction>
void RunBands(const XGWorld& source, XGWorld& output, const RowFunction& row, int32_t bands) {
    // A band count of 0 leaves the split to the process.
    GenericXYProcess process(nullptr, nullptr, &output, false, bands);
    RowPass<RowFunction> pass(source, output, row);
    process.Process(&pass, kXYRowRects);
}

// One frame of an effect's pass: source, output, band count (0: default split).
using FramePass = std::function<void(const PixWorld&, PixWorld&, int32_t)>;

// The three tables are captured by pointer and must stay alive until RunBands returns; callers
// keep them as locals of the frame's lambda.
void LookUp(const PixWorld& s, PixWorld& o, int32_t bands, const Channel* r, const Channel* g, const Channel* b) {
    RunBands(
        s, o, [&](const Pixel* src, Pixel* out, int32_t n) { kivcolor::LookUpRow(src, out, n, r, g, b); }, bands);
}

// The frames are made once, outside the timed loop, so an iteration measures the pass with its
// table building and no allocation of frames. The output is reused and keeps the last iteration's
// pixels, so a pass must write all of it or set it up itself.
void RunPass(benchmark::State& state, const FramePass& pass) {
    const int32_t bands = state.range(0) == 1 ? 1 : 0;  // 0: the default split
    const PixWorld source = MakeFrame(0);
    PixWorld output(kWidth, kHeight);
    for (auto _ : state) {
        pass(source, output, bands);
        benchmark::ClobberMemory();
    }
    // A frame is 2.0736 million pixels, so 100 iterations in one second report about 207 MP/s.
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_ColorEffect_BrightnessContrast(benchmark::State& state) {
    RunPass(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        kivcolor::LevelTable t;
        BrightnessContrastFilterNS::BuildBrightnessContrastTable(t, {10.0f, 20.0f});
        // One table serves all three colour channels here.
        LookUp(s, o, bands, t.data(), t.data(), t.data());
    });
}

void BM_ColorEffect_ColorBalanceHLS(benchmark::State& state) {
    RunPass(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        // No tables are built for this effect: the parameters are worked out once per frame and
        // the row function gets them by reference for each row.
        const auto p = ColorBalanceHLSFilterNS::MakeColorBalanceHLSParams(30.0f, 10.0f, 20.0f);
        RunBands(
            s, o,
            [&](const Pixel* src, Pixel* out, int32_t n) { ColorBalanceHLSFilterNS::ColorBalanceHLSRow(src, out, n, p); },
            bands);
    });
}

void BM_ColorEffect_ColorBalanceRGB(benchmark::State& state) {
    RunPass(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        ColorBalanceRGBFilterNS::ColorBalanceRGBTables t;
        ColorBalanceRGBFilterNS::BuildColorBalanceRGBTables(t, 10.0f, -20.0f, 30.0f);
        LookUp(s, o, bands, t.red.data(), t.green.data(), t.blue.data());
    });
}

void BM_ColorEffect_ColorOffset(benchmark::State& state) {
    RunPass(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        ColorOffsetFilterNS::ColorOffsetTables t;
        ColorOffsetFilterNS::BuildColorOffsetTables(t, 90.0f, 45.0f, -30.0f, ColorOffsetFilterNS::kOverflowPolarize);
        LookUp(s, o, bands, t.red.data(), t.green.data(), t.blue.data());
    });
}

void BM_ColorEffect_GammaPedestalGain(benchmark::State& state) {
    RunPass(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        GammaPedestalGainFilterNS::GammaPedestalGainParams p;
        p.allFollowRed = false;
        p.red = {2.0f, 0.05f, 0.9f};
        p.green = {1.5f, 0.0f, 1.0f};
        p.blue = {0.8f, 0.1f, 1.1f};
        p.blackStretch = 4.0f;
        GammaPedestalGainFilterNS::GammaPedestalGainTables t;
        GammaPedestalGainFilterNS::BuildGammaPedestalGainTables(t, p);
        LookUp(s, o, bands, t.Red(), t.Green(), t.Blue());
    });
}

// The rows a render runs (ThresholdRows): softness 0.1 the soft ramp,
// softness 0 (Hard) the compare, both on vector lanes.
void ThresholdPassBench(benchmark::State& state, int32_t mode, float softness) {
    RunPass(state, [mode, softness](const PixWorld& s, PixWorld& o, int32_t bands) {
        ThresholdSettings st;
        st.mode = mode;
        st.softness = softness;
        ThresholdTables t;
        BuildThresholdTables(t, st);
        // Built after the tables are filled, once per frame, and then shared by all bands through
        // the lambda's reference.
        const ThresholdRows rows(t);
        RunBands(
            s, o, [&](const Pixel* src, Pixel* out, int32_t n) { rows(src, out, n); }, bands);
    });
}

void BM_ColorEffect_Threshold(benchmark::State& state) { ThresholdPassBench(state, kThresholdLuminance, 0.1f); }
void BM_ColorEffect_ThresholdRGB(benchmark::State& state) { ThresholdPassBench(state, kThresholdRGBChannels, 0.1f); }
void BM_ColorEffect_ThresholdHard(benchmark::State& state) { ThresholdPassBench(state, kThresholdLuminance, 0.0f); }
void BM_ColorEffect_ThresholdRGBHard(benchmark::State& state) {
    ThresholdPassBench(state, kThresholdRGBChannels, 0.0f);
}

void BM_ColorEffect_ReplaceColor(benchmark::State& state) {
    RunPass(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        ReplaceColorFilterNS::ReplaceColorSettings st;
        st.keyColor = 0xFF60A040u;
        st.hueTransform = 40.0f;
        const auto p = ReplaceColorFilterNS::MakeReplaceColorParams(st);
        RunBands(
            s, o,
            [&](const Pixel* src, Pixel* out, int32_t n) { ReplaceColorFilterNS::ReplaceColorRow(src, out, n, p); },
            bands);
    });
}

void BM_ColorEffect_Tint(benchmark::State& state) {
    RunPass(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        TintFilterNS::TintTables t;
        TintFilterNS::BuildTintTables(t, Pixel32{40, 20, 10, 255}, Pixel32{200, 230, 255, 255});
        // The amount is turned into an integer weight once per frame, so the rows do not repeat
        // the conversion.
        const int32_t d = TintFilterNS::TintSourceWeight(0.6f);
        RunBands(
            s, o,
            [&](const Pixel* src, Pixel* out, int32_t n) { TintFilterNS::TintRowWithAmount(src, out, n, t, d); },
            bands);
    });
}

void BM_ColorEffect_Toner(benchmark::State& state) {
    RunPass(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        TonerFilterNS::TonerTables t;
        TonerFilterNS::BuildTonerTables(t, TonerFilterNS::TonerColors{});
        RunBands(
            s, o, [&](const Pixel* src, Pixel* out, int32_t n) { TonerFilterNS::TonerRow(src, out, n, t); },
            bands);
    });
}

// The limited mix of Difference Blend at its defaults: the output starts as
// the layer, the source mixes into it.  The copy of the layer is part of the
// effect's pass.
void BM_ColorEffect_DifferenceBlend(benchmark::State& state) {
    // Seed 37 keeps the layer different from the source, which RunPass makes with seed 0. At x = 0
    // the first component is 37 against 0 and alpha is 218 against 255. The other two components
    // do not depend on the seed and are equal in both frames.
    const PixWorld layer = MakeFrame(37);
    RunPass(state, [&layer](const PixWorld& s, PixWorld& o, int32_t bands) {
        // The copy must be made anew in each iteration, because the renderer mixes into the
        // output; without it the second frame would mix into the first one's result.
        layer.CopyTo(o);
        MixPixMapsTDSRenderer renderer(s, o, 38.25f, 0.5f, true, nullptr);
        // This process is given a flag in place of a band count, so only a count of 1 sets it.
        SimpleRenderProcess process(nullptr, &renderer, true, false, 1, bands == 1);
        process.Run(0, kRenderLines);
    });
}

// Wall time is used because the calling thread's processor time would leave out work done by the
// pool's threads, making the split version look faster than it is.
#define KIV_COLOR_BENCH(name) \
    BENCHMARK(name)->ArgName("oneBand")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()

KIV_COLOR_BENCH(BM_ColorEffect_BrightnessContrast);
KIV_COLOR_BENCH(BM_ColorEffect_ColorBalanceHLS);
KIV_COLOR_BENCH(BM_ColorEffect_ColorBalanceRGB);
KIV_COLOR_BENCH(BM_ColorEffect_ColorOffset);
KIV_COLOR_BENCH(BM_ColorEffect_GammaPedestalGain);
KIV_COLOR_BENCH(BM_ColorEffect_Threshold);
KIV_COLOR_BENCH(BM_ColorEffect_ThresholdRGB);
KIV_COLOR_BENCH(BM_ColorEffect_ThresholdHard);
KIV_COLOR_BENCH(BM_ColorEffect_ThresholdRGBHard);
KIV_COLOR_BENCH(BM_ColorEffect_ReplaceColor);
KIV_COLOR_BENCH(BM_ColorEffect_Tint);
KIV_COLOR_BENCH(BM_ColorEffect_Toner);
KIV_COLOR_BENCH(BM_ColorEffect_DifferenceBlend);

}  // namespace
