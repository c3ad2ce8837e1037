// The whole-shape move shared by the gradient and spot-shape widgets: a click
// inside the circle around a handle (off its cross) grabs every point; each
// drag sets every point to its grabbed position plus the mouse's offset since
// the click (Shift keeps only the larger axis); the label follows the mouse.
#pragma once
#include <cstdint>

#include "overlays/PointWidgets.h"

KIV_BEGIN_DEPTH

// The mouse's offset since the click in layer pixels, from the continuation
// words BeginDrag wrote; with Shift only the larger of the two stays.
OverlayPoint WholeShapeDragOffset(AEOverlay& widget, int32_t h, int32_t v);

// Sets points[i] to grabbed[i] + offset, marks the event handled and, on
// the gesture's last event, ends the gesture.  Answers whether it ended.
bool ApplyWholeShapeDrag(AEOverlay& widget, ParamPointWidget* points, const OverlayPoint* grabbed, int32_t count,
                         OverlayPoint offset);

// title at (mouse + 7, mouse - 20); while tracking also "Delta: X x Y", the
// movement of the first point since the grab in thousandths of the layer.
void DrawWholeShapeLabel(AEOverlay& widget, const char* title, OverlayPoint current, OverlayPoint grabbed);

KIV_END_DEPTH
