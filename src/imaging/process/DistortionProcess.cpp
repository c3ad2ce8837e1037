/*
 * Draws a destination picture by looking up source positions in a grid that has one more row and
 * one more column of nodes than the picture has pixels. The constructor checks the grid and the
 * choosers against the destination's size. Run first rewrites the nodes on the calling thread and
 * only then starts the band jobs, which read the finished grid. The jobs also share the map's
 * cancel flag: an aborting job sets it, jobs that start later return on it, and Run takes its
 * outcome from it. The map is borrowed and changed in place, so a second run starts from nodes
 * already attenuated.
 */
#include "imaging/process/DistortionProcess.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "imaging/chooser/PixelChooser.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/resample/DistortionFilterResample.h"

KIV_BEGIN_DEPTH

namespace {

std::string Size(int32_t w, int32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// One band of destination rows.
class DistortionLineSequence : public FilterLineSequence {
public:
    void Setup(DistortionProcess& process, XGWorld& destination, const XGWorld& source) {
        // Bind has to come first, because it sets fHost, which the resampler below is built with.
        Bind(&process);
        fMap = &process.GetMap();
        fSampler = process.GetSampler();
        fArea = process.UsesAreaSampling();
        fCopyThrough = process.GetCopyThrough();
        fAlphaOnly = process.IsAlphaOnly();
        fOut = &destination;
        fIn = &source;
        if (fArea)
            fResampler = std::make_unique<DistortionFilterResample>(fHost, &source, &destination, *fMap, fAlphaOnly);
    }

    void Run() override {
        if (fMap->IsCancelled()) return;
        const int32_t W = fDestinationWidth;
        const bool sourceRows = fIn->HasPixels();
        const int32_t sourceWidth = sourceRows ? fIn->GetWidth() : 0;
        const int32_t sourceHeight = sourceRows ? fIn->GetHeight() : 0;
        for (int32_t L = fFirstLine; L <= fLastLine; ++L) {
            if (CheckAbortAt(L, 64)) {
                fMap->Cancel();
                return;
            }
            Pixel* dst = fOut->GetRow(L).row;
            // Null for rows below the source's last one, and for every row when the source has no
            // pixels; the copy and the alpha-only loop both test for it.
            const Pixel* src = L < sourceHeight ? fIn->GetRow(L).row : nullptr;
            // Copies columns a up to but not including b, cut to both pictures. With a source 80
            // wide and a destination 100 wide, copy(0, W) fills columns 0 to 79 and leaves 80 to
            // 99 as they were.
            auto copy = [&](int32_t a, int32_t b) {
                if (!fCopyThrough || !src) return;
                a = std::max(a, 0);
                b = std::min({b, W, sourceWidth});
                if (a < b) std::copy(src + a, src + b, dst + a);
            };
            // Area sampling needs the row's lower edge too; point sampling
            // reads only the row's own nodes, so its own span decides.
            const bool nextActive = L + 1 < fMap->GetRows() && fMap->IsRowActive(L + 1);
            if (!fMap->IsRowActive(L) || (fArea && !nextActive)) {
                copy(0, W);
                continue;
            }
            int32_t start = fMap->GetFirst(L), end = fMap->GetLast(L);
            if (fArea) {
                // A pixel's quad takes nodes from both rows, so only the overlap of the two spans
                // can be drawn. Spans 3 to 10 and 5 to 12 give start 5 and end 10, with the end
                // exclusive.
                start = std::max(start, fMap->GetFirst(L + 1));
                end = std::min(end, fMap->GetLast(L + 1));
            }
            start = std::max(start, 0);
            end = std::min(end, W);
            // Two spans that do not meet cross over here: 2 to 5 and 8 to 12 give start 8 and end
            // 5. The row then counts as uncovered. An empty span with end equal to start goes on,
            // and the two copies around it fill the row.
            if (end < start) {
                copy(0, W);
                continue;
            }
            copy(0, start);
            if (fArea) {
                fResampler->RenderSpan(L, start, end);
            } else {
                const MapNode* nodes = fMap->Row(L);
                // A missing sampler is treated like a mode that draws nothing, so the pointer is
                // not used in the branches below.
                const int32_t mode = fSampler ? fSampler->GetMode() : kFilterSampleNone;
                if (mode == kFilterSampleBilinear) {
                    for (int32_t k = start; k < end; ++k) fSampler->SampleBilinear(nodes[k].y, nodes[k].x, dst[k]);
                } else if (mode == kFilterSampleNearest && fAlphaOnly) {
                    // The colour comes from the same column of the source, so the loop stops at
                    // the source's width. Without a source row, e equals start and the loop does
                    // not run.
                    const int32_t e = src ? std::min(end, sourceWidth) : start;
                    for (int32_t k = start; k < e; ++k) {
                        dst[k] = src[k];
                        dst[k].a = fSampler->SampleNearestAlpha(nodes[k].y, nodes[k].x);
                    }
                } else if (mode == kFilterSampleNearest) {
                    for (int32_t k = start; k < end; ++k) fSampler->SampleNearest(nodes[k].y, nodes[k].x, dst[k]);
                } else {
                    // No point sampler: nothing is drawn in the span.
                    copy(start, W);
                    // The copies from 0 to start and from start to W have covered the whole row,
                    // so the copy of the tail is skipped.
                    continue;
                }
            }
            copy(end, W);
        }
    }

private:
    FixedDistortionMap* fMap = nullptr;
    const FilterUtil* fSampler = nullptr;
    bool fArea = true;
    bool fCopyThrough = true;
    bool fAlphaOnly = false;
    XGWorld* fOut = nullptr;
    const XGWorld* fIn = nullptr;
    // Null unless fArea is set; Run uses it only in the area branch. Each band job owns its own.
    std::unique_ptr<DistortionFilterResample> fResampler;
};

}  // namespace

DistortionProcess::DistortionProcess(Host* host, XGWorld& destination, const XGWorld& source,
                                     FixedDistortionMap& map, const FilterUtil* sampler, bool areaSampling,
                                     int32_t edgePinType, PixelChooser* const* choosers, int32_t chooserCount,
                                     float edgePinFraction, const RowAttenuation* attenuation, bool alphaOnly)
    : FilterProcess(host, &destination, &source),
      fMap(map),
      fSampler(sampler),
      fAreaSampling(areaSampling),
      fEdgePinType(edgePinType),
      fEdgePinFraction(edgePinFraction),
      fAttenuation(attenuation),
      fAlphaOnly(alphaOnly) {
    if (chooserCount < 0 || chooserCount > kMaxChoosers)
        throw std::invalid_argument("distortion process: " + std::to_string(chooserCount) +
                                    " pixel choosers were given; at most " + std::to_string(kMaxChoosers) +
                                    " can attenuate one map");
    if (chooserCount > 0 && !choosers)
        throw std::invalid_argument("distortion process: " + std::to_string(chooserCount) +
                                    " pixel choosers were announced but none was given");
    // Without pixels the size counts as 0 x 0, which still asks for a grid of a single node; Run
    // then returns before it touches the map.
    fWidth = destination.HasPixels() ? destination.GetWidth() : 0;
    fHeight = destination.HasPixels() ? destination.GetHeight() : 0;
    // Pixel k lies between nodes k and k + 1, so a destination of 100 x 50 needs 101 x 51 nodes.
    // HasGrid is tested first, so the sizes are compared only when there is a grid.
    if (!map.HasGrid() || map.GetColumns() != fWidth + 1 || map.GetRows() != fHeight + 1)
        throw std::invalid_argument("distortion process: the map has " +
                                    (map.HasGrid() ? Size(map.GetColumns(), map.GetRows()) + " nodes"
                                                   : std::string("no node grid")) +
                                    "; a destination of " + Size(fWidth, fHeight) + " pixels needs " +
                                    Size(fWidth + 1, fHeight + 1) + " nodes");
    for (int32_t i = 0; i < chooserCount; ++i) {
        PixelChooser* c = choosers[i];
        // A chooser that passes everything is not measured, because Run skips it and reads no
        // weights from it.
        if (c && !c->PassesAll() &&
            (c->GetWeights().width != fWidth || c->GetWeights().height != fHeight))
            throw std::invalid_argument("distortion process: pixel chooser " + std::to_string(i + 1) +
                                        " weighs a picture of " + Size(c->GetWeights().width, c->GetWeights().height) +
                                        " pixels, the destination has " + Size(fWidth, fHeight));
        // Null entries are stored too, so GetInput(i) keeps the caller's numbering and
        // GetInputCount equals chooserCount.
        fChoosers.push_back(c);
    }
}

DistortionProcess::~DistortionProcess() = default;

void* DistortionProcess::GetInput(int32_t i) const {
    return i >= 0 && i < int32_t(fChoosers.size()) ? fChoosers[size_t(i)] : nullptr;
}

// Keeps two weight rows and rolls them down the grid, so that each chooser row is fetched once.
// With a height of 2, j = 0 loads rows 0 and 1, j = 1 swaps row 1 into current, and j = 2 uses it
// again. The height must be at least 1, or lastRow would be -1; Run returns earlier for an empty
// destination.
void DistortionProcess::ApplyChooser(PixelChooser& chooser) {
    // Weight rows with one extra column; grid row j uses chooser rows j and
    // j + 1, the last rows repeating the chooser's last row.
    const size_t columns = size_t(fWidth) + 1;
    std::vector<int32_t> current(columns), next(columns);
    int32_t currentRow = -1, nextRow = -1;
    const int32_t lastRow = fHeight - 1;
    for (int32_t j = 0; j < fMap.GetRows() && !fMap.IsCancelled(); ++j) {
        const int32_t a = std::min(j, lastRow), b = std::min(j + 1, lastRow);
        if (a != currentRow) {
            if (a == nextRow) {
                std::swap(current, next);
                // After the swap, next holds the row just left behind, so it is marked as holding
                // none and is refilled before its next use.
                nextRow = -1;
            } else {
                chooser.GetMapRow(a, current.data(), true);
            }
            currentRow = a;
        }
        // On the last rows a and b are the same chooser row, and one buffer then serves as both
        // the upper and the lower weights.
        const int32_t* below = current.data();
        if (b != a) {
            if (b != nextRow) {
                chooser.GetMapRow(b, next.data(), true);
                nextRow = b;
            }
            below = next.data();
        }
        fMap.ApplyChooserWeights(j, current.data(), below);
    }
}

void DistortionProcess::Run() {
    fAborted = false;
    if (fWidth == 0 || fHeight == 0 || !fSource || !fSource->HasPixels()) return;
    // The attenuation steps all finish before any job exists, since the jobs read nodes of the row
    // below their band's last line and must not see them change.
    const DistortionEdgePin pin(fEdgePinType, fHeight, fWidth, fEdgePinFraction);
    if (fEdgePinType != 0)
        fMap.ApplyEdgePins(pin);
    else
        fMap.HalveRows();
    if (fAttenuation)
        for (int32_t i = 0; i < fMap.GetRows(); ++i) fMap.ApplyRowAttenuation(i, *fAttenuation);
    for (PixelChooser* c : fChoosers)
        if (c && !c->PassesAll()) ApplyChooser(*c);
    XGWorld& destination = *fDestination;
    const XGWorld& source = *fSource;
    RunBandJobs<DistortionLineSequence>(*this, GetPool(), nullptr, [&](DistortionLineSequence& job) {
        job.Setup(*this, destination, source);
    });
    // A map that was already cancelled before the run also ends up here: the choosers are skipped,
    // the jobs return at once and the run counts as aborted.
    fAborted = fMap.IsCancelled();
}

KIV_END_DEPTH
