/*
 * Renders a transformed picture into a destination, split into bands of rows that run as separate
 * jobs. The constructors check the settings and open every row to its full width; callers may then
 * narrow the row spans, and Run turns the spans into per-sub-frame maps before any job starts.
 * Each job builds its own resampler and scratch rows in Setup, reads the process's spans, maps and
 * settings, and writes the active rows of its band. In the polygon form a row is sampled between
 * two rows of mapped nodes, the lower of which is reused for the next line, and light values
 * computed during the mapping travel along with it.
 */
#include "imaging/process/ResampleProcess.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Sampling/QuadSampling.h"
#include "imaging/light/ThreeDSpotLight.h"
#include "imaging/resample/PolygonMatrix.h"

KIV_BEGIN_DEPTH

namespace {

// The light rows of one band job: the source positions the pixels of the
// mapped line show, one value row per light for the current and the next
// line (the same row in draft quality, where a line is mapped only once),
// and the pixel rows the lights are chained through (row 0 is the rendered
// row).
class ResampleBuffer {
public:
    // lightCount must not exceed kMaxLights, since the pointer tables have that fixed size; the
    // polygon constructor of ResampleProcess checks it. The position and value rows hold width + 1
    // entries because a line of W pixels is mapped at W + 1 nodes.
    ResampleBuffer(int32_t width, int32_t lightCount, bool separateRows)
        : fWidth(width), fCount(lightCount), fSeparate(separateRows) {
        const size_t w = size_t(width) + 1;
        fColumns.assign(w, 0.0f);
        fRows.assign(w, 0.0f);
        fValues.assign(size_t(lightCount) * (separateRows ? 2 : 1), std::vector<uint32_t>(w, 0u));
        for (int32_t i = 0; i < lightCount; ++i) {
            fCurrent[i] = fValues[size_t(i)].data();
            // In draft quality both tables point at the same rows, so asking for the next line's
            // record would overwrite the current values.
            fNext[i] = separateRows ? fValues[size_t(lightCount + i)].data() : fCurrent[i];
        }
        fPixels.assign(size_t(lightCount), std::vector<Pixel>(size_t(width)));
    }

    // The record a matrix fills for the current line or the next one.
    PolygonLineLights Lights(ThreeDSpotLight* const* lights, bool next) {
        PolygonLineLights l;
        // The position rows are shared by the current and the next record, so they hold just the
        // line mapped last. What must survive until the lights are applied is kept in the value
        // rows.
        l.sourceColumns = fColumns.data();
        l.sourceRows = fRows.data();
        l.lights = lights;
        l.values = next ? fNext : fCurrent;
        l.count = fCount;
        l.width = fWidth;
        return l;
    }
    // Exchanges the two table pointers, not the values, so the lights computed ahead for line y +
    // 1 become the current ones at no cost. In draft quality there is nothing to exchange.
    void SwapRows() {
        if (fSeparate) std::swap(fCurrent, fNext);
    }
    const uint32_t* CurrentValues(int32_t i) const { return fCurrent[i]; }
    Pixel* PixelRow(int32_t i) { return fPixels[size_t(i)].data(); }

private:
    int32_t fWidth, fCount;
    bool fSeparate;
    std::vector<float> fColumns, fRows;
    std::vector<std::vector<uint32_t>> fValues;
    uint32_t* fCurrentStore[ResampleProcess::kMaxLights] = {};
    uint32_t* fNextStore[ResampleProcess::kMaxLights] = {};
    // These point into this object's own arrays, so the buffer has to stay where it was built; a
    // member-wise copy would still refer to the old object. The task holds it through a
    // unique_ptr.
    uint32_t** fCurrent = fCurrentStore;
    uint32_t** fNext = fNextStore;
    std::vector<std::vector<Pixel>> fPixels;
};

// One band's worker. Setup must come before Run, as it binds the process and allocates the rows;
// everything that changes during rendering, apart from the destination pixels, belongs to the job,
// so bands do not share scratch memory.
class ResampleTask : public FilterLineSequence {
public:
    void Setup(ResampleProcess& process, XGWorld& destination) {
        Bind(&process);
        fOwner = &process;
        fDestinationWorld = &destination;
        Host* host = process.GetHost();
        const XGWorld* source = process.GetSource();
        const int32_t W = process.GetWidth(), H = process.GetHeight();
        // The mapper form needs neither node rows nor lights: the resampler receives the corners
        // and does the mapping itself. fLightCount stays 0 and fBuffer null.
        if (!process.IsPolygonMode()) {
            const ResampleSettings& s = process.GetSettings();
            if (s.rectangles)
                fResampler = std::make_unique<MotionBlurResample>(host, source, H, W, s.exponent, s.subFrameCount,
                                                                  s.blurKind, s.rectangles, s.sourceRect,
                                                                  s.samplingMode, s.edges, &destination);
            else
                fResampler = std::make_unique<MotionBlurResample>(host, source, H, W, s.exponent, s.blurKind,
                                                                  s.corners, s.sourceRect, s.samplingMode, s.edges,
                                                                  &destination);
            return;
        }
        const PolygonResampleSettings& s = process.GetPolygonSettings();
        // Without a host the rows are rendered in full quality.
        fDraft = host && host->GetQuality() == 1;
        const int32_t n = process.GetSubFrameCount();
        fResampler = std::make_unique<MotionBlurResample>(host, source, W, s.exponent, s.blurKind, s.sourceRect,
                                                          s.samplingMode, s.edges, &destination);
        // Pixel x lies between nodes x and x + 1, hence W + 1 nodes per row. Every sub-frame keeps
        // its own pair, because its lower row has to last until the next line is rendered.
        fUpper.assign(size_t(n), std::vector<MapNode>(size_t(W) + 1));
        fLower.assign(size_t(n), std::vector<MapNode>(size_t(W) + 1));
        if (n > 1) fLine = std::make_unique<MotionBlurPixelLine>(W);
        fLightCount = process.GetLightCount();
        if (fLightCount > 0)
            fBuffer = std::make_unique<ResampleBuffer>(W, fLightCount, !fDraft);
    }

    void Run() override {
        // The node rows carried from one row to the next are only valid for
        // the row right below: after a gap both are computed afresh.
        int32_t previous = fFirstLine - 2;
        // previous starts two lines above the band, so its first rendered line always counts as
        // following a gap and maps both node rows.
        for (int32_t y = fFirstLine; y <= fLastLine; ++y) {
            if (CheckAbortAt(y, 64)) return;
            if (!fOwner->IsRowActive(y)) continue;
            Pixel* out = fDestinationWorld->GetRow(y).row;
            // The column span matters to the polygon form alone; in the mapper form the spans
            // merely switch whole rows on or off.
            if (fOwner->IsPolygonMode()) {
                if (fOwner->GetFirstColumn(y) >= fOwner->GetLastColumn(y)) continue;
                PolygonRow(y, out, y != previous + 1);
            } else {
                fResampler->RenderRow(y, out);
            }
            // Reached for rendered rows only. A skipped row leaves previous behind, which makes
            // the next rendered row compute its upper nodes again instead of taking over stale
            // ones.
            previous = y;
        }
    }

private:
    // Whether sub-frame j's matrix computes the lights.
    bool Lit(int32_t j) const { return fLightCount > 0 && j == fOwner->GetPolygonSettings().lightSubFrame; }

    PolygonLineLights Lights(bool next) {
        return fBuffer->Lights(fOwner->GetPolygonSettings().lights, next);
    }

    // Node rows y (upper edges) and y + 1 (lower edges) of sub-frame j;
    // the lower row of one destination row is the upper row of the next.
    // The lit sub-frame computes the lights of line y (current values) when
    // it maps that line, and those of line y + 1 (next values) only when
    // this band renders that line.
    void MapNodeRows(int32_t j, int32_t y, bool firstRow) {
        const PolygonMatrix& m = *fOwner->GetPolygonSettings().matrices[j];
        const FixedDistortionMap& map = fOwner->GetSubFrameMap(j);
        const bool lit = Lit(j);
        // After a gap the upper nodes and the lights of line y have not been computed yet, so the
        // line is mapped here into the current values.
        if (firstRow) {
            PolygonLineLights current;
            if (lit) current = Lights(false);
            m.MapLine(y, map, fUpper[size_t(j)].data(), lit ? &current : nullptr);
        } else {
            // The lower row of the previous call already holds the nodes of line y. Its lights
            // were written as next values then, and SwapRows at the end of that row has made them
            // current. The old upper row becomes the buffer for line y + 1.
            fUpper[size_t(j)].swap(fLower[size_t(j)]);
        }
        // These tests mirror the ones by which Run skips a row. If line y + 1 is not going to be
        // rendered, its lights are left out, and the row after the gap computes its own. The
        // height test comes before the span look-ups because y + 1 may equal the height, where the
        // nodes exist but no span does.
        const bool nextLit = lit && y + 1 <= fLastLine && y + 1 < fOwner->GetHeight() && fOwner->IsRowActive(y + 1) &&
                             fOwner->GetFirstColumn(y + 1) < fOwner->GetLastColumn(y + 1);
        PolygonLineLights next;
        if (nextLit) next = Lights(true);
        // The nodes are needed even when line y + 1 is not rendered, or lies past the last row,
        // since they form the lower edge of line y.
        m.MapLine(y + 1, map, fLower[size_t(j)].data(), nextLit ? &next : nullptr);
    }

    void PolygonRow(int32_t y, Pixel* out, bool firstRow) {
        const PolygonResampleSettings& s = fOwner->GetPolygonSettings();
        const int32_t n = fOwner->GetSubFrameCount();
        const int32_t W = fOwner->GetWidth();
        const Pixel* const* rows = fOwner->GetSourceRows();
        // With lights the row is rendered beside the destination, over a copy
        // of what the destination holds.
        Pixel* target = out;
        if (fLightCount > 0) {
            target = fBuffer->PixelRow(0);
            std::copy(out, out + W, target);
        }
        // This record serves the draft calls below, which map and sample in one step; in full
        // quality MapNodeRows asks for its own.
        PolygonLineLights current;
        if (fLightCount > 0) current = Lights(false);
        if (n == 1) {
            const FixedDistortionMap& map = fOwner->GetSubFrameMap(0);
            if (fDraft) {
                s.matrices[0]->CopyLine(y, target, map, rows, Lit(0) ? &current : nullptr);
            } else {
                MapNodeRows(0, y, firstRow);
                fResampler->SampleQuadRow(y, target, fUpper[0].data(), fLower[0].data(), map);
            }
        } else {
            MotionBlurPixelLine& line = *fLine;
            // The accumulators are reused from row to row, so they must be cleared before the
            // first sub-frame is added.
            line.Clear();
            for (int32_t j = 0; j < n; ++j) {
                // A skipped matrix adds nothing to the sum, but the divisor below still counts it,
                // so the picture gets fainter rather than being averaged over fewer sub-frames.
                if (s.matrices[j]->IsSkipped()) continue;
                const FixedDistortionMap& map = fOwner->GetSubFrameMap(j);
                if (fDraft) {
                    s.matrices[j]->AccumulateLine(y, map, rows, &line[0], Lit(j) ? &current : nullptr);
                    continue;
                }
                MapNodeRows(j, y, firstRow);
                fResampler->AccumulateQuadRow(y, line, fUpper[size_t(j)].data(), fLower[size_t(j)].data(), map);
            }
            // Only the columns some sub-frame's span reaches are written.
            const int32_t first = std::max(fOwner->GetFirstColumn(y), 0);
            // For example, a span of 10 to 40 in a row of 100 columns replaces columns 10 to 39
            // and leaves the rest of target as it was.
            const int32_t end = std::min(fOwner->GetLastColumn(y), W);
            if (first < end) {
                fScratch.resize(size_t(W));
                // Blur kind 3 may have any sub-frame count, so its sum is scaled by n; the other
                // kinds have a power of two and pass the exponent.
                if (s.blurKind == 3)
                    line.ToPixelsScaled(fScratch.data(), n);
                else
                    line.ToPixels(fScratch.data(), fResampler->GetExponent());
                std::copy(fScratch.begin() + first, fScratch.begin() + end, target + first);
            }
        }
        if (fLightCount > 0) {
            // The swap must follow ApplyLights, which reads the current values. Swapping once per
            // rendered row keeps the values in step with the node rows exchanged in MapNodeRows.
            ApplyLights(y, target, out);
            fBuffer->SwapRows();
        }
    }

public:
    // The lights laid over the rendered row, written to destination.
    void ApplyLights(int32_t row, const Pixel* rendered, Pixel* destination) {
        ThreeDSpotLight* const* lights = fOwner->GetPolygonSettings().lights;
        const int32_t L = fLightCount;
        // A single light has no earlier light's row to read, so it goes straight from the rendered
        // row to the destination.
        if (L == 1) {
            lights[0]->ApplyLightToRow(rendered, destination, nullptr, fBuffer->CurrentValues(0), row);
            return;
        }
        lights[0]->ApplyLightToRow(rendered, fBuffer->PixelRow(1), nullptr, fBuffer->CurrentValues(0), row);
        // With three lights, light 0 fills row 1, light 1 turns row 1 into row 2, and light 2
        // reads row 2 and writes the destination. With two, the loop does not run. Rows 0 to L - 1
        // are therefore enough.
        for (int32_t j = 1; j < L - 1; ++j)
            lights[j]->ApplyLightToRow(fBuffer->PixelRow(j), fBuffer->PixelRow(j + 1), rendered,
                                       fBuffer->CurrentValues(j), row);
        lights[L - 1]->ApplyLightToRow(fBuffer->PixelRow(L - 1), destination, rendered,
                                       fBuffer->CurrentValues(L - 1), row);
    }

    const ResampleProcess* fOwner = nullptr;
    XGWorld* fDestinationWorld = nullptr;
    std::unique_ptr<MotionBlurResample> fResampler;

private:
    bool fDraft = false;
    std::vector<std::vector<MapNode>> fUpper, fLower;
    std::unique_ptr<MotionBlurPixelLine> fLine;
    std::vector<Pixel> fScratch;
    int32_t fLightCount = 0;
    std::unique_ptr<ResampleBuffer> fBuffer;
};

}  // namespace

// The settings are copied but the arrays they point to are not: corners, rectangles and edges must
// stay valid until Run returns, since the band jobs read them. fSubFrames stays 1 in this form;
// the resampler takes the sub-frame numbers directly from the settings.
ResampleProcess::ResampleProcess(Host* host, XGWorld& destination, const XGWorld& source,
                                 const ResampleSettings& settings)
    : FilterProcess(host, &destination, &source), fSettings(settings) {
    if (!settings.corners && !settings.rectangles)
        throw std::invalid_argument("resample process: no corners of the placement were given");
    // The first corner set decides; a later sub-frame that is not a
    // parallelogram covers no column.
    const float* c = settings.rectangles ? settings.rectangles : settings.corners;
    if (kivgeom::ClassifyQuad(c, 1e-4f, 0.001f) == 3)
        throw std::invalid_argument(
            "resample process: the placement is not a parallelogram; a perspective placement is rendered through "
            "polygon matrices (the polygon form of the process)");
    InitSpans(destination);
}

ResampleProcess::ResampleProcess(Host* host, XGWorld& destination, const XGWorld& source,
                                 const PolygonResampleSettings& settings)
    : FilterProcess(host, &destination, &source), fPolygon(settings), fPolygonMode(true) {
    if (settings.samplingMode < 0 || settings.samplingMode > 2)
        throw std::invalid_argument("resample process: sampling mode " + std::to_string(settings.samplingMode) +
                                    " cannot sample a polygon; modes 0 (alpha-weighted), 1 (opaque) and 2 (clear "
                                    "test) can");
    // Settled first because the checks of matrices and lights below depend on it. An exponent of 5
    // gives 8 sub-frames with a blur kind and 16 without, so the count stays within kMaxSubFrames.
    if (settings.blurKind == 3)
        fSubFrames = std::clamp(settings.subFrameCount, 1, kMaxSubFrames);
    else
        fSubFrames = 1 << std::clamp(settings.exponent, 0, settings.blurKind != 0 ? 3 : 4);
    if (!settings.matrices)
        throw std::invalid_argument("resample process: the polygon form needs one polygon matrix per sub-frame (" +
                                    std::to_string(fSubFrames) + "); none was given");
    for (int32_t j = 0; j < fSubFrames; ++j)
        if (!settings.matrices[j])
            throw std::invalid_argument("resample process: sub-frame " + std::to_string(j + 1) + " of " +
                                        std::to_string(fSubFrames) + " has no polygon matrix");
    if (settings.lightCount < 0 || settings.lightCount > kMaxLights)
        throw std::invalid_argument("resample process: " + std::to_string(settings.lightCount) +
                                    " lights were given; at most " + std::to_string(kMaxLights) +
                                    " can light one polygon");
    if (settings.lightCount > 0) {
        if (!settings.lights)
            throw std::invalid_argument("resample process: " + std::to_string(settings.lightCount) +
                                        " lights were announced but none was given");
        for (int32_t i = 0; i < settings.lightCount; ++i)
            if (!settings.lights[i])
                throw std::invalid_argument("resample process: light " + std::to_string(i + 1) + " of " +
                                            std::to_string(settings.lightCount) + " is missing");
        // Lit compares against this index; with one out of range no sub-frame would ever compute
        // the lights.
        if (settings.lightSubFrame < 0 || settings.lightSubFrame >= fSubFrames)
            throw std::invalid_argument("resample process: the lights follow sub-frame " +
                                        std::to_string(settings.lightSubFrame + 1) + ", but there are " +
                                        std::to_string(fSubFrames) + " sub-frames");
    }
    // Sets fWidth and fHeight, which the map sizes below rely on. The extra column and row make
    // room for the nodes at the right and lower edges.
    InitSpans(destination);
    const bool fields = host && host->IsRenderingFields();
    for (int32_t j = 0; j < fSubFrames; ++j)
        fMaps.push_back(std::make_unique<FixedDistortionMap>(fields, fWidth + 1, fHeight + 1, false));
    // The row pointers are kept, so the source must hold on to its pixels until Run is over.
    if (source.HasPixels())
        for (int32_t r = 0; r < source.GetHeight(); ++r) fSourceRows.push_back(source.GetRow(r).row);
}

ResampleProcess::~ResampleProcess() = default;

// A destination without pixels counts as 0 x 0, which makes Run return at once. Otherwise the
// whole destination is open until spans are set.
void ResampleProcess::InitSpans(XGWorld& destination) {
    const bool has = destination.HasPixels();
    fWidth = has ? destination.GetWidth() : 0;
    fHeight = has ? destination.GetHeight() : 0;
    fActive.assign(size_t(fHeight), 1);
    fFirst.assign(size_t(fHeight), 0);
    fLast.assign(size_t(fHeight), fWidth);
}

// Replaces the spans of all rows, including those set through SetRowSpan. With a width of 100,
// left = -5, right = 40, top = 2 and bottom = 4, rows 2, 3 and 4 get the span 0 to 40. A rectangle
// that only touches an edge, such as right = 0, leaves its rows active with an empty span, which
// the polygon form skips.
void ResampleProcess::SetRectSpans(const Rect& rect) {
    for (int32_t r = 0; r < fHeight; ++r) {
        const bool active = rect.top <= r && r <= rect.bottom && rect.right >= 0 && rect.left <= fWidth;
        fActive[size_t(r)] = active ? 1 : 0;
        fFirst[size_t(r)] = active ? std::max<int32_t>(rect.left, 0) : 0;
        fLast[size_t(r)] = active ? std::min<int32_t>(rect.right, fWidth) : 0;
    }
}

// Rows outside the destination are ignored and the columns are clamped. An end at or before first
// gives an empty span.
void ResampleProcess::SetRowSpan(int32_t row, bool active, int32_t first, int32_t end) {
    if (row < 0 || row >= fHeight) return;
    fActive[size_t(row)] = active ? 1 : 0;
    fFirst[size_t(row)] = active ? std::clamp(first, 0, fWidth) : 0;
    fLast[size_t(row)] = active ? std::clamp(end, 0, fWidth) : 0;
}

void ResampleProcess::Run() {
    fAborted = false;
    if (fHeight == 0 || fWidth == 0 || !fSource || !fSource->HasPixels()) return;
    // The maps take their spans here, after the callers have set them and before the jobs start,
    // because the jobs only read the maps.
    if (fPolygonMode)
        for (auto& map : fMaps)
            PolygonMatrix::BuildResampleSpans(fActive.data(), fFirst.data(), fLast.data(), fHeight, *map, nullptr,
                                              nullptr, nullptr, false);
    XGWorld& destination = *fDestination;
    fAborted = RunBandJobs<ResampleTask>(*this, GetPool(), fHost,
                                         [&](ResampleTask& job) { job.Setup(*this, destination); });
}

KIV_END_DEPTH
