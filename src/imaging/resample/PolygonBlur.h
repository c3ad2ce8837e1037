// PolygonBlur draws a rectangle of a source world into a destination world
// through one quadrilateral, or through several at once (one per motion
// sub-frame), with perspective.  Points are (row, column) pairs; a quad runs
// top-left, top-right, bottom-right, bottom-left of the source rectangle.
//
// A quad that is a rectangle (axis-aligned, or with right angles) is
// resampled by the resample process's rectangle mappers (each destination
// pixel the area average of its footprint in the source; pixels outside the
// source count as clear).  Any other quad goes through a PolygonMatrix per
// polygon: the matrix finds the exact span of every destination row and the
// resample process's polygon form maps each pixel back into the source.  A
// plane that passes behind the viewer (a corner behind the eye) is clipped
// at its horizon.
//
// Several polygons (motion blur) are the process's sub-frames, averaged with
// equal weight into one picture; the rows it visits are the union of the
// polygons' boxes.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;
class Matrix4;
class PolygonMatrix;
struct PolygonResampleSettings;

struct PolygonPoint {
    float first = 0.0f;   // row
    float second = 0.0f;  // column
};

// The corners of one polygon and their integer box.  A fresh record holds
// a large negative sentinel in every coordinate and a zero box.
struct PolygonCorners {
    static constexpr float kUnset = -2.36e8f;
    PolygonPoint points[4] = {{kUnset, kUnset}, {kUnset, kUnset}, {kUnset, kUnset}, {kUnset, kUnset}};
    Rect box{};
};

struct PolygonBlurSettings {
    const PolygonPoint* destinationPoints = nullptr;  // four points (one polygon)
    const PolygonCorners* polygonCorners = nullptr;   // one record per polygon (several)
    bool multiple = false;
    int32_t mode = 0;
    int32_t subFrames = 0;
    int32_t polygonCount = 1;
    const PolygonPoint* sourcePoints = nullptr;  // four points, or null for the whole source
    const Matrix4* transform = nullptr;          // copied; null: reset from the host
    const Matrix4* polygonTransforms = nullptr;  // one per polygon (several)
    int32_t resampleOption = 0;
    uint32_t fillColour = 0xFF000000u;
    bool flat = false;  // no facing test and no projection object for one polygon
    int32_t lightCount = 0;
    uint32_t secondColour = 0xFF000000u;
};

// Quadrilateral classes: 0 or 1 axis-aligned, 2 right angles, 3 other.
int32_t ClassifyQuad(const PolygonPoint points[4], float angleTolerance, float axisTolerance);

class PolygonBlur : public HostDependent {
public:
    static constexpr int32_t kMaxPolygons = 16;

    PolygonBlur(int32_t descriptorId, Host* host, XGWorld& destination, const PolygonBlurSettings& settings,
                bool prepareNow, bool forceMatrix = false);
    ~PolygonBlur() override;
    PolygonBlur(const PolygonBlur&) = delete;
    PolygonBlur& operator=(const PolygonBlur&) = delete;

    void SetupCorners(const PolygonPoint* sourcePoints, const XGWorld& world);
    void Prepare(const PolygonPoint* sourcePoints, const XGWorld& world, bool forceMatrix = false);
    void Classify();
    // Draws the source into the destination; false when nothing was drawn
    // (a rectangle facing away, a quad of no area).  Throws 517 when the
    // user cancelled.
    bool Render(const XGWorld& source);
    // New light count, transform and first polygon; prepares again.
    virtual void Reconfigure(int32_t lightCount, const Matrix4& transform, const PolygonCorners& first);

    // The quadrilateral collapsed to a line (two following edges parallel)
    // under a polygon transform whose scales are not both tiny.
    bool IsCollapsed(const Matrix4& polygonTransform) const;
    // The rectangle path's facing test on a destination point.
    bool IsFacing(const PolygonPoint& point) const;

    bool IsRectangle() const { return fRectangle; }
    const float* GetSourceBox() const { return fSourceBox; }
    const PolygonPoint* GetSourceCorners() const { return fSourceCorners; }
    const PolygonPoint* GetDestinationPoints() const { return fDestinationPoints; }
    int32_t GetMode() const { return fMode; }
    bool IsMultiple() const { return fMultiple; }
    int32_t GetPolygonCount() const { return fPolygonCount; }
    const Matrix4* GetTransform() const { return fTransform.get(); }
    const PolygonMatrix* GetProjection() const { return fProjection.get(); }
    // The union spans of the last render with lights (empty otherwise).
    const std::vector<uint8_t>& GetUnionFlags() const { return fUnionFlags; }
    const std::vector<int32_t>& GetUnionFirsts() const { return fUnionFirsts; }
    const std::vector<int32_t>& GetUnionEnds() const { return fUnionEnds; }

protected:
    virtual bool RenderPolygons(const XGWorld& source);
    // Called with the span arrays just before the resampler runs.
    virtual void SpansReady(const uint8_t* flags, const int32_t* firsts, const int32_t* ends);
    // Lets a derived blur hand lights to the resample process.
    virtual void PrepareResampler(PolygonResampleSettings& settings);
    // A derived blur may build lit matrices.
    virtual std::unique_ptr<PolygonMatrix> MakeMatrix() const;

    Matrix4& EnsureTransform();
    // Rows of the box of four points (rounded outwards), both ends included,
    // covered from max(left, 0) to min(right, width).
    void BoxSpans(const PolygonPoint points[4], uint8_t* flags, int32_t* firsts, int32_t* ends, bool add) const;
    bool RunResampler(const XGWorld& source, const std::vector<const PolygonMatrix*>& matrices,
                      const uint8_t* flags, const int32_t* firsts, const int32_t* ends);

    int32_t fDescriptorId;
    XGWorld& fDestination;
    PolygonBlurSettings fSettings;
    PolygonPoint fDestinationPoints[4];
    PolygonPoint fSourceCorners[4];
    float fSourceBox[4] = {0, 0, 0, 0};  // left, top, right, bottom
    PolygonCorners fCorners[kMaxPolygons];
    PolygonCorners fClipped[kMaxPolygons];
    bool fMultiplePrepared = false;
    std::unique_ptr<Matrix4> fTransform;
    const Matrix4* fPolygonTransforms = nullptr;
    bool fRectangle = false;
    bool fMultiple = false;
    int32_t fMode = 0;
    int32_t fSubFrames = 0;
    int32_t fPolygonCount = 1;
    int32_t fLightCount = 0;
    std::unique_ptr<PolygonMatrix> fProjection;
    std::vector<uint8_t> fUnionFlags;
    std::vector<int32_t> fUnionFirsts, fUnionEnds;
};

KIV_END_DEPTH
