// Drawing on pixel worlds with the imaging library's primitives.
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/dve/AntialiasedLine.h"

KIV_BEGIN_DEPTH

void XGWorld::DrawLine(float x1, float y1, float x2, float y2, uint32_t colour) {
    AntialiasedLine line;
    InitAntialiasedLine(line, this, colour, 1, nullptr);
    // 16.16 fixed point, truncated toward zero: 1.5 becomes 98304. Magnitudes must stay below
    // 32768, and points take the row first.
    auto fixed = [](float v) { return int32_t(v * 65536.0f); };
    DrawAntialiasedLine(line, FixedPoint16{fixed(y1), fixed(x1)}, FixedPoint16{fixed(y2), fixed(x2)});
}

KIV_END_DEPTH
