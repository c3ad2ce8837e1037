// The whole-shape move of the gradient and spot-shape widgets.
#include "overlays/WholeShapeShift.h"

#include <cmath>
#include <cstdio>

#include "XPlatform/Classes/AERecords.h"
#include "params/LanguagePack.h"

KIV_BEGIN_DEPTH

OverlayPoint WholeShapeDragOffset(AEOverlay& widget, int32_t h, int32_t v) {
    EventExtra* event = widget.GetEvent();
    if (!event) return {};
    int32_t layer[2];
    widget.FrameToLayerFixed(h, v, layer);
    // Both positions are 16.16 fixed point, so a difference of 98304 is 1.5 pixels.
    float dh = float(double(layer[0] - event->data.extra[1]) / 65536.0);
    float dv = float(double(layer[1] - event->data.extra[2]) / 65536.0);
    // The conditional picks the variable to clear: dh = 12 and dv = -5 clear dv. On a tie dv is
    // cleared and the move stays horizontal.
    if (widget.GetEventModifiers() & kModifierShift) (std::fabs(dh) >= std::fabs(dv) ? dv : dh) = 0.0f;
    return OverlayPoint{dv, dh};
}

bool ApplyWholeShapeDrag(AEOverlay& widget, ParamPointWidget* points, const OverlayPoint* grabbed, int32_t count,
                         OverlayPoint offset) {
    // Each drag starts from the grabbed positions, not the current ones, so offsets never add up
    // over events and rounding does not build up.
    for (int32_t i = 0; i < count; ++i)
        points[i].SetPoint(OverlayPoint{grabbed[i].v + offset.v, grabbed[i].h + offset.h});
    widget.SetOutFlag();
    EventExtra* event = widget.GetEvent();
    if (!event || !LastEventByte(*event)) return false;
    ClearDragGesture(*event);
    return true;
}

void DrawWholeShapeLabel(AEOverlay& widget, const char* title, OverlayPoint current, OverlayPoint grabbed) {
    unsigned char text[256];
    ToOverlayPString(TranslateString(title), text);
    widget.DrawText(text, widget.GetMouseX() + 7, widget.GetMouseY() - 20);
    if (!widget.IsTracking()) return;
    const double w = double(widget.GetLayerWidth()) / widget.GetScaleX();
    const double hgt = double(widget.GetLayerHeight()) / widget.GetScaleY();
    // Rounded to the nearest whole thousandth: a move of 96 in a width of 1920 shows 50. A zero
    // width shows 0 instead of dividing by it.
    const int32_t nx = w > 0 ? int32_t(std::floor((current.h - grabbed.h) / w * 1000.0 + 0.5)) : 0;
    const int32_t ny = hgt > 0 ? int32_t(std::floor((current.v - grabbed.v) / hgt * 1000.0 + 0.5)) : 0;
    char delta[64];
    std::snprintf(delta, sizeof delta, "Delta: %d x %d", nx, ny);
    ToOverlayPString(delta, text);
    widget.DrawText(text, widget.GetMouseX() + 7, widget.GetMouseY() - 7);
}

KIV_END_DEPTH
