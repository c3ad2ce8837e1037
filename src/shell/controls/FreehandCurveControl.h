// The freehand curve control: an arbitrary-data parameter whose value is a
// curve of 256 samples in 0..1 that the user paints with the mouse in the
// effect-controls pane.  The value is a host handle of exactly 1028 bytes:
// 257 floats in host byte order, entry 256 repeating entry 255.  The curve
// starts from one of 23 built-in shapes.
//
// The drawing mode and the pen state are process-wide, shared by every
// freehand control; they are touched only by threads that run shell
// commands, under one lock.
#pragma once
#include <cstdint>

#include "shell/controls/AECustomControl.h"
#include "shell/controls/ArbitraryDataHandler.h"

KIV_BEGIN_DEPTH

namespace XML {
class DocumentWriter;
class ElementRef;
}  // namespace XML

constexpr int32_t kCurveSamples = 256;
constexpr int32_t kCurveEntries = 257;
constexpr int32_t kCurveBytes = kCurveEntries * 4;  // 1028

// Fills 257 entries with the built-in shape `type` (0..22); another type
// leaves every entry at 0.5 and reports the type once.
void InitCurve(float* samples, int32_t type);
// The curve at x (0..1), linear between samples.
float LookupCurve(const float* samples, float x);
// Copies 257 words; when any of the first 256 values is outside 0..1 or not
// a number, every word is byte-swapped instead (curves of older data).
void FixCurveByteOrder(uint32_t* out, const float* in);

// Process-wide drawing state.
enum : int32_t { kCurveModeReplace = 0, kCurveModeRaiseOrLower = 1 };
enum : int32_t { kPenLower = 0, kPenRaise = 1, kPenUndecided = 2 };
void SetCurveDrawingMode(int32_t mode);
int32_t GetCurveDrawingMode();
void SetCurvePenState(int32_t state);
int32_t GetCurvePenState();

// Paints one stroke segment between two pane points into 256 samples.
// Values are kept inside 0..1.
void PaintSegment(float* samples, int16_t fromX, int16_t fromY, int16_t toX, int16_t toY);

class FreehandCurveControl : public AECustomControl, public ArbitraryDataHandler {
public:
    static constexpr int16_t kPaneWidth = 319;
    static constexpr int16_t kPaneHeight = 162;
    // The curve box in pane coordinates.
    static constexpr int16_t kBoxLeft = 4, kBoxRight = 131, kBoxTop = 15, kBoxBottom = 271;

    FreehandCurveControl(FilterShell* shell, int32_t index, const char* name, int32_t id, int32_t curveType,
                         bool expanded);

    // ---- AEControl / AECustomControl ----
    int32_t SetupParamDef(int32_t filterId) override;
    int32_t HandleArbitraryCallback(void* request) override;
    int32_t HandleEvent(EventExtra* event) override;
    int32_t DoClick(EventExtra& event, bool& handled) override;
    int32_t Drag(EventExtra& event, bool& handled, int32_t arg) override;
    int32_t Draw(EventExtra& event, bool& handled) override;

    // ---- ArbitraryDataHandler ----
    int32_t SetupParam(int32_t filterId) override { return SetupParamDef(filterId); }
    int32_t NewData(Handle* out, FilterShell* shell) override;
    int32_t NewDataForInterp(Handle* out, FilterShell* shell) override;
    int32_t FlatSize(ArbitraryDataRequest& request, FilterShell* shell) override;
    int32_t Flatten(ArbitraryDataRequest& request, FilterShell* shell) override;
    int32_t Unflatten(ArbitraryDataRequest& request, FilterShell* shell) override;
    int32_t Interpolate(double t, Handle left, Handle right, Handle* out, FilterShell* shell) override;
    int32_t Compare(Handle a, Handle b, int32_t* result, FilterShell* shell) override;
    // Writes the "custom" element of the curve; false without a curve.
    bool WriteXML(XML::DocumentWriter& writer) override;
    // Copies 256 samples (and entry 256 = entry 255) into the current
    // handle; false when there is no handle or it cannot be locked.
    bool SetCurve(const float* samples);
    // Copies the current curve; all 1.0 without a handle.
    void GetCurve(float* out);

    int32_t GetCurveType() const { return fCurveType; }
    // The host cursor asked for by the last adjust-cursor event (0: none).
    int32_t GetRequestedCursor() const { return fRequestedCursor; }

private:
    Handle CurrentHandle();
    bool InBox(int16_t x, int16_t y) const;

    int32_t fCurveType = 0;
    int32_t fRequestedCursor = 0;
    int16_t fLastX = 0, fLastY = 0;
};

// The XML reader's handler for a "freehandCurve" element: reads version, ID,
// numPoints and up to 256 points/pt/val values, then gives the curve to the
// freehand control of that ID in the shell.  Another ID, or a control of
// another class, is ignored.
void ReadCurveXML(XML::ElementRef& element, FilterShell* shell);

KIV_END_DEPTH
