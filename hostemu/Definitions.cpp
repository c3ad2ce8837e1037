/*
 * Implements the objects with which a plug-in describes itself: parameters, layouts, components,
 * conform entries and the plug-in record. Definitions are initialised once, then take attributes
 * and parts; a refused step is noted as a fault on the tracker and answered with an error code. A
 * part arrives as an interface pointer and is resolved through the registry, so it counts only if
 * it is a host object of the right kind and ready for use. The parameters of a component are
 * finally gathered from its own list and from its layout trees.
 */
#include "hostemu/Definitions.h"

#include <functional>

#include "acf/ACFIds.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/NameUid.h"

namespace ruv2host {

using acf::Result;
using acf::UID;

namespace {

bool IsParameterValueType(const UID& t) {
    return t == acf::kType_Boolean || t == acf::kType_Integer || t == acf::kType_AnimatedInteger ||
           t == acf::kType_Double || t == acf::kType_Data;
}

bool IsLayoutKind(const UID& k) {
    return k == acf::kLayout_Slider || k == acf::kLayout_Angle || k == acf::kLayout_Checkbox ||
           k == acf::kLayout_Popup || k == acf::kLayout_PopupItem || k == acf::kLayout_ColorGroupSicore ||
           k == acf::kLayout_ColorGroup;
}

bool IsMarkAttribute(const UID& a) {
    return a == acf::kAttr_AuxiliaryMark || a == acf::kAttr_SliderLayoutMark || a == acf::kAttr_Expanded;
}

// Reads and checks an attribute value for a definition; before the
// definition is initialised the attribute is refused with kEFail.  A refusal
// is noted as a fault.
// The definition is described only when a fault is noted: attributes are
// defined by the thousand at registration.
Result ReadAttribute(ObjectTracker& tracker, const RefCounted& who, bool initialized, const UID& attribute,
                     const UID& type, const void* value, uint32_t size, TypedValue* out) {
    if (!initialized) {
        tracker.NoteFault(who.Describe() + ": attribute defined before initialisation");
        return acf::kEFail;
    }
    // ReadTypedValue fills in the reason on failure, and the fault text passes it on together with
    // the attribute's UID.
    std::string why;
    const Result r = ReadTypedValue(type, value, size, out, &why);
    if (acf::Failed(r))
        tracker.NoteFault(who.Describe() + ": attribute " + acf::ToString(attribute) + " refused: " + why);
    return r;
}

// Notes the mismatch and returns kEInvalidArg, so that a caller can refuse and return in one
// statement.
Result RefuseType(ObjectTracker& tracker, const std::string& who, const char* what, const UID& given,
                  const UID& expected) {
    tracker.NoteFault(who + ": " + what + " given as " + ValueTypeName(given) + ", expected " +
                      ValueTypeName(expected));
    return acf::kEInvalidArg;
}

}  // namespace

void RegisterDefinition(const std::weak_ptr<DefinitionRegistry>& registry, const void* interfacePointer,
                        const UID& iid, RefCounted* object, ComponentDefinitionData* data) {
    // A definition may outlive the registry, because it holds only a weak link; with the registry
    // gone there is no table to enter and the call does nothing.
    if (auto r = registry.lock()) r->AddObject(interfacePointer, iid, object, data);
}

void UnregisterDefinition(const std::weak_ptr<DefinitionRegistry>& registry, const void* interfacePointer) {
    // The same holds at the end of an object's life: after the registry is gone there is no entry
    // left to remove.
    if (auto r = registry.lock()) r->RemoveObject(interfacePointer);
}

// ---------------------------------------------------------------- parameter definition

ParameterDefinition::ParameterDefinition(std::shared_ptr<ObjectTracker> tracker,
                                         std::weak_ptr<DefinitionRegistry> registry)
    : RegisteredDefinition(std::move(tracker), std::move(registry), "parameter definition") {}

// Checks all arguments before storing anything, then registers the UID. Only a call that passes
// every step sets fInitialized, on which attributes, layouts and components depend.
Result ParameterDefinition::Initialize(const UID& parameterUid, const char16_t* name, const char16_t* secondText,
                                       const UID& valueType, int32_t animatable, int32_t, int32_t, void*) {
    if (fInitialized) {
        Tracker().NoteFault(Describe() + ": initialised twice");
        return acf::kEFail;
    }
    // Texts may be empty but not null, and the animatable argument must be exactly 0 or 1: a 2 is
    // refused rather than read as true.
    if (acf::IsNil(parameterUid) || !name || !secondText || !IsParameterValueType(valueType) ||
        (animatable != 0 && animatable != 1)) {
        Tracker().NoteFault("parameter definition " + acf::ToString(parameterUid) +
                            ": refused initialisation (nil UID, null text, value type " + ValueTypeName(valueType) +
                            " or animatable " + std::to_string(animatable) + ")");
        return acf::kEInvalidArg;
    }
    // The fields are stored before registration because RegisterParameterUid reads the UID back
    // through Uid().
    fUid = parameterUid;
    fName = name;
    fSecondText = secondText;
    fValueType = valueType;
    fAnimatable = animatable == 1;
    // Set before registration too, so that a fault about a duplicate UID names this parameter. An
    // empty name leaves the UID alone as the label.
    SetLabel(acf::ToString(parameterUid) + (fName.empty() ? "" : " " + Utf16ToUtf8(fName)));
    if (auto r = fRegistry.lock()) {
        // On a duplicate the definition stays uninitialised although its fields are filled, so
        // later attributes and attempts to add it to a layout or component are refused. With the
        // registry gone, the uniqueness check is skipped.
        if (acf::Failed(r->RegisterParameterUid(this))) {
            Tracker().NoteFault(Describe() + ": a parameter with this UID is defined already");
            return acf::kEFail;
        }
    }
    fInitialized = true;
    return acf::kOk;
}

// The value is read and checked in its own right first, then its type is held against the
// attribute. Attributes without a rule here are stored with whatever type ReadAttribute accepted.
Result ParameterDefinition::DefineAttribute(const UID& attribute, const UID& valueType, const void* value,
                                            uint32_t size) {
    TypedValue v;
    if (Result r = ReadAttribute(Tracker(), *this, fInitialized, attribute, valueType, value, size, &v);
        acf::Failed(r))
        return r;
    if (attribute == acf::kAttr_DefaultValue || attribute == acf::kAttr_Minimum ||
        attribute == acf::kAttr_Maximum || attribute == acf::kAttr_Increment) {
        // Default, minimum, maximum and increment must have the parameter's own type: for a Double
        // parameter, a minimum given as an Integer is refused, not converted.
        if (valueType != fValueType) return RefuseType(Tracker(), Describe(), "a value attribute", valueType, fValueType);
    } else if (attribute == acf::kAttr_ParameterId) {
        // The id has a fixed type of its own, whatever the value type of the parameter: a Boolean
        // parameter also needs its id as an AnimatedInteger.
        if (valueType != acf::kType_AnimatedInteger)
            return RefuseType(Tracker(), Describe(), "the parameter id", valueType, acf::kType_AnimatedInteger);
    } else if (IsMarkAttribute(attribute)) {
        if (valueType != acf::kType_Boolean)
            return RefuseType(Tracker(), Describe(), "a mark", valueType, acf::kType_Boolean);
    }
    fAttributes.Set(attribute, std::move(v));
    return acf::kOk;
}

Result ParameterDefinition::GetValueType(UID* out) {
    if (!out) return acf::kEInvalidArg;
    // Before initialisation fValueType says nothing about the parameter, so the caller gets an
    // error instead of a type.
    if (!fInitialized) return acf::kEFail;
    *out = fValueType;
    return acf::kOk;
}

Result ParameterDefinition::GetAttribute(const UID& attribute, const UID& valueType, void* value, uint32_t size) {
    return AttributeReadFrom(fAttributes, attribute, valueType, value, size);
}

// Answers a value even when the plug-in defined no default, so callers need no case for a missing
// one.
TypedValue ParameterDefinition::DefaultValue() const {
    if (const TypedValue* d = fAttributes.Find(acf::kAttr_DefaultValue)) return *d;
    TypedValue zero;
    zero.type = fValueType;
    const uint32_t fixed = FixedSizeOfType(fValueType);
    zero.bytes.assign(fixed ? fixed : 4, 0);
    return zero;
}

// ---------------------------------------------------------------- layout definition

LayoutDefinition::LayoutDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry)
    : RegisteredDefinition(std::move(tracker), std::move(registry), "layout definition") {}

// The kind and the parameter are both optional and may be null. All checks come before the first
// field is stored, so a refused call leaves the definition as it was and may be repeated.
Result LayoutDefinition::Initialize(const UID& layoutUid, const char16_t* name, const char16_t* secondText,
                                    const UID* layoutKind, acf::IAVXParameterDefinition* parameter) {
    if (fInitialized) {
        Tracker().NoteFault(Describe() + ": initialised twice");
        return acf::kEFail;
    }
    // Builds the text only when a fault is noted. It uses the argument because the label does not
    // carry the UID until the end of a successful call.
    auto who = [&layoutUid] { return "layout definition " + acf::ToString(layoutUid); };
    if (acf::IsNil(layoutUid) || !name || !secondText) {
        Tracker().NoteFault(who() + ": refused initialisation (nil UID or null text)");
        return acf::kEInvalidArg;
    }
    if (layoutKind && !IsLayoutKind(*layoutKind)) {
        Tracker().NoteFault(who() + ": unknown layout kind " + acf::ToString(*layoutKind));
        return acf::kEInvalidArg;
    }
    ParameterDefinition* p = nullptr;
    // Null means a layout without a parameter and leaves p null. A pointer that is given must
    // resolve to an initialised parameter; if the registry is gone it cannot be resolved and is
    // refused.
    if (parameter) {
        auto registry = fRegistry.lock();
        p = registry ? registry->ResolveParameter(parameter) : nullptr;
        if (!p || !p->IsInitialized()) {
            Tracker().NoteFault(who() + ": the parameter is not an initialised host parameter definition");
            return acf::kEInvalidArg;
        }
    }
    fUid = layoutUid;
    fName = name;
    fSecondText = secondText;
    // Records separately whether a kind was given, so that the nil UID stored below is not taken
    // for a kind.
    fHasKind = layoutKind != nullptr;
    fKind = layoutKind ? *layoutKind : acf::kNilUID;
    // The reference keeps the parameter alive as long as the layout, even if the plug-in releases
    // its own.
    fParameter = HostRef<ParameterDefinition>(p);
    fInitialized = true;
    SetLabel(acf::ToString(layoutUid) + " " + Utf16ToUtf8(fName));
    return acf::kOk;
}

Result LayoutDefinition::DefineAttribute(const UID& attribute, const UID& valueType, const void* value,
                                         uint32_t size) {
    TypedValue v;
    if (Result r = ReadAttribute(Tracker(), *this, fInitialized, attribute, valueType, value, size, &v);
        acf::Failed(r))
        return r;
    // A parameter's type takes precedence over the layout kind. A popup item without a parameter
    // needs an Integer; for other layouts without one, the expected type is the given type itself,
    // so the check passes.
    if (attribute == acf::kAttr_DefaultValue) {
        // A control's default is in its parameter's type; a popup item's
        // default is its index.
        const UID expected = fParameter ? fParameter->ValueType()
                             : (fHasKind && fKind == acf::kLayout_PopupItem) ? acf::kType_Integer
                                                                             : valueType;
        if (valueType != expected) return RefuseType(Tracker(), Describe(), "the default", valueType, expected);
    } else if (IsMarkAttribute(attribute)) {
        if (valueType != acf::kType_Boolean)
            return RefuseType(Tracker(), Describe(), "a mark", valueType, acf::kType_Boolean);
    }
    fAttributes.Set(attribute, std::move(v));
    return acf::kOk;
}

// Searches the tree depth first and counts a layout as containing itself, which is how AddChild
// also catches a layout added to itself.
bool LayoutDefinition::Contains(const LayoutDefinition* other) const {
    if (other == this) return true;
    for (const auto& child : fChildren)
        if (child->Contains(other)) return true;
    return false;
}

Result LayoutDefinition::AddChild(acf::IAVXLayoutDefinition* child) {
    if (!fInitialized) {
        Tracker().NoteFault(Describe() + ": child added before initialisation");
        return acf::kEFail;
    }
    auto registry = fRegistry.lock();
    // A null child, a foreign pointer and a registry that is gone all end in a null c and share
    // one refusal.
    LayoutDefinition* c = (child && registry) ? registry->ResolveLayout(child) : nullptr;
    if (!c) {
        Tracker().NoteFault(Describe() + ": the child is not a host layout definition");
        return acf::kEInvalidArg;
    }
    // Keeps the layouts a tree. If A contains B, then B.AddChild(A) is refused because
    // A->Contains(B) is true. A cycle would make Contains and the walk in AllParameters recurse
    // without end, and the references in it would keep each other alive.
    if (!c->IsInitialized() || c->IsPlaced() || c->Contains(this)) {
        Tracker().NoteFault(Describe() + ": child " + c->Describe() +
                            " is not initialised, placed already or would contain its parent");
        return acf::kEFail;
    }
    // The mark is shared with EffectDefinition::AddLayout: a layout placed here can neither get a
    // second parent nor become a top-level layout of an effect.
    c->MarkPlaced();
    fChildren.emplace_back(c);
    return acf::kOk;
}

// ---------------------------------------------------------------- plug-in definition

PluginDefinition::PluginDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry)
    : RegisteredDefinition(std::move(tracker), std::move(registry), "plug-in definition") {}

Result PluginDefinition::InitializePlugin(const UID& pluginUid, int32_t majorVersion, int32_t minorVersion,
                                          const char16_t* productName, const UID& vendorUid,
                                          const char16_t* vendorName, int32_t componentCount, int32_t flag) {
    if (fInitialized) {
        Tracker().NoteFault(Describe() + ": initialised twice");
        return acf::kEFail;
    }
    // A count of 0 is accepted and a nil vendor UID is not refused. The count and the flag are
    // stored as given, without comparing the count with the components that registration answers.
    if (acf::IsNil(pluginUid) || !productName || !vendorName || componentCount < 0) {
        Tracker().NoteFault(Describe() + ": refused initialisation (nil UID, null text or negative component count)");
        return acf::kEInvalidArg;
    }
    fRecord = PluginRecord{pluginUid, majorVersion, minorVersion, productName, vendorUid, vendorName,
                           componentCount, flag};
    fInitialized = true;
    SetLabel(Utf16ToUtf8(fRecord.productName));
    return acf::kOk;
}

Result PluginDefinition::DefineAttribute(const UID& attribute, const UID& valueType, const void* value,
                                         uint32_t size) {
    // No attribute has a type rule here; any value that ReadAttribute accepts is stored.
    TypedValue v;
    if (Result r = ReadAttribute(Tracker(), *this, fInitialized, attribute, valueType, value, size, &v);
        acf::Failed(r))
        return r;
    fAttributes.Set(attribute, std::move(v));
    return acf::kOk;
}

// ---------------------------------------------------------------- component definitions

std::vector<ParameterDefinition*> ComponentDefinitionData::AllParameters() const {
    // Lists each parameter once, in the order first met: the component's own list, then each
    // layout tree. With own parameters P, Q and a layout for Q whose child is for R, the result is
    // P, Q, R. The pointers are borrowed from the definitions.
    std::vector<ParameterDefinition*> all;
    auto add = [&all](ParameterDefinition* p) {
        // Layouts without a parameter pass null here and add nothing.
        if (!p) return;
        // A linear search instead of a set, since the order of first appearance must be kept.
        for (auto* known : all)
            if (known == p) return;
        all.push_back(p);
    };
    for (const auto& p : fParameters) add(p.Get());
    // Held in a std::function because the lambda has to call itself by name. A parent's parameter
    // comes before those of its children.
    std::function<void(const LayoutDefinition*)> walk = [&](const LayoutDefinition* l) {
        add(l->Parameter());
        for (const auto& c : l->Children()) walk(c.Get());
    };
    for (const auto& l : fLayouts) walk(l.Get());
    return all;
}

// Hands its own ComponentDefinitionData part to the registration. That non-null pointer is what
// lets ResolveComponent recognise the object as a component.
template <class Interface, const UID&... kOwnIids>
ComponentDefinitionBase<Interface, kOwnIids...>::ComponentDefinitionBase(std::shared_ptr<ObjectTracker> tracker,
                                                                         std::weak_ptr<DefinitionRegistry> registry,
                                                                         const char* kind,
                                                                         ComponentDefinitionKind definitionKind)
    : ComponentDefinitionData(definitionKind),
      Registered(std::move(tracker), std::move(registry), kind, static_cast<ComponentDefinitionData*>(this)) {}

// The common guard for operations that add parts; the operation text appears only in the fault
// message.
template <class Interface, const UID&... kOwnIids>
Result ComponentDefinitionBase<Interface, kOwnIids...>::RequireInitialized(const char* operation) {
    if (fInitialized) return acf::kOk;
    // Names inherited from a base that depends on the template parameters are found only through
    // an explicit this->.
    this->Tracker().NoteFault(this->Describe() + ": " + operation + " before initialisation");
    return acf::kEFail;
}

// Only a second call or a missing display name is refused; the type, versions and UIDs are stored
// as given.
template <class Interface, const UID&... kOwnIids>
Result ComponentDefinitionBase<Interface, kOwnIids...>::InitializeComponent(const UID& componentUid,
                                                                            const UID& componentType,
                                                                            int32_t majorVersion, int32_t minorVersion,
                                                                            const UID& classUid,
                                                                            const char16_t* displayName) {
    if (fInitialized) {
        this->Tracker().NoteFault(this->Describe() + ": initialised twice");
        return acf::kEFail;
    }
    if (!displayName) {
        this->Tracker().NoteFault(this->Describe() + ": refused initialisation without a display name");
        return acf::kEInvalidArg;
    }
    // A nil component or class UID is kept: registration goes on with the nil
    // UID when the host's UID service failed, and the host lists it so.
    fComponentUid = componentUid;
    fComponentType = componentType;
    fMajor = majorVersion;
    fMinor = minorVersion;
    fClassUid = classUid;
    fDisplayName = displayName;
    fInitialized = true;
    this->SetLabel(Utf16ToUtf8(fDisplayName) + " " + acf::ToString(componentUid));
    return acf::kOk;
}

// Components put no type rule on any attribute, unlike parameters and layouts.
template <class Interface, const UID&... kOwnIids>
Result ComponentDefinitionBase<Interface, kOwnIids...>::DefineAttribute(const UID& attribute, const UID& valueType,
                                                                        const void* value, uint32_t size) {
    TypedValue v;
    if (Result r = ReadAttribute(this->Tracker(), static_cast<const RefCounted&>(*this), fInitialized, attribute, valueType, value, size,
                                 &v);
        acf::Failed(r))
        return r;
    fAttributes.Set(attribute, std::move(v));
    return acf::kOk;
}

// The member templates are defined in this source file, so every base in use must be instantiated
// here for other sources to link. The effect and conform bases each name an interface id of their
// own; the plain one names none.
template class ComponentDefinitionBase<acf::IACFComponentDefinition>;
template class ComponentDefinitionBase<acf::IAVXEffectDefinition, acf::kIID_IAVXEffectDefinition>;
template class ComponentDefinitionBase<acf::IAVXConformDefinition, acf::kIID_IAVXConformDefinition>;

PlainComponentDefinition::PlainComponentDefinition(std::shared_ptr<ObjectTracker> tracker,
                                                   std::weak_ptr<DefinitionRegistry> registry)
    : ComponentDefinitionBase(std::move(tracker), std::move(registry), "component definition",
                              ComponentDefinitionKind::Plain) {}

EffectDefinition::EffectDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry)
    : ComponentDefinitionBase(std::move(tracker), std::move(registry), "effect definition",
                              ComponentDefinitionKind::Effect) {}

// Shared by the three pin operations, which supply the expected pin type, the list to extend and
// the required flag. An input added with the output pin type is refused, and so is a null name,
// while an empty one is accepted.
Result EffectDefinition::AddPin(const UID& pinType, const UID& expected, const char16_t* name, bool required,
                                std::vector<Pin>& pins, const char* operation) {
    if (Result r = RequireInitialized(operation); acf::Failed(r)) return r;
    if (pinType != expected || !name) {
        Tracker().NoteFault(Describe() + ": " + operation + " with pin type " + acf::ToString(pinType) +
                            (name ? "" : " and no name"));
        return acf::kEInvalidArg;
    }
    pins.push_back(Pin{pinType, name, required});
    return acf::kOk;
}

Result EffectDefinition::AddRequiredInput(const UID& pinType, const char16_t* name, int32_t) {
    // Required and optional inputs go into the same list, so the order of the calls is kept and
    // only the flag tells them apart.
    return AddPin(pinType, acf::kPin_Input, name, true, fInputs, "required input");
}

Result EffectDefinition::AddOptionalInput(const UID& pinType, const char16_t* name, int32_t) {
    return AddPin(pinType, acf::kPin_Input, name, false, fInputs, "optional input");
}

Result EffectDefinition::AddOutput(const UID& pinType, const char16_t* name, int32_t) {
    // Outputs have no optional form, so the flag is always true for them.
    return AddPin(pinType, acf::kPin_Output, name, true, fOutputs, "output");
}

Result EffectDefinition::AddPixelFormat(int32_t value1, int32_t value2, int32_t) {
    if (Result r = RequireInitialized("pixel format"); acf::Failed(r)) return r;
    // Pairs are kept in call order, without a check of their values or for repeats; the third
    // argument is ignored.
    fPixelFormats.emplace_back(value1, value2);
    return acf::kOk;
}

Result EffectDefinition::AddParameter(acf::IAVXParameterDefinition* parameter) {
    if (Result r = RequireInitialized("parameter added"); acf::Failed(r)) return r;
    auto registry = fRegistry.lock();
    // Resolving first matters: only after the lookup is the pointer known to be a host parameter
    // whose state can be read.
    ParameterDefinition* p = (parameter && registry) ? registry->ResolveParameter(parameter) : nullptr;
    if (!p || !p->IsInitialized()) {
        Tracker().NoteFault(Describe() + ": added parameter is not an initialised host parameter definition");
        return acf::kEInvalidArg;
    }
    // Adding the same parameter again succeeds without effect, whereas a repeated layout is an
    // error. Definitions are compared by address, which suffices because the registry admits one
    // definition per UID.
    for (const auto& known : fParameters)
        if (known.Get() == p) return acf::kOk;  // kept once
    fParameters.emplace_back(p);
    return acf::kOk;
}

Result EffectDefinition::AddLayout(acf::IAVXLayoutDefinition* layout) {
    if (Result r = RequireInitialized("layout added"); acf::Failed(r)) return r;
    auto registry = fRegistry.lock();
    LayoutDefinition* l = (layout && registry) ? registry->ResolveLayout(layout) : nullptr;
    if (!l || !l->IsInitialized()) {
        Tracker().NoteFault(Describe() + ": added layout is not an initialised host layout definition");
        return acf::kEInvalidArg;
    }
    // Refuses a layout that already has a parent or was added to an effect before, this one
    // included. Otherwise its controls would appear in two places.
    if (l->IsPlaced()) {
        Tracker().NoteFault(Describe() + ": layout " + l->Describe() + " is placed already");
        return acf::kEFail;
    }
    l->MarkPlaced();
    fLayouts.emplace_back(l);
    return acf::kOk;
}

ConformDefinition::ConformDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry)
    : ComponentDefinitionBase(std::move(tracker), std::move(registry), "conform definition",
                              ComponentDefinitionKind::Conform) {}

// Needs an initialised definition and an entry on which Set has succeeded. The entry's record goes
// into the list, not a reference to the entry object.
Result ConformDefinition::AddEntry(acf::IAVXConformEntry* entry) {
    if (Result r = RequireInitialized("entry added"); acf::Failed(r)) return r;
    auto registry = fRegistry.lock();
    ConformEntry* e = (entry && registry) ? registry->ResolveConformEntry(entry) : nullptr;
    if (!e || !e->IsSet()) {
        Tracker().NoteFault(Describe() + ": added entry is not a set host conform entry");
        return acf::kEInvalidArg;
    }
    fConformEntries.push_back(e->Record());
    return acf::kOk;
}

// ---------------------------------------------------------------- conform entry

ConformEntry::ConformEntry(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry)
    : RegisteredDefinition(std::move(tracker), std::move(registry), "conform entry") {}

// Unlike the Initialize methods, this may be called again, and the last successful call wins. A
// refused call keeps the earlier record. The effect UID is not checked, so a nil one is stored
// too.
Result ConformEntry::Set(const char* legacyName, const UID& effectComponentUid) {
    if (!legacyName) {
        Tracker().NoteFault(Describe() + ": set without a legacy name");
        return acf::kEInvalidArg;
    }
    fRecord = ConformEntryRecord{legacyName, effectComponentUid};
    fSet = true;
    SetLabel(fRecord.legacyName);
    return acf::kOk;
}

// ---------------------------------------------------------------- UID generator

UIDGenerator::UIDGenerator(std::shared_ptr<ObjectTracker> tracker) : RefCounted(std::move(tracker), "UID generator") {}

Result UIDGenerator::QueryInterfaceImpl(const UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == acf::kIID_IACFUIDGenerator)
        return Answer(static_cast<acf::IACFUIDGenerator*>(this), out);
    return NoInterface(out);
}

Result UIDGenerator::MakeUID(const UID& nameSpace, const char* name, UID* out) {
    // Checked before MakeNameUID runs, so nothing is written through a null pointer; this refusal
    // is answered without noting a fault.
    if (!name || !out) return acf::kEInvalidArg;
    *out = MakeNameUID(nameSpace, name);
    return acf::kOk;
}

}  // namespace ruv2host
