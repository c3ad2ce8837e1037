// FilterShell: call preparation, the command dispatcher, the dynamic flags,
// error reports, and the global commands (set-up, set-down, dialog, about).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/LString.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "common/StaticList.h"
#include "shell/controls/AEControl.h"
#include "platform/UiServices.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "shell/ShellGeometry.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "resources/StringTables.h"
#include "XPlatform/Toolbox/UserPrefs.h"

// Takes one host command from its raw arguments to a status code. PrepareCall stores the
// arguments, works out input size and field timing, locks the host's global and sequence data and
// clears the status; DoCommand then picks a handler by the stored command and folds its result
// into fStatus; FinishCall releases the sequence data and the geometry. The three must run in that
// order, because the handlers read the members that PrepareCall filled. The global handlers also
// create and dispose of the handle that later calls lock into fGlobalData.
KIV_BEGIN_DEPTH

namespace {

// The two preferences read once per process for the common library's
// switches; the first read wins.
struct ShellPreferences {
    bool cachedQuadric = true;
    bool useGetTexImage = true;
};

const ShellPreferences& GetShellPreferences() {
    // A function-local static is initialised under the language's own guard, so simultaneous first
    // callers get one fully built object. A preference changed later in the process is not picked
    // up.
    static const ShellPreferences prefs = [] {
        ShellPreferences p;
        p.cachedQuadric = ReadXmlPreference("CachedOglQuadric");
        p.useGetTexImage = ReadXmlPreference("UseGlGetTexImage");
        return p;
    }();
    return prefs;
}

// value × num / den in double precision, truncated toward zero.
int32_t ScaleByRatio(int32_t value, const AERatio& r) {
    // With a ratio of 1/2, 1081 gives 540.5 and returns 540. A zero denominator has to be ruled
    // out by the caller.
    return int32_t(double(value) * (double(r.num) / double(r.den)));
}

// value / (num / den) rounded half up.
int32_t UnscaleByRatio(int32_t value, const AERatio& r) {
    const double ratio = double(r.num) / double(r.den);
    // Adding 0.5 before the truncating cast does the rounding, which holds for non-negative values
    // only. With a ratio of 1/2, 540 gives 1080.
    return int32_t(double(value) / ratio + 0.5);
}

std::string ErrorMessageText(int32_t number) {
    unsigned char text[256];
    std::string s;
    // The upper bound protects the narrowing cast: without it 65537 would wrap to index 1 and
    // fetch an unrelated message. An out-of-range number or a failed lookup yields an empty
    // string.
    if (number >= 0 && number <= 0x7FFF && GetIndString(kErrorMessageList, int16_t(number), text, 256))
        PStrToString(text, s);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- preparation

void FilterShell::PrepareCall(int32_t command, InData* inData, OutData* outData, ParamDef** params,
                              LayerWorld* output, void* extra) {
    {
        // The inner braces end the owner's lifetime before PrepareCommand starts.
        ParamDescriptionOwner owner(fFilterId);
        owner.SetDescribed(true);
    }
    PrepareCommand(1);
    SetCallContext(command, inData, outData, params, output, extra);

    // Global set-up and set-down are left out, since the first has yet to create the handle and
    // the second disposes of it. If a condition fails, fGlobalData keeps its previous value.
    if (command > kCmdGlobalSetdown && IsAfterEffectsHost() && inData && inData->globalData && inData->utils &&
        inData->utils->lockHandle)
        fGlobalData = static_cast<int32_t*>(inData->utils->lockHandle(inData->globalData));

    switch (command) {
    case kCmdSequenceSetup:
    case kCmdSequenceResetup:
    case kCmdFrameSetup:
    case kCmdRender:
    case kCmdUserChangedParam:
    case kCmdEvent:
    case kCmdSmartPreRender:
    case kCmdSmartRender: {
        // For these two commands in Premiere the size comes from the input layer in params[0], not
        // from the downsample ratios.
        const bool premiereFrame = IsPremiereHost() && (command == kCmdFrameSetup || command == kCmdRender);
        if (inData && inData->downsampleX.den != 0 && inData->downsampleY.den != 0 && !premiereFrame) {
            int32_t height = inData->height;
            // Here the event height is taken as already downsampled, so it is scaled up first to
            // cancel the scaling below. With 540 at 1/2 it becomes 1080 and then 540 again;
            // without this step the result would be 270.
            if (IsPremiereHost17Plus() && command == kCmdEvent) height = UnscaleByRatio(height, inData->downsampleY);
            fInputWidth = ScaleByRatio(GetWidth(), inData->downsampleX);
            fInputHeight = ScaleByRatio(height, inData->downsampleY);
        } else if (params && params[0]) {
            // When neither source is available, both size members stay as the previous call left
            // them.
            fInputWidth = params[0]->u.layer.world.width;
            fInputHeight = params[0]->u.layer.world.height;
        }
        if (inData) {
            const int32_t step = GetTimeStep(true);
            int32_t local = inData->localTimeStep;
            if (IsPremiereHost() && command >= kCmdSequenceSetup && command <= kCmdSequenceSetdown) {
                // Premiere sequence commands derive the local step from timeStep, doubled when a
                // field is set, so that it can meet the two-to-one test below.
                local = inData->timeStep;
                if (inData->field != 0) local *= 2;
            }
            // A local step twice the base step means two fields per frame: 200 against 100 gives
            // 2.0 and passes, 100 against 100 gives 1.0 and does not. Unknown timing counts as
            // fields.
            const bool fields = !fFieldTimingKnown || std::fabs(double(local) / double(step) - 2.0) < 0.01;
            fRenderingFields = fields ? 1 : 0;
            if (fields) {
                // The duration is in seconds when a time scale exists; with a zero scale the raw
                // step is used to avoid dividing by zero.
                fFieldDuration = inData->timeScale ? float(step) / float(inData->timeScale) : float(step);
                // Parity comes from the whole number of steps elapsed: time 300 with step 100 is
                // index 3, so odd. Outside field rendering, this member and the duration keep
                // their old values.
                fOddField = ((inData->currentTime / step) & 1) ? 1 : 0;
            }
        }
        break;
    }
    // These commands leave the input size and field state untouched.
    case kCmdParamsSetup:
    case kCmdUpdateParamsUI:
    case kCmdArbitraryCallback: break;
    default:
        if (inData) {
            fInputWidth = GetWidth();
            int32_t height = inData->height;
            if (IsPremiereHost17Plus() && command == kCmdEvent && inData->downsampleY.den != 0)
                height = UnscaleByRatio(height, inData->downsampleY);
            fInputHeight = height;
        }
        break;
    }

    // Sequence commands and arbitrary-data callbacks run without this lock, so their handlers
    // can't count on sequence data having been locked here.
    const bool sequenceCommand = command >= kCmdSequenceSetup && command <= kCmdSequenceSetdown;
    if (!sequenceCommand && command != kCmdArbitraryCallback && inData && inData->sequenceData)
        LockSequenceData(inData->sequenceData);

    // Cleared last, so DoCommand starts from zero and can tell whether a handler recorded an error
    // of its own.
    fStatus = 0;
    fCurrentOutput = nullptr;

    // The common library's GL switches take these preferences; they are read
    // once per process whether or not a GL path runs.
    (void)GetShellPreferences();
}

// Must follow the handler, which may still be using the locked sequence data and the transform.
void FilterShell::FinishCall() {
    ReleaseSequenceData();
    // The command's Geometrics transform ends with it.
    ForgetGeometry(*this);
}

// ---------------------------------------------------------------- dispatch

void FilterShell::DoCommand() {
    // On this host the flags are refreshed before every command, which is why GlobalSetup skips
    // its own query there.
    if (IsHostCode24()) QueryDynamicFlags();

    int32_t result = 0;
    switch (fCommand) {
    case kCmdGlobalSetup: result = GlobalSetup(); break;
    case kCmdGlobalSetdown: result = GlobalSetdown(); break;
    case kCmdParamsSetup:
        result = ParamsSetup();
        if (fInData && fInData->versionMajor == 4) UpdateParamsUI();
        break;
    case kCmdSequenceSetup: result = SequenceSetup(); break;
    case kCmdSequenceResetup: result = SequenceResetup(false); break;
    case kCmdSequenceFlatten: result = SequenceFlatten(); break;
    case kCmdSequenceSetdown: result = SequenceSetdown(); break;
    case kCmdDoDialog: result = DoDialog(); break;
    case kCmdFrameSetup: result = FrameSetup(); break;
    case kCmdRender: result = Render(); break;
    case kCmdFrameSetdown: result = FrameSetdown(); break;
    case kCmdUserChangedParam:
        // Parameter changes and the other cases that return directly bypass the result merge
        // below, so any error must reach fStatus by another route.
        BeforeUserChange();
        UpdateParamsUI();
        if (!RunUserChangedParam()) HandleUserChangedParamDefault();
        return;
    case kCmdUpdateParamsUI: UpdateParamsUI(); return;
    case kCmdEvent:
        // Only a click counts as the start of a user change; other event kinds go straight to the
        // handlers.
        if (fParams && fExtra && static_cast<const EventExtra*>(fExtra)->kind == kEventClick) BeforeUserChange();
        result = HandleCompWindowEvent();
        {
            // Both handlers always run, and the effect window's code is used only when the comp
            // window returned zero.
            const int32_t effectWindow = HandleEvent();
            if (result == 0) result = effectWindow;
        }
        break;
    case kCmdQueryDynamicFlags: QueryDynamicFlags(); return;
    case kCmdArbitraryCallback: result = ArbitraryDataCallback(); break;
    case kCmdSmartPreRender: result = DispatchSmartPreRender(); break;
    case kCmdSmartRender:
        (void)UsesHostImages();
        // Shares Render with the plain render command, but fCommand still differs, so ReportError
        // draws no error frame here.
        result = Render();
        break;
    case kCmdAbout: result = DoAbout(); break;
    default: return;
    }
    // A status set inside a handler takes precedence over its return value. Only the low 16 bits
    // are tested and stored, so 0x10000 would count as success.
    if (int16_t(result) != 0 && fStatus == 0) fStatus = int16_t(result);
}

void FilterShell::QueryDynamicFlags() {
    if (!fOutData) return;
    // The fixed bits are added on top of the filter's own flags, so a filter can't switch them
    // off.
    fOutData->outFlags = GetOutFlags() | 0x6008010u;
    // The second flag word is written only from major version 12 on; below that outFlags2 is left
    // alone.
    if (fInData && fInData->versionMajor >= 12) {
        uint32_t flags2 = GetOutFlags2() | 0x488u;
        if (IsPremiereHost()) {
            // In Premiere the listed filters get the extra bit unconditionally, and others only
            // while they have a motion tracker.
            switch (fFilterId) {
            case 128:
            case 137:
            case 160:
            case 169:
            case 170:
            case 291: flags2 |= 0x8000u; break;
            default:
                if (HasMotionTracker()) flags2 |= 0x8000u;
                break;
            }
        }
        fOutData->outFlags2 = flags2;
    }
}

// ---------------------------------------------------------------- error reports

void FilterShell::ReportError(OutData* outData, int32_t messageNumber) {
    // The swap comes first, so it affects the frame too: on host code 8, message 3 is drawn as
    // code 127 without the out-of-memory line.
    if (messageNumber == 3 && GetHostCode() == 8) messageNumber = 127;
    if (outData) {
        const std::string text = ErrorMessageText(messageNumber);
        // A Pascal string keeps its length in one byte, hence the cut at 255 characters.
        StringToPStr(text.substr(0, 255), outData->returnMessage);
        outData->outFlags |= kOutFlagDisplayMessage;
    }
    if (fCommand == kCmdRender) DrawErrorFrame(messageNumber);
}

void FilterShell::DrawErrorFrame(int32_t messageNumber) {
    if (!fOutput) return;
    if (fOutput->flags & kLayerWorldDeep) {
        ShowError(32);
    } else {
        FillLayerWorld(0xFF000000u, fOutput, nullptr);
    }
    char text[96];
    std::snprintf(text, sizeof text, "Qvn Error Code: %i", int(messageNumber));
    std::string message = text;
    if (messageNumber == 3) message += "\n  Out of Memory";
    // Recorded before the deep-world exit, so the text is available even when nothing is drawn.
    fLastFrameMessage = message;
    if (fOutput->flags & kLayerWorldDeep) return;
    LayerWorldImage image(fOutput);
    PixWorld world(&image);
    if (FrameLabelDrawer draw = GetFrameLabelDrawer())
        draw(world, message.c_str(), 14, 255, 0);
    else
        std::fprintf(stderr, "KIV: error frame drawn without text (no text renderer): %s\n", message.c_str());
}

// ---------------------------------------------------------------- arbitrary data

int32_t FilterShell::ArbitraryDataCallback() {
    if (!fExtra) return 0;
    int16_t hostIndex = 0;
    // The index sits two bytes into the extra block; memcpy reads it without assuming alignment or
    // a structure type.
    std::memcpy(&hostIndex, static_cast<const uint8_t*>(fExtra) + 2, sizeof hostIndex);
    if (!fControls) {
        // Before the controls exist, one short-lived control can answer the callback, which spares
        // building the full set. Only when none can be made for this index are all controls
        // created and searched.
        std::unique_ptr<AEControl> temporary(CreateTemporaryControl(hostIndex));
        if (temporary) return temporary->HandleArbitraryCallback(fExtra);
        CreateControls();
    }
    AEControl* control = GetControlByHostIndex(hostIndex);
    return control ? control->HandleArbitraryCallback(fExtra) : 0;
}

// ---------------------------------------------------------------- global commands

int32_t FilterShell::GlobalSetup() {
    // Balanced by the Decrement in GlobalSetdown.
    KIV7_AVX::StaticList::Increment();
    if (fOutData) fOutData->pluginVersion = GetPluginVersion();
    if (!IsHostCode24()) QueryDynamicFlags();
    if (IsAfterEffectsHost() && fInData && fInData->utils) {
        const InDataUtils& u = *fInData->utils;
        // Four bytes hold the single int32_t that fGlobalData points to in later calls. It is
        // zeroed under a lock, and the handle is then handed to the host through globalData.
        Handle h = u.newHandle ? u.newHandle(4) : nullptr;
        if (!h) return kShellErrOutOfMemory;
        if (u.lockHandle) {
            if (auto* p = static_cast<int32_t*>(u.lockHandle(h))) *p = 0;
        }
        if (fOutData) fOutData->globalData = h;
        if (u.unlockHandle) u.unlockHandle(h);
    }
    return 0;
}

int32_t FilterShell::GlobalSetdown() {
    if (IsAfterEffectsHost() && fInData && fInData->globalData && fInData->utils && fInData->utils->disposeHandle) {
        fInData->utils->disposeHandle(fInData->globalData);
        // Both references are cleared along with the handle, so nothing later can reach the freed
        // memory.
        fInData->globalData = nullptr;
        fGlobalData = nullptr;
    }
    // The cache of drawing objects belongs to the draw contexts; this build
    // keeps none, so there is nothing to release.
    KIV7_AVX::StaticList::Decrement();
    return 0;
}

int32_t FilterShell::DoDialog() {
    AEHostScope scope(this);
    return DoOptionsDialog();
}

int32_t FilterShell::DoOptionsDialog() {
    // Dialog 108: OK, and the multi-processing checkbox 2004, shown checked.
    // The host runs it modally; a toggle of the box (item 2004) writes the
    // preference at once, so cancelling keeps what the toggle wrote.
    constexpr int kOptionsDialog = 108;
    constexpr int kMultiProcessingBox = 2004;
    bool checked = true;
    // The bound ends the loop after 64 dialog runs even if the host keeps reporting the checkbox.
    for (int guard = 0; guard < 64; ++guard) {
        const int item = kivplat::GetUiServices().RunModalDialog(kOptionsDialog, 1);
        if (item == kMultiProcessingBox) {
            // The first toggle writes false and the second true, whatever value was stored before
            // the dialog opened.
            checked = !checked;
            WriteXmlPreference("MP_On", checked);
            continue;
        }
        break;  // OK, cancel, 8, 2002 or anything else ends the dialog
    }
    return 0;
}

int32_t FilterShell::DoAbout() {
    // The controls and the key frame are set up before the about command runs, with the host scope
    // held from before the key frame until return.
    CreateControls();
    AEHostScope scope(this);
    CreateKeyFrame(nullptr);
    const int32_t result = DoAboutCommand();
    SetError(result);
    return result;
}

KIV_END_DEPTH
