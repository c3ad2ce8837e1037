// The row runner: runs a function over every row of a frame, in bands on the
// band renderer and the shared pool.
//
//     RunRows(frame, [gain](const Pixel* in, Pixel* out, int32_t width) {
//         for (int32_t x = 0; x < width; ++x) out[x] = Scale(in[x], gain);
//     });
//
// The function receives the source row, the output row of the same index and
// the width; a function that also takes the row index (y) gets it as a
// fourth argument.  The sizes are settled once: the rows and columns that
// both worlds have.  Each thread's job makes one call of the band renderer
// and then calls the function directly, row after row (no virtual call per
// row), on slices of rows it takes from a shared counter.  Jobs run on
// several threads at once, and rows go in memory order: the function must
// only write its output row and read shared state.  Per-band state (tables, random
// streams) belongs in a named renderer instead.  RunRows(frame, ...) also
// runs the frame's output-row finisher, when it has one, on each row right
// after the function wrote it.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/framework/EffectFrame.h"
#include "XPlatform/Classes/PixWorld.h"

KIV_BEGIN_DEPTH

namespace kivrows_detail {

template <class RowFn>
class RowRunnerPass final : public BaseGenericXYPass {
public:
    RowRunnerPass(Host* host, const XGWorld& source, XGWorld& output, int32_t width, int32_t height, RowFn& fn,
                  OutputRowFinisher* finisher = nullptr)
        : BaseGenericXYPass(host, nullptr, &output),
          fSource(reinterpret_cast<const uint8_t*>(source.GetRow(0).row)),
          fOutput(reinterpret_cast<uint8_t*>(output.GetRow(0).row)),
          fSourceStep(source.GetRow(0).step),
          fOutputStep(output.GetRow(0).step),
          fWidth(width),
          fHeight(height),
          fFn(fn),
          fFinisher(finisher) {}

    // A job does not keep to its band: it takes slices of rows (RowSlices)
    // until none is left, in memory order of the output.
    void RenderRect(const Rect&, int32_t) override {
        fSlices.Run(fOutputStep < 0, [this](int32_t y) { Row(y); });
    }

    // Slices for `threads` threads.
    void SetThreads(int32_t threads) { fSlices.Plan(fHeight, threads); }

private:
    void Row(int32_t y) {
        const Pixel* in = reinterpret_cast<const Pixel*>(fSource + ptrdiff_t(fSourceStep) * y);
        Pixel* out = reinterpret_cast<Pixel*>(fOutput + ptrdiff_t(fOutputStep) * y);
        if constexpr (std::is_invocable_v<RowFn&, const Pixel*, Pixel*, int32_t, int32_t>)
            fFn(in, out, fWidth, y);
        else
            fFn(in, out, fWidth);
        if (fFinisher) fFinisher->FinishRow(out, y, fWidth);
    }

    const uint8_t* fSource;
    uint8_t* fOutput;
    int32_t fSourceStep;
    int32_t fOutputStep;
    int32_t fWidth;
    int32_t fHeight;
    RowFn& fFn;
    OutputRowFinisher* fFinisher;
    RowSlices fSlices;
};

}  // namespace kivrows_detail

// Runs fn over the rows both worlds have, in bands (host: the command's host,
// or null for the shared pool).  Nothing runs when either world has no
// pixels.
template <class RowFn>
void RunRows(Host* host, const XGWorld& source, XGWorld& output, RowFn&& fn, OutputRowFinisher* finisher = nullptr) {
    if (!source.HasPixels() || !output.HasPixels()) return;
    const int32_t width = std::min(source.GetWidth(), output.GetWidth());
    const int32_t height = std::min(source.GetHeight(), output.GetHeight());
    if (width <= 0 || height <= 0) return;
    kivrows_detail::RowRunnerPass<std::remove_reference_t<RowFn>> pass(host, source, output, width, height, fn,
                                                                       finisher);
    // The rows do not depend on how they are cut: a job for each thread
    // that runs bands, each taking slices of rows until none is left.
    const int32_t threads = RenderThreadsForBands();
    pass.SetThreads(threads);
    GenericXYProcess process(host, nullptr, &output, false, threads);
    process.Process(&pass, kXYRowRects);
}

// The pixels of `from` that `to` has room for, row by row in bands (host:
// the command's host, or null for the shared pool): XGWorld::CopyFrom of
// worlds of one depth, off the calling thread and in memory order.
inline void CopyRowsInBands(Host* host, const XGWorld& from, XGWorld& to) {
    RunRows(host, from, to, [](const Pixel* in, Pixel* out, int32_t width) {
        if (in != out) std::copy(in, in + width, out);
    });
}

// Runs fn over the frame's source and output rows, with the frame's
// finisher riding on them.
template <class RowFn>
void RunRows(EffectFrame& frame, RowFn&& fn) {
    RunRows(frame.host, frame.source, frame.output, fn, frame.finisher);
}

KIV_END_DEPTH
