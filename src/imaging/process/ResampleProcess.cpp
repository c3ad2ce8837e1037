#include "imaging/process/ResampleProcess.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/QuadSampling.h"
#include "imaging/resample/PolygonMatrix.h"

KIV_BEGIN_DEPTH

namespace {

class ResampleTask : public FilterLineSequence {
public:
    void Setup(ResampleProcess& process, XGWorld& destination) {
        Bind(&process);
        fOwner = &process;
        fDestinationWorld = &destination;
        Host* host = process.GetHost();
        const XGWorld* source = process.GetSource();
        const int32_t W = process.GetWidth(), H = process.GetHeight();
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
        fDraft = host && host->GetQuality() == 1;
        const int32_t n = process.GetSubFrameCount();
        fResampler = std::make_unique<MotionBlurResample>(host, source, W, s.exponent, s.blurKind, s.sourceRect,
                                                          s.samplingMode, s.edges, &destination);
        fUpper.assign(size_t(n), std::vector<MapNode>(size_t(W) + 1));
        fLower.assign(size_t(n), std::vector<MapNode>(size_t(W) + 1));
        if (n > 1) fLine = std::make_unique<MotionBlurPixelLine>(W);
    }

    void Run() override {
        // The node rows carried from one row to the next are only valid for
        // the row right below: after a gap both are computed afresh.
        int32_t previous = fFirstLine - 2;
        for (int32_t y = fFirstLine; y <= fLastLine; ++y) {
            if (CheckAbortAt(y, 64)) return;
            if (!fOwner->IsRowActive(y)) continue;
            Pixel* out = fDestinationWorld->GetRow(y).row;
            if (fOwner->IsPolygonMode())
                PolygonRow(y, out, y != previous + 1);
            else
                fResampler->RenderRow(y, out);
            previous = y;
        }
    }

private:
    // Node rows y (upper edges) and y + 1 (lower edges) of sub-frame j;
    // the lower row of one destination row is the upper row of the next.
    void MapNodeRows(int32_t j, int32_t y, bool firstRow) {
        const PolygonMatrix& m = *fOwner->GetPolygonSettings().matrices[j];
        const FixedDistortionMap& map = fOwner->GetSubFrameMap(j);
        if (firstRow)
            m.MapLine(y, map, fUpper[size_t(j)].data(), nullptr);
        else
            fUpper[size_t(j)].swap(fLower[size_t(j)]);
        m.MapLine(y + 1, map, fLower[size_t(j)].data(), nullptr);
    }

    void PolygonRow(int32_t y, Pixel* out, bool firstRow) {
        const PolygonResampleSettings& s = fOwner->GetPolygonSettings();
        const int32_t n = fOwner->GetSubFrameCount();
        const Pixel* const* rows = fOwner->GetSourceRows();
        if (n == 1) {
            const FixedDistortionMap& map = fOwner->GetSubFrameMap(0);
            if (fDraft) {
                s.matrices[0]->CopyLine(y, out, map, rows, nullptr);
                return;
            }
            MapNodeRows(0, y, firstRow);
            fResampler->SampleQuadRow(y, out, fUpper[0].data(), fLower[0].data(), map);
            return;
        }
        MotionBlurPixelLine& line = *fLine;
        line.Clear();
        for (int32_t j = 0; j < n; ++j) {
            const FixedDistortionMap& map = fOwner->GetSubFrameMap(j);
            if (fDraft) {
                s.matrices[j]->AccumulateLine(y, map, rows, &line[0], nullptr);
                continue;
            }
            MapNodeRows(j, y, firstRow);
            fResampler->AccumulateQuadRow(y, line, fUpper[size_t(j)].data(), fLower[size_t(j)].data(), map);
        }
        // Only the columns some sub-frame's span reaches are written.
        int32_t first = fOwner->GetFirstColumn(y), end = fOwner->GetLastColumn(y);
        first = std::max(first, 0);
        end = std::min(end, fOwner->GetWidth());
        if (first >= end) return;
        fScratch.resize(size_t(fOwner->GetWidth()));
        if (s.blurKind == 3)
            line.ToPixelsScaled(fScratch.data(), n);
        else
            line.ToPixels(fScratch.data(), fResampler->GetExponent());
        std::copy(fScratch.begin() + first, fScratch.begin() + end, out + first);
    }

public:
    const ResampleProcess* fOwner = nullptr;
    XGWorld* fDestinationWorld = nullptr;
    std::unique_ptr<MotionBlurResample> fResampler;

private:
    bool fDraft = false;
    std::vector<std::vector<MapNode>> fUpper, fLower;
    std::unique_ptr<MotionBlurPixelLine> fLine;
    std::vector<Pixel> fScratch;
};

}  // namespace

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
    InitSpans(destination);
    const bool fields = host && host->IsRenderingFields();
    for (int32_t j = 0; j < fSubFrames; ++j)
        fMaps.push_back(std::make_unique<FixedDistortionMap>(fields, fWidth + 1, fHeight + 1, false));
    if (source.HasPixels())
        for (int32_t r = 0; r < source.GetHeight(); ++r) fSourceRows.push_back(source.GetRow(r).row);
}

ResampleProcess::~ResampleProcess() = default;

void ResampleProcess::InitSpans(XGWorld& destination) {
    const bool has = destination.HasPixels();
    fWidth = has ? destination.GetWidth() : 0;
    fHeight = has ? destination.GetHeight() : 0;
    fActive.assign(size_t(fHeight), 1);
    fFirst.assign(size_t(fHeight), 0);
    fLast.assign(size_t(fHeight), fWidth);
}

void ResampleProcess::SetRectSpans(const Rect& rect) {
    for (int32_t r = 0; r < fHeight; ++r) {
        const bool active = rect.top <= r && r <= rect.bottom && rect.right >= 0 && rect.left <= fWidth;
        fActive[size_t(r)] = active ? 1 : 0;
        fFirst[size_t(r)] = active ? std::max<int32_t>(rect.left, 0) : 0;
        fLast[size_t(r)] = active ? std::min<int32_t>(rect.right, fWidth) : 0;
    }
}

void ResampleProcess::SetRowSpan(int32_t row, bool active, int32_t first, int32_t end) {
    if (row < 0 || row >= fHeight) return;
    fActive[size_t(row)] = active ? 1 : 0;
    fFirst[size_t(row)] = active ? std::clamp(first, 0, fWidth) : 0;
    fLast[size_t(row)] = active ? std::clamp(end, 0, fWidth) : 0;
}

void ResampleProcess::Run() {
    fAborted = false;
    if (fHeight == 0 || fWidth == 0 || !fSource || !fSource->HasPixels()) return;
    if (fPolygonMode)
        for (auto& map : fMaps)
            PolygonMatrix::BuildResampleSpans(fActive.data(), fFirst.data(), fLast.data(), fHeight, *map, nullptr,
                                              nullptr, nullptr, false);
    XGWorld& destination = *fDestination;
    fAborted = RunBandJobs<ResampleTask>(*this, GetPool(), fHost,
                                         [&](ResampleTask& job) { job.Setup(*this, destination); });
}

KIV_END_DEPTH
