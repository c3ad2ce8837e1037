// The audio reactor's graph over the output: the spectrum of the last
// evaluation as coloured bars (dark red at the low end through yellow, green
// and blue), the sampler boxes of the active targets, a level meter per
// active target in the margin at the right, and a frame.  Every pixel is
// composited over the output; the graph never touches the image's last
// column or last row.
#pragma once
#include <cstdint>
#include <functional>

#include "XPlatform/Classes/PixelDepth.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH

class XGWorld;

// value(id) reads the group's parameters (popups 0-based); hasGraphCorners
// says whether the effect has a control for the graph corners.
void DrawAudioReactorGraph(XGWorld& world, const SupportsAudioReactor& state,
                           const std::function<float(int32_t)>& value, bool hasGraphCorners);

// The colour of spectrum slot j of m (red, green, blue on 0..1).
void SpectrumColourAt(float j, int32_t m, float rgb[3]);

KIV_END_DEPTH
