// RUV2NUX_Interface: the per-instance driver between one host-side use of an
// effect and the effect's FilterShell.
//
// It owns the emulated command records (in_data, out_data, the parameter
// array), creates the effect's shell through the registry, keeps the host
// objects of the current call (without references), installs the services
// through which the shell reaches the host, and sends command codes to the
// shell through CallEffect.
//
// Two kinds of drivers: an index driver (registration, global set-up and
// set-down) keeps its shell for its whole life; a descriptor driver (every
// component instance) has no shell between calls: each operation that needs
// the effect creates the shell and deletes it again at its end.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFUnknown.h"
#include "XPlatform/Classes/AERecords.h"
#include "shell/FrameworkValues.h"

namespace acf {
class IAVXEffectContext;
class IAVXRenderContext;
class IAVXFramePosition;
class IAVXOutputHolder;
class IAVXEffectDefinition;
class IACFDefinitionFactory;
class IAVXLayoutDefinition;
class IAVXHostImage;
class IAVXLayoutContext;
}  // namespace acf

KIV_BEGIN_DEPTH

class FilterShell;
class PresetParametersBase;
class AEPresetIncrementButton;
struct HostInfo;
class ParamHelper;
class BaseKeyFrame;
class RUV2SplineInterface;
class SplineMaskDataRUV2;
class PixWorld;
class XGWorld;
class XIImage;
class XIImageRUV2Alloc;
class ParamNameUIDTable;

// Clears the item and label text pointers of a popup, checkbox or button
// record.
void ForgetRecordTexts(ParamDef& record);

class RUV2NUX_Interface {
public:
    // Index driver: the registry's effect for the index; kept until the
    // driver is destroyed.
    RUV2NUX_Interface(int32_t registryIndex, acf::IACFUnknown* host);
    // Descriptor driver: the effect of the entry whose effect component has
    // the class id; its parameter records are filled by parameter set-up and
    // the shell is deleted again before the constructor returns.
    RUV2NUX_Interface(const acf::UID& descriptor, acf::IACFUnknown* host);

    // What a descriptor driver's construction learned of its effect: the
    // shell's variant and inputs and the records the parameter set-up
    // defined.  The set-up runs without an effect context, so it gives every
    // driver of the component and host the same; a component keeps this
    // from its first driver, and the drivers of later frames start from it
    // instead of making a shell and running the set-up again.
    struct Blueprint {
        int32_t filterCode = -1;
        bool isRealTime = false;
        bool isStaticRealTime = false;
        bool hasTitleMatte = false;
        bool hasLayerOpacity = false;
        bool hasBackground = false;
        bool hasFieldRendering = false;
        std::vector<std::optional<ParamDef>> records;  // by control index; empty where none was defined
    };
    // This driver as a blueprint; null unless it is a descriptor driver just
    // constructed with a shell, whose set-up left nothing that a copy could
    // not give (no sequence data, open group, data handle or shown or hidden
    // parameter), and not on the host that gives layer parameters new ids at
    // every set-up.
    // The item and label texts of the kept records are left out (null): they
    // belong to the shell that defined them.
    std::shared_ptr<const Blueprint> MakeBlueprint() const;
    // A descriptor driver as construction from the blueprint's component and
    // host leaves one, without a shell.
    RUV2NUX_Interface(const acf::UID& descriptor, acf::IACFUnknown* host, const Blueprint& blueprint);
    virtual ~RUV2NUX_Interface();
    RUV2NUX_Interface(const RUV2NUX_Interface&) = delete;
    RUV2NUX_Interface& operator=(const RUV2NUX_Interface&) = delete;

    // ---- shell ----
    void CreateShell(bool fullSetup);
    void ReleaseShell();
    FilterShell* GetShell() const { return mShell; }
    // The shells made from now on keep their parameter names' UIDs in
    // `table` (the component's, shared by its drivers); null: their own.
    void ShareNameUIDs(std::shared_ptr<ParamNameUIDTable> table) { mNameUIDs = std::move(table); }

    // ---- commands ----
    // 0 on success; 512 without shell or records; otherwise the effect's
    // error (its thrown code or its status, 512 when it has none), after the
    // effect's message was shown through the error box.
    int32_t CallEffect(int32_t selector, InData* inData, OutData* outData, ParamDef** params, LayerWorld* output,
                       void* extra);
    void RememberGlobalData(OutData* outData);
    bool HasGlobalOutFlag4();

    // ---- queries ----
    int32_t GetInputCount();
    bool WantsGeometrics();
    bool IsSicoreHost();
    void GetHostInfo(HostInfo& info);
    bool HostAllows(int32_t question);
    int32_t GetDurationFrames();

    // ---- emulation ----
    void SetupEmulation();
    void InstallSuites();
    void AttachShell();
    void SetupInDataTime(InData* inData);

    // ---- operations behind the components ----
    bool IsTitleMatteApplied(acf::IAVXEffectContext* effectContext);
    void ApplyInitialValues(acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext);

    // ---- parameter definition ----
    acf::Result DefineParams(acf::IACFUnknown* host, acf::IAVXEffectDefinition* componentDefinition,
                             acf::IACFDefinitionFactory* definitionFactory);
    int32_t DefineEffectParam(ParamDef* record);
    int32_t DefineFrameworkParams();
    void DefineGeometrics();
    void DefineDropShadow();
    std::string GetCategoryName();
    std::string& GetComponentName(std::string& out);
    bool HasSingleSourceInput();
    bool GetParamName(int32_t id, std::string& out);
    bool UsesPixelChooser();
    bool IsGeometricsPreApplyDefault();

    // ---- in-process render of one 8-bit frame ----
    // 0 on success (also bypass and cached frame); 0xA0000069 when the
    // command section fails; a failing host query before it is thrown as its
    // code.
    int32_t RenderInProcess(acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext,
                            acf::IAVXFramePosition* framePosition, acf::IAVXRenderContext* renderContext,
                            acf::IAVXOutputHolder* outputHolder);
    bool FillLayerRecord(LayerWorld* record, XIImage* image);
    void StoreCachedFrame(acf::IAVXHostImage* hostImage);
    void FreeOwnedImages();
    void FreeOwnedWorlds();
    // "Safe Levels" of the frame's output, as the host's image will get them.
    bool LegalLevelsOn();
    // Readies the background's transparency test to take Safe Levels along
    // when `image` will reach `hostImage` through the 8-bit world's own
    // legal-levels step (see mLegalRide).
    void PrepareLegalRide(acf::IAVXHostImage* hostImage, XIImage* image);
    void WriteOutputImage(acf::IAVXHostImage* hostImage, XIImage* image);
    void EndFrame(InData* inData);

    // ---- sequence data and blobs ----
    void LoadSequenceData(InData* inData, OutData* outData);
    void StoreSequenceData(InData* inData, OutData* outData);
    void WriteArbitraryParam(ParamDef* record);
    void WriteArbitraryParams();
    // The effect's default value of an arbitrary-data parameter (command 22,
    // "new"); null when the effect made none.  The caller disposes of it.
    Handle NewArbitraryData(int32_t id);
    void WriteEffectCache(int32_t value);

    // ---- host images of the render ----
    XIImage* GetOutputWorld();
    void FetchHostFrame(acf::IAVXHostImage** out, int32_t hostIndex, int32_t frame, int32_t field,
                        int32_t fieldLayout);
    int32_t MapInputIndex(int32_t index, bool forTitleMatte);
    // Input `index` prepared for the effect.  With applyAlphaType a
    // title-matte fill is treated by "AlphaType" and its matte levels are
    // stretched.
    XIImage* CheckoutInputImage(int32_t index, int32_t frame, int32_t field, bool adaptFields,
                                bool applyAlphaType = false);
    // The shell's check-out of a parameter at a time (in hundredths of a
    // frame, or of a field): values through the host, layers as images of
    // the input they name; 0, or 517 when it fails.
    int32_t CheckoutParamAtTime(int32_t index, ParamDef* record, int32_t aeTime);
    bool CheckoutLayerParam(ParamDef* record, int32_t frame, int32_t field, int32_t index);
    // Frees what a layer check-out made (the frame's own images stay); 516
    // for pixels this driver did not hand out.
    int32_t CheckinLayerParam(ParamDef* record);
    // The title-matte input: the fill (input 1) with the luminance of
    // matteSource (input 0, freed here) as its alpha; null without a fill.
    // With applyAlphaType the fill is un-premultiplied as "AlphaType" says
    // (1 from black, 2 from white) and a matte range that almost reaches
    // either end is stretched to the full range (else nearly transparent
    // pixels are cleared).
    XIImage* TitleMatteFill(XIImage* matteSource, int32_t frame, int32_t field, bool applyAlphaType);
    // Interleaves a field world with the other field of the same input's
    // frame into destination (twice the field's height).
    void WeaveOtherField(XGWorld& destination, const XGWorld& fieldWorld, int32_t index, int32_t field, int32_t frame);
    XIImage* HostImageToImage(acf::IAVXHostImage* hostImage);
    // The 16-bit library's world for a host input frame of four 16-bit
    // components: a new world of the frame's size in the library's levels
    // (red and blue exchanged for a Sicore host), freed after the frame.
    // Null for a frame without a channel order.
    XIImage* MakeInputWorld(XIImage& frame);
    PixWorld* WrapInOwnedWorld(XIImage* image);
    // The images the shell's callbacks hand the effect; each is also kept in
    // mHandedImages (they stay the driver's until the frame ends).
    // Input 1 at the current frame and field, made once a frame.
    PixWorld* GetSecondInputWorld();
    // Input 0 for the effect (the Geometrics pre-applied input when that
    // pass ran this frame).
    XIImage* GetInputForEffect(int32_t field);
    // The input a layer menu (0 None, k input k - 1) chooses; null for None
    // or on any failure.
    XIImage* CheckoutLayerImageById(int32_t id, int32_t field);
    // The background input for effects that work on host pixels (none of
    // this package's do); null otherwise.
    XIImage* GetTitleBackground();
    // Remembers an image handed to the effect; answers it.
    XIImage* HandImage(XIImage* image);
    // The world this frame renders into (made on first request).
    XIImage* GetFrameOutputWorld();
    bool ForgetOwnedWorldOf(XIImage* image);
    bool ForgetOwnedImage(XIImage* image);

    // ---- parameter values ----
    void CopyParamsToEffect(bool withInput);
    bool ReadParamValue(ParamHelper& helper, ParamDef* record, double time);

    // ---- framework passes ----
    GeometricsValues* LoadGeometrics(ParamHelper& helper);
    DropShadowValues* LoadDropShadow(ParamHelper& helper);
    bool IsGeometricsPreApply(ParamHelper& helper);
    bool IsGeometricsPostApply(ParamHelper& helper);
    bool InputAltered(ParamHelper& helper);
    void PreApplyGeometrics(ParamHelper& helper);
    // True when a pass changed the image.
    bool PostApplyPasses(ParamHelper& helper, XIImage* image);
    bool FinishOutput(ParamHelper& helper, XIImage* image);
    bool ApplyLayerOpacity(ParamHelper& helper, XIImage* image);
    bool CompositeBackground(ParamHelper& helper, XIImage* image);

    // ---- user changes ----
    // One change the host reported; every failure is handled inside.
    void OnParamChanged(acf::IAVXEffectContext* effectContext, acf::IAVXFramePosition* framePosition,
                        acf::IAVXRenderContext* renderContext, acf::IAVXLayoutContext* changeContext,
                        const acf::UID& uid, acf::IACFUnknown* host);
    void DispatchUserChangedParam(const acf::UID& uid, int32_t id);
    bool UserChangedParam(int32_t id, const acf::UID& uid);
    // The parameter id stored with the parameter's host definition; -1 when
    // a host call fails.
    int32_t ParamIndexFromUID(const acf::UID& uid);
    void SetPixelAspectFromContext(InData* inData);
    void PropagateLinkedParams(int32_t id);
    void ApplyExclusiveChoices(int32_t id);
    void ShowHelpForEffect();
    void ShowHelpForGroup(const char* topic, int32_t id);
    void ResetDropShadow();
    void ResetFrameworkParams();
    void ResetGeometrics();
    // Commands 14 and 13; a non-zero effect answer is thrown.
    void SendUpdateParamsUI(int32_t mode);
    void SendUserChangedParam(int32_t index);

    // Runs the effect's dialog (command 9) with the host's values and
    // sequence data; what it changed goes back to the host.  Answers 0, also
    // when the dialog failed.
    int32_t DoModalDialog(acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext,
                          acf::IAVXFramePosition* framePosition, acf::IAVXRenderContext* renderContext);

    // Command 15: an event of the overlay for the effect, with the host's
    // values at the event time; the values the effect changed while handling
    // a click, drag or key go back to the host.  Answers the command's result
    // (0 also when the effect failed).
    int32_t SendEvent(EventExtra* event, double time, acf::IAVXEffectContext* effectContext,
                      acf::IAVXRenderContext* renderContext, acf::IACFUnknown* host);

    // ---- preset menus with the host (PresetMenus.cpp) ----
    // The preset cases of a user change: "PresetMenu" (943) and the
    // "Previous Preset" and "Next Preset" buttons; false for other ids.
    bool HandlePresetMenuChange(int32_t id);
    // A group preset menu (AENativePresetMenu: gradient or chooser
    // settings) or one of its step buttons (AEPresetIncrementButton)
    // changed; false for other ids.
    bool HandleGroupPresetChange(int32_t id);
    // Factory defaults (true) or the custom default preset (false).
    void ApplyDefaultPreset(bool factory);
    // Loads the preset file a menu item names; true when the shell applied it.
    bool LoadPresetFromMenu(int32_t menuId, int32_t item);
    // The item to step to (direction 1 previous, else next), or -1.  With a
    // button, item and stop texts are compared without the button's prefix.
    int32_t StepPresetMenu(int32_t menuId, int32_t direction, int32_t first, const char* stop1, const char* stop2,
                           const AEPresetIncrementButton* button = nullptr);
    // After the shell read a preset: writes what it covers to the host.
    void PresetApplied(int32_t kind);
    // The key frames of an animated preset's records (those the filter
    // accepts, all without one) replace the host's.
    void WritePresetKeyFrames(PresetParametersBase& preset, bool (*filter)(FilterShell*, int32_t));
    // Before an animated preset is written: the host's key frames of its
    // records become the records' keys.
    void AddHostKeyFramesToPreset(PresetParametersBase& preset);
    // The framework's values (and Geometrics and Drop Shadow where the
    // effect has them) into a preset being saved, and from a preset to the
    // host (key frames of an animated preset replace the host's).
    void SaveFrameworkParams(PresetParametersBase& preset);
    void LoadFrameworkParams(PresetParametersBase& preset);
    void LoadFrameworkParam(PresetParametersBase& preset, int32_t id);
    bool HasFrameworkGroup(int32_t group);
    // The menu's items through the change's layout context.
    int32_t LastPopupItemIndex(int32_t menuId);
    bool GetPopupItemText(int32_t menuId, int32_t item, std::string& out);

    // ---- parameter views ----
    // Records a wanted shown state (nothing reaches the host yet).
    void SetVisible(int32_t aeType, int32_t id, bool shown);
    // Whether a parameter counts as edited (mode 1) or animated (mode 2).
    bool ShouldShow(ParamHelper& helper, int32_t id, int32_t aeType, int32_t mode);
    // Hands the recorded states to the host's layouts: only changes are sent.
    void ApplyVisibility(ParamHelper& helper);
    // A host group is shown when one of its children is, hidden when none is.
    void UpdateGroupVisibility();
    void UpdateFrameworkVisibility(ParamHelper& helper, int32_t mode);
    void UpdateGeometricsVisibility(ParamHelper& helper, int32_t mode);
    void UpdateDropShadowVisibility(ParamHelper& helper, int32_t mode);
    void RefreshFrameworkVisibility(ParamHelper& helper, int32_t mode);
    // The spline point parameters for the mode, shown while the mask is.
    void RefreshSplinePointVisibility(ParamHelper& helper, int32_t mode);
    void RefreshParamView(ParamHelper& helper, int32_t id, bool all);
    bool IsLayoutOfKind(ParamHelper& helper, int32_t id, const acf::UID& kind);

    // ---- values the effect changed, back to the host ----
    void WriteParamValue(ParamDef* record, ParamHelper& helper);
    bool WriteOneParamToHost(ParamDef* record);
    using ParamPredicate = bool (*)(FilterShell* shell, int32_t id);
    bool WriteMatchingParamsToHost(ParamPredicate predicate);
    void ReleaseMomentaryButtons();
    bool IsParamAnimated(int32_t id);
    // ParamHelper::AnimationSignature of the effect's parameter id.
    bool ParamAnimationSignature(int32_t id, uint64_t& out);
    // Whether any parameter the predicate accepts (all without one) has key
    // frames.
    bool AnyParamAnimated(ParamPredicate predicate);
    // Whether a framework value the effect has and the predicate accepts has
    // key frames: layer opacity, Drop Shadow's values and colour, Geometrics'
    // position, scales, angles, crops and blend. A failed query answers true.
    bool AnyFrameworkParamAnimated(ParamPredicate predicate);
    // The effect's own show/hide of a parameter (the param-utils suite):
    // recorded like the framework's decisions, enabled = UI flag 0x20 clear.
    int32_t UpdateParamUI(int32_t index, const ParamDef* record);
    bool CheckAbort(int32_t done, int32_t total, int32_t flag);

    // ---- field, view and instance queries ----
    int32_t GetInstanceID(bool renew);
    int32_t GetFieldMode();
    bool UsesWholeFrames();
    bool IsFieldRender();
    int32_t GetCurrentField();
    int32_t GetFieldDominance();
    bool IsDominantField(int32_t field);
    int32_t GetInDataField();
    int32_t GetParameterViewMode(ParamHelper& helper);
    bool GetNaturalInputOrder();
    bool EffectUsesHostPixels();

    // ---- spline mask (host/SplineInterface.cpp) ----
    // The spline interface, made on first need while the shell uses the
    // pixel chooser; null otherwise.
    RUV2SplineInterface* GetSplineInterface();
    // The interface's mask data when the shell uses the pixel chooser and
    // the interface exists; else null.
    SplineMaskDataRUV2* GetSplineMaskData(PresetParametersBase* preset);
    // Empties the mask in the host: count 0, every point (0, 0) without key
    // frames, linked and mirrored set.
    void ClearSplineMask();
    // After a conform: switches the pixel chooser on (its mode menu to
    // item 1), so that the conformed spline mask is the chosen region.
    // Nothing for an effect without an enabled chooser.
    void EnableSplineMask(acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext);
    // The mask at `frame` written into store; false (nothing written) for a
    // frame outside the clip or without a spline mask.
    bool MaskAtFrame(BaseKeyFrame* store, int32_t frame);
    // The mask into a preset being saved, and from a preset into the mask
    // data and the host (nothing unless the effect uses the pixel chooser).
    void SaveSplineMaskToPreset(PresetParametersBase& preset);
    void LoadSplineMaskFromPreset(PresetParametersBase& preset);
    std::unique_ptr<RUV2SplineInterface> mSplineInterface;

    // ---- members ----
    int32_t mWholeFrames = 2147483647;
    int32_t mCachedFrameID = -1;
    bool mHasTitleMatte = false;
    bool mIsSicore = false;
    bool mHasLayerOpacity = false;
    bool mHasFieldRendering = false;
    bool mHasBackground = false;
    bool mBypass = false;
    // The input after a pre-applied Geometrics pass (kept between frames).
    std::shared_ptr<PixWorld> mPreApplyWorld;
    bool mNaturalInputOrder = false;
    bool mProgressive = false;
    bool mYCbCrOutput = false;
    bool mNeedsSequenceSetup = true;
    int32_t mInstanceID = -1;
    int32_t mRegistryIndex = 0;
    int32_t mImageHeight = 480;
    int32_t mImageWidth = 720;
    int32_t mFrameHeight = 0;
    int32_t mFrameWidth = 0;
    FilterShell* mShell = nullptr;
    std::shared_ptr<ParamNameUIDTable> mNameUIDs;
    int32_t mFilterCode = -1;
    int32_t mConstructKind = 1;
    Handle mSequenceData = nullptr;
    acf::UID mDescriptor{};
    int32_t mCreateMode = 0;
    ParamDef** mParams = nullptr;
    // The records a blueprint's driver copies, one block for all of them
    // (mParams points into it); records made later are allocated one by one.
    std::unique_ptr<ParamDef[]> mBlueprintRecords;
    InData mInData{};
    OutData mOutData{};
    InDataUtils mUtilCallbacks{};
    int32_t mParamCount = 0;
    GeometricsValues mGeometrics;
    DropShadowValues mDropShadow;
    acf::IAVXLayoutDefinition* mOpenGroup = nullptr;
    uint8_t mGroupDepth = 0;
    acf::IACFUnknown* mHost = nullptr;
    acf::IAVXEffectContext* mEffectContext = nullptr;
    acf::IAVXEffectDefinition* mParamDefiner = nullptr;
    acf::IACFDefinitionFactory* mParamDefList = nullptr;
    acf::IAVXFramePosition* mFrameIndexSource = nullptr;
    acf::IAVXRenderContext* mRenderContext = nullptr;
    acf::IAVXOutputHolder* mOutputFrame = nullptr;
    void* mEffectRef = nullptr;
    int32_t mParamViewMode = 0;
    acf::IAVXLayoutContext* mParamChangeContext = nullptr;
    // Wanted shown states of the current refresh: id -> (AE type, shown).
    std::map<int32_t, std::pair<int32_t, bool>> mVisibility;
    bool mIsRealTime = false;
    bool mIsStaticRealTime = false;
    // Frame state of the in-process render.
    ParamHelper* mRenderParams = nullptr;  // the render's value access, while it runs
    std::vector<PixWorld*> mOwnedWorlds;
    std::vector<XIImage*> mOwnedImages;
    std::vector<XIImage*> mHandedImages;
    // Safe Levels riding on the background's transparency test: the rows of
    // `image` the test found opaque were limited to legal levels there and
    // then (limited[y] = 1), so delivery limits only the others.  `tested`
    // is false until the test has run on this image.  `fused`: the test ran
    // on the effect's own row pass (its answer is `transparent`), and nothing
    // has changed the image since.
    struct LegalRide {
        XIImage* image = nullptr;
        bool tested = false;
        bool fused = false;
        bool transparent = false;
        std::vector<uint8_t> limited;
    };
    LegalRide mLegalRide;
    XIImage* mSourceImage = nullptr;
    PixWorld* mFrameWorld = nullptr;
    std::unique_ptr<PixWorld> mSecondInputWorld;
    // The world the effect renders into this frame (GetOutputWorld's answer).
    XIImage* mOutputWorld = nullptr;
    XIImageRUV2Alloc* mCachedFrame = nullptr;

private:
    // The host, the effect reference and the utility callbacks every driver starts with.
    void AttachHost(acf::IACFUnknown* host);
    void Construct(acf::IACFUnknown* host);
    void DefinePopupRecord(ParamHelper& helper, const ParamDef& record, const std::u16string& name, int32_t flags);
    void DefineLayerRecord(ParamHelper& helper, const ParamDef& record, const std::u16string& name);
};

// The add-parameter entry the driver gives the shell: 516 without a driver,
// else DefineEffectParam.
int32_t AddParamCallback(ParamDef* record, RUV2NUX_Interface* driver);

// Defines the spline point parameters (40 points, three handles each) with a
// definition ParamHelper.
void DefineSplineParams(RUV2NUX_Interface* driver, ParamHelper& helper);

// Whether global set-up stored a record for the registry index; forgetting
// it drops the record (the effect's set-down disposes of its data).
bool HasGlobalData(int32_t registryIndex);
void ForgetGlobalData(int32_t registryIndex);

// The process-wide render lock: in-process renders run one at a time; a
// user change waits for it at most 100 ms.
std::timed_mutex& GetRenderLock();
// Takes the render lock into `lock` if it frees up within `wait`.
bool LockRenderWithin(std::unique_lock<std::timed_mutex>& lock, std::chrono::milliseconds wait);

// The repeat filter of user changes: 3 a render ran since the last change,
// 2 an overlay draw ran, 1 the last change was handled, 0 the last change was
// dropped as a repeat.  Read and written under the render lock.
int32_t GetChangeRepeatState();
void SetChangeRepeatState(int32_t state);
// Whether a notification for uid is a repeat to drop; updates the state and
// the last UID as the update-params component does.
bool FilterRepeatedChange(const acf::UID& uid);
// Set while the plug-in itself writes host parameters.
bool GetWritingParamsFlag();
void SetWritingParamsFlag(bool on);
// The static real-time variant's cached frame is stale (starts true).
bool GetFrameCacheStale();
void SetFrameCacheStale(bool stale);
void ResetNaturalInputOrderForTesting();

// Forgets the global-data map (tests).
void ClearGlobalDataMapForTesting();

KIV_END_DEPTH
