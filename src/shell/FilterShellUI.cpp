// FilterShell: parameter UI updates (enable, disable, rename, the update
// command and its flush), user changes, and the routing of events of the
// composition and effect-controls windows.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/controls/AEControl.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "shell/SequenceData.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Carries parameter changes to the host and passes window events to controls and overlays. Enable,
// disable and rename requests do not reach the host directly: they collect in fPendingUIChanges,
// keyed by control index, until the flush sends them through the parameter-utility suite. The
// update command empties that queue, checks whether parameters changed, sends the link-switch
// states, runs the supervisor step and then flushes. Event handlers build controls and key frame
// before dispatching, except for quiet kinds. Drawing and preset loading go through a table of
// factories installed from outside, so this code works with entries missing.
KIV_BEGIN_DEPTH

namespace {

// A function-local static is built on first use, so the lock is ready even when another static
// initialiser installs the factories during load.
std::mutex& FactoryLock() {
    static std::mutex lock;
    return lock;
}
FilterShell::UIFactories& Factories() {
    static FilterShell::UIFactories factories;
    return factories;
}

EventExtra* CurrentEvent(void* extra) { return static_cast<EventExtra*>(extra); }

// Yields -1 when the event or its context is missing. Callers compare the result with a window
// kind before dereferencing the event, so this doubles as their null check and relies on no window
// kind being -1.
int32_t WindowKindOf(const EventExtra* event) {
    return event && event->context ? event->context->windowKind : -1;
}

// Kinds for which the handlers skip building controls and a key frame. The composition handler
// ends on them at once, while the effect-window handler still passes them on.
bool IsQuietEventKind(int32_t kind) {
    return kind == kEventNewContext || kind == kEventActivate || kind == kEventDeactivate ||
           kind == kEventCloseContext;
}

// Copies a new name: strings of 32 characters or more are cut to 31.
void CopyChangeName(char (&destination)[32], const char* name) {
    // The zero fill supplies the terminator: strncpy writes at most 31 bytes and adds no zero
    // after a name that long. A null name leaves an empty string, which the flush treats as "keep
    // the current name".
    std::memset(destination, 0, sizeof destination);
    if (!name) return;
    std::strncpy(destination, name, 31);
}

}  // namespace

void FilterShell::SetUIFactories(const UIFactories& factories) {
    std::lock_guard<std::mutex> guard(FactoryLock());
    Factories() = factories;
}

// Returns a copy, so callers invoke the factories after the lock is released; a factory may itself
// call SetUIFactories or GetUIFactories without deadlock.
FilterShell::UIFactories FilterShell::GetUIFactories() {
    std::lock_guard<std::mutex> guard(FactoryLock());
    return Factories();
}

// ---------------------------------------------------------------- suite

namespace {
// Acquires the parameter-utility suite through the input record's suite
// service.  offered tells whether the service exists at all.
const FilterShell::ParamUtilsSuite* AcquireParamUtils(const InData* in, bool& offered) {
    // Separates two kinds of null result. With offered false there is no service and a caller may
    // fall back on the suite it holds; with offered true the host refused the suite, and the
    // update and flush steps then end quietly with 0.
    offered = in && in->suites && in->suites->acquire;
    if (!offered) return nullptr;
    const void* suite = nullptr;
    if (in->suites->acquire(in->suites->context, FilterShell::kParamUtilsSuiteName, 1, &suite) != 0) return nullptr;
    return static_cast<const FilterShell::ParamUtilsSuite*>(suite);
}

void ReleaseParamUtils(const InData* in) {
    if (in && in->suites && in->suites->release)
        in->suites->release(in->suites->context, FilterShell::kParamUtilsSuiteName, 1);
}
}  // namespace

// ---------------------------------------------------------------- enable, disable, rename

void FilterShell::SetParamEnabled(int32_t id, const char* name, bool enabled, bool rename) {
    // fParamUtilSuite is filled by PrepareParamUpdate, so requests made before the first
    // successful preparation are dropped, not queued.
    if (!fParamUtilSuite) return;
    if (enabled)
        EnableParamById(id, GetParamSnapshotRecords(), fParamUtilSuite, rename ? name : nullptr);
    else
        DisableParamById(id, GetParamSnapshotRecords(), fParamUtilSuite, rename, name);
}

// Same as SetParamEnabled, but takes the control index instead of the parameter id and so skips
// the id lookup.
void FilterShell::SetParamEnabledAt(int32_t index, const char* name, bool enabled, bool rename) {
    if (!fParamUtilSuite) return;
    if (enabled)
        EnableParamAt(index, GetParamSnapshotRecords(), fParamUtilSuite, rename ? name : nullptr);
    else
        DisableParamAt(index, GetParamSnapshotRecords(), fParamUtilSuite, rename, name);
}

void FilterShell::DisableParam(int32_t id, bool rename) {
    if (!fParamUtilSuite) return;
    DisableParamById(id, GetParamSnapshotRecords(), fParamUtilSuite, rename, nullptr);
}

void FilterShell::EnableParamById(int32_t id, ParamDef** snapshot, const void* suite, const char* newName) {
    // An id this effect does not have gives a negative index and the request is ignored, so
    // callers may pass ids that are absent here.
    const int32_t index = GetParamIndex(id);
    if (index < 0) return;
    EnableParamAt(index, snapshot, suite, newName);
}

void FilterShell::DisableParamById(int32_t id, ParamDef** snapshot, const void* suite, bool rename,
                                   const char* newName) {
    const int32_t index = GetParamIndex(id);
    if (index < 0) return;
    DisableParamAt(index, snapshot, suite, rename, newName);
}

namespace {
// Prefers the type in the snapshot and falls back on the live definition when there is no snapshot
// or no record for that host index.
int32_t SnapshotType(FilterShell& shell, ParamDef** snapshot, int32_t host) {
    if (snapshot && snapshot[host]) return snapshot[host]->paramType;
    return shell.GetParamDef(host).paramType;
}
}  // namespace

// Only queues the change. The map is keyed by control index, not host index, and a later request
// for the same index replaces the earlier one whole: a disable with a new name followed by a plain
// enable loses the name.
void FilterShell::EnableParamAt(int32_t index, ParamDef** snapshot, const void* suite, const char* newName) {
    (void)suite;
    const int32_t host = HostIndexOf(index);
    if (host < 0) return;
    ParamUIChange change;
    change.paramType = SnapshotType(*this, snapshot, host);
    change.enable = 1;
    CopyChangeName(change.name, newName);
    fPendingUIChanges[index] = change;
}

void FilterShell::DisableParamAt(int32_t index, ParamDef** snapshot, const void* suite, bool rename,
                                 const char* newName) {
    (void)suite;
    const int32_t host = HostIndexOf(index);
    if (host < 0) return;
    ParamUIChange change;
    change.paramType = SnapshotType(*this, snapshot, host);
    change.enable = 0;
    // The rename flag is stored for a disable only. An enable needs none, because the flush passes
    // its name along and an empty one changes nothing.
    change.rename = rename ? 1 : 0;
    if (rename) CopyChangeName(change.name, newName);
    fPendingUIChanges[index] = change;
}

// ---------------------------------------------------------------- the update command

int32_t FilterShell::UpdateParamsUI() {
    const bool event = fCommand == kCmdEvent;
    // Under an event command neither BeforeUIUpdate nor the flush runs; changes queued then stay
    // pending until something flushes or clears them.
    int32_t result = event ? 0 : BeforeUIUpdate();
    // Drops whatever was queued before this point, including anything BeforeUIUpdate queued.
    // Requests meant for this update must come from the steps below.
    fPendingUIChanges.clear();
    if (!ParamsChangedSinceLastUpdate()) return result;
    CreateControls();
    result = ApplyParamUIChanges();
    if (result == 0) result = HandleUserChangedSupervisorParameter();
    if (!event) {
        // The flush always succeeds; an error of the steps before stays.
        const int32_t flushed = FlushParamUIChanges();
        if (result == 0) result = flushed;
    }
    return result;
}

bool FilterShell::ParamsChangedSinceLastUpdate() {
    // Change tracking depends on the sequence record and is used for After Effects only; other
    // hosts get a full update each time.
    if (!IsAfterEffectsHost()) return true;
    SequenceData* record = GetSequenceRecord();
    // Only an identity this process made and still holds is followed; a
    // record restored from elsewhere carries a stale pointer.
    if (!record || !IsLiveSequenceIdentity(record->identity)) return false;
    SequenceIdentity& id = *record->identity;
    bool changed = false;
    // The first check has nothing to compare with, so it allocates a zeroed snapshot sized to the
    // host-visible parameters and reports a change. A count of 0 leaves the pointer null, and the
    // next check comes here again.
    if (!id.snapshot || id.snapshotCount == 0) {
        CreateControls();
        delete[] id.snapshot;
        id.snapshotCount = fHostVisibleCount;
        id.snapshot = id.snapshotCount > 0 ? new ParamDef[size_t(id.snapshotCount)]() : nullptr;
        id.checkCounter = 0;
        changed = true;
    } else if (id.checkCounter < 4) {
        changed = true;
    } else {
        for (int32_t h = 0; h < id.snapshotCount && fParams; ++h) {
            const ParamDef* current = fParams[h];
            if (!current) continue;
            const int32_t type = current->paramType;
            // Only layer, checkbox, popup and path parameters are compared. Moving a slider, for
            // example, does not by itself cause a UI update.
            if (type != kParamTypeLayer && type != kParamTypeCheckbox && type != kParamTypePopup &&
                type != kParamTypePath)
                continue;
            if (current->u.value != id.snapshot[h].u.value) {
                changed = true;
                break;
            }
        }
        if (!changed) return false;
    }
    ++id.checkCounter;
    // Refreshes the whole snapshot so that the next comparison is against the state this update
    // acts on. fParams must hold at least snapshotCount entries.
    for (int32_t h = 0; h < id.snapshotCount && fParams && id.snapshot; ++h)
        if (fParams[h]) id.snapshot[h] = *fParams[h];
    return true;
}

int32_t FilterShell::ApplyParamUIChanges() {
    bool offered = false;
    const ParamUtilsSuite* suite = AcquireParamUtils(fInData, offered);
    if (offered && !suite) return 0;
    int32_t result = 0;
    if (suite && fControls) {
        for (int32_t i = 0; i < fParamCount; ++i) {
            AEControl* control = fControls[i];
            // Only controls that have both a value source and a link switch are handled here; the
            // switch decides whether the host shows them disabled.
            if (!control || !control->GetValueSource() || !control->GetLinkSwitch()) continue;
            const int32_t host = control->GetHostIndex();
            if (host == -1) continue;
            // Works on a copy, so the flag goes to the host through the suite while the shell's
            // own definition stays as it was.
            ParamDef copy = GetParamDef(host);
            if (control->GetLinkSwitch()->GetBoolValue())
                copy.uiFlags |= 0x20;
            else
                copy.uiFlags &= ~0x20;
            if (suite->updateParamUI) result = suite->updateParamUI(fInData ? fInData->effectRef : nullptr, host, &copy);
        }
    }
    if (suite) ReleaseParamUtils(fInData);
    // The suite acquired above is released again, whereas the one PrepareParamUpdate stores is
    // kept in the member, where the SetParamEnabled family looks for it. Once it is held, the
    // snapshots are not taken again from here.
    if (!fParamUtilSuite) result = PrepareParamUpdate();
    // The split-screen compare parameters are kept consistent by the effect
    // frame's supervisor hook (effects/framework), which the update runs.
    return result;
}

int32_t FilterShell::PrepareParamUpdate() {
    bool offered = false;
    if (!fParamUtilSuite) fParamUtilSuite = AcquireParamUtils(fInData, offered);
    if (!fParamUtilSuite) return kShellErrInternal;
    // The pointer table points into fParamSnapshots, so both are built together, once, at full
    // size. Resizing the records elsewhere would leave the pointers dangling.
    if (fParamSnapshots.size() != size_t(kMaxHostParams)) {
        fParamSnapshots.assign(size_t(kMaxHostParams), ParamDef{});
        fParamSnapshotPtrs.resize(size_t(kMaxHostParams));
        for (size_t h = 0; h < fParamSnapshots.size(); ++h) fParamSnapshotPtrs[h] = &fParamSnapshots[h];
    }
    CopyParamDefs(fParams, fParamSnapshotPtrs.data(), fParamCount);
    return 0;
}

int32_t FilterShell::FlushParamUIChanges() {
    // This return and the one for a refused suite leave the queue untouched; it is cleared only
    // after the changes have been gone through.
    if (!fInData || !fInData->effectRef) return 0;
    bool offered = false;
    const ParamUtilsSuite* suite = AcquireParamUtils(fInData, offered);
    if (offered && !suite) return 0;
    if (!suite) suite = fParamUtilSuite;
    // Records are addressed by host index while the queue uses control indices, so the larger
    // count is taken: 12 host-visible and 10 own parameters give 12 slots.
    const int32_t slots = fHostVisibleCount > fParamCount ? fHostVisibleCount : fParamCount;
    std::vector<ParamDef> records(size_t(slots > 0 ? slots : 0));
    std::vector<ParamDef*> pointers(records.size());
    for (size_t h = 0; h < records.size(); ++h) pointers[h] = &records[h];
    CopyParamDefs(fParams, pointers.data(), fParamCount);
    for (const auto& [index, change] : fPendingUIChanges) {
        if (change.enable)
            EnableParamNow(index, pointers.data(), suite, change.name);
        else
            DisableParamNow(index, pointers.data(), suite, change.rename != 0, change.name);
    }
    // Balances the acquire above. When the service was not offered, the suite in use is the
    // member's, which must not be released here.
    if (offered) ReleaseParamUtils(fInData);
    fPendingUIChanges.clear();
    return 0;
}

namespace {
// Edits the scratch record, sends it, then mirrors the disabled bit into the live parameters. A
// new name goes into the sent record only. Without a suite, or with no record for the host index,
// nothing happens.
void SendParamChange(FilterShell& shell, int32_t index, ParamDef** records, const void* suite, bool disable,
                     const char* name) {
    const int32_t host = shell.HostIndexOf(index);
    ParamDef** params = shell.GetParams();
    if (!records || !params || !suite || host < 0 || !records[host]) return;
    ParamDef& record = *records[host];
    // Bit 0x20 marks the parameter as disabled and the other bits are kept: flags 0x01 become 0x21
    // on disable and return to 0x01 on enable.
    if (disable)
        record.uiFlags |= 0x20;
    else
        record.uiFlags &= ~0x20;
    if (name && *name) CopyControlName(record.name, name);
    const auto* utils = static_cast<const FilterShell::ParamUtilsSuite*>(suite);
    if (utils->updateParamUI) utils->updateParamUI(shell.GetInData() ? shell.GetInData()->effectRef : nullptr, host, &record);
    // Keeps the live flags in step with what was sent, so that later copies of fParams start from
    // the current state.
    if (params[host]) {
        if (disable)
            params[host]->uiFlags |= 0x20;
        else
            params[host]->uiFlags &= ~0x20;
    }
}
}  // namespace

void FilterShell::DisableParamNow(int32_t index, ParamDef** records, const void* suite, bool rename,
                                  const char* name) {
    // The input layer cannot be disabled.
    if (!fHostIndices || index <= 0 || index >= fParamCount) return;
    SendParamChange(*this, index, records, suite, true, rename ? name : nullptr);
}

void FilterShell::EnableParamNow(int32_t index, ParamDef** records, const void* suite, const char* name) {
    // Unlike the disable path, index 0 is accepted here.
    if (!fHostIndices || index < 0 || index >= fParamCount) return;
    SendParamChange(*this, index, records, suite, false, name);
}

// ---------------------------------------------------------------- user changes

bool FilterShell::HandleUserChangedParam() {
    if (fCommand != kCmdUserChangedParam) return false;
    const auto* extra = static_cast<const UserChangedParamExtra*>(fExtra);
    if (!extra) return false;
    // The host reports its own index, which is translated to a control index, then to a parameter
    // id, then to a preset kind. A parameter without a preset kind returns false, leaving the
    // change unhandled.
    const int32_t index = FindControlByHostIndex(extra->paramIndex);
    if (index < 0 || !GetControl(index)) return false;
    const int32_t kind = PresetKindOfParam(ParamIdOfIndex(index));
    if (kind == -1) return false;
    const UIFactories factories = GetUIFactories();
    if (!factories.runLoadAction) {
        // The overlay services install the load buttons' action; a process
        // that never installed them (a bare shell) cannot run it.
        std::fprintf(stderr, "KIV: the load action of kind %d needs the overlay services, which are not installed\n",
                     int(kind));
        return false;
    }
    // The key frame is built before the load action runs, and a rerender is forced afterwards.
    CreateKeyFrame(nullptr);
    factories.runLoadAction(this, kind);
    SetForceRerender(true);
    return true;
}

bool FilterShell::RunUserChangedParam() {
    // The scope object covers the whole call; use this entry point when no host scope is open yet.
    AEHostScope scope(this);
    return HandleUserChangedParam();
}

// ---------------------------------------------------------------- events

AEDrawContext* FilterShell::CreateDrawContext() {
    // Releases an earlier context first, so the shell holds at most one. Without a create factory
    // the result is null, and callers must allow for that.
    DeleteDrawContext();
    const UIFactories factories = GetUIFactories();
    if (factories.createDrawContext) fDrawContext = factories.createDrawContext(this, CurrentEvent(fExtra));
    return fDrawContext;
}

void FilterShell::DeleteDrawContext() {
    if (!fDrawContext) return;
    const UIFactories factories = GetUIFactories();
    if (factories.deleteDrawContext) factories.deleteDrawContext(fDrawContext);
    fDrawContext = nullptr;
}

bool FilterShell::IsEffectWindowEvent(int32_t index) const {
    const EventExtra* event = CurrentEvent(fExtra);
    return fCommand == kCmdEvent && WindowKindOf(event) == kWindowEffect && event->paramIndex == index;
}

int32_t FilterShell::HandleCompWindowEvent() {
    EventExtra* event = CurrentEvent(fExtra);
    if (!event || WindowKindOf(event) != kWindowComp) return 0;
    AEHostScope scope(this);
    if (IsQuietEventKind(event->kind)) return 0;
    CreateControls();
    CreateKeyFrame(nullptr);
    return DoCompWindowEvent(event);
}

int32_t FilterShell::DoCompWindowEvent(EventExtra* event) {
    const UIFactories factories = GetUIFactories();
    std::unique_ptr<CompWindowOverlay> overlay(factories.createOverlay ? factories.createOverlay(this, event) : nullptr);
    // Overlay creation and preparation lie outside the try block below, so an exception from them
    // reaches the caller, unlike one from drawing or mouse handling.
    if (overlay) PrepareOverlay(overlay.get());
    if (!event) return kShellErrInternal;
    if (WindowKindOf(event) != kWindowComp) return 0;
    // A double click is rewritten in the host's own event record, so the overlay receives Drag
    // instead of MouseDown and later readers of the record see a drag.
    if (event->kind == kEventClick && event->data.doubleClick) event->kind = kEventDrag;
    try {
        CreateDrawContext();
        const int16_t x = EventPointX(event->data.position);
        const int16_t y = EventPointY(event->data.position);
        switch (event->kind) {
        case kEventClick:
            if (overlay) overlay->MouseDown(x, y);
            break;
        case kEventDrag:
            if (overlay) overlay->Drag(x, y);
            break;
        case kEventDraw:
            if (overlay && !(event->inFlags & kEventInFlagDontDraw)) overlay->Draw();
            break;
        case kEventIdle:
        case kEventAdjustCursor:
            if (overlay) {
                if (event->kind == kEventIdle)
                    overlay->Idle(x, y);
                else
                    overlay->AdjustCursor(x, y);
            }
            // The handled flag is read after the overlay call, so an overlay that sets it during
            // idle or cursor tracking also gets a UI refresh requested.
            if ((event->outFlags & kEventOutFlagHandled) && fOutData) fOutData->outFlags |= kOutFlagRefreshUI;
            break;
        default: break;
        }
    } catch (...) {
        // Overlay and drawing failures end the event quietly.
    }
    // Placed after the catch so that the context is released on failure too. The overlay lives
    // until the function returns, so its destructor must not touch the draw context.
    DeleteDrawContext();
    return 0;
}

int32_t FilterShell::HandleEvent() {
    EventExtra* event = CurrentEvent(fExtra);
    if (!event || WindowKindOf(event) != kWindowEffect) return 0;
    fEventParamIndex = event->paramIndex;
    // Host index 0 has no control step and goes straight to the effect's own handling. For other
    // indices the control comes first, and a non-zero result from it ends the event.
    if (event->paramIndex != 0) {
        int32_t result = 0;
        {
            AEHostScope scope(this);
            if (!IsQuietEventKind(event->kind)) {
                CreateControls();
                CreateKeyFrame(nullptr);
            }
            AEControl* control = GetControlByHostIndex(event->paramIndex);
            result = control ? control->HandleEvent(event) : 0;
        }
        if (result != 0) return result;
    }
    // The effect's own handler runs only if the control left the event unhandled and the effect
    // asks for such events.
    if ((event->outFlags & kEventOutFlagHandled) || !HandlesEffectWindowEvents()) return 0;
    AEHostScope scope(this);
    if (!IsQuietEventKind(event->kind)) {
        CreateControls();
        CreateKeyFrame(nullptr);
    }
    return DoEffectWindowEvent(event);
}

KIV_END_DEPTH
