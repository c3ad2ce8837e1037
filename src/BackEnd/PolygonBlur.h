// PolygonBlur draws a rectangle of a source world onto four destination
// points.  It classifies the destination quadrilateral and, for a rectangle
// (axis-aligned, or with right angles), resamples the source rectangle onto
// the destination box in row bands: each destination pixel is the area
// average of its footprint in the source (pixels outside the source count as
// clear).  Points are (row, column) pairs.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "BackEnd/HostServices/HostDependent.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

struct PolygonPoint {
    float first = 0.0f;   // row
    float second = 0.0f;  // column
};

struct PolygonBlurSettings {
    const PolygonPoint* destinationPoints = nullptr;  // four points
    bool multiple = false;
    int32_t mode = 0;
    int32_t subFrames = 0;
    int32_t polygonCount = 1;
    const PolygonPoint* sourcePoints = nullptr;        // four points, or null for the whole source
    int32_t resampleOption = 0;
    uint32_t fillColour = 0xFF000000u;
    bool flat = false;
    uint32_t secondColour = 0xFF000000u;
};

// Quadrilateral classes: 0 or 1 axis-aligned, 2 right angles, 3 other.
int32_t ClassifyQuad(const PolygonPoint points[4], float angleTolerance, float axisTolerance);

class PolygonBlur : public HostDependent {
public:
    PolygonBlur(int32_t descriptorId, Host* host, XGWorld& destination, const PolygonBlurSettings& settings,
                bool prepareNow);
    ~PolygonBlur() override;

    void SetupCorners(const PolygonPoint* sourcePoints, const XGWorld& world);
    void Prepare(const PolygonPoint* sourcePoints, const XGWorld& world);
    void Classify();
    // Draws the source into the destination; false when nothing was drawn.
    // A quadrilateral that is not a rectangle needs the perspective
    // resampler, which this build does not have: it throws 512.
    bool Render(const XGWorld& source);

    bool IsRectangle() const { return fRectangle; }
    const float* GetSourceBox() const { return fSourceBox; }
    int32_t GetMode() const { return fMode; }
    bool IsMultiple() const { return fMultiple; }

private:
    XGWorld& fDestination;
    PolygonBlurSettings fSettings;
    PolygonPoint fDestinationPoints[4];
    PolygonPoint fSourceCorners[4];
    float fSourceBox[4] = {0, 0, 0, 0};  // left, top, right, bottom
    bool fRectangle = false;
    bool fMultiple = false;
    int32_t fMode = 0;
    int32_t fSubFrames = 0;
};

KIV_END_DEPTH
