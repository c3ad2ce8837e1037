// DVE draws a source picture through the Geometrics transform of a Matrix4
// into a destination world: crop with soft crop edges, optional flip, and
// the placement of the picture's projected quad, resampled by the resample
// process (a whole-pixel copy of the crop rectangle with no option active
// is a plain copy).
//
// Values are read from the key frame by parameter id: 1, 2 scale X and Y
// (0 draws nothing), 3 opacity, 24..27 crop left, top, right, bottom
// (fractions), 28..31 crop edge softness, 2049 crop edge shape, 283 shutter
// angle, 2054 motion-blur quality, 2055 motion blur on, 2057 adaptive.
//
// A perspective placement (tumble or spin: the projected quad is not a
// parallelogram) is drawn by the polygon blur.
//
// The DVE's own drop shadow (726 clear, 2094, 2096, 14 and 15 set): the
// picture is drawn into a world larger by the shadow's extent, the shadow
// (colour 17, strength 14 x opacity 3, softness 23) drawn from it into the
// destination and the picture laid over it.  The opacity (3) only scales
// the shadow.
//
// The border (11 width, 12 opacity, 13 colour, 22 softness, 2048 corner
// shape, 2121 mode; 726 clear): the picture is drawn into a world larger by
// the border on every side, framed by the border colour, and the crop values
// of the key frame are rewritten for the render to describe the bordered
// picture (they are put back afterwards).
//
// Lights: the three DVE lights are read from the key frame (DveLights.h);
// when one acts (or light 0 dims the picture) the picture is drawn by the
// polygon light blur.  Motion blur samples
// the matrix at the shutter's end through the key frame; a plain key frame
// does not move it, so a single sample is rendered.
#pragma once
#include <cstdint>
#include <optional>

#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Utilities/Matrix4.h"

KIV_BEGIN_DEPTH

class XGWorld;

class DVE : public BaseShapeRenderer {
public:
    DVE(Host* host, KeyFrame* keyFrame, const Matrix4& matrix, XGWorld& destination, uint8_t flag);
    ~DVE() override;

    // flipMode: 0 none, 1 mirror left-right, 2 upside down, 3 both.
    bool Render(const XGWorld& source, bool softEdges, int32_t flipMode, XGWorld* extra);

    bool NeedsResample(const Matrix4Point quad[4], const Rect& cropRect) const;
    bool QuadDiffersFromFrame(const Rect& frame, const Matrix4Point quad[4]) const;
    bool HasCropSoftness() const;
    bool HasSoftBorder() const;
    bool HasBorder() const;
    bool HasCrop() const;
    bool HasShadow() const;
    // Border width in pixels at the render scale, rounded up (the vertical
    // one halved while fields render), and the fraction of the last pixel.
    int32_t BorderWidthX() const;
    int32_t BorderWidthY() const;
    float BorderFractionX() const;
    float BorderFractionY() const;

    // The quad of the source centred in the frame and cropped, in (y, x).
    void SourceQuad(const XGWorld& source, const Rect& frame, Matrix4Point quad[4]) const;
    // Motion-blur sample count the last render used (1 without blur).
    int32_t GetSampleCount() const { return fSampleCount; }
    // Lights the last render drew with (0: none acts).
    int32_t GetLightCount() const { return fLightCount; }

private:
    // The picture's quad (moved by the offset) drawn into destination.
    void MapQuads(const XGWorld& source, XGWorld& destination, int32_t offsetX, int32_t offsetY);
    void RenderWithShadow(const XGWorld& source, XGWorld* extra);
    // The source framed by the border into bordered (allocated here).
    void DrawBorder(const XGWorld& source, std::optional<XGWorld>& bordered, bool softEdges);
    void DrawPolygon(const Matrix4Point quad[4], const XGWorld& source, XGWorld& destination, bool motionBlur);
    int32_t IntParam(uint32_t id) const;

    XGWorld& fDestination;
    uint8_t fFlag;
    bool fSoftEdges = false;
    int32_t fFlipMode = 0;
    int32_t fSampleCount = 1;
    int32_t fLightCount = 0;
};

KIV_END_DEPTH
