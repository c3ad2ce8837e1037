// FilterShell: the base class of every effect.
//
// One FilterShell exists per effect instance.  The host adapter owns it,
// installs its host service table, and for every command calls PrepareCall
// with the command's records and then DoCommand; afterwards it reads the
// status.  The shell holds three kinds of state: the context of the command
// in progress (records, parameter array, output world, extra record), the
// parameter machinery (controls, id maps, key frames) and a little
// per-instance bookkeeping (status, cached names, adapter flags).
//
// Effects override the virtual operations that describe them (identity,
// names, parameters, controls, render) and leave the rest at their defaults.
//
// Threads: one thread at a time uses a shell (the adapter serialises the
// commands of an instance).  The per-class state shared between instances
// (the live-object counter, the id-to-host-index maps) is thread-safe.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/XIImage.h"
#include "XPlatform/Classes/XIImageAE.h"
#include "XPlatform/Classes/AERecords.h"
#include "shell/FrameworkValues.h"
#include "params/PresetParameters.h"

class ParamDescriptionTable;
struct Rect;
class ParamDescriptionOwner;
struct ParamTableRow;

KIV_BEGIN_DEPTH

class FilterShell;
class AEControl;
class AEHost;
class AEDrawContext;
class KeyFrame;
class PixWorld;
class XGWorld;
class Stream;
struct SequenceData;
struct SequenceIdentity;

// The host information record: application name, API name ("RUV2"),
// version ("%i.%i"), the version again, one spare text; ten unused words.
struct HostInfo {
    std::string texts[5];
    int32_t words[10] = {};
};

// A filter of parameter ids (preset partial filters and host resets).
using ParamIdFilter = bool (*)(FilterShell* shell, int32_t id);

// The host adapter's services for one instance.  A null entry is a service
// the adapter does not offer.  The first argument of each entry is the
// adapter's per-instance driver (FilterShell::GetHostUserData).
struct HostServiceTable {
    // Progress of a long operation; true asks to cancel.
    bool (*progress)(void* driver, int32_t a, int32_t b, int32_t c) = nullptr;
    int32_t (*checkoutParam)(int32_t index, ParamDef* record, int32_t time, void* driver,
                             bool useInDataStep, int32_t step) = nullptr;
    int32_t (*checkinParam)(ParamDef* record, void* driver, ParamDef* same) = nullptr;
    void (*hostInfo)(void* driver, HostInfo* info) = nullptr;
    bool (*isParamAnimated)(void* driver, int32_t paramId) = nullptr;
    bool (*singleClipTransition)(void* driver) = nullptr;
    // Percent done of a transition, 0..1.
    float (*percentDone)(void* driver) = nullptr;
    int32_t (*addParam)(void* driver, ParamDef* record, bool oldProject) = nullptr;
    // Shows an error text in the adapter's error box.
    void (*showErrorString)(void* driver, const char* text) = nullptr;
    void (*presetStep)(void* driver, int32_t type) = nullptr;
    void (*notifyHost)(void* driver, ParamIdFilter filter) = nullptr;
    void (*addHostParamsToPreset)(void* driver, void* preset) = nullptr;
    bool (*anyParamAnimated)(void* driver, ParamIdFilter filter) = nullptr;
    void (*resetSplineMask)(void* driver, int32_t a, int32_t b, int32_t c) = nullptr;
    // Writes one parameter record's value to its host parameter; false for
    // no record.
    bool (*writeOneParam)(void* driver, ParamDef* record) = nullptr;
    // Adds the adapter's framework values to a preset being saved.
    void (*saveFrameworkParams)(void* driver, void* preset) = nullptr;
    // Images of the frame being rendered; the driver keeps them until the
    // frame ends (null when there is none).
    XIImage* (*outputWorld)(void* driver) = nullptr;
    // Input `index` at the current time (0: the effect's own input).
    XIImage* (*inputImage)(void* driver, int32_t index) = nullptr;
    PixWorld* (*secondInput)(void* driver) = nullptr;
    // The input that the layer menu with parameter id `paramId` chooses.
    XIImage* (*layerImage)(void* driver, int32_t paramId) = nullptr;
    XIImage* (*titleBackground)(void* driver) = nullptr;
    // The framework's group values of the frame; null when they do not
    // apply.
    const GeometricsValues* (*geometrics)(void* driver) = nullptr;
    const DropShadowValues* (*dropShadow)(void* driver) = nullptr;
    // Whether the host numbers two inputs in their natural order.
    bool (*naturalInputOrder)(void* driver) = nullptr;
    // Whether the host gives this instance two input layers (outgoing and
    // incoming).
    bool (*twoInputs)(void* driver) = nullptr;
    // A fingerprint of a parameter's animation (its keys, or its value
    // without keys); false when the host cannot tell.
    bool (*animationSignature)(void* driver, int32_t paramId, uint64_t* out) = nullptr;
    void* reserved[6] = {};
};

// Status codes of the shell.
enum : int16_t {
    kShellErrNone = 0,
    kShellErrOutOfMemory = 4,
    kShellErrInternal = 512,
    kShellErrBadControlIndex = 513,
    kShellErrControlsNotBuilt = 515,
    kShellErrCancelled = 517,
};

// Command codes.
enum : int32_t {
    kCmdGlobalSetup = 1,
    kCmdGlobalSetdown = 3,
    kCmdParamsSetup = 4,
    kCmdSequenceSetup = 5,
    kCmdSequenceResetup = 6,
    kCmdSequenceFlatten = 7,
    kCmdSequenceSetdown = 8,
    kCmdDoDialog = 9,
    kCmdFrameSetup = 10,
    kCmdRender = 11,
    kCmdFrameSetdown = 12,
    kCmdUserChangedParam = 13,
    kCmdUpdateParamsUI = 14,
    kCmdEvent = 15,
    kCmdQueryDynamicFlags = 18,
    kCmdArbitraryCallback = 22,
    kCmdSmartPreRender = 23,
    kCmdSmartRender = 24,
    kCmdAbout = 1000,
};

// The output-size request of frame set-up.
struct OutputSizeRequest {
    int32_t width = 0;
    int32_t height = 0;
    int16_t originH = 0;
    int16_t originV = 0;
    uint64_t frameData = 0;
};

// The shell's parameter ids and the control indices that hold them, in one
// block kept in id order (a shell is built every frame: no allocation a
// control).  The first index given for an id stays.
class ParamIndexMap {
public:
    void Reserve(size_t n) { fEntries.reserve(n); }
    void Add(int32_t id, int32_t index) {
        // Tables list most ids in rising order, and a control's id often
        // comes twice in a row: those are settled at the end at once.
        if (fEntries.empty() || fEntries.back().id < id) {
            fEntries.push_back(Entry{id, index});
            return;
        }
        if (fEntries.back().id == id) return;
        const auto at = std::lower_bound(fEntries.begin(), fEntries.end(), id,
                                         [](const Entry& e, int32_t key) { return e.id < key; });
        if (at != fEntries.end() && at->id == id) return;
        fEntries.insert(at, Entry{id, index});
    }
    // The index of id, or -1.
    int32_t Find(int32_t id) const {
        const auto at = std::lower_bound(fEntries.begin(), fEntries.end(), id,
                                         [](const Entry& e, int32_t key) { return e.id < key; });
        return at != fEntries.end() && at->id == id ? at->index : -1;
    }

private:
    struct Entry {
        int32_t id, index;
    };
    std::vector<Entry> fEntries;
};

// First base of FilterShell: the smart pre-render entry.
class SmartFXHelper {
public:
    explicit SmartFXHelper(FilterShell* shell) : fShell(shell) {}
    SmartFXHelper(const SmartFXHelper&) = delete;
    SmartFXHelper& operator=(const SmartFXHelper&) = delete;

    virtual int32_t SmartPreRender(void* request);
    virtual bool IsSmartRender();

    // Called by the dispatcher for command 23.
    int32_t DispatchSmartPreRender();

protected:
    virtual ~SmartFXHelper() = default;
    FilterShell* fShell;
};

class FilterShell : public SmartFXHelper {
public:
    explicit FilterShell(int32_t filterId);
    FilterShell(const FilterShell&) = delete;
    FilterShell& operator=(const FilterShell&) = delete;

    // ================================================================
    // Virtual operations
    // ================================================================
    ~FilterShell() override;
    virtual bool HasPresetValueMap(int32_t id) { (void)id; return false; }
    virtual int32_t MapValueToPreset(int32_t value) { (void)value; return 1; }
    virtual int32_t MapValueFromPreset(int32_t value) { (void)value; return 0; }
    virtual void PrepareCommand(int32_t flag) { (void)flag; }
    virtual void DoCommand();
    // Adds the compare-mode descriptions when SupportsCompareMode; answers
    // whether it did.
    virtual bool DescribeParams(ParamDescriptionTable& table);
    virtual std::string GetHelpFileName() { return GetEffectName(); }
    virtual std::string GetEffectName();
    virtual int32_t GetEffectId() { return 0; }
    virtual std::string GetMultiInputName();
    virtual std::string GetTransitionName();
    virtual std::string GetRealTimeName();
    virtual const int32_t* GetAutoResetParamIds() { return nullptr; }
    virtual void SetInstanceId(int32_t id) { fInstanceId = id; }
    virtual int32_t GetInstanceId() { return fInstanceId; }
    virtual std::map<int32_t, int32_t>& GetUIUpdateMap() { return fUIUpdateMap; }
    virtual std::map<int32_t, int32_t>& GetParamRowMap() { return fParamRowMap; }
    virtual const char* GetMenuCategory() { return GetCategory(); }
    virtual const char* GetCategory() { return nullptr; }
    virtual const char* GetTransitionCategory() { return nullptr; }
    virtual const char* GetDisplayName() = 0;
    virtual bool Supports16Bit() { return true; }
    virtual const char* GetMatchName() { return GetDisplayName(); }
    virtual const char* GetScriptName() { return nullptr; }
    virtual std::string GetScriptIdentifier();
    virtual bool WorksOnHostImages(void* image) { (void)image; return false; }
    virtual bool UsesHostImages() { return WorksOnHostImages(nullptr); }
    virtual std::string GetPresetEffectName() { return GetEffectName(); }
    virtual const char* GetNoMatchString() { return "Dummy String - No Match"; }
    virtual std::string GetDisplayNameString();
    virtual int32_t GetLimitValue() = 0;
    virtual int16_t GetParamCount() = 0;
    virtual void CollectInitialHostValues(std::vector<std::pair<int32_t, int32_t>>& list) { (void)list; }
    virtual void SetNameOverride(const char* text) { fNameOverride = text ? text : ""; }
    virtual void PrepareOverlay(void* widget) { (void)widget; }
    virtual void AddHandles(EventExtra* event, void* overlay) { (void)event; (void)overlay; }
    virtual int32_t DoLayerEvent(EventExtra* event) { (void)event; return 0; }
    virtual int32_t DoTrackerOverlayEvent(bool& handled, EventExtra* event) {
        (void)event;
        handled = false;
        return 0;
    }
    virtual int32_t DoPixelChooserEvent(EventExtra* event) { (void)event; return 0; }
    virtual int32_t DrawPixelChooserOverlay(EventExtra* event) { (void)event; return 0; }
    virtual int32_t DrawLayerOverlay(EventExtra* event) { (void)event; return 0; }
    virtual int32_t DoEffectWindowEvent(EventExtra* event) { (void)event; return 0; }
    virtual bool PointQuery(int32_t id) { (void)id; return true; }
    virtual bool PointOrOtherQuery(int32_t id);
    virtual bool IsGenerator() { return fGenerator != 0; }
    virtual bool IsSmartRenderCommand() { return fCommand == kCmdSmartPreRender || fCommand == kCmdSmartRender; }
    virtual bool HasFieldOrderParam() { return false; }
    virtual bool FollowsHostFieldOrder() { return true; }
    virtual void LaunchHelp(const std::string& name);
    virtual uint32_t GetOutFlags() = 0;
    virtual uint32_t GetOutFlags2() { return 0; }
    virtual int32_t BeforeUIUpdate() { return 0; }
    virtual bool RereadsSequenceOnResetup() { return true; }
    virtual bool AcceptsVersion1Data() { return true; }
    virtual int32_t GetAboutText(char* buffer) = 0;
    virtual int32_t GetPluginVersion() { return 0x300600; }
    virtual void BuildControls() = 0;
    virtual AEControl* CreateCustomControl(int32_t index, const ParamTableRow* row) {
        (void)index;
        (void)row;
        return nullptr;
    }
    virtual int32_t HandleUserChangedSupervisorParameter() { return 0; }
    virtual bool HandleUserChangedParam();                 // FilterShellUI.cpp
    virtual void HandleUserChangedParamDefault() {}
    virtual int32_t PresetKindOfParam(int32_t id) { return id == 3234 ? 3 : id == 3235 ? 4 : -1; }
    virtual int32_t ApplyParamUIChanges();                 // FilterShellUI.cpp
    virtual bool SuperviseAllParams() { return false; }
    virtual int32_t RenderFrame(PixWorld* source, PixWorld* output) {
        (void)source;
        (void)output;
        return 0;
    }
    virtual int32_t RenderHostImages() { return 0; }
    virtual int32_t DoAboutCommand() { return 0; }
    virtual void AfterRender() {}
    // Answers 0 continue, 1 done, 2 tracker message, 3 cancelled.  The base
    // shell has no tracker and always continues.
    virtual int32_t TrackerPrePass(PixWorld* source, PixWorld* output, int32_t a, int32_t b) {
        (void)source;
        (void)output;
        (void)a;
        (void)b;
        return 0;
    }
    virtual bool SupportsFloat() { return true; }
    virtual int32_t AudioReactorEvent(void* context);
    virtual int32_t OpenMediaFile(void* context);
    virtual bool IsPresetExcludedParam(int32_t id);
    virtual bool HasModalUI() { return false; }
    virtual const char16_t* GetModalUILabel() { return u"Launch UI"; }
    virtual float GetParamDisplayScale(int32_t id) { (void)id; return 1.0f; }
    virtual int32_t ParamIdOfIndex(int32_t index) { return index; }
    virtual int32_t ParamIdOfControl(int32_t index) { return ParamIdOfIndex(index); }
    virtual void* GetHostParamIndexCache(int32_t hostIndex) { (void)hostIndex; return nullptr; }
    virtual const ParamTableRow* GetCustomRowTable() { return nullptr; }
    virtual bool PresetHeaderFlag() { return false; }
    virtual int32_t GetQuality();
    virtual bool UsesSequenceStream() { return false; }
    virtual int16_t GetSequenceDataVersion() { return 3; }
    virtual uint32_t GetSequenceCheckWord() { return 0xE6D8D2A7u; }
    virtual bool IsSequenceVersion3() { return GetSequenceDataVersion() > 2; }
    virtual bool HasTrackerData();
    virtual bool HasAudioReactor() { return false; }
    // Fills the world with the picture of the pane parameter paramId
    // (BGRA); the base leaves it as it is.
    virtual void RenderPanePicture(PixWorld& world, int32_t paramId) { (void)world; (void)paramId; }
    virtual bool HasMotionTracker() { return false; }
    // True for the tracker filters (layers whose class carries the motion
    // tracker), whatever their settings.
    virtual bool IsMotionTrackerLayer() const { return false; }
    // Whether the instance's settings ask for motion tracking (tracking on
    // the fly, the preprocessed view, or tracked values applied); a render
    // that cannot track fails instead of ignoring them.
    virtual bool RequestsMotionTracking() { return false; }
    virtual bool TrackerQuery() { return false; }
    virtual bool HasTrackerPreprocess() { return false; }
    virtual bool IsTrackerOverlayActive() { return false; }
    virtual void TrackerPointHook(int32_t a, int32_t index) { (void)a; (void)index; }
    virtual void ApplyTrackerPreprocess(PixWorld* output) { (void)output; }
    virtual bool OverlayQuery() { return false; }
    virtual bool SupportsCompareMode() { return false; }
    virtual bool HasTrackerOverlay() { return false; }
    virtual bool HandlesEffectWindowEvents() { return false; }
    virtual bool WantsDialogOnSetup() { return false; }
    // Sequence-record extras: the base forms handle the identity; the
    // tracker layer replaces them with its tracker's data.
    virtual void CreateSequenceState() { CreateSequenceExtras(); }
    virtual void FreeSequenceState() { FreeSequenceExtras(); }
    virtual bool ReadSequenceState(Stream& stream) { return ReadSequenceIdentity(stream); }
    virtual void WriteSequenceState(Stream& stream) { WriteSequenceIdentity(stream); }
    virtual void AfterWriteSequenceState() {}
    // Whether the flattened sequence data carry the layer's own block.
    virtual bool FlattenHook() { return UsesSequenceStream(); }
    virtual bool ChangesOutputSize() { return false; }
    virtual int32_t ComputeOutputSize(OutputSizeRequest& request) { (void)request; return 0; }
    virtual int32_t FrameSetdownHook(uint64_t frameData) { (void)frameData; return 0; }
    virtual bool HandleUIAction(EventExtra* event, void* a, void* b, uint8_t* result);
    virtual bool PresetStep(int32_t type);
    virtual int32_t DoPresetPopup(EventExtra* event, void* popup, void* out, void* arg);
    virtual bool DoPresetMenuCommand(EventExtra* event, void* a, void* b, int32_t kind) {
        (void)event;
        (void)a;
        (void)b;
        (void)kind;
        return true;
    }
    virtual void GetCurrentPresetName(int32_t index, std::string& out);
    virtual void AudioReactorUpdate(int32_t a, void* data);
    // Makes world share the current output's world (an empty world when no
    // render is in progress); answers true.
    virtual bool CopyOutputWorld(XGWorld& world);
    virtual int32_t HostServicesQuery(int32_t selector, void* data) { (void)selector; (void)data; return 0; }
    virtual void KeyFrameCreated(KeyFrame* keyFrame) { (void)keyFrame; }
    virtual bool UsesPixelChooser() { return false; }
    virtual int32_t ParamsSetupIndexMode() { return 3; }
    virtual bool GetDownsample(int32_t& xNum, int32_t& xDen, int32_t& yNum, int32_t& yDen);
    virtual bool IsHostCode26();
    virtual bool IsParamAnimated(int32_t id);              // FilterShellParams.cpp
    // A fingerprint of the parameter's animation that changes with any edit
    // of its keys or value; false when the host cannot tell (the caller
    // then assumes a change).
    bool GetAnimationSignature(int32_t id, uint64_t& out);
    virtual int32_t QueryRenderGeometry(int32_t selector, void* data) { (void)selector; (void)data; return -1; }
    virtual int32_t CollectSceneLights(void* list, int32_t max, void* data) {
        (void)list;
        (void)max;
        (void)data;
        return 0;
    }
    virtual int32_t LayerKindCode(int32_t a, int32_t b, int32_t c) {
        (void)a;
        (void)b;
        (void)c;
        return -1;
    }
    virtual bool IsLayerKind(int32_t kind) { return LayerKindCode(0, 0, 0) == kind; }
    virtual void BeforeUserChange() {}
    virtual bool UsesHostLegalLevels() { return true; }
    // Field rendering as the host adapter offers it. The default field mode
    // (0 Speed Optimized, 1 Quality Optimized, 2 Motion Detect, 3 Progressive
    // Input) is the mode used when the adapter shows no "Field Rendering"
    // menu, and the menu's starting mode otherwise. The field options say
    // which menu: 0 none, 2 the list that starts at "Quality Optimized" (item
    // i is mode i + 1), 3 the full list.
    virtual int32_t GetDefaultFieldMode() { return 0; }
    virtual int32_t GetFieldOptions() { return 3; }
    virtual bool SkipsTrackerSource(int32_t a, int32_t b, int32_t c) {
        (void)a;
        (void)b;
        (void)c;
        return false;
    }
    // Whether the effect takes one source input (else a second, for transitions
    // and blends).
    virtual bool HasSingleSourceInput() { return true; }
    virtual bool IsTransitionComponent() { return (fVariantFlags & 2) != 0; }
    virtual bool IsSingleClipTransition();
    // The ids of the reduced ("EZ Mode") view of the parameters, ended by -1;
    // null when the effect has none.
    virtual const int32_t* GetCompactViewIdList() { return nullptr; }
    virtual const int32_t* GetTrackerIdList() { return nullptr; }
    virtual int32_t GetInputCount() { return 3; }
    virtual bool IsRealTimeOnly() { return false; }
    virtual bool ClearsOutput() { return true; }
    // Whether the host's geometry (Geometrics) pass applies to the effect, and
    // whether it applies before the effect; the effect clears the answer to
    // refuse.
    virtual void UsesGeometricsPass(int32_t a, bool& on) { (void)a; on = true; }
    virtual void AppliesGeometricsFirst(int32_t a, bool& first) { (void)a; first = true; }
    virtual bool UsesHostDropShadow() { return true; }
    virtual int32_t GetPopupText(std::string& text) {
        text = "None";
        return 1;
    }
    virtual int32_t GetDynamicPopup(std::string& text, int32_t a, int32_t b) {
        (void)text;
        (void)a;
        (void)b;
        return -1;
    }
    // Parameter enabling and renaming (FilterShellUI.cpp).
    virtual void EnableParamById(int32_t id, ParamDef** snapshot, const void* suite, const char* newName);
    virtual void SetParamEnabled(int32_t id, const char* name, bool enabled, bool rename);
    virtual void DisableParamById(int32_t id, ParamDef** snapshot, const void* suite, bool rename,
                                  const char* newName);
    virtual void DisableParam(int32_t id, bool rename);
    virtual void EnableParamAt(int32_t index, ParamDef** snapshot, const void* suite, const char* newName);
    virtual void SetParamEnabledAt(int32_t index, const char* name, bool enabled, bool rename);
    virtual void DisableParamAt(int32_t index, ParamDef** snapshot, const void* suite, bool rename,
                                const char* newName);
    virtual int32_t ReadArbitraryData(void* request, int32_t a, void* out);
    virtual bool WriteCustomPresetValue(int32_t id, void* data, int32_t& count) {
        (void)id;
        (void)data;
        count = 0;
        return false;
    }
    virtual bool ReadCustomPresetValue(int32_t id, const void* data, int32_t& count) {
        (void)id;
        (void)data;
        count = 0;
        return false;
    }
    virtual void DescribeXmlPresetTypes(void* list, int32_t kind);
    virtual void BeforePresetLoad(int32_t a, int32_t b) { (void)a; (void)b; }
    virtual void AfterPresetLoad(int32_t a, int32_t b) { (void)a; (void)b; }
    virtual bool SkipsFrameSetup() { return false; }
    virtual bool PresetQuery() { return false; }
    virtual bool HostParamQuery(int32_t id) { (void)id; return false; }
    virtual int32_t DoPresetCommand(EventExtra* event, void* a, void* b, int32_t kind);
    // Point values by control index (FilterShellParams.cpp).
    virtual void GetPointValue(int32_t index, float& x, float& y, bool atTime, int32_t time);
    virtual void GetPointValueAt(int32_t index, float pair[2], bool atTime, int32_t time);
    virtual void GetPointValues(int32_t index, double pair[2], bool atTime, int32_t time);
    virtual bool UsesParamBank() { return false; }
    virtual int32_t GlobalSetdown();
    virtual bool UsesBinaryPresets() { return false; }
    virtual bool CountsLayerCheckouts() { return false; }
    virtual bool PercentDoneFromHost(bool useTime, int32_t time, bool excludeLastStep) {
        (void)useTime;
        (void)time;
        (void)excludeLastStep;
        return false;
    }
    virtual bool LayerCheckoutQuery(int32_t index) { (void)index; return true; }
    virtual int32_t GetTrackerPointCount() { return 0; }
    virtual int32_t GetTrackerParamId(int32_t index) { (void)index; return -1; }
    // True when a track drives the parameter (the motion-tracker layer).
    virtual bool IsTrackedParam(int32_t id) { (void)id; return false; }
    virtual int32_t DoOptionsDialog();
    virtual int32_t DoCompWindowEvent(EventExtra* event);   // FilterShellUI.cpp

    // ================================================================
    // Non-virtual operations
    // ================================================================

    // ---- identity and bookkeeping ----
    int32_t GetFilterId() const { return fFilterId; }
    int32_t GetCommand() const { return fCommand; }
    int16_t GetStatus() const { return fStatus; }
    // Stores a non-zero code, replacing the status; 0 leaves it.
    void SetError(int32_t code) {
        if (code != 0) fStatus = int16_t(code);
    }
    // Shows message `code` of the error-message table in the adapter's error
    // box; ShowError answers the code.
    int32_t ShowError(int32_t code);
    void ShowErrorMessage(int32_t code) { ShowError(code); }
    // Shows a text in the adapter's error box (a message box without one).
    void ShowErrorString(const char* text);
    // Number of live FilterShell objects in the process.
    static int32_t LiveCount();

    KeyFrame* GetKeyFrame() const { return fOverrideKeyFrame ? fOverrideKeyFrame : fOwnKeyFrame; }
    KeyFrame* GetOwnKeyFrame() const { return fOwnKeyFrame; }
    // Installs a key frame that GetKeyFrame answers in place of the own one
    // (owned; null removes and deletes the current override).
    void SetOverrideKeyFrame(KeyFrame* keyFrame);

    // ---- host adapter ----
    void SetHostServices(const HostServiceTable* table, void* driver) {
        fHostServices = table;
        fHostUserData = driver;
    }
    const HostServiceTable* GetHostServices() const { return fHostServices; }
    // The host's images of the frame being rendered, through the adapter's
    // services (null without them); the adapter keeps them.
    XIImage* GetHostOutputWorld();
    XIImage* GetHostInputImage(int32_t index);
    // The host's input image 1 at the current time, or null.
    PixWorld* GetSecondInputImage();
    XIImage* GetLayerImageById(int32_t paramId);
    XIImage* GetTitleBackground();
    const GeometricsValues* GetHostGeometrics();
    const DropShadowValues* GetHostDropShadow();
    // False without the adapter's answer.
    bool HostUsesNaturalInputOrder();
    // Whether the host gives this instance two input layers; false without
    // the adapter's services.
    bool HasTwoInputs();
    void* GetHostUserData() const { return fHostUserData; }
    void SetVariantFlags(uint16_t flags) { fVariantFlags = flags; }
    uint16_t GetVariantFlags() const { return fVariantFlags; }
    void SetMultiThreaded(bool on) { fMultiThreaded = on ? 1 : 0; }
    bool IsMultiThreaded() const { return fMultiThreaded != 0; }
    void SetCopyThrough(bool on) { fCopyThrough = on ? 1 : 0; }
    void SetForceSquarePixels(bool on) { fForceSquarePixels = on ? 1 : 0; }
    void SetFieldTimingKnown(bool on) { fFieldTimingKnown = on ? 1 : 0; }
    void SetHostMode3(bool on) { fHostMode3 = on ? 1 : 0; }
    void SetPresetsAllowed(bool on) { fPresetsAllowed = on ? 1 : 0; }
    void SetGeometryActive(bool on) { fGeometryActive = on ? 1 : 0; }
    void SetProgressEnabled(bool on) { fProgressEnabled = on ? 1 : 0; }
    bool IsFieldTimingKnown() const { return fFieldTimingKnown != 0; }
    bool IsProgressEnabled() const { return fProgressEnabled != 0; }
    // Fills a host information record through the adapter (texts emptied
    // first, the second set to "RUV2").
    void GetHostInfo(HostInfo& info);

    // ---- call context and dispatch ----
    void SetCallContext(int32_t command, InData* inData, OutData* outData, ParamDef** params,
                        LayerWorld* output, void* extra);
    void PrepareCall(int32_t command, InData* inData, OutData* outData, ParamDef** params,
                     LayerWorld* output, void* extra);
    // End of every command: the sequence data are released.
    void FinishCall();
    void QueryDynamicFlags();
    void ReportError(OutData* outData, int32_t messageNumber);
    void DrawErrorFrame(int32_t messageNumber);
    InData* GetInData() const { return fInData; }
    OutData* GetOutData() const { return fOutData; }
    ParamDef** GetParams() const { return fParams; }
    LayerWorld* GetOutputLayer() const { return fOutput; }
    void* GetExtra() const { return fExtra; }
    int32_t GetInputWidth() const { return fInputWidth; }
    int32_t GetInputHeight() const { return fInputHeight; }
    bool IsRenderingFields() const { return fRenderingFields != 0; }
    bool IsOddField() const { return fOddField != 0; }
    float GetFieldDuration() const { return fFieldDuration; }
    bool InRenderCommand() const;
    bool SupportsParamType(int32_t type) const;

    // ---- global commands ----
    int32_t GlobalSetup();
    int32_t DoDialog();
    int32_t DoAbout();

    // ---- frame commands ----
    int32_t FrameSetup();
    int32_t Render();
    int32_t FrameSetdown();
    void CreateKeyFrame(KeyFrame** target);
    // Registers every host-visible control's ids in the key frame and lets
    // each control store its value there.
    void FillKeyFrameFromControls(KeyFrame& keyFrame);
    // Draws a message frame: the output black, the source's border copied,
    // the source composited at opacity/256, then the message text.
    void DrawFrameMessage(PixWorld* source, PixWorld* output, int32_t opacity, int32_t message,
                          bool withNumber, int32_t number, int32_t secondMessage);
    void FillLayerWorld(uint32_t colour, LayerWorld* world, const Rect* rect);
    void SyncControlsToTime();
    int32_t CopyWorld(const LayerWorld* source, LayerWorld* destination);
    AEHost* GetCurrentHost() const { return fCurrentHost; }
    void SetCurrentHost(AEHost* host) { fCurrentHost = host; }
    PixWorld* GetCurrentOutput() const { return fCurrentOutput; }
    PixWorld* GetCurrentSource() const { return fCurrentSource; }
    // Makes world share the source world of the render in progress (empty
    // when there is none).
    void CopyInputWorld(XGWorld& world);
    // The text of the last message frame drawn (with or without its text).
    const std::string& GetLastFrameMessage() const { return fLastFrameMessage; }

    // ---- mask paths (no path suites are served: nothing is found) ----
    int32_t GetMaskPath(float time, bool fullSize, int32_t pathParamId, void** pictureOut);
    int32_t GetAllMaskPaths(float time, bool fullSize, void** pictureOut);
    int32_t CollectLayerMasks(std::vector<float>& values, float time);

    // ---- time, frames, geometry ----
    float TimeToSeconds(int32_t t) const;
    // Seconds to the host's time units (rounded); a value that is not a
    // number gives 0 and one beyond the 32-bit range saturates.
    static int32_t SecondsToTimeUnits(double seconds, double timeScale);
    int32_t GetTimeStep(bool considerFields);
    int32_t GetLocalTimeStep(bool doubled) const;
    int32_t GetCurrentFrameIndex() const;
    int32_t GetCurrentStepIndex();
    float GetLayerFrameCount() const;
    float GetFrameCount();
    float GetFrameRate() const;
    int32_t GetLastFrame();
    void GetFrameRange(int32_t& first, int32_t& last);
    void GetFrameBounds(float seconds, int32_t& start, int32_t& next, int32_t& offset);
    float PercentDone(bool useTime, int32_t time, bool excludeLastStep);
    bool IsFieldStep(bool doubled, bool considerFields);
    bool IsSecondFieldTime();
    int32_t GetWidth() const;
    int32_t GetHeight(bool doubled) const;
    float GetDownsampleX();
    float GetDownsampleY();
    bool IsDownsampled();
    float GetPixelAspectRatio() const;
    float GetFieldScale();
    void GetOutputOrigin(int32_t& x, int32_t& y);
    int32_t NewWorld(int16_t width, int16_t height, LayerWorld& world, int32_t clear);
    void DisposeWorld(LayerWorld& world);
    int32_t ReportProgress(int32_t a, int32_t b, int32_t c);
    int32_t CheckoutParam(int32_t index, ParamDef* record, int32_t time, bool useInDataStep, int32_t step);
    int32_t CheckinParam(ParamDef* record);
    // Whether this shell renders inside another shell's render on the same
    // thread (a host that renders a layer for a check-out).
    static bool IsNestedRender();
    // Whether the layer parameter at control index wants its width corrected
    // from the layer's pixel aspect to the frame's; no effect asks by default.
    virtual bool WantsLayerAspectCorrection(int32_t index, int32_t height, int32_t width) {
        (void)index;
        (void)height;
        (void)width;
        return false;
    }
    void SetForceRerender(bool on);
    bool IsLayerParamSet(int32_t hostIndex);
    int32_t GetLayerParamValue(int32_t hostIndex) const { (void)hostIndex; return -1; }
    bool UsesTrackerSource(int32_t a, int32_t b, int32_t c) { return !SkipsTrackerSource(a, b, c); }

    // ---- smart pre-render, help and presets ----
    // Pre-render data of a smart render; no pre-render suite is served, so none.
    const void* GetPreRenderData() const { return nullptr; }
    const void* GetAegpPluginId() const { return nullptr; }
    bool CanUsePresets() const;
    void NotifyHost(ParamIdFilter filter);
    // One record's value to the host; false when the host does not take it.
    bool WriteParamToHost(ParamDef* record);
    void AddHostParamsToPreset(void* preset);
    bool AnyParamAnimated(ParamIdFilter filter);
    void ForwardToHost(int32_t a, int32_t b, int32_t c);

    // ---- preset objects, capture and application ----
    // The folder name of the effect's presets: the group name of the preset
    // command being handled, else the name set for the effect, else its
    // display name.
    std::string GetPresetFolderName();
    void SetPresetGroupName(const std::string& name) { fPresetGroupName = name; }
    // The preset object of the last save or load; the shell owns it.
    PresetParametersBase* GetCurrentPreset() const { return fPreset.get(); }
    void SetCurrentPreset(std::unique_ptr<PresetParametersBase> preset);
    // What the preset files ask of this effect (popup remaps, custom data,
    // messages, dialogs, host names).
    PresetContext* GetPresetContext();
    // A new preset object for a save: binary when the effect uses binary
    // presets, else XML.
    std::unique_ptr<PresetParametersBase> NewPresetForSave();
    void FillPresetHeader(PresetParametersBase& preset);
    // Fills the preset from the current host parameter values.
    void CaptureParams(PresetParametersBase& preset, int32_t command, int32_t kind);
    bool ValidateLoadedPreset(int32_t kind, int32_t paramId, int32_t command);
    // Whether every value of the current preset (of the ids the filter
    // passes) is one its parameter can take: a number, inside the range the
    // parameter allows (a slider's valid range, an angle's, a popup's
    // items), with finite key frames.  When not, the preset's error is
    // kPresetErrBadValue with a message that names the parameter and value.
    bool CheckPresetValues(ParamIdFilter filter);
    void ResetParamsNotInPreset();
    void ApplyPresetRange(int32_t low, int32_t high);
    void ApplyPresetFiltered(ParamIdFilter filter);
    void ApplyPresetRecord(int32_t controlIndex, PresetParamRecord& record);
    void ApplyStaticPresetValue(int32_t controlIndex, PresetParamRecord& record);
    // The control index of a record's id (pixel-chooser ids translated for
    // effects that use them); -1 when the effect has no such parameter.
    int32_t FindPresetControlIndex(int32_t id);
    // Remembers the file name of the preset last saved or loaded.
    void SetPresetNames(const std::string& fileName);
    bool SavePreset(int32_t paramId, int32_t command);
    bool HandlePresetCommand(int32_t paramId, int32_t command, bool& applied);
    // Reads the preset file at path and applies it as a preset of the kind
    // (0 the whole effect, else a group) for the menu; true when it was
    // applied.  A preset the reader flags shows its message.
    bool LoadPresetFile(const std::string& path, int32_t kind, int32_t paramId);
    bool DoLoadButtonEvent(EventExtra* event, bool& loaded, int32_t paramId);
    // Under a process-wide lock, fills an empty map with id -> host index.
    void MapParamIdsToHostIndices(std::map<int32_t, int32_t>& map);
    void CopyParamDefs(ParamDef** params, ParamDef** destination, int32_t count);
    static void CopyParamDef(const ParamDef& source, ParamDef& destination) { destination = source; }
    void SetNextParamFlags(int32_t flags) { fNextParamFlags = flags; }
    void SetCollapseFlag(bool on) { fNextParamFlags = on ? (fNextParamFlags | 0x20) : (fNextParamFlags & ~0x20); }
    int32_t GetNextParamFlags() const { return fNextParamFlags; }
    int32_t GetNextParamArg() const { return fNextParamArg; }
    void SetNextParamArg(int32_t arg) { fNextParamArg = arg; }
    int16_t GetSliderPrecision() const { return fSliderPrecision; }
    void SetSliderPrecision(int16_t precision) { fSliderPrecision = precision; }
    const std::string& GetNameOverride() const { return fNameOverride; }
    int32_t GetEventParamIndex() const { return fEventParamIndex; }
    void SetEventParamIndex(int32_t index) { fEventParamIndex = index; }

    // ---- sequence data (SequenceData.cpp) ----
    int32_t SequenceSetup();
    int32_t SequenceResetup(bool force);
    int32_t SequenceFlatten();
    int32_t SequenceSetdown();
    int32_t RestoreSequenceData(Stream& stream);
    // Reads the settings block; the error is left in the stream.
    void ReadSequenceSettings(Stream& stream);
    void ReadAudioReactorBlock(Stream& stream);
    void LockSequenceData(Handle handle);
    void UnlockSequenceData();
    void ReleaseSequenceData();
    bool IsSequenceDataInMemory();
    SequenceData* GetSequenceRecord() const { return fSequenceLockCount > 0 ? fSequenceRecord : nullptr; }
    int32_t GetSequenceLockCount() const { return fSequenceLockCount; }
    void SetSequenceTracker(void* tracker);
    void* GetSequenceTracker() const;
    void SetSequenceMediaFile(void* file);
    void* GetSequenceMediaFile() const;
    void SetSequenceStatus(int32_t status);
    int32_t GetSequenceIdentityId() const;
    void* GetSequenceParamSnapshot() const;
    bool SequenceVersionAtLeast82() const;
    int32_t GetSequenceRevision() { return GetSequenceDataVersion() > 2 ? 1 : 0; }
    // The base identity operations.
    void CreateSequenceExtras();
    void FreeSequenceExtras();
    bool ReadSequenceIdentity(Stream& stream);
    void WriteSequenceIdentity(Stream& stream);
    // The host text recorded in the sequence data.
    std::string CurrentHostText();
    // Host handle helpers over the input record's services.
    Handle UtilNewHandle(int32_t size);
    void* UtilLockHandle(Handle handle);
    void UtilUnlockHandle(Handle handle);
    void UtilDisposeHandle(Handle handle);
    int32_t UtilGetHandleSize(Handle handle);
    // Process-wide count of sequence unlocks that went below zero.
    static int32_t SequenceUnlockErrors();

    // ---- parameters, controls, values, UI updates and events ----
    // (FilterShellParams.cpp, FilterShellUI.cpp)
    int32_t CreateControls();
    void EnsureControls();
    int32_t AddControl(int32_t index, AEControl* control);
    void AddControlsFromTable(const ParamTableRow* rows, int32_t first, int32_t count);
    AEControl* CreateControl(const ParamTableRow& row, int32_t index, ParamDescriptionOwner& owner);
    int32_t ParamsSetup();
    int32_t AddParamDef(AEControl* control, ParamDef& record);
    AEControl* CreateTemporaryControl(int32_t hostIndex);
    void SetGroupFlag(int32_t id);
    bool SuperviseParam(int32_t id);
    static int32_t NextLayerParamId();
    AEControl** GetControls() const { return fControls; }
    void SetControls(AEControl** controls);
    AEControl* GetControl(int32_t index);
    AEControl* GetControlById(int32_t id);
    int32_t GetParamIndex(int32_t id) const;
    bool HasParam(int32_t id) const;
    int32_t HostIndexOf(int32_t index) const;
    int32_t HostIndexOfChecked(int32_t index) const;
    int32_t FindControlByHostIndex(int32_t hostIndex);
    AEControl* GetControlByHostIndex(int32_t hostIndex);
    int32_t GetParamIdByHostIndex(int32_t hostIndex);
    int32_t GetHostParamIndex(int32_t id);
    int32_t ControlIndexOfHostParam(int32_t hostIndex);
    ParamDef& GetParamDef(int32_t hostIndex) const;
    bool IsParamOverflow() const { return fParamOverflow != 0; }
    int32_t GetHostVisibleCount() const { return fHostVisibleCount; }

    uint32_t GetParamValue(int32_t id);
    uint32_t ReadParamValue(int32_t id);
    float ReadParamFloat(int32_t id);
    bool ReadParamBool(int32_t id);
    void SetParamValue(int32_t id, uint32_t value);
    void SetParamFloat(int32_t id, float value);
    void GetPointPixelsFromKeyFrame(int32_t id, float& y, float& x);
    bool GetCheckbox(int32_t id);
    bool GetCheckboxAt(int32_t index);
    int32_t GetPopup(int32_t id);
    int32_t GetPopupAt(int32_t index);
    float GetFloat(int32_t id);
    int32_t GetRoundedInt(int32_t id);
    double GetPointX(int32_t xId);
    double GetPointY(int32_t yId);
    float GetPointXAt(int32_t xId, int32_t time);
    float GetPointYAt(int32_t yId, int32_t time);
    // The point's key value at a host time (0, 0 when id has no point).
    void GetPointByIdAt(int32_t id, int32_t time, float& x, float& y);
    // The point at a host time as the render at that time sees it: through
    // GetPointValue, so a tracked point reads the track's position of that
    // time (0, 0 when id has no point).
    void GetPointParamAtTime(int32_t id, int32_t time, float& x, float& y);
    void GetPointValueAtIndex(int32_t index, int32_t time, float& x, float& y);
    void GetPointAtTime(int32_t index, int32_t time, float out[2]);
    double GetSliderValueAt(int32_t id, int32_t time);
    double GetAngleValueAt(int32_t id, int32_t time);
    Pixel32* GetColorParam(Pixel32* buffer, int32_t id);
    Pixel32* GetColorPixel(Pixel32* buffer, int32_t id);
    void GetParamName(std::string& name, int32_t id);
    void SetPopupItems(int32_t id, const char* text);
    void SetPointParamFromPixels(int32_t id, float x, float y);
    int32_t SetFixedParam(int32_t id, float value);
    int32_t SetIntParam(int32_t id, int32_t value);
    void SetSliderIntIfChanged(int32_t id, int32_t value);
    void StoreControlValue(KeyFrame* keyFrame, int32_t id, int32_t index, float defaultValue);
    // The other kinds of value, under the given ids; the default stands in
    // when index is -1 or has no control.  A point stores x and y as floats,
    // a popup its 0-based item (the raw form: the default as it is), a
    // checkbox 0 or 1.
    void StoreControlPoint(KeyFrame* keyFrame, int32_t xId, int32_t yId, int32_t index, float defaultX, float defaultY);
    void StoreControlPopup(KeyFrame* keyFrame, int32_t id, int32_t index, int32_t defaultItem);
    void StoreControlCheckbox(KeyFrame* keyFrame, int32_t id, int32_t index, bool defaultValue);

    int32_t UpdateParamsUI();
    bool ParamsChangedSinceLastUpdate();
    int32_t FlushParamUIChanges();
    int32_t PrepareParamUpdate();
    void DisableParamNow(int32_t index, ParamDef** records, const void* suite, bool rename, const char* name);
    void EnableParamNow(int32_t index, ParamDef** records, const void* suite, const char* name);

    int32_t HandleCompWindowEvent();
    int32_t HandleEvent();
    bool RunUserChangedParam();
    bool IsEffectWindowEvent(int32_t index) const;
    AEDrawContext* CreateDrawContext();
    AEDrawContext* GetDrawContext() const { return fDrawContext; }
    void DeleteDrawContext();

    // Command 22: the control of the requested host parameter answers.
    int32_t ArbitraryDataCallback();

    // The "PF Param Utils Suite" (version 1): one update call that pushes a
    // parameter record (UI flags, name) to the host.
    struct ParamUtilsSuite {
        int32_t (*updateParamUI)(void* effectRef, int32_t hostIndex, const ParamDef* record) = nullptr;
    };
    static constexpr const char* kParamUtilsSuiteName = "PF Param Utils Suite";

    // One queued UI change of a control (48 bytes).
    struct ParamUIChange {
        int32_t paramType = 0;
        uint8_t enable = 0;          // 1 enable, 0 disable
        uint8_t reserved1[8] = {};
        uint8_t rename = 0;          // disable records
        char name[32] = {};          // empty: the name stays
        uint8_t reserved2[2] = {};
    };
    // Pending UI changes by control index; a later change replaces an
    // earlier one of the same control.
    std::map<int32_t, ParamUIChange>& GetPendingUIChanges() { return fPendingUIChanges; }
    const ParamUtilsSuite* GetParamUtilsSuite() const { return fParamUtilSuite; }
    // The record snapshot by host index (PrepareParamUpdate refreshes it).
    ParamDef** GetParamSnapshotRecords() { return fParamSnapshotPtrs.data(); }

    // The host-index list of an effect class that answers arbitrary-data
    // callbacks without building its controls (GetHostParamIndexCache).  It
    // is shared by the class's instances; the shell fills it once, under a
    // process-wide lock.
    struct HostParamIndexCache {
        std::vector<int32_t> controlIndices;
    };

    // Events the effect's custom controls want, collected at parameter set-up.
    int32_t GetUIEventNeeds() const { return fUIEventNeeds; }

    // The overlay layer's services for composition-window events and custom
    // drawing.  While none are installed, composition-window events reach no
    // widget and no draw context exists (custom drawing then reports 512).
    class CompWindowOverlay {
    public:
        virtual ~CompWindowOverlay() = default;
        virtual void MouseDown(int16_t x, int16_t y) = 0;
        virtual void Drag(int16_t x, int16_t y) = 0;
        virtual void Draw() = 0;
        virtual void Idle(int16_t x, int16_t y) = 0;
        virtual void AdjustCursor(int16_t x, int16_t y) = 0;
        // Drops the generic handle of a point parameter the effect draws
        // itself (PrepareOverlay).
        virtual void RemovePointHandle(int32_t id) { (void)id; }
    };
    struct UIFactories {
        CompWindowOverlay* (*createOverlay)(FilterShell* shell, EventExtra* event) = nullptr;
        AEDrawContext* (*createDrawContext)(FilterShell* shell, EventExtra* event) = nullptr;
        void (*deleteDrawContext)(AEDrawContext* context) = nullptr;
        // Runs the load action of a load button (kind 3 external file, 4
        // watch folder); answers whether it ran.
        bool (*runLoadAction)(FilterShell* shell, int32_t kind) = nullptr;
    };

    // The extra record of the user-changed-parameter command (13).
    struct UserChangedParamExtra {
        int32_t paramIndex = 0;  // host index of the changed parameter
    };
    static void SetUIFactories(const UIFactories& factories);
    static UIFactories GetUIFactories();

protected:
    // Parameter state.
    static constexpr int32_t kMaxHostParams = 512;
    std::vector<ParamDef> fParamSnapshots;          // up to 512 record snapshots
    std::vector<ParamDef*> fParamSnapshotPtrs;      // pointers into fParamSnapshots
    std::map<int32_t, uint8_t> fGroupExpanded;      // id -> expanded byte
    const ParamUtilsSuite* fParamUtilSuite = nullptr;  // acquired once, kept for the instance
    std::map<int32_t, ParamUIChange> fPendingUIChanges;
    int32_t fUIEventNeeds = 0;
    mutable ParamDef fEmptyParamDef{};              // answered for records the host does not have
    // ---- end parameters ----

public:
    // Members, in declaration order.  They are public state of the shell:
    // the adapter, the layers above and the helpers of the shell reach them.
    int32_t fCommand = 2;
    InData* fInData = nullptr;
    OutData* fOutData = nullptr;
    ParamDef** fParams = nullptr;
    LayerWorld* fOutput = nullptr;
    void* fExtra = nullptr;
    AEDrawContext* fDrawContext = nullptr;
    const HostServiceTable* fHostServices = nullptr;
    void* fHostUserData = nullptr;
    ParamIndexMap fParamIdToIndex;
    uint16_t fVariantFlags = 0;
    std::string fScriptIdentifier;
    std::string fEffectName;
    std::string fTransitionName;
    std::string fMultiInputName;
    std::string fRealTimeName;
    std::map<int32_t, int32_t> fUIUpdateMap;
    std::map<int32_t, int32_t> fParamRowMap;
    uint8_t fMultiThreaded = 0;
    int32_t fFilterId;
    int32_t* fGlobalData = nullptr;
    Handle fSequenceHandle = nullptr;
    SequenceData* fSequenceRecord = nullptr;
    int32_t fSequenceLockCount = 0;
    int32_t fInputWidth = 0;
    int32_t fInputHeight = 0;
    AEControl** fControls = nullptr;
    int32_t* fHostIndices = nullptr;
    int32_t fLastHostIndex = 0;
    int16_t fControlsAdded = 0;
    int16_t fStatus = 0;
    int16_t fParamCount = 0;
    AEHost* fCurrentHost = nullptr;
    KeyFrame* fOwnKeyFrame = nullptr;
    KeyFrame* fOverrideKeyFrame = nullptr;
    PixWorld* fCurrentOutput = nullptr;
    PixWorld* fCurrentSource = nullptr;
    std::string fLastFrameMessage;
    int32_t fHostVisibleCount = 0;
    uint8_t fParamOverflow = 0;
    uint8_t fGenerator = 0;
    int32_t fInstanceId = -1;
    uint8_t fCopyThrough = 0;
    uint8_t fForceSquarePixels = 0;
    std::string fNameOverride;
    int32_t fEventParamIndex = 0;
    uint8_t fRenderingFields = 0;
    uint8_t fOddField = 0;
    float fFieldDuration = -1.0f;
    uint8_t fFieldTimingKnown = 0;
    uint8_t fHostMode3 = 0;
    uint8_t fPresetsAllowed = 1;
    std::unique_ptr<PresetParametersBase> fPreset;
    std::unique_ptr<PresetContext> fPresetContext;
    std::string fPresetGroupName;
    std::string fPresetFileName;
    uint8_t fGeometryActive = 1;
    uint8_t fProgressEnabled = 1;
    int32_t fCheckboxControlIndex = -1;
    int32_t fNextParamFlags = 0x20;
    int32_t fNextParamArg = 0;
    int16_t fSliderPrecision = 1;

private:
    static std::atomic<int32_t> sLiveCount;
};

// ---- preset support (free functions over a shell and a parameter id) ----
bool PixelChooserPresetFilter(FilterShell* shell, int32_t id);
bool GradientPresetFilter(FilterShell* shell, int32_t id);
bool TrackerPresetFilter(FilterShell* shell, int32_t id);
bool LiftGammaGainPresetFilter(FilterShell* shell, int32_t id);
bool BeatReactorPresetFilter(FilterShell* shell, int32_t id);
bool LensFlareRayTypePresetFilter(FilterShell* shell, int32_t id);
bool IsLiftGammaGainParam(int32_t id);
bool IsTrackerParam(int32_t id);
bool IsPresetKind(int32_t kind);
bool IsLinkedChangeParam(FilterShell* shell, int32_t id);
std::string GetPartialPresetFolderName(int32_t kind);
// The load-dialog and save commands of a group preset kind; false for a kind
// without them.
bool GroupPresetCommands(int32_t kind, int32_t& load, int32_t& save);
int32_t PixelChooserIdFromLegacy(int32_t oldId);
int32_t LegacyIdFromPixelChooser(int32_t newId);
// "Current" when the flag is set, else empty.
std::string CurrentPresetName(bool flag);
bool IsNotPremiereHost();

// The preset dialogs.  Preset type: -1 cancelled, 0 static, 1 animated.
int32_t AskPresetType();
// Import options; (true, true) unless the dialog was accepted.
void AskPresetImportOptions(bool& preserveTiming, bool& currentFrame);

// An image view of a host world (LayerWorld); it does not own the pixels.
using LayerWorldImage = XIImageAE;

// Draws a text label into a world: size is the label scale (the point size is
// derived from the world's width and it), alpha 0..255, anchor 0 centres it.
// The default drawer renders the text with the platform's fonts; with no
// drawer, message frames are drawn without their text and the text is logged.
using FrameLabelDrawer = void (*)(XGWorld& world, const char* text, int32_t size, int32_t alpha,
                                  int32_t anchor);
void SetFrameLabelDrawer(FrameLabelDrawer drawer);
FrameLabelDrawer GetFrameLabelDrawer();

// The field-rendering query of a shell: its current host's, else a temporary
// host's.
bool IsFieldRendering(FilterShell* shell);

KIV_END_DEPTH
