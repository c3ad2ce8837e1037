// Helpers of the toolkit's image functions (inside the toolkit only).
#pragma once
#include "gl/GlThread.h"
#include "gl/ImageOperations.h"
#include "gl/ImageTexture.h"

namespace OGL_KIV7_AVX {

// The common frame of an image entry: false on the worker (the entry does
// its work there); otherwise the call runs on the worker and true is
// answered, a failure there kept as the calling thread's last failure.
template <class F, class... A>
bool HandOver(F function, A&&... args) {
    detail::ClearLastFailure();
    if (Shared::IsThread()) return false;
    try {
        ThreadQueueN(function, args...);
    } catch (...) {
        detail::SetLastFailure();
    }
    return true;
}

// Draws the image scaled by (rx, ry) and moved by (dx, dy) into the tile
// (image pixel (u, v) covers destination (u rx + dx, v ry + dy)): the tile
// takes only the source texels under it (plus one for the filter), so tiles
// meet without seams.
// Clears a pooled colour buffer outside the texture's logical area, so that
// taps and filters reaching past the area read transparent.
void ClearOutsideArea(const RenderedTexture& texture);

void DrawScaled(SubImageTexture& texture, const XIImage* image, const Region& tile, float rx, float ry, float dx,
                float dy, bool linear);

}  // namespace OGL_KIV7_AVX
