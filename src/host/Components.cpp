// The component objects the host creates through class factories: the class
// factory itself, the effect component, the update-params component and the
// modal-UI component, on one reference-counting base.
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>

#include "acf/ACF.h"
#include "host/ComponentFactory.h"
#include "host/Conform.h"
#include "host/HostRegistry.h"
#include "shell/HostServices.h"
#include "shell/ParamHelper.h"
#include "host/OverlayComponent.h"
#include "host/RUV2NUXInterface.h"
#include "host/RenderLibraries.h"
#include "overlays/ShellOverlay.h"
#include "platform/Module.h"

// Turns a component kind and class id into live objects, and carries the host's calls on them to a
// RUV2NUX_Interface driver, a render library or a conform session. GetComponentCreator picks the
// creator, CreateClassFactory wraps it, and the factory's CreateInstance runs it to build the
// object, initialise it and ask it for an interface. QueryInterface, AddRef and Release of a
// component go through its outer unknown, while the Internal versions work on the object's own
// count. In-process rendering and parameter changes share the lock from GetRenderLock; exceptions
// from the drivers are caught here, so the host sees a result code.
KIV_BEGIN_DEPTH

namespace {

// Moved by the CACFUnknown constructor and destructor, and through AdjustLiveComponents for
// objects that do not use that base. It is atomic because objects may come and go on different
// threads.
std::atomic<int32_t> gLiveComponents{0};
// The missing-library messages are shown at most once per process.
std::atomic<bool> gReportMissing16Bit{true};
// True means the message is still to be shown. Render takes the flag with exchange(false), so of
// two threads that miss the library together only one gets true.
std::atomic<bool> gReportMissingFloat{true};

// The reference-counting part of every component: the count, the inner
// unknown and the outer unknown of an aggregate.
class CACFUnknown {
public:
    // Without an outer unknown the object is its own outer through fInner, so Outer() is valid in
    // both cases and the forwarding macro needs no test. A given outer is kept without a
    // reference: it owns this object, and a reference back would keep both alive for good.
    explicit CACFUnknown(acf::IACFUnknown* outer) : fInner(this), fOuter(outer ? outer : &fInner) {
        gLiveComponents.fetch_add(1);
    }
    CACFUnknown(const CACFUnknown&) = delete;
    CACFUnknown& operator=(const CACFUnknown&) = delete;
    // Virtual because InternalRelease deletes through this base while the object is really a
    // derived component.
    virtual ~CACFUnknown() { gLiveComponents.fetch_sub(1); }

    // The base accepts any host, null included. Components that need one override this and fail,
    // which makes CreateComponent give up the object.
    virtual acf::Result InitializeWithHost(acf::IACFUnknown* host) {
        (void)host;
        return acf::kOk;
    }
    virtual void Hook() {}
    virtual acf::Result InternalQueryInterface(const acf::UID& iid, void** out) {
        if (!out) return acf::kEInvalidArg;
        *out = nullptr;
        // The unknown handed out is fInner, not the component's interface, whose unknown
        // operations forward to the outer. An aggregating outer thus gets the one pointer that
        // controls this object's own count; the forwarding one would lead straight back to itself.
        if (iid == acf::kIID_IACFUnknown) {
            *out = static_cast<acf::IACFUnknown*>(&fInner);
            InternalAddRef();
            return acf::kOk;
        }
        return acf::kENoInterface;
    }
    // fetch_add answers the value before the addition, hence the + 1: the first reference takes
    // the count from 0 to 1 and returns 1.
    virtual uint32_t InternalAddRef() { return fRefs.fetch_add(1) + 1; }
    virtual uint32_t InternalRelease() {
        // The new count is kept in a local so that the return after delete does not touch the
        // object. With a count of 2, fetch_sub answers 2 and left is 1; with 1, left is 0 and the
        // object goes.
        const uint32_t left = fRefs.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

    acf::IACFUnknown* Outer() const { return fOuter; }

private:
    // The unknown that does not forward: it calls the Internal operations directly. It is a member
    // of its owner and shares the owner's count, so it needs no lifetime of its own.
    class PrivateUnknown final : public acf::IACFUnknown {
    public:
        explicit PrivateUnknown(CACFUnknown* owner) : fOwner(owner) {}
        acf::Result QueryInterface(const acf::UID& iid, void** out) override {
            return fOwner->InternalQueryInterface(iid, out);
        }
        uint32_t AddRef() override { return fOwner->InternalAddRef(); }
        uint32_t Release() override { return fOwner->InternalRelease(); }

    private:
        CACFUnknown* fOwner;
    };

    // Starts at 0, so whoever creates the object must take a reference before doing anything else
    // with it. Otherwise a matched AddRef and Release during initialisation would go 0, 1, 0 and
    // delete the object while it is still being set up.
    std::atomic<uint32_t> fRefs{0};
    PrivateUnknown fInner;
    acf::IACFUnknown* fOuter;
};

// The three unknown operations of a component forward to its outer unknown.
#define KIV_FORWARD_UNKNOWN                                                                                  \
    acf::Result QueryInterface(const acf::UID& iid, void** out) override { return Outer()->QueryInterface(iid, out); } \
    uint32_t AddRef() override { return Outer()->AddRef(); }                                                  \
    uint32_t Release() override { return Outer()->Release(); }

// Answers one interface of a component, or passes on to the base.
template <class Interface, class Self>
acf::Result AnswerInterface(Self* self, const acf::UID& iid, const acf::UID& own, void** out) {
    if (!out) return acf::kEInvalidArg;
    // The cast to Interface matters because out is a void pointer: a component has several bases,
    // and the caller will use the address as that interface, not as the start of the object.
    if (iid == own) {
        *out = static_cast<Interface*>(self);
        self->InternalAddRef();
        return acf::kOk;
    }
    // The qualified name switches off virtual dispatch. A plain call would land in the component's
    // override, which calls this function again without end.
    return self->CACFUnknown::InternalQueryInterface(iid, out);
}

// Keeps the host object with a reference of its own (0x80000003 for none).
acf::Result KeepHost(acf::IACFUnknown*& held, acf::IACFUnknown* host) {
    // Refused before held is touched, so a null host leaves an earlier one in place.
    if (!host) return acf::kEInvalidArg;
    acf::ReleaseInterface(held);
    held = host;
    held->AddRef();
    return acf::kOk;
}

// The class id of the effect component of the entry whose component of kind
// has classId; false when the registry does not know it.
bool EffectClassOf(const acf::UID& classId, int32_t kind, acf::UID* out) {
    // Update-params and modal-UI components carry class ids of their own, but a driver is built
    // from the effect's. The index found under the given kind leads to the same entry's effect id;
    // a negative index stops before the second lookup.
    HostRegistry& registry = GetHostRegistry();
    const int32_t index = registry.GetIndexOfClassId(classId, kind);
    return index >= 0 && registry.GetClassId(index, kComponentEffect, out);
}

// ---------------------------------------------------------------- class factory

class RUV2NUX_ClassFactory final : public acf::IACFClassFactory, public CACFUnknown {
public:
    // A factory is created with no outer unknown, so it is never part of an aggregate itself,
    // though the objects it makes may be.
    RUV2NUX_ClassFactory(ComponentCreator creator, const acf::UID& classId)
        : CACFUnknown(nullptr), fCreator(creator), fClassId(classId) {}
    KIV_FORWARD_UNKNOWN
    acf::Result InternalQueryInterface(const acf::UID& iid, void** out) override {
        return AnswerInterface<acf::IACFClassFactory>(this, iid, acf::kIID_IACFClassFactory, out);
    }
    acf::Result CreateInstance(acf::IACFUnknown* host, acf::IACFUnknown* outer, const acf::UID& iid,
                               void** out) override {
        if (!fCreator) return acf::kEUnexpected;
        if (!host || !out) return acf::kEInvalidArg;
        *out = nullptr;
        // An aggregated object may only be asked for the plain unknown at creation. The outer must
        // hold the inner, non-forwarding unknown to end the object's life later, and another
        // interface would not give it that.
        if (outer && iid != acf::kIID_IACFUnknown) return acf::kEInvalidArg;
        return fCreator(host, outer, iid, fClassId, out);
    }

private:
    ComponentCreator fCreator;
    acf::UID fClassId;
};

// ---------------------------------------------------------------- effect component

// Asks the output holder for the component type of its image; -1 when it
// cannot be read.
int32_t OutputComponentType(acf::IAVXOutputHolder* holder) {
    // An answer of -1 matches neither 16-bit nor float, so an image whose type cannot be read
    // sends Render down the in-process path instead of failing the frame here.
    if (!holder) return -1;
    try {
        acf::IAVXHostImage* image = nullptr;
        if (acf::Failed(holder->GetImage(0, acf::kImageType_Output, acf::kIID_IAVXHostImage,
                                         reinterpret_cast<void**>(&image))) ||
            !image)
            return -1;
        acf::IAVXLayoutDescriptor* layout = nullptr;
        int32_t type = -1;
        if (acf::Succeeded(image->GetLayoutDescriptor(&layout)) && layout) type = layout->GetComponentType();
        acf::ReleaseInterface(layout);
        acf::ReleaseInterface(image);
        return type;
    } catch (...) {
        return -1;
    }
}

// These two component types are rendered by separate libraries; Render handles any other value in
// process.
constexpr int32_t kHostComponent16 = 3;
constexpr int32_t kHostComponentFloat = 6;

// The effect as the host sees it. It builds short-lived drivers for queries and setup, and for
// rendering keeps what is costly to make again: the blueprint, the name UIDs and, for one variant,
// the driver itself.
class RUV2NUX_Effect final : public acf::IAVXEffect, public CACFUnknown {
public:
    RUV2NUX_Effect(acf::IACFUnknown* outer, const acf::UID& classId) : CACFUnknown(outer), fDescriptor(classId) {}
    ~RUV2NUX_Effect() override {
        acf::ReleaseInterface(fHost);
        fCachedDriver.reset();
        fNameUIDs.reset();
        acf::ReleaseInterface(fSettings);
    }
    KIV_FORWARD_UNKNOWN
    acf::Result InternalQueryInterface(const acf::UID& iid, void** out) override {
        return AnswerInterface<acf::IAVXEffect>(this, iid, acf::kIID_IAVXEffect, out);
    }
    acf::Result InitializeWithHost(acf::IACFUnknown* host) override {
        if (!host) return acf::kEInvalidArg;
        try {
            // The kept UIDs and the drivers' blueprint go with the host they
            // were made with.
            fNameUIDs.reset();
            fBlueprint.reset();
            acf::ReleaseInterface(fHost);
            fHost = host;
            fHost->AddRef();
            acf::ReleaseInterface(fSettings);
            // The host must offer this interface. On failure the error goes back to
            // CreateComponent, whose release destroys the object, and the destructor gives back
            // what was already taken.
            acf::Result r = host->QueryInterface(acf::kIID_HostSettings, reinterpret_cast<void**>(&fSettings));
            if (acf::Failed(r)) return r;
            acf::IACFUnknown* info = nullptr;
            // Asked for only to require it: a host without application info fails the
            // initialisation, and the pointer is released without being read.
            r = host->QueryInterface(acf::kIID_IAVXApplicationInfo, reinterpret_cast<void**>(&info));
            if (acf::Failed(r)) return r;
            (void)IsSicoreHost(host);
            acf::ReleaseInterface(info);
            return acf::kOk;
        } catch (int32_t code) {
            return code;
        } catch (...) {
            return acf::kEUnexpected;
        }
    }

    acf::Result AnswerHostQuery(const acf::UID& queryId, acf::IAVXQueryAnswer* answer,
                                acf::IAVXEffectContext* effectContext) override {
        if (queryId != acf::kQuery_TitleMatte) return acf::kENotImplemented;
        if (!answer) return acf::kEInvalidArg;
        try {
            RUV2NUX_Interface driver(fDescriptor, fHost);
            const bool applied = driver.IsTitleMatteApplied(effectContext);
            // The answer is filled, with the value 0, only when there are exactly three inputs and
            // the driver reports the matte as applied. In other cases the result is still kOk,
            // with the answer left as the host passed it.
            if (effectContext && effectContext->GetInputCount() == 3 && applied) {
                answer->PrepareAnswer();
                const int32_t value = 0;
                return answer->SetValue(acf::kType_AnimatedInteger, &value, 4, 0);
            }
            return acf::kOk;
        } catch (int32_t code) {
            return code;
        } catch (...) {
            return acf::kEUnexpected;
        }
    }
    acf::Result SetupParams(acf::IAVXEffectContext* effectContext) override {
        try {
            RUV2NUX_Interface driver(fDescriptor, fHost);
            driver.ApplyInitialValues(fHost, effectContext);
        } catch (...) {
            // A new instance keeps the host's defaults.
        }
        return acf::kOk;
    }
    acf::Result Reserved5() override { return acf::kOk; }
    acf::Result Reserved6() override { return acf::kOk; }
    acf::Result Reserved7() override { return acf::kOk; }
    acf::Result Render(acf::IAVXEffectContext* effectContext, void*, void*, acf::IAVXFramePosition* framePosition,
                       void*, acf::IAVXRenderContext* renderContext, acf::IAVXOutputHolder* outputHolder) override {
        // The next user change is handled even when it repeats the last one.
        SetChangeRepeatState(3);
        try {
            // The type of the output image decides the path: 3 goes to the 16-bit library, 6 to
            // the float library, the rest to the driver in this process.
            const int32_t type = OutputComponentType(outputHolder);
            if (type == kHostComponent16 || type == kHostComponentFloat) {
                const bool isFloat = type == kHostComponentFloat;
                void* module = isFloat ? GetFloatLibrary() : Get16BitLibrary();
                if (!module) {
                    std::atomic<bool>& report = isFloat ? gReportMissingFloat : gReportMissing16Bit;
                    // exchange answers the old value and clears the flag in one step. The first
                    // frame without its library loads with the message allowed; later frames try
                    // the load again, but silently.
                    const bool show = report.exchange(false);
                    if (isFloat) LoadFloatLibrary(fHost, show);
                    else Load16BitLibrary(fHost, show);
                    // The load's outcome is read by asking for the library again; a module still
                    // null here means that it did not load.
                    module = isFloat ? GetFloatLibrary() : Get16BitLibrary();
                }
                // A frame whose render library or its render entry is missing
                // is not rendered; the host is told so.
                if (!module) return acf::kEFail;
                auto render = reinterpret_cast<AVXRenderProc>(kivplat::ModuleSymbol(module, "AVXRender"));
                if (!render) return acf::kEFail;
                // A frame the library could not render is reported as failed,
                // never shown as done.
                const acf::Result r =
                    render(&fDescriptor, fHost, effectContext, framePosition, renderContext, outputHolder);
                return acf::Failed(r) ? r : acf::kOk;
            }
            // Every other frame is rendered in process, one at a time.
            std::lock_guard<std::timed_mutex> lock(GetRenderLock());
            // The first driver is constructed in full and leaves its blueprint; later ones start
            // from that. If MakeBlueprint gave null, the next new driver is again built in full
            // and tries once more.
            if (!fCachedDriver) {
                if (fBlueprint) {
                    fCachedDriver = std::make_unique<RUV2NUX_Interface>(fDescriptor, fHost, *fBlueprint);
                } else {
                    fCachedDriver = std::make_unique<RUV2NUX_Interface>(fDescriptor, fHost);
                    fBlueprint = fCachedDriver->MakeBlueprint();
                }
            }
            // The names' UIDs are made once for the component and its host,
            // not again by every frame's shell.
            if (!fNameUIDs) fNameUIDs = NewParamNameUIDTable();
            // Done for every frame, as the driver is usually a new one while the table belongs to
            // the component.
            fCachedDriver->ShareNameUIDs(fNameUIDs);
            // Only the static real-time variant keeps its driver (and its
            // cached frame) between frames, also when a frame fails.
            struct DropDriver {
                // Refers to the member itself, so the reset empties fCachedDriver. As a destructor
                // it runs after the render result has been computed and also when RenderInProcess
                // throws.
                std::unique_ptr<RUV2NUX_Interface>& driver;
                ~DropDriver() {
                    if (driver && !driver->mIsStaticRealTime) driver.reset();
                }
            } drop{fCachedDriver};
            return fCachedDriver->RenderInProcess(fHost, effectContext, framePosition, renderContext, outputHolder);
        } catch (int32_t code) {
            // The effect's own status codes are positive; the host only
            // counts negative results as failures.
            return code < 0 ? code : acf::kEFail;
        } catch (...) {
            return acf::kEUnexpected;
        }
    }
    acf::Result Reserved9() override { return acf::kOk; }
    acf::Result ReleaseCachedInterface() override {
        // Driver and blueprint both go, so the next in-process frame constructs its driver in
        // full. The host reference and the name UIDs stay.
        fCachedDriver.reset();
        fBlueprint.reset();
        return acf::kOk;
    }
    acf::Result Reserved11() override { return acf::kOk; }

private:
    acf::UID fDescriptor;
    acf::IACFUnknown* fHost = nullptr;
    acf::IACFUnknown* fSettings = nullptr;
    std::unique_ptr<RUV2NUX_Interface> fCachedDriver;
    // What the first frame's driver learned in its construction (null when it
    // could not be kept): every later frame's driver starts from it.
    std::shared_ptr<const RUV2NUX_Interface::Blueprint> fBlueprint;
    std::shared_ptr<ParamNameUIDTable> fNameUIDs;
};

// ---------------------------------------------------------------- update-params component

class RUV2NUX_UpdateParams final : public acf::IAVXUpdateParams, public CACFUnknown {
public:
    RUV2NUX_UpdateParams(acf::IACFUnknown* outer, const acf::UID& classId) : CACFUnknown(outer), fDescriptor(classId) {}
    ~RUV2NUX_UpdateParams() override {
        // The driver goes first, while the host it was made with is still referenced.
        fCachedDriver.reset();
        acf::ReleaseInterface(fHost);
    }
    KIV_FORWARD_UNKNOWN
    acf::Result InternalQueryInterface(const acf::UID& iid, void** out) override {
        return AnswerInterface<acf::IAVXUpdateParams>(this, iid, acf::kIID_IAVXUpdateParams, out);
    }
    acf::Result InitializeWithHost(acf::IACFUnknown* host) override {
        InstallOverlayServices();  // the load buttons' choosers run from parameter changes
        return KeepHost(fHost, host);
    }
    acf::Result ParamChanged(acf::IAVXEffectContext* effectContext, acf::IAVXFramePosition* framePosition,
                             acf::IAVXRenderContext* renderContext, acf::IAVXLayoutContext* changeContext,
                             const acf::UID* parameterUid) override {
        if (!effectContext || !changeContext) return acf::kENullPointer;
        try {
            // A change that cannot get the render lock within 100 ms is
            // dropped: the host's interface thread is never held up by a
            // long render.
            std::unique_lock<std::timed_mutex> lock(GetRenderLock(), std::defer_lock);
            if (!LockRenderWithin(lock, std::chrono::milliseconds(100))) return acf::kOk;
            // Unlike the effect's, this driver stays for the component's whole life, so only the
            // first change pays for the lookup and the construction.
            if (!fCachedDriver) {
                // The driver works on the entry's effect component.
                acf::UID effectClass{};
                if (!EffectClassOf(fDescriptor, kComponentUpdateParams, &effectClass)) return acf::kEUnexpected;
                fCachedDriver = std::make_unique<RUV2NUX_Interface>(effectClass, fHost);
            }
            // A change without a parameter id is passed on under the nil UID, so the filter and
            // the driver always get a valid reference.
            const acf::UID uid = parameterUid ? *parameterUid : acf::kNilUID;
            // The order of the test matters: on a Sicore host FilterRepeatedChange is not called
            // at all, so every change reaches the driver. On other hosts a change the filter
            // recognises as a repeat is skipped and still answered with kOk.
            if (IsSicoreHost(fHost) || !FilterRepeatedChange(uid))
                fCachedDriver->OnParamChanged(effectContext, framePosition, renderContext, changeContext, uid, fHost);
            return acf::kOk;
        } catch (int32_t code) {
            return code;
        } catch (...) {
            return acf::kEUnexpected;
        }
    }

private:
    std::unique_ptr<RUV2NUX_Interface> fCachedDriver;
    acf::UID fDescriptor;
    acf::IACFUnknown* fHost = nullptr;
};

// ---------------------------------------------------------------- modal-UI component

class Qorvane_RUV2_ModalUI final : public acf::IAVXModalUI, public CACFUnknown {
public:
    Qorvane_RUV2_ModalUI(acf::IACFUnknown* outer, const acf::UID& classId) : CACFUnknown(outer), fDescriptor(classId) {}
    KIV_FORWARD_UNKNOWN
    acf::Result InternalQueryInterface(const acf::UID& iid, void** out) override {
        return AnswerInterface<acf::IAVXModalUI>(this, iid, acf::kIID_IAVXModalUI, out);
    }
    acf::Result InitializeWithHost(acf::IACFUnknown* host) override {
        if (!host) return acf::kEInvalidArg;
        fHost = host;  // not referenced
        return acf::kOk;
    }
    // Runs the effect's dialog on a driver of its own, without the render
    // lock.
    acf::Result RunModal(acf::IAVXEffectContext* effectContext, acf::IAVXFramePosition* framePosition,
                         acf::IAVXRenderContext* renderContext) override {
        try {
            acf::UID effectClass{};
            // An id the registry does not know ends the call before a driver is built.
            if (!EffectClassOf(fDescriptor, kComponentModalUI, &effectClass)) return acf::kEUnexpected;
            RUV2NUX_Interface driver(effectClass, fHost);
            return driver.DoModalDialog(fHost, effectContext, framePosition, renderContext);
        } catch (int32_t code) {
            return code;
        } catch (...) {
            return acf::kEUnexpected;
        }
    }

private:
    acf::UID fDescriptor;
    acf::IACFUnknown* fHost = nullptr;
};

// ---------------------------------------------------------------- conform component

class RUV2NUX_Conform final : public acf::IAVXConformAVX1, public CACFUnknown {
public:
    RUV2NUX_Conform(acf::IACFUnknown* outer, const acf::UID& classId) : CACFUnknown(outer), fDescriptor(classId) {}
    ~RUV2NUX_Conform() override { acf::ReleaseInterface(fHost); }
    KIV_FORWARD_UNKNOWN
    acf::Result InternalQueryInterface(const acf::UID& iid, void** out) override {
        return AnswerInterface<acf::IAVXConformAVX1>(this, iid, acf::kIID_IAVXConformAVX1, out);
    }
    acf::Result InitializeWithHost(acf::IACFUnknown* host) override { return KeepHost(fHost, host); }
    // Opens the session that ConformValue then feeds and EndConform closes. All three work on the
    // same fSession, so the calls belong in that order on one component.
    acf::Result BeginConform(acf::IAVXEffectContext* effectContext, const char* oldEffectId,
                             const void* oldSequenceData, uint32_t size) override {
        try {
            return fSession.Begin(fDescriptor, fHost, effectContext, oldEffectId, oldSequenceData, size);
        } catch (int32_t code) {
            return code;
        } catch (...) {
            return acf::kEUnexpected;
        }
    }
    acf::Result ConformValue(const char* oldName, const void* value, uint32_t size, ...) override {
        va_list args;
        va_start(args, size);
        // The time comes as the one variable argument and is read as a double. The caller must
        // pass a floating-point value, since an integer there would be read with the wrong type.
        // The list is closed before the session is called, so an exception cannot skip va_end.
        const double time = va_arg(args, double);
        va_end(args);
        try {
            return fSession.Value(oldName, value, size, time);
        } catch (int32_t code) {
            return code;
        } catch (...) {
            return acf::kEUnexpected;
        }
    }
    acf::Result EndConform() override { return fSession.End(); }

private:
    acf::UID fDescriptor;
    acf::IACFUnknown* fHost = nullptr;
    ConformSession fSession;
};

// ---------------------------------------------------------------- creators

template <class Component>
acf::Result CreateComponent(acf::IACFUnknown* host, acf::IACFUnknown* outer, const acf::UID& iid,
                            const acf::UID& classId, void** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    Component* object = new (std::nothrow) Component(outer, classId);
    if (!object) return acf::kEOutOfMemory;
    // This temporary reference carries the object through initialisation and query. On success the
    // count runs 1, then 2 for the caller's interface, then back to 1; if the interface is unknown
    // it runs 1, then 0, and the object is gone.
    object->InternalAddRef();
    const acf::Result init = object->InitializeWithHost(host);
    if (acf::Failed(init)) {
        // This is normally the last reference, so the release destroys the half-initialised
        // object; out is still null from above.
        object->InternalRelease();
        return init;
    }
    // The Internal form asks the object itself. The forwarding QueryInterface would ask the outer
    // unknown of an aggregate, which does not have this object yet.
    const acf::Result result = object->InternalQueryInterface(iid, out);
    object->InternalRelease();
    return result;
}

// The four functions from here on give each instance of the template a plain name whose address
// fits ComponentCreator.
acf::Result CreateEffectComponent(acf::IACFUnknown* host, acf::IACFUnknown* outer, const acf::UID& iid,
                                  const acf::UID& classId, void** out) {
    return CreateComponent<RUV2NUX_Effect>(host, outer, iid, classId, out);
}
acf::Result CreateUpdateParamsComponent(acf::IACFUnknown* host, acf::IACFUnknown* outer, const acf::UID& iid,
                                        const acf::UID& classId, void** out) {
    return CreateComponent<RUV2NUX_UpdateParams>(host, outer, iid, classId, out);
}
acf::Result CreateConformComponent(acf::IACFUnknown* host, acf::IACFUnknown* outer, const acf::UID& iid,
                                   const acf::UID& classId, void** out) {
    return CreateComponent<RUV2NUX_Conform>(host, outer, iid, classId, out);
}
acf::Result CreateModalUIComponent(acf::IACFUnknown* host, acf::IACFUnknown* outer, const acf::UID& iid,
                                   const acf::UID& classId, void** out) {
    return CreateComponent<Qorvane_RUV2_ModalUI>(host, outer, iid, classId, out);
}

}  // namespace

// A kind such as 0 or 6 gives null, which CreateClassFactory turns into an invalid-argument
// result, so a caller may pass the answer on untested.
ComponentCreator GetComponentCreator(int32_t kind) {
    switch (kind) {
    case kComponentEffect: return &CreateEffectComponent;
    case kComponentUpdateParams: return &CreateUpdateParamsComponent;
    case kComponentConform: return &CreateConformComponent;
    case kComponentModalUI: return &CreateModalUIComponent;
    case kComponentOverlay: return &CreateOverlayComponent;
    default: return nullptr;
    }
}

acf::Result CreateClassFactory(ComponentCreator creator, const acf::UID& iid, const acf::UID& classId, void** out) {
    if (!creator || !out) {
        if (out) *out = nullptr;
        return acf::kEInvalidArg;
    }
    *out = nullptr;
    RUV2NUX_ClassFactory* factory = new (std::nothrow) RUV2NUX_ClassFactory(creator, classId);
    if (!factory) return acf::kEOutOfMemory;
    // The same temporary reference as in CreateComponent, but with no initialisation step: a
    // factory has no host of its own and receives one with each CreateInstance.
    factory->InternalAddRef();
    const acf::Result result = factory->InternalQueryInterface(iid, out);
    factory->InternalRelease();
    return result;
}

// A snapshot: other threads may create or release objects right after the load.
int32_t CountLiveComponents() { return gLiveComponents.load(); }
void AdjustLiveComponents(int32_t delta) { gLiveComponents.fetch_add(delta); }

KIV_END_DEPTH
