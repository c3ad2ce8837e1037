/*
 * Scales pixel worlds: one routine fits a source exactly to the destination's bounds, the other
 * places it by scale and anchor. The fitting routine tries a plain copy, then the aspect
 * resampler, then the polygon resampler, which takes whatever is left. The placing routine puts
 * its values in a key frame, builds a matrix from that and lets a DVE draw. Both write into a
 * destination the caller supplies.
 */
#include "imaging/world/WorldResize.h"

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "imaging/resample/PolygonBlur.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/AspectResample.h"
#include "imaging/dve/DVE.h"
#include "BackEnd/Utilities/Matrix4.h"

KIV_BEGIN_DEPTH

int32_t ResizePixMaps(int32_t filterId, Host* host, const XGWorld& src, XGWorld& dst, bool aspectFlag,
                      bool polygonFlag) {
    ProcessTimer timer("Resize PixMaps 8 bit  ");
    // The bounds are compared, not just the sizes, so an equal-sized world at another origin goes
    // on to a resampler.
    if (src.GetBounds() == dst.GetBounds()) {
        src.CopyTo(dst);
        return kResizeCopy;
    }
    if (aspectFlag || !polygonFlag) {
        AspectResample aspect(host, src, dst, aspectFlag);
        // The aspect resampler may decline; control then falls through to the polygon path.
        if (aspect.IsActive()) {
            aspect.Render();
            return kResizeAspect;
        }
    }
    const Rect d = dst.GetBounds();
    const Rect s = src.GetBounds();
    // Corners are row first and run top left, top right, bottom right, bottom left. Both lists
    // must keep the same order, because corner i of the source lands on corner i of the
    // destination.
    const PolygonPoint destination[4] = {{float(d.top), float(d.left)},
                                         {float(d.top), float(d.right)},
                                         {float(d.bottom), float(d.right)},
                                         {float(d.bottom), float(d.left)}};
    const PolygonPoint source[4] = {{float(s.top), float(s.left)},
                                    {float(s.top), float(s.right)},
                                    {float(s.bottom), float(s.right)},
                                    {float(s.bottom), float(s.left)}};
    PolygonBlurSettings settings;
    settings.destinationPoints = destination;
    settings.sourcePoints = source;
    settings.polygonCount = 1;
    settings.resampleOption = aspectFlag ? 1 : (!polygonFlag ? 4 : 0);
    settings.fillColour = 0xFF000000u;
    settings.secondColour = 0xFF000000u;
    settings.flat = true;
    PolygonBlur blur(filterId, host, dst, settings, true);
    blur.Render(src);
    return kResizePolygon;
}

void TransformWorld(int32_t filterId, Host* host, const XGWorld& src, XGWorld& dst, const float position[2],
                    float scale) {
    KeyFrame keyFrame(filterId, host);
    keyFrame.SetFloat(Matrix4::kScaleX, scale);
    keyFrame.SetFloat(Matrix4::kScaleY, scale);
    keyFrame.SetFloat(Matrix4::kAnchorY, position[0]);
    keyFrame.SetFloat(Matrix4::kAnchorX, position[1]);
    keyFrame.SetValue(Matrix4::kAnchorOn, 1u);
    Matrix4 matrix(filterId, host);
    // The matrix is built from the key frame, so every value must be set before this call.
    BuildGeometricsMatrix(matrix, keyFrame, 0.0f, dst);
    DVE dve(host, &keyFrame, matrix, dst, 0);
    dve.Render(src, true, 0, nullptr);
}

int32_t XGWorld::ResizeFrom(int32_t mode, Host* host, const XGWorld& source) {
    return ResizePixMaps(mode, host, source, *this, false, false);
}

KIV_END_DEPTH
