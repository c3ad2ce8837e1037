// Host objects of parameter values and layouts: the parameter object of an
// effect instance with its key-frame interface, and the layout context with
// its layout objects (defaults, visibility, groups, popup items).
#pragma once
#include "acf/ACFUnknown.h"

namespace acf {

class IAVXParameterDefinition;
class IAVXAttributeSet;

// Reached through the effect context's GetParameter (operation 18).
// Values pass as typed blocks: value type id, buffer, size in bytes.
class IAVXAnimateableParameter : public IACFUnknown {
public:
    // operation 3: the parameter's definition.
    virtual Result GetDefinition(IAVXParameterDefinition** out) = 0;
    // operation 4: the type and byte size of the value.
    virtual Result GetValueInfo(UID* outType, uint32_t* outSize) = 0;
    // operations 5, 6: read and write the value that is not animated.
    virtual Result GetValue(const UID& type, void* buffer, uint32_t size) = 0;
    virtual Result SetValue(const UID& type, const void* buffer, uint32_t size) = 0;
    // operation 7: the number of key frames.
    virtual uint32_t GetKeyCount() = 0;
    virtual Result Reserved8() = 0;  // operation 8
    // operations 9, 10: read and write the value at a time in frames.
    virtual Result GetValueAtTime(double time, const UID& type, void* buffer, uint32_t size) = 0;
    virtual Result SetValueAtTime(double time, const UID& type, const void* buffer, uint32_t size) = 0;

protected:
    ~IAVXAnimateableParameter() = default;
};

// The key frames of a parameter, reached through the parameter's
// QueryInterface with kIID_IAVXKeyFrames; it extends the parameter object.
// Key indices count from 0; times are in frames.
class IAVXKeyFrames : public IAVXAnimateableParameter {
public:
    virtual Result Reserved11() = 0;  // operation 11
    virtual Result Reserved12() = 0;  // operation 12
    virtual Result Reserved13() = 0;  // operation 13
    virtual Result Reserved14() = 0;  // operation 14
    // operation 15: the key nearest to a time and its distance; 0 = found.
    virtual Result FindNearestKey(double time, uint32_t* outIndex, double* outDistance) = 0;
    // operation 16: everything about one key.  The two words after the time
    // are the host's own; the selected flag is non-zero for a key the user
    // selected.
    virtual Result GetKeyInfo(uint32_t index, double* outTime, int32_t* outHostWord1, int32_t* outHostWord2,
                              int32_t* outSelected, UID* outInterpolation, double* outInHandleTime,
                              double* outInHandleValue, double* outOutHandleTime, double* outOutHandleValue) = 0;
    // operation 17: the time and value of a key.
    virtual Result GetKey(uint32_t index, double* outTime, const UID& type, void* outValue, uint32_t size) = 0;
    // operations 18, 19: the tangent handles of a key.
    virtual Result GetKeyHandles(uint32_t index, double* outInTime, double* outInValue, double* outOutTime,
                                 double* outOutValue) = 0;
    virtual Result SetKeyHandles(uint32_t index, double inTime, double inValue, double outTime,
                                 double outValue) = 0;
    // operation 20: replaces the value of a key.
    virtual Result SetKeyValue(uint32_t index, const UID& type, const void* value, uint32_t size) = 0;
    // operation 21: adds a key at a time; 0 = success.
    virtual Result AddKey(double time, const UID& type, const void* value, uint32_t size) = 0;
    virtual Result Reserved22() = 0;  // operation 22
    // operation 23: removes every key.
    virtual Result RemoveAllKeys() = 0;
    // operations 24, 25: the interpolation id of a key (kInterp_...).
    virtual Result SetKeyInterpolation(uint32_t index, const UID& interpolation) = 0;
    virtual Result GetKeyInterpolation(uint32_t index, UID* out) = 0;
    // operation 26 (added by this package's host; a host without it answers
    // kENotImplemented): removes the one key of that index; the later keys
    // move down by one.  Used by the conform component to drop redundant keys.
    virtual Result RemoveKey(uint32_t index) {
        (void)index;
        return kENotImplemented;
    }

protected:
    ~IAVXKeyFrames() = default;
};

// A parameter's layout (control or group) as the host keeps it.
class IAVXLayoutObject : public IACFUnknown {
public:
    // operation 3: the layout's attributes.
    virtual Result GetAttributes(IAVXAttributeSet** out) = 0;
    // operations 4, 5: the collapsed state of a group and its setter.
    virtual int32_t GetCollapsedState() = 0;
    virtual Result SetCollapsedState(int32_t state) = 0;
    // operation 6: 1 when the layout is hidden.
    virtual int32_t IsHidden() = 0;
    // operation 7: shows (non-zero) or hides (0) the layout.
    virtual Result SetShown(int32_t shown) = 0;
    virtual Result Reserved8() = 0;   // operation 8
    virtual Result Reserved9() = 0;   // operation 9
    virtual Result Reserved10() = 0;  // operation 10
    virtual Result Reserved11() = 0;  // operation 11
    virtual Result Reserved12() = 0;  // operation 12
    virtual Result Reserved13() = 0;  // operation 13
    virtual Result Reserved14() = 0;  // operation 14
    virtual Result Reserved15() = 0;  // operation 15
    virtual Result Reserved16() = 0;  // operation 16
    virtual Result Reserved17() = 0;  // operation 17
    virtual Result Reserved18() = 0;  // operation 18
    virtual Result Reserved19() = 0;  // operation 19
    // operations 20, 21: the children of a group.
    virtual int32_t GetChildCount() = 0;
    virtual Result GetChild(int32_t index, IAVXLayoutObject** out) = 0;

protected:
    ~IAVXLayoutObject() = default;
};

// The layouts of an effect instance; handed to the update-params component
// with every change.
class IAVXLayoutContext : public IACFUnknown {
public:
    virtual Result Reserved3() = 0;   // operation 3
    virtual Result Reserved4() = 0;   // operation 4
    virtual Result Reserved5() = 0;   // operation 5
    virtual Result Reserved6() = 0;   // operation 6
    virtual Result Reserved7() = 0;   // operation 7
    virtual Result Reserved8() = 0;   // operation 8
    virtual Result Reserved9() = 0;   // operation 9
    virtual Result Reserved10() = 0;  // operation 10
    virtual Result Reserved11() = 0;  // operation 11
    virtual Result Reserved12() = 0;  // operation 12
    virtual Result Reserved13() = 0;  // operation 13
    virtual Result Reserved14() = 0;  // operation 14
    virtual Result Reserved15() = 0;  // operation 15
    virtual Result Reserved16() = 0;  // operation 16
    virtual Result Reserved17() = 0;  // operation 17
    virtual Result Reserved18() = 0;  // operation 18
    virtual Result Reserved19() = 0;  // operation 19
    // operations 20, 21: the top-level items in order.
    virtual int32_t GetItemCount() = 0;
    virtual Result GetItem(int32_t index, IAVXLayoutObject** out) = 0;
    // operation 22: the layout object of a layout UID (a control, a group or
    // a popup item); negative when there is none.
    virtual Result FindLayout(const UID& layoutUid, IAVXLayoutObject** out) = 0;

protected:
    ~IAVXLayoutContext() = default;
};

}  // namespace acf
