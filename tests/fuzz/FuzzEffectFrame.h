// What the fuzz targets that restore an effect's settings do with it: the
// settings must survive a render and a save, then the instance is set down.
#pragma once
#include "XPlatform/Toolbox/Handles.h"
#include "effects/framework/EffectHarness.h"

// Renders a 9 x 7 frame when asked, saves the sequence data, sets the
// instance down and frees its sequence data.
inline void RenderSaveAndSetDown(FilterShell& fx, FrameTestHost& host, bool render) {
    if (render) {
        PixWorld source(9, 7), output(9, 7);
        LayerWorld in = LayerOf(source), out = LayerOf(output);
        host.SetInput(in);
        host.output = &out;
        host.Run(fx, kCmdRender);
        host.output = nullptr;
        host.Run(fx, kCmdSequenceFlatten);
    }
    host.Run(fx, kCmdSequenceSetdown);
    if (host.in.sequenceData) DisposeHandle(host.in.sequenceData);
}
