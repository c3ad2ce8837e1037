// The spline mask under the RUV2 host.
//
// The mask lives in host parameters, so that the host stores it with the
// effect instance and can animate it:
//
//   0x3E3FFFF        arbitrary data: 80 bytes, for point i byte 2i = linked,
//                    byte 2i + 1 = mirrored
//   0x3E40000        "Spline Count", integer slider 0..40
//   0x3E40001 + 6i   "Custom Spline Point i Center"
//   0x3E40003 + 6i   "Custom Spline Point i Previous" (the point's next handle)
//   0x3E40005 + 6i   "Custom Spline Point i Next" (the point's previous handle)
//
// The point parameters are defined and addressed with the process-wide
// spline-editing flag set: their host names carry no effect id and are the
// same for every effect.
//
// SplineMaskDataRUV2 is the mask data bound to those parameters: it loads its
// points from the host at a time, writes them back, commits the on-screen
// editor's insertions and deletions (moving the points' key frames with
// them) and shows or hides the point parameters for the parameter views.
// RUV2SplineInterface is what the driver hands to the pixel chooser: it owns
// the mask data (and the on-screen editor) and answers whether the mask is
// active.
//
// Everything here runs under the render lock its callers hold; the flags are
// process-wide and every user restores what it found.
#pragma once
#include <memory>

#include "vector/Mapping.h"
#include "vector/VectorPicture.h"
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/chooser/SplineMaskData.h"
#include "effects/framework/PixelChooserLayer.h"

namespace acf {
class IAVXLayoutContext;
}

KIV_BEGIN_DEPTH

class FilterShell;
class ParamHelper;
class RUV2NUX_Interface;
class SplineMaskEditor;
class Stream;

// ---------------------------------------------------------------- flags

// A saved flag: {value set, value found}.
struct SavedFlag {
    uint8_t value = 0;
    uint8_t saved = 0;
};

void SetSplineEditing(bool on);
bool IsSplineEditing();
// Sets the spline-editing flag back to the pair's saved value.
void RestoreSplineEditing(const SavedFlag& pair);
// Stores value into the pair and into the parameter-write-in-progress flag,
// and that flag's previous value into the pair's saved byte; answers the pair.
SavedFlag& SetWritingParams(SavedFlag& pair, bool value);
void RestoreWritingParams(const SavedFlag& pair);

// ---------------------------------------------------------------- mask data

class SplineMaskDataRUV2 : public SplineMaskData {
public:
    SplineMaskDataRUV2();
    ~SplineMaskDataRUV2() override;

    // Applies the edit log to the host through the ParamHelper for edits:
    // staged new points are written at all key frames, moved points take
    // their host values and key frames along; then the count and the flag
    // blob are written and the data reloaded from the host.  False (nothing
    // written) without a helper, without the flag blob, or with an empty log.
    bool CommitSplineEdits() override;

    // The stream form: version 1 (16-bit, stream order), the count and the
    // six coordinates of every point as 8-byte doubles exactly as held in
    // memory.  FlattenedSize is an upper bound (10 + 56 x count); Flatten
    // writes 10 + 48 x count bytes.
    virtual int32_t FlattenedSize() const;
    virtual void Flatten(Stream& stream) const;
    virtual void Unflatten(Stream& stream);

    // The ParamHelper the overlay component attached for edits (not owned).
    void SetEditHelper(ParamHelper* helper) { fEditHelper = helper; }
    ParamHelper* GetEditHelper() const { return fEditHelper; }
    void SetDriver(RUV2NUX_Interface* driver) { fDriver = driver; }
    RUV2NUX_Interface* GetDriver() const { return fDriver; }
    // While set, loads from the host do nothing (a drag in progress).
    void SetBeingEdited(bool on) { fBeingEdited = on ? 1 : 0; }
    bool IsBeingEdited() const { return fBeingEdited != 0; }

private:
    ParamHelper* fEditHelper = nullptr;
    RUV2NUX_Interface* fDriver = nullptr;
    uint8_t fBeingEdited = 0;
};

// Loads the points from the host at `time` (-1: the render context's
// current time); nothing while the data is being edited or when the host has
// no flag blob.
void LoadSplineMaskFromHost(SplineMaskDataRUV2& data, ParamHelper& helper, double time);
// Writes the points (all 40 with `all`, else the count), the count and the
// flag blob to the host at `time`.
void StoreSplineMaskToHost(SplineMaskDataRUV2& data, ParamHelper& helper, double time, bool all);
// Shows or hides the 120 point parameters through the layout context for
// the parameter view `mode` (0 all, 1 edited, 2 animated, 3 and 4 none).
void SetSplinePointVisibility(SplineMaskDataRUV2& data, ParamHelper& helper, acf::IAVXLayoutContext* layouts,
                              int32_t mode, bool shown);
using SplineParamPredicate = bool (*)(FilterShell* shell, int32_t id);
// Whether any point parameter has key frames; a failed query answers true.
bool AnySplinePointAnimated(SplineMaskDataRUV2& data, ParamHelper& helper, SplineParamPredicate predicate);

// ---------------------------------------------------------------- interface

// The option bits of a chooser that each add one item before "Custom" in
// its Shape menu.
inline constexpr uint32_t kChooserShapeItemBits = 0x100 | 0x200 | 0x400 | 0x800;

class RUV2SplineInterface : public ChooserSplineSource {
public:
    explicit RUV2SplineInterface(RUV2NUX_Interface* driver);
    ~RUV2SplineInterface() override;
    RUV2SplineInterface(const RUV2SplineInterface&) = delete;
    RUV2SplineInterface& operator=(const RUV2SplineInterface&) = delete;

    // Writes the mask into a chooser key frame (count and coordinates).
    virtual void ExportMask(BaseKeyFrame& store);
    // Whether the chooser's Shape menu shows "Custom" and the effect takes
    // spline masks; false without a ParamHelper or shell.
    virtual bool IsSplineMaskActive();
    // Active, unless the chooser's mode menu is Off.
    virtual bool IsSplineMaskShown();

    // The shell's view of the interface.
    bool IsActive() override { return IsSplineMaskActive(); }
    void WriteShape(KeyFrame& keyFrame) override;

    // Kept, not owned; every user sets its own.
    void SetParamHelper(ParamHelper* helper) { fHelper = helper; }
    ParamHelper* GetParamHelper() const { return fHelper; }
    SplineMaskDataRUV2* GetMaskData() const { return fData; }
    RUV2NUX_Interface* GetDriver() const { return fDriver; }

    // The on-screen editor over the mask data, made on first use; null when
    // the mask is not active.  rect is (top, left, bottom, right) in window
    // pixels or null.  Defined with the editor.
    SplineMaskEditor* GetEditor(const int16_t* rect);
    // The mask outline (SplineMaskEditor::BuildOutline) of the editor from
    // GetEditor(rect), mapped through the mapping when one is given; none
    // when the mask is not active.  Defined with the editor.
    virtual std::unique_ptr<VectorPicture> GetMaskOutline(const int16_t* rect, const Mapping* mapping);
    // The same without a frame or a mapping; no editor is made while the
    // mask is not active.
    virtual std::unique_ptr<VectorPicture> GetMaskOutline();

protected:
    SplineMaskDataRUV2* fData = nullptr;
    // The editor and the function that deletes it (set by whoever makes it).
    SplineMaskEditor* fEditor = nullptr;
    void (*fDeleteEditor)(SplineMaskEditor*) = nullptr;
    RUV2NUX_Interface* fDriver = nullptr;
    ParamHelper* fHelper = nullptr;
};

// The shell's spline-mask reset entry (FilterShell::ForwardToHost): clears
// the mask of the driver given as user data; failures are swallowed.
void ServiceClearSplineMask(void* driver, int32_t a, int32_t b, int32_t c);

KIV_END_DEPTH
