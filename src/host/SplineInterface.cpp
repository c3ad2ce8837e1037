/*
 * Moves the spline mask between its in-memory points, the host parameters that hold it, presets,
 * streams and chooser key frames. The host copy is the lasting one: the driver's methods build a
 * ParamHelper on the spot, load or reset the mask data, and then export it or store it back. Point
 * parameters are reached only inside a scope that sets the spline-editing flag, and a being-edited
 * mark on the data makes loads return at once. The driver makes its spline interface on first use,
 * and that interface owns the mask data.
 */
#include "host/SplineInterface.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Toolbox/Handles.h"
#include "acf/AVXHost.h"
#include "acf/AVXParameters.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "params/PresetParameters.h"
#include "params/Stream.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace {

constexpr uint32_t kFlagBlobSize = 2 * kSplineMaxPoints;

// Sets the spline-editing flag for a scope and restores what it found, also
// on an exception.
struct SplineEditingScope {
    // The constructor has to read the flag before setting it, or the destructor would restore its
    // own value. Scopes can nest: an inner one finds true, leaves true behind, and the outermost
    // one puts back the first value.
    SavedFlag pair;
    explicit SplineEditingScope(bool on) {
        pair.saved = IsSplineEditing() ? 1 : 0;
        pair.value = on ? 1 : 0;
        SetSplineEditing(on);
    }
    ~SplineEditingScope() { RestoreSplineEditing(pair); }
};

struct WritingParamsScope {
    SavedFlag pair;
    WritingParamsScope() { SetWritingParams(pair, true); }
    ~WritingParamsScope() { RestoreWritingParams(pair); }
};

// While this scope lives, LoadSplineMaskFromHost returns at once, so a load asked for during host
// writes cannot replace points that are still to be written. It holds a reference, so the data
// must outlive it.
struct BeingEditedScope {
    SplineMaskDataRUV2& data;
    const bool saved;
    explicit BeingEditedScope(SplineMaskDataRUV2& d) : data(d), saved(d.IsBeingEdited()) { data.SetBeingEdited(true); }
    ~BeingEditedScope() { data.SetBeingEdited(saved); }
};

// Frees a handle fetched from the host on every way out, including early returns and exceptions.
// The code that fetches the handle must not dispose of it as well.
struct HandleOwner {
    Handle h = nullptr;
    ~HandleOwner() { DisposeHandle(h); }
};

bool Written(acf::Result r) { return acf::Succeeded(r); }

// The time of a write: -1 is the render context's current time (0 without
// one), as reads take it.
double WriteTime(const ParamHelper& helper, double time) {
    // -1 is compared exactly as a marker, so any other time, negative ones included, is passed
    // through unchanged.
    if (time != -1.0) return time;
    return helper.mRenderContext ? helper.mRenderContext->GetTime() : 0.0;
}

// A host write that failed ends the operation.
struct HostWriteFailed {};
// Throwing instead of returning lets StoreSplineMaskToHost leave its loop and unwind its flag
// scopes in one step; its catch block is where the exception ends.
void Require(acf::Result r) {
    if (!Written(r)) throw HostWriteFailed{};
}

}  // namespace

// ---------------------------------------------------------------- flags

void SetSplineEditing(bool on) { SetSplineEditingFlag(on); }
bool IsSplineEditing() { return GetSplineEditingFlag(); }
void RestoreSplineEditing(const SavedFlag& pair) { SetSplineEditingFlag(pair.saved != 0); }

SavedFlag& SetWritingParams(SavedFlag& pair, bool value) {
    pair.value = value ? 1 : 0;
    // The old value must be read before the next line overwrites the flag; RestoreWritingParams
    // relies on this byte alone.
    pair.saved = GetWritingParamsFlag() ? 1 : 0;
    SetWritingParamsFlag(value);
    return pair;
}

void RestoreWritingParams(const SavedFlag& pair) { SetWritingParamsFlag(pair.saved != 0); }

// ---------------------------------------------------------------- mask data

SplineMaskDataRUV2::SplineMaskDataRUV2() { Reset(false); }
SplineMaskDataRUV2::~SplineMaskDataRUV2() = default;

void LoadSplineMaskFromHost(SplineMaskDataRUV2& data, ParamHelper& helper, double time) {
    // During an edit the points in memory are newer than the host's, so a load here would throw
    // the edit away.
    if (data.IsBeingEdited()) return;
    try {
        {
            // Checks that the effect has the flag parameter at all. Without it the function leaves
            // before touching the data, so the mask keeps its earlier points and count.
            acf::Held<acf::IAVXAnimateableParameter> blob;
            if (!helper.GetParameter(kSplineFlagsId, &blob.p) || !blob.p) return;
        }
        HandleOwner flags;
        flags.h = helper.GetArbitraryData(kSplineFlagsId);
        const int32_t flagBytes = flags.h ? GetHandleSize(flags.h) : 0;
        // The host's slider keeps 0..40; other host data is kept to the capacity.
        const int32_t count = std::clamp(helper.GetIntSliderValue(kSplineCountId, -1.0), 0, kSplineMaxPoints);
        // The count is read at the current time, while the points below are read at the time asked
        // for. It is set before the points, so a host call that throws later leaves the new count
        // with only the first points refreshed.
        data.SetPointCount(count);
        SplineEditingScope editing(true);
        for (int32_t i = 0; i < count; ++i) {
            SplinePoint& p = data.GetPoint(i);
            HostPoint v;
            helper.GetPointValue(v, SplineCentreId(i), time);
            p.cx = v.x;
            p.cy = v.y;
            helper.GetPointValue(v, SplineNextId(i), time);
            p.nx = v.x;
            p.ny = v.y;
            helper.GetPointValue(v, SplinePrevId(i), time);
            p.px = v.x;
            p.py = v.y;
            p.isNew = 0;
            // A blob shorter than the points reads the missing bytes as 0.
            p.linked = 2 * i < flagBytes ? uint8_t(flags.h->data[2 * i]) : 0;
            // Point 3 uses bytes 6 and 7: with a blob of 7 bytes its linked byte is read and its
            // mirrored byte becomes 0.
            p.mirrored = 2 * i + 1 < flagBytes ? uint8_t(flags.h->data[2 * i + 1]) : 0;
        }
    } catch (...) {
        // The load ends at the failed host call.
    }
}

// Writes three point parameters per slot, then the count, then the flag blob, and stops at the
// first write that fails. With a count of 3 and all false, 9 points are written and bytes 0 to 5
// of the blob are filled; the other 74 go out as 0.
void StoreSplineMaskToHost(SplineMaskDataRUV2& data, ParamHelper& helper, double time, bool all) {
    const int32_t n = all ? kSplineMaxPoints : std::clamp(data.GetPointCount(), 0, kSplineMaxPoints);
    time = WriteTime(helper, time);
    BeingEditedScope edited(data);
    WritingParamsScope writing;
    try {
        uint8_t flags[kFlagBlobSize] = {};
        {
            // This inner scope ends before the count and the blob are written, because only the
            // point parameters are addressed with the spline-editing flag set.
            SplineEditingScope editing(true);
            const bool clearKeys = data.ClearsKeyFrames();
            for (int32_t i = 0; i < n; ++i) {
                const SplinePoint& p = data.GetPoint(i);
                HostPoint c{p.cx, p.cy}, next{p.nx, p.ny}, prev{p.px, p.py};
                Require(helper.SetPointValue(SplineCentreId(i), c, time, clearKeys, p.isNew != 0));
                Require(helper.SetPointValue(SplineNextId(i), next, time, clearKeys, p.isNew != 0));
                Require(helper.SetPointValue(SplinePrevId(i), prev, time, clearKeys, p.isNew != 0));
                flags[2 * i] = p.linked;
                flags[2 * i + 1] = p.mirrored;
            }
        }
        Require(helper.SetIntSliderValue(kSplineCountId, std::clamp(data.GetPointCount(), 0, kSplineMaxPoints)));
        Require(helper.SetArbitraryData(kSplineFlagsId, flags, kFlagBlobSize));
        // Reached only when every write succeeded, so after a failed store the request to clear
        // key frames still stands for the next one.
        data.SetClearsKeyFrames(false);
    } catch (...) {
        // The remaining writes are skipped; the scopes restore every flag.
    }
}

// Replays the edit log on the host parameters, writes count and flags, and then reloads, so that
// memory ends up matching what the host holds.
bool SplineMaskDataRUV2::CommitSplineEdits() {
    const bool wasEdited = IsBeingEdited();
    // Declared ahead of the checks so that each return, and an exception too, puts back the mark
    // the caller had.
    struct Restore {
        SplineMaskDataRUV2& d;
        bool v;
        ~Restore() { d.SetBeingEdited(v); }
    } restore{*this, wasEdited};
    SetBeingEdited(true);
    if (!fEditHelper) return false;
    ParamHelper& helper = *fEditHelper;
    {
        acf::Held<acf::IAVXAnimateableParameter> blob;
        if (!helper.GetParameter(kSplineFlagsId, &blob.p) || !blob.p) return false;
    }
    HandleOwner flags;
    // A blob shorter than 80 bytes is not fetched. The points and the count are still committed
    // then, but no flag bytes are written.
    if (helper.GetArbitraryDataSize(kSplineFlagsId) >= kFlagBlobSize) flags.h = helper.GetArbitraryData(kSplineFlagsId);
    const int32_t flagBytes = flags.h ? GetHandleSize(flags.h) : 0;
    if (fEdits.empty()) return false;
    // Resolved once, so that all staged points of this commit land on the same time.
    const double now = WriteTime(helper, -1.0);
    {
        SplineEditingScope editing(true);
        // Entries run in log order, and a copy takes whatever earlier entries left in its source
        // slot, so reordering the log would change the result.
        for (const SplineEdit& e : fEdits) {
            // An entry with either index outside 0 to 39 is skipped whole; the indexing of fPoints
            // and the parameter ids below depend on this.
            if (e.from < 0 || e.from >= kSplineMaxPoints || e.to < 0 || e.to >= kSplineMaxPoints) continue;
            const SplinePoint& p = fPoints[e.from];
            if (e.isNew) {
                HostPoint c{p.cx, p.cy}, next{p.nx, p.ny}, prev{p.px, p.py};
                helper.SetPointValue(SplineCentreId(e.to), c, now, false, true);
                helper.SetPointValue(SplineNextId(e.to), next, now, false, true);
                helper.SetPointValue(SplinePrevId(e.to), prev, now, false, true);
            } else {
                // The copy goes from id to id without a time, so key frames travel with the value;
                // writing the point from memory would set it at one time only.
                helper.CopyPointValue(SplineCentreId(e.from), SplineCentreId(e.to));
                helper.CopyPointValue(SplineNextId(e.from), SplineNextId(e.to));
                helper.CopyPointValue(SplinePrevId(e.from), SplinePrevId(e.to));
            }
            // The flags come from the source point in memory but go to the target's bytes: a move
            // from 2 to 3 writes bytes 6 and 7.
            if (flags.h && 2 * e.to + 1 < flagBytes) {
                flags.h->data[2 * e.to] = char(p.linked);
                flags.h->data[2 * e.to + 1] = char(p.mirrored);
            }
        }
    }
    helper.SetIntSliderValue(kSplineCountId, std::clamp(GetPointCount(), 0, kSplineMaxPoints));
    fEdits.clear();
    if (flags.h) {
        WritingParamsScope writing;
        helper.SetArbitraryData(kSplineFlagsId, flags.h->data, uint32_t(flagBytes));
    }
    // Must come before the reload, which does nothing while the mark is set. The Restore object
    // still puts the caller's mark back afterwards.
    SetBeingEdited(false);
    LoadSplineMaskFromHost(*this, helper, -1.0);
    return true;
}

// For 3 points this answers 178, while Flatten writes 2 + 8 + 3 x 48 = 154 bytes.
int32_t SplineMaskDataRUV2::FlattenedSize() const { return int32_t(10 + 56 * fCount); }

void SplineMaskDataRUV2::Flatten(Stream& stream) const {
    stream.WriteInt16(1);
    // The count and the coordinates go out as the machine holds them.
    stream.WriteBytes(&fCount, 8);
    const int32_t count = std::clamp(GetPointCount(), 0, kSplineMaxPoints);
    for (int32_t i = 0; i < count; ++i) {
        const SplinePoint& p = fPoints[i];
        const double values[6] = {p.cx, p.cy, p.nx, p.ny, p.px, p.py};
        stream.WriteBytes(values, sizeof values);
    }
}

// Reads what Flatten wrote. Versions above 1 are accepted and read in the same layout; the linked
// and mirrored bytes are not in the stream and stay as they are.
void SplineMaskDataRUV2::Unflatten(Stream& stream) {
    int16_t version = 0;
    stream.ReadInt16(version);
    if (stream.GetError() != 0 || version < 1) return;
    double count = 0.0;
    if (stream.ReadBytes(&count, 8) != 0) return;
    // A count that is not a whole number of points 0..40 is bad data: the
    // mask is left as it was.
    if (!(count >= 0.0 && count <= kSplineMaxPoints) || count != double(int32_t(count))) {
        stream.SetError(kStreamIOErr);
        return;
    }
    const int32_t n = int32_t(count);
    // All coordinates are read into this buffer first, so a stream that ends early leaves the mask
    // unchanged instead of half replaced.
    double values[kSplineMaxPoints][6];
    for (int32_t i = 0; i < n; ++i) {
        if (stream.ReadBytes(values[i], sizeof values[i]) != 0) return;
    }
    fCount = count;
    for (int32_t i = 0; i < n; ++i) {
        SplinePoint& p = fPoints[i];
        p.cx = values[i][0];
        p.cy = values[i][1];
        p.nx = values[i][2];
        p.ny = values[i][3];
        p.px = values[i][4];
        p.py = values[i][5];
    }
    fChanged = 1;
}

void SetSplinePointVisibility(SplineMaskDataRUV2& data, ParamHelper& helper, acf::IAVXLayoutContext* layouts,
                              int32_t mode, bool shown) {
    (void)data;
    if (!layouts || mode < 0 || mode > 4) return;
    SplineEditingScope editing(true);
    // Goes through all 40 slots whatever the count is. For modes 3 and 4 neither branch below
    // applies, so every layout found is hidden.
    for (int32_t i = 0; i < kSplineMaxPoints; ++i) {
        for (int32_t id : {SplineCentreId(i), SplineNextId(i), SplinePrevId(i)}) {
            bool visible = false;
            if (mode == 0) visible = shown;
            else if (mode <= 2) visible = shown && helper.ShouldShow(layouts, id, kPresetTypePoint, mode);
            acf::UID uid{};
            if (!helper.MakePointUIDs(id, &uid, nullptr, nullptr, nullptr, nullptr)) continue;
            acf::Held<acf::IAVXLayoutObject> layout;
            if (acf::Failed(layouts->FindLayout(uid, &layout.p)) || !layout.p) continue;
            // Calls the host only on a change: hidden and wanted visible, or shown and wanted
            // hidden, make the two sides equal; a layout already in the wanted state is left
            // alone.
            if ((layout.p->IsHidden() == 1) == visible) layout.p->SetShown(visible ? 1 : 0);
        }
    }
}

bool AnySplinePointAnimated(SplineMaskDataRUV2& data, ParamHelper& helper, SplineParamPredicate predicate) {
    (void)data;
    try {
        SplineEditingScope editing(true);
        // Slots past the current count are asked too, so key frames left on an unused point also
        // give true.
        for (int32_t i = 0; i < kSplineMaxPoints; ++i) {
            if (helper.HasKeyframes(SplineCentreId(i), kPresetTypePoint, predicate) ||
                helper.HasKeyframes(SplineNextId(i), kPresetTypePoint, predicate) ||
                helper.HasKeyframes(SplinePrevId(i), kPresetTypePoint, predicate))
                return true;
        }
    } catch (...) {
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- interface

RUV2SplineInterface::RUV2SplineInterface(RUV2NUX_Interface* driver)
    : fData(new SplineMaskDataRUV2()), fDriver(driver) {
    fData->SetDriver(driver);
}

RUV2SplineInterface::~RUV2SplineInterface() {
    fDriver = nullptr;
    // The editor works over the mask data, so it has to go before fData is deleted.
    if (fEditor && fDeleteEditor) fDeleteEditor(fEditor);
    fEditor = nullptr;
    delete fData;
}

void RUV2SplineInterface::ExportMask(BaseKeyFrame& store) { StoreSplineMaskValues(store, *fData); }

void RUV2SplineInterface::WriteShape(KeyFrame& keyFrame) { ExportMask(keyFrame); }

bool RUV2SplineInterface::IsSplineMaskActive() {
    if (!fHelper || !fHelper->mShell) return false;
    auto* chooser = dynamic_cast<AEPixelChooserFilter*>(fHelper->mShell);
    if (!chooser || !chooser->SupportsSplineMasks()) return false;
    try {
        const uint32_t options = chooser->GetChooserOptions();
        // "Custom" is item 10 of the Shape menu, and each option bit that is set moves it down by
        // one: options 0x300 give 12. The menu value must match exactly.
        int32_t expected = 10;
        for (uint32_t bit = 0x100; bit <= 0x800; bit <<= 1)
            if (options & bit) ++expected;
        const int32_t shapeId = chooser->UsesLegacyChooserIds() ? kPCLegacyShapeId : kPCShapeId;
        return fHelper->GetIntValue(shapeId) == expected;
    } catch (...) {
        return false;
    }
}

bool RUV2SplineInterface::IsSplineMaskShown() {
    if (fHelper && fHelper->mShell) {
        auto* chooser = dynamic_cast<AEPixelChooserFilter*>(fHelper->mShell);
        if (chooser && chooser->SupportsSplineMasks()) {
            try {
                const int32_t modeId = chooser->UsesLegacyChooserIds() ? kPCLegacyModeId : kPCModeId;
                // Mode 0 is Off. Without a helper or a suitable chooser this check is passed over,
                // and IsSplineMaskActive below answers false for those cases.
                if (fHelper->GetIntValue(modeId) == 0) return false;
            } catch (...) {
                return false;
            }
        }
    }
    return IsSplineMaskActive();
}

// ---------------------------------------------------------------- driver

RUV2SplineInterface* RUV2NUX_Interface::GetSplineInterface() {
    if (!mShell || !mShell->UsesPixelChooser() || !dynamic_cast<AEPixelChooserFilter*>(mShell)) return nullptr;
    if (!mSplineInterface) mSplineInterface = std::make_unique<RUV2SplineInterface>(this);
    return mSplineInterface.get();
}

void RUV2NUX_Interface::EnableSplineMask(acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext) {
    auto* chooser = dynamic_cast<AEPixelChooserFilter*>(mShell);
    if (!chooser || !chooser->ChooserEnabled() || !effectContext) return;
    ParamHelper helper(mShell, host, effectContext);
    // Mode 1 takes the chooser out of Off, which IsSplineMaskShown needs before it can answer
    // true.
    helper.SetIntValue(chooser->UsesLegacyChooserIds() ? kPCLegacyModeId : kPCModeId, 1);
}

SplineMaskDataRUV2* RUV2NUX_Interface::GetSplineMaskData(PresetParametersBase* preset) {
    (void)preset;
    // Does not make the interface, so the answer is null until GetSplineInterface has run; the
    // preset methods below call that first.
    if (!mShell || !mShell->UsesPixelChooser() || !mSplineInterface) return nullptr;
    return mSplineInterface->GetMaskData();
}

void RUV2NUX_Interface::ClearSplineMask() {
    if (!mShell || !mEffectContext || !mShell->UsesPixelChooser()) return;
    RUV2SplineInterface* spline = GetSplineInterface();
    if (!spline) return;
    ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
    SplineMaskDataRUV2& data = *spline->GetMaskData();
    data.Reset(true);
    // Writes all 40 slots, so points beyond the new count do not keep their old values in the
    // host.
    StoreSplineMaskToHost(data, helper, -1.0, true);
}

bool RUV2NUX_Interface::MaskAtFrame(BaseKeyFrame* store, int32_t frame) {
    if (!store || !mShell || !mEffectContext || !mShell->UsesPixelChooser() ||
        !dynamic_cast<AEPixelChooserFilter*>(mShell))
        return false;
    // Counts in fields unless whole frames are asked for or the context's field code is 0 or 3.
    // Without a render context, fields are assumed.
    const bool fields = !mWholeFrames && (!mRenderContext || (mRenderContext->GetFieldCode() != 0 &&
                                                              mRenderContext->GetFieldCode() != 3));
    int32_t n = GetDurationFrames();
    if (fields) n *= 2;
    if (frame < 0 || frame >= n) return false;
    // With fields, a duration of 10 frames allows indexes 0 to 19, and index 5 is read at time
    // 2.5.
    const double time = fields ? frame / 2.0 : double(frame);
    // A temporary interface: the driver's own keeps what the editor shows.
    RUV2SplineInterface spline(this);
    ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
    spline.SetParamHelper(&helper);
    LoadSplineMaskFromHost(*spline.GetMaskData(), helper, time);
    spline.ExportMask(*store);
    return true;
}

void RUV2NUX_Interface::SaveSplineMaskToPreset(PresetParametersBase& preset) {
    if (!mShell || !mEffectContext || !mShell->UsesPixelChooser() || !GetSplineInterface()) return;
    SplineMaskDataRUV2* data = GetSplineMaskData(&preset);
    if (!data) return;
    ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
    // Refreshes the data so that the preset gets the host's current points. While the mask is
    // being edited this does nothing, and the points in memory are saved instead.
    LoadSplineMaskFromHost(*data, helper, -1.0);
    WriteSplineMaskPreset(data, &preset);
}

void RUV2NUX_Interface::LoadSplineMaskFromPreset(PresetParametersBase& preset) {
    if (!mShell || !mEffectContext || !mShell->UsesPixelChooser() || !GetSplineInterface()) return;
    SplineMaskDataRUV2* data = GetSplineMaskData(&preset);
    if (!data) return;
    ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
    // Clears the previous mask before the preset is read into the same data object; the store
    // below then overwrites every slot in the host.
    data->Reset(false);
    ReadSplineMaskPreset(data, &preset);
    StoreSplineMaskToHost(*data, helper, -1.0, true);
}

void ServiceClearSplineMask(void* driver, int32_t, int32_t, int32_t) {
    if (!driver) return;
    try {
        // The cast from void* is unchecked, so the caller must have registered exactly a
        // RUV2NUX_Interface pointer, not a pointer to one of its bases.
        static_cast<RUV2NUX_Interface*>(driver)->ClearSplineMask();
    } catch (...) {
    }
}

KIV_END_DEPTH

