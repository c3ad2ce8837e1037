// The per-instance driver: construction, shell handling, CallEffect, the
// emulated records and suites, and the host-kind and host-information
// queries.
#include "host/RUV2NUXInterface.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "XPlatform/Toolbox/Handles.h"
#include "acf/ACFDefinitions.h"
#include "acf/ACFIds.h"
#include "acf/AVXHost.h"
#include "acf/AVXParameters.h"
#include "host/HostRegistry.h"
#include "host/HostImageViews.h"
#include "shell/HostServices.h"
#include "shell/ParamHelper.h"
#include "host/PresetMenus.h"
#include "host/SplineInterface.h"
#include "shell/controls/AEControl.h"
#include "XPlatform/Classes/PixWorld.h"
#include "shell/FilterShell.h"
#include "shell/registry/HostSuites.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Drives one effect instance for the host: it makes a shell from the registry, gives it emulated
// command records and sends it commands through CallEffect. Calls back from the effect arrive
// through a shared table of free functions that get the driver as an untyped pointer and, for most
// driver work, turn exceptions into plain answers. A shell must exist before a command can run,
// and it is detached from the driver's records before it is deleted. Global data is shared by
// registry index under a mutex, while sequence data stays with the driver and is lent to the
// effect for non-arbitrary commands. A driver built from a descriptor keeps its parameter records
// after its shell is gone, and a blueprint copies them into further drivers.
KIV_BEGIN_DEPTH

namespace {

// ---- the global-data map: registry index -> what global set-up returned ----
struct GlobalRecord {
    Handle globalData = nullptr;
    // Both flag words come from the first record stored for an index. Later commands replace only
    // the handle, so these bits stay as that first store left them.
    uint32_t outFlags = 0;
    uint32_t outFlags2 = 0;
};
// Guards gGlobalData and is not recursive: it is held for the map access alone and released before
// the effect runs or RememberGlobalData takes it again.
std::mutex gGlobalMapMutex;
std::map<int32_t, GlobalRecord> gGlobalData;

// An effect reference is the address of the driver's mEffectRef, which holds the driver's own
// address, so one dereference reaches the driver. The driver must therefore stay at its address
// while records point to it.
RUV2NUX_Interface* DriverOfRef(void* effectRef) {
    return effectRef ? *static_cast<RUV2NUX_Interface**>(effectRef) : nullptr;
}

int32_t UtilAddParam(void* effectRef, int32_t, ParamDef* record) {
    return AddParamCallback(record, DriverOfRef(effectRef));
}

// ---- suites ----
// The "PF Param Utils Suite" reaches the driver behind the effect reference.
int32_t SuiteUpdateParamUI(void* driver, int32_t index, const ParamDef* record) {
    return driver ? static_cast<RUV2NUX_Interface*>(driver)->UpdateParamUI(index, record) : 0;
}
int32_t SuiteInstanceState(void* driver) {
    return driver ? static_cast<RUV2NUX_Interface*>(driver)->mInstanceID : 0;
}

// ---- the shell's host services ----
int32_t ServiceAddParam(void* driver, ParamDef* record, bool) {
    // A null driver survives the cast as null and is answered with 516 by AddParamCallback, the
    // common end of this path and of UtilAddParam.
    return AddParamCallback(record, static_cast<RUV2NUX_Interface*>(driver));
}
void ServiceHostInfo(void* driver, HostInfo* info) {
    if (driver && info) static_cast<RUV2NUX_Interface*>(driver)->GetHostInfo(*info);
}
void ServiceShowErrorString(void*, const char* text) { ShowErrorText(text); }
// Answers 516 without a driver and 517 when the driver throws, so the two failures stay distinct
// and no exception passes into the effect. The two unnamed arguments have no influence on the
// checkout.
int32_t ServiceCheckoutParam(int32_t index, ParamDef* record, int32_t time, void* driver, bool, int32_t) {
    if (!driver) return 516;
    try {
        return static_cast<RUV2NUX_Interface*>(driver)->CheckoutParamAtTime(index, record, time);
    } catch (...) {
        return 517;
    }
}
bool ServiceCheckAbort(void* driver, int32_t done, int32_t total, int32_t flag) {
    return driver && static_cast<RUV2NUX_Interface*>(driver)->CheckAbort(done, total, flag);
}
int32_t ServiceCheckinParam(ParamDef* record, void* driver, ParamDef*) {
    if (!driver) return 516;
    try {
        return static_cast<RUV2NUX_Interface*>(driver)->CheckinLayerParam(record);
    } catch (...) {
        return 517;
    }
}

// Values the effect changed go to the host, filtered by the effect's
// predicate; failures of the host's setters end the write.
void ServiceNotifyHost(void* driver, ParamIdFilter filter) {
    if (!driver) return;
    try {
        static_cast<RUV2NUX_Interface*>(driver)->WriteMatchingParamsToHost(filter);
    } catch (...) {
    }
}
// The result does not reach the effect beyond "written"; a host setter's
// failure ends the write.
bool ServiceWriteOneParam(void* driver, ParamDef* record) {
    if (!driver) return false;
    try {
        return static_cast<RUV2NUX_Interface*>(driver)->WriteOneParamToHost(record);
    } catch (...) {
        return false;
    }
}
bool ServiceIsParamAnimated(void* driver, int32_t id) {
    if (!driver) return false;
    try {
        return static_cast<RUV2NUX_Interface*>(driver)->IsParamAnimated(id);
    } catch (...) {
        return false;
    }
}

// False covers a missing driver, a missing output pointer and a throwing driver alike, so the
// value behind out counts only after true.
bool ServiceAnimationSignature(void* driver, int32_t id, uint64_t* out) {
    if (!driver || !out) return false;
    try {
        return static_cast<RUV2NUX_Interface*>(driver)->ParamAnimationSignature(id, *out);
    } catch (...) {
        return false;
    }
}

// Without a driver, or when it throws, the answer is true, the opposite of ServiceIsParamAnimated:
// an effect that cannot learn the state must not take its values as constant.
bool ServiceAnyParamAnimated(void* driver, ParamIdFilter filter) {
    if (!driver) return true;
    try {
        return static_cast<RUV2NUX_Interface*>(driver)->AnyParamAnimated(filter);
    } catch (...) {
        return true;
    }
}

// The images of the frame: null without a driver or when the driver fails;
// each image handed out is remembered by the driver for the frame.
RUV2NUX_Interface* Driver(void* driver) { return static_cast<RUV2NUX_Interface*>(driver); }

// Both the fetch by fn and the registration by HandImage run inside the try, so a failure in
// either gives null.
template <typename Fn>
XIImage* HandOut(void* driver, Fn&& fn) {
    if (!driver) return nullptr;
    try {
        return Driver(driver)->HandImage(fn(*Driver(driver)));
    } catch (...) {
        return nullptr;
    }
}

XIImage* ServiceOutputWorld(void* driver) {
    return HandOut(driver, [](RUV2NUX_Interface& d) { return d.GetFrameOutputWorld(); });
}
XIImage* ServiceInputImage(void* driver, int32_t index) {
    return HandOut(driver, [index](RUV2NUX_Interface& d) -> XIImage* {
        // Index 0 goes through GetInputForEffect; other indexes are checked out at the current
        // frame, or at frame 0 when there is no frame source. Both use the current field.
        if (index == 0) return d.GetInputForEffect(d.GetCurrentField());
        return d.CheckoutInputImage(index, d.mFrameIndexSource ? d.mFrameIndexSource->GetFrame() : 0,
                                    d.GetCurrentField(), true, false);
    });
}
PixWorld* ServiceSecondInput(void* driver) {
    // HandOut knows only XIImage, so the type is restored here. The cast relies on HandImage
    // returning the same image that the lambda fetched.
    return static_cast<PixWorld*>(
        HandOut(driver, [](RUV2NUX_Interface& d) -> XIImage* { return d.GetSecondInputWorld(); }));
}
XIImage* ServiceLayerImage(void* driver, int32_t paramId) {
    return HandOut(driver,
                   [paramId](RUV2NUX_Interface& d) { return d.CheckoutLayerImageById(paramId, d.GetCurrentField()); });
}
XIImage* ServiceTitleBackground(void* driver) {
    return HandOut(driver, [](RUV2NUX_Interface& d) { return d.GetTitleBackground(); });
}

// The framework values read with the render's parameter access, or with a
// new one outside a render.
template <typename Fn>
auto WithParams(RUV2NUX_Interface& d, Fn&& fn) -> decltype(fn(std::declval<ParamHelper&>())) {
    // A render's own helper is reused, so values are read with the same access as the rest of the
    // frame.
    if (d.mRenderParams) return fn(*d.mRenderParams);
    if (!d.GetShell() || !d.mEffectContext) return nullptr;
    // This helper dies on return, so fn must not return a pointer into it. The null returned above
    // also means that fn has to return a pointer type.
    ParamHelper helper(d.GetShell(), d.mHost, d.mEffectContext);
    return fn(helper);
}
const GeometricsValues* ServiceGeometrics(void* driver) {
    if (!driver) return nullptr;
    try {
        RUV2NUX_Interface& d = *Driver(driver);
        // An effect with one input gets no geometrics, nor does one whose shell clears the second
        // answer of UsesGeometricsPass. The drop shadow below has no such condition.
        if (d.GetInputCount() == 1 || !d.WantsGeometrics()) return nullptr;
        return WithParams(d, [&d](ParamHelper& h) -> const GeometricsValues* { return d.LoadGeometrics(h); });
    } catch (...) {
        return nullptr;
    }
}
const DropShadowValues* ServiceDropShadow(void* driver) {
    if (!driver) return nullptr;
    try {
        RUV2NUX_Interface& d = *Driver(driver);
        return WithParams(d, [&d](ParamHelper& h) -> const DropShadowValues* { return d.LoadDropShadow(h); });
    } catch (...) {
        return nullptr;
    }
}
bool ServiceNaturalInputOrder(void* driver) {
    if (!driver) return false;
    try {
        return Driver(driver)->GetNaturalInputOrder();
    } catch (...) {
        return false;
    }
}
bool ServiceTwoInputs(void* driver) {
    if (!driver) return false;
    try {
        return Driver(driver)->GetInputCount() >= 2;
    } catch (...) {
        return false;
    }
}

const HostServiceTable& HostServices() {
    // Built once, on first use, with the initialisation guarded by the language. It holds only
    // functions; the driver is passed beside it in SetHostServices, so all instances can share one
    // table.
    static const HostServiceTable table = [] {
        HostServiceTable t;
        t.addParam = &ServiceAddParam;
        t.hostInfo = &ServiceHostInfo;
        t.showErrorString = &ServiceShowErrorString;
        t.checkoutParam = &ServiceCheckoutParam;
        t.checkinParam = &ServiceCheckinParam;
        t.progress = &ServiceCheckAbort;
        t.writeOneParam = &ServiceWriteOneParam;
        t.notifyHost = &ServiceNotifyHost;
        t.isParamAnimated = &ServiceIsParamAnimated;
        t.anyParamAnimated = &ServiceAnyParamAnimated;
        t.animationSignature = &ServiceAnimationSignature;
        t.presetStep = &ServicePresetStep;
        t.addHostParamsToPreset = &ServiceAddHostParamsToPreset;
        t.saveFrameworkParams = &ServiceSaveFrameworkParams;
        t.outputWorld = &ServiceOutputWorld;
        t.inputImage = &ServiceInputImage;
        t.secondInput = &ServiceSecondInput;
        t.layerImage = &ServiceLayerImage;
        t.titleBackground = &ServiceTitleBackground;
        t.geometrics = &ServiceGeometrics;
        t.dropShadow = &ServiceDropShadow;
        t.naturalInputOrder = &ServiceNaturalInputOrder;
        t.twoInputs = &ServiceTwoInputs;
        t.resetSplineMask = &ServiceClearSplineMask;
        return t;
    }();
    return table;
}

using acf::Held;

}  // namespace

void ClearGlobalDataMapForTesting() {
    std::lock_guard<std::mutex> lock(gGlobalMapMutex);
    gGlobalData.clear();
}

bool HasGlobalData(int32_t registryIndex) {
    std::lock_guard<std::mutex> lock(gGlobalMapMutex);
    return gGlobalData.count(registryIndex) != 0;
}

// Removes the map entry only and does not dispose the handle in it. A later command of that index
// then finds null global data until something is stored again.
void ForgetGlobalData(int32_t registryIndex) {
    std::lock_guard<std::mutex> lock(gGlobalMapMutex);
    gGlobalData.erase(registryIndex);
}

int32_t AddParamCallback(ParamDef* record, RUV2NUX_Interface* driver) {
    if (!driver) return 516;
    return driver->DefineEffectParam(record);
}

// ---------------------------------------------------------------- construction

RUV2NUX_Interface::RUV2NUX_Interface(int32_t registryIndex, acf::IACFUnknown* host)
    : mRegistryIndex(registryIndex), mConstructKind(1), mCreateMode(0) {
    // Construction kind 1 keeps its shell after Construct, ready for commands, and leaves the
    // parameter definition to a later call.
    Construct(host);
}

RUV2NUX_Interface::RUV2NUX_Interface(const acf::UID& descriptor, acf::IACFUnknown* host)
    : mRegistryIndex(0), mConstructKind(2), mDescriptor(descriptor), mCreateMode(1) {
    // Construction kind 2 defines the parameters at once and then gives up its shell, so a later
    // command needs CreateShell first.
    Construct(host);
}

// Has to run before a shell is made or the records are filled, because both use the host, the
// callbacks and the effect reference set here.
void RUV2NUX_Interface::AttachHost(acf::IACFUnknown* host) {
    mHost = host;
    mEffectRef = this;
    // The qualified name picks the free function that takes a host; inside the class, the member
    // IsSicoreHost would hide it.
    SetDSHostFlag(KIV_DEPTH_NS::IsSicoreHost(host) ? 1 : 0);

    mUtilCallbacks = InDataUtils{};
    FillHandleEntries(mUtilCallbacks);
    mUtilCallbacks.addParam = &UtilAddParam;
}

void RUV2NUX_Interface::Construct(acf::IACFUnknown* host) {
    AttachHost(host);
    CreateShell(true);
    if (mShell) {
        const uint16_t flags = mShell->GetVariantFlags();
        // These two flags must be set before GetInputCount is called below, since it reads them
        // when the shell supplies the count.
        mIsRealTime = (flags & 4) != 0;
        mIsStaticRealTime = (flags & 8) != 0;
        mParamCount = mShell->GetParamCount();
        // The trailing parentheses zero the array, so a slot without a definition reads as null,
        // which the destructor and MakeBlueprint rely on.
        if (mParamCount > 0) mParams = new ParamDef*[size_t(mParamCount)]();
        if (mConstructKind == 2) (void)DefineParams(nullptr, nullptr, nullptr);

        // Three inputs give a title matte and layer opacity, and a background too unless variant
        // bit 2 is set. A static real-time effect counted through the shell has one input and gets
        // none of the three.
        const int32_t n = GetInputCount();
        // Every effect class of this package takes extra inputs and title
        // mattes.
        const bool extraInputs = true;
        mHasTitleMatte = n == 3 && extraInputs;
        mHasLayerOpacity = n > 1;
        mHasBackground = !(flags & 2) && extraInputs && n > 1;
        const int32_t fieldOptions = mShell->GetFieldOptions();
        // Field option 2 is refused for variants with bit 4 or 8; otherwise any option but 0 turns
        // field rendering on. Bit 4 with option 2 gives false, bit 4 with option 1 gives true, and
        // no bits with option 2 gives true.
        mHasFieldRendering = ((flags & 4) || (flags & 8)) && fieldOptions == 2 ? false : fieldOptions != 0;
    }
    if (mConstructKind == 2) ReleaseShell();
}

RUV2NUX_Interface::RUV2NUX_Interface(const acf::UID& descriptor, acf::IACFUnknown* host, const Blueprint& blueprint)
    : mRegistryIndex(0), mConstructKind(2), mDescriptor(descriptor), mCreateMode(1) {
    AttachHost(host);
    // The command records as a driver without a shell has them; the next
    // shell's set-up fills them again.
    SetupEmulation();
    mFilterCode = blueprint.filterCode;
    mIsRealTime = blueprint.isRealTime;
    mIsStaticRealTime = blueprint.isStaticRealTime;
    mParamCount = int32_t(blueprint.records.size());
    if (mParamCount > 0) {
        mParams = new ParamDef*[size_t(mParamCount)]();
        // The copies live in one block owned by mBlueprintRecords, and mParams only borrows their
        // addresses. An empty slot stays null, so indexes match those of the driver the blueprint
        // came from.
        mBlueprintRecords = std::make_unique<ParamDef[]>(size_t(mParamCount));
        for (int32_t i = 0; i < mParamCount; ++i)
            if (blueprint.records[size_t(i)]) {
                mBlueprintRecords[size_t(i)] = *blueprint.records[size_t(i)];
                mParams[i] = &mBlueprintRecords[size_t(i)];
            }
    }
    mHasTitleMatte = blueprint.hasTitleMatte;
    mHasLayerOpacity = blueprint.hasLayerOpacity;
    mHasBackground = blueprint.hasBackground;
    mHasFieldRendering = blueprint.hasFieldRendering;
}

// The type decides which union member is valid, so only that member's pointer is cleared; other
// types are left as they are.
void ForgetRecordTexts(ParamDef& record) {
    if (record.paramType == kParamTypeCheckbox) record.u.checkbox.label = nullptr;
    else if (record.paramType == kParamTypeButton) record.u.button.label = nullptr;
    else if (record.paramType == kParamTypePopup) record.u.popup.items = nullptr;
}

// Answers null unless this driver is just as its construction left it: built by descriptor, shell
// released, filter code known, and no sequence data or open group. Anything more would be state of
// one instance, which must not be shared.
std::shared_ptr<const RUV2NUX_Interface::Blueprint> RUV2NUX_Interface::MakeBlueprint() const {
    if (mConstructKind != 2 || mShell || mFilterCode == -1 || mSequenceData || mOpenGroup || mGroupDepth != 0)
        return nullptr;
    if (!mVisibility.empty() || mSplineInterface || mCachedFrame || !mOwnedWorlds.empty() || !mOwnedImages.empty())
        return nullptr;
    // That host gives each layer parameter a new id at every set-up.
    if (::IsCombustionHost()) return nullptr;
    if (mParamCount > 0 && !mParams) return nullptr;
    auto blueprint = std::make_shared<Blueprint>();
    blueprint->filterCode = mFilterCode;
    blueprint->isRealTime = mIsRealTime;
    blueprint->isStaticRealTime = mIsStaticRealTime;
    blueprint->hasTitleMatte = mHasTitleMatte;
    blueprint->hasLayerOpacity = mHasLayerOpacity;
    blueprint->hasBackground = mHasBackground;
    blueprint->hasFieldRendering = mHasFieldRendering;
    // A negative count is raised to 0 first, since its conversion to size_t would ask for a huge
    // vector.
    blueprint->records.resize(size_t(std::max(mParamCount, 0)));
    for (int32_t i = 0; i < mParamCount; ++i) {
        const ParamDef* record = mParams[i];
        if (!record) continue;
        // A data handle belongs to one driver.
        if (record->paramType == kParamTypeArbitrary &&
            (record->u.arbitrary.defaultValue || record->u.arbitrary.value))
            return nullptr;
        // The pointers are cleared in the copy only; this driver's own record keeps its texts.
        ParamDef& kept = blueprint->records[size_t(i)].emplace(*record);
        // The texts a record points to belong to the shell that defined it,
        // which is gone; nothing reads them after the definition.
        ForgetRecordTexts(kept);
    }
    return blueprint;
}

RUV2NUX_Interface::~RUV2NUX_Interface() {
    FreeOwnedImages();
    FreeOwnedWorlds();
    delete mCachedFrame;
    mCachedFrame = nullptr;
    if (mParams) {
        for (int32_t i = 0; i < mParamCount; ++i) {
            // A default data handle the effect made when it defined its
            // parameters stays with this record until a render writes it out.
            ParamDef* record = mParams[i];
            // A default handle equal to the current value is left alone here; only a separate one
            // is disposed.
            if (record && record->paramType == kParamTypeArbitrary && record->u.arbitrary.defaultValue &&
                record->u.arbitrary.defaultValue != record->u.arbitrary.value)
                DisposeHandle(record->u.arbitrary.defaultValue);
            // A record inside the blueprint block is freed with that block, so deleting it here
            // would free it wrongly. The address is compared slot by slot because a slot may have
            // been given a record of its own since.
            if (!mBlueprintRecords || record != &mBlueprintRecords[size_t(i)]) delete record;
        }
        delete[] mParams;
        mParams = nullptr;
    }
    ReleaseShell();
    acf::ReleaseInterface(mOpenGroup);
    if (mSequenceData) {
        DisposeHandle(mSequenceData);
        mSequenceData = nullptr;
    }
}

// Replaces any shell the driver holds. A failed or throwing creation leaves mShell null without an
// error, so callers must test it; mFilterCode then keeps the code of the last success.
void RUV2NUX_Interface::CreateShell(bool fullSetup) {
    ReleaseShell();
    try {
        HostRegistry& registry = GetHostRegistry();
        int32_t code = -1;
        mShell = mCreateMode == 0 ? registry.CreateFilter(mRegistryIndex, &code)
                                  : registry.CreateFilterByClassId(mDescriptor, 1, &code);
        if (mShell) mFilterCode = code;
    } catch (...) {
        mShell = nullptr;
    }
    if (!mShell) return;
    if (mNameUIDs) ShareParamNameUIDs(mShell, mNameUIDs);
    mShell->SetInstanceId(mInstanceID);
    // Full set-up clears the command records and fills them anew. The other path keeps them and
    // refreshes only the suites, the frame size and the shell's links.
    if (fullSetup) SetupEmulation();
    else AttachShell();
}

void RUV2NUX_Interface::ReleaseShell() {
    if (mShell) {
        // The shell is cut off from the records and services first, so its destructor finds no way
        // back to the driver. Without a shell the whole call does nothing.
        mShell->SetCallContext(2, nullptr, nullptr, nullptr, nullptr, nullptr);
        mShell->SetHostServices(nullptr, nullptr);
        delete mShell;
        mShell = nullptr;
    }
}

// ---------------------------------------------------------------- commands

int32_t RUV2NUX_Interface::CallEffect(int32_t selector, InData* inData, OutData* outData, ParamDef** params,
                                      LayerWorld* output, void* extra) {
    if (!mShell || !inData || !outData) return 512;
    // Arbitrary-data callbacks see no sequence data, and the clean-up below is skipped for them,
    // so the driver's own handle is untouched by whatever they leave in outData.
    const bool arbitrary = selector == kCmdArbitraryCallback;
    inData->sequenceData = arbitrary ? nullptr : mSequenceData;
    outData->sequenceData = arbitrary ? nullptr : mSequenceData;
    {
        std::lock_guard<std::mutex> lock(gGlobalMapMutex);
        const auto it = gGlobalData.find(mRegistryIndex);
        inData->globalData = it != gGlobalData.end() ? it->second.globalData : nullptr;
    }
    int32_t result = 0;
    bool raised = false;
    int32_t raisedCode = 0;
    bool other = false;
    try {
        // Stands inside the try because it throws the host's result code when the output image
        // cannot be fetched.
        SetupInDataTime(inData);
        mShell->SetFieldTimingKnown(mWholeFrames != 0);
        mShell->PrepareCall(selector, inData, outData, params, output, extra);
        mShell->SetHostServices(&HostServices(), this);
        mShell->DoCommand();
    } catch (int32_t code) {
        raised = true;
        raisedCode = code;
    } catch (...) {
        other = true;
    }
    // Read after an exception too, since the effect may have set a status before it threw.
    const int16_t status = mShell->GetStatus();
    // Only these three values count as errors to report. Another nonzero status is still returned
    // to the caller, but without a message.
    const bool statusError = status == 4 || status == -108 || status == 512;
    // An error the effect reports is shown to the user and answered as a
    // failure, so that no caller takes the frame or the set-up as done.
    constexpr int32_t kInternalError = 512;
    try {
        const bool reported = raised || other || statusError;
        if (raised) {
            if (status == 0) mShell->ReportError(outData, 25);
            // A thrown code wins over the status: code 7 with status 4 gives 7. Code 0 falls back
            // to the status, and if that is 0 as well, to 512, so an exception is never answered
            // as success.
            result = raisedCode != 0 ? raisedCode : (status != 0 ? status : kInternalError);
        } else if (other) {
            mShell->ReportError(outData, status == 4 || status == -108 ? 3 : 25);
            result = status != 0 ? status : kInternalError;
        } else if (statusError) {
            mShell->ReportError(outData, status == 512 ? 25 : 3);
            result = status;
        } else {
            result = status;
        }
        if (reported && (outData->outFlags & kOutFlagDisplayMessage) && outData->returnMessage[0] != 0) {
            // The message is length-prefixed: byte 0 holds the count and the text starts at byte
            // 1. A length of 5 takes bytes 1 to 5, with no terminator needed.
            const std::string text(reinterpret_cast<const char*>(outData->returnMessage + 1),
                                   outData->returnMessage[0]);
            // Cleared before the text is shown, so the same message is not displayed again by
            // whoever reads the flags next.
            outData->outFlags &= ~kOutFlagDisplayMessage;
            ShowErrorText(text.c_str());
        }
        if (!arbitrary) {
            mShell->FinishCall();
            // Global set-up is stored even when its handle is null, so that HasGlobalData can tell
            // that it ran. The field is then cleared, or the next command would store the old
            // handle again.
            if (outData->globalData || selector == kCmdGlobalSetup) {
                RememberGlobalData(outData);
                outData->globalData = nullptr;
            }
            // The effect may have replaced or dropped its sequence data, so its answer is taken as
            // it is, null included. The destructor disposes the handle held last.
            mSequenceData = outData->sequenceData;
        }
    } catch (...) {
        // The report and the clean-up never fail the command.
    }
    return result;
}

// Takes the map's mutex itself, so it must not be called with it held. An existing entry gets the
// new handle only; a new one also records the flags.
void RUV2NUX_Interface::RememberGlobalData(OutData* outData) {
    if (!outData) return;
    std::lock_guard<std::mutex> lock(gGlobalMapMutex);
    const auto it = gGlobalData.find(mRegistryIndex);
    if (it != gGlobalData.end()) {
        it->second.globalData = outData->globalData;
    } else {
        gGlobalData.emplace(mRegistryIndex, GlobalRecord{outData->globalData, outData->outFlags, outData->outFlags2});
    }
}

// Reads the flags stored with the first entry, so it is false until global data has been
// remembered for this index.
bool RUV2NUX_Interface::HasGlobalOutFlag4() {
    std::lock_guard<std::mutex> lock(gGlobalMapMutex);
    const auto it = gGlobalData.find(mRegistryIndex);
    return it != gGlobalData.end() && (it->second.outFlags & 4) != 0;
}

// ---------------------------------------------------------------- queries

int32_t RUV2NUX_Interface::GetInputCount() {
    // The shell answers when there is no effect context or the host is Sicore; otherwise the count
    // comes from the context. Without a shell on the first path the count is 0.
    if (!mEffectContext || IsSicoreHost()) {
        if (!mShell) return 0;
        if (mIsStaticRealTime) return 1;
        const uint16_t flags = mShell->GetVariantFlags();
        // Variant bit 2 fixes the count at two unless the effect is real-time. Flags 2 give 2,
        // while flags 6 fall through to the shell's own count.
        if ((flags & 2) && !mIsRealTime) return 2;
        return mShell->GetInputCount();
    }
    return mEffectContext->GetInputCount();
}

bool RUV2NUX_Interface::WantsGeometrics() {
    if (GetInputCount() == 1 || !mShell) return false;
    // Starts as true, so a shell that leaves the answer alone counts as wanting geometrics.
    bool second = true;
    mShell->UsesGeometricsPass(0, second);
    return second;
}

bool RUV2NUX_Interface::IsSicoreHost() { return KIV_DEPTH_NS::IsSicoreHost(mHost); }

void RUV2NUX_Interface::GetHostInfo(HostInfo& info) {
    if (!mHost) return;
    HostApplicationInfo app;
    // On failure info keeps whatever the caller put in it. On success slots 0, 2 and 3 are filled,
    // the last two with the same version text, and slot 1 is not touched.
    if (!ReadHostApplicationInfo(mHost, app)) return;
    info.texts[0] = app.name;
    info.texts[2] = app.VersionText();
    info.texts[3] = info.texts[2];
}

// Questions are plain numbers, and an unknown one is answered true. Question 1 is the one
// AttachShell asks before it allows presets.
bool RUV2NUX_Interface::HostAllows(int32_t question) {
    const int32_t state102 = DecideSicore102(mHost);
    switch (question) {
    case 0:
    case 3: return !IsSicoreHost();
    case 1: return !mIsStaticRealTime && state102 == 0;
    case 2:
    case 4: return state102 == 0;
    case 5: {
        if (IsSicoreHost()) return true;
        if (!mHost) return false;
        Held<acf::IAVXApplicationInfo> info;
        const acf::Result r = mHost->QueryInterface(acf::kIID_IAVXApplicationInfo, reinterpret_cast<void**>(&info.p));
        // A failed query throws the code as int32_t, the type CallEffect catches, so a caller of
        // question 5 must expect it. A missing interface or an unreadable attribute is merely
        // false.
        if (acf::Failed(r)) throw int32_t(r);
        if (!info.p) return false;
        int32_t value = 0;
        return info.p->GetAttribute(acf::kProp_HostSwitch, acf::kType_Boolean, &value, 4) == 0 && value == 1;
    }
    default: return true;
    }
}

int32_t RUV2NUX_Interface::GetDurationFrames() {
    if (!mEffectContext) return 0;
    const int32_t frames = mEffectContext->GetDuration();
    return IsSicoreHost() ? GuardSicoreDuration(frames) : frames;
}

// ---------------------------------------------------------------- emulation

void RUV2NUX_Interface::InstallSuites() {
    SuiteDriverOps ops;
    ops.updateParamUI = &SuiteUpdateParamUI;
    ops.instanceState = &SuiteInstanceState;
    InstallSuiteTables(ops);
    mEffectRef = this;
}

void RUV2NUX_Interface::SetupEmulation() {
    try {
        mInData = InData{};
        mOutData = OutData{};
        mInData.downsampleX = AERatio{1, 1};
        mInData.downsampleY = AERatio{1, 1};
        mInData.appId = kAvxAppId;
        InstallSuites();
        mInData.effectRef = &mEffectRef;
        mInData.suites = GetBasicSuite();
        mInData.utils = &mUtilCallbacks;
        mOutData.sequenceData = nullptr;
        // A driver made from a blueprint stops here: its records are filled, but there is no shell
        // to connect to them.
        if (!mShell) return;
        mShell->SetCallContext(2, &mInData, &mOutData, mParams, nullptr, nullptr);
        mShell->SetHostServices(&HostServices(), this);
        HostInfo info;
        GetHostInfo(info);
        const int32_t state102 = DecideSicore102(mHost);
        mShell->SetPresetsAllowed(!mIsStaticRealTime && state102 == 0);
    } catch (...) {
        // The records stay as far as they were filled.
    }
}

// Leaves the command records' other contents alone, so a new shell can take over where an earlier
// one worked.
void RUV2NUX_Interface::AttachShell() {
    if (!mShell) return;
    InstallSuites();
    mInData.suites = GetBasicSuite();
    if (mEffectContext) {
        mFrameHeight = mEffectContext->GetFrameHeight();
        mFrameWidth = mEffectContext->GetFrameWidth();
        // A 720 by 486 frame whose image height is 240, 480 or 117 is treated as 480 lines high;
        // with another image height it stays at 486.
        if (mFrameWidth == 720 && mFrameHeight == 486) {
            const int32_t imageHeight = mEffectContext->GetImageHeight();
            if (imageHeight == 240 || imageHeight == 480 || imageHeight == 117) mFrameHeight = 480;
        }
        mImageHeight = mInData.height = mFrameHeight;
        mImageWidth = mInData.width = mFrameWidth;
    }
    mShell->SetCallContext(2, &mInData, &mOutData, mParams, nullptr, nullptr);
    mShell->SetHostServices(&HostServices(), this);
    mShell->SetPresetsAllowed(HostAllows(1));
}

void RUV2NUX_Interface::SetupInDataTime(InData* inData) {
    if (!inData) return;
    // Time runs at 100 units a frame, so the scale is the frame rate times 100; 2997 stands in
    // when there is no effect context.
    uint32_t scale = 2997;
    if (mEffectContext) {
        const float rate = float(mEffectContext->GetFrameRate());
        // The conversion cuts off the fraction, so a rate just under 29.97 could end as 2996 and
        // is put back to 2997. A rate of 25 gives 2500.
        scale = uint32_t(int32_t(rate * 100.0f));
        if (scale == 2996) scale = 2997;
    }
    inData->timeScale = scale;
    // Outside a render the step is that of a field. Within one, field codes 0 and 3 or a set
    // mWholeFrames make it a whole frame, 100 instead of 50.
    bool fieldBased = true;
    if (mEffectContext && mRenderContext) {
        const int32_t code = mRenderContext->GetFieldCode();
        fieldBased = mWholeFrames == 0 && code != 0 && code != 3;
    }
    inData->timeStep = fieldBased ? 50 : 100;
    inData->localTimeStep = 100;
    // Without both contexts a length of 30 frames is assumed, which gives 3000.
    inData->totalTime = 100 * (mEffectContext && mRenderContext ? GetDurationFrames() : 30);
    inData->currentTime = 0;
    if (mFrameIndexSource && mRenderContext && mEffectContext && mOutputFrame) {
        void* image = nullptr;
        // The image itself is not used: the fetch makes a bad output frame end the call by
        // throwing, and the reference is given back at once.
        const acf::Result r =
            mOutputFrame->GetImage(0, acf::kImageType_Output, acf::kIID_IAVXHostImage, &image);
        if (acf::Failed(r)) throw int32_t(r);
        if (image) static_cast<acf::IACFUnknown*>(image)->Release();
        const int32_t n = mFrameIndexSource->GetFrame();
        // A shell with variant bit 8 keeps time 0 for each frame, so its result does not depend on
        // the frame index.
        const bool staticShell = mShell && (mShell->GetVariantFlags() & 8);
        if (!staticShell) {
            if (fieldBased) {
                // Frame 7 starts at 700, and field code 2 adds half a frame for 750. The
                // whole-frame branch also reaches 700, as 100 times 7.
                inData->currentTime = 100 * n;
                if (mRenderContext->GetFieldCode() == 2) inData->currentTime += inData->timeStep;
            } else {
                inData->currentTime = inData->timeStep * n;
            }
        }
    }
}

// ---------------------------------------------------------------- component operations

bool RUV2NUX_Interface::IsTitleMatteApplied(acf::IAVXEffectContext* effectContext) {
    // Works with a temporary shell, so a shell the driver already held is gone afterwards.
    if (!mHasTitleMatte) return false;
    CreateShell(true);
    bool pressed = false;
    {
        // The inner block ends the helper's life before ReleaseShell deletes the shell it was
        // given.
        ParamHelper helper(mShell, mHost, effectContext);
        pressed = helper.IsCheckboxPressed(906);
    }
    ReleaseShell();
    return pressed;
}

void RUV2NUX_Interface::ApplyInitialValues(acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext) {
    try {
        mEffectContext = effectContext;
        CreateShell(true);
        if (mShell) {
            ParamHelper helper(mShell, host, effectContext);
            // Values are written only when the data of parameter 944 is exactly 4 bytes long; any
            // other size leaves the host's values alone.
            if (helper.GetArbitraryDataSize(944) == 4) {
                if (!KIV_DEPTH_NS::IsSicoreHost(host)) helper.SetCheckbox(902, true);
                std::vector<std::pair<int32_t, int32_t>> values;
                mShell->CollectInitialHostValues(values);
                // An id for which the shell has no control is skipped, and so are controls that
                // are neither checkbox nor popup. Popup values are lowered by one for the host, so
                // the effect's 3 is written as 2.
                for (const auto& [id, value] : values) {
                    AEControl* control = mShell->GetControlById(id);
                    if (!control) continue;
                    const int32_t type = control->GetOwnRecord().paramType;
                    if (type == kParamTypeCheckbox) helper.SetCheckbox(id, value != 0);
                    else if (type == kParamTypePopup) helper.SetIntValue(id, value - 1);
                }
            }
        }
    } catch (...) {
        // A new instance keeps the host's defaults.
    }
    // Reached after a failure too, because the handler above swallows it. Neither the temporary
    // shell nor the borrowed context outlives this call.
    ReleaseShell();
    mEffectContext = nullptr;
}

KIV_END_DEPTH
