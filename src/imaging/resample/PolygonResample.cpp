/*
 * Renders destination rows by mapping pixel corners back through the matrices and sampling the
 * source between them. The constructor sizes the node maps and SetSpans supplies the row spans;
 * Run then copies those spans into the maps before any band job starts, because the jobs read them
 * while mapping. A job allocates its working rows in Prepare and handles a line in RenderRow,
 * where one matrix writes straight to the output and several go through accumulators. Light values
 * are gathered during mapping and applied once the row's colours are final.
 */
#include "imaging/resample/PolygonResample.h"

#include <algorithm>
#include <memory>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/BaseResample.h"
#include "imaging/QuadSampling.h"
#include "imaging/light/ThreeDSpotLight.h"

KIV_BEGIN_DEPTH

namespace {

bool Outside(const MapNode& n) { return n.y == kPolygonOutside || n.x == kPolygonOutside; }

MappedPoint Point(const MapNode& n) { return MappedPoint{n.y, n.x}; }

// Holds the mutable row buffers of one band job, so that bands running at once don't write into
// each other's nodes, sums or light values.
class PolygonResampleTask : public FilterLineSequence {
public:
    void Prepare(const PolygonResample& owner, const XGWorld& source, const XGWorld& destination) {
        fOwner = &owner;
        fDestination = &destination;
        fSampler = std::make_unique<BaseResample>(fHost, &source, &destination, false, 0);
        // A row of n pixels has n + 1 corners: with width 4, pixel 3 reads nodes 3 and 4.
        const size_t nodes = size_t(owner.GetWidth()) + 1;
        const size_t frames = owner.GetMatrices().size();
        fUpper.assign(frames, std::vector<MapNode>(nodes));
        fLower.assign(frames, std::vector<MapNode>(nodes));
        // Without a host the task renders at full quality.
        fDraft = fHost && fHost->GetQuality() == 1;
        if (frames > 1) {
            fSums = std::make_unique<MotionBlurPixelLine>(owner.GetWidth());
            fScratch.resize(size_t(owner.GetWidth()));
        }
        if (owner.GetLightCount() > 0) {
            const size_t w = size_t(owner.GetWidth()) + 1;
            fLightColumns.assign(w, 0.0f);
            fLightRows.assign(w, 0.0f);
            fValues.assign(size_t(owner.GetLightCount()), std::vector<uint32_t>(w, 0u));
            // These pointers stay valid only while fValues and its rows are not resized. fLights
            // takes fValuePointers.data() after this loop, since push_back may move the array.
            for (auto& v : fValues) fValuePointers.push_back(v.data());
            fLights.sourceColumns = fLightColumns.data();
            fLights.sourceRows = fLightRows.data();
            fLights.lights = owner.GetLights();
            fLights.values = fValuePointers.data();
            fLights.count = owner.GetLightCount();
            fLights.width = owner.GetWidth();
        }
    }

    void Run() override {
        for (int32_t y = fFirstLine; y <= fLastLine; ++y) {
            if (CheckAbortAt(y, 64)) return;
            if (!fOwner->IsRowActive(y)) continue;
            RenderRow(y, fDestination->GetRow(y).row);
        }
    }

private:
    // Null for other sub-frames, so a single matrix writes the light buffers of a row.
    const PolygonLineLights* LightsFor(size_t frame) const {
        return fLights.count > 0 && int32_t(frame) == fOwner->GetLightSubFrame() ? &fLights : nullptr;
    }

    // The node rows of line y and y + 1 of sub-frame j.
    void MapNodes(size_t j, int32_t y) {
        const PolygonMatrix& m = *fOwner->GetMatrices()[j];
        const FixedDistortionMap& map = *fOwner->GetMaps()[j];
        m.MapLine(y, map, fUpper[j].data(), LightsFor(j));
        // Passes no lights: the buffers must keep the values of line y, not those of y + 1. On the
        // last line y + 1 equals the height, which is why the maps have one extra node row.
        m.MapLine(y + 1, map, fLower[j].data(), nullptr);
    }

    void Sample(size_t j, int32_t x, Pixel& out) {
        const MapNode* u = fUpper[j].data();
        const MapNode* l = fLower[j].data();
        // One unmapped corner is enough to make the pixel clear, as the quad would otherwise
        // stretch to the marker value.
        if (Outside(u[x]) || Outside(u[x + 1]) || Outside(l[x]) || Outside(l[x + 1])) {
            out = Pixel{};
            return;
        }
        fSampler->SampleQuad(Point(u[x]), Point(u[x + 1]), Point(l[x]), Point(l[x + 1]), out);
    }

    void RenderRow(int32_t y, Pixel* out) {
        const auto& matrices = fOwner->GetMatrices();
        const auto& maps = fOwner->GetMaps();
        const Pixel* const* rows = fOwner->GetSourceRows().data();
        const int32_t first = std::max(fOwner->GetFirst(y), 0);
        const int32_t end = std::min(fOwner->GetEnd(y), fOwner->GetWidth());
        // Also catches rows without pixels: a first column of 999999 is beyond any end clamped to
        // a smaller width.
        if (first >= end) return;
        if (matrices.size() == 1) {
            if (fDraft) {
                matrices[0]->CopyLine(y, out, *maps[0], rows, LightsFor(0));
            } else {
                MapNodes(0, y);
                const MapNode* u = fUpper[0].data();
                const MapNode* l = fLower[0].data();
                // Gives the sampler the row's left edge before the first SampleQuad, unless that
                // edge has no source position.
                if (!Outside(u[first]) && !Outside(l[first])) fSampler->StartQuadRow(Point(u[first]), Point(l[first]));
                for (int32_t x = first; x < end; ++x) Sample(0, x, out[x]);
            }
        } else {
            fSums->Clear();
            for (size_t j = 0; j < matrices.size(); ++j) {
                // A skipped sub-frame adds nothing but still counts in the divisor below: with 4
                // matrices and one skipped, the sums are scaled for 4.
                if (matrices[j]->IsSkipped()) continue;
                if (fDraft) {
                    matrices[j]->AccumulateLine(y, *maps[j], rows, &(*fSums)[0], LightsFor(j));
                    continue;
                }
                MapNodes(j, y);
                for (int32_t x = first; x < end; ++x) {
                    Pixel p;
                    Sample(j, x, p);
                    if (p.a != 0) (*fSums)[x].AddPixel(p);
                }
            }
            fSums->ToPixelsScaled(fScratch.data(), int32_t(matrices.size()));
            // Averaging into fScratch first lets only [first, end) reach the output, so pixels
            // beside the span keep their old contents.
            std::copy(fScratch.begin() + first, fScratch.begin() + end, out + first);
        }
        // Works in place, so a later light acts on the result of the earlier ones.
        for (int32_t i = 0; i < fLights.count; ++i)
            if (fLights.lights[i]) fLights.lights[i]->ApplyLightToRow(out, out, nullptr, fValuePointers[size_t(i)], y);
    }

    const PolygonResample* fOwner = nullptr;
    const XGWorld* fDestination = nullptr;
    std::unique_ptr<BaseResample> fSampler;
    std::vector<std::vector<MapNode>> fUpper, fLower;
    std::unique_ptr<MotionBlurPixelLine> fSums;
    std::vector<Pixel> fScratch;
    bool fDraft = false;
    std::vector<float> fLightColumns, fLightRows;
    std::vector<std::vector<uint32_t>> fValues;
    std::vector<uint32_t*> fValuePointers;
    PolygonLineLights fLights;
};

}  // namespace

// Without destination pixels both sizes stay 0 and Run does nothing. The source row pointers are
// borrowed, so the source's pixels must outlive Run.
PolygonResample::PolygonResample(Host* host, XGWorld& destination, const XGWorld& source,
                                 const std::vector<const PolygonMatrix*>& matrices)
    : FilterProcess(host, &destination, &source), fMatrices(matrices) {
    const bool has = destination.HasPixels();
    fWidth = has ? destination.GetWidth() : 0;
    fHeight = has ? destination.GetHeight() : 0;
    fFlags.assign(size_t(fHeight), 0);
    fFirsts.assign(size_t(fHeight), 0);
    fEnds.assign(size_t(fHeight), 0);
    for (size_t i = 0; i < fMatrices.size(); ++i) {
        fMaps.push_back(std::make_unique<FixedDistortionMap>(false, fWidth + 1, fHeight + 1, false));
        fMapPointers.push_back(fMaps.back().get());
    }
    if (source.HasPixels())
        for (int32_t r = 0; r < source.GetHeight(); ++r) fSourceRows.push_back(source.GetRow(r).row);
}

PolygonResample::~PolygonResample() = default;

// Each array must hold at least fHeight entries; they are copied, so the caller may release them
// afterwards.
void PolygonResample::SetSpans(const uint8_t* flags, const int32_t* firsts, const int32_t* ends) {
    std::copy_n(flags, fHeight, fFlags.begin());
    std::copy_n(firsts, fHeight, fFirsts.begin());
    std::copy_n(ends, fHeight, fEnds.begin());
}

void PolygonResample::SetLights(ThreeDSpotLight* const* lights, int32_t count, int32_t lightSubFrame) {
    fLights = lights;
    // A count of 5 becomes 3, and a null array gives 0. The array itself is not copied and must
    // remain valid through Run.
    fLightCount = lights ? std::clamp(count, 0, 3) : 0;
    fLightSubFrame = lightSubFrame;
}

void PolygonResample::Run() {
    fAborted = false;
    // The empty-matrix test matters to RenderRow, which treats any count but 1 as several
    // sub-frames and then needs fSums.
    if (fHeight == 0 || fWidth == 0 || fSourceRows.empty() || fMatrices.empty()) return;
    for (FixedDistortionMap* map : fMapPointers)
        PolygonMatrix::BuildResampleSpans(fFlags.data(), fFirsts.data(), fEnds.data(), fHeight, *map, nullptr,
                                          nullptr, nullptr, false);
    fAborted = RunBandJobs<PolygonResampleTask>(*this, GetPool(), fHost, [&](PolygonResampleTask& job) {
        job.Bind(this);
        job.Prepare(*this, *fSource, *fDestination);
    });
}

KIV_END_DEPTH
