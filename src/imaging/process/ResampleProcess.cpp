#include "imaging/process/ResampleProcess.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

namespace {

class ResampleTask : public FilterLineSequence {
public:
    void Run() override {
        for (int32_t y = fFirstLine; y <= fLastLine; ++y) {
            if (CheckAbortAt(y, 64)) return;
            if (!fOwner->IsRowActive(y)) continue;
            fResampler->RenderRow(y, fDestinationWorld->GetRow(y).row);
        }
    }

    const ResampleProcess* fOwner = nullptr;
    XGWorld* fDestinationWorld = nullptr;
    std::unique_ptr<MotionBlurResample> fResampler;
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
            "resample process: the placement is not a parallelogram; perspective placements need the "
            "polygon matrices, which this build does not have");
    const bool has = destination.HasPixels();
    fWidth = has ? destination.GetWidth() : 0;
    fHeight = has ? destination.GetHeight() : 0;
    fActive.assign(size_t(fHeight), 1);
    fFirst.assign(size_t(fHeight), 0);
    fLast.assign(size_t(fHeight), fWidth);
}

ResampleProcess::~ResampleProcess() = default;

void ResampleProcess::SetRectSpans(const Rect& rect) {
    for (int32_t r = 0; r < fHeight; ++r) {
        const bool active = rect.top <= r && r <= rect.bottom && rect.right >= 0 && rect.left <= fWidth;
        fActive[size_t(r)] = active ? 1 : 0;
        fFirst[size_t(r)] = active ? std::max<int32_t>(rect.left, 0) : 0;
        fLast[size_t(r)] = active ? std::min<int32_t>(rect.right, fWidth) : 0;
    }
}

void ResampleProcess::Run() {
    fAborted = false;
    if (fHeight == 0 || fWidth == 0 || !fSource || !fSource->HasPixels()) return;
    const ResampleSettings& s = fSettings;
    fAborted = RunBandJobs<ResampleTask>(*this, GetPool(), fHost, [&](ResampleTask& job) {
        job.Bind(this);
        job.fOwner = this;
        job.fDestinationWorld = fDestination;
        if (s.rectangles)
            job.fResampler = std::make_unique<MotionBlurResample>(fHost, fSource, fHeight, fWidth, s.exponent,
                                                                  s.subFrameCount, s.blurKind, s.rectangles,
                                                                  s.sourceRect, s.samplingMode, s.edges, fDestination);
        else
            job.fResampler = std::make_unique<MotionBlurResample>(fHost, fSource, fHeight, fWidth, s.exponent,
                                                                  s.blurKind, s.corners, s.sourceRect,
                                                                  s.samplingMode, s.edges, fDestination);
    });
}

KIV_END_DEPTH
