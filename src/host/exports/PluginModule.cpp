// The plug-in module: its load-time set-up and the six functions the host
// calls by name.
//
// Registration describes the plug-in and, for every registry entry, five
// components (effect, update-params, overlay, conform, modal UI); the
// class-factory export maps a component class UID back to its kind; start-up
// and shut-down run the global set-up and set-down of every effect.  Every
// export answers a result code and lets no exception reach the host: a
// thrown code becomes the result, anything else 0x8000FFFF.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "acf/ACFDefinitions.h"
#include "acf/ACFIds.h"
#include "acf/ACFPlugin.h"
#include "host/ComponentFactory.h"
#include "shell/HostServices.h"
#include "host/ParamDefinition.h"
#include "host/RenderLibraries.h"
#include "platform/Resources.h"
#include "shell/FilterShell.h"
#include "shell/registry/EffectCatalogue.h"
#include "shell/registry/FilterManager.h"
#include "shell/registry/HostSuites.h"
#include "host/PluginHostRegistry.h"
#include "XPlatform/Toolbox/HostKinds.h"

static_assert(!kIs16Bit, "the plug-in renders 8-bit frames in process");

#if defined(KIV_TEST_CATALOGUE)
KIV_BEGIN_DEPTH
// The test plug-in's own small catalogue (its test effects).
CatalogueView TestPluginCatalogue();
KIV_END_DEPTH
#endif

namespace {

using namespace ::KIV_DEPTH_NS;

// ---------------------------------------------------------------- load

// What the module does when it is loaded: string lists and dialogs come
// from the plug-in's own resources, and the host adapter reaches the effect
// registry of this module.
struct ModuleLoad {
    // Runs while the module's static objects are constructed, so the resources and the registry
    // hook are in place before the host can call an export.
    ModuleLoad() {
        SetDialogInstance(&kivplat::PluginResources());
        SetResourceInstance(&kivplat::PluginResources());
#if defined(KIV_TEST_CATALOGUE)
        UseCatalogue(TestPluginCatalogue());
#endif
        InstallPluginHostRegistry();
    }
} sModuleLoad;

// ---------------------------------------------------------------- helpers

// One reference on a host object, released when the holder goes.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller already owns and adds none, so the caller must not release
    // it as well.
    explicit Ref(T* adopt) : fObject(adopt) {}
    ~Ref() { acf::ReleaseInterface(fObject); }
    // A copy would release the same reference a second time; ownership leaves a holder only
    // through detach.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return fObject; }
    T* operator->() const { return fObject; }
    explicit operator bool() const { return fObject != nullptr; }
    // Gives a create or query call the slot for its new pointer. The object held so far is
    // released first, because the call overwrites the pointer and that reference would be lost.
    void** put() {
        acf::ReleaseInterface(fObject);
        return reinterpret_cast<void**>(&fObject);
    }
    // Hands the reference to the caller and empties the holder, so the destructor no longer
    // releases it. The register functions end with this call; if an exception leaves them earlier,
    // the holder releases the half-built definition instead.
    T* detach() {
        T* object = fObject;
        fObject = nullptr;
        return object;
    }

private:
    T* fObject = nullptr;
};

// A failing host call ends the export with its code.
void Check(acf::Result result) {
    // The cast matters: Guarded reads a code only from an int32_t, and a value thrown as another
    // type would fall to its catch-all and lose the code.
    if (acf::Failed(result)) throw int32_t(result);
}

// Runs an export body; a thrown code is the result, any other failure
// 0x8000FFFF.
template <class Body>
acf::Result Guarded(Body&& body) {
    try {
        return body();
    } catch (int32_t code) {
        // A thrown 0 would read as success, so it is answered as kEUnexpected.
        return code != 0 ? acf::Result(code) : acf::kEUnexpected;
    } catch (...) {
        return acf::kEUnexpected;
    }
}

std::u16string Wide(const std::string& text) {
    // The extra element holds the terminator and stays part of the string's length: for "Input 1"
    // size() is 8, not 7. Use the result through c_str(), as the callers here do, and do not
    // append to it.
    std::u16string wide(text.size() + 1, u'\0');
    NarrowToWide(text.c_str(), wide.data(), int32_t(text.size() + 1));
    return wide;
}

void DefineBool(acf::IACFDefinition* definition, const acf::UID& attribute, bool value) {
    // The host is given sizeof v bytes, so the flag travels as a four-byte 0 or 1 and not as a
    // one-byte bool.
    const int32_t v = value ? 1 : 0;
    Check(definition->DefineAttribute(attribute, acf::kType_Boolean, &v, sizeof v));
}

void DefineUID(acf::IACFDefinition* definition, const acf::UID& attribute, const acf::UID& value) {
    Check(definition->DefineAttribute(attribute, acf::kType_UID, &value, sizeof value));
}

void DefineText16(acf::IACFDefinition* definition, const acf::UID& attribute, const char16_t* text) {
    // No length is passed, only the marker for reading up to the terminator, so text must be
    // null-terminated.
    Check(definition->DefineAttribute(attribute, acf::kType_Text16, text, acf::kTextToTerminator));
}

// The component UID of (entry, kind); nil when the host cannot make it
// (registration goes on with the nil UID).
acf::UID ComponentUID(int32_t entry, acf::IACFUnknown* host, int32_t kind) {
    acf::UID uid = acf::kNilUID;
    gFilterManager->MakeComponentUIDs(entry, host, &uid, nullptr, kind);
    return uid;
}

// The entry's effect, for the questions registration asks of the effect itself.
struct EntryEffect {
    // Owns an effect made for the length of one registration call. A null effect throws here, so
    // code that holds an EntryEffect can use it without a test.
    explicit EntryEffect(int32_t entry) : effect(gFilterManager->CreateFilter(entry)) {
        if (!effect) throw int32_t(acf::kEUnexpected);
    }
    ~EntryEffect() { delete effect; }
    // A copy would delete the same effect twice.
    EntryEffect(const EntryEffect&) = delete;
    EntryEffect& operator=(const EntryEffect&) = delete;
    FilterShell* operator->() const { return effect; }
    FilterShell* effect;
};

// ---------------------------------------------------------------- effect component

void AddInputs(acf::IAVXEffectDefinition* definition, FilterShell* effect, int32_t count, bool sicore) {
    // The variant flag decides both how many inputs are required and how they are named, but only
    // on the sicore path.
    const bool transition = (effect->GetVariantFlags() & kVariantTransition) != 0;
    // Here every input is required and the names count from zero: Layer0, Layer1 and so on.
    if (!sicore) {
        for (int32_t i = 0; i < count; ++i)
            Check(definition->AddRequiredInput(acf::kPin_Input, Wide("Layer" + std::to_string(i)).c_str(), 0));
        return;
    }
    // A transition needs both of its pictures; any other effect needs one input if it has a single
    // source, else two. Inputs from this index on are optional.
    const int32_t required = transition ? 2 : effect->HasSingleSourceInput() ? 1 : 2;
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        if (transition) {
            name = i == 0 ? "Incoming" : "Outgoing";
        } else if (i >= 10) {
            name = "Input";
        } else {
            // Numbers run backwards within the required group and again within the optional group.
            // With count 4 and required 2, i = 0 to 3 gives Input 2, Input 1, Input 4, Input 3;
            // with count 3 and required 1 it gives Input 1, Input 3, Input 2.
            const int32_t k = i < required ? required - i : required - i + count;
            name = "Input " + std::to_string(k);
        }
        const std::u16string wide = Wide(name);
        if (i < required)
            Check(definition->AddRequiredInput(acf::kPin_Input, wide.c_str(), 0));
        else
            Check(definition->AddOptionalInput(acf::kPin_Input, wide.c_str(), 0));
    }
}

void AddPixelFormats(acf::IAVXEffectDefinition* definition, FilterShell* effect, bool sicore) {
    // A refused format throws through Check and so ends the whole registration.
    auto add = [definition](int32_t a, int32_t b) { Check(definition->AddPixelFormat(a, b, 0)); };
    const bool hostImages = effect->WorksOnHostImages(nullptr);
    // Real-time effects are settled here and return, so their float and 16-bit support is never
    // asked for. The pair (4, 1) is offered on this path and on both paths below.
    if (effect->GetVariantFlags() & kVariantRealTime) {
        if (!sicore) DefineBool(definition, acf::kAttr_RealTimeEffect, true);
        add(4, 1);
        if (!sicore && !hostImages) add(4, 3);
        return;
    }
    // For effects that work on host images only the pair (5, 6) depends on the effect's answer;
    // Supports16Bit is not consulted on this path.
    if (hostImages) {
        if (effect->SupportsFloat()) add(5, 6);
        add(5, 7);
        add(4, 1);
        if (sicore) {
            for (int32_t a : {1, 2, 7, 8}) add(a, 1);
            for (int32_t a : {1, 2, 7, 8}) add(a, 3);
        }
        return;
    }
    add(4, 1);
    // Other effects offer (5, 6) only to a sicore host, even when they support float.
    if (sicore) {
        for (int32_t a : {1, 2, 7, 8}) add(a, 1);
        if (effect->SupportsFloat()) add(5, 6);
    }
    // Each pair ending in 3 on this path depends on this answer, including the four extra ones for
    // sicore.
    if (effect->Supports16Bit()) {
        add(4, 3);
        if (sicore)
            for (int32_t a : {1, 2, 7, 8}) add(a, 3);
    }
}

// Builds the entry's main component: identity first, then attributes, parameters, inputs, output
// and pixel formats. Any failing step throws, and the holders then release the definition and
// delete the effect, so the caller gets either a finished definition or none.
acf::IACFComponentDefinition* RegisterEffectComponent(acf::IACFUnknown* host, acf::IACFDefinitionFactory* factory,
                                                      int32_t entry, bool sicore) {
    acf::UID componentUID = acf::kNilUID;
    acf::UID classUID = acf::kNilUID;
    gFilterManager->MakeComponentUIDs(entry, host, &componentUID, &classUID, 1);

    RegistrationDriver driver(entry, host);
    // The name, category, parameters and input count below all come from the driver, so a driver
    // without a shell ends the registration before anything is created.
    if (!driver.HasShell()) throw int32_t(acf::kEUnexpected);
    EntryEffect effect(entry);
    const std::string name = driver.GetComponentName();

    Ref<acf::IAVXEffectDefinition> definition;
    Check(factory->CreateInstance(acf::kCLSID_EffectDefinition, nullptr, acf::kIID_IAVXEffectDefinition,
                                  definition.put()));
    Check(definition->InitializeComponent(componentUID, acf::kComponentType_Effect, 7, 3, classUID,
                                          Wide(name).c_str()));
    DefineText16(definition.get(), acf::kAttr_EffectCategory, Wide(driver.GetCategoryName()).c_str());
    // The effect names its partner components by UID. RegisterComponent takes the UIDs for kinds 2
    // to 5 from the same MakeComponentUIDs with the same entry and host, which is what makes the
    // two sides match; change both together.
    DefineUID(definition.get(), acf::kAttr_UpdateParamsComponent, ComponentUID(entry, host, 2));
    DefineUID(definition.get(), acf::kAttr_OverlayComponent, ComponentUID(entry, host, 3));
    DefineBool(definition.get(), acf::kAttr_EffectMarkA, true);
    DefineBool(definition.get(), acf::kAttr_VariesWithoutParamChange, driver.HasGlobalOutFlag4());
    if (sicore) DefineBool(definition.get(), acf::kAttr_DSHostMark, true);

    Check(driver.DefineParams(host, definition.get(), factory));

    // The link is made only for an effect that has a modal UI, although RegisterComponent can
    // build kind 5 for any entry.
    if (effect->HasModalUI()) DefineUID(definition.get(), acf::kAttr_ModalUIComponent, ComponentUID(entry, host, 5));

    AddInputs(definition.get(), effect.effect, driver.GetInputCount(), sicore);
    Check(definition->AddOutput(acf::kPin_Output, u"Output", 0));
    AddPixelFormats(definition.get(), effect.effect, sicore);
    DefineBool(definition.get(), acf::kAttr_EffectMarkB, true);

    // A sicore host gets neither the link to the conform component nor a legacy name.
    if (!sicore) {
        DefineUID(definition.get(), acf::kAttr_ConformComponent, ComponentUID(entry, host, 4));
        std::string legacy;
        // Version 2 is also the last of the three names RegisterConformComponent maps back to this
        // effect.
        Check(LegacyEffectName(name.c_str(), legacy, 2));
        Check(definition->DefineAttribute(acf::kAttr_LegacyEffectName, acf::kType_Text8, legacy.c_str(),
                                          acf::kTextToTerminator));
    }
    return definition.detach();
}

// ---------------------------------------------------------------- the other kinds

acf::IACFComponentDefinition* RegisterPlainComponent(acf::IACFDefinitionFactory* factory, const acf::UID& componentUID,
                                                     const acf::UID& type, int32_t major, int32_t minor,
                                                     const acf::UID& classUID, const char16_t* name) {
    // The one reference made here goes to the caller. A refused initialization throws and releases
    // the definition.
    Ref<acf::IACFComponentDefinition> definition;
    Check(factory->CreateInstance(acf::kCLSID_ComponentDefinition, nullptr, acf::kIID_IACFComponentDefinition,
                                  definition.put()));
    Check(definition->InitializeComponent(componentUID, type, major, minor, classUID, name));
    return definition.detach();
}

// Builds a plain component and adds the list of widget choices to it. The choices depend on the
// effect and on the host, so both a driver and an effect are needed.
acf::IACFComponentDefinition* RegisterOverlayComponent(acf::IACFUnknown* host, acf::IACFDefinitionFactory* factory,
                                                       int32_t entry, const acf::UID& componentUID,
                                                       const acf::UID& classUID) {
    RegistrationDriver driver(entry, host);
    if (!driver.HasShell()) throw int32_t(acf::kEUnexpected);
    EntryEffect effect(entry);
    // The host is asked only when the effect uses the pixel chooser; both must agree before the
    // spline choice is offered.
    const bool spline = effect->UsesPixelChooser() && driver.HostAllows(2);
    // An effect with a single input offers no geometry widgets; otherwise the
    // effect decides (it passes Geometrics unless it clears the answer).
    bool geometry = false;
    if (driver.GetInputCount() != 1) {
        geometry = true;
        // Only the reference argument counts here; the call's return value is not used.
        effect->UsesGeometricsPass(0, geometry);
    }

    Ref<acf::IACFComponentDefinition> definition(RegisterPlainComponent(
        factory, componentUID, acf::kComponentType_Overlay, 1, 0, classUID, u"NUX AVX Overlay Comp"));
    // The list is built before it is written so that a choice left out leaves no gap in the
    // numbering. With geometry but no spline the attributes 0 to 3 are Standard UI Widgets, Scale
    // + Position, Crop and No UI Widgets.
    std::vector<const char16_t*> options{u"Standard UI Widgets"};
    if (spline) options.push_back(u"Custom Spline UI");
    if (geometry) {
        options.push_back(u"Scale + Position");
        options.push_back(u"Crop");
    }
    options.push_back(u"No UI Widgets");
    // With both extras there are five choices, so kAttr_OverlayOptions must have at least five
    // elements.
    for (size_t i = 0; i < options.size(); ++i)
        DefineText16(definition.get(), acf::kAttr_OverlayOptions[i], options[i]);
    return definition.detach();
}

acf::IACFComponentDefinition* RegisterConformComponent(acf::IACFUnknown* host, acf::IACFDefinitionFactory* factory,
                                                       int32_t entry, const acf::UID& componentUID,
                                                       const acf::UID& classUID) {
    // The target of every entry below: each legacy name leads to the entry's present effect
    // component.
    const acf::UID effectComponentUID = ComponentUID(entry, host, 1);
    RegistrationDriver driver(entry, host);
    if (!driver.HasShell()) throw int32_t(acf::kEUnexpected);
    const std::string name = driver.GetComponentName();

    Ref<acf::IAVXConformDefinition> definition;
    // Tested by hand and not through Check, because a failure here selects the fallback and must
    // not end the export. The null test covers a call that reports success but delivers no object.
    if (acf::Failed(factory->CreateInstance(acf::kCLSID_ConformDefinition, nullptr, acf::kIID_IAVXConformDefinition,
                                            definition.put())) ||
        !definition) {
        // A host without conform definitions gets a plain component.
        return RegisterPlainComponent(factory, componentUID, acf::kComponentType_ConformFallback, 7, 3, classUID,
                                      u"NUX_C");
    }
    // A later step that fails leaves the definition as built so far.
    if (acf::Succeeded(definition->InitializeComponent(componentUID, acf::kComponentType_Conform, 7, 3, classUID,
                                                       u"NUX_C"))) {
        // Adds up to three entries, one for each legacy name version. The first step that fails
        // ends the loop and keeps the entries added before it.
        for (int32_t version = 0; version <= 2; ++version) {
            std::string legacy;
            // Stricter than the tests below: any code but kOk stops the loop, even another success
            // code.
            if (LegacyEffectName(name.c_str(), legacy, version) != acf::kOk) break;
            // Declared inside the loop, so this module's reference to the entry is released at the
            // end of each pass, on a break as well.
            Ref<acf::IAVXConformEntry> conformEntry;
            if (acf::Failed(factory->CreateInstance(acf::kCLSID_ConformEntry, nullptr, acf::kIID_IAVXConformEntry,
                                                    conformEntry.put())) ||
                !conformEntry)
                break;
            if (acf::Failed(conformEntry->Set(legacy.c_str(), effectComponentUID))) break;
            if (acf::Failed(definition->AddEntry(conformEntry.get()))) break;
        }
    }
    return definition.detach();
}

acf::IACFComponentDefinition* RegisterComponent(acf::IACFUnknown* host, acf::IACFDefinitionFactory* factory,
                                                int32_t entry, int32_t kind) {
    const bool sicore = IsSicoreHost(host);
    // The effect component fetches its own UIDs, so it branches off before the lookup the other
    // kinds share.
    if (kind == 1) return RegisterEffectComponent(host, factory, entry, sicore);
    acf::UID componentUID = acf::kNilUID;
    acf::UID classUID = acf::kNilUID;
    gFilterManager->MakeComponentUIDs(entry, host, &componentUID, &classUID, kind);
    switch (kind) {
        case 2:
            return RegisterPlainComponent(factory, componentUID, acf::kComponentType_UpdateParams, 1, 0, classUID,
                                          u"NUX AVX UpdateParams");
        case 3:
            return RegisterOverlayComponent(host, factory, entry, componentUID, classUID);
        case 4:
            return RegisterConformComponent(host, factory, entry, componentUID, classUID);
        // Reached for kind 5: the export's bound on the index keeps kind between 1 and
        // kComponentKindCount.
        default: {
            // The effect is made only for its label. It is deleted after the return expression has
            // finished, so a label stored inside the effect is still there while the component is
            // initialized.
            EntryEffect effect(entry);
            return RegisterPlainComponent(factory, componentUID, acf::kComponentType_ModalUI, 7, 3, classUID,
                                          effect->GetModalUILabel());
        }
    }
}

// The host's definition factory.
void QueryFactory(acf::IACFUnknown* host, Ref<acf::IACFDefinitionFactory>& factory) {
    Check(host->QueryInterface(acf::kIID_IACFDefinitionFactory, factory.put()));
    // Catches a host that reports success but hands back no factory; the callers use the pointer
    // without a further test.
    if (!factory) throw int32_t(acf::kEUnexpected);
}

}  // namespace

// ---------------------------------------------------------------- exports

extern "C" {

// Describes the plug-in as a whole and tells the host how many components to ask
// ACFRegisterComponent for. The null arguments are refused before anything is written or set up.
__attribute__((visibility("default"))) acf::Result ACFRegisterPlugin(acf::IACFUnknown* host,
                                                                    acf::IACFPluginDefinition** out) {
    if (!host || !out) return acf::kENullPointer;
    return Guarded([&]() -> acf::Result {
        const bool sicore = IsSicoreHost(host);
        // Recorded before the global set-up below.
        SetDSHostFlag(sicore ? 1 : 0);
        *out = nullptr;
        Ref<acf::IACFDefinitionFactory> factory;
        QueryFactory(host, factory);
        Ref<acf::IACFPluginDefinition> definition;
        Check(factory->CreateInstance(acf::kCLSID_PluginDefinition, nullptr, acf::kIID_IACFPluginDefinition,
                                      definition.put()));
        // This exit comes after the factory and the definition have been obtained, so a host that
        // fails to supply them still gets an error. The success is answered with a null *out, the
        // holders release both objects, and no global set-up runs in this call.
        if (sicore) return acf::kOk;  // the DS host gets no plug-in definition

        // The UID, the names and the filter count are read from gFilterManager only after this has
        // succeeded.
        Check(GlobalSetupAll(host, false));
        acf::UID pluginUID = acf::kNilUID;
        gFilterManager->GetPluginUID(&pluginUID);
        // The component count is the same product that bounds the index in ACFRegisterComponent:
        // five kinds and 20 effects make 100 components, with indices 0 to 99. The two must stay
        // equal, or the host would ask for too few or too many.
        Check(definition->InitializePlugin(pluginUID, 7, 3, gFilterManager->GetProductName(), kVendorUID,
                                           kVendorName, kComponentKindCount * gFilterManager->GetFilterCount(), 1));
        DefineText16(definition.get(), acf::kAttr_PluginDescription, gFilterManager->GetPluginDescription());
        *out = definition.detach();
        return acf::kOk;
    });
}

// Turns a flat index into a kind and a registry entry and builds that component. A null *out
// together with kOk means that the index defines nothing.
__attribute__((visibility("default"))) acf::Result ACFRegisterComponent(acf::IACFUnknown* host, uint32_t index,
                                                                       acf::IACFComponentDefinition** out) {
    if (!host || !out) return acf::kENullPointer;
    *out = nullptr;
    return Guarded([&]() -> acf::Result {
        Ref<acf::IACFDefinitionFactory> factory;
        QueryFactory(host, factory);
        const uint32_t count = uint32_t(gFilterManager->GetFilterCount());
        // Indices beyond the components (and every index while the registry
        // is empty) define nothing.
        if (count == 0 || index >= uint32_t(kComponentKindCount) * count) return acf::kOk;
        // Indices run through all entries of one kind before the next kind starts. With 20
        // effects, index 45 gives kind 45 / 20 + 1 = 3 and entry 45 % 20 = 5, the overlay of the
        // sixth effect.
        const int32_t kind = int32_t(index / count) + 1;
        const int32_t entry = int32_t(index % count);
        *out = RegisterComponent(host, factory.get(), entry, kind);
        return acf::kOk;
    });
}

__attribute__((visibility("default"))) acf::Result ACFGetClassFactory(acf::IACFUnknown* host, const acf::UID& classId,
                                                                     const acf::UID& iid, void** out) {
    if (!host || !out) return acf::kEInvalidArg;
    *out = nullptr;
    return Guarded([&]() -> acf::Result {
        // Makes the registry ready itself, so the lookup below does not rely on a registration
        // export having run before.
        EnsureFilterRegistryReady(IsSicoreHost(host), host);
        const int32_t kind = gFilterManager->GetComponentKind(classId);
        // Kind 0 is the answer for a class UID that belongs to no component of this module.
        if (kind == 0) return acf::kEClassNotAvailable;
        // The kind alone picks the creator; classId goes along because the kind does not say which
        // effect is meant.
        return CreateClassFactory(GetComponentCreator(kind), iid, classId, out);
    });
}

// More than a question: a positive answer means that the global set-down has already run in this
// call.
__attribute__((visibility("default"))) acf::Result ACFCanUnloadNow(acf::IACFUnknown* host) {
    if (!host) return acf::kEInvalidArg;
    return Guarded([&]() -> acf::Result {
        // Global set-down never runs under a live component: the thread pool
        // and the GL worker it stops are still in use.
        if (CountLiveComponents() != 0) return acf::kEFail;
        Check(GlobalSetdownAll(host));
        // Counts again, so a component that appeared while the set-down ran still turns the answer
        // to kEFail.
        return CountLiveComponents() != 0 ? acf::kEFail : acf::kOk;
    });
}

__attribute__((visibility("default"))) acf::Result ACFStartup(acf::IACFUnknown* host) {
    return Guarded([&]() -> acf::Result {
        // Passes true where ACFRegisterPlugin passes false. Through Check, any success code is
        // answered as plain kOk.
        Check(GlobalSetupAll(host, true));
        return acf::kOk;
    });
}

__attribute__((visibility("default"))) acf::Result ACFShutdown(acf::IACFUnknown* host) {
    return Guarded([&]() -> acf::Result {
        // As for ACFCanUnloadNow: no global set-down under a live component.
        if (CountLiveComponents() != 0) return acf::kEFail;
        Check(GlobalSetdownAll(host));
        return acf::kOk;
    });
}

}  // extern "C"

// The exports have exactly the types the host looks them up as.
static_assert(std::is_same_v<decltype(&ACFRegisterPlugin), acf::ACFRegisterPluginProc>);
// Names with C linkage carry no parameter types, so a changed signature would still be found by
// name and go wrong only when called. These checks turn that into a compile error.
static_assert(std::is_same_v<decltype(&ACFRegisterComponent), acf::ACFRegisterComponentProc>);
static_assert(std::is_same_v<decltype(&ACFGetClassFactory), acf::ACFGetClassFactoryProc>);
static_assert(std::is_same_v<decltype(&ACFCanUnloadNow), acf::ACFCanUnloadNowProc>);
static_assert(std::is_same_v<decltype(&ACFStartup), acf::ACFStartupProc>);
static_assert(std::is_same_v<decltype(&ACFShutdown), acf::ACFShutdownProc>);
