// PolygonResample draws a source picture into the destination through one
// polygon matrix per sub-frame, in row bands on the shared pool.  The owner
// (the polygon blur) gives the per-row spans of the destination rows the
// polygon touches; rows outside them keep what the destination held.
//
// One sub-frame: at full quality each pixel is the area average of the
// source under the pixel's mapped quad (the node rows of the matrix's
// MapLine); at draft quality (host quality 1) the nearest source pixel.
// Several sub-frames: the same samples summed into one accumulator per
// pixel and averaged: colour over the sub-frames that saw something, alpha
// over all of them.
//
// With 3-D spot lights, the light sub-frame's matrix (a PolygonLightMatrix)
// lets each light compute its values for the row, and the lights are laid
// over the finished row in turn.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/process/FilterProcess.h"
#include "imaging/resample/PolygonMatrix.h"

KIV_BEGIN_DEPTH

class ThreeDSpotLight;

class PolygonResample : public FilterProcess {
public:
    // matrices: one per sub-frame (at least one), owned by the caller.
    PolygonResample(Host* host, XGWorld& destination, const XGWorld& source,
                    const std::vector<const PolygonMatrix*>& matrices);
    ~PolygonResample() override;

    // Per destination row: flag, first column and end column ([first, end)).
    void SetSpans(const uint8_t* flags, const int32_t* firsts, const int32_t* ends);
    // Lights computed through the light sub-frame's matrix (which must be a
    // PolygonLightMatrix) and laid over every finished row.
    void SetLights(ThreeDSpotLight* const* lights, int32_t count, int32_t lightSubFrame);

    void Run() override;
    bool IsAborted() const { return fAborted; }

    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    bool IsRowActive(int32_t row) const { return fFlags[size_t(row)] != 0; }
    int32_t GetFirst(int32_t row) const { return fFirsts[size_t(row)]; }
    int32_t GetEnd(int32_t row) const { return fEnds[size_t(row)]; }
    const std::vector<const PolygonMatrix*>& GetMatrices() const { return fMatrices; }
    const std::vector<FixedDistortionMap*>& GetMaps() const { return fMapPointers; }
    ThreeDSpotLight* const* GetLights() const { return fLights; }
    int32_t GetLightCount() const { return fLightCount; }
    int32_t GetLightSubFrame() const { return fLightSubFrame; }
    const std::vector<const Pixel*>& GetSourceRows() const { return fSourceRows; }

private:
    std::vector<const PolygonMatrix*> fMatrices;
    std::vector<std::unique_ptr<FixedDistortionMap>> fMaps;
    std::vector<FixedDistortionMap*> fMapPointers;
    std::vector<const Pixel*> fSourceRows;
    int32_t fWidth = 0, fHeight = 0;
    std::vector<uint8_t> fFlags;
    std::vector<int32_t> fFirsts, fEnds;
    ThreeDSpotLight* const* fLights = nullptr;
    int32_t fLightCount = 0;
    int32_t fLightSubFrame = 0;
    bool fAborted = false;
};

KIV_END_DEPTH
