// The definition objects the plug-in creates through the host's definition
// factory at registration, and what each of them records: the plug-in
// definition, component definitions (plain, effect, conform), conform
// entries, parameter definitions, layout definitions and the UID generator.
//
// Every definition must be initialised before anything else is done with it;
// attributes that carry a parameter's value (default, minimum, maximum,
// increment) must be of the parameter's value type, the parameter id an
// Animated integer and the marks Booleans.  Refused calls answer kEInvalidArg
// (a bad argument) or kEFail (a call out of order) and change nothing.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "acf/ACFDefinitions.h"
#include "acf/ACFIds.h"
#include "hostemu/Attributes.h"
#include "hostemu/HostObject.h"

namespace ruv2host {

class ComponentDefinitionData;
class DefinitionRegistry;
class LayoutDefinition;

// Enter and leave a definition object in the registry (no-ops once the
// registry is gone).  The object is known by the interface pointer handed to
// the plug-in and by the interface id it was registered under.
void RegisterDefinition(const std::weak_ptr<DefinitionRegistry>& registry, const void* interfacePointer,
                        const acf::UID& iid, RefCounted* object, ComponentDefinitionData* data);
void UnregisterDefinition(const std::weak_ptr<DefinitionRegistry>& registry, const void* interfacePointer);

// The base of every definition object the registry knows while it lives: it
// is reached through Interface, answers the unknown, kIid and kMoreIids, and
// is registered under kIid.
template <class Interface, const acf::UID& kIid, const acf::UID&... kMoreIids>
class RegisteredDefinition : public Interface, public RefCounted {
public:
    acf::Result QueryInterface(const acf::UID& iid, void** out) override {
        if (iid == acf::kIID_IACFUnknown || iid == kIid || ((iid == kMoreIids) || ...))
            return Answer(static_cast<Interface*>(this), out);
        return NoInterface(out);
    }
    uint32_t AddRef() override { return AddRefCount(); }
    uint32_t Release() override { return ReleaseCount(); }

protected:
    RegisteredDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry,
                         const char* kind, ComponentDefinitionData* data = nullptr)
        : RefCounted(std::move(tracker), kind), fRegistry(std::move(registry)) {
        RegisterDefinition(fRegistry, static_cast<Interface*>(this), kIid, this, data);
    }
    ~RegisteredDefinition() override { UnregisterDefinition(fRegistry, static_cast<Interface*>(this)); }

    std::weak_ptr<DefinitionRegistry> fRegistry;
};

// ---------------------------------------------------------------- parameters

class ParameterDefinition final
    : public RegisteredDefinition<acf::IAVXParameterDefinition, acf::kIID_IAVXParameterDefinition> {
public:
    ParameterDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry);
    acf::Result DefineAttribute(const acf::UID& attribute, const acf::UID& valueType, const void* value,
                                uint32_t size) override;
    acf::Result Reserved4() override { return acf::kENotImplemented; }
    acf::Result Reserved5() override { return acf::kENotImplemented; }
    acf::Result Initialize(const acf::UID& parameterUid, const char16_t* name, const char16_t* secondText,
                           const acf::UID& valueType, int32_t animatable, int32_t reserved1, int32_t reserved2,
                           void* reserved3) override;
    acf::Result GetValueType(acf::UID* out) override;
    acf::Result GetAttribute(const acf::UID& attribute, const acf::UID& valueType, void* value,
                             uint32_t size) override;

    bool IsInitialized() const { return fInitialized; }
    const acf::UID& Uid() const { return fUid; }
    const std::u16string& Name() const { return fName; }
    const acf::UID& ValueType() const { return fValueType; }
    bool Animatable() const { return fAnimatable; }
    const AttributeList& Attributes() const { return fAttributes; }
    // The default value: the default attribute, else the zero value of the type
    // (4 zero bytes for data).
    TypedValue DefaultValue() const;
    // The parameter id attribute, when defined.
    const TypedValue* ParameterId() const { return fAttributes.Find(acf::kAttr_ParameterId); }

private:
    bool fInitialized = false;
    acf::UID fUid = acf::kNilUID;
    std::u16string fName;
    std::u16string fSecondText;
    acf::UID fValueType = acf::kNilUID;
    bool fAnimatable = false;
    AttributeList fAttributes;
};

// ---------------------------------------------------------------- layouts

class LayoutDefinition final : public RegisteredDefinition<acf::IAVXLayoutDefinition, acf::kIID_IAVXLayoutDefinition> {
public:
    LayoutDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry);
    acf::Result DefineAttribute(const acf::UID& attribute, const acf::UID& valueType, const void* value,
                                uint32_t size) override;
    acf::Result Reserved4() override { return acf::kENotImplemented; }
    acf::Result Reserved5() override { return acf::kENotImplemented; }
    acf::Result Initialize(const acf::UID& layoutUid, const char16_t* name, const char16_t* secondText,
                           const acf::UID* layoutKind, acf::IAVXParameterDefinition* parameter) override;
    acf::Result AddChild(acf::IAVXLayoutDefinition* child) override;

    bool IsInitialized() const { return fInitialized; }
    const acf::UID& Uid() const { return fUid; }
    const std::u16string& Name() const { return fName; }
    bool HasKind() const { return fHasKind; }
    const acf::UID& Kind() const { return fKind; }  // nil without a kind
    ParameterDefinition* Parameter() const { return fParameter.Get(); }
    const std::vector<HostRef<LayoutDefinition>>& Children() const { return fChildren; }
    const AttributeList& Attributes() const { return fAttributes; }
    // Set once the layout was added to a component or another layout.
    bool IsPlaced() const { return fPlaced; }
    void MarkPlaced() { fPlaced = true; }
    bool Contains(const LayoutDefinition* other) const;

private:
    bool fInitialized = false;
    bool fPlaced = false;
    acf::UID fUid = acf::kNilUID;
    std::u16string fName;
    std::u16string fSecondText;
    bool fHasKind = false;
    acf::UID fKind = acf::kNilUID;
    HostRef<ParameterDefinition> fParameter;
    std::vector<HostRef<LayoutDefinition>> fChildren;
    AttributeList fAttributes;
};

// ---------------------------------------------------------------- plug-in

struct PluginRecord {
    acf::UID pluginUid = acf::kNilUID;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
    std::u16string productName;
    acf::UID vendorUid = acf::kNilUID;
    std::u16string vendorName;
    int32_t componentCount = 0;
    int32_t flag = 0;
};

class PluginDefinition final : public RegisteredDefinition<acf::IACFPluginDefinition, acf::kIID_IACFPluginDefinition> {
public:
    PluginDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry);
    acf::Result DefineAttribute(const acf::UID& attribute, const acf::UID& valueType, const void* value,
                                uint32_t size) override;
    acf::Result Reserved4() override { return acf::kENotImplemented; }
    acf::Result Reserved5() override { return acf::kENotImplemented; }
    acf::Result InitializePlugin(const acf::UID& pluginUid, int32_t majorVersion, int32_t minorVersion,
                                 const char16_t* productName, const acf::UID& vendorUid, const char16_t* vendorName,
                                 int32_t componentCount, int32_t flag) override;

    bool IsInitialized() const { return fInitialized; }
    const PluginRecord& Record() const { return fRecord; }
    const AttributeList& Attributes() const { return fAttributes; }

private:
    bool fInitialized = false;
    PluginRecord fRecord;
    AttributeList fAttributes;
};

// ---------------------------------------------------------------- components

enum class ComponentDefinitionKind { Plain, Effect, Conform };

struct Pin {
    acf::UID pinType = acf::kNilUID;
    std::u16string name;
    bool required = false;
};

struct ConformEntryRecord {
    std::string legacyName;
    acf::UID effectComponentUid = acf::kNilUID;
};

// What a component definition of any kind records.
class ComponentDefinitionData {
public:
    virtual ~ComponentDefinitionData() = default;
    ComponentDefinitionKind DefinitionKind() const { return fDefinitionKind; }
    bool IsInitialized() const { return fInitialized; }
    const acf::UID& ComponentUid() const { return fComponentUid; }
    const acf::UID& ComponentType() const { return fComponentType; }
    int32_t MajorVersion() const { return fMajor; }
    int32_t MinorVersion() const { return fMinor; }
    const acf::UID& ClassUid() const { return fClassUid; }
    const std::u16string& DisplayName() const { return fDisplayName; }
    const AttributeList& Attributes() const { return fAttributes; }
    // Effect definitions.
    const std::vector<Pin>& Inputs() const { return fInputs; }
    const std::vector<Pin>& Outputs() const { return fOutputs; }
    const std::vector<std::pair<int32_t, int32_t>>& PixelFormats() const { return fPixelFormats; }
    // Parameters added without layout, in order.
    const std::vector<HostRef<ParameterDefinition>>& Parameters() const { return fParameters; }
    // Top-level layouts, in order.
    const std::vector<HostRef<LayoutDefinition>>& Layouts() const { return fLayouts; }
    // Every parameter of the component: those added without layout and those
    // reached through the layouts, each once, in definition order.
    std::vector<ParameterDefinition*> AllParameters() const;
    // Conform definitions.
    const std::vector<ConformEntryRecord>& ConformEntries() const { return fConformEntries; }

protected:
    explicit ComponentDefinitionData(ComponentDefinitionKind kind) : fDefinitionKind(kind) {}

    ComponentDefinitionKind fDefinitionKind;
    bool fInitialized = false;
    acf::UID fComponentUid = acf::kNilUID;
    acf::UID fComponentType = acf::kNilUID;
    int32_t fMajor = 0;
    int32_t fMinor = 0;
    acf::UID fClassUid = acf::kNilUID;
    std::u16string fDisplayName;
    AttributeList fAttributes;
    std::vector<Pin> fInputs;
    std::vector<Pin> fOutputs;
    std::vector<std::pair<int32_t, int32_t>> fPixelFormats;
    std::vector<HostRef<ParameterDefinition>> fParameters;
    std::vector<HostRef<LayoutDefinition>> fLayouts;
    std::vector<ConformEntryRecord> fConformEntries;
};

// The operations every component definition shares, over its interface.  A
// component definition of any kind is registered as a component definition
// and also answers the ids of its own interface (kOwnIids).
template <class Interface, const acf::UID&... kOwnIids>
class ComponentDefinitionBase : public ComponentDefinitionData,
                                public RegisteredDefinition<Interface, acf::kIID_IACFComponentDefinition, kOwnIids...> {
public:
    ComponentDefinitionBase(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry,
                            const char* kind, ComponentDefinitionKind definitionKind);
    acf::Result DefineAttribute(const acf::UID& attribute, const acf::UID& valueType, const void* value,
                                uint32_t size) override;
    acf::Result Reserved4() override { return acf::kENotImplemented; }
    acf::Result Reserved5() override { return acf::kENotImplemented; }
    acf::Result InitializeComponent(const acf::UID& componentUid, const acf::UID& componentType,
                                    int32_t majorVersion, int32_t minorVersion, const acf::UID& classUid,
                                    const char16_t* displayName) override;

protected:
    using Registered = RegisteredDefinition<Interface, acf::kIID_IACFComponentDefinition, kOwnIids...>;
    // kOk once initialised; kEFail (and a fault naming the operation) before.
    acf::Result RequireInitialized(const char* operation);
};

class PlainComponentDefinition final : public ComponentDefinitionBase<acf::IACFComponentDefinition> {
public:
    PlainComponentDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry);
};

class EffectDefinition final
    : public ComponentDefinitionBase<acf::IAVXEffectDefinition, acf::kIID_IAVXEffectDefinition> {
public:
    EffectDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry);
    acf::Result AddRequiredInput(const acf::UID& pinType, const char16_t* name, int32_t reserved) override;
    acf::Result AddOptionalInput(const acf::UID& pinType, const char16_t* name, int32_t reserved) override;
    acf::Result AddOutput(const acf::UID& pinType, const char16_t* name, int32_t reserved) override;
    acf::Result Reserved10() override { return acf::kENotImplemented; }
    acf::Result AddPixelFormat(int32_t value1, int32_t value2, int32_t reserved) override;
    acf::Result Reserved12() override { return acf::kENotImplemented; }
    acf::Result AddParameter(acf::IAVXParameterDefinition* parameter) override;
    acf::Result Reserved14() override { return acf::kENotImplemented; }
    acf::Result AddLayout(acf::IAVXLayoutDefinition* layout) override;

private:
    acf::Result AddPin(const acf::UID& pinType, const acf::UID& expected, const char16_t* name, bool required,
                       std::vector<Pin>& pins, const char* operation);
};

class ConformDefinition final
    : public ComponentDefinitionBase<acf::IAVXConformDefinition, acf::kIID_IAVXConformDefinition> {
public:
    ConformDefinition(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry);
    acf::Result AddEntry(acf::IAVXConformEntry* entry) override;
};

class ConformEntry final : public RegisteredDefinition<acf::IAVXConformEntry, acf::kIID_IAVXConformEntry> {
public:
    ConformEntry(std::shared_ptr<ObjectTracker> tracker, std::weak_ptr<DefinitionRegistry> registry);
    acf::Result Reserved3() override { return acf::kENotImplemented; }
    acf::Result Reserved4() override { return acf::kENotImplemented; }
    acf::Result Reserved5() override { return acf::kENotImplemented; }
    acf::Result Set(const char* legacyName, const acf::UID& effectComponentUid) override;

    bool IsSet() const { return fSet; }
    const ConformEntryRecord& Record() const { return fRecord; }

private:
    bool fSet = false;
    ConformEntryRecord fRecord;
};

// ---------------------------------------------------------------- UIDs

class UIDGenerator final : public acf::IACFUIDGenerator, public RefCounted {
public:
    explicit UIDGenerator(std::shared_ptr<ObjectTracker> tracker);
    RUV2HOST_UNKNOWN_OPERATIONS
    acf::Result Reserved3() override { return acf::kENotImplemented; }
    acf::Result MakeUID(const acf::UID& nameSpace, const char* name, acf::UID* out) override;

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
};

}  // namespace ruv2host
