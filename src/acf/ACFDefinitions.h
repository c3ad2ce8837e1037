// Host objects of registration: the definition factory, the UID generator,
// the plug-in, component, conform, parameter and layout definitions, and the
// attribute readers (application information, layout attribute sets).
#pragma once
#include "acf/ACFUnknown.h"

namespace acf {

class IAVXParameterDefinition;
class IAVXLayoutDefinition;

// Reached through the host object's QueryInterface with kIID_IACFDefinitionFactory.
class IACFDefinitionFactory : public IACFUnknown {
public:
    // operation 3: a new host object of the class, for the interface iid.
    virtual Result CreateInstance(const UID& classId, IACFUnknown* outer, const UID& iid, void** out) = 0;
    virtual Result Reserved4() = 0;  // operation 4
    virtual Result Reserved5() = 0;  // operation 5
    // operation 6: the parameter definition made earlier under that UID;
    // negative when there is none.
    virtual Result FindParameterDefinition(const UID& parameterUid, const UID& iid, void** out) = 0;

protected:
    ~IACFDefinitionFactory() = default;
};

// Created through the definition factory (kCLSID_UIDGenerator).
class IACFUIDGenerator : public IACFUnknown {
public:
    virtual Result Reserved3() = 0;  // operation 3
    // operation 4: the UID of an 8-bit name within a name space; the same
    // name always gives the same UID.
    virtual Result MakeUID(const UID& nameSpace, const char* name, UID* out) = 0;

protected:
    ~IACFUIDGenerator() = default;
};

// Common part of every definition: attributes by id.
class IACFDefinition : public IACFUnknown {
public:
    // operation 3: defines one attribute; size is in bytes (0xFFFFFFFF for a
    // text that ends at its terminator).
    virtual Result DefineAttribute(const UID& attribute, const UID& valueType, const void* value, uint32_t size) = 0;

protected:
    ~IACFDefinition() = default;
};

// The size a text attribute is given: the text ends at its terminator.
inline constexpr uint32_t kTextToTerminator = 0xFFFFFFFFu;

class IACFPluginDefinition : public IACFDefinition {
public:
    virtual Result Reserved4() = 0;  // operation 4
    virtual Result Reserved5() = 0;  // operation 5
    // operation 6: describes the plug-in.
    virtual Result InitializePlugin(const UID& pluginUid, int32_t majorVersion, int32_t minorVersion,
                                    const char16_t* productName, const UID& vendorUid,
                                    const char16_t* vendorName, int32_t componentCount, int32_t flag) = 0;

protected:
    ~IACFPluginDefinition() = default;
};

// Plain component definition; the base of the effect and conform definitions.
class IACFComponentDefinition : public IACFDefinition {
public:
    virtual Result Reserved4() = 0;  // operation 4
    virtual Result Reserved5() = 0;  // operation 5
    // operation 6: describes the component.
    virtual Result InitializeComponent(const UID& componentUid, const UID& componentType, int32_t majorVersion,
                                       int32_t minorVersion, const UID& classUid,
                                       const char16_t* displayName) = 0;

protected:
    ~IACFComponentDefinition() = default;
};

class IAVXEffectDefinition : public IACFComponentDefinition {
public:
    // operations 7, 8, 9: inputs and the output (pin type, name, 0).
    virtual Result AddRequiredInput(const UID& pinType, const char16_t* name, int32_t reserved) = 0;
    virtual Result AddOptionalInput(const UID& pinType, const char16_t* name, int32_t reserved) = 0;
    virtual Result AddOutput(const UID& pinType, const char16_t* name, int32_t reserved) = 0;
    virtual Result Reserved10() = 0;  // operation 10
    // operation 11: one pixel format as two of the host's enumeration values,
    // then 0.
    virtual Result AddPixelFormat(int32_t value1, int32_t value2, int32_t reserved) = 0;
    virtual Result Reserved12() = 0;  // operation 12
    // operation 13: a parameter without layout (the user never sees it).
    virtual Result AddParameter(IAVXParameterDefinition* parameter) = 0;
    virtual Result Reserved14() = 0;  // operation 14
    // operation 15: a top-level layout (a control or a group).
    virtual Result AddLayout(IAVXLayoutDefinition* layout) = 0;

protected:
    ~IAVXEffectDefinition() = default;
};

class IAVXConformEntry;

class IAVXConformDefinition : public IACFComponentDefinition {
public:
    // operation 7: adds one legacy-name entry.
    virtual Result AddEntry(IAVXConformEntry* entry) = 0;

protected:
    ~IAVXConformDefinition() = default;
};

class IAVXConformEntry : public IACFUnknown {
public:
    virtual Result Reserved3() = 0;  // operation 3
    virtual Result Reserved4() = 0;  // operation 4
    virtual Result Reserved5() = 0;  // operation 5
    // operation 6: the 8-bit legacy effect name and the effect component that
    // takes its place.
    virtual Result Set(const char* legacyName, const UID& effectComponentUid) = 0;

protected:
    ~IAVXConformEntry() = default;
};

class IAVXParameterDefinition : public IACFDefinition {
public:
    virtual Result Reserved4() = 0;  // operation 4
    virtual Result Reserved5() = 0;  // operation 5
    // operation 6: UID, name, second text (empty), value type, animatable
    // (0 or 1), then 0, 0 and null.
    virtual Result Initialize(const UID& parameterUid, const char16_t* name, const char16_t* secondText,
                              const UID& valueType, int32_t animatable, int32_t reserved1, int32_t reserved2,
                              void* reserved3) = 0;
    // operation 7: the value type given at initialisation.
    virtual Result GetValueType(UID* out) = 0;
    // operation 8 (added by this package's host; a host without it answers
    // kENotImplemented): reads back an attribute defined with operation 3, in
    // its own type and exact byte size.  The update-params component reads the
    // parameter id (kAttr_ParameterId, Animated integer, 4 bytes) of the
    // definition found by UID (definition factory operation 6) this way.
    virtual Result GetAttribute(const UID& attribute, const UID& valueType, void* value, uint32_t size) {
        (void)attribute;
        (void)valueType;
        (void)value;
        (void)size;
        return kENotImplemented;
    }

protected:
    ~IAVXParameterDefinition() = default;
};

class IAVXLayoutDefinition : public IACFDefinition {
public:
    virtual Result Reserved4() = 0;  // operation 4
    virtual Result Reserved5() = 0;  // operation 5
    // operation 6: UID, display name, second text (empty), layout kind or
    // null, parameter definition or null.
    virtual Result Initialize(const UID& layoutUid, const char16_t* name, const char16_t* secondText,
                              const UID* layoutKind, IAVXParameterDefinition* parameter) = 0;
    // operation 7: adds a child layout (group members, popup items).
    virtual Result AddChild(IAVXLayoutDefinition* child) = 0;

protected:
    ~IAVXLayoutDefinition() = default;
};

// Read access to typed attributes by key.
class IACFAttributes : public IACFUnknown {
public:
    virtual Result Reserved3() = 0;  // operation 3
    // operation 4: the value type and byte size of an attribute.
    virtual Result GetAttributeInfo(const UID& key, UID* outType, uint32_t* outSize) = 0;
    // operation 5: reads an attribute of that type into buffer (size bytes).
    virtual Result GetAttribute(const UID& key, const UID& type, void* buffer, uint32_t size) = 0;

protected:
    ~IACFAttributes() = default;
};

// The host application's properties (kProp_...), reached through the host
// object's QueryInterface with kIID_IAVXApplicationInfo.
class IAVXApplicationInfo : public IACFAttributes {
protected:
    ~IAVXApplicationInfo() = default;
};

// Attributes of a layout object (kAttr_DefaultValue, kAttr_Name, ...).
class IAVXAttributeSet : public IACFAttributes {
public:
    virtual Result Reserved6() = 0;   // operation 6
    virtual Result Reserved7() = 0;   // operation 7
    virtual Result Reserved8() = 0;   // operation 8
    virtual Result Reserved9() = 0;   // operation 9
    virtual Result Reserved10() = 0;  // operation 10
    virtual Result Reserved11() = 0;  // operation 11
    // operation 12: the item flag; an item without children whose flag is
    // non-zero takes no part in group visibility.
    virtual int32_t GetItemFlag() = 0;
    virtual Result Reserved13() = 0;  // operation 13
    // operation 14: the layout kind (kLayout_...).
    virtual Result GetLayoutKind(UID* out) = 0;

protected:
    ~IAVXAttributeSet() = default;
};

}  // namespace acf
