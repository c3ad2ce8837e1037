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
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFUnknown.h"
#include "shell/AERecords.h"

namespace acf {
class IAVXEffectContext;
class IAVXRenderContext;
class IAVXFramePosition;
class IAVXOutputHolder;
class IAVXEffectDefinition;
class IACFDefinitionFactory;
class IAVXLayoutDefinition;
}  // namespace acf

KIV_BEGIN_DEPTH

class FilterShell;
struct HostInfo;
class ParamHelper;

// Values of the Geometrics group as a driver holds them.
struct GeometricsValues {
    bool enable = true;        // 918
    double position[2] = {0.0, 0.0};  // 919
    bool lockScale = true;     // 920
    int32_t applyOrder = 0;    // 28501
    double scaleX = 100.0;     // 921
    double scaleY = 100.0;     // 922
    double tumble = 0.0, spin = 0.0, rotate = 0.0;                            // 923..925
    double leftCrop = 0.0, topCrop = 0.0, rightCrop = 0.0, bottomCrop = 0.0;  // 926..929
    double blend = 0.0;        // 930
    bool loaded = false;
};

// Values of the Drop Shadow group as a driver holds them.
struct DropShadowValues {
    double sourceOpacity = 100.0;  // 912
    double distance = 20.0;        // 913
    double intensity = 60.0;       // 914
    double softness = 10.0;        // 915
    double angle = 135.0;          // 916
    double color[3] = {double(16.0f / 255.0f), double(16.0f / 255.0f), double(16.0f / 255.0f)};  // 917
    bool enable = false;           // 911
    bool loaded = false;
};

class RUV2NUX_Interface {
public:
    // Index driver: the registry's effect for the index; kept until the
    // driver is destroyed.
    RUV2NUX_Interface(int32_t registryIndex, acf::IACFUnknown* host);
    // Descriptor driver: the effect of the entry whose effect component has
    // the class id; its parameter records are filled by parameter set-up and
    // the shell is deleted again before the constructor returns.
    RUV2NUX_Interface(const acf::UID& descriptor, acf::IACFUnknown* host);
    virtual ~RUV2NUX_Interface();
    RUV2NUX_Interface(const RUV2NUX_Interface&) = delete;
    RUV2NUX_Interface& operator=(const RUV2NUX_Interface&) = delete;

    // ---- shell ----
    void CreateShell(bool fullSetup);
    void ReleaseShell();
    FilterShell* GetShell() const { return mShell; }

    // ---- commands ----
    // 0 on success and after a reported error; 512 without shell or records;
    // otherwise the shell's status when it is not an error.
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

    // ---- members ----
    int32_t mWholeFrames = 2147483647;
    int32_t mCachedFrameID = -1;
    bool mHasTitleMatte = false;
    bool mIsSicore = false;
    bool mHasLayerOpacity = false;
    bool mHasFieldRendering = false;
    bool mHasBackground = false;
    bool mBypass = false;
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
    int32_t mFilterCode = -1;
    int32_t mConstructKind = 1;
    Handle mSequenceData = nullptr;
    acf::UID mDescriptor{};
    int32_t mCreateMode = 0;
    ParamDef** mParams = nullptr;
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
    bool mIsRealTime = false;
    bool mIsStaticRealTime = false;

private:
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

// Forgets the global-data map (tests).
void ClearGlobalDataMapForTesting();

KIV_END_DEPTH
