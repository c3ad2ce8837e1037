// The custom controls of the effect-controls pane whose values are the
// spline curve (descriptor kinds 42 expanded, 43 collapsed) and the
// multi-colour gradient (kind 58): each keeps its value in a host handle
// (parameter type 11) and answers the arbitrary-data commands through its
// ArbitraryDataHandler part.  Clicks and drags edit the value; the curve
// control draws its graph, the gradient control's pane drawing is not part
// of this build (its draw answers as AECustomControl does).
#pragma once
#include <cstdint>

#include "shell/controls/ColorGradientData.h"
#include "shell/controls/SplineCurveData.h"
#include "shell/controls/AECustomControl.h"
#include "shell/controls/ArbitraryDataHandler.h"

KIV_BEGIN_DEPTH

class SplineCurveControl : public AECustomControl, public ArbitraryDataHandler {
public:
    // The graph box in pane coordinates.
    static constexpr int16_t kGraphLeft = 15, kGraphRight = 271, kGraphTop = 8, kGraphBottom = 264;

    SplineCurveControl(FilterShell* shell, int32_t index, const char* name, int32_t id, bool expanded);

    int32_t SetupParamDef(int32_t filterId) override;
    int32_t HandleArbitraryCallback(void* request) override;
    int32_t DoClick(EventExtra& event, bool& handled) override;
    int32_t Drag(EventExtra& event, bool& handled, int32_t arg) override;
    // The graph: background, grid, the curve from its table, the points and
    // (in handle mode) their handles, through the shell's draw context.
    int32_t Draw(EventExtra& event, bool& handled) override;

    int32_t SetupParam(int32_t filterId) override { return SetupParamDef(filterId); }
    int32_t NewData(Handle* out, FilterShell* shell) override;
    int32_t FlatSize(ArbitraryDataRequest& request, FilterShell* shell) override;
    int32_t Flatten(ArbitraryDataRequest& request, FilterShell* shell) override;
    int32_t Unflatten(ArbitraryDataRequest& request, FilterShell* shell) override;
    int32_t Interpolate(double t, Handle left, Handle right, Handle* out, FilterShell* shell) override;
    int32_t Compare(Handle a, Handle b, int32_t* result, FilterShell* shell) override;
    bool WriteXML(XML::DocumentWriter& writer) override;
    // A preset's table: the default points, tangent mode 0 and the table
    // read (entries past count keep the default ramp).
    bool ReadCurveTable(const float* values, int32_t count) override;

    // The value, locked; null without one.  Unlock with UnlockValue.
    SplineCurveValue* LockValue();
    void UnlockValue();

private:
    int32_t fConstructionId;
};

class MultiColorGradientControl : public AECustomControl, public ArbitraryDataHandler {
public:
    MultiColorGradientControl(FilterShell* shell, int32_t index, const char* name, int32_t defaultPreset,
                              bool expanded);

    int32_t SetupParamDef(int32_t filterId) override;
    int32_t HandleArbitraryCallback(void* request) override;
    int32_t DoClick(EventExtra& event, bool& handled) override;
    int32_t Drag(EventExtra& event, bool& handled, int32_t arg) override;
    // The pane: background, the gradient bar, the stop markers, the button
    // row and the six presets.
    int32_t Draw(EventExtra& event, bool& handled) override;

    int32_t SetupParam(int32_t filterId) override { return SetupParamDef(filterId); }
    int32_t NewData(Handle* out, FilterShell* shell) override;
    int32_t FlatSize(ArbitraryDataRequest& request, FilterShell* shell) override;
    int32_t Flatten(ArbitraryDataRequest& request, FilterShell* shell) override;
    int32_t Unflatten(ArbitraryDataRequest& request, FilterShell* shell) override;
    int32_t Interpolate(double t, Handle left, Handle right, Handle* out, FilterShell* shell) override;
    int32_t Compare(Handle a, Handle b, int32_t* result, FilterShell* shell) override;

    ColorGradientValue* LockValue();
    void UnlockValue();
    // The bar's length for a pane width: at least 300.
    static int32_t BarLength(int32_t paneWidth);
    // Whether Copy has filled the process-wide clipboard.
    static bool ClipboardFilled();
    static void ResetClipboardForTesting();
};

KIV_END_DEPTH
