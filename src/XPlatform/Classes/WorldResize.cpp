/*
 * Fills one world with a resized copy of another and answers which of three paths did it. Equal
 * bounds are a plain copy, the aspect resampler comes next, and the polygon resampler takes
 * whatever is left by mapping the source's corners onto the destination's.
 */
#include "XPlatform/Classes/WorldResize.h"

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/PolygonBlur.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/AspectResample.h"

KIV_BEGIN_DEPTH

int32_t ResizePixMaps(int32_t filterId, Host* host, const XGWorld& src, XGWorld& dst, bool aspectFlag,
                      bool polygonFlag) {
    ProcessTimer timer("Resize PixMaps 8 bit  ");
    if (src.GetBounds() == dst.GetBounds()) {
        src.CopyTo(dst);
        return kResizeCopy;
    }
    // Only polygonFlag without aspectFlag skips this attempt. An inactive resampler has not
    // rendered, so control falls through to the polygon path.
    if (aspectFlag || !polygonFlag) {
        AspectResample aspect(host, src, dst, aspectFlag);
        if (aspect.IsActive()) {
            aspect.Render();
            return kResizeAspect;
        }
    }
    const Rect d = dst.GetBounds();
    const Rect s = src.GetBounds();
    // Points are given as top then left, clockwise from the top-left corner. Both arrays must keep
    // the same order, since equal indices pair the corners.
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
    // aspectFlag gives 1, both flags clear give 4, and polygonFlag alone gives 0.
    settings.resampleOption = aspectFlag ? 1 : (!polygonFlag ? 4 : 0);
    settings.fillColour = 0xFF000000u;
    settings.secondColour = 0xFF000000u;
    settings.flat = true;
    PolygonBlur blur(filterId, host, dst, settings, true);
    blur.Render(src);
    return kResizePolygon;
}

int32_t XGWorld::ResizeFrom(int32_t mode, Host* host, const XGWorld& source) {
    return ResizePixMaps(mode, host, source, *this, false, false);
}

KIV_END_DEPTH
