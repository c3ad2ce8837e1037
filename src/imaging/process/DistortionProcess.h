// DistortionProcess renders a source world into a destination world through
// a FixedDistortionMap, in row bands on the shared pool.  Before the bands
// start it can attenuate the map: edge pins (or, without them, the halving
// of field-rendered rows), up to ten pixel choosers whose weights fade the
// displacement where they do not choose, and a per-node attenuation map.
//
// Each band job finds, per destination row, the columns both of the row's
// node rows cover and fills them by area sampling each pixel's source quad
// (DistortionFilterResample) or by point sampling through a FilterUtil
// (bilinear in its mode 1, nearest in its mode 2).  With copy-through (on
// after construction) every pixel the map does not cover is copied from the
// same place in the source; without it those pixels keep what the
// destination held.  Alpha-only mode keeps the source's colour in place and
// distorts only its alpha.
//
// Abort: a job running on the calling thread asks the host every 64 lines
// and on abort sets the map's cancel flag; jobs that start afterwards return
// at once.  Pooled jobs run their bands to the end.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/process/FilterProcess.h"
#include "BackEnd/Sampling/FilterUtil.h"
#include "BackEnd/Sampling/FixedDistortionMap.h"

KIV_BEGIN_DEPTH

class PixelChooser;

class DistortionProcess : public FilterProcess {
public:
    static constexpr int32_t kMaxChoosers = 10;

    // map: (destination height + 1) rows of (destination width + 1) nodes,
    // with its own grid.  sampler is used for point sampling (may be null
    // with area sampling).  choosers: chooserCount pointers (null entries
    // are skipped), at most ten, each over a picture of the destination's
    // size.  attenuation may be null.  Refuses a map of the wrong size, more
    // than ten choosers and choosers of another size (std::invalid_argument).
    DistortionProcess(Host* host, XGWorld& destination, const XGWorld& source, FixedDistortionMap& map,
                      const FilterUtil* sampler, bool areaSampling, int32_t edgePinType,
                      PixelChooser* const* choosers, int32_t chooserCount, float edgePinFraction,
                      const RowAttenuation* attenuation, bool alphaOnly);
    ~DistortionProcess() override;

    // Attenuates the map (in place), then renders.
    void Run() override;
    // True when the user aborted the last run (the map's cancel flag is set).
    bool IsAborted() const { return fAborted; }

    void SetCopyThrough(bool on) { fCopyThrough = on; }
    bool GetCopyThrough() const { return fCopyThrough; }

    int32_t GetInputCount() const override { return int32_t(fChoosers.size()); }
    void* GetInput(int32_t i) const override;

    FixedDistortionMap& GetMap() const { return fMap; }
    const FilterUtil* GetSampler() const { return fSampler; }
    bool UsesAreaSampling() const { return fAreaSampling; }
    bool IsAlphaOnly() const { return fAlphaOnly; }

private:
    void ApplyChooser(PixelChooser& chooser);

    FixedDistortionMap& fMap;
    const FilterUtil* fSampler;
    bool fAreaSampling;
    int32_t fEdgePinType;
    float fEdgePinFraction;
    std::vector<PixelChooser*> fChoosers;
    const RowAttenuation* fAttenuation;
    bool fCopyThrough = true;
    bool fAlphaOnly;
    bool fAborted = false;
    int32_t fWidth = 0, fHeight = 0;
};

KIV_END_DEPTH
