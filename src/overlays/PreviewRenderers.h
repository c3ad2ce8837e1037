// Wireframe previews burnt into a rendered frame: the gradient effects draw
// their guides and the spot effects their spot's outline, with the points'
// handles and labels, straight into the output pixels when the effect's
// preview switch is on.  This shows the geometry on hosts that draw no
// on-screen handles at all.  Plain pixel writes: no anti-aliasing, no
// blending; column 0 and row 0 are never written.
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/RendererBases.h"

KIV_BEGIN_DEPTH

class KeyFrame;
class XGWorld;

// The effects' preview switch (popup kind, default 0 = off).
enum : int32_t { kPreviewSwitchId = 0x92008C };

inline constexpr uint32_t kPreviewOutlineColor = 0xFF0000FFu;  // ARGB
inline constexpr uint32_t kPreviewHandleColor = 0xFF00FF00u;

// A point in output-world pixels.
struct PreviewPoint {
    float y = 0.0f;
    float x = 0.0f;
};

// The world drawing the previews use (colours are 0xAARRGGBB).
void PutPixelInside(XGWorld& world, int32_t x, int32_t y, uint32_t argb);
void DrawPixelLine(XGWorld& world, float x0, float y0, float x1, float y1, uint32_t argb);
// w > 1 adds the line moved +1 in x and +1 in y, w > 2 moved -1, w > 3 +2,
// w > 4 -2.
void DrawWideLine(XGWorld& world, float x0, float y0, float x1, float y1, uint32_t argb, int32_t w);
// An ellipse through two axis points around centre, built in the space of
// x times sx and y times sy, as 180 joined points.
void DrawPixelEllipse(XGWorld& world, PreviewPoint centre, PreviewPoint a, PreviewPoint b, uint32_t argb, int32_t w,
                      float sx, float sy);
// A circle of radius (in the params' scaled space) around centre.
void DrawPixelCircle(XGWorld& world, PreviewPoint centre, float radius, uint32_t argb, int32_t w,
                     const BaseGenericXYParams& params);
// The ends, across the whole world, of the line through point with slope m
// in the params' scaled space.
void ComputeGuideLineEnds(const XGWorld& world, const BaseGenericXYParams& params, double m, PreviewPoint point,
                          PreviewPoint& a, PreviewPoint& b);
// "Preview" in the world's top-left corner; false when no font could draw it.
bool DrawPreviewTitle(XGWorld& world);
// Line width of a preview: 2, or 4 on a world wider than 760 pixels.
int32_t PreviewLineWidth(const XGWorld& world);

// The four points (output pixels) and the kind: the gradient mode (0
// linear, else radial) or the spot shape.
class PreviewWidgetParams : public BaseGenericXYParams {
public:
    PreviewWidgetParams() = default;
    explicit PreviewWidgetParams(Host& host) : BaseGenericXYParams(host) {}
    PreviewPoint points[4];
    int32_t kind = 0;
};
using GradientPreviewWidgetParams = PreviewWidgetParams;
using SpotPreviewWidgetParams = PreviewWidgetParams;

class PreviewWidgetRenderer : public BaseRenderer {
public:
    // Reads the points (x id then y id, fractions of the output) and the
    // kind from the key frame into params.
    PreviewWidgetRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* output,
                          PreviewWidgetParams& params, int32_t firstPointId, int32_t kindId);
    virtual void Draw() = 0;

protected:
    void DrawPointLabel(int32_t index);

    XGWorld* fSource;
    XGWorld* fOutput;
    PreviewWidgetParams& fParams;
};

class GradientPreviewWidgetRenderer final : public PreviewWidgetRenderer {
public:
    GradientPreviewWidgetRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* output,
                                  PreviewWidgetParams& params);
    void Draw() override;
};

class SpotPreviewWidgetRenderer final : public PreviewWidgetRenderer {
public:
    SpotPreviewWidgetRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* output,
                              PreviewWidgetParams& params);
    void Draw() override;
};

KIV_END_DEPTH
