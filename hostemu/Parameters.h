// The values of an effect instance's parameters as the host keeps them: one
// slot per host parameter with its static value and its key frames, and the
// parameter object (with its key-frame interface) that the effect context
// hands to the plug-in.
//
// Values are typed: every read and write names the parameter's own value type
// and its exact size (4 for Boolean, Integer and Animated integer, 8 for
// Double; a data read the current size).  Anything else is refused with
// kEInvalidArg and changes nothing.  A Boolean is 0 or 1.
//
// The static value is the value of a parameter without key frames.  With key
// frames, the value at a time follows the keys: before the first and after
// the last key their values; between two keys the interpolation of the
// earlier key: hold (and none) keep its value, linear interpolates, Bezier
// and spline follow the cubic curve through the keys' handles (a handle never
// set lies a third of the way to the neighbouring key, which makes the
// segment linear).  Animated integers round the interpolated value to the
// nearest integer; other non-double types hold.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "acf/AVXParameters.h"
#include "hostemu/Attributes.h"
#include "hostemu/HostObject.h"

namespace ruv2host {

class ParameterDefinition;
class ComponentDefinitionData;

struct KeyFrame {
    double time = 0.0;
    TypedValue value;
    acf::UID interpolation = acf::kNilUID;
    bool handlesSet = false;
    double inTime = 0.0, inValue = 0.0, outTime = 0.0, outValue = 0.0;
    bool selected = false;
};

class ParameterSlot {
public:
    explicit ParameterSlot(ParameterDefinition* definition);
    ~ParameterSlot();
    ParameterSlot(const ParameterSlot&) = delete;
    ParameterSlot& operator=(const ParameterSlot&) = delete;

    ParameterDefinition* Definition() const { return fDefinition; }
    const acf::UID& Uid() const;
    const acf::UID& ValueType() const { return fType; }
    bool Animatable() const;

    acf::Result GetValueInfo(acf::UID* outType, uint32_t* outSize) const;
    acf::Result GetValue(const acf::UID& type, void* buffer, uint32_t size) const;
    acf::Result SetValue(const acf::UID& type, const void* buffer, uint32_t size);
    // How many times the plug-in's SetValue changed the static value.
    uint32_t StaticWrites() const { return fStaticWrites.load(); }
    uint32_t KeyCount() const;
    acf::Result GetValueAtTime(double time, const acf::UID& type, void* buffer, uint32_t size) const;
    // With key frames: sets the key at exactly that time, or adds one.
    // Without: sets the static value.
    acf::Result SetValueAtTime(double time, const acf::UID& type, const void* buffer, uint32_t size);

    acf::Result FindNearestKey(double time, uint32_t* outIndex, double* outDistance) const;
    acf::Result GetKeyInfo(uint32_t index, double* outTime, int32_t* outHostWord1, int32_t* outHostWord2,
                           int32_t* outSelected, acf::UID* outInterpolation, double* outInHandleTime,
                           double* outInHandleValue, double* outOutHandleTime, double* outOutHandleValue) const;
    acf::Result GetKey(uint32_t index, double* outTime, const acf::UID& type, void* outValue, uint32_t size) const;
    acf::Result GetKeyHandles(uint32_t index, double* outInTime, double* outInValue, double* outOutTime,
                              double* outOutValue) const;
    acf::Result SetKeyHandles(uint32_t index, double inTime, double inValue, double outTime, double outValue);
    acf::Result SetKeyValue(uint32_t index, const acf::UID& type, const void* value, uint32_t size);
    // A key at a time that has one already replaces its value.  A parameter
    // that is not animatable takes no keys (kEFail).
    acf::Result AddKey(double time, const acf::UID& type, const void* value, uint32_t size);
    acf::Result RemoveAllKeys();
    acf::Result RemoveKey(uint32_t index);
    acf::Result SetKeyInterpolation(uint32_t index, const acf::UID& interpolation);
    acf::Result GetKeyInterpolation(uint32_t index, acf::UID* out) const;

    // Host side (the user's edits).
    TypedValue StaticValue() const;
    TypedValue ValueAt(double time) const;
    std::vector<KeyFrame> Keys() const;
    acf::Result SetKeySelected(uint32_t index, bool selected);
    // Copies value and keys from another slot of the same type.
    acf::Result CopyFrom(const ParameterSlot& other);

private:
    acf::Result CheckRead(const acf::UID& type, uint32_t size, uint32_t have, const void* buffer) const;
    acf::Result CheckWrite(const acf::UID& type, const void* buffer, uint32_t size, TypedValue* out) const;
    // The value at `time`: a stored one where no interpolation is needed,
    // else `between`, filled with the interpolated value.
    const TypedValue& ValueAtLocked(double time, TypedValue& between) const;
    void HandlesLocked(size_t index, double* inT, double* inV, double* outT, double* outV) const;

    ParameterDefinition* fDefinition;  // holds a host reference
    acf::UID fType;
    mutable std::mutex fMutex;
    TypedValue fStatic;
    std::vector<KeyFrame> fKeys;
    std::atomic<uint32_t> fStaticWrites{0};
};

class AnimatableParameterObject;

// The parameter values of one effect instance.
class ParameterStore {
public:
    explicit ParameterStore(std::shared_ptr<ObjectTracker> tracker);

    // A slot for every parameter of the component (added without layout or
    // reached through its layouts), each with its default value.
    void AddComponentParameters(const ComponentDefinitionData& component);
    void AddParameter(ParameterDefinition* definition);
    std::shared_ptr<ParameterSlot> Find(const acf::UID& uid) const;
    size_t Size() const { return fSlots.size(); }

    // The parameter object of a UID in the interface asked for (effect context
    // operation 18): kEFail for an unknown UID, kENoInterface for an interface
    // the parameter object does not have.  A parameter has one object, made
    // at its first look-up and kept while the store lives (the plug-in asks
    // for about a hundred a frame); it reads and writes the slot itself, so
    // every look-up sees the slot's current value and keys.
    acf::Result GetParameter(const acf::UID& uid, const acf::UID& iid, void** out) const;
    // Effect context operation 19: copies the value and keys of one parameter
    // into another of the same type.
    acf::Result CopyParameter(const acf::UID& from, const acf::UID& to);

private:
    struct Entry {
        std::shared_ptr<ParameterSlot> slot;
        // The slot's parameter object once asked for (under fObjectsMutex).
        mutable HostRef<AnimatableParameterObject> object;
    };

    struct UidHash {
        size_t operator()(const acf::UID& uid) const {
            uint64_t a, b;
            std::memcpy(&a, &uid, 8);
            std::memcpy(&b, reinterpret_cast<const uint8_t*>(&uid) + 8, 8);
            const uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
            return size_t(h ^ (h >> 31));
        }
    };

    std::shared_ptr<ObjectTracker> fTracker;
    std::unordered_map<acf::UID, Entry, UidHash> fSlots;
    mutable std::mutex fObjectsMutex;
};

// The parameter object handed to the plug-in; it is its own key-frame
// interface.
class AnimatableParameterObject final : public acf::IAVXKeyFrames, public RefCounted {
public:
    AnimatableParameterObject(std::shared_ptr<ObjectTracker> tracker, std::shared_ptr<ParameterSlot> slot);
    RUV2HOST_UNKNOWN_OPERATIONS

    acf::Result GetDefinition(acf::IAVXParameterDefinition** out) override;
    acf::Result GetValueInfo(acf::UID* outType, uint32_t* outSize) override;
    acf::Result GetValue(const acf::UID& type, void* buffer, uint32_t size) override;
    acf::Result SetValue(const acf::UID& type, const void* buffer, uint32_t size) override;
    uint32_t GetKeyCount() override;
    acf::Result Reserved8() override { return acf::kENotImplemented; }
    acf::Result GetValueAtTime(double time, const acf::UID& type, void* buffer, uint32_t size) override;
    acf::Result SetValueAtTime(double time, const acf::UID& type, const void* buffer, uint32_t size) override;
    acf::Result Reserved11() override { return acf::kENotImplemented; }
    acf::Result Reserved12() override { return acf::kENotImplemented; }
    acf::Result Reserved13() override { return acf::kENotImplemented; }
    acf::Result Reserved14() override { return acf::kENotImplemented; }
    acf::Result FindNearestKey(double time, uint32_t* outIndex, double* outDistance) override;
    acf::Result GetKeyInfo(uint32_t index, double* outTime, int32_t* outHostWord1, int32_t* outHostWord2,
                           int32_t* outSelected, acf::UID* outInterpolation, double* outInHandleTime,
                           double* outInHandleValue, double* outOutHandleTime, double* outOutHandleValue) override;
    acf::Result GetKey(uint32_t index, double* outTime, const acf::UID& type, void* outValue,
                       uint32_t size) override;
    acf::Result GetKeyHandles(uint32_t index, double* outInTime, double* outInValue, double* outOutTime,
                              double* outOutValue) override;
    acf::Result SetKeyHandles(uint32_t index, double inTime, double inValue, double outTime,
                              double outValue) override;
    acf::Result SetKeyValue(uint32_t index, const acf::UID& type, const void* value, uint32_t size) override;
    acf::Result AddKey(double time, const acf::UID& type, const void* value, uint32_t size) override;
    acf::Result Reserved22() override { return acf::kENotImplemented; }
    acf::Result RemoveAllKeys() override;
    acf::Result SetKeyInterpolation(uint32_t index, const acf::UID& interpolation) override;
    acf::Result GetKeyInterpolation(uint32_t index, acf::UID* out) override;
    acf::Result RemoveKey(uint32_t index) override;

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    std::shared_ptr<ParameterSlot> fSlot;
};

}  // namespace ruv2host
